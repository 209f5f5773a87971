// The older model's XML node: the tree operations, names and values read from the parsed source,
// namespaces, wrappers, the children array and serialisation.
#include "runtime/classic/XMLNodeRecord.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/LegacyXmlText.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/foundation/memory/GC.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace tapestry {

namespace {

constexpr uint32_t kNodeAllocFlags = tbgc::kGCContainsPointers | tbgc::kGCExactlyTraced;

bool oldContent(ClassicPlayer& player) { return player.contentVersion() <= 5; }

StringRep16* newString(ClassicPlayer& player, const char16_t* units, int32_t length)
{
    if (length <= 0)
        return player.classic().name.empty;
    return StringRep16::create(player.collector(), units, length, oldContent(player));
}

// The prefix of a namespace declaration's attribute name ("" for "xmlns"), or false for another name.
bool declaredPrefix(const StringRep16* name, const char16_t** prefix, int32_t* length)
{
    static const char16_t kXmlns[] = u"xmlns";
    const char16_t* units = name->chars();
    int32_t n = name->length();
    if (n < 5 || !std::equal(kXmlns, kXmlns + 5, units))
        return false;
    if (n == 5) {
        *prefix = units + 5;
        *length = 0;
        return true;
    }
    if (n < 7 || units[5] != u':')
        return false;
    *prefix = units + 6;
    *length = n - 6;
    return true;
}

bool sameUnits(const char16_t* a, int32_t aLength, const StringRep16* b)
{
    return aLength == b->length() && std::equal(a, a + aLength, b->chars());
}

// The first colon that is not the last unit, or -1.
int32_t prefixColon(const StringRep16* name)
{
    for (int32_t i = 0; i + 1 < name->length(); ++i) {
        if (name->chars()[i] == u':')
            return i;
    }
    return -1;
}

void appendString(std::u16string& buffer, const StringRep16* string)
{
    buffer.append(string->chars(), static_cast<size_t>(string->length()));
}

void appendEscaped(ClassicPlayer& player, std::u16string& buffer, StringRep16* string)
{
    escapeXmlText(player, &string);
    appendString(buffer, string);
}

void setWrapperNative(ScriptObject* wrapper, XMLNodeRecord* node, uint8_t kind)
{
    wrapper->setNativeObject(node);
    wrapper->setKind(kind);
}

} // namespace

XMLNodeRecord::XMLNodeRecord(uint8_t type, int32_t sliceStart, int32_t sliceLength, StringRep16* text,
    ClassicPlayer* player, ScriptObject* wrapper)
    : m_player(player)
    , m_nodeType(type)
    , m_children(gcOf(this))
{
    setText(text, !text ? kNoText : type == kElement ? kNameText : kValueText, sliceStart, sliceLength);
    if (wrapper)
        storeObject(&m_wrapper, wrapper);
}

XMLNodeRecord::~XMLNodeRecord()
{
    tbgc::GC* gc = gcOf(this);
    if (gc->isDestroyingAllObjects() || gc->isDying(this))
        m_children.abandon();
    for (ScriptObject* counted : { m_attributes, m_childNodesArray, m_wrapper }) {
        if (counted)
            counted->decrementRef();
    }
    m_attributes = m_childNodesArray = m_wrapper = nullptr;
}

bool XMLNodeRecord::gcTrace(tbgc::GC* gc, size_t)
{
    for (const void* object : { static_cast<const void*>(m_nextSibling), static_cast<const void*>(m_previousSibling),
             static_cast<const void*>(m_parent), static_cast<const void*>(m_firstChild),
             static_cast<const void*>(m_attributes), static_cast<const void*>(m_text),
             static_cast<const void*>(m_prefixCache), static_cast<const void*>(m_localNameCache),
             static_cast<const void*>(m_namespaceCache), static_cast<const void*>(m_childNodesArray),
             static_cast<const void*>(m_wrapper) })
        gc->markObject(object);
    m_children.gcTrace(gc);
    return false;
}

XMLNodeRecord* XMLNodeRecord::create(ClassicPlayer& player, uint8_t type, int32_t sliceStart, int32_t sliceLength,
    StringRep16* text, ScriptObject* wrapper)
{
    return new (player.collector(), kNodeAllocFlags)
        XMLNodeRecord(type, sliceStart, sliceLength, text, &player, wrapper);
}

