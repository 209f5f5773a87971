/*
 * Executes a Type 2 charstring and sends its outline to a GlyphPath. Type2Run::run pushes operands
 * on a stack until an operator consumes them; the stack is then cleared, except around subroutine
 * calls and returns. Each open charstring has a reader, and the innermost one supplies the next
 * byte. Stem operators fill two arrays attached to the path, and their total count tells how many
 * mask bytes follow a mask operator. The readers, the stack and the run report into one error
 * word, and the loop stops once it is set.
 */
#include "runtime/fonts/cff/Type2Interpreter.h"

#include "runtime/fonts/cff/CffFont.h"
#include "runtime/fonts/cff/GlyphPath.h"
#include "runtime/fonts/raster/DynArray.h"
#include "runtime/fonts/raster/FontFixedPoint.h"
#include "runtime/fonts/sfnt/FontError.h"
#include "runtime/fonts/sfnt/FontTable.h"

namespace tapestry::fonts {

namespace {

// A charstring's bytes mapped from the CFF table.
class CharstringReader {
public:
    // Maps the whole charstring at once. A failed open leaves nothing for the caller to close,
    // which is why callers raise m_depth only after success.
    bool open(int32_t& errorWord, FontTable* table, uint32_t offset, uint32_t length)
    {
        m_table = table;
        m_block = FontBlock {};
        m_block.offset = offset;
        m_block.length = static_cast<int32_t>(length > 0x7FFFFFFFu ? 0x7FFFFFFFu : length);
        table->mapBlock(errorWord, m_block);
        if (errorWord)
            return false;
        // A block shorter than requested counts as malformed. That includes any length above
        // 0x7FFFFFFF, which was clipped before mapping.
        if (static_cast<uint32_t>(m_block.length) < length) {
            table->unmapBlock(m_block);
            setFontError(errorWord, 1, kModuleCharstringReader, kErrorMalformed);
            return false;
        }
        m_cursor = 0;
        return true;
    }
    void close()
    {
        if (m_table)
            m_table->unmapBlock(m_block);
        m_table = nullptr;
    }
    bool atEnd() const { return m_cursor >= static_cast<uint32_t>(m_block.length); }
    uint32_t readByte(int32_t& errorWord)
    {
        // Running out of bytes inside an operand or mask is an error, and the 0 returned is only a
        // placeholder. The main loop tests atEnd first, so a charstring that ends between tokens
        // does not get here.
        if (atEnd()) {
            setFontError(errorWord, 2, kModuleCharstringReader, kErrorMalformed);
            return 0;
        }
        return m_block.bytes[m_cursor++];
    }

private:
    FontTable* m_table = nullptr;
    FontBlock m_block;
    uint32_t m_cursor = 0;
};

// Subroutine numbers are stored with an offset that depends on the index size, so that short
// operands reach more entries. With 100 subroutines the bias is 107, and operand -107 selects
// entry 0.
int32_t subroutineBias(uint32_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

class Type2Run {
public:
    Type2Run(FontAllocator& memory, int32_t& errorWord, CffFont& font, GlyphPath& path)
        : m_error(errorWord)
        , m_font(font)
        , m_path(path)
        , m_stack(errorWord)
    {
        m_hStems.init(memory, errorWord);
        m_vStems.init(memory, errorWord);
        // Remains the result unless the charstring brings a width of its own.
        m_width = font.privateDict().defaultWidthX;
        path.attach(errorWord, m_hStems, m_vStems);
    }
    ~Type2Run()
    {
        // Covers runs that stop on an error or end inside a subroutine, where several readers are
        // still open.
        for (int32_t i = 0; i < m_depth; ++i)
            m_readers[i].close();
        m_hStems.finalize();
        m_vStems.finalize();
    }

    void run(uint32_t glyph);
    int32_t width() const { return m_width; }

private:
    void fail(int32_t site) { setFontError(m_error, site, kModuleType2, kErrorEngineLimit); }
    int32_t arg(int32_t i) { return m_stack.fixedAt(i); }
    // The width is a surplus operand before the first stem, move, mask or end operator. It is
    // stored as a difference from nominalWidthX, and only the first chance to read it counts.
    void takeWidth(int32_t first)
    {
        if (!m_widthSeen)
            m_width = saturatingAdd(arg(first), m_font.privateDict().nominalWidthX);
        m_widthSeen = true;
    }
    void collectStems(TypedDynArray<StemRecord>& stems);
    void readMask(bool counters);
    bool callSubroutine(const CffIndex& index, int32_t bias);
    void endGlyph();
    void doFlex(const uint8_t (&row)[12], int32_t kind);
    void moveTo(int32_t dx, int32_t dy)
    {
        m_x = saturatingAdd(m_x, dx);
        m_y = saturatingAdd(m_y, dy);
        m_path.moveTo(m_x, m_y);
    }
    void lineTo(int32_t dx, int32_t dy)
    {
        m_x = saturatingAdd(m_x, dx);
        m_y = saturatingAdd(m_y, dy);
        m_path.lineTo(m_x, m_y);
    }
    // Each pair of deltas is relative to the point before it, not to the start of the curve, and
    // the pen ends on the last point.
    void curveTo(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t dx3, int32_t dy3)
    {
        const int32_t x1 = saturatingAdd(m_x, dx1);
        const int32_t y1 = saturatingAdd(m_y, dy1);
        const int32_t x2 = saturatingAdd(x1, dx2);
        const int32_t y2 = saturatingAdd(y1, dy2);
        m_x = saturatingAdd(x2, dx3);
        m_y = saturatingAdd(y2, dy3);
        m_path.curveTo(x1, y1, x2, y2, m_x, m_y);
    }
    void alternatingCurves(bool horizontalFirst);

    int32_t& m_error;
    CffFont& m_font;
    GlyphPath& m_path;
    OperandStack m_stack;
    TypedDynArray<StemRecord> m_hStems;
    TypedDynArray<StemRecord> m_vStems;
    // Slot 0 holds the glyph's own charstring and the others hold nested subroutines.
    CharstringReader m_readers[kMaxSubroutineDepth + 1];
    int32_t m_depth = 0; // open readers
    int32_t m_x = 0;
    int32_t m_y = 0;
    int32_t m_width = 0;
    bool m_widthSeen = false;
    bool m_ended = false;
};

void Type2Run::collectStems(TypedDynArray<StemRecord>& stems)
{
    const int32_t n = m_stack.count();
    int32_t i = 0;
    // Stems come in pairs of operands, so an odd count means that a width precedes them.
    if (n % 2 == 1) {
        takeWidth(0);
        i = 1;
    }
    // Set even without a width, so that a surplus operand of a later operator is not mistaken for
    // one.
    m_widthSeen = true;
    int32_t position = 0;
    for (; i + 1 < n && !m_error; i += 2) {
        // No mask can address more stems than 96, and a glyph that declares more fails at its first
        // hint map anyway: stop here, before hostile charstrings grow the arrays without bound.
        if (m_hStems.count() + m_vStems.count() >= static_cast<uint32_t>(kMaxHintStems)) {
            fail(8);
            return;
        }
        StemRecord stem {};
        // Each start is relative to the end of the stem before it: operands 10 20 30 40 give 10 to
        // 30 and 60 to 100. A negative width leaves max below min, a form that HintMap::makeEdge
        // interprets.
        stem.min = saturatingAdd(position, arg(i));
        stem.max = saturatingAdd(stem.min, arg(i + 1));
        position = stem.max;
        stems.push(stem);
    }
}

// A hintmask switches the stems of the path's map; a cntrmask's bits are read and have no effect.
void Type2Run::readMask(bool counters)
{
    HintMask counterMask;
    HintMask& mask = counters ? counterMask : m_path.mask();
    // The mask length is not stored in the charstring but follows from the stems declared so far:
    // 10 stems take 2 bytes. A wrong count would make the loop read mask bytes as operators, so
    // counter masks have to be consumed as well.
    if (!mask.setCount(m_error, m_hStems.count() + m_vStems.count()))
        return;
    CharstringReader& reader = m_readers[m_depth - 1];
    for (uint32_t i = 0; i < mask.byteCount && !m_error; ++i)
        mask.bytes[i] = static_cast<uint8_t>(reader.readByte(m_error));
}

bool Type2Run::callSubroutine(const CffIndex& index, int32_t bias)
{
    const int32_t number = m_stack.popInteger();
    if (m_error)
        return false;
    // m_depth is also the index of the reader about to be opened, so this test keeps it inside
    // m_readers.
    if (m_depth > kMaxSubroutineDepth) {
        fail(2);
        return false;
    }
    const int64_t entry = static_cast<int64_t>(number) + bias;
    // Computed in 64 bits, so adding the bias cannot overflow. A negative entry is passed on as
    // the largest index instead of wrapping to some other one.
    CffFont::Range range = m_font.indexEntry(index, entry < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(entry));
    // The font keeps an error word of its own, which has to be copied for the main loop to stop.
    if (m_font.errorWord())
        setFontError(m_error, m_font.errorWord());
    if (m_error)
        return false;
    if (!m_readers[m_depth].open(m_error, m_font.table(), range.offset, range.length)) {
        fail(3);
        return false;
    }
    ++m_depth;
    return true;
}

void Type2Run::endGlyph()
{
    m_path.closeOpenPath();
    m_ended = true;
}

void Type2Run::alternatingCurves(bool horizontal)
{
    const int32_t n = m_stack.count();
    for (int32_t i = 0; i + 3 < n && !m_error; i += 4) {
        // Five operands left means that the final curve has an extra one for its otherwise zero
        // end delta. With 9 operands, the first curve uses 0 to 3 and the second 4 to 7, with
        // operand 8 as the extra.
        const bool last = n - i == 5;
        const int32_t cross = last ? arg(i + 4) : 0;
        if (horizontal)
            curveTo(arg(i), 0, arg(i + 1), arg(i + 2), cross, arg(i + 3));
        else
            curveTo(0, arg(i), arg(i + 1), arg(i + 2), arg(i + 3), cross);
        horizontal = !horizontal;
    }
}

// kind: 0 hflex, 1 flex, 2 hflex1, 3 flex1.
void Type2Run::doFlex(const uint8_t (&row)[12], int32_t kind)
{
    // row marks which of the 12 deltas are on the stack; the rest stay 0. For hflex, seven
    // operands fill dx1, dx2, dy2, dx3, dx4, dx5 and dx6.
    int32_t d[12] = {};
    int32_t next = 0;
    for (int32_t i = 0; i < 12; ++i)
        if (row[i])
            d[i] = arg(next++);
    if (m_error)
        return;
    const int32_t startX = m_x;
    const int32_t startY = m_y;
    int32_t px[6];
    int32_t py[6];
    int32_t x = m_x;
    int32_t y = m_y;
    for (int32_t i = 0; i < 6; ++i) {
        x = saturatingAdd(x, d[2 * i]);
        y = saturatingAdd(y, d[2 * i + 1]);
        px[i] = x;
        py[i] = y;
    }
    if (kind == 0) {
        // The second curve comes back down by the first one's rise.
        py[4] = startY;
        py[5] = startY;
    } else if (kind == 2) {
        py[5] = startY;
    } else if (kind == 3) {
        // The last operand of flex1 belongs to the axis along which the first five points
        // travelled further, and the other coordinate returns to the start. With sums of 50 in x
        // and 3 in y it is an x delta, and the curve ends at startY.
        const int64_t sumX = static_cast<int64_t>(px[4]) - startX;
        const int64_t sumY = static_cast<int64_t>(py[4]) - startY;
        const int32_t last = arg(10);
        if (abs64(sumX) > abs64(sumY)) {
            px[5] = saturatingAdd(px[4], last);
            py[5] = startY;
        } else {
            px[5] = startX;
            py[5] = saturatingAdd(py[4], last);
        }
    }
    m_path.curveTo(px[0], py[0], px[1], py[1], px[2], py[2]);
    m_path.curveTo(px[3], py[3], px[4], py[4], px[5], py[5]);
    m_x = px[5];
    m_y = py[5];
}

void Type2Run::run(uint32_t glyph)
{
    if (m_font.errorWord()) {
        setFontError(m_error, m_font.errorWord());
        return;
    }
    const CffIndex& charStrings = m_font.charStrings();
    // A glyph number beyond the index falls back to glyph 0.
    CffFont::Range range = m_font.indexEntry(charStrings, glyph < charStrings.count ? glyph : 0);
    if (m_font.errorWord())
        setFontError(m_error, m_font.errorWord());
    if (m_error)
        return;
    if (!m_readers[0].open(m_error, m_font.table(), range.offset, range.length)) {
        setFontError(m_error, 4, kModuleType2, kErrorMalformed);
        return;
    }
    m_depth = 1;
    const int32_t localBias = subroutineBias(m_font.localSubrs().count);
    const int32_t globalBias = subroutineBias(m_font.globalSubrs().count);
    // Limits the tokens executed, counting those in subroutines at every call. The depth limit
    // alone would not bound the work, as nested subroutines that each make several calls multiply
    // it.
    int32_t budget = kType2TokenBudget;
    static constexpr uint8_t kHflex[12] = { 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 0 };
    static constexpr uint8_t kFlex[12] = { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
    static constexpr uint8_t kHflex1[12] = { 1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 0 };
    static constexpr uint8_t kFlex1[12] = { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0 };
    while (!m_ended && !m_error) {
        CharstringReader& reader = m_readers[m_depth - 1];
        uint32_t b;
        if (reader.atEnd()) {
            // Running off the end of a subroutine acts as return, and at the outermost level as
            // endchar.
            b = m_depth > 1 ? 11 : 14; // implicit return or endchar
        } else {
            if (budget <= 1) {
                fail(5);
                break;
            }
            --budget;
            b = reader.readByte(m_error);
        }
        if (m_error)
            break;
        // One byte covers -107 to 107, with 139 standing for 0.
        if (b >= 32 && b <= 246) {
            m_stack.pushInteger(static_cast<int32_t>(b) - 139);
            continue;
        }
        if (b >= 247 && b <= 254) {
            const int32_t b1 = static_cast<int32_t>(reader.readByte(m_error));
            // Two bytes extend the range to 108 to 1131 and -108 to -1131: 247 followed by 0 gives
            // 108, and 254 followed by 255 gives -768 - 255 - 108 = -1131.
            m_stack.pushInteger(b <= 250 ? (static_cast<int32_t>(b) - 247) * 256 + b1 + 108
                                         : -(static_cast<int32_t>(b) - 251) * 256 - b1 - 108);
            continue;
        }
        if (b == 255) {
            uint32_t v = 0;
            for (int32_t i = 0; i < 4; ++i)
                v = (v << 8) | reader.readByte(m_error);
            // The four bytes already form a 16.16 value, so no conversion from an integer takes
            // place.
            m_stack.pushFixed(static_cast<int32_t>(v));
            continue;
        }
        if (b == 28) {
            const uint32_t hi = reader.readByte(m_error);
            const uint32_t lo = reader.readByte(m_error);
            // The cast to 16 bits restores the sign: the bytes 0xFF 0xFE give -2.
            m_stack.pushInteger(static_cast<int16_t>((hi << 8) | lo));
            continue;
        }
        const int32_t n = m_stack.count();
        switch (b) {
        case 1:
        case 18:
            collectStems(m_hStems);
            break;
        case 3:
        case 23:
            collectStems(m_vStems);
            break;
        case 19:
        case 20:
            // Operands waiting before a mask operator are vertical stems whose own operator was
            // omitted. They must be added first, because they count towards the mask length.
            if (n > 0)
                collectStems(m_vStems);
            readMask(b == 20);
            break;
        case 21:
            // Moves take their operands from the end of the stack, which leaves a width at the
            // front undisturbed.
            if (n > 2)
                takeWidth(0);
            m_widthSeen = true;
            moveTo(arg(n - 2), arg(n - 1));
            break;
        case 22:
            if (n > 1)
                takeWidth(0);
            m_widthSeen = true;
            moveTo(arg(n - 1), 0);
            break;
        case 4:
            if (n > 1)
                takeWidth(0);
            m_widthSeen = true;
            moveTo(0, arg(n - 1));
            break;
        case 5:
            for (int32_t i = 0; i + 1 < n && !m_error; i += 2)
                lineTo(arg(i), arg(i + 1));
            break;
        case 6:
        case 7: {
            bool horizontal = b == 6;
            for (int32_t i = 0; i < n && !m_error; ++i) {
                if (horizontal)
                    lineTo(arg(i), 0);
                else
                    lineTo(0, arg(i));
                horizontal = !horizontal;
            }
            break;
        }
        case 8:
            for (int32_t i = 0; i + 5 < n && !m_error; i += 6)
                curveTo(arg(i), arg(i + 1), arg(i + 2), arg(i + 3), arg(i + 4), arg(i + 5));
            break;
        case 24: {
            int32_t i = 0;
            // Stops while two operands remain for the closing line: 14 operands make two curves
            // and a line.
            for (; n - i >= 8 && !m_error; i += 6)
                curveTo(arg(i), arg(i + 1), arg(i + 2), arg(i + 3), arg(i + 4), arg(i + 5));
            if (n - i >= 2)
                lineTo(arg(i), arg(i + 1));
            break;
        }
        case 25: {
            int32_t i = 0;
            // Leaves six operands for the closing curve: 10 operands make two lines and a curve.
            for (; n - i > 6 && !m_error; i += 2)
                lineTo(arg(i), arg(i + 1));
            if (n - i >= 6)
                curveTo(arg(i), arg(i + 1), arg(i + 2), arg(i + 3), arg(i + 4), arg(i + 5));
            break;
        }
        case 26: {
            int32_t i = 0;
            int32_t dx1 = 0;
            // An odd count brings a sideways start delta that applies to the first curve only,
            // hence the reset inside the loop.
            if (n % 2 == 1)
                dx1 = arg(i++);
            for (; i + 3 < n && !m_error; i += 4) {
                curveTo(dx1, arg(i), arg(i + 1), arg(i + 2), 0, arg(i + 3));
                dx1 = 0;
            }
            break;
        }
        case 27: {
            int32_t i = 0;
            int32_t dy1 = 0;
            if (n % 2 == 1)
                dy1 = arg(i++);
            for (; i + 3 < n && !m_error; i += 4) {
                curveTo(arg(i), dy1, arg(i + 1), arg(i + 2), arg(i + 3), 0);
                dy1 = 0;
            }
            break;
        }
        case 30:
        case 31:
            alternatingCurves(b == 31);
            break;
        case 10:
        case 29:
            if (b == 10)
                callSubroutine(m_font.localSubrs(), localBias);
            else
                callSubroutine(m_font.globalSubrs(), globalBias);
            // Skips the clearing of the stack, so the subroutine sees the operands pushed before
            // the call. Return does the same for results left to the caller.
            continue;
        case 11:
            if (m_depth <= 1) {
                fail(6);
                break;
            }
            m_readers[--m_depth].close();
            continue;
        case 14:
            // One operand or five means that a width comes first. The form with four further
            // operands is not supported and ends in an error.
            if ((n == 1 || n == 5) && !m_widthSeen)
                takeWidth(0);
            m_widthSeen = true;
            if (n > 1) {
                fail(7);
                break;
            }
            endGlyph();
            break;
        case 12: {
            const uint32_t escape = reader.readByte(m_error);
            if (m_error)
                break;
            if (escape == 34)
                doFlex(kHflex, 0);
            else if (escape == 35)
                doFlex(kFlex, 1);
            else if (escape == 36)
                doFlex(kHflex1, 2);
            else if (escape == 37)
                doFlex(kFlex1, 3);
            break;
        }
        default:
            break;
        }
        // Also reached for unknown operators, which are ignored apart from discarding their
        // operands.
        m_stack.clear();
    }
}

} // namespace

int32_t runType2Glyph(FontAllocator& memory, int32_t& errorWord, CffFont& font, GlyphPath& path, uint32_t glyph)
{
    Type2Run run(memory, errorWord, font, path);
    run.run(glyph);
    // After an error this is still the default width, or the one read before the failure, so
    // callers have to look at errorWord.
    return run.width();
}

} // namespace tapestry::fonts
