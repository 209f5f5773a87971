#include "runtime/vm/builtins/JsonSerializer.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/vm/base/NumberText.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/base/WideProducts.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/TypeDescriber.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/DynamicPropertyTable.h"
#include "runtime/vm/core/HeapHashtable.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mvmplus {

namespace {

// Flags of the description that chooses an instance's members: bases, variables, accessors,
// metadata, traits, without Object's own.
constexpr uint32_t kMemberFlags
    = kIncludeBases | kIncludeVariables | kIncludeAccessors | kIncludeMetadata | kIncludeTraits | kHideObject;

constexpr char kLowerHexDigits[] = "0123456789abcdef";

// How each ASCII unit is written inside quotes: 0 as itself, 'u' as a \u00XX escape, else the
// letter after a backslash.
constexpr auto kEscapes = [] {
    std::array<char, 0x80> escapes {};
    for (int unit = 0; unit < 0x20; ++unit)
        escapes[unit] = 'u';
    escapes['"'] = '"';
    escapes['\\'] = '\\';
    escapes['\b'] = 'b';
    escapes['\t'] = 't';
    escapes['\n'] = 'n';
    escapes['\f'] = 'f';
    escapes['\r'] = 'r';
    return escapes;
}();

// How many units from `units` on are written as themselves inside quotes (ASCII from U+0020 but
// the quote and the backslash), counting whole blocks of 16 (8-bit) or 8 (16-bit) units while
// at least one block is left and each unit tested is copied to `out` (which has room for a block);
// 0 when fewer than a block is left or the first unit needs its own handling.
template <typename Unit> size_t copyPlainUnits(const Unit* units, size_t left, char16_t* out)
{
    size_t copied = 0;
#if defined(__SSE2__)
    constexpr size_t kBlock = 16 / sizeof(Unit);
    while (left - copied >= kBlock) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + copied));
        __m128i plain;
        if constexpr (sizeof(Unit) == 1) {
            // Signed bytes: those from 0x80 are negative and fail the first test.
            plain = _mm_andnot_si128(
                _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))),
                _mm_cmpgt_epi8(block, _mm_set1_epi8(0x1F)));
            __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + copied), _mm_unpacklo_epi8(block, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + copied + 8), _mm_unpackhi_epi8(block, zero));
        } else {
            __m128i ascii = _mm_and_si128(
                _mm_cmpgt_epi16(block, _mm_set1_epi16(0x1F)), _mm_cmplt_epi16(block, _mm_set1_epi16(0x80)));
            plain = _mm_andnot_si128(
                _mm_or_si128(_mm_cmpeq_epi16(block, _mm_set1_epi16('"')), _mm_cmpeq_epi16(block, _mm_set1_epi16('\\'))),
                ascii);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + copied), block);
        }
        auto mask = static_cast<uint32_t>(_mm_movemask_epi8(plain));
        if (mask != 0xFFFF) {
            // Bytes of the mask: one per 8-bit unit, two per 16-bit unit.
            copied += static_cast<size_t>(std::countr_one(mask)) / (16 / kBlock);
            return copied;
        }
        copied += kBlock;
    }
#else
    (void)units, (void)left, (void)out;
#endif
    return copied;
}

// Copies units below U+0100 as bytes, by SSE2 blocks of 16.
void narrowUnits(const char16_t* units, size_t count, uint8_t* out)
{
    size_t i = 0;
#if defined(__SSE2__)
    for (; count - i >= 16; i += 16) {
        __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
    }
#endif
    for (; i < count; ++i)
        out[i] = static_cast<uint8_t>(units[i]);
}

// Powers of ten, each exact as a double.
constexpr double kShortDecimalPowers[] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12 };