void XMLNodeRecord::storeNode(XMLNodeRecord** slot, XMLNodeRecord* node)
{
    tbgc::gcStorePointer(gcOf(this), this, slot, node);
}

void XMLNodeRecord::storeString(StringRep16** slot, StringRep16* string)
{
    tbgc::gcStorePointer(gcOf(this), this, slot, string);
}

void XMLNodeRecord::storeObject(ScriptObject** slot, ScriptObject* object)
{
    tbgc::gcStoreCountedRef(gcOf(this), this, slot, reinterpret_cast<uintptr_t>(object));
}

void XMLNodeRecord::setText(StringRep16* text, uint8_t role, int32_t sliceStart, int32_t sliceLength)
{
    storeString(&m_text, text);
    m_textRole = role;
    m_sliceStart = sliceStart;
    m_sliceLength = sliceLength;
}

void XMLNodeRecord::clearCaches()
{
    storeString(&m_prefixCache, nullptr);
    storeString(&m_localNameCache, nullptr);
    storeString(&m_namespaceCache, nullptr);
}

XMLNodeRecord* XMLNodeRecord::lastChild() const
{
    XMLNodeRecord* last = m_firstChild;
    while (last && last->m_nextSibling)
        last = last->m_nextSibling;
    return last;
}

// ---- the tree ----

bool XMLNodeRecord::isSelfOrAncestor(const XMLNodeRecord* node) const
{
    // A node without children is no one's ancestor (so appending new nodes costs no walk).
    if (node != this && !node->m_children.length())
        return false;
    for (const XMLNodeRecord* up = this; up; up = up->m_parent) {
        if (up == node)
            return true;
    }
    return false;
}

void XMLNodeRecord::appendChild(XMLNodeRecord* child)
{
    if (!child || isSelfOrAncestor(child) || child->m_parent == this)
        return;
    if (child->m_parent)
        child->m_parent->removeChild(child);
    m_children.add(child);
    child->storeNode(&child->m_parent, this);
    linkAt(m_children.length() - 1);
    refreshChildNodes();
}

void XMLNodeRecord::insertBefore(XMLNodeRecord* child, XMLNodeRecord* refChild)
{
    if (!refChild) {
        appendChild(child);
        return;
    }
    if (!child || refChild->m_parent != this || child->m_parent == this || isSelfOrAncestor(child))
        return;
    if (child->m_parent)
        child->m_parent->removeChild(child);
    child->storeNode(&child->m_parent, this);
    int32_t index = m_children.indexOf(refChild);
    if (index < 0) {
        m_children.add(child);
        index = static_cast<int32_t>(m_children.length()) - 1;
    } else {
        m_children.insert(static_cast<uint32_t>(index), child);
    }
    linkAt(static_cast<uint32_t>(index));
    refreshChildNodes();
}

void XMLNodeRecord::linkAt(uint32_t index)
{
    XMLNodeRecord* child = m_children.get(index);
    uint32_t count = m_children.length();
    XMLNodeRecord* previous = index > 0 ? m_children.get(index - 1) : nullptr;
    XMLNodeRecord* next = index + 1 < count ? m_children.get(index + 1) : nullptr;
    if (m_player->contentVersion() == 5) {
        if (child->isHidden()) {
            child->storeNode(&child->m_previousSibling, nullptr);
            child->storeNode(&child->m_nextSibling, nullptr);
            return;
        }
        previous = next = nullptr;
        for (uint32_t i = index; i-- > 0 && !previous;)
            previous = m_children.get(i)->isHidden() ? nullptr : m_children.get(i);
        for (uint32_t i = index + 1; i < count && !next; ++i)
            next = m_children.get(i)->isHidden() ? nullptr : m_children.get(i);
    }
    child->storeNode(&child->m_previousSibling, previous);
    if (previous)
        previous->storeNode(&previous->m_nextSibling, child);
    else
        storeNode(&m_firstChild, child);
    child->storeNode(&child->m_nextSibling, next);
    if (next)
        next->storeNode(&next->m_previousSibling, child);
}

