/*
 * Parses a CFF font program into the values and INDEX positions the glyph code needs. open walks
 * the header, the leading INDEXes and the top DICT, then reads the private DICT, or for a
 * CID-keyed font the INDEX of font DICTs. parseDict pushes typed operands on an OperandStack until
 * an operator pops them into the font's fields. For a CID-keyed font selectFontDict must run
 * before a glyph is interpreted, because it swaps in that glyph's matrix, private values and local
 * subroutines. Failures gather in the font's error word, which stops the parsing loops.
 */
#include "runtime/fonts/cff/CffFont.h"

#include "runtime/fonts/sfnt/FontError.h"
#include "runtime/fonts/sfnt/FontTable.h"

namespace tapestry::fonts {

// ---- OperandStack ----

void OperandStack::fail(int32_t site) { setFontError(m_errorWord, site, kModuleOperandStack, kErrorStackOrIndex); }

// A full stack keeps what it has and loses the new value. The type is stored beside the value
// because the pops need it to rescale.
void OperandStack::push(int32_t v, Type type)
{
    if (m_count >= kCapacity) {
        fail(1);
        return;
    }
    m_values[m_count] = v;
    m_types[m_count] = type;
    ++m_count;
}

int32_t OperandStack::toFixed(int32_t v, Type type)
{
    switch (type) {
    case kInteger:
        // Shifted as unsigned so that a large integer wraps instead of overflowing a signed shift.
        return static_cast<int32_t>(static_cast<uint32_t>(v) << 16);
    case kFraction:
        // From 2.30 to 16.16, with 8192 as half of the 14 bits dropped: 0.5 goes from 536870912 to
        // 32768.
        return static_cast<int32_t>((static_cast<int64_t>(v) + 8192) >> 14);
    default:
        return v;
    }
}

int32_t OperandStack::popInteger()
{
    // Counts, offsets and string numbers must be integers, so a real operand fails here and stays
    // on the stack.
    if (m_count == 0 || m_types[m_count - 1] != kInteger) {
        fail(2);
        return 0;
    }
    return m_values[--m_count];
}

int32_t OperandStack::popFixed()
{
    if (m_count == 0) {
        fail(3);
        return 0;
    }
    --m_count;
    return toFixed(m_values[m_count], m_types[m_count]);
}

int32_t OperandStack::popFraction()
{
    if (m_count == 0) {
        fail(4);
        return 0;
    }
    --m_count;
    const int32_t v = m_values[m_count];
    switch (m_types[m_count]) {
    case kInteger:
        // 2.30 holds -2 up to just under 2: integer 1 becomes 0x40000000, while larger ones lose
        // their high bits.
        return static_cast<int32_t>(static_cast<uint32_t>(v) << 30);
    case kFixed:
        return static_cast<int32_t>(static_cast<uint32_t>(v) << 14);
    default:
        return v;
    }
}

int32_t OperandStack::fixedAt(int32_t i)
{
    // Counts from the bottom of the stack and removes nothing, so operands can be read in the
    // order they were pushed.
    if (i < 0 || i >= m_count) {
        fail(5);
        return 0;
    }
    return toFixed(m_values[i], m_types[i]);
}

void OperandStack::drop(int32_t n)
{
    // Asking for more than there is empties the stack as well as failing. n must not be negative,
    // or the count would grow.
    if (n > m_count) {
        fail(6);
        m_count = 0;
        return;
    }
    m_count -= n;
}

// ---- Real numbers ----

namespace {

// A mantissa below this can take one more digit: 214748363 * 10 + 9 is 2147483639, which still
// fits in 31 bits.
constexpr int32_t kMantissaLimit = 214748364;

// mantissa * 10^exponent as an integer, 16.16 or 2.30 operand.
void pushDecimal(OperandStack& stack, uint32_t mantissa, int32_t exponent, bool negative)
{
    // The exponent must be 0 or less here. At 10^-19 even the largest mantissa, about 2.1e9, is
    // less than half a step of 2.30, so the result is zero.
    if (exponent < -18) {
        stack.pushFixed(0);
        return;
    }
    // 32.32 fixed point.
    uint64_t value = static_cast<uint64_t>(mantissa) << 32;
    // Five decimal places go at a time, rounded, and the divisor below takes the last four at most
    // in one division.
    while (exponent <= -5) {
        value = (value + 50000) / 100000;
        exponent += 5;
    }
    uint64_t divisor = 1;
    while (exponent < 0) {
        divisor *= 10;
        ++exponent;
    }
    value = (value + divisor / 2) / divisor;
    auto sign = [negative](int64_t v) { return static_cast<int32_t>(negative ? -v : v); };
    // From this bound on, rounding to 16.16 would reach 32768 and overflow, so the number becomes
    // a rounded integer.
    if (value >= (uint64_t(32767) << 32) + 0xFFFF8000u) {
        // Half a unit is added before the shift, so 40000.4 becomes 40000.
        stack.pushInteger(sign(static_cast<int64_t>((value + 0x80000000u) >> 32)));
    } else if (value < (uint64_t(2) << 32) && (value & 0xFFFF) != 0) {
        // Small values that 16.16 cannot hold exactly keep 30 fraction bits. 0.001 arrives as
        // 4294967 and becomes 1073742, while 0.5 has no low bits and stays 16.16.
        stack.pushFraction(sign(static_cast<int64_t>((value + 2) >> 2)));
    } else {
        stack.pushFixed(sign(static_cast<int64_t>((value + 0x8000) >> 16)));
    }
}

} // namespace

// Reads packed decimal digits, two nibbles to a byte, and leaves position after the last byte
// used. The bytes E2 A2 5F are minus, 2, point, 2, 5, end: mantissa 225 with exponent -2, pushed
// as -2.25.
void CffFont::parseReal(int32_t& errorWord, FontTable* table, uint32_t& position, OperandStack& stack)
{
    auto fail = [&](int32_t site) { setFontError(errorWord, site, kModuleCffFont, kErrorMalformed); };
    uint32_t mantissa = 0;
    int32_t exponent = 0; // decimal exponent from the digits
    int32_t written = 0; // the exponent after the E marker
    bool negative = false;
    bool negativeExponent = false;
    bool point = false;
    bool exponentSeen = false;
    bool saturated = false;
    bool first = true;
    while (!errorWord) {
        const uint32_t byte = table->readU8(errorWord, position++);
        if (errorWord)
            return;
        for (int32_t half = 0; half < 2; ++half) {
            // High nibble first. An end mark in the high half returns at once, and the low half is
            // never looked at.
            const uint32_t n = half == 0 ? byte >> 4 : byte & 0xF;
            if (n <= 9) {
                if (exponentSeen) {
                    // The first test keeps the multiplication in the second from overflowing.
                    if (written > 214748363 / 10 || written * 10 + static_cast<int32_t>(n) > 214748363) {
                        fail(20);
                        return;
                    }
                    written = written * 10 + static_cast<int32_t>(n);
                } else if (!saturated && mantissa < static_cast<uint32_t>(kMantissaLimit)) {
                    mantissa = mantissa * 10 + n;
                    if (point)
                        --exponent;
                } else {
                    // The mantissa is full: the first digit left out rounds it, later ones do not,
                    // and those before the point still count as a factor of ten. 3.1415926535 ends
                    // as 314159265 with exponent -8.
                    if (!saturated && n >= 5)
                        ++mantissa;
                    saturated = true;
                    if (!point)
                        ++exponent;
                }
            } else if (n == 0xA) {
                // A second point is refused, and so is a point inside the exponent.
                if (point || exponentSeen) {
                    fail(21);
                    return;
                }
                point = true;
            } else if (n == 0xB || n == 0xC) {
                if (exponentSeen) {
                    fail(22);
                    return;
                }
                exponentSeen = true;
                negativeExponent = n == 0xC;
            } else if (n == 0xE) {
                // The minus sign is accepted only as the very first nibble; a negative exponent
                // has its own marker.
                if (!first) {
                    fail(23);
                    return;
                }
                negative = true;
            } else if (n == 0xF) {
                // The places after the point and the written exponent are added: 1.5E3 has
                // mantissa 15 and -1 + 3 = 2, so it becomes 1500.
                const int64_t total = static_cast<int64_t>(exponent) + (negativeExponent ? -written : written);
                if (total > 0x7FFFFFFF || total < -0x7FFFFFFF) {
                    fail(24);
                    return;
                }
                int32_t e = static_cast<int32_t>(total);
                for (; e > 0; --e) {
                    // Checked before each multiplication, so a number too large fails instead of
                    // wrapping.
                    if (mantissa > 214748363) {
                        fail(25);
                        return;
                    }
                    mantissa *= 10;
                }
                pushDecimal(stack, mantissa, e, negative);
                return;
            } else {
                fail(26);
                return;
            }
            first = false;
        }
    }
}

// ---- CffFont ----

CffFont::CffFont(FontAllocator& memory, FontTable* table)
    : m_memory(memory)
    , m_table(table)
{
}

void CffFont::fail(int32_t site) { setFontError(m_error, site, kModuleCffFont, kErrorMalformed); }

// Puts back the values a private DICT may leave out, so nothing carries over from the font DICT
// used before. The blue values are 16.16: 2597 is about 0.0396, and the other two are 7 and 1. A
// stem of -1 means not given.
void CffFont::resetPrivate()
{
    m_private = CffPrivate {};
    m_private.blueScale = 2597;
    m_private.blueShift = 7 << 16;
    m_private.blueFuzz = 1 << 16;
    m_private.stdHW = -1;
    m_private.stdVW = -1;
    m_localSubrs = CffIndex {};
}

CffFont* CffFont::open(FontAllocator& memory, int32_t& errorWord, FontTable* table)
{
    if (!table) {
        setFontError(errorWord, 1, kModuleCffFont, kErrorMissingTable);
        return nullptr;
    }
    CffFont* font = fontNew<CffFont>(memory, memory, table);
    if (!font) {
        setFontError(errorWord, 2, kModuleCffFont, kErrorAllocation);
        return nullptr;
    }
    // 0.001 in 2.30, which stays in force when the top DICT has no matrix.
    font->m_fontMatrix = CffMatrix { 1073742, 0, 0, 1073742, 0, 0 };
    font->resetPrivate();
    // The helpers report into the font's own word; it is copied to the caller's once, at the end.
    int32_t& error = font->m_error;
    for (uint32_t i = 0; i < 4; ++i)
        font->m_header[i] = static_cast<uint8_t>(table->readU8(error, font->m_base + i));
    // The first header byte is the major version, and only 1 is accepted.
    if (!error && font->m_header[0] != 1)
        font->fail(3);
    if (!error) {
        // The third header byte is the header's size, so the first INDEX is found even after a
        // longer header.
        font->m_names = font->readIndex(font->m_base + font->m_header[2]);
        if (!error && font->m_names.count != 1)
            font->fail(4);
    }
    if (!error) {
        // These INDEXes have no offsets of their own: each starts where the one before ends, so
        // they must be read in this order.
        font->m_topDicts = font->readIndex(font->m_names.end);
        font->m_strings = font->readIndex(font->m_topDicts.end);
        font->m_globalSubrs = font->readIndex(font->m_strings.end);
    }
    if (!error) {
        Range top = font->indexEntry(font->m_topDicts, 0);
        if (!error)
            font->parseDict(top.offset, top.length);
    }
    if (!error && font->m_charStringsOffset == 0)
        font->fail(5);
    if (!error) {
        // Saved because selectFontDict starts each font DICT from the top DICT's matrix.
        font->m_topFontMatrix = font->m_fontMatrix;
        font->m_charStrings = font->readIndex(font->m_charStringsOffset);
    }
    if (!error) {
        if (font->m_cidKeyed) {
            if (font->m_fdArrayOffset != 0) {
                font->m_fdArray = font->readIndex(font->m_fdArrayOffset);
                // A font DICT number taken from the glyph selection is a single byte, so no more
                // than 256 can be addressed.
                if (!error && (font->m_fdArray.count < 1 || font->m_fdArray.count > 256))
                    font->fail(6);
            }
        } else {
            // Only fonts that are not CID-keyed have their private DICT read now; the others load
            // one for each font DICT chosen.
            font->parsePrivate();
        }
    }
    if (error) {
        setFontError(errorWord, error);
        fontDelete(memory, font);
        return nullptr;
    }
    return font;
}

void CffFont::close(CffFont* font)
{
    if (font)
        fontDelete(font->m_memory, font);
}

// Big-endian, 1 to 4 bytes: 01 2C with size 2 gives 300.
uint32_t CffFont::readOffset(uint32_t position, uint32_t size)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < size; ++i)
        value = (value << 8) | m_table->readU8(m_error, position + i);
    return value;
}

