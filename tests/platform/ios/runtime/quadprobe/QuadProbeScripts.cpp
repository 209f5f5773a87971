// The compiled bodies of the Stage3D movie's script. QuadProbe, the movie's document class, asks
// the stage's first Stage3D for a context on its first frame with a stage; on "context3DCreate" it
// draws one textured quad through the Context3D natives (buffers, a VGAL program, a texture
// uploaded from a BitmapData, constants), reads the back buffer into `frame` and presents. The
// sprite draws a red square over the layer's bottom-right corner. The "error"
// event writes "error " and its errorID into `report`.

#include "generated/api/ApiLibrary/Context3D.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/NetConnection.h"
#include "generated/api/ApiLibrary/Ids/NetStream.h"
#include "generated/api/ApiLibrary/Sprite.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "quadprobe/QuadProbeLibrary/Ids/QuadProbe.h"
#include "quadprobe/QuadProbeLibrary/Ids/VideoProbe.h"
#include "quadprobe/QuadProbeLibrary/QuadProbe.h"
#include "quadprobe/QuadProbeLibrary/VideoProbe.h"
#include "quadprobe/QuadProbeLibraryScripts.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/Stage3DObjects.h"
#include "runtime/gpu3d/VgalProgram.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "tests/platform/ios/runtime/quadprobe/QuadColours.h"
#include "tests/runtime/gpu3d/VgalAssembler.h"

#include <string>
#include <vector>