// The shortest text of a finite double whose shortest digits end within 12 places after the point,
// for magnitudes from 1e-6 to 2^40 (where the shortest text is written without an exponent),
// written to `out` (room for kShortDecimalUnits); 0 when the value is outside them. The digits are
// the integer nearest to the value scaled by the fewest powers of ten that read back to it (the
// division of that integer by the power is correctly rounded, so it reads back exactly when it
// equals the value). While a scaled value's spacing stays under 1/2 and it stays below 2^50, at
// most one integer reads back and it is the nearest to the scaled value, and no quotient can lie
// on the middle between two doubles (their denominators have more factors of two than 10^12), so
// these digits are the unique shortest.
constexpr size_t kShortDecimalUnits = 24;
size_t shortDecimalText(double value, char16_t* out)
{
    double magnitude = std::fabs(value);
    if (!(magnitude >= 1e-6 && magnitude < 0x1p40))
        return 0;
    // The spacing above the magnitude and the nearest integers below by integer steps, as the
    // library calls would answer them for these positive finite values.
    double spacing = std::bit_cast<double>(std::bit_cast<uint64_t>(magnitude) + 1) - magnitude;
    for (size_t places = 0; places < std::size(kShortDecimalPowers); ++places) {
        double power = kShortDecimalPowers[places];
        double scaled = magnitude * power;
        if (spacing * power >= 0.5 || scaled >= 0x1p50)
            return 0;
        // Halves round up, as std::round does for positive values: the part after the point of a
        // value below 2^50 is exact.
        auto whole = static_cast<uint64_t>(scaled);
        double nearest = static_cast<double>(whole + (scaled - static_cast<double>(whole) >= 0.5 ? 1 : 0));
        if (nearest / power != magnitude)
            continue;
        // The digits with the point before the last `places` of them, "0" before the point when
        // they are all after it (with zeros between the point and the digits).
        auto digits = static_cast<uint64_t>(nearest);
        // 0 has one digit here.
        auto count = static_cast<size_t>(std::max(1, wideproducts::countDigits(digits)));
        size_t integerDigits = count > places ? count - places : 1;
        size_t sign = value < 0 ? 1 : 0;
        size_t length = sign + integerDigits + (places ? places + 1 : 0);
        const uint64_t scale = wideproducts::kPowersOfTen[places];
        wideproducts::writeDigits(digits / scale, out + sign, static_cast<int32_t>(integerDigits));
        if (places) {
            out[sign + integerDigits] = u'.';
            wideproducts::writeDigits(digits % scale, out + sign + integerDigits + 1, static_cast<int32_t>(places));
        }
        if (sign)
            out[0] = u'-';
        return length;
    }
    return 0;
}

} // namespace

// One output chunk of units with its link and fill count. Chunks grow from 1,024 units to 16 K:
// 32 KB chunks come from the allocator's heap and are used again from one call to the next, where
// larger ones would be fresh mappings that fault in page by page.
struct JsonSerializer::Chunk {
    static constexpr size_t kFirstSize = 1024;
    static constexpr size_t kLargestSize = 16384;
    explicit Chunk(size_t size)
        : capacity(size)
        , units(new char16_t[size])
    {
    }
    std::unique_ptr<Chunk> next;
    size_t used = 0;
    size_t capacity;
    std::unique_ptr<char16_t[]> units;
};

// Every append asks for room: the test is inlined, a new chunk is not.
inline char16_t* JsonSerializer::reserve(size_t count)
{
    if (m_tail->capacity - m_tail->used < count) [[unlikely]]
        addChunk(count);
    return m_tail->units.get() + m_tail->used;
}

namespace {

// The most units one code unit of a quoted text takes ("\u001f").
constexpr size_t kQuotedUnitRoom = 6;

} // namespace

