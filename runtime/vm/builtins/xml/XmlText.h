#pragma once

#include "runtime/vm/base/XmlNames.h"

#include <cstdint>
#include <string>

namespace mvmplus {

class Namespace;
class String;

// Small helpers shared by the XML node model, parser and serializer.

// The string is empty, null or only whitespace (isXmlWhitespace).
bool isXmlBlank(const String* text);
// The same code units (null only equals null).
bool xmlSameText(const String* a, const String* b);
// The prefix of a namespace, or null when it is undefined.
String* xmlPrefixOf(const Namespace* ns);
bool xmlSamePrefix(const Namespace* a, const Namespace* b);
// A null namespace stands for the public one: its URI is empty.
bool xmlHasEmptyUri(const Namespace* ns);
bool xmlSameUri(const Namespace* a, const Namespace* b);
// UTF-8 text of a string for error messages (empty for null).
std::string xmlMessageText(const String* text);

} // namespace mvmplus
