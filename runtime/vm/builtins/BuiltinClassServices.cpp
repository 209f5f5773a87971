/*
 * Answers the core's questions about XML, QName, method closure, ByteArray, AMF and channel values
 * by casting the opaque pointers it gets to the builtin classes and forwarding the call. The core
 * reaches these answers through the one object that builtinClassServices hands out. The free
 * functions after it serve the XML node model in the same way, and xmlSendNotification also walks
 * the tree and calls script functions.
 */
#include "runtime/vm/builtins/BuiltinClassServices.h"

#include "generated/builtin/BuiltinLibrary/Ids/QName.h"
#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "runtime/vm/builtins/Amf.h"
#include "runtime/vm/builtins/BuiltinChannelItems.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/MethodClosure.h"
#include "runtime/vm/builtins/QNameClass.h"
#include "runtime/vm/builtins/QNameObject.h"
#include "runtime/vm/builtins/XMLClass.h"
#include "runtime/vm/builtins/XMLListObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/builtins/xml/XmlNode.h"
#include "runtime/vm/core/BuiltinServices.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus {

namespace {

// These casts check nothing at run time: the caller must already know that the object is of the
// class named, and not null.
XMLObject* asXMLObject(BaseObject* xml) { return static_cast<XMLObject*>(xml); }
XMLListObject* asXMLListObject(BaseObject* list) { return static_cast<XMLListObject*>(list); }
QNameObject* asQNameObject(BaseObject* qname) { return static_cast<QNameObject*>(qname); }

class BuiltinClassServices final : public BuiltinServices {
public:
    Atom xmlListEquals(BaseObject* list, Atom other) override { return asXMLListObject(list)->equals(other); }
    void* xmlNodeOfObject(BaseObject* xml) override { return asXMLObject(xml)->node(); }
    uint32_t xmlNodeKind(const void* node) override
    {
        // A null node answers kind 0 and is not dereferenced.
        return node ? static_cast<uint32_t>(static_cast<const XmlNode*>(node)->kind()) : 0u;
    }
    bool xmlHasSimpleContent(BaseObject* xml) override { return asXMLObject(xml)->node()->hasSimpleContent(); }
    bool xmlNodesDeepEqual(const void* a, const void* b) override
    {
        // One pointer given twice, two nulls included, is equal without a walk; a single null is
        // unequal. deepEquals therefore sees two distinct, non-null nodes.
        if (a == b)
            return true;
        if (!a || !b)
            return false;
        return static_cast<const XmlNode*>(a)->deepEquals(static_cast<const XmlNode*>(b));
    }
    String* xmlToXMLString(BaseObject* xml) override { return asXMLObject(xml)->toXMLString(); }
    String* xmlListToXMLString(BaseObject* list) override { return asXMLListObject(list)->toXMLString(); }
    Atom qnameUriAtom(BaseObject* qname) override { return asQNameObject(qname)->uriAtom(); }
    String* qnameLocalName(BaseObject* qname) override { return asQNameObject(qname)->localName(); }
    bool qnameIsAttribute(BaseObject* qname) override { return asQNameObject(qname)->isAttribute(); }
    BaseObject* newAttributeQName(Toplevel* toplevel, Atom value) override
    {
        return static_cast<QNameClass*>(toplevel->builtinClass(builtin::ClassNumber::QName))->newQName(value, true);
    }

    BaseObject* newMethodClosure(Toplevel* toplevel, MethodEnv* env, Atom receiver) override
    {
        return MethodClosure::newMethodClosure(toplevel, env, receiver);
    }

    bool addDomainMemorySubscriber(BaseObject* byteArray, DomainEnv* env) override
    {
        return static_cast<ByteArrayObject*>(byteArray)->buffer().addSubscriber(env);
    }
    void removeDomainMemorySubscriber(BaseObject* byteArray, DomainEnv* env) override
    {
        static_cast<ByteArrayObject*>(byteArray)->buffer().removeSubscriber(env);
    }
    Atom readAmf3(Toplevel* toplevel, void* input) override
    {
        // A cast from void* cannot adjust the address, so input must have been converted from a
        // DataInput pointer. A ByteArrayBuffer has both DataInput and DataOutput as bases, and its
        // two base addresses need not be equal.
        return AmfDeserializer(toplevel, static_cast<DataInput*>(input)).readAmf3Value();
    }
    void writeAmf3(Toplevel* toplevel, void* output, Atom value) override
    {
        // For the same reason, output must have been a DataOutput pointer before it became void*.
        AmfSerializer(toplevel, static_cast<DataOutput*>(output)).writeAmf3Value(value);
    }
    tapestry::ChannelItem* makeChannelItem(Toplevel* toplevel, Atom value) override
    {
        return makeBuiltinChannelItem(toplevel, value);
    }
};

} // namespace

BuiltinServices& builtinClassServices()
{
    // Built once, on the first call, and kept until the program ends, so the reference stays
    // valid. It has no fields, which lets all callers share it.
    static BuiltinClassServices services;
    return services;
}

void* xmlNodeOfObject(BaseObject* xml) { return asXMLObject(xml)->node(); }

uint32_t xmlListLength(BaseObject* list) { return static_cast<XMLListObject*>(list)->length(); }

void* xmlListNodeAt(BaseObject* list, uint32_t i) { return static_cast<XMLListObject*>(list)->nodeAt(i); }

// Each node from `from` up through its ancestors that has a notification function gets a call with
// the toplevel's global object as receiver and (its own wrapper, type, target, value, detail).
void xmlSendNotification(Toplevel* toplevel, void* from, String* type, void* target, Atom value, Atom detail)
{
    auto* xmlClass = static_cast<XMLClass*>(toplevel->builtinClass(builtin::ClassNumber::XML));
    auto* scriptEnv = static_cast<ScriptEnv*>(toplevel->builtinClasses()->scriptEnv());
    // Without a script environment or a global object, the functions are called with the null
    // object as receiver.
    Atom receiver = scriptEnv && scriptEnv->global() ? scriptEnv->global()->toAtom() : nullObjectAtom;
    // Made once before the walk, so every function called gets the same target atom.
    Atom targetAtom = target ? xmlClass->newXML(static_cast<XmlNode*>(target))->toAtom() : nullObjectAtom;
    // The parent is read after the call returns, so the walk follows the tree as the function left
    // it.
    for (auto* node = static_cast<XmlNode*>(from); node; node = node->parent()) {
        BaseObject* function = node->notification();
        if (!function)
            continue;
        // The array has six slots but the count passed is 5, because the receiver in argv[0] is
        // not counted.
        Atom argv[6] = { receiver, xmlClass->newXML(node)->toAtom(), stringAtom(type), targetAtom, value, detail };
        function->call(5, argv);
    }
}

} // namespace mvmplus
