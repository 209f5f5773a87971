// The scripted members of the older XML document model: XMLNode's tree operations over its sibling
// and parent links (with the guard against making a node its own ancestor), its serializer and
// namespace lookups; XMLDocument's parse loop over the tokens of XMLParser and XMLTag
// (XMLParserObjects.h), its error mapping and its serializer; the constructors of XMLNodeType,
// XMLParser and XMLTag.

#include "generated/api/ApiLibrary/Ids/XMLDocument.h"
#include "generated/api/ApiLibrary/Ids/XMLNode.h"
#include "generated/api/ApiLibrary/Ids/XMLParser.h"
#include "generated/api/ApiLibrary/Ids/XMLTag.h"
#include "generated/api/ApiLibrary/Objects/XMLDocument.h"
#include "generated/api/ApiLibrary/XMLDocument.h"
#include "generated/api/ApiLibrary/XMLNode.h"
#include "generated/api/ApiLibrary/XMLNodeType.h"
#include "generated/api/ApiLibrary/XMLParser.h"
#include "generated/api/ApiLibrary/XMLTag.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/library/ReceiverCalls.h"
#include "runtime/api/natives/XMLNodeObject.h"
#include "runtime/api/natives/XMLParserObjects.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCBarriers.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/xml/XmlScanner.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cstring>
#include <string>

