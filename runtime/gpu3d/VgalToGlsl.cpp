/*
 * Turns VGAL tokens into lines of shader text: the opcode picks a template, and the register names
 * of the token fill its %s. generate() rewrites the program, then builds a Writer for the stage,
 * whose header() runs before body() because the body uses names the header declares. Both halves
 * take their choices from one usage record and from flags settled in the Writer's constructor. A
 * register name or a condition changed in one half therefore needs the same change in the other.
 */
#include "runtime/gpu3d/VgalToGlsl.h"

#include "runtime/gpu3d/VgalProgram.h"
#include "runtime/gpu3d/VgalRewriter.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tapestry {

using namespace vgal;

namespace {

// Bits 18 and up of flags hold a two-bit selector for each of the first three %s: 0 is the
// destination, 1 and 2 are the sources and 3 is the constructor. In 0x6C8037 they read 3, 2, 1, so
// a texture call gets the constructor, then the sampler held in source 2, then the coordinates of
// source 1.
struct Template {
    uint32_t flags;
    const char* format;
};

// Template flags.
enum : uint32_t {
    kHasDestination = 0x01,
    kUsesSource1 = 0x02,
    kUsesSource2 = 0x04,
    // Each source shrinks to the single lane its swizzle names for x, as the float comparisons
    // need.
    kScalarSources = 0x08,
    // Sources keep four lanes whatever the write mask, because a dot or cross product and a
    // texture coordinate read lanes the destination may not write.
    kAllLanes = 0x20,
    kNoTemplate = 0x4000,
    kSpecialForm = 0x8000,
};

// Indexed directly by opcode, so the rows have to stay in the order of the opcode values. The
// block rows end in a brace and get the same closing semicolon as other lines, which GLSL takes as
// an empty statement.
constexpr Template kTemplates[kOpcodeCount] = {
    { 0x1C0003, "%s(%s)" },
    { 0x9C0007, "%s(%s + %s)" },
    { 0x9C0007, "%s(%s - %s)" },
    { 0x9C0007, "%s(%s * %s)" },
    { 0x9C0007, "%s(%s / %s)" },
    { 0x1C0003, "%s(1.0)/%s" },
    { 0x9C0007, "%s(min(%s,%s))" },
    { 0x9C0007, "%s(max(%s,%s))" },
    { 0x1C0003, "%s(fract(%s))" },
    { 0x1C0003, "%s(sqrt(abs(%s)))" },
    { 0x1C0003, "%s(inversesqrt(abs(%s)))" },
    { 0x9C0007, "%s(pow(abs(%s),%s))" },
    { 0x1C0003, "%s(log2(abs(%s)))" },
    { 0x1C0003, "%s(exp2(%s))" },
    { 0x1C8003, "%s(normalize(%s))" },
    { 0x1C0003, "%s(sin(%s))" },
    { 0x1C0003, "%s(cos(%s))" },
    { 0x9C0027, "%s(cross(vec3(%s),vec3(%s)))" },
    { 0x9C0027, "%s(dot(vec3(%s),vec3(%s)))" },
    { 0x9C0027, "%s(dot(vec4(%s),vec4(%s)))" },
    { 0x1C0003, "%s(abs(%s))" },
    { 0x1C0003, "%s(%s * -1.0)" },
    { 0x1C0003, "%s(clamp(%s,0.0,1.0))" },
    { 0x4000, "" },
    { 0x4000, "" },
    { 0x4000, "" },
    { 0x1C0003, "%s(dFdx(%s))" },
    { 0x1C0003, "%s(-yflip*dFdy(%s))" },
    { 0x24000E, "if (float(%s)==float(%s)) {" },
    { 0x24000E, "if (float(%s)!=float(%s)) {" },
    { 0x24000E, "if (float(%s)>=float(%s)) {" },
    { 0x24000E, "if (float(%s)<float(%s)) {" },
    { 0, "} else {" },
    { 0, "}" },
    { 0x4000, "" },
    { 0x4000, "" },
    { 0x4000, "" },
    { 0x4000, "" },
    { 0x6C8037, "%s(texture2DLod(%s,vec2(%s)%s)" },
    { 0x04800A, "if(float(%s)>=0.0) {\n" },
    { 0x6C8037, "%s(texture2D(%s,vec2(%s)%s)" },
    { 0x9C8007, "%s(greaterThanEqual(%s,%s))" },
    { 0x9C8007, "%s(lessThan(%s,%s))" },
    { 0x1C0003, "%s(sign(%s))" },
    { 0x9C8007, "%s(equal(%s,%s))" },
    { 0x9C8007, "%s(notEqual(%s,%s))" },
};

const char kLanes[] = "xyzw";
constexpr int32_t kVertex = VgalToGlsl::kVertex;
constexpr int32_t kFragment = VgalToGlsl::kFragment;

// Text past 511 characters is cut off without a sign, so this serves names and short declarations;
// whole instruction lines are put together as strings by fill().
std::string format(const char* pattern, ...)
{
    char buffer[512];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(buffer, sizeof buffer, pattern, arguments);
    va_end(arguments);
    return buffer;
}

// Substitutes up to four strings for the %s of a template, in order.
std::string fill(const char* pattern, const std::string* strings)
{
    std::string out;
    int32_t next = 0;
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            if (next < 4)
                out += strings[next++];
            ++p;
            continue;
        }
        out += *p;
    }
    return out;
}

