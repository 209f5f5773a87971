#pragma once

#include "generated/builtin/BuiltinLibrary/Slots/XML.h"
#include "runtime/vm/builtins/xml/XmlNode.h"
#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus {

class XMLObject;

// The class object of XML: it holds the XML settings (ignoreComments, ignoreProcessingInstructions,
// ignoreWhitespace, prettyPrinting, prettyIndent) and makes every XML value itself; generic
// instance creation is refused.
class XMLClass : public ClassClosure {
public:
    explicit XMLClass(VTable* classVTable);

    XmlSettings& settings() { return m_settings; }
    const XmlSettings& settings() const { return m_settings; }

    // A new wrapper of the node.
    XMLObject* newXML(XmlNode* node);
    // ToXML: null raises TypeError 1009 and undefined 1010; an XML object is returned unchanged; an
    // XMLList of one item gives that item (TypeError 1088 for any other length); anything else is
    // parsed as XML text in the default XML namespace.
    XMLObject* toXML(Atom value);
    // The node parsed from a value's string: an element of markup, a text node of plain text.
    XmlNode* parseNode(Atom value);

    // XML(value): ToXML, with no argument, undefined or null the empty string.
    Atom call(int32_t argc, Atom* argv) override;
    // new XML(value): the same, but an XML or XMLList argument is deep-copied.
    Atom construct(int32_t argc, Atom* argv) override;

    builtin::XMLClassSlots m_slots;

private:
    XmlSettings m_settings;
};

} // namespace mvmplus