namespace mvmplus::quadprobe::compiled {

namespace {

using builtin::callPublicMethod;
using builtin::getOwnMember;
using builtin::setOwnMember;
namespace quad = tapestry::testing::quad;

// Interned, so repeated uses of one literal share one string; texts put together at run time go
// through newStringFromCString instead, as in the error and status handlers.
Atom constantString(MethodEnv* env, const char* text) { return stringAtom(env->core()->internConstantString(text)); }

// The text of a string atom ("" for another value).
std::string atomToString(MethodEnv*, Atom value) { return atomIsString(value) ? utf8Text(atomString(value)) : ""; }

Atom number(MethodEnv* env, double value) { return numberAtom(env->core(), value); }

Atom integer(MethodEnv* env, int32_t value) { return intAtom(env->core(), value); }

// The number must come from mvmplus::api::ClassNumber: the built-in classes, such as ByteArray,
// are numbered apart and come from builtinClass. The cast is unchecked, so env must belong to a
// player toplevel.
Atom apiClass(MethodEnv* env, uint32_t number)
{
    return static_cast<tapestry::PlayerToplevel*>(env->toplevel())->apiClass(number)->toAtom();
}

// Takes the arguments without the class and puts the class in front, where the closure's construct
// expects it. The vector is passed by value, so the insertion leaves the caller's list alone. cls
// must be the atom of a class closure, as the cast is unchecked.
Atom construct(Atom cls, std::vector<Atom> arguments)
{
    arguments.insert(arguments.begin(), cls);
    // The count leaves out the class in slot 0: a BitmapData made from four arguments passes five
    // atoms and a count of 4.
    return static_cast<ClassClosure*>(atomObject(cls))
        ->construct(static_cast<int32_t>(arguments.size() - 1), arguments.data());
}

// The stage's Stage3D of index 0 (undefined while the sprite is off the stage).
Atom firstStage3D(MethodEnv* env, BaseObject* self)
{
    Atom stage = env->toplevel()->getPublicProperty(self->toAtom(), "stage");
    if (!atomIsObject(stage) || atomIsNull(stage))
        return undefinedAtom;
    Atom layers = env->toplevel()->getPublicProperty(stage, "stage3Ds");
    // The cast gives null for an object of another kind, and an empty vector has no element 0;
    // both end as undefined, which requestContextOnce takes as "not yet".
    auto* vector = dynamic_cast<TypedVectorObject*>(atomObject(layers));
    return vector && vector->length() > 0 ? vector->getAt(0) : undefinedAtom;
}

// A typed vector of the values; cls is the built-in number of its element class, kClassNumber or
// kClassUint here. The values come as doubles in both cases, which hold small indices exactly.
Atom numbers(MethodEnv* env, uint32_t cls, const std::vector<double>& values)
{
    // Made at its full length first, so the loop writes only to elements that exist.
    TypedVectorObject* vector
        = newVectorOfLength(env->toplevel(), env->toplevel()->builtinClass(cls), static_cast<uint32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        vector->setAt(static_cast<uint32_t>(i), number(env, values[i]));
    return vector->toAtom();
}

// A little-endian ByteArray of the bytes.
Atom byteArray(MethodEnv* env, const std::vector<uint8_t>& bytes)
{
    Atom array = construct(env->toplevel()->builtinClass(builtin::ClassNumber::ByteArray)->toAtom(), {});
    // Single bytes are stored in the order given whatever this says; it governs how multi-byte
    // values are read from the array.
    env->toplevel()->setPublicProperty(array, "endian", constantString(env, "littleEndian"));
    for (uint8_t byte : bytes)
        callPublicMethod(env, array, "writeByte", { integer(env, byte) });
    return array;
}

// On the first frame with a stage: listens for the stage's first Stage3D's "context3DCreate"
// (onContext) and "error" (onError) and asks it for a baseline context.
void requestContextOnce(BaseObject* self, MethodEnv* env)
{
    // Both movies call this on every frame, so the flag keeps them from adding the listeners and
    // asking for a context again.
    if (atomToBoolean(getOwnMember(env, self, "m_requested")))
        return;
    Atom layer = firstStage3D(env, self);
    // Leaves before the flag is set, so a sprite without a stage tries again on its next frame.
    if (!atomIsObject(layer) || atomIsNull(layer))
        return;
    // Set before the answer arrives, as frames may pass between the request and its event. Nothing
    // here clears it, so a failed request is reported through onError and not repeated.
    setOwnMember(env, self, "m_requested", trueAtom);
    // Both listeners are in place before the request goes out, so neither answer can be missed.
    callPublicMethod(env, layer, "addEventListener",
        { constantString(env, "context3DCreate"), getOwnMember(env, self, "onContext") });
    callPublicMethod(
        env, layer, "addEventListener", { constantString(env, "error"), getOwnMember(env, self, "onError") });
    callPublicMethod(env, layer, "requestContext3D", { constantString(env, "auto"), constantString(env, "baseline") });
}

// A quad over the whole viewport: the vertex buffer (x, y, u, v of the four corners, (0, 0) of the
// texture at the top left) bound to va0 and va1, and its index buffer of two triangles.
Atom quadOverTheViewport(MethodEnv* env, Atom context)
{
    // Four vertices of four numbers each, which is why the upload below holds 16 values.
    Atom vertices = callPublicMethod(
        env, context, "createVertexBuffer", { integer(env, 4), integer(env, 4), constantString(env, "staticDraw") });
    // One vertex is x, y, u, v. Clip space has y upwards and the texture has v downwards, so the
    // top left corner (-1, 1) pairs with (0, 0) and the bottom right (1, -1) with (1, 1). The
    // corners run top left, top right, bottom left, bottom right.
    callPublicMethod(env, vertices, "uploadFromVector",
        { numbers(env, kClassNumber, { -1, 1, 0, 0, 1, 1, 1, 0, -1, -1, 0, 1, 1, -1, 1, 1 }), integer(env, 0),
            integer(env, 4) });
    callPublicMethod(env, context, "setVertexBufferAt",
        { integer(env, 0), vertices, integer(env, 0), constantString(env, "float2") });
    // The offset counts numbers, not bytes: 2 steps over x and y to reach u and v.
    callPublicMethod(env, context, "setVertexBufferAt",
        { integer(env, 1), vertices, integer(env, 2), constantString(env, "float2") });
    Atom indices
        = callPublicMethod(env, context, "createIndexBuffer", { integer(env, 6), constantString(env, "staticDraw") });
    // Triangles 0, 1, 2 and 2, 1, 3 share the edge from the top right to the bottom left corner
    // and so cover the quad without a gap.
    callPublicMethod(env, indices, "uploadFromVector",
        { numbers(env, kClassUint, { 0, 1, 2, 2, 1, 3 }), integer(env, 0), integer(env, 6) });
    // The vertex buffer stays bound to the context, so a caller needs only the index buffer to
    // draw.
    return indices;
}

// The program of the quad: op = va0, v0 = va1, and the fragment program given; made current.
void useQuadProgram(MethodEnv* env, Atom context, const tapestry::testing::VgalAsm& fragment)
{
    using namespace tapestry::vgal;
    using namespace tapestry::testing;
    VgalAsm vertex(0);
    // The fragment programs read this v0, interpolated over the quad, as their texture coordinate.
    vertex.op(kMov, dop(), va(0)).op(kMov, dv(0), va(1));
    Atom program = callPublicMethod(env, context, "createProgram", {});
    callPublicMethod(env, program, "upload", { byteArray(env, vertex.bytes), byteArray(env, fragment.bytes) });
    callPublicMethod(env, context, "setProgram", { program });
}

// Opaque black, depth 1, stencil 0, with all buffers in the mask. Stage3D wants a clear after each
// present before it draws again, so both movies call this ahead of drawTriangles.
void clearToBlack(MethodEnv* env, Atom context)
{
    callPublicMethod(env, context, "clear",
        { number(env, 0), number(env, 0), number(env, 0), number(env, 1), number(env, 1), uintAtom(env->core(), 0),
            uintAtom(env->core(), 0xFFFFFFFF) });
}

// The back buffer read into a new BitmapData of the size, magenta where the read-back would not reach.
Atom readBack(MethodEnv* env, Atom context, int32_t width, int32_t height)
{
    Atom frame = construct(apiClass(env, mvmplus::api::ClassNumber::BitmapData),
        { integer(env, width), integer(env, height), falseAtom, uintAtom(env->core(), 0xFF00FF) });
    // Has to run after the draw and before present, since the back buffer's contents can't be
    // relied on once presented.
    callPublicMethod(env, context, "drawToBitmapData", { frame });
    return frame;
}

} // namespace

void script0_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::QuadProbe, ClassNumber::VideoProbe });
}