constexpr float kInlineConstants[4][4] = {
    { 0.0f, 1.0f, 0.0f, 0.0f },
    { -1.5500992e-006f, -2.1701389e-005f, 0.0026041667f, 0.00026041668f },
    { -0.020833334f, -0.125f, 1.0f, 0.5f },
    { 0.15915494f, 0.5f, 6.2831855f, -3.1415927f },
};

// Writes one stage. It keeps references to the builder and the usage record, so both must outlive
// it and the record must be final before it is built.
class Writer {
public:
    Writer(GLSLProgramBuilder& builder, int32_t stage, const VgalProgramUsage& usage, const char* vendor,
        const char* renderer, int32_t contextKind)
        : m_builder(builder)
        , m_stage(stage)
        , m_usage(usage)
    {
        const bool nvidia = vendor && std::strcmp(vendor, "NVIDIA Corporation") == 0;
        const bool tegra = renderer && std::strcmp(renderer, "NVIDIA Tegra") == 0;
        m_tegraPrecision = nvidia && (tegra || (renderer && std::strcmp(renderer, "NVIDIA Tegra 3") == 0));
        // The work-around closes version 1's kil blocks; a program that discards at once keeps its
        // own output (outColor would reach the screen only through that tail).
        m_tegraDiscard = nvidia && tegra && usage.killCount > 0 && stage == kFragment && usage.version == 1;
        m_adreno = stage == kFragment && renderer
            && (std::strcmp(renderer, "Adreno (TM) 330") == 0 || std::strcmp(renderer, "Adreno (TM) 320") == 0);
        // Output slot 0 on its own counts as a single colour; from version 2 on, a write to one of
        // slots 1 to 3 switches the stage to the array form.
        m_severalOutputs = stage == kFragment && usage.version > 1
            && (usage.outputMasks[1] || usage.outputMasks[2] || usage.outputMasks[3]);
        m_glsl3 = contextKind == 3 && usage.version > 1;
        m_precision = m_tegraPrecision || stage == kVertex ? "highp " : "mediump ";
        // One indirect read moves all vertex constants into the array vcarrr, since GLSL cannot
        // index separately named uniforms.
        m_vertexArray = stage == kVertex && usage.usesIndirect;
    }

    void header();
    void body(const uint8_t* program, int32_t length);

private:
    GLSLProgramBuilder::Stage stage() const
    {
        return m_stage == kVertex ? GLSLProgramBuilder::kVertex : GLSLProgramBuilder::kFragment;
    }
    void declare(const std::string& text) { m_builder.declare(stage(), text.c_str()); }
    void line(const std::string& text) { m_builder.body(stage(), text.c_str()); }
    std::string registerName(uint8_t type, uint32_t number, const Token* token) const;
    std::string sourceText(const Token& token, const uint8_t* bytes, const Template& t) const;
    std::string destinationText(const Token& token) const;

    GLSLProgramBuilder& m_builder;
    int32_t m_stage;
    const VgalProgramUsage& m_usage;
    bool m_tegraPrecision;
    bool m_tegraDiscard;
    bool m_adreno;
    bool m_severalOutputs;
    bool m_glsl3;
    bool m_vertexArray;
    const char* m_precision;
};

