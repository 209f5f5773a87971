// The render-state natives of Context3D: each checks its arguments in a fixed order, turns the
// enumeration texts into the core's codes and forwards to the context core.

#include "generated/api/ApiLibrary/Context3D.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/Matrix3DObject.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/Stage3DObjects.h"
#include "runtime/gpu3d/GpuResources.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace tapestry {

using mvmplus::String;

namespace {

// One accepted text and the number handed to the context core for it. The same numbers go into
// most capture records, so changing one alters both the rendering call and what is reported.
struct Named {
    const char* name;
    int32_t code;
};

constexpr Named kProgramTypes[] = { { "vertex", 0 }, { "fragment", 1 } };
// These codes don't follow the row order and leave 0 out, so the code can't be taken from the
// position in the table.
constexpr Named kFillModes[] = { { "wireframe", 2 }, { "solid", 1 } };
// Used for the culling face as well as for the face of the stencil actions.
constexpr Named kFaces[] = { { "none", 0 }, { "front", 1 }, { "back", 2 }, { "frontAndBack", 3 } };
// Shared by the depth test and the stencil comparison, so a new text would be accepted by both.
constexpr Named kCompareModes[] = { { "always", 0 }, { "never", 1 }, { "less", 2 }, { "lessEqual", 3 }, { "equal", 4 },
    { "greaterEqual", 5 }, { "greater", 6 }, { "notEqual", 7 } };
constexpr Named kStencilActions[] = { { "keep", 0 }, { "zero", 1 }, { "incrementSaturate", 2 },
    { "decrementSaturate", 3 }, { "invert", 4 }, { "incrementWrap", 5 }, { "decrementWrap", 6 }, { "set", 7 } };
constexpr Named kWraps[] = { { "clamp", 0 }, { "repeat", 1 }, { "clamp_u_repeat_v", 2 }, { "repeat_u_clamp_v", 3 } };
constexpr Named kFilters[] = { { "nearest", 0 }, { "linear", 1 }, { "anisotropic2x", 2 }, { "anisotropic4x", 3 },
    { "anisotropic8x", 4 }, { "anisotropic16x", 5 } };
// Two texts, rgba and bytes4, stand for one code. A capture record holds just the code and can't
// tell which of them was given.
constexpr Named kVertexFormats[]
    = { { "float1", 16 }, { "float2", 32 }, { "float3", 48 }, { "float4", 64 }, { "rgba", 65 }, { "bytes4", 65 } };
constexpr Named kMipFilters[] = { { "mipnone", 0 }, { "mipnearest", 1 }, { "miplinear", 2 } };
constexpr Named kBlendFactors[] = { { "zero", 0 }, { "one", 1 }, { "sourceColor", 2 }, { "sourceAlpha", 3 },
    { "oneMinusSourceAlpha", 4 }, { "oneMinusSourceColor", 5 }, { "destinationColor", 6 }, { "destinationAlpha", 7 },
    { "oneMinusDestinationAlpha", 8 }, { "oneMinusDestinationColor", 9 } };

// The code of text in the table: ArgumentError 2007 for null, 2008 for another text, each naming the
// parameter.
template <size_t N>
int32_t lookUp(mvmplus::BaseObject* self, const Named (&table)[N], const char* parameter, String* text)
{
    // The throw must not return: the loop below reads the text without testing it again, and the
    // function has no return value after its last throw.
    if (!text)
        self->toplevel()->throwArgumentErrorNamed(mvmplus::kErrorNullParameter, parameter);
    // The rows are tried in order and the first match wins. With kFilters, the text linear fails
    // on nearest, matches the second row and returns 1.
    for (const Named& entry : table)
        if (text->equalsLatin1(entry.name))
            return entry.code;
    self->toplevel()->throwArgumentErrorNamed(mvmplus::kErrorParameterNotAccepted, parameter);
}

// A rectangle edge rounded to the nearest integer within plus or minus 1073741823 (NaN as 0).
int32_t scissorEdge(double value)
{
    // Tested first because std::clamp passes NaN through, and converting NaN to an integer is
    // undefined.
    if (std::isnan(value))
        return 0;
    // Adding 0.5 and taking the floor sends halves upwards: 2.5 gives 3 and -2.5 gives -2. The
    // clamp comes before the cast, since a double outside the range of int32_t has no defined
    // conversion; infinities end at the limits.
    return static_cast<int32_t>(std::clamp(std::floor(value + 0.5), -1073741823.0, 1073741823.0));
}

} // namespace

// Raises a player error with any of the arguments the message needs, as a RangeError when range is
// set and a plain Error otherwise. It does not return.
void raiseContext3DError(mvmplus::BaseObject* object, int32_t id, bool range, const std::vector<std::string>& arguments)
{
    // Holds pointers into the caller's strings, which stay valid because the arguments outlive the
    // throwing call.
    std::vector<const char*> texts;
    for (const std::string& argument : arguments)
        texts.push_back(argument.c_str());
    PlayerToplevel* top = PlayerToplevel::of(object);
    uint32_t cls = range ? mvmplus::kClassRangeError : mvmplus::kClassError;
    // An initializer list has a length fixed at compile time, so each count is spelled out. There
    // are no breaks because each throw ends the function. The last case reads four texts and
    // ignores any beyond them.
    switch (texts.size()) {
    case 0:
        top->throwPlayerError(cls, id, {});
    case 1:
        top->throwPlayerError(cls, id, { texts[0] });
    case 2:
        top->throwPlayerError(cls, id, { texts[0], texts[1] });
    case 3:
        top->throwPlayerError(cls, id, { texts[0], texts[1], texts[2] });
    default:
        // The validator's operand errors carry a fourth text (the value of a sampler field).
        top->throwPlayerError(cls, id, { texts[0], texts[1], texts[2], texts[3] });
    }
}

void Context3DObject::raise(int32_t id, bool range, const std::vector<std::string>& arguments)
{
    raiseContext3DError(this, id, range, arguments);
}

