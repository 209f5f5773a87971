#include "runtime/vm/builtins/JsonParser.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/base/NumberText.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/DynamicPropertyTable.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <array>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mvmplus {

namespace {

// Tokens: one character each. A string is '"', a number '0', a literal 't', 'f' or 'n', the end 0.
constexpr char kStringToken = '"';
constexpr char kNumberToken = '0';
constexpr char kEndToken = 0;

constexpr uint64_t kTwoTo53 = uint64_t(1) << 53;
constexpr int32_t kLargestExactPowerOfTen = 22;
constexpr double kExactPowersOfTen[kLargestExactPowerOfTen + 1] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,
    1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };

// What an ASCII unit between tokens is, by one table look-up: white space, a punctuation token, or
// (0) the start of another token or of none.
constexpr uint8_t kWhiteSpace = 1;
constexpr uint8_t kPunctuation = 2;
constexpr auto kAsciiKinds = [] {
    std::array<uint8_t, 0x80> kinds {};
    for (char unit : { ' ', '\t', '\n', '\r' })
        kinds[size_t(unit)] = kWhiteSpace;
    for (char unit : { ',', ':', '{', '}', '[', ']' })
        kinds[size_t(unit)] = kPunctuation;
    return kinds;
}();

bool isDigit(uint32_t unit) { return unit >= '0' && unit <= '9'; }
bool isSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
bool isHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The members of the objects being read as key/value atom pairs and the elements of the arrays
// being read as single atoms, the innermost container's last. They live in the collector's stack
// memory, which reaps and the final marking phase scan, so a value stays alive until its container
// holds it. Growth moves the atoms to an area twice as large; the areas are given back when the
// text is read.
class MemberStack {
public:
    explicit MemberStack(tbgc::GC* gc)
        : m_gc(gc)
        , m_bottom(gc->stackPosition())
    {
    }
    ~MemberStack() { m_gc->stackPopTo(m_bottom); }
    MemberStack(const MemberStack&) = delete;
    MemberStack& operator=(const MemberStack&) = delete;

    // In atoms: twice the pairs.
    size_t size() const { return m_size; }
    const Atom* from(size_t index) const { return m_atoms + index; }
    void push(Atom key, Atom value)
    {
        if (m_capacity - m_size < 2)
            grow();
        m_atoms[m_size++] = key;
        m_atoms[m_size++] = value;
    }
    void push(Atom element)
    {
        if (m_capacity == m_size)
            grow();
        m_atoms[m_size++] = element;
    }
    void popTo(size_t size) { m_size = size; }

private:
    void grow()
    {
        size_t capacity = m_capacity ? 2 * m_capacity : kFirstCapacity;
        tbgc::GCStackPosition below;
        auto* atoms = static_cast<Atom*>(m_gc->stackAlloc(capacity * sizeof(Atom), below));
        std::copy_n(m_atoms, m_size, atoms);
        m_atoms = atoms;
        m_capacity = capacity;
    }