JsonSerializer::JsonSerializer(
    Toplevel* toplevel, Namespace* as3ns, ArrayObject* propertyList, BaseObject* replacer, String* gap)
    : m_toplevel(toplevel)
    , m_core(toplevel->core())
    , m_as3ns(as3ns)
    , m_propertyList(propertyList)
    , m_replacer(replacer)
    , m_toJSONName(toplevel->core()->internConstantString("toJSON"))
    , m_noScriptRan(!replacer)
    , m_plainObjects(toplevel->objectClass()->ivtable())
    , m_plainArrays(ArrayClass::of(toplevel)->ivtable())
    , m_plainTableOffset(inPlaceTableOffset(m_plainObjects))
    , m_plainArrayTableOffset(inPlaceTableOffset(m_plainArrays))
    , m_first(std::make_unique<Chunk>(Chunk::kFirstSize))
    , m_tail(m_first.get())
{
    if (gap)
        appendUnits(m_gap, gap);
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
    if (m_length > size_t(INT32_MAX))
        tbgc::abortTooLarge();
    auto length = static_cast<int32_t>(m_length);
    // The string the text's UTF-8 form makes: 8-bit unless a unit is U+00FF or above.
    if (m_widest < 0x80 && length <= 1) {
        char text[2] = { 0, 0 };
        for (Chunk* chunk = m_first.get(); chunk && length; chunk = chunk->next.get()) {
            if (chunk->used) {
                text[0] = static_cast<char>(chunk->units[0]);
                break;
            }
        }
        return m_core->newStringUTF8(text, length);
    }
    bool wide = m_widest >= 0xFF;
    String* result = String::createDynamic(
        m_core->gc(), nullptr, length, wide ? String::k16Bit : String::k8Bit, m_widest < 0x80, 0);
    void* units = const_cast<void*>(result->units());
    size_t written = 0;
    for (Chunk* chunk = m_first.get(); chunk; chunk = chunk->next.get()) {
        if (wide) {
            std::memcpy(static_cast<char16_t*>(units) + written, chunk->units.get(), chunk->used * sizeof(char16_t));
        } else {
            narrowUnits(chunk->units.get(), chunk->used, static_cast<uint8_t*>(units) + written);
        }
        written += chunk->used;
    }
    return result;
}

// ---- values ----

bool JsonSerializer::write(Atom value, Atom key, Atom holder, std::u16string_view separator, bool member)
{
    m_toplevel->core()->checkNativeStack(m_toplevel);
    // Primitives of a kind already found without toJSON are the most common values: tested here.
    bool knownWithoutToJSON
        = m_noScriptRan && !atomIsObject(value) && (m_primitiveKindsWithoutToJSON & (1u << atomKind(value)));
    if (!atomIsNullOrUndefined(value) && !knownWithoutToJSON) {
        Atom toJSON = findToJSON(value);
        if (atomIsObject(toJSON) && m_toplevel->isFunctionObject(atomObject(toJSON))) {
            m_noScriptRan = false;
            m_namesOnly = nullptr;
            Atom argv[2] = { value, keyString(key) };
            value = atomObject(toJSON)->call(1, argv);
        }
    }
    if (m_replacer) {
        m_namesOnly = nullptr;
        Atom argv[3] = { holder, keyString(key), value };
        value = m_replacer->call(2, argv);
    }
    if (atomIsUndefined(value) || atomKind(value) == kAtomNamespace)
        return false;
    BaseObject* object = atomIsObject(value) ? atomObject(value) : nullptr;
    bool plainObject = object && object->vtable() == m_plainObjects;
    bool plainArray = object && object->vtable() == m_plainArrays;
    if (object && !plainObject && !plainArray && m_toplevel->isFunctionObject(object))
        return false;

    if (member)
        appendKey(key, separator);
    else
        appendSeparator(separator);
    if (!object) {
        appendPrimitive(value);
    } else if (plainObject) {
        writeObject(object);
    } else if (plainArray || ArrayObject::asArray(value) || dynamic_cast<TypedVectorObject*>(object)) {
        writeArray(object, object->getLength());
    } else {
        writeObject(object);
    }
    return true;
}

void JsonSerializer::appendSeparator(std::u16string_view separator)
{
    // Without a gap the separator is nothing or a comma.
    if (separator.size() == 1 && separator[0] == u',') {
        *reserve(1) = u',';
        ++m_tail->used;
        ++m_length;
    } else {
        append(separator);
    }
}

void JsonSerializer::appendPrimitive(Atom value)
{
    if (atomIsNull(value)) {
        append("null");
    } else if (atomIsString(value)) {
        appendQuoted(atomString(value));
    } else if (atomIsBoolean(value)) {
        append(value == trueAtom ? "true" : "false");
    } else {
        appendNumber(value);
    }
}

