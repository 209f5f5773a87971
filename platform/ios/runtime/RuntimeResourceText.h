#pragma once

#include <map>
#include <optional>
#include <string>

namespace tapestry {

// Text decoded by its byte-order mark: UTF-16 big- or little-endian (FE FF, FF FE), UTF-8 with or
// without its mark; UTF-16 without a mark when every second byte of the first pair is zero.
// Unpaired surrogates become U+FFFD.
std::string decodeResourceText(const std::string& bytes);

// A strings table ("key" = "value"; entries, /* */ and // comments, "key"; meaning key = key, words
// of letters, digits and _$+/:.- without quotes, the escapes \" \\ \n \t \r \Uxxxx) into its map;
// nothing when the text does not parse.
std::optional<std::map<std::string, std::string>> parseStringsTable(const std::string& text);

// Parses the runtime's UI texts: "str" elements (key in "name") of the top-level "asf" elements,
// each "val" child's first text node a value, the last one of a key winning. Other elements and
// nodes are ignored. Nothing when the markup is not well formed (a closing tag that does not match,
// or elements left open). The text is decoded by its byte-order mark first.
std::optional<std::map<std::string, std::string>> parseUITexts(const std::string& bytes);

} // namespace tapestry