// header() spells these names again in its own declarations, so the two must stay alike. Constant
// 12 becomes vc12 in a vertex program and fc12 in a fragment program, which keeps the uniforms of
// the two stages apart once they are linked.
std::string Writer::registerName(uint8_t type, uint32_t number, const Token* token) const
{
    switch (type) {
    case kAttribute:
        return format("a%u", number);
    case kConstant:
        if (m_vertexArray)
            return format("vcarrr[%u]", number);
        return format("%cc%u", m_stage == kVertex ? 'v' : 'f', number);
    case kTemporary:
        return format("t%u", number);
    case kVarying:
        return format("v%u", number);
    case kInternalTemporary:
        return format("intt%u", number);
    // The number is the index of the token that defined the expression: body() emits it as a macro
    // named by its loop counter.
    case kInlineExpression:
        return format("inltmp%u", number);
    case kInstanceId:
        return "vec4(gl_InstanceID)";
    case kInlineConstant: {
        const float* v = kInlineConstants[number & 3];
        return format("vec4(%f,%f,%f,%f)", v[0], v[1], v[2], v[3]);
    }
    case kSampler: {
        if (token) {
            uint32_t words[2];
            token->samplerWords(words);
            // Read formats 2 and 6 with special bit 8 have a second sampler, w, beside s. It is
            // chosen only when all four lanes are written, and header() declares it under the same
            // format test.
            if ((sampler3d::readFormat(words) & ~4u) == 2 && (sampler3d::special(words) & 8) && token->destMask == 15)
                return format("w%u", number);
        }
        return format("s%u", number);
    }
    default:
        return format("r%u", number);
    }
}

// Mask bit 0 is x and bit 3 is w, so mask 5 on temporary 2 gives t2.xz. A full mask gets no
// suffix, and the depth output gets none at all because it is a float.
std::string Writer::destinationText(const Token& token) const
{
    std::string name;
    switch (token.destType) {
    case kOutput:
        if (m_stage == kVertex)
            name = "outpos";
        else if (m_tegraDiscard)
            name = "outColor";
        else if (m_severalOutputs)
            name = format(m_glsl3 ? "FragData[%u]" : "gl_FragData[%u]", token.destNumber);
        else
            name = m_glsl3 ? "FragColor" : "gl_FragColor";
        break;
    case kDepthOutput:
        name = "tmp_FragDepth";
        break;
    default:
        name = registerName(token.destType, token.destNumber, nullptr);
        break;
    }
    if (token.destMask != 15 && token.destType != kDepthOutput) {
        name += '.';
        for (int32_t lane = 0; lane < 4; ++lane) {
            if (token.destMask & (1 << lane))
                name += kLanes[lane];
        }
    }
    return name;
}

// The swizzle holds two bits a lane, x lowest. Swizzle 0x1B reads wzyx; under write mask 5 only
// the picks for x and z remain, giving .wy, so the source has as many lanes as the destination.
// Samplers return early as they have no lanes to pick.
std::string Writer::sourceText(const Token& token, const uint8_t* bytes, const Template& t) const
{
    const Source s = Source::read(bytes);
    if (s.type == kSampler)
        return registerName(kSampler, s.number, &token);
    std::string name;
    // An indirect source reads, for instance, vcarrr[int(a1.x)+4]: one lane of the index register
    // plus a fixed offset.
    if (s.isIndirect()) {
        name = format("vcarrr[int(%s.%c)+%d]", registerName(s.indexType, s.number, nullptr).c_str(),
            kLanes[s.indexSelect & 3], s.offset);
    } else {
        name = registerName(s.type, s.number, nullptr);
    }
    if (t.flags & kScalarSources)
        return name + '.' + kLanes[s.swizzle & 3];
    const bool all = (t.flags & kAllLanes) || token.destMask == 15;
    if (all && s.swizzle == kIdentitySwizzle)
        return name;
    name += '.';
    for (int32_t lane = 0; lane < 4; ++lane) {
        if (all || (token.destMask & (1 << lane)))
            name += kLanes[(s.swizzle >> (2 * lane)) & 3];
    }
    return name;
}