// The objects being written are the path from the root: the first kScannedDepth are found by a
// scan of the path, deeper ones by the table, so a cycle check costs no hashing on usual depths
// and no quadratic scan on deep ones.
void JsonSerializer::enter(BaseObject* object)
{
    size_t scanned = std::min(m_path.size(), kScannedDepth);
    if (std::find(m_path.begin(), m_path.begin() + static_cast<std::ptrdiff_t>(scanned), object)
            != m_path.begin() + static_cast<std::ptrdiff_t>(scanned)
        || (m_path.size() > kScannedDepth && m_cycles->contains(object->toAtom())))
        m_toplevel->throwTypeError(kErrorJsonCyclicStructure);
    if (m_path.size() >= kScannedDepth) {
        if (!m_cycles)
            m_cycles = HeapHashtable::create(m_core->gc(), 2);
        m_cycles->put(object->toAtom(), trueAtom, m_toplevel);
    }
    m_path.push_back(object);
}

void JsonSerializer::leave(BaseObject* object)
{
    m_path.pop_back();
    if (m_path.size() >= kScannedDepth)
        m_cycles->remove(object->toAtom());
}

JsonSerializer::Layout JsonSerializer::openWithGap()
{
    Layout layout;
    layout.outerLength = m_indent.size();
    m_indent += m_gap;
    layout.separators = u",\n" + m_indent;
    return layout;
}

void JsonSerializer::closeWithGap(const Layout& layout, bool written)
{
    if (written) {
        append("\n");
        append(std::u16string_view(m_indent).substr(0, layout.outerLength));
    }
    m_indent.resize(layout.outerLength);
}

void JsonSerializer::writeArray(BaseObject* object, uint32_t length)
{
    if (object->vtable() != m_plainArrays)
        m_noScriptRan = false;
    enter(object);
    Layout layout = open();
    append("[");
    std::u16string_view separator = layout.first();
    // A plain Array's dense elements are read in place (the list is found again for each one, as
    // writing an element may run code that changes the array); holes and the rest through the
    // element lookup.
    ArrayObject* plain = object->vtable() == m_plainArrays ? static_cast<ArrayObject*>(object) : nullptr;
    for (uint32_t i = 0; i < length; ++i) {
        Atom element = 0;
        if (plain && plain->isDense()) {
            uint32_t slot = i - uint32_t(plain->denseStart());
            if (i >= uint32_t(plain->denseStart()) && slot < plain->denseLength()) {
                element = plain->atoms()[slot];
                // The next element's object is brought into the cache while this one is written.
                if (slot + 1 < plain->denseLength() && atomIsObject(plain->atoms()[slot + 1]))
                    __builtin_prefetch(atomObject(plain->atoms()[slot + 1]));
            }
        }
        if (!element)
            element = object->getUintProperty(i);
        if (writtenAsItIs(element)) {
            appendSeparator(separator);
            appendPrimitive(element);
        } else if (!write(element, uintAtom(m_core, i), object->toAtom(), separator, false)) {
            append(separator);
            append("null");
        }
        separator = layout.later();
    }
    close(layout, length != 0);
    append("]");
    leave(object);
}