// Shows the pattern of the natives below: the span is made before the core call so that its time
// covers the work, and the record is built afterwards. An exception or an early return in between
// leaves the span unreported.
void Context3DObject::setProgram(Program3DObject* program)
{
    Capture3DSpan span(capturePlayer());
    // A null program is handed on as null, and the record then carries the id 0.
    m_core->setProgram(program ? program->program() : nullptr);
    if (span) {
        Capture3DRecord record(Call3D::SetProgram);
        span.report(record.id(program));
    }
}

void Context3DObject::setProgramConstantsFromMatrix(
    String* programType, int32_t firstRegister, mvmplus::BaseObject* matrix, bool transposed)
{
    // The cast gives null both for a null argument and for an object of another class, so both end
    // in the null-parameter error. This check comes before the one of the program type and decides
    // which error a doubly wrong call gets.
    auto* source = dynamic_cast<Matrix3DObject*>(matrix);
    if (!source)
        toplevel()->throwArgumentErrorNamed(mvmplus::kErrorNullParameter, "matrix");
    int32_t type = lookUp(this, kProgramTypes, "programType", programType);
    Capture3DSpan span(capturePlayer());
    // Sixteen floats make four registers of four components. Transposing swaps the two indices:
    // values[1] comes from m[1] normally and from m[4] when transposed.
    float values[16];
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j)
            values[i * 4 + j] = transposed ? source->m.m[j * 4 + i] : source->m.m[i * 4 + j];
    m_core->setProgramConstants(type, firstRegister, values, 4, this);
    if (span) {
        Capture3DRecord record(Call3D::SetProgramConstants);
        record.integer(type).unsignedInteger(static_cast<uint32_t>(firstRegister));
        // The bytes are a view of the local array, so the record has to be reported before this
        // method returns.
        span.report(record.bytes(values, sizeof(values)).unsignedInteger(4));
    }
}

// Copies whole registers out of a byte array, 16 bytes each, in the byte order they have in
// memory.
void Context3DObject::setProgramConstantsFromByteArray(
    String* programType, int32_t firstRegister, int32_t numRegisters, mvmplus::BaseObject* data, uint32_t offset)
{
    auto* bytes = dynamic_cast<mvmplus::ByteArrayObject*>(data);
    if (!bytes)
        toplevel()->throwArgumentErrorNamed(mvmplus::kErrorNullParameter, "data");
    int32_t type = lookUp(this, kProgramTypes, "programType", programType);
    uint32_t length = bytes->buffer().length();
    // An offset at the very end fails as well, so an empty array is refused even for a count of 0.
    // Passing this test also means that length - offset below can't wrap.
    if (offset >= length)
        raise(kErrorBadInputSize, true, {});
    // Unsigned, so that a negative count fails.
    if (static_cast<uint64_t>(length - offset) < static_cast<uint64_t>(static_cast<uint32_t>(numRegisters)) * 16)
        raise(kErrorBadInputSize, true, {});
    Capture3DSpan span(capturePlayer());
    // The count is known to be non-negative and covered by the data by now, so the allocation
    // stays within the size of the array. The copy also gives the floats proper alignment, which
    // an arbitrary byte offset would not.
    std::vector<float> values(static_cast<size_t>(numRegisters) * 4);
    // With a count of 0 the vector may have a null data pointer, which memcpy must not be given.
    if (!values.empty())
        std::memcpy(values.data(), bytes->buffer().data() + offset, values.size() * sizeof(float));
    m_core->setProgramConstants(type, firstRegister, values.data(), numRegisters, this);
    if (span) {
        Capture3DRecord record(Call3D::SetProgramConstants);
        record.integer(type).unsignedInteger(static_cast<uint32_t>(firstRegister));
        record.bytes(values.data(), values.size() * sizeof(float));
        span.report(record.unsignedInteger(static_cast<uint32_t>(numRegisters)));
    }
}

// Common end of the natives for plain, cube and rectangle textures. A null texture passes a null
// resource to the core and reports the id 0.
void Context3DObject::setTexture(int32_t sampler, TextureBase3DObject* texture)
{
    Capture3DSpan span(capturePlayer());
    GpuResource* resource = texture ? texture->resource() : nullptr;
    // The downcast is unchecked: the resource of a texture object has to be a TextureResource.
    m_core->setTextureAt(sampler, static_cast<TextureResource*>(resource), this);
    if (span) {
        Capture3DRecord record(Call3D::SetTextureAt);
        span.report(record.integer(sampler).id(texture));
    }
}

void Context3DObject::setVertexBufferAt(int32_t index, VertexBuffer3DObject* buffer, int32_t offset, String* format)
{
    Capture3DSpan span(capturePlayer());
    int32_t code = 0;
    // A buffer object whose own buffer is gone is treated like a null buffer. The format is looked
    // up in this branch alone, so clearing a stream works with a null or unknown format.
    if (buffer && buffer->buffer()) {
        code = lookUp(this, kVertexFormats, "vertexStreamFormat", format);
        m_core->setVertexBufferAt(index, buffer->buffer(), offset, code, this);
    } else {
        // Reset so that the record says what the core was told: index, id 0, offset 0 and format
        // code 0.
        buffer = nullptr;
        offset = 0;
        m_core->setVertexBufferAt(index, nullptr, 0, 0, this);
    }
    if (span) {
        Capture3DRecord record(Call3D::SetVertexBufferAt);
        span.report(record.integer(index).id(buffer).integer(offset).integer(code));
    }
}

void Context3DObject::drawTriangles(IndexBuffer3DObject* indexBuffer, int32_t firstIndex, int32_t numTriangles)
{
    draw(indexBuffer, firstIndex, numTriangles, 0, false);
}

