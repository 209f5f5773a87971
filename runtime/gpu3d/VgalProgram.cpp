/*
 * Checks VGAL shader bytecode and summarises what each program uses. A program is a short header
 * followed by fixed-size tokens, which Token and Source decode and encode byte by byte.
 * VgalValidator runs a fresh Validation over the tokens in order, tracking which temporary
 * components have been written, and sends the first failure to a VgalErrorReporter.
 * VgalProgramUsage::compute then walks the same tokens to collect register masks, samplers and
 * constant ranges. ProgramResource::validatePrograms ties the steps together: both programs must
 * validate before their usage records are computed, and those records are what checkLinkage
 * compares.
 */
#include "runtime/gpu3d/VgalProgram.h"

#include "runtime/gpu3d/Context3DState.h"

#include <cstring>
#include <vector>

namespace tapestry {
namespace vgal {

namespace {

// Indexed directly by opcode number, so the order of the rows is part of the bytecode format: dp3
// must stay at index 18 and tex at 40. The columns are name, flags, and the operand kinds of the
// first and second source; a kind of 0 means the operand is unused and must be all zero bytes.
// Placeholder rows keep later opcodes at their numbers.
constexpr OpcodeInfo kOpcodes[kOpcodeCount] = {
    { "mov", 0, 0x02, 0x00 },
    { "add", 0, 0x02, 0x02 },
    { "sub", 0, 0x02, 0x02 },
    { "mul", 0, 0x02, 0x02 },
    { "div", 0, 0x02, 0x02 },
    { "rcp", 0, 0x02, 0x00 },
    { "min", 0, 0x02, 0x02 },
    { "max", 0, 0x02, 0x02 },
    { "frc", 0, 0x02, 0x00 },
    { "sqt", 0, 0x02, 0x00 },
    { "rsq", 0, 0x02, 0x00 },
    { "pow", 0, 0x02, 0x02 },
    { "log", 0, 0x02, 0x00 },
    { "exp", 0, 0x02, 0x00 },
    { "nrm", 0x0A0, 0x02, 0x00 },
    { "sin", 0, 0x02, 0x00 },
    { "cos", 0, 0x02, 0x00 },
    { "crs", 0x0A0, 0x02, 0x02 },
    { "dp3", 0x080, 0x02, 0x02 },
    { "dp4", 0x080, 0x02, 0x02 },
    { "abs", 0, 0x02, 0x00 },
    { "neg", 0, 0x02, 0x00 },
    { "sat", 0, 0x02, 0x00 },
    { "m33", 0x0B0, 0x02, 0x10 },
    { "m44", 0x090, 0x02, 0x20 },
    { "m43", 0x0B0, 0x02, 0x10 },
    { "ddx", 0x208, 0x02, 0x00 },
    { "ddy", 0x208, 0x02, 0x00 },
    { "ife", 0xE03, 0x01, 0x01 },
    { "ine", 0xE03, 0x01, 0x01 },
    { "ifg", 0xE03, 0x01, 0x01 },
    { "ifl", 0xE03, 0x01, 0x01 },
    { "els", 0x301, 0x00, 0x00 },
    { "eif", 0x205, 0x00, 0x00 },
    { "___", 0xFFFF, 0x00, 0x00 },
    { "___", 0xFFFF, 0x00, 0x00 },
    { "___", 0xFFFF, 0x00, 0x00 },
    { "___", 0xFFFF, 0x00, 0x00 },
    { "ted", 0xFFFF, 0x00, 0x00 },
    { "kil", 0x009, 0x01, 0x00 },
    { "tex", 0x088, 0x42, 0x48 },
    { "sge", 0x400, 0x02, 0x02 },
    { "slt", 0x400, 0x02, 0x02 },
    { "sgn", 0xFFFF, 0x02, 0x00 },
    { "seq", 0x400, 0x02, 0x02 },
    { "sne", 0x400, 0x02, 0x02 },
};

// Little-endian on any host and at any alignment. The top byte is cast before its shift because
// 0x80 or more shifted left by 24 would not fit a signed int.
uint32_t u32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

// Out-of-range opcodes get row 34, a placeholder, so callers can always use the reference, even on
// tokens that were never validated.
const OpcodeInfo& opcodeInfo(uint32_t opcode) { return kOpcodes[opcode < kOpcodeCount ? opcode : 34]; }

// Eight bytes: register number (two, low byte first), signed offset, swizzle, type, index type,
// index component and the indirect byte. An offset byte of 0xFF reads back as -1. write stores the
// same layout, so the two must change together.
Source Source::read(const uint8_t* b)
{
    Source s;
    s.number = static_cast<uint16_t>(b[0] | (b[1] << 8));
    s.offset = static_cast<int8_t>(b[2]);
    s.swizzle = b[3];
    s.type = b[4];
    s.indexType = b[5];
    s.indexSelect = b[6];
    s.indirect = b[7];
    return s;
}

void Source::write(uint8_t* b) const
{
    b[0] = static_cast<uint8_t>(number);
    b[1] = static_cast<uint8_t>(number >> 8);
    b[2] = static_cast<uint8_t>(offset);
    b[3] = swizzle;
    b[4] = type;
    b[5] = indexType;
    b[6] = indexSelect;
    b[7] = indirect;
}

// A token is 24 bytes: opcode in 0 to 3, destination number in 4 and 5, mask in 6, type in 7, then
// two operands of eight bytes. The operands stay raw because a sampler operand packs its bytes
// differently from a register operand, and because the validator compares them bytewise.
Token Token::read(const uint8_t* b)
{
    Token t;
    t.opcode = u32(b);
    t.destNumber = static_cast<uint16_t>(b[4] | (b[5] << 8));
    t.destMask = b[6];
    t.destType = b[7];
    std::memcpy(t.source1, b + 8, 8);
    std::memcpy(t.source2, b + 16, 8);
    return t;
}

void Token::write(uint8_t* b) const
{
    put32(b, opcode);
    b[4] = static_cast<uint8_t>(destNumber);
    b[5] = static_cast<uint8_t>(destNumber >> 8);
    b[6] = destMask;
    b[7] = destType;
    std::memcpy(b + 8, source1, 8);
    std::memcpy(b + 16, source2, 8);
}

// Views the second operand as a sampler: the first word holds the register number in its low 16
// bits, the second starts at the type byte and carries the sampler settings.
void Token::samplerWords(uint32_t words[2]) const
{
    words[0] = u32(source2);
    words[1] = u32(source2 + 4);
}

// The version is the four bytes after the leading marker byte, hence the unaligned read at offset
// 1. The caller must have at least five bytes.
uint32_t readVersion(const uint8_t* program) { return u32(program + 1); }

// Returns the mask of register components a source operand reads, by sending each used lane
// through its two swizzle bits. With destination mask 0x5 (lanes 0 and 2) and swizzle 0x1B, lane 0
// selects component 3 and lane 2 selects component 1, so an add reads mask 0xA. Opcodes with a
// fixed lane count ignore the destination mask: dp3 reads three lanes even when it writes one
// component.
uint8_t readLanes(uint32_t opcode, uint8_t destMask, uint8_t swizzle, const uint8_t* sampler)
{
    int32_t lanes = 0; // a lane count read whatever the destination mask, or 0: the mask's lanes
    switch (opcode) {
    case kDp3:
    case kM33:
    case kNrm:
    case kCrs:
        lanes = 3;
        break;
    case kDp4:
    case kM44:
    case kM43: // three rows of four: the whole vector
        lanes = 4;
        break;
    case kTex:
        // Bits 12 to 15 of the second sampler word decide the coordinate count: three for the
        // value 1, otherwise two. Without a sampler pointer two lanes are assumed.
        lanes = sampler && ((u32(sampler + 4) >> 12) & 0xF) == 1 ? 3 : 2;
        break;
    default:
        // Opcodes without a destination have mask 0, which would make them appear to read nothing,
        // so all four lanes are taken and the swizzle narrows them: a swizzle of 0x00 still yields
        // only component 0.
        if (opcode < kOpcodeCount && (opcodeInfo(opcode).flags & kNoDestination))
            lanes = 4;
        break;
    }
    uint8_t read = 0;
    for (int32_t lane = 0; lane < 4; ++lane) {
        const bool used = lanes ? lane < lanes : (destMask >> lane) & 1;
        if (used)
            read |= static_cast<uint8_t>(1u << ((swizzle >> (2 * lane)) & 3));
    }
    return read;
}

} // namespace vgal

using namespace vgal;

namespace {

// One row per limit record, picked by VgalLimits::recordFor. No limit gets smaller from one row to
// the next, so a program that fits one record's limits also fits those of a later one.
constexpr VgalLimits kLimits[5] = {
    { 8, 128, 28, 7, 8, 8, 1, 0, 200, 0 },
    { 8, 128, 28, 8, 8, 8, 1, 0, 200, 0 },
    { 8, 250, 64, 26, 8, 8, 1, 0, 1024, 4 },
    { 8, 250, 64, 26, 10, 16, 4, 1, 1024, 4 },
    { 16, 250, 200, 26, 10, 16, 4, 1, 2048, 4 },
};

// Indexed by the operand number given to failOperand: 0 and 1 for the sources, 2 for the
// destination.
const char* const kOperandNames[3] = { "source operand 1", "source operand 2", "destination operand" };

// Register types that only programs validated as internal may use.
bool isInternalType(uint8_t type)
{
    return type == kInlineConstant || type == kInternalTemporary || type == kInlineExpression || type == kScratch;
}

} // namespace

// Maps a program version and a profile level to a limit record. An older version does not gain the
// limits of a newer level: version 1 at level 4 gets record 1, and version 2 at level 4 gets
// record 3. Other versions use the level itself, clamped to 0 to 4.
int32_t VgalLimits::recordFor(uint32_t version, int32_t level)
{
    int32_t record = level;
    if (version == 1)
        record = level == 0 ? 0 : 1;
    else if (version == 2)
        record = level < 3 ? level : 3;
    if (record < 0)
        record = 0;
    return record > 4 ? 4 : record;
}

const VgalLimits& VgalLimits::record(int32_t index) { return kLimits[index < 0 ? 0 : (index > 4 ? 4 : index)]; }

// A profile that is not listed gets level 1, which lies between the constrained baseline and the
// constrained standard profile.
int32_t VgalLimits::levelOf(int32_t profile)
{
    switch (profile) {
    case Context3DState::kBaselineConstrained:
        return 0;
    case Context3DState::kStandardConstrained:
        return 2;
    case Context3DState::kStandard:
        return 3;
    case Context3DState::kStandardExtended:
        return 4;
    default:
        return 1;
    }
}

// ---- The error reporter ----

void VgalErrorReporter::init(VgalErrorReporter& reporter, Context3DErrorContext* toplevel, bool deferred)
{
    // Assigning a fresh object drops any error still pending from earlier use. When deferred is
    // set, errors are only stored until someone calls raise.
    reporter = VgalErrorReporter {};
    reporter.toplevel = toplevel;
    reporter.deferred = deferred;
}

// Turns the stored error into the argument list its message expects; the order of the arguments
// depends on the kind. Does nothing without a context or a pending error.
void VgalErrorReporter::raise(VgalErrorReporter& r)
{
    if (!r.toplevel || r.kind == kNone)
        return;
    std::vector<std::string> arguments;
    switch (r.kind) {
    case kProgramKind:
        arguments = { r.arguments[0] };
        break;
    case kIntegerAndToken:
        arguments = { r.arguments[0], std::to_string(r.value), std::to_string(r.value2) };
        break;
    case kOpcodeAndToken:
        arguments = { r.arguments[0], r.arguments[1], std::to_string(r.value2) };
        break;
    case kIdOnly:
        break;
    case kOneArgument:
        // A text pointer, when set, wins over the stored string; record clears it so that an
        // earlier text cannot replace a new argument.
        arguments = { r.text ? std::string(r.text) : r.arguments[0] };
        break;
    case kOperand:
        arguments = { r.arguments[0], r.arguments[1], std::to_string(r.value2), std::to_string(r.value) };
        break;
    case kLimit:
        arguments = { r.vertexProgram ? "vertex" : "fragment", std::to_string(r.value), std::to_string(r.value2) };
        break;
    default:
        break;
    }
    // The pending error is cleared before the context is called, so a second raise, or one made
    // from inside that call, finds nothing to report.
    const int32_t id = r.id;
    r.kind = kNone;
    r.toplevel->raise(id, false, arguments);
}

// Stores one error, replacing any still pending, and raises it at once unless deferred. The token
// number goes to value2 and the extra value to value, the slots raise reads them from. The result
// is false in each case, so a check can return it directly.
bool VgalErrorReporter::record(int32_t kind_, int32_t id_, const std::string& programKind, const std::string& second,
    int32_t token, int32_t value_)
{
    if (!toplevel)
        return false;
    kind = kind_;
    id = id_;
    arguments[0] = programKind;
    arguments[1] = second;
    arguments[2].clear();
    value = value_;
    value2 = token;
    text = nullptr;
    if (!deferred)
        raise(*this);
    return false;
}

void VgalErrorReporter::setNativeCompileError(VgalErrorReporter& r, int32_t id, const std::string& text)
{
    r.record(kOneArgument, id, text);
}

// Fills the fields itself because the message for kLimit is built from the program type and two
// numbers, limit first and detected count second, and uses none of the stored strings.
void VgalErrorReporter::setNativeLimitError(
    VgalErrorReporter& r, int32_t id, int32_t limit, int32_t detected, bool isVertex)
{
    if (!r.toplevel)
        return;
    r.vertexProgram = isVertex;
    r.kind = kLimit;
    r.id = id;
    r.value = limit;
    r.value2 = detected;
    if (!r.deferred)
        raise(r);
}

// ---- The validator ----

namespace {

// Which temporary components were written when an if block opened and when its first branch ended.
// The closing token needs both to work out what is certain after the block.
struct Block {
    uint8_t start[26];
    uint8_t ifBranch[26];
    bool hasElse;
};

// Holds the state of one pass over one program. run does not reset the masks, blocks or samplers,
// so each program needs its own object.
class Validation {
public:
    Validation(bool internal, int32_t level, VgalErrorReporter* reporter, const char* kind)
        : m_internal(internal)
        , m_level(level)
        , m_reporter(reporter)
        , m_kind(kind ? kind : "")
    {
    }