void JsonSerializer::writeObject(BaseObject* object)
{
    if (object->vtable() != m_plainObjects || m_propertyList)
        m_noScriptRan = false;
    bool namesOnly = m_namesOnly == object;
    m_namesOnly = nullptr;
    enter(object);
    Layout layout = open();
    append("{");
    std::u16string_view separator = layout.first();
    bool written = false;
    Atom receiver = object->toAtom();
    auto writeMember = [&](Atom name, Atom value) {
        if (writtenAsItIs(value)) {
            appendKey(name, separator);
            appendPrimitive(value);
            separator = layout.later();
            written = true;
        } else if (write(value, name, receiver, separator, true)) {
            separator = layout.later();
            written = true;
        }
    };
    if (m_propertyList) {
        Namespace* publicNamespace = m_core->findPublicNamespace();
        uint32_t count = m_propertyList->getLength();
        for (uint32_t i = 0; i < count; ++i) {
            String* name = m_core->internString(atomToString(m_core, m_propertyList->getUintProperty(i)));
            Multiname property(publicNamespace, name);
            writeMember(stringAtom(name), m_toplevel->lookupGetProperty(receiver, &property, object->vtable()));
        }
    } else {
        // A plain Object's traits declare no members: the namespace is found only for members.
        const std::vector<String*>* members = nullptr;
        if (Traits* traits = object->traits())
            members = &readableMembers(traits);
        if (members && !members->empty()) {
            Namespace* publicNamespace = m_core->findPublicNamespace();
            for (String* name : *members) {
                Multiname property(publicNamespace, name);
                writeMember(stringAtom(name), m_toplevel->lookupGetProperty(receiver, &property, object->vtable()));
            }
        }
        if (object->vtable() == m_plainObjects) {
            // A plain Object's enumeration (BaseObject's) passes its enumerable properties only:
            // one table step per member.
            // The table lies inside the object, so it stays where it is while members are written.
            uint32_t index = 0;
            Atom name = 0;
            Atom value = 0;
            DynamicPropertyTable* table = plainObjectTable(object->toAtom());
            if (!table)
                table = object->getDynamicPropertyTable();
            bool more = table
                && (namesOnly ? table->firstNamedEntry(index, name, value) : table->nextEntry(index, name, value));
            // Names only, and while no script code runs nothing changes the table: its entries are
            // stepped inline. Once code has run, nextEntry takes over from the cache the walk left.
            if (more && namesOnly && m_noScriptRan) {
                DynamicPropertyTable::NamedEntryWalk walk = table->namedWalk();
                do {
                    writeMember(name, value);
                } while (m_noScriptRan && (more = walk.next(index, name, value)));
                if (more)
                    more = table->nextEntry(index, name, value);
            }
            for (; more; more = table->nextEntry(index, name, value))
                writeMember(name, value);
        } else {
            // Other classes may enumerate more.
            for (int32_t index = object->nextNameIndex(0); index > 0; index = object->nextNameIndex(index)) {
                Atom name = object->nextName(index);
                if (atomIsString(name) && !object->getAtomPropertyIsEnumerable(name))
                    continue;
                writeMember(name, object->nextValue(index));
            }
        }
    }
    close(layout, written);
    append("}");
    leave(object);
}

const std::vector<String*>& JsonSerializer::readableMembers(Traits* traits)
{
    if (traits == m_lastMembersTraits)
        return *m_lastMembers;
    auto found = m_members.find(traits);
    if (found != m_members.end()) {
        m_lastMembersTraits = traits;
        m_lastMembers = &found->second;
        return found->second;
    }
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
    m_lastMembersTraits = traits;
    m_lastMembers = &m_members.emplace(traits, std::move(names)).first->second;
    return *m_lastMembers;
}

bool JsonSerializer::bindsToJSON(Traits* traits)
{
    for (const auto& [known, binds] : m_toJSONBindings) {
        if (known == traits)
            return binds;
    }
    bool binds = false;
    for (Namespace* ns : { m_as3ns, m_core->findPublicNamespace() }) {
        Multiname name(ns, m_toJSONName);
        if (ns && m_toplevel->getBinding(traits, &name) != kBindNone)
            binds = true;
    }
    m_toJSONBindings.emplace_back(traits, binds);
    return binds;
}