void Context3DObject::drawTrianglesInstanced(
    IndexBuffer3DObject* indexBuffer, int32_t numInstances, int32_t firstIndex, int32_t numTriangles)
{
    // Checked before the profile, so a negative count gives the RangeError on every profile.
    if (numInstances < 0) {
        // A named string, because the error call takes a pointer to its characters.
        std::string value = std::to_string(numInstances);
        PlayerToplevel::of(this)->throwPlayerError(
            mvmplus::kClassRangeError, kErrorNegativeNumberParameter, { "numInstances", value.c_str() });
    }
    // Tests for equality: no other profile is let through, whatever its rank.
    if (m_core->profile() != Context3DState::kStandardExtended)
        raise(kErrorExtendedProfileRequired, false, {});
    draw(indexBuffer, firstIndex, numTriangles, numInstances, true);
}

// Common path of both draw calls; instances is 0 for the plain one. The order of the checks
// decides what the script sees: disposed context, missing index buffer, the limit on draw calls,
// then the core's own result.
void Context3DObject::draw(
    IndexBuffer3DObject* indexBuffer, int32_t firstIndex, int32_t numTriangles, int32_t instances, bool instanced)
{
    // Without error checking a disposed context ignores the draw quietly. A null index buffer
    // below throws in either mode.
    if (m_disposed) {
        refuse(kErrorObjectDisposed);
        return;
    }
    if (!indexBuffer)
        toplevel()->throwArgumentErrorNamed(mvmplus::kErrorNullParameter, "indexBuffer");
    // The draw call is reserved before the draw is tried, and nothing here gives it back if the
    // draw then fails.
    if (!m_core->reserveDrawCall()) {
        refuse(kErrorTooManyDrawCalls);
        return;
    }
    Capture3DSpan span(capturePlayer());
    // The core takes the number of triangles before the first index, the reverse of this method's
    // parameters and of the record.
    if (!m_core->drawTriangles(
            indexBuffer->buffer(), numTriangles, firstIndex, m_errorChecking, instances, instanced)) {
        forwardFailed(false);
        return;
    }
    if (span) {
        Capture3DRecord record(instanced ? Call3D::DrawTrianglesInstanced : Call3D::DrawTriangles);
        // The instance count belongs between the buffer id and the first index, as the class of
        // the instanced call lists it; the plain call's class has no such member.
        record.id(indexBuffer);
        if (instanced)
            record.integer(instances);
        span.report(record.integer(firstIndex).integer(numTriangles));
    }
}

// Checks the surface selector against the kind of texture first, then the colour output, and
// clamps the antialiasing without an error.
void Context3DObject::setRenderToTexture(TextureBase3DObject* texture, int32_t type, bool depthAndStencil,
    int32_t antiAlias, int32_t surfaceSelector, int32_t colorOutputIndex)
{
    PlayerToplevel* top = PlayerToplevel::of(this);
    if (texture) {
        // The kinds are 1 for a plain texture, 2 for a cube and 3 for a rectangle. A cube takes
        // selectors 0 to 5, the other two accept 0 alone. With a null texture neither kind nor
        // selector is checked.
        if (type == 1 && surfaceSelector != 0)
            top->throwPlayerError(mvmplus::kClassArgumentError, kErrorTextureSurfaceSelector, {});
        if (type == 2 && (surfaceSelector < 0 || surfaceSelector > 5))
            top->throwPlayerError(mvmplus::kClassArgumentError, kErrorCubeSurfaceSelector, {});
        if (type == 3 && surfaceSelector != 0)
            top->throwPlayerError(mvmplus::kClassArgumentError, kErrorRectangleSurfaceSelector, {});
        // An unknown kind with a texture ends the call without an error and without touching the
        // core.
        if (type < 1 || type > 3)
            return;
    }
    // The unsigned comparison covers both ends: -1 becomes 4294967295 and is refused like 4.
    if (static_cast<uint32_t>(colorOutputIndex) > 3)
        top->throwPlayerError(mvmplus::kClassArgumentError, kErrorColorOutputIndexOutOfRange, {});
    // Output 0 works on every profile, outputs 1 to 3 need at least the standard one. The profile
    // values must therefore keep their order. The content version just selects which of two errors
    // is raised.
    if (colorOutputIndex > 0 && m_core->profile() < Context3DState::kStandard)
        top->throwPlayerError(mvmplus::kClassArgumentError,
            contentVersion() < 30 ? kErrorStandardProfileRequired : kErrorStandardProfileOrAboveRequired, {});
    antiAlias = std::clamp(antiAlias, 0, 8);
    Capture3DSpan span(capturePlayer());
    GpuResource* resource = texture ? texture->resource() : nullptr;
    m_core->setRenderToTexture(
        static_cast<TextureResource*>(resource), depthAndStencil, surfaceSelector, antiAlias, colorOutputIndex);
    if (span) {
        Capture3DRecord record(Call3D::SetRenderToTexture);
        record.id(texture).boolean(depthAndStencil).unsignedInteger(static_cast<uint32_t>(surfaceSelector));
        span.report(record.unsignedInteger(static_cast<uint32_t>(antiAlias))
                        .unsignedInteger(static_cast<uint32_t>(colorOutputIndex)));
    }
}

void Context3DObject::setRenderToBackBuffer()
{
    Capture3DSpan span(capturePlayer());
    m_core->setRenderToBackBuffer();
    // One report for each colour output the back buffer now takes.
    for (uint32_t slot = 0; span && slot < 4; ++slot) {
        Capture3DRecord record(Call3D::SetRenderToTexture);
        span.report(record.id(nullptr).boolean(false).unsignedInteger(0).unsignedInteger(0).unsignedInteger(slot));
    }
}

