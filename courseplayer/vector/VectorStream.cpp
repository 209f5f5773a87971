// The base-64 number readers of the vector command stream.

#include "courseplayer/vector/VectorStream.h"

#include <algorithm>

#include <cmath>

namespace tapestry::vector {

// Turns the characters of a command stream into integers, fixed-point numbers and literal text,
// and command letters into names. The number readers all go through readField, which applies the
// width prefix, sums the digits and advances lastOffset; sign and fraction are worked out from its
// result. Each read starts where the last one left lastOffset, so fields must be read or skipped
// in stream order. None of the readers changes pos.
int32_t digitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'z')
        return 10 + (c - u'a');
    if (c >= u'A' && c <= u'Z')
        return 36 + (c - u'A');
    if (c == u'_')
        return 62;
    if (c == u'$')
        return 63;
    return 0;
}

int32_t toInt32(double v)
{
    if (!std::isfinite(v))
        return 0;
    // The value is reduced below 2^32 first, because converting an out-of-range double to an
    // integer is undefined. fmod keeps the sign, hence the correction below: -1 becomes
    // 4294967295, which casts back to -1.
    double t = std::fmod(std::trunc(v), 4294967296.0);
    if (t < 0)
        t += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(t));
}

char16_t CommandReader::at(int64_t offset) const
{
    // The sum is taken in 64 bits so that a large pos and offset cannot overflow before the bounds
    // check.
    int64_t i = int64_t(pos) + offset;
    if (i < 0 || i >= int64_t(m_path.size()))
        return 0;
    return m_path[size_t(i)];
}

int32_t CommandReader::readField(int32_t width, uint32_t* value)
{
    // A width read from the stream itself may be anything: a negative one reads nothing (the
    // cursor never moves back), and the offset stops growing far past any stream.
    int32_t count = std::max(width, 0);
    int32_t start = lastOffset;
    int32_t prefix = 0;
    // The digit after "%" replaces the caller's width, from 0 to 63. With "%210" the field is the
    // two digits "10", value 1, and the cursor moves by 4.
    if (at(lastOffset) == u'%') {
        count = digitValue(at(int64_t(lastOffset) + 1));
        start = lastOffset + 2;
        prefix = 2;
    }
    if (value) {
        uint32_t sum = 0;
        uint32_t power = 1;
        // The power wraps to 0 from the sixth digit on, as a 32-bit sum does: later digits add nothing.
        for (int32_t i = 0; i < std::min(count, 6); ++i) {
            // The first digit weighs least: "a1" is 10 + 1 * 64 = 74. The sixth digit weighs 2^30,
            // so only its two lowest bits fit.
            sum += uint32_t(digitValue(at(int64_t(start) + i))) * power;
            power *= 64;
        }
        *value = sum;
    }
    lastOffset = static_cast<int32_t>(std::min<int64_t>(int64_t(lastOffset) + count + prefix, kMaxOffset));
    // Counts digits only, without the two prefix characters.
    lastLength = count;
    return count;
}

int32_t CommandReader::readUnsigned(int32_t width)
{
    uint32_t value = 0;
    readField(width, &value);
    return static_cast<int32_t>(value);
}

int32_t CommandReader::readSigned(int32_t width)
{
    uint32_t value = 0;
    int32_t count = readField(width, &value);
    // The bias follows the digit count actually read, which a prefix may have changed. Two digits
    // give 4096 / 2 - 1 = 2047, so "00" is -2047, "$v" is 0 and "$$" is 2048. A huge width makes
    // pow infinite, which toInt32 turns into 0.
    int32_t offset = toInt32(std::pow(64.0, count) / 2 - 1);
    return static_cast<int32_t>(value - static_cast<uint32_t>(offset));
}