Atom JsonSerializer::findToJSON(Atom value)
{
    // A primitive's traits and prototype chain follow from its atom kind (the kinds known to have
    // no toJSON are not asked for: write tests them).
    uint32_t primitiveKind = atomIsObject(value) ? 0 : 1u << atomKind(value);
    DynamicPropertyTable* plainTable = plainObjectTable(value);
    bool plainArray = atomIsObject(value) && atomObject(value)->vtable() == m_plainArrays;
    // A plain Object (with its table) or Array whose prototype was found before without toJSON,
    // while no script code has run: its kind binds none, its chain has none, and only its own
    // table is left to ask.
    BaseObject* knownChain = plainTable ? m_plainObjectChain : plainArray ? m_plainArrayChain : nullptr;
    bool chainKnown = m_noScriptRan && knownChain && atomObject(value)->delegate() == knownChain;
    Traits* traits = nullptr;
    if (!chainKnown)
        traits = plainTable ? m_plainObjects->traits() : m_toplevel->traitsOfAtom(value);
    if (!chainKnown && bindsToJSON(traits)) {
        m_noScriptRan = false;
        for (Namespace* ns : { m_as3ns, m_core->findPublicNamespace() }) {
            if (!ns)
                continue;
            Multiname name(ns, m_toJSONName);
            if (m_toplevel->getBinding(traits, &name) != kBindNone)
                return m_toplevel->lookupGetProperty(value, &name, m_toplevel->toVTable(value));
        }
    }
    Atom key = stringAtom(m_toJSONName);
    BaseObject* chain;
    if (atomIsObject(value)) {
        BaseObject* object = atomObject(value);
        Atom found = undefinedAtom;
        // A plain Object's table is asked in place, as its own lookup asks it. A plain Array's own
        // lookup would first read the name as an index or its length: toJSON is neither, so its
        // table is asked directly.
        // One pass over its pairs also tells whether its members are names only.
        if (plainTable) {
            if (plainTable->holdsNamesOnlyWithout(key))
                m_namesOnly = object;
            else if (plainTable->lookup(key, found) && found)
                return found;
        } else if (plainArray) {
            // A table in place that was never made holds nothing (asking the object would make it).
            if (m_plainArrayTableOffset) {
                const DynamicPropertyTable* table = tableAt(object, m_plainArrayTableOffset);
                if (table->isInitialized() && table->lookup(key, found) && found)
                    return found;
            } else if (object->BaseObject::getOwnDynamicProperty(key, found)) {
                return found;
            }
        } else if (object->hasDynamicTable() && object->getOwnDynamicProperty(key, found)) {
            return found;
        }
        chain = object->delegate();
    } else {
        chain = m_toplevel->prototypeOfAtom(value);
    }
    if (chainKnown)
        return undefinedAtom;
    if (!m_noScriptRan)
        m_chainsWithoutToJSON.clear();
    bool listed
        = std::find(m_chainsWithoutToJSON.begin(), m_chainsWithoutToJSON.end(), chain) != m_chainsWithoutToJSON.end();
    if (!listed) {
        for (BaseObject* object = chain; object; object = object->delegate()) {
            Atom found = undefinedAtom;
            if (object->hasDynamicTable() && object->getOwnDynamicProperty(key, found))
                return found;
        }
        if (m_noScriptRan && m_chainsWithoutToJSON.size() < 8)
            m_chainsWithoutToJSON.push_back(chain);
    }
    if (m_noScriptRan) {
        // Kinds sharing a prototype (integers and doubles) are each remembered too.
        m_primitiveKindsWithoutToJSON |= primitiveKind;
        if (plainTable)
            m_plainObjectChain = chain;
        else if (plainArray)
            m_plainArrayChain = chain;
    }
    return undefinedAtom;
}

uint32_t JsonSerializer::inPlaceTableOffset(VTable* vtable)
{
    Traits* traits = vtable->traits();
    return traits->usesIndirectTable() ? 0 : traits->dynamicTableOffset();
}

DynamicPropertyTable* JsonSerializer::tableAt(BaseObject* object, uint32_t offset)
{
    return reinterpret_cast<DynamicPropertyTable*>(reinterpret_cast<char*>(object) + offset);
}

DynamicPropertyTable* JsonSerializer::plainObjectTable(Atom value) const
{
    if (!atomIsObject(value) || atomObject(value)->vtable() != m_plainObjects || !m_plainTableOffset)
        return nullptr;
    DynamicPropertyTable* table = tableAt(atomObject(value), m_plainTableOffset);
    return table->isInitialized() ? table : nullptr;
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

void JsonSerializer::addChunk(size_t count)
{
    size_t size = std::max(count, std::min(m_tail->capacity * 2, Chunk::kLargestSize));
    m_tail->next = std::make_unique<Chunk>(size);
    m_tail = m_tail->next.get();
}

void JsonSerializer::append(const char* chars, size_t length)
{
    char16_t* out = reserve(length);
    for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<uint8_t>(chars[i]);
    m_tail->used += length;
    m_length += length;
}

void JsonSerializer::append(std::u16string_view units)
{
    char16_t* out = reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        out[i] = units[i];
        m_widest = std::max(m_widest, units[i]);
    }
    m_tail->used += units.size();
    m_length += units.size();
}