// Reads the back buffer into a bitmap. Unlike clear, present and the draws, it raises for a
// disposed context even without error checking. The early returns leave the bitmap as it was and
// send no capture record.
void Context3DObject::drawToBitmapData(BitmapDataObject* destination)
{
    if (m_disposed)
        raise(kErrorObjectDisposed, false, {});
    Capture3DSpan span(capturePlayer());
    // Runs ahead of the checks below, so a call that then fails on its destination has still
    // drained the core.
    m_core->drain();
    if (!destination)
        toplevel()->throwArgumentErrorNamed(mvmplus::kErrorNullParameter, "destination");
    const int32_t backWidth = m_core->backBufferWidth();
    const int32_t backHeight = m_core->backBufferHeight();
    // A back buffer without a size ends the call before the bitmap is looked at, so an invalid
    // bitmap raises no error in that case.
    if (backWidth == 0 || backHeight == 0)
        return;
    PlayerToplevel* top = PlayerToplevel::of(this);
    BitmapDataSurface* surface = destination->surface();
    if (!surface)
        top->throwPlayerError(mvmplus::kClassArgumentError, kErrorInvalidBitmapData, {});
    if (!m_core->validateForReadback(this))
        return;
    // Has to come before pixels is fetched and tested, since the test is made on what the surface
    // holds afterwards.
    surface->realizeFromSource();
    PixelBuffer* pixels = surface->pixels();
    if (!pixels || !pixels->isValid())
        top->throwPlayerError(mvmplus::kClassArgumentError, kErrorInvalidBitmapData, {});
    // From here to unlockPixels there is no return, so the lock is released whether the read works
    // or not.
    if (!pixels->lockPixels(nullptr, 0))
        return;
    // A 100 x 80 bitmap and a 64 x 200 back buffer overlap in 64 x 80 pixels; the rest of the
    // bitmap keeps its content.
    const int32_t width = std::min(pixels->width(), backWidth);
    const int32_t height = std::min(pixels->height(), backHeight);
    // The overlap of the two sizes, read into a store of its own and copied into the bitmap.
    BitmapBits store;
    bool read = width > 0 && height > 0 && store.allocate(5, width, height, nullptr, false, true);
    if (read) {
        // Follows the destination's format and is set before the read, so that the core receives a
        // store already marked with or without alpha.
        store.setHasAlpha(pixels->pixelFormat() == PixelBuffer::kARGB32);
        read = m_core->drawToBitmapData(&store);
    }
    if (read) {
        store.lockBits(0);
        const uint8_t* source = store.getPixels();
        uint8_t* base = pixels->baseAddress();
        const int32_t stride = pixels->rowBytes();
        for (int32_t row = 0; source && row < height; ++row) {
            const int32_t line = pixels->isBottomUp() ? pixels->height() - 1 - row : row;
            uint8_t* to = base + static_cast<ptrdiff_t>(line) * stride;
            const uint8_t* from = source + static_cast<ptrdiff_t>(row) * store.rowBytes();
            for (int32_t i = 0; i < width; ++i) {
                // Four bytes per pixel in both stores, with alpha in the last. A pixel of 200,
                // 100, 50 with alpha 0 is stored with alpha 200.
                uint8_t* pixel = to + i * 4;
                std::memcpy(pixel, from + i * 4, 4);
                // Premultiplied: no colour channel above alpha.
                pixel[3] = std::max({ pixel[3], pixel[0], pixel[1], pixel[2] });
            }
        }
        store.unlockBits();
        // The rectangle lists both x edges before both y edges and covers just the pixels written.
        surface->markChanged(SRECT { 0, width, 0, height }, true);
    }
    pixels->unlockPixels(0);
    // Happens after a failed read too, as does the report below; a failed read is not told to the
    // script here.
    m_core->resetFrameDrawCalls();
    if (span) {
        Capture3DRecord record(Call3D::DrawToBitmapData);
        span.report(record);
    }
}

// For calls that do nothing when they can't run: silent without error checking, an error with it.
// Callers must return afterwards, since this may come back.
void Context3DObject::refuse(int32_t id)
{
    if (m_errorChecking)
        raise(id, false, {});
}

// Called after the core has refused a clear or a draw. Without error checking the failure stays
// silent.
void Context3DObject::forwardFailed(bool clearing)
{
    if (!m_errorChecking)
        return;
    // The validators look for the particular cause. If one raises its own error, that is what the
    // script gets; the general error below is for a validation that finds nothing to raise.
    if (clearing)
        m_core->validateTargets(m_core->recording(), this);
    else
        m_core->validateDraw(m_core->recording(), this);
    raise(kErrorStage3DOperationFailed, false, {});
}

// An object without a player counts as version 30, the threshold used in this code, and so behaves
// like newer content.
int32_t Context3DObject::contentVersion()
{
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    return player ? player->getContentVersion() : 30;
}

namespace {

// A factor (0 the contents scale, 1 the zoom) of a view scale: values not above 0 are ignored; the
// product follows.
void setScaleFactor(DisplayScale& scale, int index, double value)
{
    // Written as a negated comparison so that NaN is ignored too. The old factor and the old
    // product then stay in place.
    if (!(value > 0))
        return;
    if (index == 0)
        scale.contentsScaleFactor = static_cast<float>(value);
    else
        scale.browserZoomFactor = static_cast<float>(value);
    // Updated with every factor, because scaleRequest reads the product between setting the first
    // factor and the second.
    scale.pixelScale = scale.contentsScaleFactor * scale.browserZoomFactor;
}

// Rounds to the nearest integer, halves away from zero: a length of 101 at 1.5 is 151.5 and
// becomes 152.
int32_t scaled(int32_t length, float product)
{
    return static_cast<int32_t>(std::lround(static_cast<double>(length) * product));
}

} // namespace

