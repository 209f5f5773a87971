#pragma once

#include "runtime/gpu3d/GpuResources.h"

#include <cstdint>
#include <string>

namespace tapestry {

class Context3DErrorContext;

// The VGAL bytecode: a 7-byte header (magic 0xA0, u32 version, type identifier 0xA1, shader type)
// and 24-byte tokens (opcode, destination, two 8-byte source or sampler operands), little-endian.
namespace vgal {

constexpr int32_t kHeaderSize = 7;
constexpr int32_t kTokenSize = 24;
constexpr uint32_t kCurrentVersion = 3;
constexpr int32_t kOpcodeCount = 46;

enum RegisterType : uint8_t {
    kAttribute = 0,
    kConstant = 1,
    kTemporary = 2,
    kOutput = 3,
    kVarying = 4,
    kSampler = 5,
    kDepthOutput = 6,
    kInstanceId = 7,
    // Only in programs the rewriting passes produce.
    kInlineConstant = 17,
    kInternalTemporary = 18,
    kInlineExpression = 19,
    kScratch = 22,
};

enum Opcode : uint32_t {
    kMov = 0,
    kAdd,
    kSub,
    kMul,
    kDiv,
    kRcp,
    kMin,
    kMax,
    kFrc,
    kSqt,
    kRsq,
    kPow,
    kLog,
    kExp,
    kNrm,
    kSin,
    kCos,
    kCrs,
    kDp3,
    kDp4,
    kAbs,
    kNeg,
    kSat,
    kM33,
    kM44,
    kM43,
    kDdx,
    kDdy,
    kIfe,
    kIne,
    kIfg,
    kIfl,
    kEls,
    kEif,
    kTed = 38,
    kKil = 39,
    kTex = 40,
    kSge = 41,
    kSlt = 42,
    kSgn = 43,
    kSeq = 44,
    kSne = 45,
};

// Opcode flags.
enum : uint32_t {
    kNoDestination = 0x001,
    kOpensBlock = 0x002,
    kClosesBlock = 0x004,
    kFragmentOnly = 0x008,
    kSource2Unswizzled = 0x010,
    kDestinationXyz = 0x020,
    kOtherLanes = 0x080,
    kElse = 0x100,
    kNeedsVersion2 = 0x200,
    kSourcesDiffer = 0x400,
    kBothConstants = 0x800,
    kNotImplemented = 0xFFFF,
};

// Operand kinds.
enum : uint8_t {
    kScalarSwizzle = 0x01,
    kOrdinary = 0x02,
    kSamplerRequired = 0x08,
    kThreeRegisters = 0x10,
    kFourRegisters = 0x20,
    kNoIndirect = 0x40,
};

struct OpcodeInfo {
    const char* name;
    uint32_t flags;
    uint8_t source1;
    uint8_t source2;
};
// The entry of an opcode (0-45).
const OpcodeInfo& opcodeInfo(uint32_t opcode);

constexpr uint8_t kIdentitySwizzle = 0xE4;
inline bool isScalarSwizzle(uint8_t s) { return s == 0x00 || s == 0x55 || s == 0xAA || s == 0xFF; }

// A source operand as stored.
struct Source {
    uint16_t number = 0;
    int8_t offset = 0;
    uint8_t swizzle = 0;
    uint8_t type = 0;
    uint8_t indexType = 0;
    uint8_t indexSelect = 0;
    uint8_t indirect = 0;

    bool isIndirect() const { return (indirect & 0x80) != 0; }
    static Source read(const uint8_t* bytes);
    void write(uint8_t* bytes) const;
};

// A token as stored; the operands stay raw (a source or a sampler operand).
struct Token {
    uint32_t opcode = 0;
    uint16_t destNumber = 0;
    uint8_t destMask = 0;
    uint8_t destType = 0;
    uint8_t source1[8] = {};
    uint8_t source2[8] = {};

    static Token read(const uint8_t* bytes);
    void write(uint8_t* bytes) const;
    Source sourceOne() const { return Source::read(source1); }
    Source sourceTwo() const { return Source::read(source2); }
    // The sampler operand's two words (source 2).
    void samplerWords(uint32_t words[2]) const;
};

inline int32_t tokenCount(int32_t length) { return length < kHeaderSize ? 0 : (length - kHeaderSize) / kTokenSize; }
uint32_t readVersion(const uint8_t* program);

// The lanes (x 1, y 2, z 4, w 8) an operand's swizzle reads for a destination mask.
uint8_t readLanes(uint32_t opcode, uint8_t destMask, uint8_t swizzle, const uint8_t* sampler = nullptr);

} // namespace vgal

// The register limits of a profile level and program version.
struct VgalLimits {
    int32_t attributes;
    int32_t vertexConstants;
    int32_t fragmentConstants;
    int32_t temporaries;
    int32_t varyings;
    int32_t samplers;
    int32_t outputs;
    int32_t depthOutputs;
    int32_t maxTokens;
    int32_t maxNesting;

    // The record (0-4) a program of this version takes at this level.
    static int32_t recordFor(uint32_t version, int32_t level);
    static const VgalLimits& record(int32_t index);
    // The level of a context profile (Context3DState::Profile).
    static int32_t levelOf(int32_t profile);
};

// Where validation errors go: recorded, then raised at once or later (deferred). Without a toplevel
// nothing is recorded and every check fails silently.
struct VgalErrorReporter {
    enum Kind : int32_t {
        kNone = 0,
        kProgramKind = 1,
        kIntegerAndToken = 2,
        kOpcodeAndToken = 3,
        kIdOnly = 4,
        kOneArgument = 5,
        kOperand = 6,
        kLimit = 7,
    };

    Context3DErrorContext* toplevel = nullptr;
    std::string arguments[3];
    bool deferred = false;
    int32_t kind = kNone;
    int32_t id = 0;
    int32_t value = 0;
    const char* text = nullptr;
    int32_t value2 = 0;
    bool vertexProgram = false;

    static void init(VgalErrorReporter& reporter, Context3DErrorContext* toplevel, bool deferred);
    // Throws the recorded error by its kind; returns when nothing is recorded.
    static void raise(VgalErrorReporter& reporter);
    static void setNativeCompileError(VgalErrorReporter& reporter, int32_t id, const std::string& text);
    static void setNativeLimitError(
        VgalErrorReporter& reporter, int32_t id, int32_t limit, int32_t detected, bool isVertex);

    // Records an error (raising at once unless deferred). Always answers false.
    bool record(int32_t kind, int32_t id, const std::string& programKind, const std::string& second = {},
        int32_t token = 0, int32_t value = 0);
};

class VgalValidator {
public:
    // Checks one program; 1 when it passes. `internal` admits the rewriting passes' register types,
    // the scratch destination, special sampler flag 8 and drops the token limit.
    static int32_t validate(const uint8_t* bytes, int32_t length, bool internal, int32_t level,
        VgalErrorReporter* reporter, const char* programKindText);
    static int32_t checkLinkage(
        const VgalProgramUsage& fragment, const VgalProgramUsage& vertex, VgalErrorReporter* reporter);
};

} // namespace tapestry