void JsonSerializer::appendUnits(std::u16string& out, const String* text)
{
    int32_t length = text->length();
    for (int32_t i = 0; i < length; ++i) {
        char16_t unit = text->charCodeAtUnchecked(i);
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            char16_t low = i + 1 < length ? text->charCodeAtUnchecked(i + 1) : 0;
            if (unit <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
                out += unit;
                out += low;
                ++i;
                continue;
            }
            unit = 0xFFFD;
        }
        out += unit;
    }
}

void JsonSerializer::appendKey(Atom key, std::u16string_view separator)
{
    // Names are interned strings kept by the objects that hold them, and while no script code has
    // run no object has lost one, so a name's address still stands for its text. The text kept
    // starts with a comma, so that a member after the first is written by one copy without a gap.
    KeyText* cached = nullptr;
    if (m_noScriptRan && atomIsString(key)) {
        String* name = atomString(key);
        // Fibonacci hashing: names allocated side by side fall into different slots.
        uint64_t slot = (uint64_t(reinterpret_cast<uintptr_t>(name)) * 0x9E3779B97F4A7C15u) >> (64 - kKeySlotBits);
        cached = &m_keys[slot];
        if (cached->name == name) {
            size_t skip = 1;
            if (separator.size() == 1 && separator[0] == u',')
                skip = 0;
            else if (!separator.empty())
                append(separator);
            size_t count = cached->text.size() - skip;
            if (cached->text.size() <= KeyText::kShortUnits)
                std::memcpy(
                    reserve(KeyText::kShortUnits), cached->shortText + skip, sizeof(char16_t) * KeyText::kShortUnits);
            else
                std::memcpy(reserve(count), cached->text.data() + skip, count * sizeof(char16_t));
            m_tail->used += count;
            m_length += count;
            m_widest = std::max(m_widest, cached->widest);
            return;
        }
    }
    appendNewKey(key, separator, cached);
}

void JsonSerializer::appendNewKey(Atom key, std::u16string_view separator, KeyText* cached)
{
    appendSeparator(separator);
    Chunk* chunk = m_tail;
    size_t start = chunk->used;
    appendQuoted(atomToString(m_core, key));
    append(m_gap.empty() ? ":" : ": ");
    if (cached && m_tail == chunk) {
        cached->name = atomString(key);
        cached->text.assign(1, u',');
        cached->text.append(chunk->units.get() + start, chunk->used - start);
        if (cached->text.size() <= KeyText::kShortUnits)
            std::copy(cached->text.begin(), cached->text.end(), cached->shortText);
        cached->widest = *std::max_element(cached->text.begin(), cached->text.end());
    }
}

void JsonSerializer::appendNumber(Atom number)
{
    if (atomIsInteger(number)) {
        // A sign and 10 digits at most.
        int32_t value = atomIntegerValue(number);
        char16_t* out = reserve(11);
        size_t sign = value < 0 ? 1 : 0;
        uint32_t magnitude = sign ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
        // 0 has one digit here.
        auto count = static_cast<size_t>(std::max(1, wideproducts::countDigits(magnitude)));
        *out = u'-';
        wideproducts::writeDigits(magnitude, out + sign, static_cast<int32_t>(count));
        m_tail->used += sign + count;
        m_length += sign + count;
        return;
    }
    double value = atomNumberValue(number);
    if (!std::isfinite(value)) {
        append("null");
        return;
    }
    if (size_t length = shortDecimalText(value, reserve(kShortDecimalUnits))) {
        m_tail->used += length;
        m_length += length;
        return;
    }
    appendGeneralNumber(value);
}

