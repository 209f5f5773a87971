// XML and XMLNode (class 253): the constructors, the methods of nodes and documents, and the
// getter/setter handlers of the node and document property lists.
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/classic/XMLNodeRecord.h"

#include <string>

namespace tapestry {

namespace {

// The property lists: the k-th name has getter 2k and setter 2k + 1.
const char kXmlNodeProperties[] = "attributes\0childNodes\0firstChild\0lastChild\0nextSibling\0nodeName\0nodeType\0"
                                  "nodeValue\0parentNode\0previousSibling\0prefix\0localName\0namespaceURI\0";
// Each name closes with its own zero, and the literal's terminator leaves an empty name after the
// last. The order must match XmlDocumentProperty: loaded is the name at position 3, so its getter
// is 6 and its setter 7.
const char kXmlDocumentProperties[] = "contentType\0docTypeDecl\0ignoreWhite\0loaded\0status\0xmlDecl\0";

// Method numbers of class 253, counted from 0. The order matters beyond the switches:
// coerceXmlArguments tests a range that runs from kGetNamespaceForPrefix (7) to kParseXml (12).
struct XmlMethod {
    enum : int32_t {
        kNodeConstructor = 0,
        kCloneNode,
        kRemoveNode,
        kInsertBefore,
        kAppendChild,
        kHasChildNodes,
        kToString,
        kGetNamespaceForPrefix,
        kGetPrefixForNamespace,
        kDocumentConstructor,
        kCreateElement,
        kCreateTextNode,
        kParseXml,
        kLoadVarsConstructor,
    };
};

// Positions of the names in kXmlNodeProperties, so a name added or moved there must be added or
// moved here too. For example, kNodeType is 6, which gives getter 12 and setter 13.
struct XmlNodeProperty {
    enum : int32_t {
        kAttributes,
        kChildNodes,
        kFirstChild,
        kLastChild,
        kNextSibling,
        kNodeName,
        kNodeType,
        kNodeValue,
        kParentNode,
        kPreviousSibling,
        kPrefix,
        kLocalName,
        kNamespaceUri,
    };
};

struct XmlDocumentProperty {
    enum : int32_t { kContentType, kDocTypeDecl, kIgnoreWhite, kLoaded, kStatus, kXmlDecl };
};

// An argument passed as undefined counts as left out, while null counts as given. The index is
// tested against argc before the slot is read.
bool xmlArgumentGiven(const NativeCallInfo* info, int32_t index)
{
    return index < info->argc && !info->args[index].unboxed().isUndefined();
}

// Falls back to the player's shared empty string when the conversion yields none, so callers can
// pass the result on without a null test.
StringRep16* xmlStringOf(ClassicPlayer& player, ScriptAtom value)
{
    StringRep16* string = scriptAtomToStringObject(player, value);
    return string ? string : player.classic().name.empty;
}

ScriptAtom nullAtom() { return ScriptAtom::fromBits(ScriptAtom::kNull); }

// A node as a result: null for none, undefined when it can have no wrapper.
void setNodeResult(ClassicPlayer& player, ScriptAtom& result, XMLNodeRecord* node)
{
    if (!node) {
        result = nullAtom();
        return;
    }
    // Asking with create set makes the wrapper on first need, so nodes built by a parse or a clone
    // get script objects only once a script reaches them.
    result.setObject(node->getWrapper(true), player);
}

void setStringOrNull(ScriptAtom& result, StringRep16* string)
{
    if (string)
        result.setStringRep(string);
    else
        result = nullAtom();
}

// A name or value read by one of the node's readers, null when the node has none.
void setTextResult(ScriptAtom& result, XMLNodeRecord* node, bool (XMLNodeRecord::*reader)(StringRep16**))
{
    // The reader's answer decides, not the pointer: when it returns false the result is null,
    // whatever was left in text. The member pointer lets the five text getters share this path.
    StringRep16* text = nullptr;
    setStringOrNull(result, (node->*reader)(&text) ? text : nullptr);
}

// Runs before the this value or isConstruct is looked at, so the conversions take place even for a
// call that then does nothing.
void coerceXmlArguments(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    int32_t method = info->methodIndex;
    // With fewer than two arguments nothing is converted, in step with constructNode, which then
    // returns without making a node.
    if (method == XmlMethod::kNodeConstructor && info->argc >= 2) {
        coerceScriptAtomToNumber(player, info->args[0]);
        coerceScriptAtomToString(player, info->args[1]);
    } else if (method >= XmlMethod::kGetNamespaceForPrefix && method <= XmlMethod::kParseXml && info->argc >= 1) {
        coerceScriptAtomToString(player, info->args[0]);
    }
}

// Accepts a plain object or one that is already XML or XMLNode. An object of another kind is
// refused, so its native object and kind are not replaced.
bool mayTakeXmlNode(const ScriptObject* self)
{
    return self
        && (isPlainObject(self) || self->kind() == ScriptObject::kXml || self->kind() == ScriptObject::kXmlNode);
}

void constructNode(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    ScriptObject* self = objectOf(info->thisAtom);
    // Everything that can refuse the call is tested before the node is made, so a refused call
    // leaves the object as it was.
    if (info->argc < 2 || !xmlArgumentGiven(info, 0) || !xmlArgumentGiven(info, 1) || !info->isConstruct
        || !mayTakeXmlNode(self))
        return;
    // The cast keeps the low eight bits of the number: 257 becomes 1, an element.
    auto type = static_cast<uint8_t>(info->args[0].toInt(player));
    StringRep16* value = xmlStringOf(player, info->args[1]);
    // The node starts without text and gets it through a setter, which also fixes its role. Type 1
    // takes the string as its name, and every other type takes it as its value: (1, "a") names an
    // element, (3, "a") holds the text.
    XMLNodeRecord* node = XMLNodeRecord::create(player, type, 0, 0, nullptr, self);
    if (type == XMLNodeRecord::kElement)
        node->setNodeName(value);
    else
        node->setNodeValue(value);
    // The node already refers to this object, which was passed to create as its wrapper. This
    // store is the other half of the link.
    self->setNativeObject(node);
    self->setKind(ScriptObject::kXmlNode);
    installXmlProperties(self, false);
}

void constructDocument(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    // A missing or undefined source becomes the empty string, which gives a document without a
    // parse. The conversion comes before the isConstruct test, so a plain call converts its
    // argument too.
    StringRep16* source = xmlArgumentGiven(info, 0) ? xmlStringOf(player, info->args[0]) : player.classic().name.empty;
    ScriptObject* self = objectOf(info->thisAtom);
    if (!info->isConstruct || !mayTakeXmlNode(self))
        return;
    // A source that is not empty is parsed inside create, so the tree stands before the object
    // gets its native object and kind.
    XMLDocumentRecord* document = XMLDocumentRecord::create(player, source, self);
    self->setNativeObject(document);
    self->setKind(ScriptObject::kXml);
    installXmlProperties(self, true);
    // Done at once for a document. For an object from constructNode it waits until a property
    // handler calls reportNodeObject.
    player.reportGetterValues(self);
}

// The node is the parent-to-be. Two arguments are required, and the second picks the action: a
// node inserts before it, null does nothing, and any other value, such as undefined, appends the
// child at the end.
void insertChild(NativeCallInfo* info, XMLNodeRecord* node)
{
    XMLNodeRecord* child = info->argc >= 2 ? xmlNodeOf(info->args[0]) : nullptr;
    if (!child)
        return;
    // Unboxed first, because the null test below compares raw bits and would not match a null
    // inside a box.
    ScriptAtom reference = info->args[1].unboxed();
    if (reference.bits() == ScriptAtom::kNull)
        return;
    XMLNodeRecord* refChild = xmlNodeOf(reference);
    if (refChild)
        node->insertBefore(child, refChild);
    else
        node->appendChild(child);
}

void nodeToString(NativeCallInfo* info, XMLNodeRecord* node)
{
    ClassicPlayer& player = *info->player;
    std::u16string buffer;
    buffer.reserve(128);
    // The this value is asked again because the node pointer alone does not show that it is a
    // document, and only serializeDocument writes the declarations ahead of the tree.
    if (XMLDocumentRecord* document = xmlDocumentOf(info->thisAtom))
        document->serializeDocument(buffer);
    else
        node->serialize(buffer);
    // An empty text uses the shared empty string instead of creating a new one.
    if (buffer.empty()) {
        info->result.setStringRep(player.classic().name.empty);
        return;
    }
    info->result.setStringRep(StringRep16::create(
        player.collector(), buffer.data(), static_cast<int32_t>(buffer.size()), player.contentVersion() <= 5));
}

void nodeMethod(NativeCallInfo* info, XMLNodeRecord* node)
{
    ClassicPlayer& player = *info->player;
    switch (info->methodIndex) {
    case XmlMethod::kCloneNode: {
        // Without an argument, or with undefined, the copy is shallow.
        bool deep = xmlArgumentGiven(info, 0) && scriptAtomToBoolean(player, info->args[0]);
        setNodeResult(player, info->result, node->clone(deep));
        return;
    }
    case XmlMethod::kRemoveNode:
        // Removal goes through the parent, which owns the child list. A node without a parent is
        // left alone.
        if (XMLNodeRecord* parent = node->parent())
            parent->removeChild(node);
        return;
    case XmlMethod::kInsertBefore:
        insertChild(info, node);
        return;
    case XmlMethod::kAppendChild:
        if (XMLNodeRecord* child = info->argc >= 1 ? xmlNodeOf(info->args[0]) : nullptr)
            node->appendChild(child);
        return;
    case XmlMethod::kHasChildNodes:
        // Counts the list, not the sibling chain. In version 5 content a node whose only child is
        // a declaration therefore answers true although its firstChild is null.
        info->result.setBoolean(node->childCount() > 0);
        return;
    case XmlMethod::kToString:
        nodeToString(info, node);
        return;
    case XmlMethod::kGetNamespaceForPrefix: {
        // Must start as null, because the search leaves it unchanged when no declaration matches.
        // An empty namespace is reported as null as well.
        StringRep16* found = nullptr;
        if (xmlArgumentGiven(info, 0))
            node->getNamespaceForPrefix(xmlStringOf(player, info->args[0]), &found);
        setStringOrNull(info->result, found && found->length() ? found : nullptr);
        return;
    }
    case XmlMethod::kGetPrefixForNamespace: {
        StringRep16* prefix
            = xmlArgumentGiven(info, 0) ? node->getPrefixForNamespace(xmlStringOf(player, info->args[0])) : nullptr;
        setStringOrNull(info->result, prefix);
        return;
    }
    default:
        return;
    }
}

void documentMethod(NativeCallInfo* info, XMLDocumentRecord* document)
{
    ClassicPlayer& player = *info->player;
    // Holds for all three methods: parseXML without an argument keeps the present tree, while an
    // empty string goes through and replaces it.
    if (!xmlArgumentGiven(info, 0))
        return;
    StringRep16* text = xmlStringOf(player, info->args[0]);
    switch (info->methodIndex) {
    case XmlMethod::kCreateElement:
    case XmlMethod::kCreateTextNode: {
        bool element = info->methodIndex == XmlMethod::kCreateElement;
        auto* node
            = XMLNodeRecord::create(player, element ? XMLNodeRecord::kElement : XMLNodeRecord::kText, 0, 0, text);
        // The new node has no parent, and the document is not changed. It joins a tree only when a
        // script inserts it.
        setNodeResult(player, info->result, node);
        return;
    }
    case XmlMethod::kParseXml:
        document->parseXML(text);
        return;
    default:
        return;
    }
}

void reportNodeObject(ClassicPlayer& player, ScriptObject* self)
{
    // The flag keeps an object that has already been reported from being reported again on each
    // property access.
    if (!(self->flags() & ScriptObject::kGetterValuesReported))
        player.reportGetterValues(self);
}

// The node property list's handler: getter 2k, setter 2k + 1 of the k-th name.
void xmlNodePropertyRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    XMLNodeRecord* node = xmlNodeOf(info->thisAtom);
    if (!node)
        return;
    // The low bit tells setter from getter and the rest is the position: index 11 is the setter of
    // position 5, nodeName.
    const bool setter = info->methodIndex & 1;
    const ScriptAtom value = info->argc > 0 ? info->args[0].unboxed() : ScriptAtom();
    switch (info->methodIndex >> 1) {
    case XmlNodeProperty::kAttributes:
        // Assigning copies the members into a new object, so later changes to the assigned object
        // do not reach the node. A value that is not an object is ignored.
        if (!setter)
            info->result.setObject(node->getAttributes(), player);
        else if (ScriptObject* source = objectOf(value))
            node->setAttributesFrom(source);
        break;
    case XmlNodeProperty::kChildNodes:
        if (!setter)
            info->result.setObject(node->getChildNodes(), player);
        break;
    case XmlNodeProperty::kFirstChild:
    case XmlNodeProperty::kLastChild:
    case XmlNodeProperty::kNextSibling:
    case XmlNodeProperty::kParentNode:
    case XmlNodeProperty::kPreviousSibling: {
        // These links are read-only, so an assignment changes nothing. It leaves by break, not
        // return, and so still reaches the report after the switch.
        if (setter)
            break;
        const int32_t which = info->methodIndex >> 1;
        XMLNodeRecord* related = which == XmlNodeProperty::kFirstChild ? node->firstChild()
            : which == XmlNodeProperty::kLastChild                     ? node->lastChild()
            : which == XmlNodeProperty::kNextSibling                   ? node->nextSibling()
            : which == XmlNodeProperty::kParentNode                    ? node->parent()
                                                                       : node->previousSibling();
        setNodeResult(player, info->result, related);
        break;
    }
    case XmlNodeProperty::kNodeName:
        // Assigning undefined keeps the old name, while null is converted to a string and stored.
        // nodeValue follows the same rule.
        if (!setter)
            setTextResult(info->result, node, &XMLNodeRecord::getNodeName);
        else if (!value.isUndefined())
            node->setNodeName(xmlStringOf(player, value));
        break;
    case XmlNodeProperty::kNodeType:
        if (!setter)
            info->result.setInt(node->nodeType(), player);
        break;
    case XmlNodeProperty::kNodeValue:
        if (!setter)
            setTextResult(info->result, node, &XMLNodeRecord::getNodeValue);
        else if (!value.isUndefined())
            node->setNodeValue(xmlStringOf(player, value));
        break;
    case XmlNodeProperty::kPrefix:
        if (!setter)
            setTextResult(info->result, node, &XMLNodeRecord::getPrefix);
        break;
    case XmlNodeProperty::kLocalName:
        if (!setter)
            setTextResult(info->result, node, &XMLNodeRecord::getLocalName);
        break;
    case XmlNodeProperty::kNamespaceUri:
        if (!setter)
            setTextResult(info->result, node, &XMLNodeRecord::getNamespaceURI);
        break;
    default:
        return;
    }
    // Reached by getters and setters alike. The object is used without a null test, relying on the
    // node found at the top to show that the this value holds one.
    reportNodeObject(player, objectOf(info->thisAtom.unboxed()));
}

void setDeclarationResult(ScriptAtom& result, StringRep16* text)
{
    // With no declaration the result is left untouched, unlike setStringOrNull, which writes null.
    if (text)
        result.setStringRep(text);
}

// The document property list's handler.
void xmlDocumentPropertyRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    XMLDocumentRecord* document = xmlDocumentOf(info->thisAtom);
    if (!document)
        return;
    const ScriptAtom value = info->argc > 0 ? info->args[0].unboxed() : ScriptAtom();
    // Each path in this branch returns, so the switch below sees getters only. Assigning undefined
    // is ignored for every document property.
    if (info->methodIndex & 1) {
        if (value.isUndefined())
            return;
        switch (info->methodIndex >> 1) {
        case XmlDocumentProperty::kContentType:
            document->setContentType(xmlStringOf(player, value));
            return;
        case XmlDocumentProperty::kDocTypeDecl:
            document->setDocTypeDecl(xmlStringOf(player, value));
            return;
        case XmlDocumentProperty::kIgnoreWhite:
            // Storing either choice ends the lookup of the prototype's ignoreWhite member for this
            // document.
            document->setIgnoreWhite(scriptAtomToBoolean(player, value));
            return;
        case XmlDocumentProperty::kLoaded:
            document->setLoaded(scriptAtomToBoolean(player, value));
            return;
        case XmlDocumentProperty::kStatus:
            document->setStatus(toInt32(player, value));
            return;
        case XmlDocumentProperty::kXmlDecl:
            document->setXmlDecl(xmlStringOf(player, value));
            return;
        default:
            return;
        }
    }
    switch (info->methodIndex >> 1) {
    case XmlDocumentProperty::kContentType:
        info->result.setStringRep(document->getContentType());
        return;
    case XmlDocumentProperty::kDocTypeDecl:
        setDeclarationResult(info->result, document->docTypeDecl());
        return;
    case XmlDocumentProperty::kIgnoreWhite:
        info->result.setBoolean(document->getIgnoreWhite());
        return;
    case XmlDocumentProperty::kLoaded:
        // Three states: while loaded was never assigned the pointer is null and the result stays
        // untouched; afterwards it is true or false.
        if (const uint8_t* loaded = document->loaded())
            info->result.setBoolean(*loaded != 0);
        return;
    case XmlDocumentProperty::kStatus:
        info->result.setInt(document->getStatus(), player);
        return;
    case XmlDocumentProperty::kXmlDecl:
        setDeclarationResult(info->result, document->xmlDecl());
        return;
    default:
        return;
    }
}

} // namespace