CffIndex CffFont::readIndex(uint32_t offset)
{
    CffIndex index;
    index.count = m_table->readU16(m_error, offset);
    if (m_error)
        return CffIndex {};
    // An empty INDEX is just its two count bytes, with no offset size or offsets after them.
    if (index.count == 0) {
        index.end = offset + 2;
        return index;
    }
    index.offSize = m_table->readU8(m_error, offset + 2);
    if (index.offSize < 1 || index.offSize > 4) {
        fail(7);
        index.offSize = 1;
    }
    index.offsetsStart = offset + 3;
    // Offsets in an INDEX count from 1, so the base is the byte before the data. At offset 100
    // with 2 entries and offset size 1, the offsets lie at 103 to 105, the base is 105 and the
    // data starts at 106.
    index.dataBase = offset + 2 + index.offSize * (index.count + 1);
    // The offset after the last entry marks the end of the data.
    index.end = index.dataBase + readOffset(index.offsetsStart + index.count * index.offSize, index.offSize);
    return index;
}

CffFont::Range CffFont::indexEntry(const CffIndex& index, uint32_t i)
{
    // An INDEX stores count + 1 offsets, so reading offset i + 1 below is valid for the last entry
    // too.
    if (i >= index.count) {
        fail(8);
        return Range {};
    }
    const uint32_t start = readOffset(index.offsetsStart + i * index.offSize, index.offSize);
    const uint32_t end = readOffset(index.offsetsStart + (i + 1) * index.offSize, index.offSize);
    if (m_error)
        return Range {};
    // Offset 0 would point before the data. Equal offsets pass and give an empty entry.
    if (start == 0 || end < start || static_cast<uint64_t>(index.dataBase) + end > 0xFFFFFFFFu) {
        fail(9);
        return Range {};
    }
    return Range { index.dataBase + start, end - start };
}