double CommandReader::readFixed(int32_t width)
{
    int32_t start = lastOffset;
    int32_t whole = readSigned(2);
    double fraction = readUnsigned(width - 2) * kFractionStep;
    // A whole part of 0 carries no sign, so "00" is reserved for minus zero: "000w" is about -0.5,
    // while "$v0w" is about +0.5.
    if (at(start) == u'0' && at(int64_t(start) + 1) == u'0')
        return -fraction;
    // The fraction extends the whole part away from zero: "_v0w" is -1 - 0.5, about -1.5.
    return whole >= 0 ? whole + fraction : whole - fraction;
}

void CommandReader::skip(int32_t width) { readField(width, nullptr); }

// Takes characters as they stand, so "%" is no width prefix here, and lastLength keeps its earlier
// value.
std::u16string CommandReader::readLiteral(int32_t count)
{
    std::u16string text;
    for (int32_t i = 0; i < count; ++i) {
        char16_t c = at(int64_t(lastOffset) + i);
        if (c)
            text.push_back(c);
    }
    // Advances by the full count even when the text came out shorter, so the cursor does not
    // depend on what was found.
    lastOffset += count;
    return text;
}

std::u16string commandDescription(char16_t letter)
{
    const char* name = nullptr;
    // Case matters: "c" draws a rectangle, "C" starts a bitmap fill.
    switch (letter) {
    case u'0':
        name = "CMD_CREATE_SHAPE";
        break;
    case u'1':
        name = "CMD_CREATE_MASK";
        break;
    case u'2':
        name = "CMD_END_PATH";
        break;
    case u'3':
        name = "CMD_CLOSE_PATH";
        break;
    case u'4':
        name = "CMD_ADD_TEXT";
        break;
    case u'5':
        name = "CMD_ADD_IMAGE";
        break;
    case u'6':
        name = "CMD_ROTATION_DATA";
        break;
    case u'7':
        name = "CMD_ADD_REFLECTION_TEXT";
        break;
    case u'8':
        name = "CMD_ADD_REFLECTION_IMAGE";
        break;
    case u'A':
        name = "CMD_START_SOLID_FILL";
        break;
    case u'B':
        name = "CMD_START_GRADIENT_FILL";
        break;
    case u'C':
        name = "CMD_START_BITMAP_FILL";
        break;
    case u'D':
        name = "CMD_START_SLIDEBG_FILL";
        break;
    case u'E':
        name = "CMD_END_FILL";
        break;
    case u'F':
        name = "CMD_START_BITMAP_TILE_FILL";
        break;
    case u'G':
        name = "CMD_REPEAT_FILL";
        break;
    case u'N':
        name = "CMD_LINE_STYLE";
        break;
    case u'O':
        name = "CMD_GRADIENT_LINE_STYLE";
        break;
    case u'P':
        name = "CMD_CLEAR_LINE_STYLE";
        break;
    case u'Q':
        name = "CMD_REPEAT_LINE_STYLE";
        break;
    case u'Z':
        name = "CMD_DEFAULT_HOT";
        break;
    case u'b':
        name = "CMD_DRAW_ELLIPSE";
        break;
    case u'c':
        name = "CMD_DRAW_RECTANGLE";
        break;
    case u'd':
        name = "CMD_DRAW_LINE";
        break;
    case u'e':
        name = "CMD_DRAW_LINES";
        break;
    case u'f':
        name = "CMD_DRAW_POLYGON";
        break;
    case u'g':
        name = "CMD_DRAW_CURVE";
        break;
    case u'h':
        name = "CMD_DRAW_CLOSED_CURVE";
        break;
    case u'i':
        name = "CMD_DRAW_TEXT";
        break;
    case u't':
        name = "CMD_DRAW_SHADOW";
        break;
    case u'u':
        name = "CMD_DRAW_SHAPE_SHADOW";
        break;
    case u'v':
        name = "CMD_DRAW_REFLECTION";
        break;
    case u'w':
        name = "CMD_SOFTEN_EDGES";
        break;
    case u'x':
        name = "CMD_DRAW_PERSPECTIVE_SHADOW";
        break;
    default:
        return std::u16string(1, letter);
    }
    // Widening char by char is enough because the names are plain ASCII.
    return std::u16string(name, name + std::char_traits<char>::length(name));
}

} // namespace tapestry::vector
