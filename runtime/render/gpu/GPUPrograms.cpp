/*
 * Turns a program key into the GLSL text of a vertex and a fragment stage, and keeps finished
 * programs in a chained hash table under the same kind of key. generateProgram picks the stage
 * functions by the key's kind; they append declarations, bindings and statements to one builder,
 * so the order of the calls is the order of the shader's statements. In the fragment stage the
 * GLSL variable cur_color carries the pixel from its source through colour transform and blending
 * to gl_FragColor. The cache never generates text itself: its caller looks a key up with find and
 * hands a program over with insert.
 */
#include "runtime/render/gpu/GPUPrograms.h"

namespace tapestry {

// ---- Key and cache ----

uint32_t ProgramKey::hash() const
{
    // On a 64-bit platform only the low half of the owner enters the hash; matches still compares
    // the whole value, so owners that share the low half merely share a chain.
    uint32_t h = kind ^ flags ^ static_cast<uint32_t>(owner);
    if (extra) {
        for (size_t i = 0; i < extra->size(); ++i) {
            const uint32_t v = (*extra)[i];
            // The shift follows the word's position, so that the same word mixes differently at
            // different places: 6 adds 3 ^ 12 = 15 at index 1 but 1 ^ 24 = 25 at index 2. Masking
            // with 15 keeps the shift below the word's width.
            const uint32_t s = static_cast<uint32_t>(i & 15);
            h = h ^ (v >> s) ^ (v << s);
        }
    }
    return h;
}

ProgramCache::~ProgramCache()
{
    for (Entry* head : m_buckets) {
        while (head) {
            // The link has to be read before the delete, since it lives in the entry being freed.
            Entry* next = head->next;
            delete head;
            head = next;
        }
    }
}

size_t ProgramCache::indexOf(uint32_t h) const
{
    // Folds the high bits down before masking, because the kinds differ in bits 16 and up, which
    // the mask of a small table would drop. A key of kind 0x20000 with all else 0 folds to 0x22222
    // and lands in bucket 2 of 16. The mask needs a table size that is a power of two and not
    // zero.
    h ^= h >> 16;
    h ^= h >> 8;
    h ^= h >> 4;
    return h & (m_buckets.size() - 1);
}

bool ProgramCache::matches(const Entry& entry, const ProgramKey& key)
{
    if (entry.key.kind != key.kind || entry.key.flags != key.flags || entry.key.owner != key.owner)
        return false;
    if (!entry.hasExtra)
        return true;
    return key.extra && *key.extra == entry.extraWords;
}

ProgramCache::Entry* ProgramCache::find(const ProgramKey& key) const
{
    // Also keeps indexOf away from an empty table, where the size minus one would wrap around.
    if (m_count == 0 || m_buckets.empty())
        return nullptr;
    for (Entry* entry = m_buckets[indexOf(key.hash())]; entry; entry = entry->next) {
        if (matches(*entry, key))
            return entry;
    }
    return nullptr;
}

int32_t ProgramCache::insert(std::unique_ptr<GLSLProgram> program, const ProgramKey& key, int32_t loadShift)
{
    // With the default shift of 1, a table of 16 takes eight entries and doubles to 32 on the
    // ninth insert; a shift of 0 would let it fill to one entry per bucket. Growing comes before
    // the new entry is placed, as its bucket depends on the table size.
    if (m_count >= (m_buckets.size() >> loadShift)) {
        std::vector<Entry*> old;
        old.swap(m_buckets);
        m_buckets.assign(old.empty() ? 32 : old.size() * 2, nullptr);
        for (Entry* head : old) {
            while (head) {
                Entry* next = head->next;
                // Entries are relinked and not copied, so a pointer that find returned stays good
                // across growth, until the cache is cleared. The hash is computed afresh from the
                // stored key, which therefore has to stay readable for the entry's whole life.
                const size_t index = indexOf(head->key.hash());
                head->next = m_buckets[index];
                m_buckets[index] = head;
                head = next;
            }
        }
    }
    auto* entry = new Entry;
    entry->program = std::move(program);
    entry->key = key;
    if (key.extra) {
        entry->hasExtra = true;
        entry->extraWords = *key.extra;
        // The copied key still points at the caller's vector here. It is turned to the entry's own
        // copy, so that later comparisons and rehashing do not depend on how long the caller keeps
        // its list.
        entry->key.extra = &entry->extraWords;
    } else {
        entry->key.extra = nullptr;
    }
    const size_t index = indexOf(entry->key.hash());
    // No search for an equal key is made: a second insert under the same key goes in front of the
    // first, and find then returns the newer one while the older stays allocated until the cache
    // is cleared.
    entry->next = m_buckets[index];
    m_buckets[index] = entry;
    ++m_count;
    return 1;
}

void ProgramCache::clear()
{
    for (Entry* head : m_buckets) {
        while (head) {
            Entry* next = head->next;
            delete head;
            head = next;
        }
    }
    // The constructor comes through here too, with no buckets to walk, so a new cache starts with
    // the same 16 buckets as a cleared one.
    m_buckets.assign(16, nullptr);
    m_count = 0;
}

void ProgramCache::forgetAndClear()
{
    for (Entry* head : m_buckets) {
        for (Entry* entry = head; entry; entry = entry->next) {
            // insert accepts a null program, hence the test. Forgetting has to precede clear,
            // which destroys the programs.
            if (entry->program)
                entry->program->forget();
        }
    }
    clear();
}

// ---- Pieces ----

namespace {

using B = GLSLProgramBuilder;

constexpr const char* kFetchExtension = "#extension GL_NV_shader_framebuffer_fetch : enable\n";

// Statements that blend cur_color over gl_LastFragColor, both taken as premultiplied. They are
// pasted into the body beside the earlier pieces, so the names they declare (a, sa, da, t, k0, k1,
// selk) must not be used there. A mode without a case yields no statements and the source colour
// is written as it is.
const char* fetchBody(int32_t mode)
{
    switch (mode) {
    case 1:
    case 2:
        return "float a = 1.0 - cur_color.a;\ncur_color = gl_LastFragColor * a + cur_color;\n";
    case 3:
        return "float sa = 1.0 - cur_color.a;\nfloat da = 1.0 - gl_LastFragColor.a;\ncur_color = sa * "
               "gl_LastFragColor + (da + gl_LastFragColor) * cur_color;\n";
    case 4:
        return "cur_color = ( gl_LastFragColor + cur_color ) - ( gl_LastFragColor * cur_color );\n";
    case 5:
        return "vec4 t = gl_LastFragColor + cur_color;\nvec4 k1 = t - gl_LastFragColor * cur_color.a;\nvec4 k0 = t - "
               "cur_color * gl_LastFragColor.a;\nk0.a = k1.a;\ncur_color = max(k0,k1);\n";
    case 6:
        return "vec4 t = gl_LastFragColor + cur_color;\nvec4 k1 = t - gl_LastFragColor * cur_color.a;\nvec4 k0 = t - "
               "cur_color * gl_LastFragColor.a;\nk0.a = k1.a;\ncur_color = min(k0,k1);\n";
    case 7:
        // Twice the smaller product is taken off the colours but only once off the alpha, which so
        // stays source plus destination minus their product. With both opaque, 0.75 over 0.25
        // gives 1.0 - 0.5 = 0.5.
        return "vec4 k1 = cur_color * gl_LastFragColor.a;\nvec4 k0 = gl_LastFragColor * cur_color.a;\nvec4 t = "
               "min(k0,k1);\nt.a = k1.a;\nt.rgb += t.rgb;\ncur_color = gl_LastFragColor + cur_color - t;\n";
    case 8:
        return "cur_color += gl_LastFragColor;\n";
    case 9:
        return "cur_color.rgb = gl_LastFragColor.rgb - cur_color.rgb;\ncur_color.a += gl_LastFragColor.a;\n";
    case 10:
        // Only the source's alpha counts, not its colour: an opaque source over 0.25 gives 0.25 +
        // 1 - 0.5 = 0.75.
        return "{\n    vec4 tf = gl_LastFragColor * cur_color.a;\n    tf.rgb += tf.rgb;\n    cur_color = "
               "gl_LastFragColor + cur_color.a - tf;\n}\n";
    case 11:
        return "cur_color = gl_LastFragColor * cur_color.a;\n";
    case 12:
        return "cur_color = gl_LastFragColor * ( 1.0 - cur_color.a );\n";
    case 13:
        // mix takes k0 where selk is true, channel by channel: the doubled product for
        // destinations up to half their alpha, the screen-like k1 above. With both opaque,
        // destination 0.25 and source 0.5 give 2 * 0.25 * 0.5 = 0.25. Mode 14 has the same two
        // formulas but selects by the source.
        return "vec4 k0 = (1.0 - cur_color.a)*gl_LastFragColor + ( (1.0-gl_LastFragColor.a) + 2.0*gl_LastFragColor   "
               ") * cur_color;\nvec4 k1 = gl_LastFragColor + cur_color - ( gl_LastFragColor * ( 2.0 * cur_color - "
               "cur_color.a ) + gl_LastFragColor.a * ( cur_color.a - cur_color) );\nbvec4 selk = lessThanEqual ( "
               "gl_LastFragColor, vec4(gl_LastFragColor.a*0.5) );\ncur_color = mix ( k1,k0,vec4(selk) );\n";
    case 14:
        return "vec4 k0 = (1.0 - cur_color.a)*gl_LastFragColor + ( (1.0-gl_LastFragColor.a) + 2.0*gl_LastFragColor   "
               ") * cur_color;\nvec4 k1 = gl_LastFragColor + cur_color - ( gl_LastFragColor * ( 2.0 * cur_color - "
               "cur_color.a ) + gl_LastFragColor.a * ( cur_color.a - cur_color) );\nbvec4 selk = lessThanEqual ( "
               "cur_color, vec4(cur_color.a*0.5) );\ncur_color = mix ( k1,k0,vec4(selk) );\n";
    default:
        return "";
    }
}

// Turns the normal a quarter turn, (0, 1) becoming (1, 0), and carries it through the model
// transform. It assigns len without declaring it, so it can only follow the normal piece, which
// does. The small constant keeps inversesqrt off zero when the tangent vanishes.
constexpr const char* kStrokeTangent
    = "vec2 model_tang = vec2(a_normal.y, -a_normal.x);\nvec2 world_tang = model_tang.xy * u_modelTransform.xw\n"
      "                + model_tang.yx * u_modelTransform.zy;\nlen = dot(world_tang,world_tang);\nfloat invlen = "
      "inversesqrt(len+(0.000062));\n";

// Builds world_pos in steps: the base position, then the push along the normal, then the join or
// cap push along the tangent. Texture coordinates and gl_Position are derived after that, so a new
// displacement has to be added before them.
void fillVertexStage(const ProgramKey& key, B& b)
{
    const uint32_t f = key.keyFlags();
    const int32_t stroke = key.strokeKind();
    const bool scale9 = f & ProgramKey::kScale9;
    const bool mapping = f & ProgramKey::kScale9Mapping;
    const bool projective = f & ProgramKey::kProjective;
    const bool uvt = f & ProgramKey::kUVT;
    const bool textured = key.kind == ProgramKey::kBitmapFill || key.kind == ProgramKey::kGradientFill;
    if (scale9)
        b.declare(
            B::kVertex, "uniform vec4 u_viewTransform;\nuniform float u_screenDepth;\nattribute vec2 a_position;\n");
    else
        b.declare(B::kVertex,
            "uniform vec4 u_viewTransform;\nuniform vec4 u_modelTransform;\nuniform vec4 u_modelOffset;\nuniform float "
            "u_screenDepth;\nattribute vec2 a_position;\n");
    b.bindAttribute(0, "a_position");
    if (scale9) {
        b.body(B::kVertex, "vec4 world_pos;\nvec4 object_pos;\nobject_pos = vec4(vec3(a_position, 0.0), 1.0);\n");
        b.declare(B::kVertex,
            "uniform\tvec4 s9_inner;\t\t\nuniform\tmat4 s9_slice[9];\t\nuniform\tmat4 s9_toRoot;\t\t\nuniform\tmat4 "
            "s9_composite;\t\n");
        // step gives 1 at or past its edge, so the sum is the row-major cell number. With inner
        // edges 10, 10, 90, 90 the point (50, 95) yields 3 + 3 + 1 + 0 = 7, the middle cell of the
        // bottom row.
        b.body(B::kVertex,
            "// <scale9>9  \nvec4 pt9 = s9_composite * vec4( a_position.x, a_position.y, 0.0, 1.0 );\t\t\nfloat slice "
            "= 3.0*step( s9_inner.y, pt9.y ) + 3.0*step( s9_inner.w, pt9.y );\t\nslice += step( s9_inner.x, pt9.x ) + "
            "step( s9_inner.z, pt9.x );\t\t\t\t\npt9 = s9_slice[int(slice)] * pt9;\t\t\t\t\t\t\t\t\t\t\t\nworld_pos "
            "= s9_toRoot * pt9;\t\t\t\t\t\n// </scale9> \n");
        // s9_mapping is declared in this branch alone, so a key with kScale9Mapping must also have
        // kScale9.
        if (mapping)
            b.declare(B::kVertex, "uniform mat4 s9_mapping; \n");
        // The join and cap pieces turn the tangent by the model transform, which the scale-9
        // declarations lack.
        if (stroke >= 4)
            b.declare(B::kVertex, "uniform vec4 u_modelTransform;\n");
    } else {
        // The transform's x, y, z, w act as a, b, c, d of a 2 x 2 matrix: x' = x*a + y*c and y' =
        // x*b + y*d.
        b.body(B::kVertex,
            "vec4 world_pos;\nvec4 object_pos;\nobject_pos = vec4(vec3(a_position, 0.0), 1.0);\nworld_pos = "
            "vec4(vec3(object_pos.xy*u_modelTransform.xw + object_pos.yx*u_modelTransform.zy, "
            "0)+u_modelOffset.xyz,1.0);\n");
    }
    if (stroke > 2) {
        b.declare(
            B::kVertex, "uniform vec4 u_normalMatrix;\nuniform float u_halfStrokeWidth;\nattribute vec2 a_normal;\n");
        // Scales the transformed normal to the half stroke width whatever its length was, so the
        // width does not follow the model transform. len and world_norm stay in scope for the join
        // and cap pieces below.
        b.body(B::kVertex,
            "vec2 world_norm = vec2(dot(u_normalMatrix.xy,a_normal), dot(u_normalMatrix.zw,a_normal));\nfloat len = "
            "dot(world_norm,world_norm);\nlen = inversesqrt(len+(0.000062));\nlen *= u_halfStrokeWidth;\nworld_norm *= "
            "len;\nworld_pos += vec4(vec3(world_norm,0.0),0.0);\n");
        b.bindAttribute(1, "a_normal");
    }
    if (stroke == 6) {
        b.declare(B::kVertex, "attribute vec2 a_angle;\nattribute float a_squareid;\n");
        b.body(B::kVertex, kStrokeTangent);
        // The id multiplies the push, so vertices with a_squareid 0 stay on the plain ribbon edge
        // and the sign of the id picks the direction.
        b.body(B::kVertex,
            "world_tang *= (invlen * u_halfStrokeWidth);\nworld_pos += vec4(a_squareid * a_angle.x * world_tang, "
            "0,0);\n");
        b.bindAttribute(4, "a_angle");
        b.bindAttribute(5, "a_squareid");
    } else if (stroke == 5) {
        b.declare(B::kVertex, "attribute vec2 a_angle;\nattribute float a_roundid;\nvarying vec2 v_rejectUV;\n");
        b.body(B::kVertex, "float roundscale = a_roundid * (1.0 - a_angle.y);\n");
        b.body(B::kVertex, kStrokeTangent);
        b.body(B::kVertex,
            "world_tang *= (invlen * u_halfStrokeWidth);\nworld_pos += vec4(roundscale * a_angle.x * world_tang, "
            "0,0);\nworld_pos += vec4(roundscale * a_angle.y * world_norm, 0,0);\nv_rejectUV = "
            "vec2((a_roundid!=0.0)? 1.0 : a_angle.y,a_angle.x);\n");
        b.bindAttribute(4, "a_angle");
        b.bindAttribute(5, "a_roundid");
    } else if (stroke == 4) {
        b.declare(B::kVertex, "uniform float u_miterLimit;\nattribute vec2 a_angle;\nattribute float a_miterid;\n");
        // The ratio is held within the limit on both sides: a_angle (3, 1) with a limit of 2 gives
        // 2, which an id of -1 turns into a push of two half widths backwards.
        b.body(B::kVertex, "float miterscale = a_miterid * clamp(a_angle.x/a_angle.y, -u_miterLimit, u_miterLimit);\n");
        b.body(B::kVertex, kStrokeTangent);
        b.body(B::kVertex,
            "world_tang *= (invlen * u_halfStrokeWidth * miterscale);\nworld_pos += vec4(world_tang,0.0,0.0);\n");
        b.bindAttribute(4, "a_angle");
        b.bindAttribute(5, "a_miterid");
    }
    if (textured) {
        b.declare(B::kVertex, "uniform mat4 u_textureMatrix;\n");
        b.declare(B::kVertex, projective ? "varying highp vec4 v_texCoord;\n" : "varying vec2 v_texCoord;\n");
        // Here the coordinates come from world_pos, in the cases below from object_pos. The
        // texture matrix the caller uploads therefore has to start from world space for scale-9
        // fills and stroke kinds above 1, and from object space otherwise.
        if (scale9 || stroke > 1) {
            b.body(B::kVertex,
                mapping ? "v_texCoord = ( u_textureMatrix * s9_mapping * world_pos).xy;\n"
                        : "v_texCoord = (u_textureMatrix * world_pos).xy;\n");
        } else if (projective && uvt) {
            b.declare(B::kVertex, "attribute vec3 a_uvt;\n");
            b.bindAttribute(2, "a_uvt");
            // Multiplies u and v by t, so that they interpolate in perspective once the fragment
            // stage divides by the third component. With an identity texture matrix (0.5, 0.25, 2)
            // goes out as (1, 0.5, 2) and divides back to (0.5, 0.25).
            b.body(B::kVertex,
                "vec4 tmpuvt = vec4(a_uvt,1.0);\ntmpuvt.xy *= tmpuvt.z;\nv_texCoord = u_textureMatrix * tmpuvt;\n");
        } else if (projective) {
            b.body(B::kVertex, "v_texCoord = u_textureMatrix * object_pos;\n");
        } else {
            b.body(B::kVertex, "v_texCoord = (u_textureMatrix * object_pos).xy;\n");
        }
    }
    b.body(B::kVertex,
        "gl_Position = vec4(vec3(u_viewTransform.xy * world_pos.xy + u_viewTransform.zw,u_screenDepth),1.0);\n");
}

// Samples or sets the source colour and then blends it. Only bitmap fills read the
// colour-transform flags: a gradient's texels and u_solidColor are used as they come, so a
// transform on those has to be in the uploaded colours already.
void fillFragmentStage(const ProgramKey& key, const ProgramCapabilities& caps, B& b)
{
    const uint32_t f = key.keyFlags();
    const bool projective = f & ProgramKey::kProjective;
    b.declare(B::kFragment, "precision mediump float;\n");
    b.body(B::kFragment, "vec4 cur_color;\n");
    if (key.kind == ProgramKey::kGradientFill) {
        b.declare(B::kFragment, "varying vec2 v_texCoord;\nuniform sampler2D u_texture;\n");
        b.bindSampler(0, "u_texture");
        switch (key.gradientType()) {
        case 2:
            b.declare(B::kFragment, "uniform float u_focal;\nuniform float u_focalDenom;\n");
            // Solves for the distance along the ramp as seen from the focal point. With u_focal 0
            // and u_focalDenom 1 it reduces to the plain length of v_texCoord, the same as type 1.
            b.body(B::kFragment,
                "float x = (v_texCoord.x - u_focal);\nx = ((x*u_focal) + sqrt( x*x + "
                "(v_texCoord.y*v_texCoord.y)*u_focalDenom)) / u_focalDenom;\ncur_color = texture2D(u_texture, vec2(x, "
                "0.0));\n");
            break;
        case 1:
            b.body(
                B::kFragment, "float len = length( v_texCoord );\ncur_color = texture2D(u_texture, vec2(len, 0.0));\n");
            break;
        case 0:
            b.body(B::kFragment, "cur_color = texture2D(u_texture, v_texCoord);\n");
            break;
        default:
            break;
        }
    } else if (key.kind == ProgramKey::kBitmapFill) {
        b.declare(B::kFragment, projective ? "varying highp vec4 v_texCoord;\n" : "varying vec2 v_texCoord;\n");
        if (f & (ProgramKey::kYUVOpaque | ProgramKey::kYUVAlpha)) {
            b.declare(B::kFragment,
                "uniform sampler2D u_ytexture;\nuniform sampler2D u_uvtexture;\nuniform mat3 u_yuvtorgb;\nuniform vec3 "
                "u_yuvoffset;\n");
            b.bindSampler(0, "u_ytexture");
            b.bindSampler(1, "u_uvtexture");
            // The opaque flag wins when both are set; the alpha channel of the luma texture is
            // then not read.
            if (f & ProgramKey::kYUVOpaque)
                b.body(B::kFragment, "cur_color.r = texture2D(u_ytexture, v_texCoord).r;\ncur_color.a = 1.0;\n");
            else
                b.body(B::kFragment, "cur_color.ra = texture2D(u_ytexture, v_texCoord).ra;\n");
            b.body(B::kFragment, "cur_color.gb = texture2D(u_uvtexture, v_texCoord).ra;\n");
            // The vector stands on the left of the matrix, so a column of u_yuvtorgb, not a row,
            // holds the weights of one output channel.
            b.body(B::kFragment,
                "cur_color.rgb = (cur_color.rgb + u_yuvoffset) * u_yuvtorgb;\ncur_color.rgb = clamp( cur_color.rgb, "
                "0.0, 1.0 );\n");
        } else {
            b.declare(B::kFragment, "uniform sampler2D u_texture;\n");
            b.bindSampler(0, "u_texture");
            const bool repeat = f & ProgramKey::kRepeat;
            // Wrapping has to happen after the perspective divide, which texture2DProj does
            // internally, so a repeating lookup divides by hand: (3, 1, 2) becomes (1.5, 0.5) and
            // wraps to (0.5, 0.5). Devices without the projective lookup take the same path.
            if (projective && (repeat || !caps.projectiveLookup))
                b.body(B::kFragment,
                    "vec2 tmptexCoord = fract(v_texCoord.xy/v_texCoord.z);\ncur_color = texture2D(u_texture, "
                    "tmptexCoord);\n");
            else if (projective)
                b.body(B::kFragment, "cur_color = texture2DProj(u_texture, v_texCoord.xyz);\n");
            else if (repeat)
                b.body(B::kFragment,
                    "vec2 tmptexCoord = fract(v_texCoord);\ncur_color = texture2D(u_texture, tmptexCoord);\n");
            else
                b.body(B::kFragment, "cur_color = texture2D(u_texture, v_texCoord);\n");
        }
        // The swap comes before the colour transform, so that its scales and biases meet the
        // channels they belong to.
        if (f & ProgramKey::kSwapRedBlue)
            b.body(B::kFragment, "cur_color = cur_color.zyxw;\n");
        appendColorTransformPiece(b, f & ProgramKey::kColorTransform, f & ProgramKey::kAlphaOnly, true);
    } else {
        b.declare(B::kFragment, "uniform vec4 u_solidColor;\n");
        b.body(B::kFragment, "cur_color = u_solidColor;\n");
    }
    appendBlendPiece(b, key.blendMode(), caps);
    b.body(B::kFragment, "gl_FragColor = cur_color;\n");
}

// The two kinds differ only in the vertex stage. A mesh vertex packs its own offset in xy and its
// corner in zw, and the offset takes the place of u_modelOffset: under an identity transform (100,
// 50, 8, 4) lands at (108, 54).
void texturedStages(const ProgramKey& key, const ProgramCapabilities& caps, B& b)
{
    const bool mesh = key.kind == ProgramKey::kTextureMesh;
    b.declare(B::kVertex,
        mesh ? "precision mediump float;\nattribute vec4 a_position;\nuniform vec4 u_viewTransform;\nuniform vec4 "
               "u_modelTransform;\nuniform vec4 u_modelOffset;\nuniform mat4 u_textureMatrix;\nvarying vec2 "
               "v_texCoord;\nuniform float u_screenDepth;\n"
             : "precision mediump float;\nattribute vec2 a_position;\nuniform vec4 u_viewTransform;\nuniform vec4 "
               "u_modelTransform;\nuniform vec4 u_modelOffset;\nuniform mat4 u_textureMatrix;\nvarying vec2 "
               "v_texCoord;\nuniform float u_screenDepth;\n");
    b.bindAttribute(0, "a_position");
    b.body(B::kVertex,
        mesh ? "vec4 object_pos = vec4(vec3(a_position.zw,0.0),1.0);\nv_texCoord = (u_textureMatrix * "
               "object_pos).xy;\nvec4 world_pos = vec4(vec3(object_pos.xy*u_modelTransform.xw + "
               "object_pos.yx*u_modelTransform.zy, 0) + vec3(a_position.xy, 0.0),1.0);\ngl_Position = "
               "vec4(vec3(u_viewTransform.xy*world_pos.xy+u_viewTransform.zw,u_screenDepth),1.0);\n"
             : "vec4 object_pos = vec4(vec3(a_position,0.0),1.0);\nv_texCoord = (u_textureMatrix * "
               "object_pos).xy;\nvec4 world_pos = vec4(vec3(object_pos.xy*u_modelTransform.xw + "
               "object_pos.yx*u_modelTransform.zy, 0)+u_modelOffset.xyz,1.0);\ngl_Position = "
               "vec4(vec3(u_viewTransform.xy*world_pos.xy+u_viewTransform.zw,u_screenDepth),1.0);\n");
    b.declare(B::kFragment, "precision mediump float;\nvarying vec2 v_texCoord;\nuniform sampler2D u_texture;\n");
    b.bindSampler(0, "u_texture");
    b.body(B::kFragment, "vec4 cur_color = texture2D(u_texture, v_texCoord );\n");
    const uint32_t f = key.keyFlags();
    appendColorTransformPiece(b, f & ProgramKey::kColorTransform, f & ProgramKey::kAlphaOnly, true);
    appendBlendPiece(b, key.blendMode(), caps);
    b.body(B::kFragment, "gl_FragColor = cur_color;\n");
}

// Colour comes per vertex and the texture supplies only coverage, through its alpha. The bgra
// swizzle puts a colour stored as blue, green, red, alpha bytes into shader order. The key's
// colour-transform flags are not consulted here.
void glyphStages(const ProgramKey& key, const ProgramCapabilities& caps, B& b)
{
    b.declare(B::kVertex,
        "uniform vec4 u_viewTransform;\nuniform vec4 u_modelTransform;\nuniform vec4 u_modelOffset;\nuniform float "
        "u_screenDepth;\nuniform mat4 u_textureMatrix;\nattribute vec2 a_position;\nattribute vec2 "
        "a_texCoord;\nattribute vec4 a_color;\nvarying vec2 v_texCoord;\nvarying vec4 v_color;\n");
    b.bindAttribute(0, "a_position");
    b.bindAttribute(2, "a_texCoord");
    b.bindAttribute(3, "a_color");
    b.body(B::kVertex,
        "vec4 world_pos;\nvec4 object_pos;\nobject_pos = vec4(vec3(a_position, 0.0), 1.0);\nworld_pos = "
        "vec4(vec3(object_pos.xy*u_modelTransform.xw + object_pos.yx*u_modelTransform.zy, "
        "0)+u_modelOffset.xyz,1.0);\nv_texCoord = (u_textureMatrix * vec4(vec3(a_texCoord, 0.0), 1.0)).xy;\nv_color "
        "= a_color.bgra;\ngl_Position = vec4(vec3(u_viewTransform.xy * world_pos.xy + "
        "u_viewTransform.zw,u_screenDepth),1.0);\n");
    b.declare(B::kFragment,
        "precision mediump float;\nuniform sampler2D u_texture;\nvarying vec2 v_texCoord;\nvarying vec4 v_color;\n");
    // The vertex colour is not premultiplied, so coverage goes into alpha first and the result
    // then into the colours: red 1 at alpha 0.5 under coverage 0.5 ends as red 0.25, alpha 0.25.
    b.body(B::kFragment,
        "vec4 cur_color;\ncur_color = v_color;\ncur_color.a *= texture2D(u_texture, v_texCoord).a;\ncur_color.rgb *= "
        "cur_color.a;\n");
    b.bindSampler(0, "u_texture");
    appendBlendPiece(b, key.blendMode(), caps);
    b.body(B::kFragment, "gl_FragColor = cur_color;\n");
}

} // namespace

// Whichever path is taken, cur_color ends premultiplied, as the blend formulas need it;
// premultiplied tells how it arrives. alphaOnly has no effect unless present is set.
void appendColorTransformPiece(GLSLProgramBuilder& b, bool present, bool alphaOnly, bool premultiplied)
{
    if (!present) {
        if (!premultiplied)
            b.body(B::kFragment, "cur_color.rgb *= cur_color.a;\n");
        return;
    }
    if (alphaOnly) {
        b.declare(B::kFragment, "uniform float u_alpha_scale;\n");
        if (premultiplied) {
            // Scaling all four channels together keeps a premultiplied colour premultiplied, so no
            // divide is needed.
            b.body(B::kFragment, "  cur_color *= u_alpha_scale;\n");
        } else {
            b.body(B::kFragment, "  cur_color.a *= u_alpha_scale;\n");
            b.body(B::kFragment, "cur_color.rgb *= cur_color.a;\n");
        }
        return;
    }
    b.declare(B::kFragment, "uniform vec4 u_ct_scale;\nuniform vec4 u_ct_bias;\n");
    // Scale and bias apply to plain colours, so the alpha is divided out first and multiplied back
    // at the end: red 0.25 at alpha 0.5 is 0.5, scale 0.5 and bias 0.25 leave 0.5, and an
    // unchanged alpha returns it to 0.25. Pixels of alpha 0 skip the divide, and a bias cannot
    // make them visible.
    if (premultiplied)
        b.body(B::kFragment,
            "if ( cur_color.a!=0.0 ) {\n  cur_color.rgb *= 1.0/cur_color.a;\n  cur_color = clamp( ((cur_color * "
            "u_ct_scale) + u_ct_bias), 0.0, 1.0 );\n}\n");
    else
        b.body(B::kFragment,
            "if ( cur_color.a!=0.0 ) cur_color = clamp( ((cur_color * u_ct_scale) + u_ct_bias), 0.0, 1.0 );\n");
    b.body(B::kFragment, "cur_color.rgb *= cur_color.a;\n");
}

void appendBlendPiece(GLSLProgramBuilder& b, int32_t mode, const ProgramCapabilities& caps)
{
    // Without framebuffer fetch the shader cannot read the destination, so the text holds no blend
    // formula. Mode 10 alone still changes the source, to white times its alpha, in keeping with
    // its fetch formula, which ignores the source's colours.
    if (!caps.framebufferFetch) {
        if (mode == 10)
            b.body(B::kFragment, "cur_color.rgb = cur_color.aaa;\n");
        return;
    }
    if (mode == 0)
        return;
    b.declare(B::kFragment, kFetchExtension);
    b.body(B::kFragment, fetchBody(mode));
}

// The kind has to match exactly. An unknown one returns before anything is appended, which leaves
// the builder as it was passed in.
bool generateProgram(const ProgramKey& key, const ProgramCapabilities& caps, GLSLProgramBuilder& builder)
{
    switch (key.kind) {
    case ProgramKey::kSolidFill:
    case ProgramKey::kBitmapFill:
    case ProgramKey::kGradientFill:
        fillVertexStage(key, builder);
        fillFragmentStage(key, caps, builder);
        return true;
    case ProgramKey::kTextureQuad:
    case ProgramKey::kTextureMesh:
        texturedStages(key, caps, builder);
        return true;
    case ProgramKey::kGlyphs:
        glyphStages(key, caps, builder);
        return true;
    default:
        return false;
    }
}

} // namespace tapestry
