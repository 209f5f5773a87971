#include "runtime/gpu3d/VgalRewriter.h"

#include "runtime/gpu3d/VgalProgram.h"

#include <cstring>

namespace tapestry {

using namespace vgal;

namespace {

// The output buffer: grown in steps of at least 16 bytes, doubling.
class Output {
public:
    void append(const uint8_t* bytes, size_t count)
    {
        if (m_bytes.size() + count > m_bytes.capacity()) {
            size_t capacity = m_bytes.capacity() * 2;
            if (capacity < 16)
                capacity = 16;
            if (capacity < m_bytes.size() + count)
                capacity = m_bytes.size() + count;
            m_bytes.reserve(capacity);
        }
        m_bytes.insert(m_bytes.end(), bytes, bytes + count);
    }
    void token(const Token& t)
    {
        uint8_t bytes[kTokenSize];
        t.write(bytes);
        append(bytes, kTokenSize);
    }
    std::vector<uint8_t>& bytes() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

uint8_t swizzleLane(uint8_t swizzle, int32_t lane) { return (swizzle >> (2 * lane)) & 3; }

Source direct(uint8_t type, uint16_t number, uint8_t swizzle)
{
    Source s;
    s.type = type;
    s.number = number;
    s.swizzle = swizzle;
    return s;
}

Token make(uint32_t opcode, uint8_t destType, uint16_t destNumber, uint8_t mask, const Source& a, const Source* b)
{
    Token t;
    t.opcode = opcode;
    t.destType = destType;
    t.destNumber = destNumber;
    t.destMask = mask;
    a.write(t.source1);
    if (b)
        b->write(t.source2);
    return t;
}

bool expandMatrix(const Token& token, uint16_t temp, Output& out)
{
    const int32_t rows = token.opcode == kM33 ? 3 : (token.opcode == kM44 ? 4 : 3);
    const uint32_t rowOpcode = token.opcode == kM33 ? kDp3 : kDp4;
    Source a = token.sourceOne();
    Source b = token.sourceTwo();
    if (token.opcode == kM33) {
        a.swizzle = static_cast<uint8_t>((a.swizzle & 0x3F) | (swizzleLane(a.swizzle, 2) << 6));
        b.swizzle = static_cast<uint8_t>((b.swizzle & 0x3F) | (swizzleLane(b.swizzle, 2) << 6));
    }
    for (int32_t j = 0; j < rows; ++j) {
        Source row = b;
        if (b.isIndirect())
            row.offset = static_cast<int8_t>(b.offset + j);
        else
            row.number = static_cast<uint16_t>(b.number + j);
        out.token(make(rowOpcode, kInternalTemporary, temp, static_cast<uint8_t>(1u << j), a, &row));
    }
    Token copy = token;
    copy.opcode = kMov;
    direct(kInternalTemporary, temp, token.opcode == kM44 ? kIdentitySwizzle : 0xA4).write(copy.source1);
    std::memset(copy.source2, 0, 8);
    out.token(copy);
    return true;
}

// `div` as the reciprocal of the divisor times the dividend, `sqt` as the reciprocal square root of
// the reciprocal, both through the temporary's lanes of the destination mask.
void expandThroughReciprocal(const Token& token, uint16_t temp, Output& out)
{
    const bool divide = token.opcode == kDiv;
    const Source operand = divide ? token.sourceTwo() : token.sourceOne();
    out.token(make(kRcp, kInternalTemporary, temp, token.destMask, operand, nullptr));
    const Source reciprocal = direct(kInternalTemporary, temp, kIdentitySwizzle);
    Token last = token;
    if (divide) {
        last.opcode = kMul;
        reciprocal.write(last.source2);
    } else {
        last.opcode = kRsq;
        reciprocal.write(last.source1);
        std::memset(last.source2, 0, 8);
    }
    out.token(last);
}

// `nrm` as the dot product of the source with itself into the temporary's x lane, its reciprocal
// square root, and the source times that.
void normaliseByDot(const Token& token, uint16_t temp, Output& out)
{
    const Source a = token.sourceOne();
    out.token(make(kDp3, kInternalTemporary, temp, 1, a, &a));
    const Source length = direct(kInternalTemporary, temp, 0x00);
    out.token(make(kRsq, kInternalTemporary, temp, 1, length, nullptr));
    Token last = token;
    last.opcode = kMul;
    length.write(last.source2);
    out.token(last);
}

// `sat` as the minimum with 1.0 into the temporary's lanes of the mask, then the maximum with 0.0.
void saturateByMinMax(const Token& token, uint16_t temp, Output& out)
{
    const Source one = direct(kInlineConstant, 0, 0x55);
    const Source zero = direct(kInlineConstant, 0, 0x00);
    out.token(make(kMin, kInternalTemporary, temp, token.destMask, token.sourceOne(), &one));
    Token last = token;
    last.opcode = kMax;
    direct(kInternalTemporary, temp, kIdentitySwizzle).write(last.source1);
    zero.write(last.source2);
    out.token(last);
}

// `neg` as 0.0 minus the source.
void negateBySubtraction(const Token& token, Output& out)
{
    Token last = token;
    last.opcode = kSub;
    direct(kInlineConstant, 0, 0x00).write(last.source1);
    token.sourceOne().write(last.source2);
    out.token(last);
}

bool isInternal(uint8_t type) { return type >= kInlineConstant; }

bool hasSecondSource(uint32_t opcode)
{
    const OpcodeInfo& info = opcodeInfo(opcode);
    return info.source2 && !(info.source2 & kSamplerRequired);
}

// Copies source `which` (0 or 1) into the temporary before the instruction reads it. The copy
// reads only the lanes the instruction read: unswizzled, with the instruction keeping its swizzle
// on the copy, or (applySwizzle) through the swizzle, with the instruction reading the copy
// unswizzled.
void copySourceFirst(const Token& token, int32_t which, bool applySwizzle, uint16_t temp, Output& out)
{
    Token last = token;
    uint8_t* field = which ? last.source2 : last.source1;
    const uint8_t* sampler = token.opcode == kTex ? token.source2 : nullptr;
    Source operand = Source::read(field);
    const uint8_t own = operand.swizzle;
    uint8_t mask;
    if (applySwizzle) {
        mask = readLanes(token.opcode, token.destMask, kIdentitySwizzle, sampler);
    } else {
        mask = readLanes(token.opcode, token.destMask, own, sampler);
        operand.swizzle = kIdentitySwizzle;
    }
    out.token(make(kMov, kInternalTemporary, temp, mask, operand, nullptr));
    direct(kInternalTemporary, temp, applySwizzle ? kIdentitySwizzle : own).write(field);
    out.token(last);
}

bool isScalarOpcode(uint32_t opcode)
{
    return opcode == kRcp || opcode == kSqt || opcode == kRsq || opcode == kPow || opcode == kLog || opcode == kExp;
}

// Whether every lane of the mask reads the same lane through the swizzle.
bool replicatedOver(uint8_t swizzle, uint8_t mask)
{
    int32_t read = -1;
    for (int32_t lane = 0; lane < 4; ++lane) {
        if (!((mask >> lane) & 1))
            continue;
        const int32_t from = swizzleLane(swizzle, lane);
        if (read >= 0 && from != read)
            return false;
        read = from;
    }
    return true;
}

uint8_t replicate(uint8_t swizzle, int32_t lane)
{
    const uint8_t from = swizzleLane(swizzle, lane);
    return static_cast<uint8_t>(from | (from << 2) | (from << 4) | (from << 6));
}

bool isTemporary(uint8_t type) { return type == kTemporary || type == kInternalTemporary; }

// Whether the destination register is one a source reads (a matrix source reads its rows).
bool destinationOverlapsSource(const Token& token)
{
    const OpcodeInfo& info = opcodeInfo(token.opcode);
    for (int32_t which = 0; which < 2; ++which) {
        const uint8_t kind = which ? info.source2 : info.source1;
        if (!kind || (kind & kSamplerRequired))
            continue;
        const Source s = which ? token.sourceTwo() : token.sourceOne();
        const int32_t rows = (kind & kFourRegisters) ? 4 : ((kind & kThreeRegisters) ? 3 : 1);
        if (s.isIndirect())
            continue;
        if (s.type == token.destType && token.destNumber >= s.number && token.destNumber < s.number + rows)
            return true;
    }
    return false;
}

bool samplerReadFormat(const Token& token, uint32_t format)
{
    uint32_t words[2];
    token.samplerWords(words);
    return sampler3d::readFormat(words) == format;
}

// What a rule of the table asks for the token, in the order of the flag bits: a copy of a source
// first, or the result through the temporary.
struct TableRule {
    enum Kind {
        kNone,
        kCopy,
        kThroughTemporary,
        kPerLane,
        kExpandMatrix,
        kCompareBothWays,
        kDepthThroughTemporary
    } kind
        = kNone;
    int32_t which = 0;
    bool applySwizzle = false;
    // The lanes of the temporary the instruction writes (kThroughTemporary).
    uint8_t mask = 0;
};

TableRule tableRule(const Token& token, uint32_t flags, uint32_t flags2, uint16_t temp)
{
    const Source a = token.sourceOne();
    const bool two = hasSecondSource(token.opcode);
    const Source b = two ? token.sourceTwo() : Source();
    const bool matrix = token.opcode == kM33 || token.opcode == kM44 || token.opcode == kM43;
    TableRule rule;
    auto copy = [&rule](int32_t which, bool applySwizzle) {
        rule.kind = TableRule::kCopy;
        rule.which = which;
        rule.applySwizzle = applySwizzle;
        return rule;
    };
    auto through = [&rule](uint8_t mask) {
        rule.kind = TableRule::kThroughTemporary;
        rule.mask = mask;
        return rule;
    };
    auto other = [&rule](TableRule::Kind kind) {
        rule.kind = kind;
        return rule;
    };
    const bool nrmThrough = token.opcode == kNrm
        && (!isTemporary(token.destType) || (a.type == token.destType && a.number == token.destNumber));
    if ((flags & VgalRewriter::kNormaliseThroughTemporary) && nrmThrough)
        return through(token.destMask);
    if ((flags & VgalRewriter::kPartialTextureThroughTemporary) && token.opcode == kTex && token.destMask != 0xF)
        return through(0xF);
    if ((flags & VgalRewriter::kCopyKilledRegister) && token.opcode == kKil && !isInternal(a.type))
        return copy(0, false);
    if ((flags & VgalRewriter::kCopyFirstOfTwoAttributes) && two && a.type == kAttribute && b.type == kAttribute)
        return copy(0, false);
    if ((flags & VgalRewriter::kNotTemporaryThroughTemporary)
        && (token.opcode == kPow || token.opcode == kCrs || token.opcode == kNrm) && !isTemporary(token.destType))
        return through(token.destMask);
    if ((flags & VgalRewriter::kScalarPerLane) && isScalarOpcode(token.opcode)
        && (!replicatedOver(a.swizzle, token.destMask) || (two && !replicatedOver(b.swizzle, token.destMask))))
        return other(TableRule::kPerLane);
    if ((flags & VgalRewriter::kCopyFirstOfTwoVaryings) && two && a.type == kVarying && b.type == kVarying)
        return copy(0, false);
    if ((flags & VgalRewriter::kCopySwizzledCoordinate) && token.opcode == kTex && a.swizzle != kIdentitySwizzle)
        return copy(0, true);
    if ((flags & VgalRewriter::kCopySwizzledCrossSource) && token.opcode == kCrs) {
        if (a.swizzle != kIdentitySwizzle)
            return copy(0, true);
        if (b.swizzle != kIdentitySwizzle)
            return copy(1, true);
    }
    if ((flags & VgalRewriter::kCopyIndirectFirstOfTwo) && two && a.isIndirect())
        return copy(0, false);
    if ((flags & VgalRewriter::kOutputThroughTemporary) && token.destType == kOutput
        && !(token.opcode == kMov && a.swizzle == kIdentitySwizzle))
        return through(token.destMask);
    if ((flags & VgalRewriter::kPowerOverItsExponentThroughTemporary) && token.opcode == kPow && !b.isIndirect()
        && b.type == token.destType && b.number == token.destNumber)
        return through(token.destMask);
    if ((flags & VgalRewriter::kOverlappingMatrixThroughTemporary) && matrix && destinationOverlapsSource(token))
        return through(token.destMask);
    if ((flags & VgalRewriter::kExpandPartialMatrices) && !(flags & VgalRewriter::kExpandMatrices) && matrix
        && token.destMask != (token.opcode == kM44 ? 0xF : 7))
        return other(TableRule::kExpandMatrix);
    if ((flags & VgalRewriter::kFormatOneTextureThroughTemporary) && token.opcode == kTex
        && token.destType != kInternalTemporary && samplerReadFormat(token, 1))
        return through(0xF);
    if ((flags & VgalRewriter::kCopyConstantCoordinate) && token.opcode == kTex && a.type == kConstant)
        return copy(0, false);
    if ((flags & VgalRewriter::kCompareByOrderings) && (token.opcode == kSeq || token.opcode == kSne)) {
        // The orderings read back their destination: a register that cannot be read (an output or a
        // varying) takes the comparison through the temporary, which the next pass expands.
        if (token.destType == kTemporary || (token.destType == kInternalTemporary && token.destNumber != temp))
            return other(TableRule::kCompareBothWays);
        if (token.destType != kInternalTemporary)
            return through(token.destMask);
    }
    if ((flags2 & VgalRewriter::kDepthThroughTemporary) && token.destType == kDepthOutput
        && !(replicatedOver(a.swizzle, 0xF) && (!two || replicatedOver(b.swizzle, 0xF))))
        return other(TableRule::kDepthThroughTemporary);
    if ((flags2 & VgalRewriter::kCopyFirstOfTwoConstants) && two && a.type == kConstant && b.type == kConstant)
        return copy(0, false);
    return rule;
}

// A scalar opcode once per written lane, each reading its lane replicated, into the temporary; a
// `mov` then takes the destination's lanes from there (the sources may be the destination).
void perLane(const Token& token, uint16_t temp, Output& out)
{
    const bool two = hasSecondSource(token.opcode);
    for (int32_t lane = 0; lane < 4; ++lane) {
        if (!((token.destMask >> lane) & 1))
            continue;
        Token one = token;
        one.destType = kInternalTemporary;
        one.destNumber = temp;
        one.destMask = static_cast<uint8_t>(1u << lane);
        Source a = token.sourceOne();
        a.swizzle = replicate(a.swizzle, lane);
        a.write(one.source1);
        if (two) {
            Source b = token.sourceTwo();
            b.swizzle = replicate(b.swizzle, lane);
            b.write(one.source2);
        }
        out.token(one);
    }
    out.token(make(kMov, token.destType, token.destNumber, token.destMask,
        direct(kInternalTemporary, temp, kIdentitySwizzle), nullptr));
}

// `seq` as the minimum of both `sge` orderings, `sne` as the maximum of both `slt` orderings: one into
// the temporary, one into the destination (a temporary), then the minimum or maximum of the two.
void compareBothWays(const Token& token, uint16_t temp, Output& out)
{
    const bool equal = token.opcode == kSeq;
    const uint32_t order = equal ? kSge : kSlt;
    const Source a = token.sourceOne();
    const Source b = token.sourceTwo();
    out.token(make(order, kInternalTemporary, temp, token.destMask, a, &b));
    out.token(make(order, token.destType, token.destNumber, token.destMask, b, &a));
    const Source result = direct(token.destType, token.destNumber, kIdentitySwizzle);
    const Source other = direct(kInternalTemporary, temp, kIdentitySwizzle);
    out.token(make(equal ? kMin : kMax, token.destType, token.destNumber, token.destMask, result, &other));
}

constexpr uint8_t kAllowedSwizzles[8] = { 0x00, 0x55, 0xAA, 0xFF, 0xE4, 0xC9, 0xD2, 0x1B };

bool allowedSwizzle(uint8_t swizzle)
{
    for (uint8_t allowed : kAllowedSwizzles) {
        if (allowed == swizzle)
            return true;
    }
    return false;
}

// An allowed swizzle that reads the same lane at every position of `positions`, or -1.
int32_t equivalentSwizzle(uint8_t swizzle, uint8_t positions)
{
    for (uint8_t allowed : kAllowedSwizzles) {
        bool same = true;
        for (int32_t p = 0; p < 4 && same; ++p)
            same = !((positions >> p) & 1) || swizzleLane(allowed, p) == swizzleLane(swizzle, p);
        if (same)
            return allowed;
    }
    return -1;
}

// Swizzles outside the allowed set: each source's swizzle is replaced by an allowed one that reads
// the same lanes where the instruction reads, or one source (not a matrix's rows) is moved lane by
// lane into the temporary, which the instruction then reads unswizzled. False when nothing changes.
bool replaceSwizzles(const Token& token, uint16_t temp, Output& out)
{
    const OpcodeInfo& info = opcodeInfo(token.opcode);
    Token last = token;
    bool changed = false;
    bool tempUsed = false;
    for (int32_t which = 0; which < 2; ++which) {
        const uint8_t kind = which ? info.source2 : info.source1;
        if (!kind || (kind & kSamplerRequired))
            continue;
        uint8_t* field = which ? last.source2 : last.source1;
        Source s = Source::read(field);
        if (allowedSwizzle(s.swizzle))
            continue;
        const uint8_t* sampler = token.opcode == kTex ? token.source2 : nullptr;
        const uint8_t positions = readLanes(token.opcode, token.destMask, kIdentitySwizzle, sampler);
        const int32_t equivalent = equivalentSwizzle(s.swizzle, positions);
        if (equivalent >= 0) {
            s.swizzle = static_cast<uint8_t>(equivalent);
            s.write(field);
            changed = true;
            continue;
        }
        // Matrix rows are read unswizzled (the validator refuses anything else), so only a single
        // register is ever moved.
        if (tempUsed || (kind & (kThreeRegisters | kFourRegisters)))
            continue;
        for (int32_t p = 0; p < 4; ++p) {
            if (!((positions >> p) & 1))
                continue;
            Source lane = s;
            lane.swizzle = static_cast<uint8_t>(swizzleLane(s.swizzle, p) * 0x55);
            out.token(make(kMov, kInternalTemporary, temp, static_cast<uint8_t>(1u << p), lane, nullptr));
        }
        direct(kInternalTemporary, temp, kIdentitySwizzle).write(field);
        tempUsed = true;
        changed = true;
    }
    if (changed)
        out.token(last);
    return changed;
}

// The index a source reads through (type, number, lane), or -1 for a direct source or one that
// already indexes through the scratch register.
int32_t indexOf(const Source& s)
{
    if (!s.isIndirect() || s.indexType == kScratch)
        return -1;
    return (s.indexType << 20) | (s.number << 2) | (s.indexSelect & 3);
}

// Indexing through the scratch register's x lane: the index a token's indirect sources read (all the
// same one, or nothing is done), copied there unless the scratch register still holds it.
class ScratchIndex {
public:
    bool rewrite(const Token& token, Output& out)
    {
        const OpcodeInfo& info = opcodeInfo(token.opcode);
        const bool two = info.source2 && !(info.source2 & kSamplerRequired);
        const Source a = token.sourceOne();
        const Source b = two ? token.sourceTwo() : Source();
        const int32_t first = indexOf(a);
        const int32_t second = two ? indexOf(b) : -1;
        if (first < 0 && second < 0)
            return false;
        // Two indirect sources in one instruction are refused by the validator (rewritten programs
        // included), so two different indices never meet here; such a token is left as written.
        if (first >= 0 && second >= 0 && first != second)
            return false;
        const Source& from = first >= 0 ? a : b;
        hold(from, first >= 0 ? first : second, out);
        Token last = token;
        if (first >= 0)
            throughScratch(a).write(last.source1);
        if (second >= 0)
            throughScratch(b).write(last.source2);
        out.token(last);
        return true;
    }
    // Every token, after rewrite: the scratch register's value becomes unknown at a flow of control,
    // at a write of the held index's register or of the scratch register, and at a token left
    // indexing through another register (a later pass puts its own copy there).
    void written(const Token& token, bool converted)
    {
        const OpcodeInfo& info = opcodeInfo(token.opcode);
        if (info.flags & (kOpensBlock | kClosesBlock | kElse)) {
            m_held = -1;
            return;
        }
        const bool two = info.source2 && !(info.source2 & kSamplerRequired);
        if (!converted && (indexOf(token.sourceOne()) >= 0 || (two && indexOf(token.sourceTwo()) >= 0))) {
            m_held = -1;
            return;
        }
        if (info.flags & kNoDestination)
            return;
        if (token.destType == kScratch
            || (m_held >= 0 && (m_held >> 20) == token.destType && ((m_held >> 2) & 0x3FFFF) == token.destNumber))
            m_held = -1;
    }

private:
    // Copies the index `s` reads through into the scratch register's x lane unless it holds it.
    void hold(const Source& s, int32_t index, Output& out)
    {
        if (index == m_held)
            return;
        const uint8_t lane = static_cast<uint8_t>(s.indexSelect & 3);
        out.token(
            make(kMov, kScratch, 0, 1, direct(s.indexType, s.number, static_cast<uint8_t>(lane * 0x55)), nullptr));
        m_held = index;
    }
    static Source throughScratch(Source s)
    {
        s.indexType = kScratch;
        s.number = 0;
        s.indexSelect = 0;
        return s;
    }
    int32_t m_held = -1;
};

// The instruction writes the lanes of the temporary, and a `mov` takes the destination's lanes from
// there.
void throughTemporary(const Token& token, uint8_t mask, uint16_t temp, Output& out)
{
    Token first = token;
    first.destType = kInternalTemporary;
    first.destNumber = temp;
    first.destMask = mask;
    out.token(first);
    out.token(make(kMov, token.destType, token.destNumber, token.destMask,
        direct(kInternalTemporary, temp, kIdentitySwizzle), nullptr));
}

} // namespace

int32_t VgalRewriter::rewrite(const uint8_t* program, int32_t length, uint32_t flags, uint32_t flags2,
    std::vector<uint8_t>& result, const VgalProgramUsage& usage, int32_t depth)
{
    result.clear();
    if (depth > kMaxDepth || !program || length < kHeaderSize)
        return 0;
    Output out;
    out.append(program, kHeaderSize);
    const bool vertex = program[6] == 0;
    const uint16_t temp = static_cast<uint16_t>(depth);

    for (uint16_t v = 0; v < 10; ++v) {
        if (!usage.conditionalVaryingMasks[v])
            continue;
        const Source zero = direct(kInlineConstant, 0, 0x00);
        out.token(make(kMov, kVarying, v, 0xF, zero, nullptr));
    }

    const int32_t count = tokenCount(length);
    ScratchIndex scratch;
    for (int32_t n = 0; n < count; ++n) {
        const uint8_t* bytes = program + kHeaderSize + n * kTokenSize;
        const Token token = Token::read(bytes);
        // Indexing through the scratch register comes first: every token passes the tracking of
        // what the register holds.
        const bool indexed = (flags & kIndexThroughScratch) && scratch.rewrite(token, out);
        scratch.written(token, indexed);
        if (indexed)
            continue;
        if ((flags & kExpandMatrices) && (token.opcode == kM33 || token.opcode == kM44 || token.opcode == kM43)) {
            expandMatrix(token, temp, out);
            continue;
        }
        if (((flags & kDivideByReciprocal) && token.opcode == kDiv)
            || ((flags & kSquareRootByReciprocal) && token.opcode == kSqt)) {
            expandThroughReciprocal(token, temp, out);
            continue;
        }
        if ((flags & kPartialNormalise) && vertex && token.opcode == kNrm && token.destMask <= 6) {
            Source a = token.sourceOne();
            const uint8_t own = a.swizzle;
            a.swizzle = 0xA4;
            out.token(make(kNrm, kInternalTemporary, temp, 7, a, nullptr));
            Token copy = token;
            copy.opcode = kMov;
            direct(kInternalTemporary, temp, own).write(copy.source1);
            out.token(copy);
            continue;
        }
        if ((flags & kNormaliseByDot) && token.opcode == kNrm) {
            normaliseByDot(token, temp, out);
            continue;
        }
        if ((flags & kSaturateByMinMax) && token.opcode == kSat) {
            saturateByMinMax(token, temp, out);
            continue;
        }
        if ((flags & kNegateBySubtraction) && token.opcode == kNeg) {
            negateBySubtraction(token, out);
            continue;
        }
        if ((flags & kSplitAlphaTexture) && !vertex && token.opcode == kTex) {
            uint32_t words[2];
            token.samplerWords(words);
            if (sampler3d::readFormat(words) == 2 && !(sampler3d::special(words) & 8)) {
                Token alpha = token;
                alpha.source2[6] |= 0x08; // special flag 8: bits 16-19 of the second word
                alpha.destType = kInternalTemporary;
                alpha.destNumber = temp;
                alpha.destMask = 0xF;
                out.token(alpha);
                out.token(make(kMov, kInternalTemporary, temp, 8, direct(kInternalTemporary, temp, 0x55), nullptr));
                Token colour = alpha;
                colour.destMask = 7;
                out.token(colour);
                Token copy = token;
                copy.opcode = kMov;
                direct(kInternalTemporary, temp, kIdentitySwizzle).write(copy.source1);
                std::memset(copy.source2, 0, 8);
                out.token(copy);
                continue;
            }
        }
        const TableRule rule = tableRule(token, flags, flags2, temp);
        if (rule.kind == TableRule::kNone && (flags & kAllowedSwizzlesOnly) && replaceSwizzles(token, temp, out))
            continue;
        if (rule.kind == TableRule::kCopy) {
            copySourceFirst(token, rule.which, rule.applySwizzle, temp, out);
            continue;
        }
        if (rule.kind == TableRule::kThroughTemporary) {
            throughTemporary(token, rule.mask, temp, out);
            continue;
        }
        if (rule.kind == TableRule::kPerLane) {
            perLane(token, temp, out);
            continue;
        }
        if (rule.kind == TableRule::kExpandMatrix) {
            expandMatrix(token, temp, out);
            continue;
        }
        if (rule.kind == TableRule::kDepthThroughTemporary) {
            // The depth is taken from the temporary's x lane, replicated.
            Token first = token;
            first.destType = kInternalTemporary;
            first.destNumber = temp;
            out.token(first);
            out.token(make(
                kMov, kDepthOutput, token.destNumber, token.destMask, direct(kInternalTemporary, temp, 0x00), nullptr));
            continue;
        }
        if (rule.kind == TableRule::kCompareBothWays) {
            compareBothWays(token, temp, out);
            continue;
        }
        out.append(bytes, kTokenSize);
    }

    std::vector<uint8_t>& bytes = out.bytes();
    if (bytes.size() == static_cast<size_t>(kHeaderSize + count * kTokenSize)
        && std::memcmp(bytes.data(), program, bytes.size()) == 0)
        return 1;
    VgalErrorReporter silent;
    VgalErrorReporter::init(silent, nullptr, false);
    const int32_t outLength = static_cast<int32_t>(bytes.size());
    if (!VgalValidator::validate(bytes.data(), outLength, true, 4, &silent, vertex ? "vertex" : "fragment"))
        return 0;
    VgalProgramUsage next;
    VgalProgramUsage::compute(bytes.data(), outLength, next);
    std::vector<uint8_t> further;
    if (!rewrite(bytes.data(), outLength, flags, flags2, further, next, depth + 1))
        return 0;
    result = further.empty() ? std::move(bytes) : std::move(further);
    return 1;
}

} // namespace tapestry