// Works out the back buffer's real size from the size asked for, the display's contents scale and
// the browser zoom, and leaves the factors used in m_viewScale. The zoom part also shrinks or
// enlarges the result to fit the limits; the contents scale alone is applied as it is, and
// configureBackBuffer checks the range afterwards.
void Context3DObject::scaleRequest(int32_t width, int32_t height, bool bestResolution, bool bestResolutionOnZoom,
    int32_t& effectiveWidth, int32_t& effectiveHeight)
{
    // Factors of an earlier configuration must not leak into this one, and the early return below
    // relies on the reset values.
    m_viewScale.reset();
    effectiveWidth = width;
    effectiveHeight = height;
    const int32_t maxWidth = m_core->maxBackBufferWidth();
    const int32_t maxHeight = m_core->maxBackBufferHeight();
    Stage3DObject* owner = m_stage3D.get();
    const DisplayScale* stage = owner ? owner->stageScale() : nullptr;
    // Nothing is scaled when the plain size already exceeds a maximum, when neither kind of
    // scaling is asked for, or when there is no stage scale to follow. The sizes set above then
    // stand.
    if (width > maxWidth || height > maxHeight || !(bestResolution || bestResolutionOnZoom) || !stage)
        return;
    if (bestResolution)
        setScaleFactor(m_viewScale, 0, stage->contentsScaleFactor);
    if (bestResolutionOnZoom) {
        // The size before zoom, with the contents scale already in the product if it was asked
        // for. It decides whether there is room for a zoom at all.
        const int32_t sw = scaled(width, m_viewScale.pixelScale);
        const int32_t sh = scaled(height, m_viewScale.pixelScale);
        if (sw <= maxWidth && sh <= maxHeight) {
            setScaleFactor(m_viewScale, 1, stage->browserZoomFactor);
            const int32_t zw = scaled(width, m_viewScale.pixelScale);
            const int32_t zh = scaled(height, m_viewScale.pixelScale);
            // The zoom is replaced by one that just fits the longer side. An 800 x 600 request at
            // contents scale 2 is 1600 x 1200; zoom 1.5 makes it 2400 x 1800. With maxima of 2048
            // the zoom becomes 2048 / 1600 = 1.28, giving 2048 x 1536.
            if (zw > maxWidth || zh > maxHeight)
                setScaleFactor(
                    m_viewScale, 1, zw < zh ? static_cast<double>(maxHeight) / sh : static_cast<double>(maxWidth) / sw);
            else if (zw < 32 || zh < 32)
                setScaleFactor(m_viewScale, 1, 32.0 / (zh < zw ? sh : sw));
        } else {
            // Already too large before any zoom, so the zoom is 1 and the contents scale gives
            // way. A 1600 x 1200 request at scale 2 is 3200 x 2400; with maxima of 2048 the scale
            // becomes 2048 / 1600 = 1.28 and the size 2048 x 1536. The division uses the unscaled
            // size because this factor replaces the old one.
            setScaleFactor(m_viewScale, 1, 1);
            setScaleFactor(m_viewScale, 0,
                sw < sh ? static_cast<double>(maxHeight) / height : static_cast<double>(maxWidth) / width);
        }
    }
    effectiveWidth = scaled(width, m_viewScale.pixelScale);
    effectiveHeight = scaled(height, m_viewScale.pixelScale);
}

// Applies a new back buffer size and raises errors late: the fields are set and the Stage3D owner
// is told before the range checks, so a call that throws still leaves its outcome recorded.
void Context3DObject::configureBackBuffer(int32_t width, int32_t height, int32_t antiAlias, bool depthAndStencil,
    bool bestResolution, bool bestResolutionOnZoom)
{
    // Content of flag bit 0 in direct mode must ask for the depth and stencil the descriptor read.
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    // Comes before the check for a disposed context, so a mismatch is the error raised when both
    // apply.
    if (player && (core()->currentCompatibilityFlags() & 1) && !player->checkDepthAndStencil(depthAndStencil))
        raise(kErrorDepthAndStencilMismatch, false, {});
    antiAlias = std::clamp(antiAlias, 0, 8);
    if (m_disposed)
        raise(kErrorObjectDisposed, false, {});
    Capture3DSpan span(capturePlayer());
    // Keeps the size as asked for, before scaling; setMaxBackBufferSize compares against it later.
    m_requestedWidth = width;
    m_requestedHeight = height;
    m_core->drain();
    int32_t effectiveWidth = width;
    int32_t effectiveHeight = height;
    scaleRequest(width, height, bestResolution, bestResolutionOnZoom, effectiveWidth, effectiveHeight);
    // The order is contents scale, then zoom, taken after scaleRequest has settled both.
    const float factors[2] = { m_viewScale.contentsScaleFactor, m_viewScale.browserZoomFactor };
    m_backBufferConfigured
        = m_core->configureBackBuffer(effectiveWidth, effectiveHeight, antiAlias, depthAndStencil, factors);
    const int32_t maxWidth = m_core->maxBackBufferWidth();
    const int32_t maxHeight = m_core->maxBackBufferHeight();
    // Judged on the scaled size: a request of 20 at a contents scale of 2 is 40 and lies in range.
    // Both limits are inclusive.
    m_widthInRange = effectiveWidth >= 32 && effectiveWidth <= maxWidth;
    m_heightInRange = effectiveHeight >= 32 && effectiveHeight <= maxHeight;
    if (Stage3DObject* owner = m_stage3D.get())
        owner->backBufferChanged();
    // Older content finds out from the configuration's failure alone.
    if (contentVersion() >= 30) {
        if (!m_widthInRange)
            raise(kErrorBackBufferWidthRange, false, { "32", std::to_string(maxWidth) });
        if (!m_heightInRange)
            raise(kErrorBackBufferHeightRange, false, { "32", std::to_string(maxHeight) });
    }
    // Reached by newer content as well when both sizes are in range but the core still refused the
    // configuration.
    if (!m_backBufferConfigured)
        raise(kErrorBadInputSize, false, {});
    if (span) {
        Capture3DRecord record(Call3D::ConfigureBackBuffer);
        // Reports the scaled size and the clamped antialiasing, the values the core received.
        span.report(
            record.integer(effectiveWidth).integer(effectiveHeight).integer(antiAlias).boolean(depthAndStencil));
    }
}