void XMLNodeRecord::removeChild(XMLNodeRecord* child)
{
    if (!child || child->m_parent != this)
        return;
    int32_t index = m_children.indexOf(child);
    if (index < 0)
        return;
    if (m_children.length() == 1) {
        storeNode(&m_firstChild, nullptr);
        m_children.clear();
    } else {
        XMLNodeRecord* previous = child->m_previousSibling;
        XMLNodeRecord* next = child->m_nextSibling;
        if (previous)
            previous->storeNode(&previous->m_nextSibling, next);
        else if (m_firstChild == child)
            storeNode(&m_firstChild, next);
        if (next)
            next->storeNode(&next->m_previousSibling, previous);
        m_children.removeAt(static_cast<uint32_t>(index));
    }
    child->storeNode(&child->m_nextSibling, nullptr);
    child->storeNode(&child->m_previousSibling, nullptr);
    child->storeNode(&child->m_parent, nullptr);
    refreshChildNodes();
}

void XMLNodeRecord::removeAllChildren()
{
    for (uint32_t i = 0; i < m_children.length(); ++i) {
        XMLNodeRecord* child = m_children.get(i);
        child->storeNode(&child->m_nextSibling, nullptr);
        child->storeNode(&child->m_previousSibling, nullptr);
        child->storeNode(&child->m_parent, nullptr);
    }
    m_children.clear();
    refreshChildNodes();
}

XMLNodeRecord* XMLNodeRecord::copyNode() const
{
    StringRep16* text = m_text;
    if (text && !m_sliceLength && !m_sliceStart)
        text = StringRep16::create(gcOf(this), text->chars(), text->length(), text->isOldContent());
    XMLNodeRecord* copy = create(*m_player, m_nodeType, m_sliceStart, m_sliceLength, text);
    copy->m_textRole = m_textRole;
    copy->setAttributesFrom(m_attributes);
    return copy;
}

XMLNodeRecord* XMLNodeRecord::clone(bool deep) const
{
    XMLNodeRecord* root = copyNode();
    if (!deep)
        return root;
    // Each copy joins its parent's copy at once, so the whole copy stays reachable from the root.
    std::vector<std::pair<const XMLNodeRecord*, XMLNodeRecord*>> pending { { this, root } };
    while (!pending.empty()) {
        auto [source, copy] = pending.back();
        pending.pop_back();
        for (uint32_t i = 0; i < source->m_children.length(); ++i) {
            const XMLNodeRecord* child = source->m_children.get(i);
            XMLNodeRecord* childCopy = child->copyNode();
            copy->appendChild(childCopy);
            pending.emplace_back(child, childCopy);
        }
    }
    return root;
}

void XMLNodeRecord::resetForParse(StringRep16* source)
{
    m_nodeType = kElement;
    storeNode(&m_nextSibling, nullptr);
    storeNode(&m_previousSibling, nullptr);
    storeNode(&m_parent, nullptr);
    removeAllChildren();
    storeNode(&m_firstChild, nullptr);
    storeObject(&m_attributes, nullptr);
    setText(source, kNoText, 0, 0);
}

// ---- names and values ----

bool XMLNodeRecord::readText(StringRep16** out) const
{
    if (m_sliceLength) {
        *out = newString(*m_player, m_text->chars() + m_sliceStart, m_sliceLength);
        return true;
    }
    *out = m_sliceStart ? m_player->classic().name.empty : m_text;
    return true;
}

bool XMLNodeRecord::nameUnits(const char16_t** units, int32_t* length) const
{
    if (m_textRole != kNameText || !m_text)
        return false;
    *units = m_text->chars() + (m_sliceLength ? m_sliceStart : 0);
    *length = m_sliceLength ? m_sliceLength : m_sliceStart ? 0 : m_text->length();
    return true;
}

bool XMLNodeRecord::getNodeName(StringRep16** out)
{
    if (m_textRole != kNameText || !m_text)
        return false;
    return readText(out);
}

bool XMLNodeRecord::getNodeValue(StringRep16** out)
{
    if ((m_textRole != kValueText && m_textRole != kUndecodedValue) || !m_text)
        return false;
    readText(out);
    if (m_textRole == kUndecodedValue && m_sliceLength) {
        decodeXmlEntities(*m_player, out);
        setText(*out, kValueText, 0, 0);
    }
    return true;
}

bool XMLNodeRecord::getPrefix(StringRep16** out)
{
    if (m_prefixCache) {
        *out = m_prefixCache;
        return true;
    }
    StringRep16* name = nullptr;
    if (!getNodeName(&name))
        return false;
    int32_t colon = prefixColon(name);
    *out = colon > 0 ? newString(*m_player, name->chars(), colon) : m_player->classic().name.empty;
    storeString(&m_prefixCache, *out);
    return true;
}