void JsonSerializer::appendGeneralNumber(double value)
{
    NumberText formatted = doubleToString(value, NumberFormatMode::Shortest, 15, m_core->currentCompatibilityFlags());
    append(formatted.view());
}

// Writes into the current chunk, taking a new one whenever fewer than kQuotedUnitRoom units are
// left, so that any unit's escape fits.
void JsonSerializer::appendQuoted(String* text)
{
    int32_t length = text->length();
    // The whole text's worst case reserved at once when it fits a chunk, so that the loop below
    // tests for room only for longer texts.
    size_t worst = size_t(length) * kQuotedUnitRoom + 2;
    char16_t* out = reserve(std::min(worst, Chunk::kLargestSize));
    char16_t* limit = m_tail->units.get() + m_tail->capacity - kQuotedUnitRoom - 1;
    bool roomy = size_t(m_tail->capacity - m_tail->used) >= worst;
    char16_t widest = m_widest;
    auto commit = [&] {
        size_t count = static_cast<size_t>(out - (m_tail->units.get() + m_tail->used));
        m_tail->used += count;
        m_length += count;
    };
    auto room = [&] {
        if (out <= limit)
            return;
        commit();
        out = reserve(std::min(size_t(length) * kQuotedUnitRoom, Chunk::kLargestSize) + kQuotedUnitRoom + 1);
        limit = m_tail->units.get() + m_tail->capacity - kQuotedUnitRoom - 1;
    };
    auto put = [&](uint32_t unit) {
        if (unit >= 0x80) {
            *out++ = static_cast<char16_t>(unit);
            widest = std::max(widest, static_cast<char16_t>(unit));
            return;
        }
        char escape = kEscapes[unit];
        if (!escape) {
            *out++ = static_cast<char16_t>(unit);
        } else if (escape != 'u') {
            *out++ = u'\\';
            *out++ = static_cast<char16_t>(escape);
        } else {
            *out++ = u'\\';
            *out++ = u'u';
            *out++ = u'0';
            *out++ = u'0';
            *out++ = static_cast<char16_t>(kLowerHexDigits[unit >> 4]);
            *out++ = static_cast<char16_t>(kLowerHexDigits[unit & 15]);
        }
    };
    // Runs of units written as themselves go by blocks where a block is left and fits the chunk
    // (the units after the last whole block go one by one without the call).
    auto copyPlain = [&](const auto* units, int32_t i) {
        constexpr size_t kBlockUnits = 16 / sizeof(*units);
        if (size_t(length - i) < kBlockUnits || size_t(m_tail->units.get() + m_tail->capacity - out) < 16)
            return 0;
        size_t copied = copyPlainUnits(units + i, size_t(length - i), out);
        out += copied;
        return static_cast<int32_t>(copied);
    };
    // The units, testing for room before each one when `checked`.
    auto putAll = [&](auto checked) {
        if (text->is8Bit()) {
            const uint8_t* units = text->units8();
            for (int32_t i = 0; i < length; ++i) {
                if constexpr (decltype(checked)::value)
                    room();
                i += copyPlain(units, i);
                if (i == length)
                    break;
                put(units[i]);
            }
            return;
        }
        const char16_t* units = text->units16();
        for (int32_t i = 0; i < length; ++i) {
            if constexpr (decltype(checked)::value)
                room();
            i += copyPlain(units, i);
            if (i == length)
                break;
            uint32_t unit = units[i];
            if (unit >= 0xD800 && unit <= 0xDFFF) {
                // A pair is kept; a lone surrogate has no UTF-8 form and is written as U+FFFD, as
                // every UTF-8 copy of a string writes it.
                if (unit <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                    *out++ = static_cast<char16_t>(unit);
                    *out++ = units[++i];
                    widest = std::max(widest, static_cast<char16_t>(unit));
                    continue;
                }
                unit = 0xFFFD;
            }
            put(unit);
        }
    };
    *out++ = u'"';
    if (roomy) {
        putAll(std::false_type());
    } else {
        putAll(std::true_type());
        room();
    }
    *out++ = u'"';
    commit();
    m_widest = widest;
}

} // namespace mvmplus
