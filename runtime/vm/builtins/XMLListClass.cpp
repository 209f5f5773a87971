/*
 * Turns script values into XMLList objects. Calling and constructing settle on one value and share
 * toXMLList, which returns a list as it is, wraps a single XML object, or parses text into nodes.
 * Parsing borrows the settings of the XML class object, so both classes read markup alike. Every
 * list comes from newList, and its items are appended afterwards.
 */
#include "runtime/vm/builtins/XMLListClass.h"

#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/builtins/XMLClass.h"
#include "runtime/vm/builtins/XMLListObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/builtins/xml/XmlParser.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus {

XMLListClass::XMLListClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    createObjectPrototype();
}

XMLListObject* XMLListClass::newList(Atom targetObject, const Multiname* targetProperty)
{
    return newNativeInstanceWith<XMLListObject>(this, targetObject, targetProperty);
}

XMLListObject* XMLListClass::toXMLList(Atom value)
{
    if (atomIsUndefined(value))
        toplevel()->throwTypeError(kErrorUndefinedTermAccess);
    if (atomIsNull(value))
        toplevel()->throwTypeError(kErrorNullObjectAccess);
    if (BaseObject* list = asXMLList(value))
        return static_cast<XMLListObject*>(list);
    if (BaseObject* object = asXML(value)) {
        auto* xml = static_cast<XMLObject*>(object);
        // For the b element of <a><b/></a> the list gets a wrapper of a as target object and b as
        // target property. A node without a parent gives a null target, and one without a name
        // gives no property.
        XmlNode* parent = xml->node()->parent();
        Multiname name;
        bool named = xml->node()->getQName(name, xml->publicNamespace());
        XMLListObject* list = newList(parent ? xml->wrap(parent)->toAtom() : nullObjectAtom, named ? &name : nullptr);
        list->append(value);
        return list;
    }
    MvmCore* owner = core();
    String* text = stripXmlListMarkers(owner, atomToString(owner, value));
    Namespace* defaultNamespace = owner->defaultXmlNamespace();
    if (!defaultNamespace)
        toplevel()->throwTypeError(kErrorNoDefaultNamespace);
    Namespace* publicNamespace = owner->findPublicNamespace();
    auto* xmlClass = static_cast<XMLClass*>(toplevel()->builtinClass(builtin::ClassNumber::XML));
    XmlNode* root = parseXmlTree(owner, toplevel(), text, defaultNamespace, publicNamespace, xmlClass->settings());
    GCList<XmlNode> nodes(owner->gc());
    xmlNodesFromParsedRoot(owner, static_cast<XmlElementNode*>(root), defaultNamespace, publicNamespace, nodes);
    // The list starts without a target; appendNode marks the target stale, so it is worked out
    // from the last node when first needed.
    XMLListObject* list = newList();
    for (uint32_t i = 0; i < nodes.length(); ++i)
        list->appendNode(nodes.get(i));
    return list;
}

Atom XMLListClass::call(int32_t argc, Atom* argv)
{
    Atom value = argc > 0 && !atomIsNullOrUndefined(argv[1]) ? argv[1] : stringAtom(core()->emptyString());
    return toXMLList(value)->toAtom();
}

Atom XMLListClass::construct(int32_t argc, Atom* argv)
{
    Atom value = argc > 0 && !atomIsNullOrUndefined(argv[1]) ? argv[1] : stringAtom(core()->emptyString());
    BaseObject* object = asXMLList(value);
    if (!object)
        return toXMLList(value)->toAtom();
    auto* from = static_cast<XMLListObject*>(object);
    XMLListObject* list = newList();
    // The new list has its own item sequence but shares the nodes: adding or removing items by
    // appending affects one list, while a change inside a node shows through both.
    for (uint32_t i = 0; i < from->length(); ++i)
        list->appendNode(from->nodeAt(i));
    return list->toAtom();
}

} // namespace mvmplus
