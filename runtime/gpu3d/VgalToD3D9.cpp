/*
 * Turns a VGAL program into a Direct3D 9 token stream and measures that stream against the limits
 * of a hardware profile. The bytes are validated, rewritten into simpler instructions and scanned
 * for register use; the stream then gets a version token, declarations and constant definitions
 * before the instructions. The flag word given to the rewriter and the cases of the instruction
 * loop depend on each other: some operations arrive here only in the form the rewriter leaves. The
 * register bases, attribute map and position temporary are set before the loop, because the
 * operand helpers read them while building tokens. Statistics are replaced only by a run that
 * reaches the end.
 */
#include "runtime/gpu3d/VgalToD3D9.h"

#include "runtime/gpu3d/VgalProgram.h"
#include "runtime/gpu3d/VgalRewriter.h"

#include <cstring>
#include <vector>

namespace tapestry {

using namespace vgal;

namespace {

// Direct3D 9 opcodes.
enum : uint32_t {
    kD3DMov = 1,
    kD3DAdd = 2,
    kD3DMad = 4,
    kD3DMul = 5,
    kD3DRcp = 6,
    kD3DRsq = 7,
    kD3DDp3 = 8,
    kD3DDp4 = 9,
    kD3DMin = 10,
    kD3DMax = 11,
    kD3DSlt = 12,
    kD3DSge = 13,
    kD3DExp = 14,
    kD3DLog = 15,
    kD3DFrc = 19,
    kD3DM4x4 = 20,
    kD3DM3x4 = 22,
    kD3DM3x3 = 23,
    kD3DPow = 32,
    kD3DCrs = 33,
    kD3DSgn = 34,
    kD3DAbs = 35,
    kD3DNrm = 36,
    kD3DSinCos = 37,
    kD3DIfc = 41,
    kD3DElse = 42,
    kD3DEndif = 43,
    kD3DMova = 46,
    kD3DTexKill = 65,
    kD3DTexld = 66,
    kD3DDef = 81,
    kD3DCmp = 88,
    kD3DDsx = 91,
    kD3DDsy = 92,
    kD3DSetp = 94,
    kD3DTexldl = 95,
};
// Register types.
enum : uint32_t {
    kRegTemp = 0,
    kRegInput = 1,
    kRegConst = 2,
    // Type 3 means the address register in a vertex program and a texture coordinate register in a
    // fragment program, so two names share the value.
    kRegAddress = 3,
    kRegTexture = 3,
    kRegRastOut = 4,
    kRegOutput = 6,
    kRegColorOut = 8,
    kRegSampler = 10,
    kRegMisc = 17,
    kRegPredicate = 19,
    kRegLoop = 20,
};
// Comparisons of ifc and setp.
enum : uint32_t { kGt = 1, kEq = 2, kGe = 3, kLt = 4, kNe = 5 };

// Row 0 supplies the 0 and 1 that comparisons produce and is also inline constant 0. Rows 1 and 2
// are the two extra operands `sincos` takes before model 3. Row 3 holds 1/(2 pi), 0.5, 2 pi and
// -pi for bringing an angle into the range -pi to pi.
constexpr float kConstants[4][4] = {
    { 0.0f, 1.0f, 0.0f, 0.0f },
    { -1.5500992e-06f, -2.1701389e-05f, 0.0026041667f, 0.00026041668f },
    { -0.020833334f, -0.125f, 1.0f, 0.5f },
    { 0.15915494f, 0.5f, 6.2831855f, -3.1415927f },
};

// The register type is split in two: its low three bits go to bits 28-30 and the next two to bits
// 11-12. A sampler, type 10 (binary 01010), gives 0x20000000 | 0x800.
uint32_t typeBits(uint32_t type) { return ((type & 7) << 28) | (((type >> 3) & 3) << 11); }
// The write mask sits in bits 16-19 and the result modifier from bit 20; modifier 1 clamps the
// result to 0..1. The number is cut to 11 bits so that it cannot spill into the type bits above
// it.
uint32_t destination(uint32_t type, uint32_t number, uint32_t mask, uint32_t modifier = 0)
{
    return 0x80000000u | typeBits(type) | (mask << 16) | (modifier << 20) | (number & 0x7FF);
}
// Unlike a destination, a source has a swizzle of two bits per lane in bits 16-23 and its modifier
// from bit 24. Modifier 1 negates the value, and 13 inverts a predicate.
uint32_t source(uint32_t type, uint32_t number, uint32_t swizzle, uint32_t modifier = 0)
{
    return 0x80000000u | typeBits(type) | (swizzle << 16) | (modifier << 24) | (number & 0x7FF);
}
// The operand count excludes the instruction token itself, so a reader can skip to the next
// instruction by it. The control field carries the comparison of `ifc` and `setp`.
uint32_t instruction(uint32_t opcode, uint32_t operands, uint32_t control = 0)
{
    return opcode | (control << 16) | (operands << 24);
}
// Repeats one lane number in the four swizzle fields: lane 1 gives 0x55 (yyyy), lane 3 gives 0xFF
// (wwww).
uint32_t replicate(uint32_t lane) { return lane | (lane << 2) | (lane << 4) | (lane << 6); }

struct Direct {
    uint32_t opcode;
    bool vertexOnly;
};

// Looks for an opcode that maps to one Direct3D instruction with the same operands. Without a
// match `out` keeps its old value. Rows marked vertex-only must be refused by the caller in a
// fragment program, where those comparisons are built from other instructions.
bool directOpcode(uint32_t op, Direct& out)
{
    static const struct {
        uint32_t vgal;
        uint32_t d3d;
        bool vertexOnly;
    } kTable[] = { { kMov, kD3DMov, false }, { kAdd, kD3DAdd, false }, { kMul, kD3DMul, false },
        { kRcp, kD3DRcp, false }, { kMin, kD3DMin, false }, { kMax, kD3DMax, false }, { kFrc, kD3DFrc, false },
        { kRsq, kD3DRsq, false }, { kPow, kD3DPow, false }, { kLog, kD3DLog, false }, { kExp, kD3DExp, false },
        { kNrm, kD3DNrm, false }, { kCrs, kD3DCrs, false }, { kDp3, kD3DDp3, false }, { kDp4, kD3DDp4, false },
        { kAbs, kD3DAbs, false }, { kM33, kD3DM3x3, false }, { kM44, kD3DM4x4, false }, { kM43, kD3DM3x4, false },
        { kDdx, kD3DDsx, false }, { kDdy, kD3DDsy, false }, { kEls, kD3DElse, false }, { kEif, kD3DEndif, false },
        { kTed, kD3DTexldl, false }, { kTex, kD3DTexld, false }, { kSge, kD3DSge, true }, { kSlt, kD3DSlt, true },
        { kSgn, kD3DSgn, true } };
    for (const auto& row : kTable) {
        if (row.vgal == op) {
            out = { row.d3d, row.vertexOnly };
            return true;
        }
    }
    return false;
}

} // namespace

// The model set here is provisional: generate() replaces it once it has read the program's
// version.
VgalToD3D9::VgalToD3D9(bool constrained, bool packedAttributes)
    : model(constrained ? 0x20000u : 0x20001u)
    , m_constrained(constrained)
    , m_packedAttributes(packedAttributes)
{
}

// The tokens are kept whether or not generation succeeds, so after a failure `lastTokens` holds
// whatever was written up to that point, possibly nothing, while `stats` still describes the
// previous successful run.
bool VgalToD3D9::translate(int32_t programType, const uint8_t* bytes, int32_t length, VgalProgramUsage& usage)
{
    ShaderTokenBuffer tokens;
    const bool done = generate(programType, bytes, length, usage, tokens);
    lastTokens = std::move(tokens);
    return done;
}

bool VgalToD3D9::generate(
    int32_t programType, const uint8_t* bytes, int32_t length, VgalProgramUsage& usage, ShaderTokenBuffer& tokens)
{
    // The version is read from the header, so a null or shorter buffer has to be turned away
    // before that.
    if (!bytes || length < kHeaderSize)
        return false;
    const bool vertex = programType == 0;
    const uint32_t version = readVersion(bytes);
    uint32_t versionToken;
    if (version > 1) {
        versionToken = vertex ? 0xFFFE0300u : 0xFFFF0300u;
        model = 0x30000;
    } else {
        // Bit 0 of the version token marks the extended 2.x profile. An unconstrained fragment
        // program of version 1 gets 0xFFFF0201 and model 0x20001; a constrained one gets
        // 0xFFFF0200 and 0x20000. Versions above 1 take model 3 whatever the profile.
        versionToken = (vertex ? 0xFFFE0200u : 0xFFFF0200u) | (m_constrained ? 0 : 1);
        model = m_constrained ? 0x20000 : 0x20001;
    }
    const bool model3 = model >= 0x30000;
    // Validate and lower.
    VgalErrorReporter silent;
    VgalErrorReporter::init(silent, nullptr, false);
    // The rewriter expects a validated program, so this check has to come first.
    if (!VgalValidator::validate(bytes, length, false, 4, &silent, vertex ? "vertex" : "fragment"))
        return false;
    VgalProgramUsage::compute(bytes, length, usage);
    // The instruction loop relies on these choices. Vertex programs have `sat` expanded (bit 5),
    // and constrained ones also `seq` and `sne` (bit 31). Fragment programs have matrix opcodes
    // expanded (bit 0) and the register of `kil` copied to an internal temporary (bit 13), plus
    // restricted swizzles when constrained (bit 27). Both expand `div` and `sqt` (bits 4 and 9),
    // which have no case below; `neg` (bit 10) is left for the loop.
    uint32_t flags
        = vertex ? 0x07B34370u | (m_constrained ? 0x80000000u : 0) : 0x31DD321Bu | (m_constrained ? 1u << 27 : 0);
    std::vector<uint8_t> rewritten;
    if (!VgalRewriter::rewrite(bytes, length, flags, 0, rewritten, usage))
        return false;
    // An empty result means the program was already in its final form and the caller's bytes stay
    // in use. Otherwise `bytes` points into `rewritten`, which must stay alive and unchanged
    // through the loop, and usage is computed again because the new instructions may touch other
    // registers.
    if (!rewritten.empty()) {
        bytes = rewritten.data();
        length = static_cast<int32_t>(rewritten.size());
        VgalProgramUsage::compute(bytes, length, usage);
    }

    tokens.append(versionToken);
    const VgalLimits& limits = VgalLimits::record(VgalLimits::recordFor(version, 1));
    // The translator's own constants are numbered from the end of the program's constant range, so
    // inline constant n becomes register base + n without overlapping a program constant.
    m_constBase = vertex ? limits.vertexConstants : limits.fragmentConstants;
    // Internal temporaries likewise start after the program's own. The lowering below uses the
    // first two as scratch, and the position is held at offset 4, clear of both.
    m_tempBase
        = VgalLimits::record(VgalLimits::recordFor(m_constrained ? 0 : version, m_constrained ? 0 : 1)).temporaries;
    m_positionTemp = m_tempBase + 4;
    m_fixupConst = 254;

    // Declarations.
    auto declare = [&](uint32_t usageToken, uint32_t type, uint32_t number) {
        tokens.append(0x0200001Fu);
        tokens.append(usageToken);
        tokens.append(destination(type, number, 0xF));
    };
    if (!vertex) {
        // Varyings that are not used get no declaration. Model 3 declares an input register with
        // the texture coordinate usage (5) and the varying's index in bits 16 and up; model 2 has
        // dedicated coordinate registers, so the register number alone identifies it.
        for (uint32_t i = 0; i < 10; ++i) {
            if (!usage.varyingMasks[i])
                continue;
            if (model3)
                declare(0x80000005u | (i << 16), kRegInput, i);
            else
                declare(0x80000000u, kRegTexture, i);
        }
        for (uint32_t j = 0; j < 16; ++j) {
            if (!usage.declaresSampler(static_cast<int32_t>(j)))
                continue;
            // The texture type from the operand's dimension byte (read format below, dimension above):
            // 2D, cube or volume.
            const uint32_t dimension = (usage.samplers[j][1] >> 8) & 0xFF;
            // Bits 4-7 of the dimension byte land in bits 27-30 and the addition moves zero up to
            // the 2D code. A byte of 0x00 gives 0x10000000 (2D), and 0x10 gives 0x08000000 +
            // 0x10000000 = 0x18000000 (cube).
            declare((((dimension << 23) & 0x78000000u) + 0x10000000u) | 0x80000000u, kRegSampler, j);
        }
    } else {
        uint32_t used = 0;
        for (uint32_t i = 0; i < 16; ++i) {
            if (!usage.attributeMasks[i])
                continue;
            // Packing closes the gaps between used attributes: with 0, 3 and 5 in use they become
            // inputs 0, 1 and 2; otherwise they keep their numbers. sourceOf() reads this map, so
            // it must be filled before any instruction is translated.
            const uint32_t d = m_packedAttributes ? used : i;
            m_attributeMap[i] = static_cast<int32_t>(d);
            ++used;
            declare(0x80000005u | (d << 16), kRegInput, d);
        }
        // Only model 3 declares vertex outputs. Varyings take numbers 0 to 9, which leaves output
        // 11 free for the position, declared with usage 0.
        if (model3) {
            for (uint32_t i = 0; i < 10; ++i) {
                if (usage.varyingMasks[i])
                    declare(0x80000005u | (i << 16), kRegOutput, i);
            }
            declare(0x80000000u, kRegOutput, 11);
        }
    }
    // Definitions of the translator's constants.
    uint32_t defined = 0;
    for (int32_t i = 0; i < 4; ++i) {
        if (usage.inlineConstantMasks[i])
            defined |= 1u << i;
    }
    // Sine and cosine need the range reduction row and, before model 3, both `sincos` rows, so the
    // four rows are defined together. The bits are merged first so that a row wanted for several
    // reasons is defined once.
    if (usage.usesTrigonometry)
        defined |= 0xF;
    if (usage.usesKillOrCompare)
        defined |= 1;
    for (uint32_t i = 0; i < 4; ++i) {
        if (!(defined & (1u << i)))
            continue;
        // Opcode 81 (`def`) with five operand tokens: the register and its four floats, stored as
        // raw bit patterns.
        tokens.append(0x05000051u);
        tokens.append(destination(kRegConst, static_cast<uint32_t>(m_constBase) + i, 0xF));
        for (float value : kConstants[i]) {
            uint32_t bits;
            std::memcpy(&bits, &value, 4);
            tokens.append(bits);
        }
    }

    // Operands.
    auto destinationOf = [&](const Token& t, uint32_t modifier = 0) -> uint32_t {
        const uint32_t mask = t.destMask & 0xF;
        switch (t.destType) {
        case kTemporary:
            return destination(kRegTemp, t.destNumber, mask, modifier);
        case kInternalTemporary:
            return destination(kRegTemp, static_cast<uint32_t>(m_tempBase) + t.destNumber, mask, modifier);
        case kOutput:
            // A vertex program's position is collected in a temporary, because the closing fix-up
            // must read it back and output registers cannot be read.
            if (vertex)
                return destination(kRegTemp, static_cast<uint32_t>(m_positionTemp), mask, modifier);
            return destination(kRegColorOut, t.destNumber, mask, modifier);
        case kVarying:
            return destination(kRegOutput, t.destNumber, mask, modifier);
        case kDepthOutput:
            // The fragment depth token is fixed: type 9, number 0, four lanes and the clamping
            // modifier. The instruction's own mask and modifier do not enter it.
            return vertex ? destination(kRegMisc, t.destNumber, mask, modifier) : 0x901F0800u;
        case kScratch:
            return destination(kRegAddress, 0, mask, modifier);
        default:
            return destination(kRegMisc, t.destNumber, mask, modifier);
        }
    };
    // Builds a source token from a raw operand. A negative override keeps the operand's own
    // swizzle. Samplers return early, so neither a modifier nor relative addressing applies to
    // them.
    auto sourceOf = [&](const uint8_t* raw, uint32_t modifier = 0, int32_t swizzleOverride = -1) -> uint32_t {
        const Source s = Source::read(raw);
        const uint32_t swizzle = swizzleOverride >= 0 ? static_cast<uint32_t>(swizzleOverride) : s.swizzle;
        uint32_t number = s.number;
        uint32_t type;
        switch (s.type) {
        case kAttribute:
            type = kRegInput;
            if (vertex && number < 16)
                number = static_cast<uint32_t>(m_attributeMap[number]);
            break;
        case kConstant:
            type = kRegConst;
            break;
        case kInlineConstant:
            type = kRegConst;
            number += static_cast<uint32_t>(m_constBase);
            break;
        case kTemporary:
            type = kRegTemp;
            break;
        case kInternalTemporary:
            type = kRegTemp;
            number += static_cast<uint32_t>(m_tempBase);
            break;
        case kOutput:
            type = vertex ? (model3 ? kRegOutput : kRegRastOut) : kRegColorOut;
            break;
        case kVarying:
            type = vertex ? kRegOutput : (model3 ? kRegInput : kRegTexture);
            break;
        case kSampler:
            return source(kRegSampler, s.number, kIdentitySwizzle);
        case kDepthOutput:
            type = !vertex && model3 ? 9u : kRegMisc;
            break;
        case kInstanceId:
            type = vertex ? kRegLoop : kRegMisc;
            break;
        case kScratch:
            type = kRegAddress;
            break;
        default:
            type = kRegMisc;
            break;
        }
        uint32_t token = source(type, number, swizzle, modifier);
        // For an indirect operand the register number gives way to the low eight bits of its
        // offset, and bit 13 marks the token as relative to the address register.
        if (s.isIndirect())
            token = (token & ~0x7FFu) | (static_cast<uint32_t>(static_cast<uint8_t>(s.offset)) & 0x7FF) | (1u << 13);
        return token;
    };
    // An instruction and its operands; in a vertex program one reading a source relative to the
    // address register is followed by the a0.x token, counted in its length.
    auto emit = [&](std::initializer_list<uint32_t> list) {
        bool relative = false;
        for (const uint32_t* t = list.begin() + 1; vertex && t < list.end(); ++t)
            relative = relative || (*t & (1u << 13));
        for (const uint32_t* t = list.begin(); t < list.end(); ++t)
            tokens.append(t == list.begin() && relative ? *t + (1u << 24) : *t);
        if (relative)
            tokens.append(0xB0000000u);
    };
    const uint32_t temp = static_cast<uint32_t>(m_tempBase);
    const uint32_t c = static_cast<uint32_t>(m_constBase);
    auto tempDest = [&](uint32_t n, uint32_t mask) { return destination(kRegTemp, n, mask); };
    auto tempSource = [&](uint32_t n, uint32_t swizzle) { return source(kRegTemp, n, swizzle); };
    auto constSource = [&](uint32_t n, uint32_t swizzle) { return source(kRegConst, n, swizzle); };

    const int32_t count = tokenCount(length);
    for (int32_t n = 0; n < count; ++n) {
        const Token t = Token::read(bytes + kHeaderSize + n * kTokenSize);
        const OpcodeInfo& info = opcodeInfo(t.opcode);
        const uint32_t mask = t.destMask & 0xF;
        Direct direct {};
        // The table is tried first, so in the switch below `sge`, `slt` and `sgn` come only from
        // fragment programs, whereas `seq` and `sne` are not in the table and can come from either
        // kind.
        if (directOpcode(t.opcode, direct) && (vertex || !direct.vertexOnly)) {
            std::vector<uint32_t> operands;
            const bool noOperands = t.opcode == kEls || t.opcode == kEif;
            if (!noOperands) {
                operands.push_back(
                    t.opcode == kMov && t.destType == kScratch ? destination(kRegAddress, 0, mask) : destinationOf(t));
                operands.push_back(sourceOf(t.source1));
                if (info.source2)
                    operands.push_back(sourceOf(t.source2));
            }
            // Writing the address register takes `mova`; a plain `mov` cannot target it from model
            // 2 on.
            const uint32_t opcode = t.opcode == kMov && t.destType == kScratch ? kD3DMova : direct.opcode;
            const bool relative
                = vertex && (t.sourceOne().isIndirect() || (info.source2 && t.sourceTwo().isIndirect()));
            // The address token counts as an operand: an `add` with one indirect source has a
            // count of 4 instead of 3.
            tokens.append(instruction(opcode, static_cast<uint32_t>(operands.size()) + (relative ? 1 : 0)));
            for (uint32_t o : operands)
                tokens.append(o);
            if (relative)
                tokens.append(0xB0000000u);
            continue;
        }
        switch (t.opcode) {
        case kSub:
            // There is no subtract in the opcodes used here, so this is an `add` with the second
            // source negated.
            emit({ instruction(kD3DAdd, 3), destinationOf(t), sourceOf(t.source1), sourceOf(t.source2, 1) });
            break;
        case kNeg:
            emit({ instruction(kD3DMov, 2), destinationOf(t), sourceOf(t.source1, 1) });
            break;
        case kSat:
            // Reached for fragment programs only, since the vertex flags have already turned `sat`
            // into `min` and `max`. The destination modifier does the clamping.
            emit({ instruction(kD3DMov, 2), destinationOf(t, 1), sourceOf(t.source1) });
            break;
        case kSin:
        case kCos: {
            const bool sine = t.opcode == kSin;
            // Reduces the angle as frac(x / (2 pi) + 0.5) * 2 pi - pi. For x = 4.712 the sum is
            // 1.25, its fraction 0.25 and the result -1.571, which has the same sine, -1. The
            // first `mov` applies the source swizzle once, so later steps read lanes straight, and
            // a destination that is also the source cannot spoil lanes still to be read.
            emit({ instruction(kD3DMov, 2), tempDest(temp, mask), sourceOf(t.source1) });
            emit({ instruction(kD3DMad, 4), tempDest(temp, mask), tempSource(temp, kIdentitySwizzle),
                constSource(c + 3, replicate(0)), constSource(c + 3, replicate(1)) });
            emit({ instruction(kD3DFrc, 2), tempDest(temp, mask), tempSource(temp, kIdentitySwizzle) });
            emit({ instruction(kD3DMad, 4), tempDest(temp, mask), tempSource(temp, kIdentitySwizzle),
                constSource(c + 3, replicate(2)), constSource(c + 3, replicate(3)) });
            // `sincos` takes a single scalar, so it runs once per written lane. It leaves the
            // cosine in x and the sine in y of the second scratch register, hence the masks 1 and
            // 2. A sine with mask xz costs four reduction instructions and two pairs of `sincos`
            // and `mov`, eight in total.
            for (uint32_t k = 0; k < 4; ++k) {
                if (!(mask & (1u << k)))
                    continue;
                if (model3) {
                    emit({ instruction(kD3DSinCos, 2), tempDest(temp + 1, sine ? 2u : 1u),
                        tempSource(temp, replicate(k)) });
                } else {
                    emit({ instruction(kD3DSinCos, 4), tempDest(temp + 1, sine ? 2u : 1u),
                        tempSource(temp, replicate(k)), constSource(c + 1, kIdentitySwizzle),
                        constSource(c + 2, kIdentitySwizzle) });
                }
                Token lane = t;
                lane.destMask = static_cast<uint8_t>(1u << k);
                emit({ instruction(kD3DMov, 2), destinationOf(lane), tempSource(temp + 1, replicate(sine ? 1 : 0)) });
            }
            break;
        }
        case kIfe:
        case kIne:
        case kIfg:
        case kIfl: {
            // Indexed by the distance from kIfe, so the four opcodes must stay consecutive in the
            // order equal, not equal, greater, less.
            static constexpr uint32_t kComparisons[4] = { kEq, kNe, kGt, kLt };
            emit({ instruction(kD3DIfc, 2, kComparisons[t.opcode - kIfe]), sourceOf(t.source1), sourceOf(t.source2) });
            break;
        }
        case kKil:
            // The operand's number is taken as an internal temporary without looking at its type.
            // That holds because the fragment flags make the rewriter copy other registers there
            // first; dropping bit 13 would make this test the wrong register.
            emit({ instruction(kD3DTexKill, 1), destination(kRegTemp, temp + t.sourceOne().number, 0xF) });
            break;
        case kSge:
        case kSlt:
        case kSgn:
        case kSeq:
        case kSne: {
            if (m_constrained) {
                // Constrained vertex programs have had `seq` and `sne` rewritten as orderings,
                // which the table handles.
                if (vertex || t.opcode == kSgn)
                    break; // nothing is emitted
                const uint32_t yyyy = replicate(1);
                const uint32_t xxxx = replicate(0);
                if (t.opcode == kSge || t.opcode == kSlt) {
                    // `cmp` picks its second source where the first is at least 0, else its third.
                    // For 2 against 3 the difference is -1, so `sge` takes the 0 and `slt` the 1.
                    emit(
                        { instruction(kD3DAdd, 3), tempDest(temp, mask), sourceOf(t.source1), sourceOf(t.source2, 1) });
                    const bool ge = t.opcode == kSge;
                    emit({ instruction(kD3DCmp, 4), destinationOf(t), tempSource(temp, kIdentitySwizzle),
                        constSource(c, ge ? yyyy : xxxx), constSource(c, ge ? xxxx : yyyy) });
                } else {
                    const bool eq = t.opcode == kSeq;
                    const uint32_t a = eq ? yyyy : xxxx;
                    const uint32_t b = eq ? xxxx : yyyy;
                    // Equality is tested as two orderings, a - b and b - a, both at least 0 only
                    // when the values match. For 2 and 3, `seq` gets 0 and 1, whose product is 0;
                    // `sne` swaps the constants, gets 1 and 0, and adds them to 1. For equal
                    // values the results are 1 * 1 and 0 + 0. The destination is written last, so
                    // it may also be a source.
                    emit(
                        { instruction(kD3DAdd, 3), tempDest(temp, mask), sourceOf(t.source1), sourceOf(t.source2, 1) });
                    emit({ instruction(kD3DCmp, 4), tempDest(temp, mask), tempSource(temp, kIdentitySwizzle),
                        constSource(c, a), constSource(c, b) });
                    emit({ instruction(kD3DAdd, 3), tempDest(temp + 1, mask), sourceOf(t.source2),
                        sourceOf(t.source1, 1) });
                    emit({ instruction(kD3DCmp, 4), tempDest(temp + 1, mask), tempSource(temp + 1, kIdentitySwizzle),
                        constSource(c, a), constSource(c, b) });
                    if (eq)
                        emit({ instruction(kD3DMul, 3), destinationOf(t), tempSource(temp, kIdentitySwizzle),
                            tempSource(temp + 1, kIdentitySwizzle) });
                    else
                        emit({ instruction(kD3DAdd, 3), destinationOf(t, 1), tempSource(temp, kIdentitySwizzle),
                            tempSource(temp + 1, kIdentitySwizzle) });
                }
                break;
            }
            // Indexed by the distance from kSge, so its order must follow the opcode values.
            static constexpr uint32_t kComparisons[5] = { kGe, kLt, kLt, kEq, kNe };
            const uint32_t p0 = destination(kRegPredicate, 0, 0xF);
            emit({ instruction(kD3DSetp, 3, kComparisons[t.opcode - kSge]), p0, sourceOf(t.source1),
                sourceOf(t.source2) });
            // Predicated moves: the predicate register as the first source ("not" modifier 13).
            emit({ instruction(kD3DMov, 3) | 0x10000000u, destinationOf(t),
                source(kRegPredicate, 0, kIdentitySwizzle, 13), constSource(c, replicate(0)) });
            emit({ instruction(kD3DMov, 3) | 0x10000000u, destinationOf(t), source(kRegPredicate, 0, kIdentitySwizzle),
                constSource(c, replicate(1)) });
            break;
        }
        default:
            // An opcode with no translation ends the run here, leaving a partial stream and the
            // previous statistics.
            return false;
        }
    }
    if (vertex) {
        // Adds w times the fix-up constant to the position, after the last instruction so that the
        // final value is used. Scaling by w keeps the shift constant after the perspective divide:
        // x = 0.5, w = 2 and a fix-up of 0.01 give 0.52, then 0.26 instead of 0.25. The stream has
        // no definition for constant 254, so its value would have to come from outside.
        emit({ instruction(kD3DMad, 4), model3 ? destination(kRegOutput, 11, 0xF) : destination(kRegRastOut, 0, 0xF),
            tempSource(static_cast<uint32_t>(m_positionTemp), replicate(3)),
            constSource(static_cast<uint32_t>(m_fixupConst), kIdentitySwizzle),
            tempSource(static_cast<uint32_t>(m_positionTemp), kIdentitySwizzle) });
    }

    measure(tokens, stats);
    // The limits follow the profile and not the model, so a constrained translator holds even a
    // model 3 stream to the smaller figures.
    stats.fragmentSlotLimit = m_constrained ? 96 : 2048;
    stats.vertexSlotLimit = m_constrained ? 256 : 2048;
    stats.arithmeticSlotLimit = m_constrained ? 64 : 2048;
    stats.textureSlotLimit = m_constrained ? 32 : 2048;
    stats.fragmentConstantLimit = m_constrained ? 32 : 1024;
    stats.vertexConstantLimit = m_constrained ? 256 : 1024;
    stats.temporaryLimit = 12;
    stats.inputLimit = m_constrained ? 8 : 16;
    stats.dependentReadLimit = m_constrained ? 4 : 2048;
    // The samplers' limit; no program reaches it (the validator allows 8 samplers at these levels)
    // and the measuring pass does not count them.
    stats.reservedLimit = 8;
    return true;
}

} // namespace tapestry