// One setter for both maxima; width selects which. While a configured back buffer exists the limit
// can't fall below the size asked for: with 800 requested, both 500 and -5 become 800. Without
// one, or after disposal, just negative values are changed, to 0.
void Context3DObject::setMaxBackBufferSize(bool width, int32_t value)
{
    int32_t requested = width ? m_requestedWidth : m_requestedHeight;
    if (m_backBufferConfigured && !m_disposed && value < requested)
        value = requested;
    else if (value < 0)
        value = 0;
    if (width)
        m_core->setMaxBackBufferWidth(value);
    else
        m_core->setMaxBackBufferHeight(value);
}

// Brings depth, stencil and mask into the ranges the core takes. The colours are narrowed to float
// without a clamp.
void Context3DObject::clear(
    double red, double green, double blue, double alpha, double depth, uint32_t stencil, uint32_t mask)
{
    if (m_disposed) {
        refuse(kErrorObjectDisposed);
        return;
    }
    Capture3DSpan span(capturePlayer());
    // Saturates, so 300 becomes 255. The mask further down is cut to its low 8 bits instead, so
    // 0x1ff becomes 0xff.
    uint8_t stencilValue = static_cast<uint8_t>(std::min<uint32_t>(stencil, 255));
    // NaN is passed on unchanged, other depths are held between 0 and 1.
    double depthValue = std::isnan(depth) ? depth : std::clamp(depth, 0.0, 1.0);
    if (!m_core->clear(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
            static_cast<float>(alpha), static_cast<float>(depthValue), stencilValue, static_cast<uint8_t>(mask & 0xff),
            m_errorChecking)) {
        forwardFailed(true);
        return;
    }
    if (span) {
        Capture3DRecord record(Call3D::Clear);
        // The record gets the colours as doubles and the mask in full, as the script gave them,
        // but depth and stencil as adjusted above.
        record.number(red).number(green).number(blue).number(alpha).number(depthValue);
        span.report(record.unsignedInteger(stencilValue).unsignedInteger(mask));
    }
}

void Context3DObject::present()
{
    if (m_disposed) {
        refuse(kErrorObjectDisposed);
        return;
    }
    Capture3DSpan span(capturePlayer());
    // Resources are reported ahead of the present, while the frame is still the current one.
    m_core->reportResources(this);
    bool firstFrame = false;
    m_core->present(m_errorChecking, this, firstFrame);
    // The core sets firstFrame during the present, so the owner can be told just afterwards. A
    // context may have no owner any more, hence the test.
    if (Stage3DObject* owner = m_stage3D.get())
        owner->presented(firstFrame);
    if (span) {
        Capture3DRecord record(Call3D::Present);
        span.report(record);
    }
}

// Takes constants from a typed vector, four numbers to a register, and keeps them as doubles,
// unlike the matrix and byte array forms.
void Context3DObject::setProgramConstantsFromVector(
    String* programType, int32_t firstRegister, mvmplus::BaseObject* data, int32_t numRegisters)
{
    auto* vector = dynamic_cast<mvmplus::TypedVectorObject*>(data);
    if (!vector)
        toplevel()->throwArgumentErrorNamed(mvmplus::kErrorNullParameter, "data");
    // Rounds down to whole registers: a vector of 10 numbers holds 2, and the last two numbers are
    // left out.
    int32_t registers = static_cast<int32_t>(std::min<uint32_t>(vector->length() / 4, 0x7fffffff));
    // A negative count means as many registers as the vector holds. An explicit count must fit; 3
    // registers from 10 numbers raise the RangeError. This is decided before the program type is
    // looked up.
    if (numRegisters >= 0) {
        if (numRegisters > registers)
            raise(kErrorBadInputSize, true, {});
        registers = numRegisters;
    }
    int32_t type = lookUp(this, kProgramTypes, "programType", programType);
    Capture3DSpan span(capturePlayer());
    // The numbers as stored, without boxing each one (a scratch block kept between calls).
    m_constantScratch.resize(static_cast<size_t>(registers) * 4);
    // Vectors of doubles are read directly; other element types go through an atom and a
    // conversion for each number.
    if (auto* numbers = dynamic_cast<mvmplus::DoubleVectorObject*>(vector)) {
        for (size_t i = 0; i < m_constantScratch.size(); ++i)
            m_constantScratch[i] = numbers->item(static_cast<uint32_t>(i));
    } else {
        for (size_t i = 0; i < m_constantScratch.size(); ++i)
            m_constantScratch[i] = mvmplus::atomToNumber(vector->getAt(static_cast<uint32_t>(i)));
    }
    m_core->setProgramConstants(type, firstRegister, m_constantScratch.data(), registers, this);
    if (span) {
        Capture3DRecord record(Call3D::SetProgramConstantsDouble);
        record.integer(type).unsignedInteger(static_cast<uint32_t>(firstRegister));
        // Points into the scratch block, which the next call may overwrite or move, so the record
        // must be written before that.
        record.bytes(m_constantScratch.data(), m_constantScratch.size() * sizeof(double));
        span.report(record.unsignedInteger(static_cast<uint32_t>(registers)));
    }
}

// Both texts are looked up before the core is called, so a wrong second text leaves the first
// factor unset too. The source is checked first and gives the error if both are wrong.
void Context3DObject::setBlendFactors(String* source, String* destination)
{
    int32_t from = lookUp(this, kBlendFactors, "sourceFactor", source);
    int32_t to = lookUp(this, kBlendFactors, "destinationFactor", destination);
    Capture3DSpan span(capturePlayer());
    m_core->setBlendFactors(from, to);
    if (span) {
        Capture3DRecord record(Call3D::SetBlendFactors);
        span.report(record.integer(from).integer(to));
    }
}

void Context3DObject::setDepthTest(bool depthMask, String* compare)
{
    int32_t mode = lookUp(this, kCompareModes, "passCompareMode", compare);
    Capture3DSpan span(capturePlayer());
    m_core->setDepthTest(depthMask, mode);
    if (span) {
        Capture3DRecord record(Call3D::SetDepthTest);
        span.report(record.boolean(depthMask).integer(mode));
    }
}