void CffFont::parsePrivate()
{
    if (m_privateOffset == 0) {
        fail(10);
        return;
    }
    // Copied first because parseDict may write the member. The subroutine offset counts from the
    // start of the private DICT, not from the table.
    const uint32_t privateOffset = m_privateOffset;
    parseDict(privateOffset, m_privateSize);
    if (!m_error && m_private.subrsOffset != 0)
        m_localSubrs = readIndex(privateOffset + m_private.subrsOffset);
}

namespace {

// Pops up to limit values (the topmost extra ones dropped) into the array in operand order, then
// accumulates the deltas.
int32_t popDeltaArray(OperandStack& stack, int32_t* values, int32_t limit)
{
    int32_t n = stack.count();
    if (n > limit) {
        stack.drop(n - limit);
        n = limit;
    }
    // Filled from the back because the last operand is on top. The running sums then turn -15 15
    // 500 10 into -15 0 500 510.
    for (int32_t i = n - 1; i >= 0; --i)
        values[i] = stack.popFixed();
    for (int32_t i = 1; i < n; ++i)
        values[i] = static_cast<int32_t>(static_cast<uint32_t>(values[i]) + static_cast<uint32_t>(values[i - 1]));
    return n;
}

} // namespace

// The operators of one byte (the escape 12 aside): the top DICT's names, bounding box, unique id,
// charstrings and private DICT, and the private DICT's blues, stems, subroutines and widths.
void CffFont::applyDictOperator(uint32_t op, OperandStack& stack)
{
    CffPrivate& p = m_private;
    TopValues& t = m_top;
    switch (op) {
    case 0:
        // String operands are kept as numbers; nothing is looked up in the string INDEX here.
        t.version = stack.popInteger();
        break;
    case 1:
        t.notice = stack.popInteger();
        break;
    case 2:
        t.fullName = stack.popInteger();
        break;
    case 3:
        t.familyName = stack.popInteger();
        break;
    case 4:
        t.weight = stack.popInteger();
        break;
    case 5:
        // Popped from last to first, so the box ends up in the order it was written.
        for (int32_t i = 3; i >= 0; --i)
            t.fontBBox[i] = stack.popFixed();
        break;
    case 6:
        // The limits given to popDeltaArray must not exceed the sizes of the arrays in CffPrivate.
        p.blueCount = popDeltaArray(stack, p.blueValues, 14);
        break;
    case 7:
        p.otherCount = popDeltaArray(stack, p.otherBlues, 10);
        break;
    case 8:
        p.familyCount = popDeltaArray(stack, p.familyBlues, 14);
        break;
    case 9:
        p.familyOtherCount = popDeltaArray(stack, p.familyOtherBlues, 10);
        break;
    case 10:
        p.stdHW = stack.popFixed();
        break;
    case 11:
        p.stdVW = stack.popFixed();
        break;
    case 13:
        t.uniqueId = stack.popInteger();
        break;
    // Accepted without being stored; parseDict clears their operands.
    case 14:
    case 15:
    case 16:
        break;
    case 17:
        // Offsets in the file count from the start of the CFF data, and adding the base makes them
        // table positions.
        m_charStringsOffset = m_base + static_cast<uint32_t>(stack.popInteger());
        break;
    case 18:
        // The operands are written size first, offset second, so the offset comes off the stack
        // first.
        m_privateOffset = m_base + static_cast<uint32_t>(stack.popInteger());
        m_privateSize = static_cast<uint32_t>(stack.popInteger());
        break;
    case 19:
        // Left relative, because parsePrivate adds the private DICT's position.
        p.subrsOffset = static_cast<uint32_t>(stack.popInteger());
        break;
    case 20:
        p.defaultWidthX = stack.popFixed();
        break;
    case 21:
        p.nominalWidthX = stack.popFixed();
        break;
    default:
        break;
    }
}

