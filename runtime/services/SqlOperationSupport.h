#pragma once

// What the files of the SQL connection share: the batch sizes, quoting, and the detail records of the
// operations' own failures. Used only inside this room.

#include "runtime/services/SqlEngine.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tapestry::sqlsupport {

// Rows of an execution and of a schema load go to the player's thread in batches of about this size.
constexpr size_t kRowBatchBytes = 51200;
constexpr size_t kSchemaBatchBytes = 5200;

// A name as a quoted identifier and a text as a quoted literal, embedded quotes doubled.
std::string quoteIdentifier(const std::string& name);
std::string quoteLiteral(const std::string& text);
std::string utf16ToUtf8(const std::u16string& text);
// The detail record of an operation's own detail id (1001-1011), its message filled from the arguments.
sql::ErrorDetail operationDetail(int32_t id, std::vector<std::string> arguments = {});

} // namespace tapestry::sqlsupport