// The order of the declarations matters: the version line, then extensions, then the rest.
// Registers that the usage record shows as unused are left out, so body() can only name what that
// record lists.
void Writer::header()
{
    const VgalProgramUsage& u = m_usage;
    const bool vertex = m_stage == kVertex;
    if (m_glsl3)
        declare("#version 300 es\n");
    // GLSL ES 1.00 drivers take extension directives only before the first declaration.
    if (!m_glsl3) {
        if (u.depthOutputMask)
            declare("#extension GL_EXT_frag_depth : enable \n");
        if (u.usesDerivatives)
            declare("#extension GL_OES_standard_derivatives : enable \n");
        if (m_severalOutputs)
            declare("#extension GL_EXT_draw_buffers : enable \n");
    }
    if (vertex) {
        declare("uniform highp float yflip;\n");
        if (u.usesIndirect)
            declare(format("uniform %svec4 vcarrr[%d];\n", m_precision, 250));
    } else {
        if (u.usesDerivatives)
            declare("uniform highp float yflip;\n");
        if (m_glsl3) {
            if (m_severalOutputs) {
                int32_t highest = 0;
                for (int32_t slot = 0; slot < 4; ++slot) {
                    if (u.outputMasks[slot])
                        highest = slot;
                }
                declare(format("out %svec4 FragData[%d];\n", m_precision, highest + 1));
            } else {
                declare(format("out %svec4 FragColor;\n", m_precision));
            }
        }
    }
    if (!m_vertexArray) {
        const int32_t constants = vertex ? 250 : 200;
        for (int32_t c = 0; c < constants; ++c) {
            if (u.constantMasks[c])
                declare(format("uniform highp vec4 %cc%d;\n", vertex ? 'v' : 'f', c));
        }
    }
    for (int32_t i = 0; i < 4; ++i) {
        if (u.internalTemporaryMasks[i])
            declare(format("%svec4 intt%d;\n", m_precision, i));
    }
    for (int32_t i = 0; i < 26; ++i) {
        if (u.temporaryMasks[i])
            declare(format("%svec4 t%d;\n", m_precision, i));
    }
    if (m_adreno)
        declare("highp vec4 ht;\n");
    for (int32_t v = 0; v < 10; ++v) {
        if (!u.varyingMasks[v])
            continue;
        if (!m_glsl3)
            declare(format("varying highp vec4 v%d;\n", v));
        else
            declare(format("%s %svec4 v%d;\n", vertex ? "out" : "in", m_precision, v));
    }
    if (vertex) {
        // Attributes take consecutive locations in register order, as the draw path feeds the
        // streams; in both dialects (a location of the register number would leave an attribute
        // after a gap reading no stream).
        int32_t index = 0;
        for (int32_t a = 0; a < 16; ++a) {
            if (!u.attributeMasks[a])
                continue;
            if (!m_glsl3)
                declare(format("attribute %svec4 a%d;\n", m_precision, a));
            else
                declare(format("layout(location=%d) in %svec4 a%d;\n", index, m_precision, a));
            m_builder.bindAttribute(index++, format("a%d", a).c_str());
        }
    }
    // Units are handed out without gaps, and a sampler with a w partner takes two. If s0 has one
    // and s3 does not, then s0 is unit 0, w0 is unit 1 and s3 is unit 2.
    int32_t unit = 0;
    for (int32_t k = 0; k < 16; ++k) {
        if (!u.declaresSampler(k))
            continue;
        const uint32_t* words = u.samplers[k];
        static const char* const kDimensions[4] = { "2D", "Cube", "3D", "" };
        const char* dimension = kDimensions[sampler3d::dimension(words) & 3];
        declare(format("uniform sampler%s s%d;\n", dimension, k));
        m_builder.bindSampler(unit, format("s%d", k).c_str());
        const uint32_t readFormat = sampler3d::readFormat(words);
        if ((readFormat == 2 || readFormat == 6) && (sampler3d::special(words) & 8)) {
            declare(format("uniform sampler%s w%d;\n", dimension, k));
            m_builder.bindSampler(unit + 1, format("w%d", k).c_str());
            ++unit;
        }
        ++unit;
    }
    if (vertex)
        declare(format("%svec4 outpos;\n", m_precision));
    if (u.depthOutputMask)
        declare("highp float tmp_FragDepth;\n");
    if (m_tegraDiscard) {
        declare(format("%svec4 outColor = vec4(1.0, 1.0, 1.0, 1.0);\n", m_precision));
        declare("bool dodiscard=false;\n");
        declare(format("%sfloat dummy;\n", m_precision));
    }
}

