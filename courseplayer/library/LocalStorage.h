#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The record texts of the key/value stores (qxIOSLocalStorage): the escape that keeps the
// delimiter "^%^" out of keys and string values, the split of a record at the delimiter, and the
// pieces of a record text too long for one length prefix.
namespace tapestry::course {

// "\" and "^" preceded by a "\"; and back (a lone "\" at the end stays).
std::u16string escapeStoreText(std::u16string_view text);
std::u16string unescapeStoreText(std::u16string_view text);
// The parts of a record text between the delimiters "^%^" (one part when there is none).
std::vector<std::u16string> splitStoreRecord(std::u16string_view text);
// The UTF-8 length of UTF-16 text (a lone surrogate counts three bytes, as the encoder writes it).
size_t utf8Length(std::u16string_view text);
// The record texts that hold one record: the record's first part, then continuations "^%^+" and
// the next part, none longer than `limit` UTF-8 bytes; no surrogate pair is split.
std::vector<std::u16string> storeRecordPieces(std::u16string_view record, size_t limit);
bool isStoreContinuation(std::u16string_view text);
std::u16string_view storeContinuationBody(std::u16string_view text);

} // namespace tapestry::course
