#include "runtime/vm/builtins/JsonSerializer.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/vm/base/NumberText.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/base/UtfTranscoding.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/TypeDescriber.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/HeapHashtable.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"

#include <cmath>
#include <cstring>

namespace mvmplus {

namespace {

// Flags of the description that chooses an instance's members: bases, variables, accessors,
// metadata, traits, without Object's own.
constexpr uint32_t kMemberFlags
    = kIncludeBases | kIncludeVariables | kIncludeAccessors | kIncludeMetadata | kIncludeTraits | kHideObject;

constexpr char kHexDigits[] = "0123456789abcdef";

} // namespace

// One output chunk: a 4,096-byte block with its link and fill count.
struct JsonSerializer::Chunk {
    static constexpr size_t kPayload = 4088;
    std::unique_ptr<Chunk> next;
    size_t used = 0;
    char bytes[kPayload];
};

JsonSerializer::JsonSerializer(
    Toplevel* toplevel, Namespace* as3ns, ArrayObject* propertyList, BaseObject* replacer, String* gap)
    : m_toplevel(toplevel)
    , m_core(toplevel->core())
    , m_as3ns(as3ns)
    , m_propertyList(propertyList)
    , m_replacer(replacer)
    , m_cycles(HeapHashtable::create(toplevel->core()->gc(), 2))
    , m_toJSONName(toplevel->core()->internConstantString("toJSON"))
    , m_first(std::make_unique<Chunk>())
    , m_tail(m_first.get())
{
    if (gap) {
        Utf8StringBuffer bytes(gap);
        m_gap.assign(bytes.data(), static_cast<size_t>(bytes.length()));
    }
}

JsonSerializer::~JsonSerializer()
{
    // Freed iteratively: a long chain would otherwise recurse once per chunk.
    std::unique_ptr<Chunk> chunk = std::move(m_first);
    while (chunk)
        chunk = std::move(chunk->next);
}

String* JsonSerializer::stringify(Atom value)
{
    BaseObject* holder = atomObject(m_toplevel->objectClass()->newInstance());
    Atom emptyKey = stringAtom(m_core->emptyString());
    holder->setAtomProperty(emptyKey, value);
    if (!write(holder->getAtomProperty(emptyKey), emptyKey, holder->toAtom(), {}, false))
        return nullptr;
    std::string text;
    text.reserve(m_length);
    for (Chunk* chunk = m_first.get(); chunk; chunk = chunk->next.get())
        text.append(chunk->bytes, chunk->used);
    return m_core->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

// ---- values ----

bool JsonSerializer::write(Atom value, Atom key, Atom holder, std::string_view separator, bool member)
{
    m_toplevel->core()->checkNativeStack(m_toplevel);
    if (!atomIsNullOrUndefined(value)) {
        Atom toJSON = findToJSON(value);
        if (atomIsObject(toJSON) && m_toplevel->isFunctionObject(atomObject(toJSON))) {
            Atom argv[2] = { value, keyString(key) };
            value = atomObject(toJSON)->call(1, argv);
        }
    }
    if (m_replacer) {
        Atom argv[3] = { holder, keyString(key), value };
        value = m_replacer->call(2, argv);
    }
    if (atomIsUndefined(value) || atomKind(value) == kAtomNamespace)
        return false;
    BaseObject* object = atomIsObject(value) ? atomObject(value) : nullptr;
    if (object && m_toplevel->isFunctionObject(object))
        return false;

    append(separator);
    if (member) {
        appendQuoted(atomToString(m_core, key));
        append(m_gap.empty() ? ":" : ": ");
    }
    if (atomIsNull(value)) {
        append("null");
    } else if (atomIsString(value)) {
        appendQuoted(atomString(value));
    } else if (atomIsBoolean(value)) {
        append(value == trueAtom ? "true" : "false");
    } else if (atomIsNumber(value)) {
        appendNumber(value);
    } else if (ArrayObject::asArray(value) || dynamic_cast<TypedVectorObject*>(object)) {
        writeArray(object, object->getLength());
    } else {
        writeObject(object);
    }
    return true;
}

void JsonSerializer::enter(BaseObject* object)
{
    if (m_cycles->contains(object->toAtom()))
        m_toplevel->throwTypeError(kErrorJsonCyclicStructure);
    m_cycles->put(object->toAtom(), trueAtom, m_toplevel);
}

void JsonSerializer::leave(BaseObject* object) { m_cycles->remove(object->toAtom()); }

void JsonSerializer::writeArray(BaseObject* object, uint32_t length)
{
    enter(object);
    std::string outer = m_indent;
    m_indent += m_gap;
    std::string first = m_gap.empty() ? std::string() : "\n" + m_indent;
    std::string later = m_gap.empty() ? std::string(",") : ",\n" + m_indent;
    append("[");
    std::string_view separator = first;
    for (uint32_t i = 0; i < length; ++i) {
        Atom element = object->getUintProperty(i);
        if (!write(element, uintAtom(m_core, i), object->toAtom(), separator, false)) {
            append(separator);
            append("null");
        }
        separator = later;
    }
    if (length && !m_gap.empty()) {
        append("\n");
        append(outer);
    }
    append("]");
    leave(object);
    m_indent = std::move(outer);
}

void JsonSerializer::writeObject(BaseObject* object)
{
    enter(object);
    std::string outer = m_indent;
    m_indent += m_gap;
    std::string first = m_gap.empty() ? std::string() : "\n" + m_indent;
    std::string later = m_gap.empty() ? std::string(",") : ",\n" + m_indent;
    append("{");
    std::string_view separator = first;
    bool written = false;
    Atom receiver = object->toAtom();
    auto writeMember = [&](Atom name, Atom value) {
        if (write(value, name, receiver, separator, true)) {
            separator = later;
            written = true;
        }
    };
    Namespace* publicNamespace = m_core->findPublicNamespace();
    if (m_propertyList) {
        uint32_t count = m_propertyList->getLength();
        for (uint32_t i = 0; i < count; ++i) {
            String* name = m_core->internString(atomToString(m_core, m_propertyList->getUintProperty(i)));
            Multiname property(publicNamespace, name);
            writeMember(stringAtom(name), m_toplevel->lookupGetProperty(receiver, &property, object->vtable()));
        }
    } else {
        if (Traits* traits = object->traits()) {
            for (String* name : readableMembers(traits)) {
                Multiname property(publicNamespace, name);
                writeMember(stringAtom(name), m_toplevel->lookupGetProperty(receiver, &property, object->vtable()));
            }
        }
        for (int32_t index = object->nextNameIndex(0); index > 0; index = object->nextNameIndex(index)) {
            Atom name = object->nextName(index);
            if (atomIsString(name) && !object->getAtomPropertyIsEnumerable(name))
                continue;
            writeMember(name, object->nextValue(index));
        }
    }
    if (written && !m_gap.empty()) {
        append("\n");
        append(outer);
    }
    append("}");
    leave(object);
    m_indent = std::move(outer);
}

const std::vector<String*>& JsonSerializer::readableMembers(Traits* traits)
{
    auto found = m_members.find(traits);
    if (found != m_members.end())
        return found->second;
    std::vector<String*> names;
    TypeDescriber describer(m_toplevel);
    std::vector<TypeDescriber::Member> members = describer.members(traits, kMemberFlags);
    // Variables first, then accessors, each in the description's order.
    for (bool variables : { true, false }) {
        for (const TypeDescriber::Member& member : members) {
            if (isSlotBinding(member.binding) != variables)
                continue;
            if (!variables && bindingKind(member.binding) == kBindSet)
                continue;
            const uint8_t* positions[2];
            TypeDescriber::metadataPositions(member, positions);
            PoolObject* pool = member.declarer->pool();
            String* transient = m_core->internConstantString("Transient");
            if (pool
                && ((positions[0] && pool->hasMetadataName(positions[0], transient))
                    || (positions[1] && pool->hasMetadataName(positions[1], transient))))
                continue;
            names.push_back(member.name);
        }
    }
    return m_members.emplace(traits, std::move(names)).first->second;
}

Atom JsonSerializer::findToJSON(Atom value)
{
    Traits* traits = m_toplevel->traitsOfAtom(value);
    for (Namespace* ns : { m_as3ns, m_core->findPublicNamespace() }) {
        if (!ns)
            continue;
        Multiname name(ns, m_toJSONName);
        if (m_toplevel->getBinding(traits, &name) != kBindNone)
            return m_toplevel->lookupGetProperty(value, &name, m_toplevel->toVTable(value));
    }
    Atom key = stringAtom(m_toJSONName);
    BaseObject* start = atomIsObject(value) ? atomObject(value) : m_toplevel->prototypeOfAtom(value);
    for (BaseObject* object = start; object; object = object->delegate()) {
        Atom found = undefinedAtom;
        if (object->hasDynamicTable() && object->getOwnDynamicProperty(key, found))
            return found;
    }
    return undefinedAtom;
}

Atom JsonSerializer::keyString(Atom key)
{
    if (atomIsString(key))
        return key;
    if (atomIsNumber(key))
        return stringAtom(m_core->internUint(atomToUint32(key)));
    return stringAtom(atomToString(m_core, key));
}

// ---- output ----

void JsonSerializer::append(const char* bytes, size_t length)
{
    while (length) {
        if (m_tail->used == Chunk::kPayload) {
            m_tail->next = std::make_unique<Chunk>();
            m_tail = m_tail->next.get();
        }
        size_t room = std::min(length, Chunk::kPayload - m_tail->used);
        std::memcpy(m_tail->bytes + m_tail->used, bytes, room);
        m_tail->used += room;
        m_length += room;
        bytes += room;
        length -= room;
    }
}

void JsonSerializer::appendNumber(Atom number)
{
    if (atomIsInteger(number)) {
        char buffer[kDecimalIntegerTextBufferSize];
        int32_t length = sizeof(buffer);
        const char* text = integerToText(atomIntegerValue(number), buffer, length, 10, false);
        append(text, static_cast<size_t>(length));
        return;
    }
    double value = atomNumberValue(number);
    if (!std::isfinite(value)) {
        append("null");
        return;
    }
    NumberText text = doubleToString(value, NumberFormatMode::Shortest, 15, m_core->currentCompatibilityFlags());
    append(text.view());
}

void JsonSerializer::appendQuoted(String* text)
{
    std::string& out = m_scratch;
    out.clear();
    out += '"';
    int32_t length = text->length();
    for (int32_t i = 0; i < length; ++i) {
        uint32_t unit = text->charCodeAtUnchecked(i);
        if (unit < 0x80) {
            switch (unit) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\f':
                out += "\\f";
                continue;
            case '\r':
                out += "\\r";
                continue;
            default:
                break;
            }
            if (unit < 0x20) {
                out += "\\u00";
                out += kHexDigits[unit >> 4];
                out += kHexDigits[unit & 15];
            } else {
                out += static_cast<char>(unit);
            }
            continue;
        }
        uint32_t codePoint = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length) {
            uint32_t low = text->charCodeAtUnchecked(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                codePoint = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        // A lone surrogate has no UTF-8 form: it is written as U+FFFD, as every UTF-8 copy of a
        // string writes it.
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF)
            codePoint = 0xFFFD;
        uint8_t bytes[4];
        int32_t count = utf8EncodeCodePoint(codePoint, bytes);
        out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
    }
    out += '"';
    append(out);
}

} // namespace mvmplus