void QuadProbe_classInit(ClassClosure*, MethodEnv*) { }

// Sets up only the sprite itself; the context is asked for from onFrame, because the sprite may
// have no stage while it is being constructed.
void QuadProbe_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    mvmplus::api::compiled::Sprite_constructor(self, env);
    Toplevel* top = env->toplevel();
    top->setPublicProperty(self->toAtom(), "report", constantString(env, ""));
    top->setPublicProperty(self->toAtom(), "driver", constantString(env, ""));
    callPublicMethod(env, self->toAtom(), "addEventListener",
        { constantString(env, "enterFrame"), getOwnMember(env, self, "onFrame") });
    // A red square of the stage over the 3-D layer's bottom-right corner.
    Atom graphics = top->getPublicProperty(self->toAtom(), "graphics");
    callPublicMethod(env, graphics, "beginFill", { uintAtom(env->core(), 0xFF0000), number(env, 1) });
    // kSquareLeft serves as left and top alike: the square spans 48 to 80 both ways, so it covers
    // the last 16 pixels of a 64-pixel layer and reaches 16 beyond. The display list is shown
    // above Stage3D, so red hides the quad there.
    callPublicMethod(env, graphics, "drawRect",
        { integer(env, quad::kSquareLeft), integer(env, quad::kSquareLeft), integer(env, quad::kSquareSize),
            integer(env, quad::kSquareSize) });
    callPublicMethod(env, graphics, "endFill", {});
}

namespace {

// Clears the back buffer, draws the quad with the program, texture and constants set, and presents;
// with keep the drawing is read into `frame` first.
void drawQuad(tapestry::SpriteObject* self, MethodEnv* env, bool keep)
{
    Toplevel* top = env->toplevel();
    // Program, texture, constants and vertex buffer stay set on the context from onContext, so a
    // repeated draw needs only a clear and the index buffer.
    Atom context = getOwnMember(env, self, "m_context");
    clearToBlack(env, context);
    callPublicMethod(
        env, context, "drawTriangles", { getOwnMember(env, self, "m_indices"), integer(env, 0), integer(env, 2) });
    // Only the first drawing is kept; the later frames leave `frame` as it was and spare the
    // read-back.
    if (keep)
        top->setPublicProperty(self->toAtom(), "frame", readBack(env, context, quad::kSize, quad::kSize));
    callPublicMethod(env, context, "present", {});
    const int32_t presents = atomToInt32(top->getPublicProperty(self->toAtom(), "presents"));
    top->setPublicProperty(self->toAtom(), "presents", integer(env, presents + 1));
}

} // namespace

void QuadProbe_onFrame(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    requestContextOnce(self, env);
    // Content presents every frame, unless the test asks for one present: the stage's frames show
    // what it drew last.
    if (quad::presentsEveryFrame && atomIsObject(getOwnMember(env, self, "m_context")))
        drawQuad(self, env, false);
}