void installXmlProperties(ScriptObject* wrapper, bool document)
{
    // Both lists number their names from 0, so contentType and attributes share index 0. Each list
    // therefore needs its own handler.
    if (document)
        installNativeProperties(wrapper, kXmlDocumentProperties, &xmlDocumentPropertyRoutine, 0, false);
    installNativeProperties(wrapper, kXmlNodeProperties, &xmlNodePropertyRoutine, 0);
}

void xmlClassRoutine(NativeCallInfo* info)
{
    coerceXmlArguments(info);
    switch (info->methodIndex) {
    case XmlMethod::kNodeConstructor:
        constructNode(info);
        return;
    case XmlMethod::kDocumentConstructor:
        constructDocument(info);
        return;
    // Only marks a plain object with the LoadVars kind; no native object is attached.
    case XmlMethod::kLoadVarsConstructor: {
        ScriptObject* self = objectOf(info->thisAtom);
        if (info->isConstruct && isPlainObject(self))
            self->setKind(ScriptObject::kLoadVars);
        return;
    }
    case XmlMethod::kCreateElement:
    case XmlMethod::kCreateTextNode:
    case XmlMethod::kParseXml:
        // These need a document, so a call on a plain XMLNode does nothing.
        if (XMLDocumentRecord* document = xmlDocumentOf(info->thisAtom))
            documentMethod(info, document);
        return;
    default:
        // A document is a node too, so the node methods work on XML objects as well. An unknown
        // method number ends in nodeMethod's default case.
        if (XMLNodeRecord* node = xmlNodeOf(info->thisAtom))
            nodeMethod(info, node);
        return;
    }
}

} // namespace tapestry
