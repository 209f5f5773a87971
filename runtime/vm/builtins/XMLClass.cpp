/*
 * Turns script values into XML objects. Calling and constructing both reduce their argument to one
 * value and pass it to toXML, which hands back an existing object, takes the item of a list of
 * one, or has parseNode build a tree that newXML wraps. Parsing depends on the settings held here
 * and on the default XML namespace in force.
 */
#include "runtime/vm/builtins/XMLClass.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/vm/builtins/XMLListObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/builtins/xml/XmlParser.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <optional>

namespace mvmplus {

XMLClass::XMLClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    createObjectPrototype();
}

XMLObject* XMLClass::newXML(XmlNode* node) { return newNativeInstanceWith<XMLObject>(this, node); }

XmlNode* XMLClass::parseNode(Atom value)
{
    MvmCore* owner = core();
    // While a sampler is attached, parsing shows as a pseudo frame of its own.
    std::optional<CallStackNode> samplerFrame;
    // The optional lives until the function returns, so the frame covers the string conversion as
    // well as the parse.
    if (owner->sampler())
        samplerFrame.emplace(owner, pseudoFrameName(owner, "XML"));
    String* text = atomToString(owner, value);
    Namespace* defaultNamespace = owner->defaultXmlNamespace();
    if (!defaultNamespace)
        toplevel()->throwTypeError(kErrorNoDefaultNamespace);
    XmlNode* root = parseXmlTree(owner, toplevel(), text, defaultNamespace, owner->findPublicNamespace(), m_settings);
    return xmlNodeFromParsedRoot(owner, toplevel(), static_cast<XmlElementNode*>(root));
}

XMLObject* XMLClass::toXML(Atom value)
{
    if (atomIsUndefined(value))
        toplevel()->throwTypeError(kErrorUndefinedTermAccess);
    if (atomIsNull(value))
        toplevel()->throwTypeError(kErrorNullObjectAccess);
    if (BaseObject* xml = asXML(value))
        return static_cast<XMLObject*>(xml);
    if (BaseObject* object = asXMLList(value)) {
        auto* list = static_cast<XMLListObject*>(object);
        if (list->length() != 1)
            toplevel()->throwTypeError(kErrorMarkupAfterRootElement);
        return list->itemAt(0);
    }
    return newXML(parseNode(value));
}

Atom XMLClass::call(int32_t argc, Atom* argv)
{
    // The first argument sits at argv[1]. Swapping null and undefined for the empty string keeps
    // toXML from raising its errors for them.
    Atom value = argc > 0 && !atomIsNullOrUndefined(argv[1]) ? argv[1] : stringAtom(core()->emptyString());
    return toXML(value)->toAtom();
}

Atom XMLClass::construct(int32_t argc, Atom* argv)
{
    Atom value = argc > 0 && !atomIsNullOrUndefined(argv[1]) ? argv[1] : stringAtom(core()->emptyString());
    XMLObject* xml = toXML(value);
    // Text has just been parsed into a new tree, but for XML or a list toXML returned an existing
    // object, whose node must be copied to keep the two trees apart.
    if (!asXML(value) && !asXMLList(value))
        return xml->toAtom();
    XmlNode* copy = xml->node()->deepCopy(core(), toplevel(), xml->publicNamespace(), m_settings);
    return newXML(copy)->toAtom();
}

} // namespace mvmplus