void QuadProbe_onContext(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    using namespace tapestry::vgal;
    using namespace tapestry::testing;
    Toplevel* top = env->toplevel();
    // The event's context is fetched through the stage again, so the sprite must still be on it.
    Atom context = top->getPublicProperty(firstStage3D(env, self), "context3D");
    top->setPublicProperty(self->toAtom(), "driver", top->getPublicProperty(context, "driverInfo"));
    // No antialiasing and no depth or stencil buffer: the one flat quad needs neither, and the
    // edges between texels stay sharp in the read-back.
    callPublicMethod(env, context, "configureBackBuffer",
        { integer(env, quad::kSize), integer(env, quad::kSize), integer(env, 0), falseAtom, falseAtom, falseAtom });

    Atom indices = quadOverTheViewport(env, context);
    // ft0 = the texel at v0 (nearest); oc = ft0 * fc0.
    VgalAsm fragment(1);
    SamplerBits nearest;
    // With nearest sampling each of the 4 x 4 texels fills a flat block of 16 x 16 pixels in the
    // 64-pixel back buffer, with no blending between neighbours.
    nearest.filter = 0;
    // For texel (1, 2), red 90, green 170 and blue 190 times the tint 0.5, 0.75, 1 give 45, 127.5
    // and 190 before rounding.
    fragment.op(kTex, dt(0), vv(0), sampler(nearest)).op(kMul, dt(1), vt(0), vc(0)).op(kMov, dop(), vt(1));
    useQuadProgram(env, context, fragment);

    Atom bitmap = construct(apiClass(env, mvmplus::api::ClassNumber::BitmapData),
        { integer(env, 4), integer(env, 4), falseAtom, integer(env, 0) });
    // Row 0 is the top of the bitmap and lands at v = 0, the top of the quad; texel (0, 0) is
    // 0x140AFA.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            callPublicMethod(env, bitmap, "setPixel",
                { integer(env, x), integer(env, y), uintAtom(env->core(), quad::texel(x, y)) });
    Atom texture = callPublicMethod(env, context, "createTexture",
        { integer(env, 4), integer(env, 4), constantString(env, "bgra"), falseAtom, integer(env, 0) });
    callPublicMethod(env, texture, "uploadFromBitmapData", { bitmap, integer(env, 0) });

    callPublicMethod(env, context, "setTextureAt", { integer(env, 0), texture });
    // With -1 the number of registers follows from the vector's length: four numbers fill one
    // register, fc0.
    callPublicMethod(env, context, "setProgramConstantsFromVector",
        { constantString(env, "fragment"), integer(env, 0),
            numbers(env, kClassNumber, { quad::kTint[0], quad::kTint[1], quad::kTint[2], quad::kTint[3] }),
            integer(env, -1) });
    // Stored once everything the draw needs is set, because onFrame takes an object in m_context
    // as leave to draw.
    setOwnMember(env, self, "m_context", context);
    setOwnMember(env, self, "m_indices", indices);
    drawQuad(self, env, true);
    // Written last, so "drawn" means that `frame` is filled and the first present was made.
    top->setPublicProperty(self->toAtom(), "report", constantString(env, "drawn"));
}

// Touches nothing of the sprite but its public `report`, which lets VideoProbe's handler share it.
void QuadProbe_onError(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Toplevel* top = env->toplevel();
    Atom id = top->getPublicProperty(event->toAtom(), "errorID");
    std::string text = "error " + std::to_string(atomToInt32(id));
    top->setPublicProperty(self->toAtom(), "report", stringAtom(env->core()->newStringFromCString(text.c_str())));
}

// ---- VideoProbe ----

void VideoProbe_classInit(ClassClosure*, MethodEnv*) { }

void VideoProbe_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    mvmplus::api::compiled::Sprite_constructor(self, env);
    Toplevel* top = env->toplevel();
    top->setPublicProperty(self->toAtom(), "report", constantString(env, ""));
    top->setPublicProperty(self->toAtom(), "status", constantString(env, ""));
    callPublicMethod(env, self->toAtom(), "addEventListener",
        { constantString(env, "enterFrame"), getOwnMember(env, self, "onFrame") });
}

// Does not draw: this movie draws and presents from onTextureReady, when the video has a picture.
void VideoProbe_onFrame(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    requestContextOnce(self, env);
}