// The escaped operators (12 x): the top DICT's other values, the font matrix and the CID values,
// and the private DICT's other blues and stems; the multiple-master and unknown ones fail.
void CffFont::applyEscapedDictOperator(uint32_t op, OperandStack& stack)
{
    // op is 0x100 plus the byte after the escape, which keeps these apart from the operators of
    // one byte.
    CffPrivate& p = m_private;
    TopValues& t = m_top;
    switch (op) {
    case 0x117: // BaseFontBlend
        break;
    case 0x100:
        t.copyright = stack.popInteger();
        break;
    case 0x101:
        t.isFixedPitch = stack.popInteger();
        break;
    case 0x102:
        t.italicAngle = stack.popFixed();
        break;
    case 0x103:
        t.underlinePosition = stack.popFixed();
        break;
    case 0x104:
        t.underlineThickness = stack.popFixed();
        break;
    case 0x105:
        t.paintType = stack.popInteger();
        break;
    case 0x106: {
        const int32_t type = stack.popInteger();
        if (type != 2 && type != 3)
            fail(12);
        break;
    }
    case 0x107: {
        CffMatrix& m = m_fontMatrix;
        // Read as 2.30 because a usual entry of 0.001 would be only about 65 steps in 16.16. The
        // six values come off the stack in reverse.
        m.ty = stack.popFraction();
        m.tx = stack.popFraction();
        m.d = stack.popFraction();
        m.c = stack.popFraction();
        m.b = stack.popFraction();
        m.a = stack.popFraction();
        m_fontMatrixSeen = true;
        break;
    }
    case 0x108:
        t.strokeWidth = stack.popFixed();
        break;
    case 0x109: {
        const int32_t scale = stack.popFixed();
        // A negative scale is ignored and the default, or an earlier value, remains.
        if (scale >= 0)
            p.blueScale = scale;
        break;
    }
    case 0x10A:
        p.blueShift = stack.popFixed();
        break;
    case 0x10B:
        p.blueFuzz = stack.popFixed();
        break;
    case 0x10C:
        p.stemSnapHCount = popDeltaArray(stack, p.stemSnapH, 12);
        break;
    case 0x10D:
        p.stemSnapVCount = popDeltaArray(stack, p.stemSnapV, 12);
        break;
    case 0x10F:
        stack.popFixed();
        break;
    case 0x110:
        if (stack.popInteger() != -1)
            fail(13);
        break;
    case 0x111:
        p.languageGroup = stack.popInteger();
        break;
    case 0x115:
        t.postScript = stack.popInteger();
        break;
    case 0x116:
        t.baseFontName = stack.popInteger();
        break;
    case 0x11E:
        // Written as registry, ordering, supplement and popped in reverse. This operator is what
        // makes the font CID-keyed, which sends open to the font DICT array.
        t.supplement = stack.popInteger();
        t.ordering = stack.popInteger();
        t.registry = stack.popInteger();
        m_cidKeyed = true;
        break;
    case 0x11F:
        t.cidFontVersion = stack.popFixed();
        break;
    case 0x120:
        t.cidFontRevision = stack.popInteger();
        break;
    case 0x121:
        if (stack.popInteger() != 0)
            fail(14);
        break;
    case 0x122:
        t.cidCount = stack.popInteger();
        break;
    case 0x123:
        t.uidBase = stack.popInteger();
        break;
    case 0x124:
        m_fdArrayOffset = m_base + static_cast<uint32_t>(stack.popInteger());
        break;
    case 0x125:
        m_fdSelectOffset = m_base + static_cast<uint32_t>(stack.popInteger());
        break;
    case 0x126:
        t.fontName = stack.popInteger();
        break;
    case 0x114: // SyntheticBase
    case 0x118: // the multiple-master operators and reserved values
    case 0x119:
    case 0x11A:
    case 0x11B:
    case 0x11C:
    case 0x11D:
    case 0x127: // Chameleon
        fail(15);
        break;
    default:
        // Numbers up to 0x129 without a case of their own, such as 0x10E, are passed over; higher
        // ones fail.
        if (op > 0x129)
            fail(16);
        break;
    }
}

