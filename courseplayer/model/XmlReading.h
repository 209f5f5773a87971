#pragma once

namespace mvmplus {
class MethodFrame;
class String;
class XMLListObject;
class XMLObject;
} // namespace mvmplus

namespace tapestry::model {

// What the data model reads of an XML element, over the VM's XML natives: the E4X operations its
// reading rules name. Element names are looked up in the running code's default XML namespace (no
// namespace, but where a reading method made another one its default), attribute names in no
// namespace.

// The element's local name; null for a node without a name (a text node).
mvmplus::String* localName(mvmplus::XMLObject* node);
// True when the node's name is in a namespace other than the unnamed one.
bool hasNamespace(mvmplus::XMLObject* node);
// The text of the attribute `name`, or null when the element has none.
mvmplus::String* attribute(mvmplus::MethodFrame* frame, mvmplus::XMLObject* element, const char* name);
// The first child element named `name`, or null.
mvmplus::XMLObject* firstChild(mvmplus::MethodFrame* frame, mvmplus::XMLObject* element, const char* name);
// The child nodes of every child element named `name` together, in document order (E4X
// element.name.children()); null when the element has no child of that name.
mvmplus::XMLListObject* childNodesOf(mvmplus::MethodFrame* frame, mvmplus::XMLObject* element, const char* name);
// The child elements named `name` (E4X element.name); null when there is none.
mvmplus::XMLListObject* childElements(mvmplus::MethodFrame* frame, mvmplus::XMLObject* element, const char* name);
// All child nodes of the element (E4X element.children()).
mvmplus::XMLListObject* ownChildNodes(mvmplus::MethodFrame* frame, mvmplus::XMLObject* element);
// The node's direct text children, CDATA sections included, joined in document order (E4X
// node.text() as a string); the empty string when there are none.
mvmplus::String* textContent(mvmplus::MethodFrame* frame, mvmplus::XMLObject* node);
// The text of the first child named `name` (ECMA-357 ToString of that element: simple content
// gives its text, other content its markup); null when there is no such child. A second child of
// the name is not read.
mvmplus::String* childText(mvmplus::MethodFrame* frame, mvmplus::XMLObject* element, const char* name);

} // namespace tapestry::model
