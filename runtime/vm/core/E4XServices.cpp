/*
 * Answers what atom operations and the node model ask about E4X objects, mostly by casting the
 * argument to its E4X class and forwarding the call. The casts are static and check nothing, so
 * the caller must have settled an object's type first, and a void pointer must really point to an
 * XmlNode. The notification sender at the end does work of its own: it climbs the parent chain and
 * calls functions found on the nodes.
 */
#include "runtime/vm/core/E4XServices.h"

#include "runtime/vm/builtins/QNameObject.h"
#include "runtime/vm/builtins/XMLClass.h"
#include "runtime/vm/builtins/XMLListObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/builtins/xml/XmlNode.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/BuiltinLibraryIds.h"

namespace mvmplus {

namespace {

XMLObject* asXMLObject(BaseObject* xml) { return static_cast<XMLObject*>(xml); }

} // namespace

Atom xmlListEquals(BaseObject* list, Atom other) { return static_cast<XMLListObject*>(list)->equals(other); }

void* xmlNodeOfObject(BaseObject* xml) { return asXMLObject(xml)->node(); }

uint32_t xmlNodeKind(const void* node)
{
    // Null answers 0, so a mask test on the result fails without a null check by the caller.
    return node ? static_cast<uint32_t>(static_cast<const XmlNode*>(node)->kind()) : 0u;
}

bool xmlHasSimpleContent(BaseObject* xml) { return asXMLObject(xml)->node()->hasSimpleContent(); }

bool xmlNodesDeepEqual(const void* a, const void* b)
{
    // Two null nodes count as equal here, so past the next test deepEquals gets two real nodes.
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    return static_cast<const XmlNode*>(a)->deepEquals(static_cast<const XmlNode*>(b));
}

String* xmlToXMLString(MvmCore*, BaseObject* xml) { return asXMLObject(xml)->toXMLString(); }

String* xmlListToXMLString(MvmCore*, BaseObject* list) { return static_cast<XMLListObject*>(list)->toXMLString(); }

Atom qnameUriAtom(BaseObject* qname) { return static_cast<QNameObject*>(qname)->uriAtom(); }

String* qnameLocalName(MvmCore*, BaseObject* qname) { return static_cast<QNameObject*>(qname)->localName(); }

uint32_t xmlListLength(BaseObject* list) { return static_cast<XMLListObject*>(list)->length(); }

void* xmlListNodeAt(BaseObject* list, uint32_t i) { return static_cast<XMLListObject*>(list)->nodeAt(i); }

// Each node from `from` up through its ancestors that has a notification function gets a call with
// the toplevel's global object as receiver and (its own wrapper, type, target, value, detail).
void xmlSendNotification(Toplevel* toplevel, void* from, String* type, void* target, Atom value, Atom detail)
{
    auto* xmlClass = static_cast<XMLClass*>(toplevel->builtinClass(builtin::ClassNumber::XML));
    auto* scriptEnv = static_cast<ScriptEnv*>(toplevel->builtinClasses()->scriptEnv());
    Atom receiver = scriptEnv && scriptEnv->global() ? scriptEnv->global()->toAtom() : nullObjectAtom;
    // Wrapped once, so all functions on the way up receive the same target object.
    Atom targetAtom = target ? xmlClass->newXML(static_cast<XmlNode*>(target))->toAtom() : nullObjectAtom;
    // The parent is read after the node's function has run, so a function that moves its node
    // changes the rest of the walk.
    for (auto* node = static_cast<XmlNode*>(from); node; node = node->parent()) {
        BaseObject* function = node->notification();
        if (!function)
            continue;
        // The count passed to call is 5 for six atoms because argv[0], the receiver, is not
        // counted as an argument.
        Atom argv[6] = { receiver, xmlClass->newXML(node)->toAtom(), stringAtom(type), targetAtom, value, detail };
        function->call(5, argv);
    }
}

} // namespace mvmplus