    static constexpr size_t kFirstCapacity = 32;
    tbgc::GC* m_gc;
    tbgc::GCStackPosition m_bottom;
    Atom* m_atoms = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// Reads the source's own code units: 8-bit (Latin-1) or 16-bit. The text is read as its UTF-8 form
// would be, so a surrogate that is not half of a pair stands for U+FFFD inside a string.
template <typename Unit> class Reader {
public:
    Reader(Toplevel* toplevel, String* source)
        : m_toplevel(toplevel)
        , m_core(toplevel->core())
        , m_source(source)
        , m_units(static_cast<const Unit*>(source->units()))
        , m_end(m_units + source->length())
        , m_position(m_units)
        , m_arrays(ArrayClass::of(toplevel))
        , m_objects(toplevel->objectClass())
        , m_members(m_core->gc())
    {
    }

    Atom readText()
    {
        nextToken();
        Atom value = readValue();
        if (m_token != kEndToken)
            fail();
        return value;
    }

private:
    [[noreturn]] void fail() const { m_toplevel->throwSyntaxError(kErrorJsonInvalidInput); }

    // ---- the scanner ----

    // `name`: a string token is a member name, answered interned. White space and punctuation,
    // most of the tokens, are read here; the other tokens by scanToken.
    [[gnu::always_inline]] void nextToken(bool name = false)
    {
        for (; m_position < m_end && *m_position < 0x80; ++m_position) {
            uint32_t unit = *m_position;
            uint8_t kind = kAsciiKinds[unit];
            if (kind == kPunctuation) {
                ++m_position;
                m_token = static_cast<char>(unit);
                return;
            }
            if (kind != kWhiteSpace)
                break;
        }
        scanToken(name);
    }

    // A token other than punctuation, at the first unit after white space.
    [[gnu::noinline]] void scanToken(bool name)
    {
        if (m_position == m_end) {
            m_token = kEndToken;
            return;
        }
        uint32_t unit = *m_position;
        switch (unit) {
        case 't':
            matchLiteral("true");
            return;
        case 'f':
            matchLiteral("false");
            return;
        case 'n':
            matchLiteral("null");
            return;
        case '"':
            scanString(name);
            return;
        default:
            if (unit == '-' || isDigit(unit)) {
                scanNumber();
                return;
            }
            fail();
        }
    }

    void matchLiteral(const char* literal)
    {
        m_token = literal[0];
        for (const char* p = literal; *p; ++p, ++m_position) {
            if (m_position == m_end || *m_position != static_cast<uint8_t>(*p))
                fail();
        }
    }

    // A number of at most 19 digits without an exponent whose digits make at most 2^53, with at
    // most 22 after the point, is the digits divided by an exact power of ten: the one rounding the
    // general conversion makes for it too. Other numbers go through the general conversion.
    void scanNumber()
    {
        const Unit* start = m_position;
        bool negative = *m_position == '-';
        if (negative)
            ++m_position;
        const Unit* digitsStart = m_position;
        uint64_t digits = 0;
        requireDigits(digits);
        int32_t fractionDigits = 0;
        if (m_position < m_end && *m_position == '.') {
            ++m_position;
            const Unit* fractionStart = m_position;
            requireDigits(digits);
            fractionDigits = static_cast<int32_t>(m_position - fractionStart);
        }
        bool exact = m_position - digitsStart - (fractionDigits ? 1 : 0) <= 19 && digits <= kTwoTo53
            && fractionDigits <= kLargestExactPowerOfTen;
        if (m_position < m_end && (*m_position == 'e' || *m_position == 'E')) {
            exact = false;
            ++m_position;
            if (m_position < m_end && (*m_position == '+' || *m_position == '-'))
                ++m_position;
            requireDigits(digits);
        }
        if (exact && !fractionDigits && digits <= uint64_t(kAtomIntegerMax) && !(negative && digits == 0)) {
            // What numberAtom makes of the integer, without the conversion.
            auto integer = static_cast<int32_t>(digits);
            m_value = integerAtom(negative ? -integer : integer);
            m_token = kNumberToken;
            return;
        }
        double value;
        if (exact) {
            value = static_cast<double>(digits);
            if (fractionDigits)
                value /= kExactPowersOfTen[fractionDigits];
            if (negative)
                value = -value;
        } else {
            value = stringToNumber<Unit>(start, static_cast<int32_t>(m_position - start));
        }
        m_value = numberAtom(m_core, value);
        m_token = kNumberToken;
    }

    // Skips one or more digits, adding them to `digits` (which wraps past 19 digits; callers then
    // take the general conversion).
    void requireDigits(uint64_t& digits)
    {
        if (m_position == m_end || !isDigit(*m_position))
            fail();
        while (m_position < m_end && isDigit(*m_position))
            digits = digits * 10 + (*m_position++ - '0');
    }

    // A run of the source without escapes and lone surrogates is a substring of the source (a
    // name is looked up among the interned strings without making one); any other string is
    // collected unit by unit.
    void scanString(bool name)
    {
        ++m_position;
        const Unit* runStart = m_position;
        bool copied = false;
        for (;;) {
            m_position = skipPlainUnits(m_position, m_end);
            if (m_position == m_end)
                fail();
            uint32_t unit = *m_position;
            if (unit == '"')
                break;
            if (unit < 0x20)
                fail();
            if (unit == '\\') {
                startCopy(copied, runStart);
                ++m_position;
                if (m_position == m_end)
                    fail();
                appendEscape();
                runStart = m_position;
                continue;
            }
            if constexpr (sizeof(Unit) == 2) {
                if (isSurrogate(unit)) {
                    if (isHighSurrogate(unit) && m_position + 1 < m_end && isLowSurrogate(m_position[1])) {
                        m_position += 2;
                        continue;
                    }
                    startCopy(copied, runStart);
                    m_buffer.push_back(u'\uFFFD');
                    runStart = ++m_position;
                    continue;
                }
            }
            ++m_position;
        }
        if (!copied && name) {
            m_value = stringAtom(internedName(runStart, m_position));
        } else if (!copied) {
            String*& known = knownText(m_values, runStart, m_position);
            if (!known || !sameText(known, runStart, m_position))
                known = substringAt(runStart, m_position);
            m_value = stringAtom(known);
        } else {
            m_buffer.append(runStart, m_position);
            const char16_t* text = m_buffer.data();
            const char16_t* textEnd = text + m_buffer.size();
            if (name) {
                m_value = stringAtom(
                    m_core->internString(m_core->newStringUTF16(text, static_cast<int32_t>(textEnd - text))));
            } else {
                String*& known = knownText(m_values, text, textEnd);
                if (!known || !sameText(known, text, textEnd))
                    known = m_core->newStringUTF16(text, static_cast<int32_t>(textEnd - text));
                m_value = stringAtom(known);
            }
        }
        ++m_position;
        m_token = kStringToken;
    }

    // A unit a string holds as itself: not the quote, the backslash, a control unit or a surrogate.
    static bool isPlainUnit(uint32_t unit)
    {
        return unit >= 0x20 && unit != '"' && unit != '\\' && (sizeof(Unit) == 1 || !isSurrogate(unit));
    }

    // The first unit at or after `from` that is not plain, or `end`; whole blocks of 16 bytes at a
    // time where the instructions allow.
    static const Unit* skipPlainUnits(const Unit* from, const Unit* end)
    {
#if defined(__SSE2__)
        constexpr size_t kBlockUnits = 16 / sizeof(Unit);
        while (size_t(end - from) >= kBlockUnits) {
            __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            __m128i special;
            if constexpr (sizeof(Unit) == 1) {
                special = _mm_or_si128(_mm_cmpeq_epi8(_mm_subs_epu8(units, _mm_set1_epi8(0x1F)), _mm_setzero_si128()),
                    _mm_or_si128(
                        _mm_cmpeq_epi8(units, _mm_set1_epi8('"')), _mm_cmpeq_epi8(units, _mm_set1_epi8('\\'))));
            } else {
                __m128i control = _mm_cmpeq_epi16(_mm_subs_epu16(units, _mm_set1_epi16(0x1F)), _mm_setzero_si128());
                __m128i surrogate = _mm_cmpeq_epi16(
                    _mm_and_si128(units, _mm_set1_epi16(short(0xF800))), _mm_set1_epi16(short(0xD800)));
                special = _mm_or_si128(_mm_or_si128(control, surrogate),
                    _mm_or_si128(
                        _mm_cmpeq_epi16(units, _mm_set1_epi16('"')), _mm_cmpeq_epi16(units, _mm_set1_epi16('\\'))));
            }
            if (int mask = _mm_movemask_epi8(special))
                return from + __builtin_ctz(unsigned(mask)) / sizeof(Unit);
            from += kBlockUnits;
        }
#endif
        while (from < end && isPlainUnit(*from))
            ++from;
        return from;
    }

    // Moves from a run of the source to collecting units: the run so far goes into the buffer.
    void startCopy(bool& copied, const Unit* runStart)
    {
        if (!copied) {
            m_buffer.clear();
            copied = true;
        }
        m_buffer.append(runStart, m_position);
    }

    // The slot of a text among the strings met before in this text, by its length and first and
    // last units.
    template <typename TextUnit> static String*& knownText(String** slots, const TextUnit* start, const TextUnit* end)
    {
        auto length = static_cast<uint32_t>(end - start);
        uint32_t mix = length ? length * 0x9E3779B1u + uint32_t(start[0]) * 0x85EBCA6Bu + uint32_t(end[-1]) : 0;
        return slots[(mix * 0x9E3779B1u) >> (32 - kKnownSlotBits)];
    }

    template <typename TextUnit> static bool sameText(const String* known, const TextUnit* start, const TextUnit* end)
    {
        return uint32_t(known->length()) == uint32_t(end - start)
            && (known->is8Bit() ? std::equal(start, end, known->units8()) : std::equal(start, end, known->units16()));
    }

    // The interned string of a name in the source, through the names met before in this text.
    String* internedName(const Unit* start, const Unit* end)
    {
        String*& known = knownText(m_names, start, end);
        if (known && sameText(known, start, end))
            return known;
        known = m_core->internSubstring(
            m_source, static_cast<int32_t>(start - m_units), static_cast<int32_t>(end - m_units));
        return known;
    }

    String* substringAt(const Unit* start, const Unit* end)
    {
        return m_source->substring(static_cast<int32_t>(start - m_units), static_cast<int32_t>(end - m_units));
    }

    void appendEscape()
    {
        uint32_t unit = *m_position++;
        switch (unit) {
        case '"':
        case '/':
        case '\\':
            m_buffer.push_back(static_cast<char16_t>(unit));
            return;
        case 'b':
            m_buffer.push_back(u'\b');
            return;
        case 'f':
            m_buffer.push_back(u'\f');
            return;
        case 'n':
            m_buffer.push_back(u'\n');
            return;
        case 'r':
            m_buffer.push_back(u'\r');
            return;
        case 't':
            m_buffer.push_back(u'\t');
            return;
        case 'u': {
            uint32_t value = 0;
            for (int i = 0; i < 4; ++i) {
                int32_t digit = m_position < m_end && *m_position < 0x80
                    ? tapestry::hexDigitValue(static_cast<uint8_t>(*m_position))
                    : -1;
                if (digit < 0)
                    fail();
                value = value * 16 + static_cast<uint32_t>(digit);
                ++m_position;
            }
            m_buffer.push_back(static_cast<char16_t>(value));
            return;
        }
        default:
            fail();
        }
    }

    // ---- values ----

    Atom readValue()
    {
        m_core->checkNativeStack(m_toplevel);
        switch (m_token) {
        case kStringToken:
        case kNumberToken: {
            Atom value = m_value;
            nextToken();
            return value;
        }
        case 't':
            nextToken();
            return trueAtom;
        case 'f':
            nextToken();
            return falseAtom;
        case 'n':
            nextToken();
            return nullObjectAtom;
        case '[':
            return readArray();
        case '{':
            return readObject();
        default:
            fail();
        }
    }

    // A member's or element's value: strings and numbers, the most common, without the call.
    [[gnu::always_inline]] Atom readMemberValue()
    {
        if (m_token == kStringToken || m_token == kNumberToken) {
            Atom value = m_value;
            nextToken();
            return value;
        }
        return readValue();
    }

    // The first elements are gathered first, so that a short array's list is allocated once at its
    // length. A longer array takes them and then its further elements directly, so that the
    // collector's stack memory, which every reap scans, holds few of them.
    Atom readArray()
    {
        nextToken();
        if (m_token == ']') {
            nextToken();
            return m_arrays->newArrayWithCapacity(0)->toAtom();
        }
        size_t first = m_members.size();
        ArrayObject* array = nullptr;
        for (;;) {
            Atom value = readMemberValue();
            if (array) {
                array->push(value);
            } else {
                m_members.push(value);
                if (m_members.size() - first == kGatheredElements) {
                    array = m_arrays->newArrayFromAtoms(kGatheredElements, m_members.from(first));
                    m_members.popTo(first);
                }
            }
            if (m_token == ']')
                break;
            if (m_token != ',')
                fail();
            nextToken();
            if (m_token == ']')
                fail();
        }
        if (!array) {
            array = m_arrays->newArrayFromAtoms(static_cast<uint32_t>(m_members.size() - first), m_members.from(first));
            m_members.popTo(first);
        }
        nextToken();
        return array->toAtom();
    }

    // The members are gathered first and given to the object together, so that its table is
    // allocated once at its final size (with the layout member-by-member stores would make).
    Atom readObject()
    {
        // A plain Object: Object's constructor does nothing, so the object is made directly.
        BaseObject* object = BaseObject::create(m_objects->ivtable(), m_objects->prototype());
        nextToken(true);
        if (m_token == '}') {
            nextToken();
            return object->toAtom();
        }
        size_t first = m_members.size();
        for (;;) {
            if (m_token != kStringToken)
                fail();
            Atom key = dynamicPropertyKey(atomString(m_value));
            nextToken();
            if (m_token != ':')
                fail();
            nextToken();
            Atom value = readMemberValue();
            m_members.push(key, value);
            if (m_token == '}')
                break;
            if (m_token != ',')
                fail();
            nextToken(true);
            if (m_token == '}')
                fail();
        }
        object->putDynamicProperties(m_members.from(first), static_cast<uint32_t>((m_members.size() - first) / 2));
        m_members.popTo(first);
        nextToken();
        return object->toAtom();
    }

    Toplevel* m_toplevel;
    MvmCore* m_core;
    String* m_source;
    const Unit* m_units;
    const Unit* m_end;
    const Unit* m_position;
    char m_token = kEndToken;
    Atom m_value = undefinedAtom;
    std::u16string m_buffer;
    // Names and string values met in this text by their length and first and last units: a
    // repeated value is the same (immutable) string. The Reader lives on the stack, where the
    // collector sees these pointers; every value met stays in the value being read until the end.
    static constexpr int kKnownSlotBits = 6;
    String* m_names[size_t(1) << kKnownSlotBits] = {};
    String* m_values[size_t(1) << kKnownSlotBits] = {};
    // Elements gathered before an array is made.
    static constexpr uint32_t kGatheredElements = 16;
    ArrayClass* m_arrays;
    ClassClosure* m_objects;
    MemberStack m_members;
};

} // namespace

Atom JsonParser::parse(Toplevel* toplevel, String* text)
{
    if (text->is8Bit())
        return Reader<uint8_t>(toplevel, text).readText();
    return Reader<char16_t>(toplevel, text).readText();
}

} // namespace mvmplus