// An operand at position (its first byte b read): pushed, and position past it; false when b starts
// an operator.
bool CffFont::readDictOperand(uint32_t b, uint32_t& position, OperandStack& stack)
{
    // One byte covers -107 to 107, with 139 standing for 0.
    if (b >= 32 && b <= 246) {
        stack.pushInteger(static_cast<int32_t>(b) - 139);
        return true;
    }
    if (b >= 247 && b <= 254) {
        const int32_t b1 = static_cast<int32_t>(m_table->readU8(m_error, position++));
        // Two bytes continue from there: 247 followed by 0 is 108, 250 followed by 255 is 1131,
        // and 251 followed by 0 is -108.
        const int32_t v = b <= 250 ? (static_cast<int32_t>(b) - 247) * 256 + b1 + 108
                                   : -(static_cast<int32_t>(b) - 251) * 256 - b1 - 108;
        stack.pushInteger(v);
        return true;
    }
    if (b == 28) {
        stack.pushInteger(m_table->readS16(m_error, position));
        position += 2;
        return true;
    }
    if (b == 29) {
        stack.pushInteger(m_table->readS32(m_error, position));
        position += 4;
        return true;
    }
    if (b == 30) {
        // parseReal moves position itself, since only its end mark tells how long the number is.
        parseReal(m_error, m_table, position, stack);
        return true;
    }
    return false;
}

