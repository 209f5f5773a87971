#include "runtime/vm/builtins/E4XServices.h"

#include "runtime/vm/builtins/QNameObject.h"
#include "runtime/vm/builtins/xml/XmlNode.h"
#include "runtime/vm/core/MvmCore.h"

namespace mvmplus {

Atom xmlListEquals(BaseObject* list, Atom other)
{
    return booleanAtom(atomIsObject(other) && atomObject(other) == list);
}

void* xmlNodeOfObject(BaseObject*) { return nullptr; }

uint32_t xmlNodeKind(const void* node)
{
    return node ? static_cast<uint32_t>(static_cast<const XmlNode*>(node)->kind()) : 0;
}

bool xmlHasSimpleContent(BaseObject* xml)
{
    auto* node = static_cast<const XmlNode*>(xmlNodeOfObject(xml));
    return node && node->hasSimpleContent();
}

bool xmlNodesDeepEqual(const void* a, const void* b)
{
    if (!a || !b)
        return a == b;
    return static_cast<const XmlNode*>(a)->deepEquals(static_cast<const XmlNode*>(b));
}

String* xmlToXMLString(MvmCore* core, BaseObject*) { return core->emptyString(); }

String* xmlListToXMLString(MvmCore* core, BaseObject*) { return core->emptyString(); }

Atom qnameUriAtom(BaseObject* qname) { return static_cast<QNameObject*>(qname)->uriAtom(); }

String* qnameLocalName(MvmCore*, BaseObject* qname) { return static_cast<QNameObject*>(qname)->localName(); }

uint32_t xmlListLength(BaseObject*) { return 0; }

void* xmlListNodeAt(BaseObject*, uint32_t) { return nullptr; }

void xmlSendNotification(Toplevel*, void*, String*, void*, Atom, Atom) { }

} // namespace mvmplus