void Context3DObject::setCulling(String* face)
{
    int32_t code = lookUp(this, kFaces, "triangleFaceToCull", face);
    Capture3DSpan span(capturePlayer());
    m_core->setCulling(code);
    if (span) {
        Capture3DRecord record(Call3D::SetCulling);
        span.report(record.unsignedInteger(static_cast<uint32_t>(code)));
    }
}

void Context3DObject::setColorMask(bool red, bool green, bool blue, bool alpha)
{
    Capture3DSpan span(capturePlayer());
    m_core->setColorMask(red, green, blue, alpha);
    if (span) {
        Capture3DRecord record(Call3D::SetColorMask);
        span.report(record.boolean(red).boolean(green).boolean(blue).boolean(alpha));
    }
}

void Context3DObject::setStencilReferenceValue(uint32_t referenceValue, uint32_t readMask, uint32_t writeMask)
{
    // No check is made here; the casts below keep the bits, so a mask of 0xffffffff reaches the
    // core as -1, while the record carries the unsigned values.
    Capture3DSpan span(capturePlayer());
    m_core->setStencilReferenceValue(
        static_cast<int32_t>(referenceValue), static_cast<int32_t>(readMask), static_cast<int32_t>(writeMask));
    if (span) {
        Capture3DRecord record(Call3D::SetStencilReferenceValue);
        span.report(record.unsignedInteger(referenceValue).unsignedInteger(readMask).unsignedInteger(writeMask));
    }
}

// Makes no span, because Call3D has no entry for the fill mode.
void Context3DObject::setFillMode(String* mode) { m_core->setFillMode(lookUp(this, kFillModes, "fillmode", mode)); }

// All five texts must be valid before any state changes. They are checked in parameter order, so
// the first wrong one names the error.
void Context3DObject::setStencilActions(
    String* face, String* compare, String* bothPass, String* depthFail, String* depthPassStencilFail)
{
    int32_t faceCode = lookUp(this, kFaces, "triangleFace", face);
    int32_t compareCode = lookUp(this, kCompareModes, "compareMode", compare);
    int32_t both = lookUp(this, kStencilActions, "actionOnBothPass", bothPass);
    int32_t depth = lookUp(this, kStencilActions, "actionOnDepthFail", depthFail);
    int32_t stencil = lookUp(this, kStencilActions, "actionOnDepthPassStencilFail", depthPassStencilFail);
    Capture3DSpan span(capturePlayer());
    // The core takes the action for both tests passing last, while the script and the record put
    // it first. Reordering the arguments here would exchange actions without a compile error, as
    // all are int32_t.
    m_core->setStencilActions(faceCode, compareCode, depth, stencil, both);
    if (span) {
        Capture3DRecord record(Call3D::SetStencilActions);
        record.unsignedInteger(static_cast<uint32_t>(faceCode)).unsignedInteger(static_cast<uint32_t>(compareCode));
        record.unsignedInteger(static_cast<uint32_t>(both)).unsignedInteger(static_cast<uint32_t>(depth));
        span.report(record.unsignedInteger(static_cast<uint32_t>(stencil)));
    }
}

// Null leaves all four values at 0, which is what the core is given for no rectangle.
void Context3DObject::setScissorRectangle(mvmplus::BaseObject* rectangle)
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    if (rectangle) {
        mvmplus::Toplevel* top = toplevel();
        mvmplus::Atom atom = rectangle->toAtom();
        // Read as public properties by name, with each value converted to a number and rounded on
        // its own: x 0.5 and width 10.5 become 1 and 11. This happens before the span, so the
        // reported time leaves it out.
        x = scissorEdge(mvmplus::atomToNumber(top->getPublicProperty(atom, "x")));
        y = scissorEdge(mvmplus::atomToNumber(top->getPublicProperty(atom, "y")));
        width = scissorEdge(mvmplus::atomToNumber(top->getPublicProperty(atom, "width")));
        height = scissorEdge(mvmplus::atomToNumber(top->getPublicProperty(atom, "height")));
    }
    Capture3DSpan span(capturePlayer());
    m_core->setScissorRectangle(x, y, width, height);
    if (span) {
        Capture3DRecord record(Call3D::SetScissorRectangle);
        span.report(record.integer(x).integer(y).integer(width).integer(height));
    }
}

