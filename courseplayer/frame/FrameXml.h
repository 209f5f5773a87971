#pragma once

#include "runtime/vm/base/Atom.h"

#include <string>
#include <string_view>
#include <vector>

namespace mvmplus {
class MethodEnv;
class String;
class XmlNode;
class XMLObject;
} // namespace mvmplus

// What the frame and its managers read of the frame XML, straight over the XML tree: element
// children by local name, attribute texts (the empty text when absent, as E4X reads them) and
// the first element whose attribute has a given value. Names and values compare as exact texts.
namespace tapestry::frame {

using mvmplus::Atom;
using mvmplus::MethodEnv;
using mvmplus::XmlNode;

// The node of an XML value, or null for anything else (null, undefined, a list, another object).
XmlNode* nodeOf(Atom value);
bool isElement(const XmlNode* node);
bool hasName(const XmlNode* node, std::u16string_view name);
// The attribute's text; the empty text when the node has none of that name.
std::u16string attributeText(const XmlNode* node, std::u16string_view name);
// The element children, all of them (name empty) or those of that local name, in document order.
std::vector<XmlNode*> elementChildren(const XmlNode* node, std::u16string_view name = {});
XmlNode* firstChild(const XmlNode* node, std::u16string_view name);
// The first element child (of that name, or any when empty) whose attribute `attribute` equals
// `value`; null when none does.
XmlNode* firstChildWith(
    const XmlNode* node, std::u16string_view name, std::u16string_view attribute, std::u16string_view value);
// The string value of an element: the text of simple content, the markup of complex content.
std::u16string stringValue(MethodEnv* env, XmlNode* node);
// A script XML value over the node (null for no node).
Atom wrap(MethodEnv* env, XmlNode* node);
// new XML(text): raises the parser's error for text that is not well-formed.
Atom parseXml(MethodEnv* env, mvmplus::String* text);
// The same, or null (and no error) for text that is not well-formed.
Atom parseXmlOrNull(MethodEnv* env, mvmplus::String* text);

} // namespace tapestry::frame