bool XMLNodeRecord::getLocalName(StringRep16** out)
{
    if (m_localNameCache) {
        *out = m_localNameCache;
        return true;
    }
    StringRep16* name = nullptr;
    if (!getNodeName(&name))
        return false;
    int32_t colon = prefixColon(name);
    *out = colon >= 0 ? newString(*m_player, name->chars() + colon + 1, name->length() - colon - 1) : name;
    storeString(&m_localNameCache, *out);
    return true;
}

bool XMLNodeRecord::getNamespaceURI(StringRep16** out)
{
    if (m_namespaceCache) {
        *out = m_namespaceCache;
        return true;
    }
    StringRep16* prefix = nullptr;
    if (!getPrefix(&prefix))
        return false;
    *out = m_player->classic().name.empty;
    getNamespaceForPrefix(prefix, out);
    storeString(&m_namespaceCache, *out);
    return true;
}

void XMLNodeRecord::setNodeName(StringRep16* name)
{
    setText(name, kNameText, 0, 0);
    clearCaches();
}

void XMLNodeRecord::setNodeValue(StringRep16* value)
{
    // The cached prefix, local name and namespace described the name the node no longer has.
    setText(value, kValueText, 0, 0);
    clearCaches();
}

// ---- attributes and namespaces ----

ScriptObject* XMLNodeRecord::getAttributes()
{
    if (!m_attributes)
        storeObject(&m_attributes, ScriptObject::newScriptObject(*m_player, 0));
    return m_attributes;
}

bool XMLNodeRecord::getAttribute(StringRep16* name, StringRep16** out) const
{
    MemberSlot* slot = m_attributes ? m_attributes->findMember(name) : nullptr;
    if (!slot)
        return false;
    *out = scriptAtomToStringObject(*m_player, slot->value);
    if (!*out)
        *out = m_player->classic().name.empty;
    return true;
}

void XMLNodeRecord::setAttributesFrom(ScriptObject* source)
{
    storeObject(&m_attributes, nullptr);
    if (!source)
        return;
    ScriptObject* copy = ScriptObject::newScriptObject(*m_player, 0);
    storeObject(&m_attributes, copy);
    MemberIterator members(source, false);
    while (MemberSlot* slot = members.next())
        SetMember(copy, slotName(*slot), slot->value, 0);
}

namespace {

// Calls match (slot, prefix, prefix length) with each namespace declaration from the node up to the
// root, each node's attributes from the last to the first, until it answers true.
template <class Match> void findDeclaration(const XMLNodeRecord* from, Match&& match)
{
    for (const XMLNodeRecord* node = from; node; node = node->parent()) {
        ScriptObject* attributes = node->attributesIfAny();
        if (!attributes)
            continue;
        MemberIterator members(attributes, true);
        while (MemberSlot* slot = members.next()) {
            const char16_t* declared = nullptr;
            int32_t length = 0;
            if (declaredPrefix(slotName(*slot), &declared, &length) && match(*slot, declared, length))
                return;
        }
    }
}

} // namespace

void XMLNodeRecord::getNamespaceForPrefix(const StringRep16* prefix, StringRep16** out) const
{
    findDeclaration(this, [&](const MemberSlot& slot, const char16_t* declared, int32_t length) {
        if (!sameUnits(declared, length, prefix))
            return false;
        StringRep16* uri = scriptAtomToStringObject(*m_player, slot.value);
        *out = uri ? uri : m_player->classic().name.empty;
        return true;
    });
}

StringRep16* XMLNodeRecord::getPrefixForNamespace(const StringRep16* uri) const
{
    StringRep16* prefix = nullptr;
    findDeclaration(this, [&](const MemberSlot& slot, const char16_t* declared, int32_t length) {
        StringRep16* value = scriptAtomToStringObject(*m_player, slot.value);
        if (!value || !value->equals(uri))
            return false;
        prefix = newString(*m_player, declared, length);
        return true;
    });
    return prefix;
}

// ---- wrappers and the children array ----