namespace mvmplus::api::compiled {

using events::constructApi;
using events::stringOrNull;

namespace {

using tapestry::XMLNodeObject;
using Document = generated::XMLDocumentObject;

// The parse's statuses beyond the tokenizer's codes (XmlScanResult), as the document's private
// constants number them.
constexpr int32_t kOutOfMemory = -7;
// The input ended while an element was still open, that is, with the parse's current node not back
// at the document.
constexpr int32_t kUnterminatedElement = -9;
// An end tag that does not name the current node. The parse notes it and reads on, so this status
// is reported at the end of the input, and then only if no scanner code or open element takes
// precedence.
constexpr int32_t kElementNeverBegun = -10;

// Decides which field a node's text goes to: an element keeps it in nodeName, any other type in
// nodeValue. XMLNode_init, cloneNode and toString all branch on this value.
constexpr uint32_t kElementNode = 1;
constexpr uint32_t kTextNode = 3;

// The node slots of a document (its own struct holds the document's fields).
XMLNodeInstanceSlots& slotsOf(XMLNodeObject* node) { return node->XMLNodeObject::m_slots; }

// The owner has to be the object that contains the slot, since the collector's barrier is told of
// both. Callers that write a neighbour's link therefore choose owner and slot with the same
// condition. A null value clears the link.
void storeNode(XMLNodeObject* owner, XMLNodeObject** slot, XMLNodeObject* value)
{
    tbgc::gcStoreCountedRef(owner->core()->gc(), owner, slot, reinterpret_cast<uintptr_t>(value));
}

void storeString(XMLNodeObject* owner, String** slot, String* value)
{
    tbgc::gcStoreCountedRef(owner->core()->gc(), owner, slot, reinterpret_cast<uintptr_t>(value));
}

// Replaces the cached array behind childNodes. Once it is set, the operations that link or unlink
// children keep it in step with the sibling links.
void storeChildList(XMLNodeObject* owner, ArrayObject* list)
{
    tbgc::gcStoreCountedRef(owner->core()->gc(), owner, &slotsOf(owner)._childNodes, reinterpret_cast<uintptr_t>(list));
}

// Atom slots go through their own barrier, because an atom may hold a number or a string as well
// as an object reference. A plain assignment would bypass the collector.
void storeAtomSlot(BaseObject* owner, Atom* slot, Atom value)
{
    atomStoreBarrier(owner->core()->gc(), owner, slot, value);
}

tapestry::PlayerToplevel* xmlToplevel(BaseObject* self) { return tapestry::PlayerToplevel::of(self); }

// Does not return, which is why callers go on to dereference the checked pointer without an else
// branch.
[[noreturn]] void throwNullAccess(BaseObject* self) { self->toplevel()->throwTypeError(kErrorNullObjectAccess); }

// Error.throwError(Error, id): the class Error itself, the player's text of the id.
[[noreturn]] void throwXmlError(BaseObject* self, int32_t id)
{
    xmlToplevel(self)->throwPlayerError(kClassError, id, {});
}

// The player's table holds texts of the Stage for 2070 and 2071; the parse failures that raise
// these ids say what failed instead, where a debugger would show the text.
[[noreturn]] void throwParseError(BaseObject* self, int32_t id)
{
    // These two ids are the ones errorIdOfStatus gives for an unmatched end tag and for statuses
    // without a case of their own. A change to that mapping has to be made here too; other ids
    // leave the text null.
    const char* text = id == tapestry::kErrorSandboxStageAccess ? "XML parser failure: End tag without a start tag."
        : id == tapestry::kErrorStageMemberUnimplemented        ? "XML parser failure: Unterminated markup."
                                                                : nullptr;
    auto* core = dynamic_cast<tapestry::PlayerMvmCore*>(self->core());
    // Without a special text, a player core or a debugger, the id is thrown through the player's
    // ordinary path. Neither that call nor throwAtom below returns.
    if (!text || !core || !core->debugger())
        throwXmlError(self, id);
    std::string message = "Error #" + std::to_string(id) + ": " + text;
    ClassClosure* errorClass = self->toplevel()->builtinClass(kClassError);
    // The first atom is the receiver, the class itself; the arguments proper are the message and
    // the id. Hence three atoms but a count of 2 in the construct call.
    Atom argv[3] = { errorClass->toAtom(), stringAtom(core->newStringUTF8(message.data(), int32_t(message.size()))),
        intAtom(core, id) };
    core->throwAtom(errorClass->construct(2, argv));
}

XMLNodeObject* asNode(Atom atom)
{
    // Answers null both for an atom that is no object and for an object of some other class.
    return atomIsObject(atom) ? dynamic_cast<XMLNodeObject*>(atomObject(atom)) : nullptr;
}

// new XMLNode(type, value).
XMLNodeObject* newNode(BaseObject* self, uint32_t type, String* value)
{
    return asNode(constructApi(self, ClassNumber::XMLNode, { uintAtom(self->core(), type), stringOrNull(value) }));
}

Atom newEmptyObject(BaseObject* self) { return self->toplevel()->objectClass()->newInstance(); }

// The late-bound object[name] = value of script code (1009 on a null object).
void setNamed(BaseObject* self, Atom object, String* name, Atom value)
{
    Toplevel* toplevel = self->toplevel();
    // The name is interned and paired with the public namespace, so the value lands in the
    // property that script reads as object[name].
    Multiname property(self->core()->findPublicNamespace(), self->core()->internString(name));
    toplevel->lookupSetProperty(object, &property, value, toplevel->toVTable(object));
}

// atomsEqual answers a boolean atom, so it is compared with trueAtom instead of being used as a
// condition.
bool looselyEqual(MvmCore* core, Atom a, Atom b) { return atomsEqual(core, a, b) == trueAtom; }

// The first index of the array whose element == value, or -1.
int32_t indexOfNode(MvmCore* core, ArrayObject* list, XMLNodeObject* node)
{
    // The list is the very array that childNodes hands out, so script may have reordered or
    // shortened it. Callers must be ready for -1 even when the sibling links say the node is a
    // child.
    uint32_t length = list->getArrayLength();
    for (uint32_t i = 0; i < length; ++i) {
        if (looselyEqual(core, list->getUintProperty(i), node->toAtom()))
            return static_cast<int32_t>(i);
    }
    return -1;
}

// The node is this one or one of its ancestors.
bool isSelfOrAncestor(XMLNodeObject* self, XMLNodeObject* node)
{
    // Climbs from self to the root, so the cost grows with the depth. A null node matches nothing
    // and gives false, which lets callers test for null afterwards.
    for (XMLNodeObject* at = self; at; at = slotsOf(at).parentNode) {
        if (at == node)
            return true;
    }
    return false;
}

// The node (without a parent) linked after the last child.
void linkLastChild(XMLNodeObject* self, XMLNodeObject* node)
{
    auto& slots = slotsOf(self);
    // Read before any store, because the old last child decides where the new link goes: its
    // nextSibling, or self's firstChild when there were no children. With children A and B and new
    // node C, B.next becomes C, C.previous becomes B and self.lastChild becomes C.
    XMLNodeObject* last = slots.lastChild;
    storeNode(last ? last : self, last ? &slotsOf(last).nextSibling : &slots.firstChild, node);
    storeNode(node, &slotsOf(node).previousSibling, last);
    storeNode(node, &slotsOf(node).nextSibling, nullptr);
    storeNode(node, &slotsOf(node).parentNode, self);
    storeNode(self, &slots.lastChild, node);
    // A list that was never asked for is not built here; childNodes makes it from the links on
    // first use.
    if (slots._childNodes)
        slots._childNodes->push(node->toAtom());
}

void callOwnNoArguments(XMLNodeObject* node, uint32_t dispatchId) { callOwn(node, dispatchId); }

String* callOwnString(XMLNodeObject* node, uint32_t dispatchId, std::initializer_list<Atom> arguments = {})
{
    // The call can reach a subclass's override, so the result is an atom that has to be coerced
    // before it is used as a String.
    return coerceToStringOrNull(node->core(), callOwn(node, dispatchId, arguments));
}

String* appendLatin1(String* text, const char* chars)
{
    // The final 0 says that the characters are 8-bit units, as in appendUnitsTo, where 1 marks
    // 16-bit ones.
    return text->appendChars(chars, static_cast<int32_t>(std::strlen(chars)), 0);
}

// The length test comes first so that a name shorter than five characters is never compared past
// its end.
bool beginsWithXmlns(String* name) { return name->length() >= 5 && name->matchesLatin1At("xmlns", 5, 0); }

// What the namespace lookups see of a node's attributes: its _attributes object, or none.
BaseObject* attributeObject(XMLNodeObject* node)
{
    // The attributes setter accepts any value, so a number or string may sit in the slot. Such a
    // value counts as no attributes for the serializer and the lookups.
    Atom attributes = slotsOf(node)._attributes;
    return atomIsObject(attributes) ? atomObject(attributes) : nullptr;
}

void appendUnits(std::u16string& out, String* text)
{
    for (int32_t i = 0; i < text->length(); ++i)
        out.push_back(text->charCodeAtUnchecked(i));
}

// Meant for ASCII text, which is what the callers here pass: where char is signed, a byte above
// 0x7F would be sign-extended into a different unit.
void appendUnits(std::u16string& out, const char* text)
{
    for (; *text; ++text)
        out.push_back(static_cast<char16_t>(*text));
}

// Appended as 8-bit units when they all fit, so that a text of Latin-1 stays 8-bit.
String* appendUnitsTo(String* text, const std::u16string& units)
{
    auto count = static_cast<int32_t>(units.size());
    // A single unit above 0xFF sends the whole text down the 16-bit path. Units such as 0x41 and
    // 0xE9 alone stay narrow; adding 0x20AC makes all of them wide.
    for (char16_t unit : units) {
        if (unit > 0xFF)
            return text->appendChars(units.data(), count, 1);
    }
    // Lossless, as the loop has just shown that each unit fits in 8 bits.
    std::string narrow(units.begin(), units.end());
    return text->appendChars(narrow.data(), count, 0);
}

// The node's attributes written as the serializer writes them, each as name="escaped value".
void appendAttributes(XMLNodeObject* self, std::u16string& out)
{
    BaseObject* attributes = attributeObject(self);
    if (!attributes)
        return;
    MvmCore* core = self->core();
    // Enumeration starts from index 0, and an index of 0 or less ends it. Each step needs the
    // index of the one before, so the object should not be changed during the loop.
    for (int32_t index = attributes->nextNameIndex(0); index > 0; index = attributes->nextNameIndex(index)) {
        String* name = atomToString(core, attributes->nextName(index));
        String* value = atomToString(core, attributes->nextValue(index));
        // The space is written before each attribute, so the output can follow the element name
        // directly and needs no separator of its own.
        out.push_back(u' ');
        appendUnits(out, name);
        appendUnits(out, "=\"");
        tapestry::appendEscapedXml(out, value);
        out.push_back(u'"');
    }
}

// Each child's toString, in order.
String* appendChildren(XMLNodeObject* self, String* out)
{
    // Calls through the dispatch id, so a child whose class overrides toString is written its own
    // way. Append answers the joined string, which must be taken up again on each turn.
    for (XMLNodeObject* child = slotsOf(self).firstChild; child; child = slotsOf(child).nextSibling)
        out = out->append(callOwnString(child, Dispatch::XMLNode_toString));
    return out;
}

} // namespace

// ---- XMLNodeType, XMLParser, XMLTag ----

void XMLNodeType_constructor(BaseObject*, MethodEnv*) { }

void XMLParser_constructor(tapestry::XMLParserObject*, MethodEnv*) { }

void XMLParser_classInit(tapestry::XMLParserClass*, MethodEnv*) { }

void XMLTag_constructor(tapestry::XMLTagObject*, MethodEnv*) { }

void XMLTag_classInit(tapestry::XMLTagClass*, MethodEnv*) { }

// ---- XMLNode ----

void XMLNode_constructor(XMLNodeObject* self, uint32_t type, String* value, MethodEnv*)
{
    // Null means that no attributes object exists yet: the getter makes one on demand, and
    // cloneNode leaves the copy without one.
    storeAtomSlot(self, &slotsOf(self)._attributes, nullObjectAtom);
    // A dispatched call, so a subclass that overrides init takes part in construction. The slot
    // above is set first and is already valid when such an override runs.
    callOwn(self, Dispatch::XMLNode_init, { uintAtom(self->core(), type), stringOrNull(value) });
}

void XMLNode_classInit(tapestry::XMLNodeClass*, MethodEnv*) { }

void XMLNode_init(XMLNodeObject* self, uint32_t type, String* value, MethodEnv*)
{
    // Just one of the two text fields is written. An element built from "a" gets nodeName "a" and
    // keeps its nodeValue; a text node built from "a" gets the reverse.
    slotsOf(self).nodeType = type;
    storeString(self, type == kElementNode ? &slotsOf(self).nodeName : &slotsOf(self).nodeValue, value);
}

ArrayObject* XMLNode_childNodes_get(XMLNodeObject* self, MethodEnv*)
{
    // Built once from the sibling links and then cached, so repeated reads give script the same
    // array. From then on appendChild, insertBefore and removeNode have to update it themselves.
    if (!slotsOf(self)._childNodes) {
        ArrayObject* list = ArrayClass::of(self->toplevel())->newArrayWithCapacity(0);
        for (XMLNodeObject* child = slotsOf(self).firstChild; child; child = slotsOf(child).nextSibling)
            list->push(child->toAtom());
        storeChildList(self, list);
    }
    return slotsOf(self)._childNodes;
}

Atom XMLNode_attributes_get(XMLNodeObject* self, MethodEnv*)
{
    // Reading is enough to create the object, and it is stored so that properties script sets on
    // the result belong to the node.
    if (atomIsNullOrUndefined(slotsOf(self)._attributes))
        storeAtomSlot(self, &slotsOf(self)._attributes, newEmptyObject(self));
    return slotsOf(self)._attributes;
}

void XMLNode_attributes_set(XMLNodeObject* self, Atom value, MethodEnv*)
{
    // Kept as given, without a copy or a type check. Storing null or undefined makes the next read
    // create a fresh object.
    storeAtomSlot(self, &slotsOf(self)._attributes, value);
}

// Asks the links, not the cached array, so the answer neither builds the list nor depends on what
// script did to it.
bool XMLNode_hasChildNodes(XMLNodeObject* self, MethodEnv*) { return slotsOf(self).firstChild != nullptr; }

XMLNodeObject* XMLNode_cloneNode(XMLNodeObject* self, bool deep, MethodEnv*)
{
    auto& slots = slotsOf(self);
    // Built as a plain XMLNode whatever the class of self, with no parent or siblings. The text
    // comes from the field that init will fill again for this type.
    XMLNodeObject* copy
        = newNode(self, slots.nodeType, slots.nodeType == kElementNode ? slots.nodeName : slots.nodeValue);
    if (!atomIsNull(slots._attributes)) {
        // The copy gets an object of its own, so adding or changing an attribute on one node does
        // not show on the other. The values themselves are shared, not cloned.
        Atom attributes = newEmptyObject(self);
        storeAtomSlot(copy, &slotsOf(copy)._attributes, attributes);
        Atom source = slots._attributes;
        if (atomIsObject(source)) {
            BaseObject* from = atomObject(source);
            MvmCore* core = self->core();
            for (int32_t index = from->nextNameIndex(0); index > 0; index = from->nextNameIndex(index))
                setNamed(self, attributes, atomToString(core, from->nextName(index)), from->nextValue(index));
        }
    }
    if (deep) {
        // Each child is cloned deeply through its own dispatch, then handed to the copy's
        // appendChild. The source's links are only read, and the recursion is as deep as the tree.
        for (XMLNodeObject* child = slots.firstChild; child; child = slotsOf(child).nextSibling) {
            Atom childCopy = callOwn(child, Dispatch::XMLNode_cloneNode, { trueAtom });
            callOwn(copy, Dispatch::XMLNode_appendChild, { childCopy });
        }
    }
    return copy;
}

void XMLNode_removeNode(XMLNodeObject* self, MethodEnv*)
{
    auto& slots = slotsOf(self);
    // A node without a parent has nothing to leave, so removing it twice does no harm, and
    // appendChild can call this for a new node.
    XMLNodeObject* parent = slots.parentNode;
    if (!parent)
        return;
    // Both neighbours are read first, then joined past self. Removing B from A, B, C sets A.next
    // to C and C.previous to A. At an end, the parent's firstChild or lastChild takes the
    // neighbour's place, and for an only child both become null.
    XMLNodeObject* previous = slots.previousSibling;
    XMLNodeObject* next = slots.nextSibling;
    storeNode(
        previous ? previous : parent, previous ? &slotsOf(previous).nextSibling : &slotsOf(parent).firstChild, next);
    storeNode(next ? next : parent, next ? &slotsOf(next).previousSibling : &slotsOf(parent).lastChild, previous);
    if (ArrayObject* list = slotsOf(parent)._childNodes) {
        int32_t index = indexOfNode(self->core(), list, self);
        // If script has already taken the node out of the array, there is nothing to remove; the
        // links are what count.
        if (index >= 0)
            list->removeAt(index);
    }
    // Cleared last, after the neighbours and the list no longer refer to the node. Its own
    // children stay attached, so a whole subtree moves with it.
    storeNode(self, &slots.parentNode, nullptr);
    storeNode(self, &slots.previousSibling, nullptr);
    storeNode(self, &slots.nextSibling, nullptr);
}

void XMLNode_appendChild(XMLNodeObject* self, XMLNodeObject* node, MethodEnv*)
{
    // Checked before anything changes, so a refused call leaves both trees as they were. If A
    // holds B, B.appendChild(A) climbs from B to A, finds the node and throws; linking it would
    // make the parent walks endless.
    if (isSelfOrAncestor(self, node))
        throwXmlError(self, tapestry::kErrorXmlNodeRecursion);
    if (!node)
        throwNullAccess(self);
    // A node that is already a child stays where it is; it is not moved to the end.
    if (slotsOf(node).parentNode == self)
        return;
    // The node has to leave its old parent first: linkLastChild overwrites its links, and the old
    // neighbours and child list would otherwise still refer to it.
    callOwnNoArguments(node, Dispatch::XMLNode_removeNode);
    linkLastChild(self, node);
}

void XMLNode_insertBefore(XMLNodeObject* self, XMLNodeObject* node, XMLNodeObject* before, MethodEnv*)
{
    // Without a reference node this is an append, and null and recursion are then checked by
    // appendChild.
    if (!before) {
        callOwn(self, Dispatch::XMLNode_appendChild, { node ? node->toAtom() : nullObjectAtom });
        return;
    }
    // All the checks run before the node is detached. The reference must be a child of self, and
    // the node must not be one yet, so a child cannot be reordered with this call.
    if (slotsOf(before).parentNode != self)
        throwXmlError(self, tapestry::kErrorXmlNodeBeforeNotChild);
    if (!node)
        throwNullAccess(self);
    if (slotsOf(node).parentNode == self)
        throwXmlError(self, tapestry::kErrorXmlNodeBeforeNotChild);
    if (isSelfOrAncestor(self, node))
        throwXmlError(self, tapestry::kErrorXmlNodeRecursion);
    callOwnNoArguments(node, Dispatch::XMLNode_removeNode);
    auto& slots = slotsOf(self);
    // With children A and C and B going before C, previous is A: A.next and C.previous become B,
    // and B points to both. With no previous, self's firstChild becomes the node. The lastChild
    // link needs no change, since the reference still follows the node.
    XMLNodeObject* previous = slotsOf(before).previousSibling;
    storeNode(previous ? previous : self, previous ? &slotsOf(previous).nextSibling : &slots.firstChild, node);
    storeNode(node, &slotsOf(node).previousSibling, previous);
    storeNode(node, &slotsOf(node).nextSibling, before);
    storeNode(before, &slotsOf(before).previousSibling, node);
    storeNode(node, &slotsOf(node).parentNode, self);
    if (ArrayObject* list = slots._childNodes) {
        // The array position is that of the reference, which moves up by one: in [A, C] the index
        // of C is 1, and inserting there gives [A, B, C].
        int32_t index = indexOfNode(self->core(), list, before);
        if (index < 0)
            throwXmlError(self, tapestry::kErrorXmlNodeBeforeNotChild);
        list->insertAt(index, node->toAtom());
    }
}

String* XMLNode_toString(XMLNodeObject* self, MethodEnv*)
{
    MvmCore* core = self->core();
    auto& slots = slotsOf(self);
    // Nodes of any other type are written as their escaped value alone; their children and
    // attributes play no part.
    if (slots.nodeType != kElementNode)
        return tapestry::escapeXmlText(core, slots.nodeValue);
    // The start tag is one piece of text, each child's string another, the end tag the last.
    std::u16string tag;
    String* name = slots.nodeName;
    if (name) {
        tag.push_back(u'<');
        appendUnits(tag, name);
    }
    appendAttributes(self, tag);
    // Decides how the start tag ends: an element without children is closed within it, and no end
    // tag follows.
    bool children = slots.firstChild != nullptr;
    if (name)
        appendUnits(tag, children ? ">" : " />");
    String* out = appendUnitsTo(core->emptyString(), tag);
    if (children) {
        out = appendChildren(self, out);
        if (name) {
            // Assign replaces the start tag's text, which has already been copied into the result.
            tag.assign(u"</");
            appendUnits(tag, name);
            tag.push_back(u'>');
            out = appendUnitsTo(out, tag);
        }
    }
    return out;
}

String* XMLNode_getNamespaceForPrefix(XMLNodeObject* self, String* prefix, MethodEnv*)
{
    MvmCore* core = self->core();
    if (BaseObject* attributes = attributeObject(self)) {
        for (int32_t index = attributes->nextNameIndex(0); index > 0; index = attributes->nextNameIndex(index)) {
            String* name = atomToString(core, attributes->nextName(index));
            if (!beginsWithXmlns(name))
                continue;
            // The sixth character tells the two forms apart: "xmlns" has none and declares the
            // default namespace, while "xmlns:svg" has a colon there and its prefix starts at
            // index 6, "svg".
            bool declaresDefault = name->length() == 5 || name->charCodeAtUnchecked(5) != u':';
            // An empty prefix asks for the default namespace; a null prefix matches neither form,
            // so the search climbs and ends in null.
            bool matches = declaresDefault ? prefix && prefix->isEmpty()
                                           : prefix && name->substring(6, name->length())->equals(prefix);
            if (matches)
                return atomToString(core, attributes->nextValue(index));
        }
    }
    XMLNodeObject* parent = slotsOf(self).parentNode;
    if (!parent)
        return nullptr;
    // The parent is asked only after this node's own declarations, so the nearest one wins. The
    // climb is a dispatched call, and past the root the answer is null.
    return callOwnString(parent, Dispatch::XMLNode_getNamespaceForPrefix, { stringOrNull(prefix) });
}

String* XMLNode_getPrefixForNamespace(XMLNodeObject* self, String* ns, MethodEnv*)
{
    MvmCore* core = self->core();
    if (BaseObject* attributes = attributeObject(self)) {
        for (int32_t index = attributes->nextNameIndex(0); index > 0; index = attributes->nextNameIndex(index)) {
            String* name = atomToString(core, attributes->nextName(index));
            // The value is compared loosely, as script's == would do it, because an attribute set
            // by script need not be a string.
            if (!beginsWithXmlns(name) || !looselyEqual(core, attributes->nextValue(index), stringOrNull(ns)))
                continue;
            // The default declaration is answered as an empty string, distinct from the null that
            // means no declaration was found. For "xmlns:svg" the answer is "svg".
            if (name->length() == 5 || name->charCodeAtUnchecked(5) != u':')
                return core->emptyString();
            return name->substring(6, name->length());
        }
    }
    XMLNodeObject* parent = slotsOf(self).parentNode;
    if (!parent)
        return nullptr;
    return callOwnString(parent, Dispatch::XMLNode_getPrefixForNamespace, { stringOrNull(ns) });
}

String* XMLNode_localName_get(XMLNodeObject* self, MethodEnv*)
{
    String* name = slotsOf(self).nodeName;
    if (!name)
        return nullptr;
    // The first colon divides the name: for "svg:rect" it is at 3 and the result is "rect". A name
    // without a colon is returned whole.
    int32_t colon = name->indexOfCharCode(u':', 0, name->length());
    return colon < 0 ? name : name->substring(colon + 1, name->length());
}

String* XMLNode_prefix_get(XMLNodeObject* self, MethodEnv*)
{
    String* name = slotsOf(self).nodeName;
    if (!name)
        return nullptr;
    int32_t colon = name->indexOfCharCode(u':', 0, name->length());
    // An empty string, not null, for a name without a colon: namespaceURI passes it on, and
    // getNamespaceForPrefix takes it as a request for the default namespace.
    return colon < 0 ? self->core()->emptyString() : name->substring(0, colon);
}

String* XMLNode_namespaceURI_get(XMLNodeObject* self, MethodEnv*)
{
    // A node without a name, such as a text node, has no namespace and does not search its
    // ancestors.
    if (!slotsOf(self).nodeName)
        return nullptr;
    Atom prefix = callOwn(self, Dispatch::XMLNode_prefix_get);
    return callOwnString(self, Dispatch::XMLNode_getNamespaceForPrefix, { prefix });
}

// ---- XMLDocument ----

namespace {

void clearDocumentChildren(Document* self)
{
    auto& slots = slotsOf(self);
    // The links go first: the childNodes call below may have to build the list, and would
    // otherwise fill it from the old children.
    storeNode(self, &slots.firstChild, nullptr);
    storeNode(self, &slots.lastChild, nullptr);
    ArrayObject* list = ArrayObject::asArray(callOwn(self, Dispatch::XMLNode_childNodes_get));
    // Emptied in place, so an array that script already holds shows the new children after the
    // next parse.
    if (list)
        list->setLength(0);
    callOwn(self, Dispatch::XMLNode_attributes_set, { nullObjectAtom });
}

// The error of a failed parse's final status.
int32_t errorIdOfStatus(int32_t status)
{
    switch (status) {
    case kXmlScanUnterminatedCData:
        return kErrorXmlUnterminatedCdata;
    case kXmlScanUnterminatedDeclaration:
        return kErrorXmlUnterminatedDeclaration;
    case kXmlScanUnterminatedDoctype:
        return kErrorXmlUnterminatedDoctype;
    case kXmlScanUnterminatedComment:
        return kErrorXmlUnterminatedComment;
    case kXmlScanMalformedElement:
        return kErrorXmlMalformedElement;
    case kOutOfMemory:
        return kErrorOutOfMemory;
    case kXmlScanUnterminatedAttribute:
        return kErrorXmlUnterminatedAttribute;
    case kUnterminatedElement:
        return kErrorXmlUnterminatedElement;
    // Shares its id with a message about the Stage; throwParseError supplies the fitting text when
    // there is a debugger.
    case kElementNeverBegun:
        return tapestry::kErrorSandboxStageAccess;
    default:
        return tapestry::kErrorStageMemberUnimplemented;
    }
}

// A failed parse leaves an empty element without a name, links, children or attributes; the
// declarations read so far stay.
[[noreturn]] void failParse(Document* self, int32_t status)
{
    // The document is reset before the throw, so script that catches the error finds no half-built
    // tree.
    auto& slots = slotsOf(self);
    slots.nodeType = kElementNode;
    storeNode(self, &slots.nextSibling, nullptr);
    storeNode(self, &slots.previousSibling, nullptr);
    storeNode(self, &slots.parentNode, nullptr);
    clearDocumentChildren(self);
    storeString(self, &slots.nodeName, self->core()->emptyString());
    storeString(self, &slots.nodeValue, nullptr);
    throwParseError(self, errorIdOfStatus(status));
}

// current.appendChild(node) for a node the parse has just made. Nothing can hold a new node yet, so
// it is neither the current node nor one of its ancestors and has no parent to leave: unless a
// subclass replaced appendChild, linking it is all the call would do, and the ancestor walk (as
// long as the depth) is left out.
void appendNewNode(Document* self, XMLNodeObject* current, XMLNodeObject* node)
{
    // Both sides look up the same dispatch id, one in the current node's own table and one in that
    // of XMLNode. The same method on both means appendChild is not overridden.
    VTable* nodeTable = xmlToplevel(self)->apiClass(ClassNumber::XMLNode)->ivtable();
    MethodEnv* own = current->vtable()->requireMethodEnv(Dispatch::XMLNode_appendChild);
    if (own->method() == nodeTable->requireMethodEnv(Dispatch::XMLNode_appendChild)->method())
        linkLastChild(current, node);
    else
        callOwn(current, Dispatch::XMLNode_appendChild, { node->toAtom() });
}

template <class T> T* constructXmlObject(BaseObject* self, uint32_t number)
{
    return dynamic_cast<T*>(atomObject(constructApi(self, number)));
}

// One element tag: a start or empty-element tag is appended to the current node (and becomes it,
// unless empty); an end tag closes the current node when it names it. Answers the new current node.
XMLNodeObject* readElementTag(Document* self, tapestry::XMLTagObject* tag, XMLNodeObject* current, int32_t& status)
{
    MvmCore* core = self->core();
    String* name = tag->value();
    XMLNodeObject* node = newNode(self, kElementNode, name);
    Atom attrs = tag->attrs();
    if (!atomIsNull(attrs)) {
        Atom idName = stringAtom(core->internConstantString("id"));
        // Elements with an id attribute are entered in the document's idMap under that value. When
        // two elements share an id, the later one replaces the earlier.
        if (atomIsObject(attrs) && atomObject(attrs)->hasAtomProperty(idName)) {
            String* id = atomToString(core, atomObject(attrs)->getAtomProperty(idName));
            setNamed(self, self->m_slots.idMap, id, node->toAtom());
        }
        // The tag's attributes object itself becomes the node's, without a copy.
        storeAtomSlot(node, &slotsOf(node)._attributes, attrs);
    }
    // A leading slash in the tag's value marks an end tag. A null or empty name has none and is
    // handled as a start tag.
    if (!name || name->isEmpty() || name->charCodeAtUnchecked(0) != u'/') {
        appendNewNode(self, current, node);
        return tag->empty() ? current : node;
    }
    // For the value "/a" the slash is dropped and "a" is compared with the current name. The
    // document's own name is null, so an end tag at the top level matches nothing.
    String* open = slotsOf(current).nodeName;
    if (open && name->substring(1, name->length())->equals(open))
        return slotsOf(current).parentNode;
    // Noted rather than thrown: the current node stays open and parsing continues. Nothing resets
    // the status, so one unmatched end tag is enough to fail the parse.
    status = kElementNeverBegun;
    return current;
}

} // namespace

void XMLDocument_constructor(Document* self, String* source, MethodEnv* env)
{
    // Needed before the parse at the end of this constructor, which enters elements with an id
    // into this map.
    storeAtomSlot(self, &self->m_slots.idMap, newEmptyObject(self));
    XMLNode_constructor(self, kElementNode, self->core()->emptyString(), env);
    // The base constructor gave the document an empty name; null makes it nameless, which keeps
    // end tags from matching it.
    storeString(self, &slotsOf(self).nodeName, nullptr);
    if (source)
        callOwn(self, Dispatch::XMLDocument_parseXML, { stringAtom(source) });
}

String* XMLDocument_toString(Document* self, MethodEnv*)
{
    MvmCore* core = self->core();
    // The order is fixed: declarations, doctype, then the children. The document's own name and
    // attributes are not written.
    String* out = core->emptyString();
    if (!atomIsNullOrUndefined(self->m_slots.xmlDecl))
        out = out->append(atomToString(core, self->m_slots.xmlDecl));
    if (!atomIsNullOrUndefined(self->m_slots.docTypeDecl))
        out = out->append(atomToString(core, self->m_slots.docTypeDecl));
    if (slotsOf(self).firstChild)
        return appendChildren(self, out);
    return appendLatin1(out, "<>");
}

XMLNodeObject* XMLDocument_createElement(Document* self, String* name, MethodEnv*)
{
    return newNode(self, kElementNode, name);
}

XMLNodeObject* XMLDocument_createTextNode(Document* self, String* text, MethodEnv*)
{
    return newNode(self, kTextNode, text);
}

void XMLDocument_parseXML(Document* self, String* source, MethodEnv*)
{
    MvmCore* core = self->core();
    // Clears the results of an earlier parse, so that calling this again on the same document
    // replaces its content instead of adding to it.
    clearDocumentChildren(self);
    storeAtomSlot(self, &self->m_slots.xmlDecl, nullObjectAtom);
    storeAtomSlot(self, &self->m_slots.docTypeDecl, nullObjectAtom);

    auto* parser = constructXmlObject<tapestry::XMLParserObject>(self, ClassNumber::XMLParser);
    parser->startParse(source, self->m_slots.ignoreWhite != 0);
    auto* tag = constructXmlObject<tapestry::XMLTagObject>(self, ClassNumber::XMLTag);
    int32_t status = kXmlScanToken;
    // The document is the first current node, so top-level nodes become its children. Being back
    // here at the end of the input means that each opened element was closed.
    XMLNodeObject* current = self;
    for (;;) {
        int32_t code = parser->getNext(tag);
        if (code != kXmlScanToken) {
            // A scanner failure counts first, then an open element, then the noted status. Start
            // a, start b, end a: the end tag does not match b, so the status becomes -10, but b is
            // still current at the end and -9 is reported. A lone end tag leaves the document
            // current, and -10 stands.
            int32_t final = code != kXmlScanEnd ? code : current != self ? kUnterminatedElement : status;
            if (final != kXmlScanToken)
                failParse(self, final);
            return;
        }
        uint32_t type = tag->type();
        // A current node lost to an override of appendChild is script's null reference.
        if (!current && (type == kXmlTokenText || type == kXmlTokenCData || type == kXmlTokenElement))
            throwNullAccess(self);
        switch (type) {
        case kXmlTokenText:
        case kXmlTokenCData:
            appendNewNode(self, current, newNode(self, kTextNode, tag->value()));
            break;
        case kXmlTokenDoctype:
            // A later doctype replaces an earlier one, whereas declarations below accumulate.
            storeAtomSlot(self, &self->m_slots.docTypeDecl, stringOrNull(tag->value()));
            break;
        case kXmlTokenDeclaration: {
            Atom declared = self->m_slots.xmlDecl;
            // Starts from what earlier declarations left, so several of them end up in one string
            // in source order, each with its delimiters put back.
            String* text = atomIsNullOrUndefined(declared) ? core->emptyString() : atomToString(core, declared);
            text = appendLatin1(appendLatin1(text, "<?")->append(tag->value()), "?>");
            storeAtomSlot(self, &self->m_slots.xmlDecl, stringAtom(text));
            break;
        }
        case kXmlTokenElement:
            current = readElementTag(self, tag, current, status);
            break;
        // Tokens of other types leave no trace in the tree.
        default:
            break;
        }
    }
}

} // namespace mvmplus::api::compiled
