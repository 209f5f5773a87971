// The older model's XML document: its properties, the parse over the markup tokenizer's 16-bit
// reading, the id rule and the document form.
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/classic/XMLNodeRecord.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/net/XmlTokenizer.h"

#include <algorithm>

namespace tapestry {

namespace {

constexpr uint32_t kDocumentAllocFlags = tbgc::kGCContainsPointers | tbgc::kGCExactlyTraced;

StringRep16* sourceSlice(ClassicPlayer& player, const StringRep16* source, size_t offset, size_t length)
{
    if (!length)
        return player.classic().name.empty;
    return StringRep16::create(
        player.collector(), source->chars() + offset, static_cast<int32_t>(length), player.contentVersion() <= 5);
}

StringRep16* concatenated(ClassicPlayer& player, const StringRep16* head, const StringRep16* tail)
{
    std::u16string text;
    if (head)
        text.assign(head->chars(), static_cast<size_t>(head->length()));
    text.append(tail->chars(), static_cast<size_t>(tail->length()));
    return StringRep16::create(
        player.collector(), text.data(), static_cast<int32_t>(text.size()), player.contentVersion() <= 5);
}

// The own member of the object's prototype, undefined when there is none.
ScriptAtom prototypeMember(ScriptObject* object, const char* name)
{
    ScriptObject* prototype = object ? object->getProto() : nullptr;
    MemberSlot* slot = prototype ? prototype->findMemberByName(name) : nullptr;
    return slot ? slot->value : ScriptAtom();
}

bool endTagCloses(const XMLNodeRecord* node, const char16_t* name, size_t length)
{
    const char16_t* units = nullptr;
    int32_t n = 0;
    return node && node->nameUnits(&units, &n) && static_cast<size_t>(n) == length
        && std::equal(units, units + n, name);
}

} // namespace

XMLDocumentRecord::XMLDocumentRecord(StringRep16* source, ClassicPlayer* player, ScriptObject* wrapper)
    : XMLNodeRecord(kElement, 0, 0, nullptr, player, wrapper)
{
    if (source && source->length())
        parseXML(source);
}

XMLDocumentRecord::~XMLDocumentRecord()
{
    tbgc::sysFree(m_loaded);
    m_loaded = nullptr;
}

bool XMLDocumentRecord::gcTrace(tbgc::GC* gc, size_t cursor)
{
    XMLNodeRecord::gcTrace(gc, cursor);
    gc->markObject(m_contentType);
    gc->markObject(m_xmlDecl);
    gc->markObject(m_docTypeDecl);
    return false;
}

XMLDocumentRecord* XMLDocumentRecord::create(ClassicPlayer& player, StringRep16* source, ScriptObject* wrapper)
{
    return new (player.collector(), kDocumentAllocFlags) XMLDocumentRecord(source, &player, wrapper);
}

bool XMLDocumentRecord::getIgnoreWhite()
{
    if (m_ignoreWhiteState != 2)
        return m_ignoreWhiteState == 0;
    ScriptAtom inherited = prototypeMember(getWrapper(false), "ignoreWhite");
    return !inherited.unboxed().isUndefined() && scriptAtomToBoolean(*m_player, inherited);
}

StringRep16* XMLDocumentRecord::getContentType()
{
    if (!m_contentTypeUnset && m_contentType)
        return m_contentType;
    if (m_player->contentVersion() >= 6) {
        ScriptAtom inherited = prototypeMember(getWrapper(false), "contentType");
        if (!inherited.unboxed().isUndefined()) {
            if (StringRep16* type = scriptAtomToStringObject(*m_player, inherited))
                return type;
        }
    }
    return m_player->classic().intern("application/x-www-form-urlencoded");
}

void XMLDocumentRecord::setContentType(StringRep16* type)
{
    tbgc::gcStorePointer(gcOf(this), this, &m_contentType, type);
    m_contentTypeUnset = 0;
}

void XMLDocumentRecord::setXmlDecl(StringRep16* text) { tbgc::gcStorePointer(gcOf(this), this, &m_xmlDecl, text); }

void XMLDocumentRecord::setDocTypeDecl(StringRep16* text)
{
    tbgc::gcStorePointer(gcOf(this), this, &m_docTypeDecl, text);
}

void XMLDocumentRecord::setLoaded(bool loaded)
{
    if (!m_loaded)
        m_loaded = static_cast<uint8_t*>(tbgc::sysAlloc(1));
    *m_loaded = loaded ? 1 : 0;
}

void XMLDocumentRecord::parseXML(StringRep16* source)
{
    ClassicPlayer& player = *m_player;
    setDocTypeDecl(nullptr);
    setXmlDecl(nullptr);
    resetForParse(source);
    const int32_t version = player.contentVersion();
    const char16_t* units = source ? source->chars() : u"";
    XmlTokenizer16 tokenizer;
    tokenizer.setInput(units, source ? static_cast<size_t>(source->length()) : 0, version,
        version >= 6 && player.useCodePage(), getIgnoreWhite());
    XMLNodeRecord* current = this;
    XmlToken16 token;
    for (;;) {
        m_status = tokenizer.read(token);
        if (m_status != kXmlToken)
            break;
        const int32_t offset = static_cast<int32_t>(token.offset);
        const int32_t length = static_cast<int32_t>(token.length);
        XMLNodeRecord* node = nullptr;
        switch (token.type) {
        case XmlToken::kTag:
            if (token.endTag) {
                if (endTagCloses(current, units + token.offset, token.length)) {
                    current = current->parent();
                    continue;
                }
                m_status = endTagCloses(current->parent(), units + token.offset, token.length) ? kUnclosedElement
                                                                                               : kMismatchedEndTag;
                return;
            }
            node = XMLNodeRecord::create(player, kElement, offset, length, source);
            if (!token.attributes.empty()) {
                ScriptObject* attributes = node->getAttributes();
                for (const auto& [name, value] : token.attributes) {
                    StringRep16* interned = name.empty()
                        ? player.classic().name.empty
                        : player.classic().names.intern(name.data(), static_cast<int32_t>(name.size()), version <= 5);
                    StringRep16* text = StringRep16::create(
                        player.collector(), value.data(), static_cast<int32_t>(value.size()), version <= 5);
                    SetMember(attributes, interned, ScriptAtom::fromPointer(text, ScriptAtom::kString), 0);
                }
            }
            current->appendChild(node);
            if (!token.emptyElement)
                current = node;
            applyIdRule(node);
            continue;
        case XmlToken::kDeclaration:
        case XmlToken::kDoctype: {
            StringRep16* text = sourceSlice(player, source, token.offset, token.length);
            if (token.type == XmlToken::kDeclaration)
                setXmlDecl(concatenated(player, m_xmlDecl, text));
            else
                setDocTypeDecl(text);
            if (version == 5) {
                uint8_t hidden = token.type == XmlToken::kDeclaration ? kXmlDeclaration : kDocumentType;
                current->appendChild(XMLNodeRecord::create(player, hidden, 0, 0, player.classic().name.empty));
            }
            continue;
        }
        case XmlToken::kText:
        case XmlToken::kCdata:
            node = XMLNodeRecord::create(player, kText, offset, length, source);
            if (token.type == XmlToken::kText && token.hasDecoded)
                node->setText(source, kUndecodedValue, offset, length);
            current->appendChild(node);
            continue;
        default:
            continue;
        }
    }
    if (m_status == kXmlEnd)
        m_status = current == this ? 0 : kUnclosedElement;
}

void XMLDocumentRecord::applyIdRule(XMLNodeRecord* element)
{
    ClassicPlayer& player = *m_player;
    StringRep16* id = nullptr;
    if (!element->getAttribute(player.classic().intern("id"), &id) || !id->length())
        return;
    ScriptObject* document = getWrapper(true);
    ScriptObject* wrapper = element->getWrapper(true);
    if (!document || !wrapper)
        return;
    StringRep16* name = player.classic().names.intern(id->chars(), id->length(), player.contentVersion() <= 5);
    if (player.contentVersion() < 8) {
        SetMember(document, name, objectAtom(wrapper), 0);
        return;
    }
    StringRep16* idMapName = player.classic().intern("idMap");
    MemberSlot* slot = document->findMember(idMapName);
    ScriptObject* idMap = slot ? scriptAtomToObject(player, slot->value) : nullptr;
    if (!idMap) {
        idMap = ScriptObject::newScriptObject(player, 0);
        SetMember(document, idMapName, objectAtom(idMap), 0);
    }
    SetMember(idMap, name, objectAtom(wrapper), 0);
}

void XMLDocumentRecord::serializeDocument(std::u16string& buffer)
{
    for (const StringRep16* declaration : { m_xmlDecl, m_docTypeDecl }) {
        if (declaration)
            buffer.append(declaration->chars(), static_cast<size_t>(declaration->length()));
    }
    serialize(buffer);
}

} // namespace tapestry
