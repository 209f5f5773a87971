#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>

namespace tapestry {
class ChannelItem;
}

namespace mvmplus {

class BaseObject;
class DomainEnv;
class MethodEnv;
class String;
class Toplevel;

// What the core asks of the builtin classes, which are built on it: the E4X values that the atom
// operations meet, the method closures of the late-bound get and the default object encoding. The
// host gives its core the builtin classes' answers (MvmCore::builtinServices).
class BuiltinServices {
public:
    // ---- E4X: XML, XMLList and QName objects are those whose traits carry the builtin type
    // numbers 25, 24 and 14 ----
    // XMLList equality of a list with another value: the true or false atom.
    virtual Atom xmlListEquals(BaseObject* list, Atom other) = 0;
    // The E4X node of an XML object, or null.
    virtual void* xmlNodeOfObject(BaseObject* xml) = 0;
    // The node kind value of an E4X node (equality tests it against the mask 0xE).
    virtual uint32_t xmlNodeKind(const void* node) = 0;
    virtual bool xmlHasSimpleContent(BaseObject* xml) = 0;
    // Deep equality of two E4X nodes.
    virtual bool xmlNodesDeepEqual(const void* a, const void* b) = 0;
    // The XML text of an XML or XMLList object, as a new string.
    virtual String* xmlToXMLString(BaseObject* xml) = 0;
    virtual String* xmlListToXMLString(BaseObject* list) = 0;
    // The URI of a QName object as a string atom (the null string atom when it has none) and its
    // interned local name.
    virtual Atom qnameUriAtom(BaseObject* qname) = 0;
    virtual String* qnameLocalName(BaseObject* qname) = 0;
    virtual bool qnameIsAttribute(BaseObject* qname) = 0;
    // A new QName made from the value by QName's one-value form, marked as an attribute name.
    virtual BaseObject* newAttributeQName(Toplevel* toplevel, Atom value) = 0;

    // ---- method closures ----
    // The method of the environment bound to the receiver: one closure per receiver while it lives.
    virtual BaseObject* newMethodClosure(Toplevel* toplevel, MethodEnv* env, Atom receiver) = 0;

    // ---- object encodings ----
    // The AMF3 reader and writer behind Toplevel::readObject and writeObject.
    virtual Atom readAmf3(Toplevel* toplevel, void* input) = 0;
    virtual void writeAmf3(Toplevel* toplevel, void* output, Atom value) = 0;

    // ---- domain memory ----
    // Subscribes the environment to the moves of the byte array's block and points its view at
    // the block; false, with nothing changed, when the array is shorter than 1,024 bytes.
    virtual bool addDomainMemorySubscriber(BaseObject* byteArray, DomainEnv* env) = 0;
    virtual void removeDomainMemorySubscriber(BaseObject* byteArray, DomainEnv* env) = 0;

    // ---- workers ----
    // The channel item of a value on its way to another worker: none for undefined, the value
    // itself for booleans and numbers, the shared state of a shareable ByteArray, a Mutex or a
    // Condition, else a serialized copy. The serializer's errors reach the caller.
    virtual tapestry::ChannelItem* makeChannelItem(Toplevel* toplevel, Atom value) = 0;

protected:
    ~BuiltinServices() = default;
};

} // namespace mvmplus