// Walks the tokens behind the program header. The counter i advances over skipped tokens too,
// which keeps the macro names equal to token positions.
void Writer::body(const uint8_t* program, int32_t length)
{
    const int32_t count = tokenCount(length);
    static const char* const kConstructors[5] = { "float", "float", "vec2", "vec3", "vec4" };
    for (int32_t i = 0; i < count; ++i) {
        const Token token = Token::read(program + kHeaderSize + i * kTokenSize);
        if (token.opcode >= static_cast<uint32_t>(kOpcodeCount))
            continue;
        Template t = kTemplates[token.opcode];
        if (t.flags & kNoTemplate)
            continue;
        if (m_glsl3 && token.opcode == kTex)
            t.format = "%s(texture(%s,vec2(%s)%s)";
        if (m_glsl3 && token.opcode == kTed)
            t.format = "%s(textureLod(%s,vec2(%s)%s)";
        // The count of written lanes picks the constructor: mask 7 gives three lanes and vec3. A
        // scalar result such as a dot product is thereby spread over the written lanes.
        int32_t lanes = 0;
        for (int32_t lane = 0; lane < 4; ++lane)
            lanes += (token.destMask >> lane) & 1;
        std::string strings[4];
        const std::string destination = destinationText(token);
        const std::string source1 = (t.flags & kUsesSource1) ? sourceText(token, token.source1, t) : std::string();
        const std::string source2 = (t.flags & kUsesSource2) ? sourceText(token, token.source2, t) : std::string();
        const std::string constructor = token.destType == kDepthOutput ? "float" : kConstructors[lanes];
        std::string extra;
        if (t.flags & kSpecialForm) {
            uint32_t words[2];
            token.samplerWords(words);
            const bool cube = sampler3d::dimension(words) == 1;
            std::string suffix;
            // A texture call yields four lanes, so the write mask is applied behind the call: mask
            // 7 ends in .xyz and fits vec3(...).
            if (token.destMask != 15) {
                suffix = '.';
                for (int32_t lane = 0; lane < 4; ++lane) {
                    if (token.destMask & (1 << lane))
                        suffix += kLanes[lane];
                }
            }
            switch (token.opcode) {
            case kNrm:
                if (m_adreno)
                    t.format = "%s(normalize((ht.xyz=%s)))";
                break;
            case kKil:
                // Only version 1 keeps the block form the tail closes; version 0 (which takes the
                // profile's limits) discards as later versions do.
                if (m_usage.version != 1)
                    t.format = "if(float(%s)<0.0) discard;\n";
                break;
            case kTex: {
                if (cube)
                    t.format = m_glsl3 ? "%s(texture(%s,vec3(%s)%s)" : "%s(textureCube(%s,vec3(%s)%s)";
                // The bias counts eighths of a level: -8 is written as float(-1.000000). The
                // closing bracket sits in extra so that the bias can go inside the call.
                const int32_t bias = sampler3d::bias(words);
                if (bias)
                    extra = format(",float(%f)", static_cast<double>(bias) / 8.0);
                extra += ")" + suffix;
                break;
            }
            case kTed:
                if (cube)
                    t.format = m_glsl3 ? "%s(textureLod(%s,vec3(%s)%s)" : "%s(textureCubeLod(%s,vec3(%s)%s)";
                extra = format(",float(%s.w))",
                            registerName(token.sourceOne().type, token.sourceOne().number, nullptr).c_str())
                    + suffix;
                break;
            case kSge:
            case kSlt:
            case kSeq:
            case kSne:
                // greaterThanEqual and its kin take vectors only, so a single lane needs the
                // operator instead. The constructor around either form turns true into 1.0 and
                // false into 0.0.
                if (lanes == 1) {
                    static const char* const kScalar[4] = { "%s(%s>=%s)", "%s(%s<%s)", "", "" };
                    if (token.opcode == kSge || token.opcode == kSlt)
                        t.format = kScalar[token.opcode - kSge];
                    else
                        t.format = token.opcode == kSeq ? "%s(%s==%s)" : "%s(%s!=%s)";
                }
                break;
            default:
                break;
            }
        }
        // The order matches the selector values 0 to 3 in the template flags. The fourth %s is
        // reserved for extra, so it shows only in the texture calls, whose formats have one.
        const std::string choices[4] = { destination, source1, source2, constructor };
        for (int32_t k = 0; k < 3; ++k)
            strings[k] = choices[(t.flags >> (18 + 2 * k)) & 3];
        strings[3] = extra;
        std::string text;
        // An inline expression becomes a macro for later tokens to paste in. It ends in a bare
        // newline, since a semicolon would land in the middle of the expressions that use it.
        if (token.destType == kInlineExpression)
            text = format("#define inltmp%d ", i);
        else if (t.flags & kHasDestination)
            text = destination + "=";
        text += fill(t.format, strings);
        text += token.destType == kInlineExpression ? "\n" : ";\n";
        line(text);
        if (token.destType == kDepthOutput && (t.flags & kHasDestination)) {
            line(!m_glsl3 ? "gl_FragDepthEXT = clamp(tmp_FragDepth,0.0,1.0);\n"
                          : "gl_FragDepth = clamp(tmp_FragDepth,0.0,1.0);\n");
        }
    }
    if (m_stage == kVertex) {
        // Maps depth from the range 0 to w onto -w to w, which OpenGL clips against: z = 0 gives
        // -w and z = w gives w. yflip lets the picture be mirrored through a uniform.
        line("gl_Position = vec4(outpos.x, yflip*outpos.y, outpos.z*2.0 - outpos.w, outpos.w);\n");
    } else if (m_usage.version == 1 && m_usage.killCount > 0) {
        // Each version 1 kil left a block open around the rest of the program, so killCount has to
        // equal the number of kil lines written or the braces do not balance.
        for (int32_t k = 0; k < m_usage.killCount; ++k)
            line(m_tegraDiscard ? "} else { dodiscard=true;}\n" : "} else { discard;}\n");
        if (m_tegraDiscard) {
            // Both sums come to r/100 + b, so their difference is about 0 and dodiscard alone
            // decides; with r 0.5 and b 0.2 each is 0.205. The arithmetic makes the discard depend
            // on the finished colour, and gl_FragColor is set only after it.
            line("dummy = outColor.r / 100.0 + outColor.b;\n");
            line("if (dodiscard && ((outColor.r + outColor.b * 100.0) / 100.0 - dummy) < 0.1) { discard; }\n");
            line("gl_FragColor=outColor;\n");
        }
    }
}

} // namespace