// Checks wrap, filter and mip filter in that order before the core sees any of them; the sampler
// index is left to the core, which gets this object along with it.
void Context3DObject::setSamplerStateAt(int32_t sampler, String* wrap, String* filter, String* mipfilter)
{
    int32_t wrapCode = lookUp(this, kWraps, "wrap", wrap);
    int32_t filterCode = lookUp(this, kFilters, "filter", filter);
    int32_t mipCode = lookUp(this, kMipFilters, "mipfilter", mipfilter);
    Capture3DSpan span(capturePlayer());
    m_core->setSamplerStateAt(sampler, wrapCode, filterCode, mipCode, this);
    if (span) {
        Capture3DRecord record(Call3D::SetSamplerStateAt);
        span.report(record.integer(sampler).integer(wrapCode).integer(filterCode).integer(mipCode));
    }
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::Context3DObject;

// The functions from here on bind the script's methods to Context3DObject. They pass the arguments
// through, and the checks and conversions are made in the methods above.
double Context3D_totalGPUMemory_get(Context3DObject* self) { return self->state()->totalGPUMemory(); }
void Context3D_configureBackBuffer(Context3DObject* self, int32_t width, int32_t height, int32_t antiAlias,
    bool enableDepthAndStencil, bool wantsBestResolution, bool wantsBestResolutionOnBrowserZoom)
{
    self->configureBackBuffer(
        width, height, antiAlias, enableDepthAndStencil, wantsBestResolution, wantsBestResolutionOnBrowserZoom);
}
void Context3D_clear(Context3DObject* self, double red, double green, double blue, double alpha, double depth,
    uint32_t stencil, uint32_t mask)
{
    self->clear(red, green, blue, alpha, depth, stencil, mask);
}
void Context3D_present(Context3DObject* self) { self->present(); }
void Context3D_setProgramConstantsFromVector(
    Context3DObject* self, String* programType, int32_t firstRegister, BaseObject* data, int32_t numRegisters)
{
    self->setProgramConstantsFromVector(programType, firstRegister, data, numRegisters);
}
void Context3D_setBlendFactors(Context3DObject* self, String* sourceFactor, String* destinationFactor)
{
    self->setBlendFactors(sourceFactor, destinationFactor);
}
void Context3D_setColorMask(Context3DObject* self, bool red, bool green, bool blue, bool alpha)
{
    self->setColorMask(red, green, blue, alpha);
}
void Context3D_setDepthTest(Context3DObject* self, bool depthMask, String* passCompareMode)
{
    self->setDepthTest(depthMask, passCompareMode);
}
void Context3D_setCulling(Context3DObject* self, String* triangleFaceToCull) { self->setCulling(triangleFaceToCull); }
void Context3D_setStencilActions(Context3DObject* self, String* triangleFace, String* compareMode,
    String* actionOnBothPass, String* actionOnDepthFail, String* actionOnDepthPassStencilFail)
{
    self->setStencilActions(
        triangleFace, compareMode, actionOnBothPass, actionOnDepthFail, actionOnDepthPassStencilFail);
}
void Context3D_setStencilReferenceValue(
    Context3DObject* self, uint32_t referenceValue, uint32_t readMask, uint32_t writeMask)
{
    self->setStencilReferenceValue(referenceValue, readMask, writeMask);
}
void Context3D_setScissorRectangle(Context3DObject* self, tapestry::RectangleObject* rectangle)
{
    self->setScissorRectangle(rectangle);
}
void Context3D_setSamplerStateAt(
    Context3DObject* self, int32_t sampler, String* wrap, String* filter, String* mipfilter)
{
    self->setSamplerStateAt(sampler, wrap, filter, mipfilter);
}
int32_t Context3D_maxBackBufferWidth_get(Context3DObject* self) { return self->state()->maxBackBufferWidth(); }
// The value read back can differ from the one written: setMaxBackBufferSize may raise it to the
// requested size or to 0, and the getter returns what the core holds.
void Context3D_maxBackBufferWidth_set(Context3DObject* self, int32_t width) { self->setMaxBackBufferSize(true, width); }
int32_t Context3D_maxBackBufferHeight_get(Context3DObject* self) { return self->state()->maxBackBufferHeight(); }
void Context3D_maxBackBufferHeight_set(Context3DObject* self, int32_t height)
{
    self->setMaxBackBufferSize(false, height);
}
void Context3D_setFillMode(Context3DObject* self, String* fillMode) { self->setFillMode(fillMode); }
void Context3D_setProgram(Context3DObject* self, tapestry::Program3DObject* program) { self->setProgram(program); }
void Context3D_setProgramConstantsFromMatrix(Context3DObject* self, String* programType, int32_t firstRegister,
    tapestry::Matrix3DObject* matrix, bool transposedMatrix)
{
    self->setProgramConstantsFromMatrix(programType, firstRegister, matrix, transposedMatrix);
}
void Context3D_setProgramConstantsFromByteArray(Context3DObject* self, String* programType, int32_t firstRegister,
    int32_t numRegisters, ByteArrayObject* data, uint32_t byteArrayOffset)
{
    self->setProgramConstantsFromByteArray(programType, firstRegister, numRegisters, data, byteArrayOffset);
}
void Context3D_setRenderToBackBuffer(Context3DObject* self) { self->setRenderToBackBuffer(); }
// This and the cube and rectangle forms differ in the type the script may pass; they meet in
// setTexture, which treats them alike.
void Context3D_setTextureInternal(Context3DObject* self, int32_t sampler, tapestry::Texture3DObject* texture)
{
    self->setTexture(sampler, texture);
}
void Context3D_setCubeTextureInternal(Context3DObject* self, int32_t sampler, tapestry::TextureCube3DObject* texture)
{
    self->setTexture(sampler, texture);
}
void Context3D_setVertexBufferAt(
    Context3DObject* self, int32_t index, tapestry::VertexBuffer3DObject* buffer, int32_t bufferOffset, String* format)
{
    self->setVertexBufferAt(index, buffer, bufferOffset, format);
}
void Context3D_drawTriangles(
    Context3DObject* self, tapestry::IndexBuffer3DObject* indexBuffer, int32_t firstIndex, int32_t numTriangles)
{
    self->drawTriangles(indexBuffer, firstIndex, numTriangles);
}
void Context3D_drawTrianglesInstanced(Context3DObject* self, tapestry::IndexBuffer3DObject* indexBuffer,
    int32_t numInstances, int32_t firstIndex, int32_t numTriangles)
{
    self->drawTrianglesInstanced(indexBuffer, numInstances, firstIndex, numTriangles);
}
// The target type comes from the script side and must match the texture's class, since
// setRenderToTexture chooses its selector check by this number.
void Context3D_setRenderToTextureInternal(Context3DObject* self, tapestry::TextureBase3DObject* texture,
    int32_t targetType, bool enableDepthAndStencil, int32_t antiAlias, int32_t surfaceSelector,
    int32_t colorOutputIndex)
{
    self->setRenderToTexture(texture, targetType, enableDepthAndStencil, antiAlias, surfaceSelector, colorOutputIndex);
}
void Context3D_setRectangleTextureInternal(
    Context3DObject* self, int32_t sampler, tapestry::TextureRectangle3DObject* texture)
{
    self->setTexture(sampler, texture);
}
void Context3D_drawToBitmapData(Context3DObject* self, tapestry::BitmapDataObject* destination)
{
    self->drawToBitmapData(destination);
}

} // namespace mvmplus::api::native