    int32_t run(const uint8_t* bytes, int32_t length);

private:
    // Adds the program kind and current token number to an error and returns false. The token
    // number is 0 while the header is checked and counts from 1 afterwards. Without a reporter the
    // check still fails, only silently.
    bool fail(int32_t kind, int32_t id, const std::string& second = {}, int32_t value = 0)
    {
        if (m_reporter)
            m_reporter->record(kind, id, m_kind, second, m_tokenNumber, value);
        return false;
    }
    bool failOperand(int32_t id, int32_t operand, int32_t value = 0)
    {
        return fail(VgalErrorReporter::kOperand, id, kOperandNames[operand], value);
    }
    bool failOpcode(int32_t id) { return fail(VgalErrorReporter::kOpcodeAndToken, id, opcodeInfo(m_opcode).name); }

    bool bounds(uint8_t type, uint32_t number, int32_t operand);
    bool checkSource(const uint8_t* operand, uint8_t kind, int32_t which, uint8_t destMask);
    bool checkToken(const Token& token, const Token* previous);
    bool checkDestination(const Token& token, const OpcodeInfo& info);
    bool temporaryRead(uint32_t number, uint8_t lanes, int32_t operand);

    bool m_internal;
    int32_t m_level;
    VgalErrorReporter* m_reporter;
    std::string m_kind;
    bool m_vertex = false;
    uint32_t m_version = 0;
    const VgalLimits* m_limits = nullptr;
    int32_t m_record = 0;
    // Set for each token before it is checked, since errors pick it up from here.
    int32_t m_tokenNumber = 0;
    // Must be set before the operands are checked: the component masks and opcode errors are both
    // based on it.
    uint32_t m_opcode = 0;
    // Per temporary, the components certain to have been written by this point on whichever branch
    // was taken; bit 0 is the first component.
    uint8_t m_temporaries[26] = {};
    uint8_t m_fragmentOutputs[4] = {};
    std::vector<Block> m_blocks;
    bool m_samplerSeen[16] = {};
    // The raw sampler operand from the first tex on each slot, against which later uses are
    // compared.
    uint8_t m_samplers[16][8] = {};
};

// Checks only that the register number exists under the current limits. Whether a type may be read
// or written is decided by checkSource and checkDestination, so the internal types pass here even
// for ordinary programs.
bool Validation::bounds(uint8_t type, uint32_t number, int32_t operand)
{
    const VgalLimits& l = *m_limits;
    switch (type) {
    case kAttribute:
        return number < static_cast<uint32_t>(l.attributes) || failOperand(3658, operand);
    case kConstant:
        return number < static_cast<uint32_t>(m_vertex ? l.vertexConstants : l.fragmentConstants)
            || failOperand(3659, operand);
    case kTemporary:
        return number < static_cast<uint32_t>(l.temporaries) || failOperand(3661, operand);
    case kOutput:
        // A vertex program has exactly one output, register 0; a fragment program may have
        // several, depending on the record.
        return (m_vertex ? number == 0 : number < static_cast<uint32_t>(l.outputs)) || failOperand(3660, operand);
    case kVarying:
        return number < static_cast<uint32_t>(l.varyings) || failOperand(3657, operand);
    case kSampler:
        return number < static_cast<uint32_t>(l.samplers) || failOperand(3656, operand);
    case kDepthOutput:
        if (m_vertex)
            return fail(VgalErrorReporter::kIdOnly, 3750);
        return number < static_cast<uint32_t>(l.depthOutputs) || failOperand(3749, operand);
    case kInstanceId:
    case kInlineConstant:
    case kInternalTemporary:
    case kInlineExpression:
    case kScratch:
        return true;
    default:
        return failOperand(3655, operand);
    }
}

// Tells a register that was never written from one written only in part. If the mask is 0x3 and
// the operand reads 0x7, component 2 is missing and error 3648 follows; a mask of 0 gives 3647.
// Internal fragment programs skip the check altogether.
bool Validation::temporaryRead(uint32_t number, uint8_t lanes, int32_t operand)
{
    if (m_internal && !m_vertex)
        return true;
    const uint8_t written = number < 26 ? m_temporaries[number] : 0;
    if (written == 0xF)
        return true;
    if (!written)
        return failOperand(3647, operand);
    if (lanes & ~written)
        return failOperand(3648, operand);
    return true;
}

// Checks one source operand against the kind its opcode declares. Samplers are handled first
// because their bytes mean something else; the remaining operands are then split into indirect and
// direct, and last comes the question whether this program type may read that register type.
bool Validation::checkSource(const uint8_t* bytes, uint8_t kind, int32_t which, uint8_t destMask)
{
    if (kind == 0) {
        // An operand the opcode does not use must be zero throughout, so stray data there is an
        // error rather than being ignored.
        static const uint8_t zero[8] = {};
        return std::memcmp(bytes, zero, 8) == 0 || failOperand(3636, which);
    }
    const Source s = Source::read(bytes);
    if (s.type == kSampler) {
        if (!bounds(kSampler, s.number, which))
            return false;
        if (m_vertex)
            return failOperand(3637, which);
        if (!(kind & kSamplerRequired))
            return failOperand(3638, which);
        uint32_t words[2];
        words[0] = 0;
        // Bytes 4 to 7 form the same little-endian word that Token::samplerWords returns as its
        // second word.
        words[1] = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (static_cast<uint32_t>(bytes[7]) << 24);
        const uint32_t dimension = sampler3d::dimension(words);
        const uint32_t wrap = sampler3d::wrap(words);
        if (dimension == 1 && wrap != 0)
            return failOperand(3662, which);
        if (dimension > 1)
            return failOperand(3664, which, static_cast<int32_t>(dimension));
        if (sampler3d::filter(words) > 5)
            return failOperand(3665, which, static_cast<int32_t>(sampler3d::filter(words)));
        if (sampler3d::mip(words) > 2)
            return failOperand(3666, which, static_cast<int32_t>(sampler3d::mip(words)));
        if (wrap > 3)
            return failOperand(3667, which, static_cast<int32_t>(wrap));
        const uint32_t special = sampler3d::special(words);
        // Bits 0 and 1 are refused for every program, while bit 3 is accepted for internal ones: a
        // value of 8 passes there and fails elsewhere, and a value of 4 passes in both.
        if ((special & 3) || ((special & 8) && !m_internal))
            return failOperand(3668, which, static_cast<int32_t>(special));
        return true;
    }
    if (kind & kSamplerRequired)
        return failOperand(3693, which);
    // Bits outside the defined fields must be clear: only the top bit of the indirect byte may be
    // set, the index component is 0 to 3, and both types fit in five bits.
    if ((s.indirect & 0x7F) || s.indexSelect > 3 || (s.type & 0xE0) || (s.indexType & 0xE0))
        return failOperand(3654, which);
    uint8_t type = s.type;
    if (s.isIndirect()) {
        if (!m_vertex)
            return failOperand(3639, which);
        if (s.type != kConstant)
            return failOperand(3640, which);
        if (kind & kNoIndirect)
            return failOperand(3641, which);
        // With indirect access the number names the index register, not the constant, so it is
        // checked against the limits of the index type. The constant finally addressed depends on
        // run-time values and cannot be checked here.
        if (!bounds(s.indexType, s.number, which))
            return false;
        switch (s.indexType) {
        case kAttribute:
        case kConstant:
            break;
        case kTemporary:
            // Only the component used as the index has to be written: an index component of 2 asks
            // for mask 0x4.
            if (!temporaryRead(s.number, static_cast<uint8_t>(1u << s.indexSelect), which))
                return false;
            break;
        case kInstanceId:
            if (m_version < 3)
                return fail(VgalErrorReporter::kIdOnly, 3789);
            break;
        default:
            if (!(isInternalType(s.indexType) && m_internal))
                return failOperand(3642, which);
            break;
        }
        type = kConstant;
    } else {
        // A direct operand has no use for the index fields, and they must be zero.
        if (s.indexType || s.indexSelect || s.offset)
            return failOperand(3643, which);
        // A matrix operand covers consecutive registers, one per row. With kFourRegisters, an
        // operand at register 5 needs 5, 6, 7 and 8 to be in range.
        const uint32_t extra = (kind & kFourRegisters) ? 3 : ((kind & kThreeRegisters) ? 2 : 0);
        for (uint32_t r = 0; r <= extra; ++r) {
            if (!bounds(s.type, s.number + r, which))
                return false;
        }
    }
    if ((kind & kScalarSwizzle) && !isScalarSwizzle(s.swizzle))
        return failOperand(3703, which);
    // Attributes can be read only by vertex programs and varyings only by fragment programs;
    // outputs cannot be read at all.
    switch (type) {
    case kAttribute:
        return m_vertex || failOperand(3645, which);
    case kConstant:
        return true;
    case kTemporary: {
        // A matrix operand reads every row it addresses.
        const uint32_t rows = (kind & kFourRegisters) ? 4 : ((kind & kThreeRegisters) ? 3 : 1);
        for (uint32_t r = 0; r < rows; ++r) {
            if (!temporaryRead(s.number + r, readLanes(m_opcode, destMask, s.swizzle), which))
                return false;
        }
        return true;
    }
    case kOutput:
        return failOperand(3646, which);
    case kVarying:
        return !m_vertex || failOperand(3644, which);
    case kInstanceId:
        if (!m_vertex)
            return fail(VgalErrorReporter::kIdOnly, 3788);
        // The register exists from version 3 on, read directly as through an index.
        return m_version >= 3 || fail(VgalErrorReporter::kIdOnly, 3789);
    case kInlineConstant:
    case kInternalTemporary:
    case kInlineExpression:
    case kScratch:
        return m_internal || failOperand(3655, which);
    default:
        return failOperand(3655, which);
    }
}

// Reports a register type that cannot be written before an empty mask, so the more specific error
// comes first. A fragment colour output must be written with all four components, and a depth
// output with the first alone.
bool Validation::checkDestination(const Token& token, const OpcodeInfo& info)
{
    if (!bounds(token.destType, token.destNumber, 2))
        return false;
    if (token.destMask > 15 || (token.destType & 0xE0))
        return failOperand(3654, 2);
    switch (token.destType) {
    case kAttribute:
        return failOperand(3651, 2);
    case kConstant:
        return failOperand(3652, 2);
    case kVarying:
        if (!m_vertex)
            return failOperand(3650, 2);
        break;
    case kSampler:
        return failOperand(3649, 2);
    case kInstanceId:
        return failOperand(3786, 2);
    case kOutput:
        if (!m_vertex && token.destMask != 15)
            return fail(VgalErrorReporter::kIdOnly, 3701);
        break;
    case kDepthOutput:
        if (!m_vertex && token.destMask != 1)
            return failOperand(3756, 2);
        break;
    case kTemporary:
        break;
    case kInternalTemporary:
    case kInlineExpression:
    case kScratch:
        if (!m_internal)
            return false;
        break;
    default:
        return failOperand(3655, 2);
    }
    if (token.destMask == 0)
        return failOperand(3653, 2);
    // Mask bit 3 is the fourth component, which these opcodes do not produce.
    if ((info.flags & kDestinationXyz) && (token.destMask & 8))
        return failOpcode(3628);
    return true;
}

// Validates one token and then updates the running state. The sources are checked before the
// destination is marked as written, so an instruction that reads a temporary it is itself the
// first to write is refused. The previous token is needed only to detect an empty branch.
bool Validation::checkToken(const Token& token, const Token* previous)
{
    m_opcode = token.opcode;
    // Reports the number itself, since an opcode beyond the table has no name to show.
    if (token.opcode >= static_cast<uint32_t>(kOpcodeCount))
        return fail(VgalErrorReporter::kIntegerAndToken, 3620, {}, static_cast<int32_t>(token.opcode));
    const OpcodeInfo& info = opcodeInfo(token.opcode);
    // The whole value is compared before single bits are tested, because an unimplemented opcode's
    // flags are a marker, not a set of properties.
    if (info.flags == kNotImplemented)
        return failOpcode(3621);
    if ((info.flags & kFragmentOnly) && m_vertex)
        return failOpcode(3622);
    // Version 1 programs never get past record 1, so they cannot use these opcodes at any level.
    if ((info.flags & kNeedsVersion2) && m_record <= 1)
        return failOpcode(3726);
    if (!checkSource(token.source1, info.source1, 0, token.destMask))
        return false;
    if (!checkSource(token.source2, info.source2, 1, token.destMask))
        return false;

    const Source s1 = token.sourceOne();
    const Source s2 = token.sourceTwo();
    const bool structural = token.opcode >= kEls && token.opcode <= kTed;
    if (!structural) {
        // An operation on nothing but constants is refused, as its result would be constant too.
        // mov is exempt among the one-source opcodes, and so are internal programs. In the
        // two-source case below, only the opcode's flag gives an exemption.
        if (info.source2 == 0) {
            if (token.opcode != kMov && s1.type == kConstant && !m_internal)
                return fail(VgalErrorReporter::kIntegerAndToken, 3625, {}, m_tokenNumber);
        } else if (s1.type == kConstant && s2.type == kConstant && !(info.flags & kBothConstants)) {
            return fail(VgalErrorReporter::kIntegerAndToken, 3625, {}, m_tokenNumber);
        }
        if ((info.flags & kSource2Unswizzled) && s2.swizzle != kIdentitySwizzle)
            return failOpcode(3689);
        // tex is left out because its second operand is a sampler, where the last byte holds
        // sampler settings rather than the indirect flag.
        if (token.opcode != kTex && s1.isIndirect() && s2.isIndirect())
            return failOpcode(3626);
    }
    // Rewritten programs are checked at the highest level, where this rule would apply to programs
    // validated below it.
    if ((info.flags & kSourcesDiffer) && m_record >= 2 && !m_internal
        && std::memcmp(token.source1, token.source2, 8) == 0)
        return failOpcode(3758);

    // The depth is compared before the push, so a record with maxNesting 0 allows no blocks and
    // one with 4 allows four open at once.
    if (info.flags & kOpensBlock) {
        if (static_cast<int32_t>(m_blocks.size()) >= m_limits->maxNesting)
            return failOpcode(3624);
        Block block {};
        std::memcpy(block.start, m_temporaries, sizeof m_temporaries);
        block.hasElse = false;
        m_blocks.push_back(block);
    }
    if (info.flags & kElse) {
        if (m_blocks.empty() || m_blocks.back().hasElse)
            return fail(VgalErrorReporter::kIdOnly, 3752);
        Block& block = m_blocks.back();
        block.hasElse = true;
        // The first branch's result is saved before the masks go back to the state at the opening.
        // What the first branch wrote therefore does not count as written in the second.
        std::memcpy(block.ifBranch, m_temporaries, sizeof m_temporaries);
        std::memcpy(m_temporaries, block.start, sizeof m_temporaries);
    }
    if (info.flags & kClosesBlock) {
        if (m_blocks.empty())
            return failOpcode(3623);
        const Block& block = m_blocks.back();
        for (int32_t i = 0; i < 26; ++i) {
            // After the block, a component counts as written if it was so before or if both
            // branches wrote it. With start 0x1, first branch 0x3 and second branch 0x7, the
            // result is 0x1 | (0x3 & 0x7) = 0x3. Without an else the branch may not run at all, so
            // its writes are dropped.
            m_temporaries[i] = block.hasElse
                ? static_cast<uint8_t>(block.start[i] | (block.ifBranch[i] & m_temporaries[i]))
                : block.start[i];
        }
        // A closing token directly after an opening or else token means that branch is empty,
        // which is an error.
        if (previous && (opcodeInfo(previous->opcode).flags & (kOpensBlock | kElse)))
            return fail(VgalErrorReporter::kProgramKind, 3748);
        m_blocks.pop_back();
    }
    if (info.flags & kNoDestination) {
        if (token.destNumber || token.destMask || token.destType)
            return failOpcode(3627);
    } else {
        if (!checkDestination(token, info))
            return false;
        // Read after the block handling above, so it reflects the state in which this instruction
        // runs. Outputs must be written unconditionally.
        const bool inBlock = !m_blocks.empty();
        if ((token.destType == kOutput || token.destType == kDepthOutput) && inBlock)
            return fail(VgalErrorReporter::kIdOnly, 3751);
        if (token.destType == kOutput && !m_vertex) {
            // Each component of a fragment output may be written once. Fragment colour writes must
            // cover all four components, so a second write to the same register always overlaps.
            uint8_t& written = m_fragmentOutputs[token.destNumber & 3];
            if (written & token.destMask)
                return failOpcode(3744);
            written |= token.destMask;
        }
        // Components add up across instructions: writing 0x3 and later 0xC makes the register
        // complete.
        if (token.destType == kTemporary && token.destNumber < 26)
            m_temporaries[token.destNumber] |= token.destMask;
    }
    // Derivatives are refused inside any if block.
    if ((token.opcode == kDdx || token.opcode == kDdy) && !m_blocks.empty())
        return failOpcode(3742);
    if (token.opcode == kTex) {
        // Inside a block, texture coordinates must come straight from a varying; computed
        // coordinates are allowed only outside.
        if (!m_blocks.empty() && s1.type != kVarying)
            return failOpcode(3741);
        const uint32_t slot = s2.number;
        if (slot < 16) {
            uint8_t* declared = m_samplers[slot];
            if (m_samplerSeen[slot]) {
                uint8_t a[8];
                uint8_t b[8];
                std::memcpy(a, declared, 8);
                std::memcpy(b, token.source2, 8);
                // Uses of one sampler must agree in every bit except the low four of byte 6. Those
                // are masked out of both copies here, and the stored operand collects the union of
                // them.
                a[6] &= 0xF0;
                b[6] &= 0xF0;
                if (std::memcmp(a, b, 8) != 0)
                    return failOpcode(3696);
                declared[6] |= token.source2[6] & 0x0F;
            } else {
                m_samplerSeen[slot] = true;
                std::memcpy(declared, token.source2, 8);
            }
        }
    }
    // Checked as each token passes, so the error names the first token over the limit. Internal
    // programs may exceed it.
    if (!m_internal && m_tokenNumber > m_limits->maxTokens)
        return fail(VgalErrorReporter::kIntegerAndToken, 3629, {}, m_tokenNumber);
    return true;
}

// Checks the header from the front, then each token, and returns 1 for a valid program and 0
// otherwise. The header is a 0xA0 byte, the four version bytes, a 0xA1 byte and the program type,
// 0 for vertex and 1 for fragment. A program without a single token is refused as too short.
int32_t Validation::run(const uint8_t* bytes, int32_t length)
{
    if (!bytes || length < kHeaderSize + kTokenSize)
        return fail(VgalErrorReporter::kProgramKind, 3615);
    if (bytes[0] != 0xA0)
        return fail(VgalErrorReporter::kProgramKind, 3616);
    m_version = readVersion(bytes);
    if (m_version >= 4)
        return fail(VgalErrorReporter::kIntegerAndToken, 3617, {}, static_cast<int32_t>(kCurrentVersion));
    if (bytes[5] != 0xA1)
        return fail(VgalErrorReporter::kProgramKind, 3618);
    if (bytes[6] > 1)
        return fail(VgalErrorReporter::kProgramKind, 3619);
    // Version 2 requires level 2 and version 3 requires level 4.
    if ((m_version == 2 && m_level < 2) || (m_version == 3 && m_level < 4))
        return fail(VgalErrorReporter::kIntegerAndToken, 3725, {}, static_cast<int32_t>(m_version));
    // The program type, record and limits must be in place before the first token, as the token
    // checks depend on all three.
    m_vertex = bytes[6] == 0;
    m_record = VgalLimits::recordFor(m_version, m_level);
    m_limits = &VgalLimits::record(m_record);
    const int32_t count = tokenCount(length);
    Token previous;
    for (int32_t n = 0; n < count; ++n) {
        m_tokenNumber = n + 1;
        const Token token = Token::read(bytes + kHeaderSize + n * kTokenSize);
        if (!checkToken(token, n ? &previous : nullptr))
            return 0;
        previous = token;
    }
    // Any block still open after the last token lacks its closing token.
    if (!m_blocks.empty())
        return fail(VgalErrorReporter::kProgramKind, 3739);
    return 1;
}

} // namespace

int32_t VgalValidator::validate(const uint8_t* bytes, int32_t length, bool internal, int32_t level,
    VgalErrorReporter* reporter, const char* programKindText)
{
    Validation validation(internal, level, reporter, programKindText);
    return validation.run(bytes, length);
}

// Checks that two programs fit together, using only their usage records, so both must have been
// computed first. Returns 1 when they match; the reporter may be null.
int32_t VgalValidator::checkLinkage(
    const VgalProgramUsage& fragment, const VgalProgramUsage& vertex, VgalErrorReporter* reporter)
{
    auto fail = [&](int32_t kind, int32_t id, const std::string& argument = {}) {
        if (reporter)
            reporter->record(kind, id, argument);
        return 0;
    };
    if (fragment.shaderType != 1)
        return fail(VgalErrorReporter::kIdOnly, 3630);
    if (vertex.shaderType != 0)
        return fail(VgalErrorReporter::kIdOnly, 3631);
    for (int32_t v = 0; v < 10; ++v) {
        const uint8_t read = fragment.varyingMasks[v];
        const uint8_t written = vertex.varyingMasks[v];
        // Each varying component the fragment program reads must be written by the vertex program:
        // reading 0x7 where 0x3 is written leaves 0x4 and fails. The next test refuses a partly
        // written varying even if nobody reads it.
        if (read & ~written)
            return fail(VgalErrorReporter::kOneArgument, 3632, std::to_string(v));
        if (written && written != 0xF)
            return fail(VgalErrorReporter::kOneArgument, 3633, std::to_string(v));
    }
    if (fragment.outputMasks[0] != 0xF)
        return fail(VgalErrorReporter::kIdOnly, 3634);
    bool gap = false;
    for (int32_t slot = 1; slot < 4; ++slot) {
        const uint8_t mask = fragment.outputMasks[slot];
        if (mask && mask != 0xF)
            return fail(VgalErrorReporter::kIdOnly, 3634);
        // Colour outputs must be used without gaps: slots 0 and 1 are fine, but slots 0 and 2 fail
        // because slot 1 is empty.
        if (mask == 0xF && gap)
            return fail(VgalErrorReporter::kIdOnly, 3775);
        if (!mask)
            gap = true;
    }
    // The mask gathers all writes, so the vertex output may be filled by several instructions as
    // long as the four components are covered in the end.
    if (vertex.outputMasks[0] != 0xF)
        return fail(VgalErrorReporter::kIdOnly, 3635);
    if (fragment.version != vertex.version)
        return fail(VgalErrorReporter::kIdOnly, 3757);
    return 1;
}

// ---- The usage record ----

void VgalProgramUsage::compute(const uint8_t* bytes, int32_t length, VgalProgramUsage& usage)
{
    usage = VgalProgramUsage {};
    if (!bytes || length < kHeaderSize)
        return;
    usage.shaderType = bytes[6];
    usage.version = static_cast<int32_t>(readVersion(bytes));
    const int32_t count = vgal::tokenCount(length);
    usage.tokenCount = count;
    const bool vertex = usage.shaderType == 0;
    int32_t depth = 0;

    // For a vertex program the varying masks stand for writes, so reads are entered only for
    // fragment programs. Reads of temporaries are not recorded.
    auto markRead = [&](uint8_t type, uint32_t number, uint8_t lanes) {
        switch (type) {
        case kAttribute:
            if (number < 16)
                usage.attributeMasks[number] |= lanes;
            break;
        case kConstant:
            if (number < 250)
                usage.constantMasks[number] |= lanes;
            break;
        case kVarying:
            if (number < 10 && !vertex)
                usage.varyingMasks[number] |= lanes;
            break;
        case kInlineConstant:
            if (number < 4)
                usage.inlineConstantMasks[number] |= lanes;
            break;
        default:
            break;
        }
    };
    auto source = [&](const Token& token, const uint8_t* bytes8, uint8_t kind) {
        const Source s = Source::read(bytes8);
        if (s.type == kSampler) {
            if (token.opcode == kTex && s.number < 16) {
                uint32_t words[2];
                // Keeps the settings by sampler slot; a later tex on the same slot replaces the
                // words stored before.
                token.samplerWords(words);
                usage.samplers[s.number][0] = words[0];
                usage.samplers[s.number][1] = words[1];
            }
            return;
        }
        // The second operand is passed along so that a tex instruction counts two or three
        // coordinates according to its sampler.
        const uint8_t lanes = readLanes(token.opcode, token.destMask, s.swizzle, token.source2);
        if (s.isIndirect()) {
            usage.usesIndirect = true;
            // The instruction reads one component of the index register. Which constants it
            // reaches is unknown, so usesIndirect causes all of them to be marked after the loop.
            markRead(s.indexType, s.number, static_cast<uint8_t>(1u << (s.indexSelect & 3)));
            return;
        }
        const uint32_t extra = (kind & kFourRegisters) ? 3 : ((kind & kThreeRegisters) ? 2 : 0);
        for (uint32_t r = 0; r <= extra; ++r)
            markRead(s.type, s.number + r, lanes);
    };

    for (int32_t n = 0; n < count; ++n) {
        const Token token = Token::read(bytes + kHeaderSize + n * kTokenSize);
        const OpcodeInfo& info = opcodeInfo(token.opcode);
        const bool structural = token.opcode >= kEls && token.opcode <= kTed;
        if (!structural)
            source(token, token.source1, info.source1);
        if (info.source2)
            source(token, token.source2, info.source2);
        // Guards the bit tests, because the marker for unimplemented opcodes would otherwise be
        // taken for real block flags. The depth does not go below zero on an unmatched closing
        // token.
        if (info.flags != kNotImplemented) {
            if (info.flags & kOpensBlock)
                ++depth;
            if ((info.flags & kClosesBlock) && depth > 0)
                --depth;
        }
        if (token.opcode == kSin || token.opcode == kCos)
            usage.usesTrigonometry = true;
        if (token.opcode == kKil || (token.opcode >= kSge && token.opcode <= kSne))
            usage.usesKillOrCompare = true;
        if (token.opcode == kDdx || token.opcode == kDdy)
            usage.usesDerivatives = true;
        if (token.opcode == kTex)
            ++usage.textureCount;
        if (token.opcode == kKil)
            ++usage.killCount;
        if (info.flags != kNotImplemented && (info.flags & kNoDestination))
            continue;
        const uint32_t d = token.destNumber;
        const uint8_t mask = token.destMask & 0xF;
        switch (token.destType) {
        case kTemporary:
            if (d < 26)
                usage.temporaryMasks[d] |= mask;
            break;
        case kOutput:
            if (d < 4)
                usage.outputMasks[d] |= mask;
            break;
        case kDepthOutput:
            usage.depthOutputMask |= mask;
            break;
        case kInternalTemporary:
            if (d < 4)
                usage.internalTemporaryMasks[d] |= mask;
            break;
        case kScratch:
            usage.scratchMask |= mask;
            break;
        case kVarying:
            if (d < 10 && vertex) {
                // Writes inside a block may not happen at run time, so they are kept apart until
                // the whole program has been read.
                if (depth)
                    usage.conditionalVaryingMasks[d] |= mask;
                else
                    usage.varyingMasks[d] |= mask;
            }
            break;
        default:
            break;
        }
    }
    for (int32_t v = 0; v < 10; ++v) {
        uint8_t& conditional = usage.conditionalVaryingMasks[v];
        // The conditional mask survives only if it has components that are not also written
        // unconditionally: 0x7 against 0x3 stays, 0x1 against 0xF is cleared. This must be tested
        // before the masks are merged, since after the merge nothing would be left over.
        if (!(conditional & ~usage.varyingMasks[v]))
            conditional = 0;
        else
            usage.varyingMasks[v] |= conditional;
        if (usage.varyingMasks[v])
            ++usage.varyingCount;
    }
    const int32_t constants = vertex ? 250 : 200;
    if (usage.usesIndirect) {
        for (int32_t c = 0; c < 250; ++c)
            usage.constantMasks[c] = 0xF;
    }
    // Gathers neighbouring used constants into ranges: 0, 1 and 5 become {0, 2} and {5, 1}. There
    // is room for eight; further runs stretch the last range over the gap. If that range starts at
    // 30 and another run ends after 41, its count becomes 42 - 30 = 12, unused constants included.
    for (int32_t c = 0; c < constants;) {
        if (!usage.constantMasks[c]) {
            ++c;
            continue;
        }
        int32_t end = c;
        while (end < constants && usage.constantMasks[end])
            ++end;
        if (usage.rangeCount < 8) {
            usage.ranges[usage.rangeCount++] = { static_cast<uint16_t>(c), static_cast<uint16_t>(end - c) };
        } else {
            usage.ranges[7].count = static_cast<uint16_t>(end - usage.ranges[7].first);
        }
        c = end;
    }
}

// The fragment program is validated first, so its error is the one reported when both are invalid.
// The stored usage records are replaced only once both pass, but a linkage failure comes after
// that and leaves the new records in place.
bool ProgramResource::validatePrograms(const uint8_t* fragmentBytes, int32_t fragmentLength, const uint8_t* vertexBytes,
    int32_t vertexLength, int32_t level, VgalErrorReporter* reporter)
{
    if (!VgalValidator::validate(fragmentBytes, fragmentLength, false, level, reporter, "fragment"))
        return false;
    if (!VgalValidator::validate(vertexBytes, vertexLength, false, level, reporter, "vertex"))
        return false;
    VgalProgramUsage::compute(fragmentBytes, fragmentLength, fragment);
    VgalProgramUsage::compute(vertexBytes, vertexLength, vertex);
    return VgalValidator::checkLinkage(fragment, vertex, reporter) != 0;
}

} // namespace tapestry