int32_t VgalToGlsl::generate(GLSLProgramBuilder& builder, int32_t stage, const uint8_t* program, int32_t length,
    VgalProgramUsage& usage, const char* vendor, const char* renderer, bool splitAlpha, int32_t contextKind)
{
    uint32_t flags = stage == kVertex ? (VgalRewriter::kPartialNormalise | VgalRewriter::kExpandMatrices)
                                      : VgalRewriter::kExpandMatrices;
    if (splitAlpha)
        flags |= VgalRewriter::kSplitAlphaTexture;
    std::vector<uint8_t> rewritten;
    // Partial normalisation reads lanes xyz of its source; where the program wrote fewer, the
    // rewritten program fails its check and the instruction is written as it stands instead.
    if (!VgalRewriter::rewrite(program, length, flags, 0, rewritten, usage, 0)
        && !((flags & VgalRewriter::kPartialNormalise)
            && VgalRewriter::rewrite(
                program, length, flags & ~VgalRewriter::kPartialNormalise, 0, rewritten, usage, 0)))
        return 0;
    // An empty result after success keeps the caller's program in use. Otherwise program points
    // into rewritten, which must live until body() returns, and usage has to be computed again
    // before Writer reads its version, masks and kill count.
    if (!rewritten.empty()) {
        program = rewritten.data();
        length = static_cast<int32_t>(rewritten.size());
        VgalProgramUsage::compute(program, length, usage);
    }
    builder.setGenerated(stage == kVertex ? GLSLProgramBuilder::kVertex : GLSLProgramBuilder::kFragment);
    Writer writer(builder, stage, usage, vendor, renderer, contextKind);
    writer.header();
    writer.body(program, length);
    return 1;
}

} // namespace tapestry