ScriptObject* XMLNodeRecord::getWrapper(bool create)
{
    if (m_wrapper || !create)
        return m_wrapper;
    if (isHidden() && m_player->contentVersion() != 5)
        return nullptr;
    ScriptObject* wrapper = ScriptObject::newScriptObject(*m_player, 0);
    setObjectClassByName(*m_player, wrapper, "XMLNode", false);
    storeObject(&m_wrapper, wrapper);
    setWrapperNative(wrapper, this, ScriptObject::kXmlNode);
    installXmlProperties(wrapper, false);
    return wrapper;
}

void XMLNodeRecord::setWrapper(ScriptObject* wrapper) { storeObject(&m_wrapper, wrapper); }

ScriptObject* XMLNodeRecord::getChildNodes()
{
    if (!m_childNodesArray) {
        storeObject(&m_childNodesArray, ScriptObject::newScriptArray(*m_player, 0));
        refreshChildNodes();
    }
    return m_childNodesArray;
}

void XMLNodeRecord::refreshChildNodes()
{
    ScriptObject* array = m_childNodesArray;
    if (!array)
        return;
    array->setLength(0, false);
    for (uint32_t i = 0; i < m_children.length(); ++i) {
        XMLNodeRecord* child = m_children.get(i);
        ScriptObject* wrapper = child->isHidden() ? nullptr : child->getWrapper(true);
        array->appendElement(wrapper ? objectAtom(wrapper) : ScriptAtom(), 0);
    }
}

// ---- serialisation ----

// Writes the node's start (its value for a node that has one), and its end too unless children
// follow; true when they do.
bool XMLNodeRecord::serializeStart(std::u16string& buffer)
{
    ClassicPlayer& player = *m_player;
    // An element given a value in place of its name writes that value, as other nodes do.
    if (m_nodeType != kElement || m_textRole == kValueText || m_textRole == kUndecodedValue) {
        StringRep16* value = nullptr;
        if (getNodeValue(&value))
            appendEscaped(player, buffer, value);
        return false;
    }
    const char16_t* name = nullptr;
    int32_t nameLength = 0;
    bool named = nameUnits(&name, &nameLength);
    if (named) {
        buffer += u'<';
        buffer.append(name, static_cast<size_t>(nameLength));
    }
    if (m_attributes) {
        MemberIterator members(m_attributes, true);
        while (MemberSlot* slot = members.next()) {
            buffer += u' ';
            appendString(buffer, slotName(*slot));
            buffer += u"=\"";
            StringRep16* value = scriptAtomToStringObject(player, slot->value);
            appendEscaped(player, buffer, value ? value : player.classic().name.empty);
            buffer += u'"';
        }
    }
    if (!m_children.length()) {
        if (named)
            buffer += u" />";
        return false;
    }
    if (named)
        buffer += u'>';
    return true;
}

void XMLNodeRecord::serializeEnd(std::u16string& buffer) const
{
    const char16_t* name = nullptr;
    int32_t nameLength = 0;
    if (!nameUnits(&name, &nameLength))
        return;
    buffer += u"</";
    buffer.append(name, static_cast<size_t>(nameLength));
    buffer += u'>';
}

void XMLNodeRecord::serialize(std::u16string& buffer)
{
    // Depth first without recursion (a parsed tree may be as deep as its text is long); every node
    // on the way stays reachable from this one.
    std::vector<std::pair<XMLNodeRecord*, uint32_t>> open;
    if (serializeStart(buffer))
        open.emplace_back(this, 0);
    while (!open.empty()) {
        auto& [node, next] = open.back();
        if (next == node->m_children.length()) {
            node->serializeEnd(buffer);
            open.pop_back();
            continue;
        }
        XMLNodeRecord* child = node->m_children.get(next++);
        if (child->serializeStart(buffer))
            open.emplace_back(child, 0);
    }
}

XMLNodeRecord* xmlNodeOf(ScriptAtom value)
{
    ScriptObject* object = objectOf(value.unboxed());
    if (!object || (object->kind() != ScriptObject::kXml && object->kind() != ScriptObject::kXmlNode))
        return nullptr;
    return static_cast<XMLNodeRecord*>(object->auxData().nativeData);
}

XMLDocumentRecord* xmlDocumentOf(ScriptAtom value)
{
    ScriptObject* object = objectOf(value.unboxed());
    if (!object || object->kind() != ScriptObject::kXml)
        return nullptr;
    return static_cast<XMLDocumentRecord*>(object->auxData().nativeData);
}

} // namespace tapestry