void CffFont::parseDict(uint32_t offset, uint32_t length)
{
    OperandStack stack(m_error);
    // Summed in 64 bits so that a large offset plus length cannot wrap to a small end.
    const uint64_t end = static_cast<uint64_t>(offset) + length;
    uint32_t position = offset;
    while (!m_error && position < end) {
        const uint32_t b = m_table->readU8(m_error, position++);
        if (m_error)
            break;
        if (readDictOperand(b, position, stack))
            continue;
        // These byte values are neither operands nor operators in a DICT.
        if ((b >= 22 && b <= 27) || b == 31 || b == 255) {
            fail(11);
            break;
        }
        if (b == 12)
            applyEscapedDictOperator(0x100 | m_table->readU8(m_error, position++), stack);
        else
            applyDictOperator(b, stack);
        // Each operator starts with an empty stack, so surplus operands cannot leak into the next
        // one.
        stack.clear();
    }
    // An operand or escape that crosses the end has used bytes that are not part of this DICT.
    if (!m_error && position > end)
        fail(17);
}

int32_t CffFont::fdForGlyph(uint32_t glyph)
{
    // Without a selection table, glyphs use font DICT 0.
    if (m_fdSelectOffset == 0)
        return 0;
    const uint32_t format = m_table->readU8(m_error, m_fdSelectOffset);
    // Format 0 holds one byte for each glyph, right after the format byte.
    if (format == 0)
        return static_cast<int32_t>(m_table->readU8(m_error, m_fdSelectOffset + 1 + glyph));
    if (format != 3) {
        fail(18);
        return 0;
    }
    const uint32_t ranges = m_table->readU16(m_error, m_fdSelectOffset + 1);
    uint32_t position = m_fdSelectOffset + 3;
    // Format 3 has three bytes to a range, first glyph and font DICT, and a range ends where the
    // next one begins; a final glyph number closes the last. With starts 0 and 100 and the end at
    // 200, glyph 150 falls in the second range.
    for (uint32_t i = 0; i < ranges && !m_error; ++i, position += 3) {
        const uint32_t first = m_table->readU16(m_error, position);
        const uint32_t fd = m_table->readU8(m_error, position + 2);
        const uint32_t next = m_table->readU16(m_error, position + 3);
        if (m_error)
            break;
        if (glyph >= first && glyph < next)
            return static_cast<int32_t>(fd);
        // Stops early once the ranges reach the glyph count; a glyph found in no range is an
        // error.
        if (i + 1 == ranges || next >= m_charStrings.count)
            break;
    }
    fail(19);
    return 0;
}

int32_t CffFont::selectFontDict(uint32_t glyph)
{
    // Answers 1 only after loading a different font DICT; callers must check the error word to
    // tell a failure from no change.
    if (!m_cidKeyed)
        return 0;
    const int32_t fd = fdForGlyph(glyph);
    if (m_error)
        return 0;
    if (fd == m_currentFd)
        return 0;
    // The defaults have to be restored before parsing, since the DICTs overwrite only what they
    // mention. A zero private offset makes parsePrivate fail when the font DICT names none.
    resetPrivate();
    m_fontMatrix = m_topFontMatrix;
    m_privateOffset = 0;
    m_privateSize = 0;
    Range entry = indexEntry(m_fdArray, static_cast<uint32_t>(fd));
    if (!m_error)
        parseDict(entry.offset, entry.length);
    if (!m_error)
        parsePrivate();
    // After a failure -1 matches no font DICT, so the next glyph loads its own again instead of
    // using half-read values.
    m_currentFd = m_error ? -1 : fd;
    return m_error ? 0 : 1;
}

} // namespace tapestry::fonts