void VideoProbe_onContext(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    using namespace tapestry::vgal;
    using namespace tapestry::testing;
    Toplevel* top = env->toplevel();
    Atom context = top->getPublicProperty(firstStage3D(env, self), "context3D");
    setOwnMember(env, self, "m_context", context);
    callPublicMethod(env, context, "configureBackBuffer",
        { integer(env, quad::kVideoWidth), integer(env, quad::kVideoHeight), integer(env, 0), falseAtom, falseAtom,
            falseAtom });

    setOwnMember(env, self, "m_indices", quadOverTheViewport(env, context));
    // oc = the picture at v0 (nearest).
    VgalAsm fragment(1);
    SamplerBits nearest;
    nearest.filter = 0;
    // Unlike the quad's program it has no tint, so the picture's colours pass through and no
    // constants are set.
    fragment.op(kTex, dt(0), vv(0), sampler(nearest)).op(kMov, dop(), vt(0));
    useQuadProgram(env, context, fragment);

    Atom video = callPublicMethod(env, context, "createVideoTexture", {});
    top->setPublicProperty(self->toAtom(), "video", video);
    callPublicMethod(env, video, "addEventListener",
        { constantString(env, "textureReady"), getOwnMember(env, self, "onTextureReady") });
    Atom connection = construct(apiClass(env, mvmplus::api::ClassNumber::NetConnection), {});
    // A null connection is the one used for playing files rather than streams of a media server;
    // NetStream needs its connection made first.
    callPublicMethod(env, connection, "connect", { nullObjectAtom });
    Atom stream = construct(apiClass(env, mvmplus::api::ClassNumber::NetStream), { connection });
    callPublicMethod(
        env, stream, "addEventListener", { constantString(env, "netStatus"), getOwnMember(env, self, "onStatus") });
    // Kept in members so that both stay reachable while the clip plays on after this method
    // returns.
    setOwnMember(env, self, "m_connection", connection);
    setOwnMember(env, self, "m_stream", stream);
    // Attached before play, with the textureReady and netStatus listeners already added, so the
    // first picture and the first status codes are caught.
    callPublicMethod(env, video, "attachNetStream", { stream });
    callPublicMethod(env, stream, "play", { constantString(env, "app:/clips/clip.mp4") });
}

void VideoProbe_onTextureReady(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Toplevel* top = env->toplevel();
    Atom context = getOwnMember(env, self, "m_context");
    Atom video = top->getPublicProperty(self->toAtom(), "video");
    // Bound here rather than in onContext, as the event tells that the texture has a picture to
    // sample.
    callPublicMethod(env, context, "setTextureAt", { integer(env, 0), video });
    clearToBlack(env, context);
    callPublicMethod(
        env, context, "drawTriangles", { getOwnMember(env, self, "m_indices"), integer(env, 0), integer(env, 2) });
    // Each picture goes into a new BitmapData, so one taken from `frame` earlier is not drawn over
    // by the next.
    Atom frame = readBack(env, context, quad::kVideoWidth, quad::kVideoHeight);
    callPublicMethod(env, context, "present", {});
    top->setPublicProperty(self->toAtom(), "frame", frame);
    const int32_t frames = atomToInt32(top->getPublicProperty(self->toAtom(), "frames"));
    top->setPublicProperty(self->toAtom(), "frames", integer(env, frames + 1));
    top->setPublicProperty(self->toAtom(), "report", constantString(env, "video"));
}

void VideoProbe_onStatus(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Toplevel* top = env->toplevel();
    Atom info = top->getPublicProperty(event->toAtom(), "info");
    std::string codes = atomToString(env, top->getPublicProperty(self->toAtom(), "status"));
    // Joins the codes with blanks in order of arrival, with none in front: "NetStream.Play.Start"
    // and then "NetStream.Buffer.Full" give "NetStream.Play.Start NetStream.Buffer.Full". A code
    // that is not a string adds no text of its own.
    codes += (codes.empty() ? "" : " ") + atomToString(env, top->getPublicProperty(info, "code"));
    top->setPublicProperty(self->toAtom(), "status", stringAtom(env->core()->newStringFromCString(codes.c_str())));
}

void VideoProbe_onError(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    QuadProbe_onError(self, event, env);
}

} // namespace mvmplus::quadprobe::compiled
