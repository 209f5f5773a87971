// The BitmapData natives over the player's bitmap surfaces: construction by the size rule (or over
// the library bitmap a class is linked to), the pixel reads and writes in straight ARGB, the
// rectangle operations with their changed areas, the byte-array transfers (sizes in 64 bits before
// anything is allocated or read) and the PNG, JPEG and JPEG XR encoders.

#include "runtime/api/natives/BitmapDataObject.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCAllocationObserver.h"
#include "runtime/telemetry/PlayerTelemetry.h"

#include "generated/api/ApiLibrary/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/JPEGEncoderOptions.h"
#include "generated/api/ApiLibrary/Ids/JPEGXREncoderOptions.h"
#include "generated/api/ApiLibrary/Ids/PNGEncoderOptions.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/BitmapDataArguments.h"
#include "runtime/api/natives/EncoderOptionsObjects.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/ImageDecodeContext.h"
#include "runtime/movie/PlayerRasterResources.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/SurfacePixels.h"
#include "runtime/render/codecs/JpegWriter.h"
#include "runtime/render/codecs/JpegXrWriter.h"
#include "runtime/render/codecs/PngWriter.h"
#include "runtime/render/raster/PixelRoutines.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VTable.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tapestry {

using mvmplus::Atom;

// No surface is attached here. BitmapData_ctor, wrapSurface or BitmapData_clone attaches one
// afterwards, and until then checkValid raises an ArgumentError and bounds gives an empty
// rectangle.
BitmapDataObject::BitmapDataObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
}

BitmapDataObject::~BitmapDataObject()
{
    // The surface is marked detached before this object's reference goes, since others may still
    // hold the surface and go on using it. The host keeper is dropped last, so the host is still
    // there while the surface is released.
    if (m_surface) {
        m_surface->setAttached(false);
        m_surface->release(nullptr);
        m_surface = nullptr;
    }
    m_hostKeeper.reset();
}

// Adds the pixel memory to the object's own size. Without a surface it is the base size alone.
uint64_t BitmapDataObject::bytesUsed() const
{
    uint64_t bytes = EventDispatcherObject::bytesUsed();
    if (!m_surface)
        return bytes;
    // Once the surface has accounted for its bytes, that figure is used for every observer.
    // Otherwise the size is worked out from the dimensions at four bytes a pixel, so 100 by 50
    // adds 20000. Negative dimensions are raised to 0 before the cast, which would otherwise turn
    // them into huge unsigned numbers.
    if (m_surface->accountedBytes() > 0) {
        bytes += static_cast<uint64_t>(m_surface->accountedBytes());
    } else if (tbgc::GCAllocationObserver* observer = tbgc::getAllocationObserver();
               observer && observer->observerKind() == tbgc::GCAllocationObserver::kVmSampler) {
        // The VM sampler counts the pixels a bitmap will hold (a library bitmap not copied yet).
        bytes += static_cast<uint64_t>(std::max(m_surface->getWidth(), 0))
            * static_cast<uint64_t>(std::max(m_surface->getHeight(), 0)) * 4;
    }
    return bytes;
}

// Reports the surface as memory belonging to this object, the same link that attachSurface gives
// the allocation observer, and then lets the base class report its own.
void BitmapDataObject::visitDynamicTable(mvmplus::DynamicTableVisitor* visitor)
{
    if (m_surface)
        visitor->associateNativeBlock(this, m_surface);
    EventDispatcherObject::visitDynamicTable(visitor);
}

// Gives null both for an atom that is no object and for an object of another class, so callers can
// test the result instead of the atom's type.
BitmapDataObject* BitmapDataObject::fromAtom(Atom atom)
{
    return dynamic_cast<BitmapDataObject*>(mvmplus::atomIsObject(atom) ? mvmplus::atomObject(atom) : nullptr);
}

// Finds the player's bitmap host on first use and caches the shared block that contains it. The
// returned pointer points into that block and stays valid while m_hostKeeper or another keeper
// holds it. Without raster resources the result is null and nothing is cached, so a later call
// looks again.
BitmapDataHost* BitmapDataObject::host()
{
    if (!m_hostKeeper) {
        CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
        PlayerRasterResources* resources = PlayerRasterResources::of(player);
        if (!resources)
            return nullptr;
        m_hostKeeper = resources->bitmapSurfaces(*player);
    }
    return m_hostKeeper ? &static_cast<PlayerRasterResources::BitmapSurfaces*>(m_hostKeeper.get())->host : nullptr;
}

// Replaces the object's surface and takes a reference of its own. A caller that made the surface
// still owns its first reference and must release it, as BitmapData_ctor and BitmapData_clone do.
// Passing null just lets go of the present surface.
void BitmapDataObject::attachSurface(BitmapDataSurface* surface)
{
    if (m_surface) {
        m_surface->setAttached(false);
        m_surface->release(nullptr);
    }
    m_surface = surface;
    if (surface) {
        // The call to host() also fills m_hostKeeper, so it has to come before the keeper is
        // handed on. The surface then holds the host itself and may outlive this object.
        if (host())
            surface->keepHost(m_hostKeeper);
        surface->retain(nullptr);
        surface->setAttached(true);
        // A traced object's size follows its surface's.
        if (tbgc::GCAllocationObserver* observer = tbgc::GCObject::gcOf(this)->allocationObserver())
            observer->associateNativeBlock(this, surface);
    }
}

// The player's sink while it is enabled, whatever the telemetry front captures. BitmapData_ctor
// uses this one rather than activeTelemetry because reportCreation must number a bitmap even when
// display objects are not captured.
TelemetrySink* BitmapDataObject::streamingTelemetry()
{
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    TelemetrySink* sink = player ? player->telemetry() : nullptr;
    return sink && sink->enabled ? sink : nullptr;
}

// Narrows streamingTelemetry by the front's display-object setting. A player with a sink but no
// front counts as capturing, so its spans are still sent.
TelemetrySink* BitmapDataObject::activeTelemetry()
{
    TelemetrySink* sink = streamingTelemetry();
    if (!sink)
        return nullptr;
    // Under the player's telemetry front, bitmaps are display-object reports.
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    PlayerTelemetry* front = player ? player->playerTelemetry() : nullptr;
    return !front || front->capturesDisplayObjects() ? sink : nullptr;
}

// Gives the bitmap its telemetry id and reports its size. The surface must be attached first,
// because the area comes from bounds().
void BitmapDataObject::reportCreation(TelemetrySink* sink)
{
    if (!sink)
        return;
    // The player's telemetry front numbers the bitmaps; a bare sink numbers its objects itself.
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    PlayerTelemetry* front = player ? player->playerTelemetry() : nullptr;
    // The id is taken before the capture test, so numbering advances for bitmaps that are not
    // reported and later spans can still name this one.
    m_telemetryId = front ? front->nextBitmapDataId() : sink->newObjectId();
    if (front && !front->capturesDisplayObjects())
        return;
    SRECT area = bounds();
    sink->emitValue(".player.bitmapdata", { area.xmin, area.xmax, area.ymin, area.ymax, m_telemetryId });
}

// Times an operation on a region from construction to the end of the scope, early returns
// included. The sink is chosen once at the start, and the region is stored at once, so a caller
// may change its rectangle afterwards, as BitmapData_copyPixels does.
BitmapDataObject::RegionSpan::RegionSpan(BitmapDataObject* object, const char* label, const SRECT& rect)
    : m_sink(object->activeTelemetry())
    , m_label(label)
{
    if (!m_sink)
        return;
    m_start = m_sink->currentTime();
    m_region = { rect.xmin, rect.xmax, rect.ymin, rect.ymax, object->telemetryId() };
}

// A null sink means that the constructor recorded no start time or region, so there is nothing to
// send.
BitmapDataObject::RegionSpan::~RegionSpan()
{
    if (m_sink)
        m_sink->emitSpan(m_label, m_start, m_region);
}

// The gate that natives pass before they touch the surface. With realize false, a surface still
// waiting on a library bitmap is good enough, which suits size queries and locking. With realize
// true, that bitmap is copied into pixels of its own first, so callers may then use pixels()
// without a null test.
void BitmapDataObject::checkValid(bool realize)
{
    bool valid = m_surface && (m_surface->pendingSource() || m_surface->pixels());
    if (valid && realize && m_surface->pendingSource())
        m_surface->realizeFromSource();
    // Realizing can fail and leave no pixels, so they are tested again after the attempt.
    if (valid && realize)
        valid = m_surface->pixels() != nullptr;
    if (!valid) {
        static_cast<PlayerToplevel*>(toplevel())
            ->throwPlayerError(mvmplus::kClassArgumentError, kErrorInvalidBitmapData, {});
    }
}

// Makes a script object around an existing surface. It goes through the instance creator and not
// construct, as BitmapData_clone does, so no width or height is passed. The object retains the
// surface for itself and the caller's reference is left as it was.
BitmapDataObject* BitmapDataObject::wrapSurface(PlayerToplevel* toplevel, BitmapDataSurface* surface)
{
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::BitmapData);
    auto* made = static_cast<BitmapDataObject*>(cls->instanceCreator()(cls));
    made->host();
    made->attachSurface(surface);
    return made;
}

// Makes a surface on the player's host, over a library bitmap when source is given and empty
// otherwise. The result carries one reference that belongs to the caller. It is null when the
// player has no raster resources or the allocation fails, so callers must test it.
BitmapDataSurface* BitmapDataObject::newPlayerSurface(CorePlayer* player, PixelStore* source)
{
    PlayerRasterResources* resources = PlayerRasterResources::of(player);
    std::shared_ptr<PlayerRasterResources::BitmapSurfaces> surfaces
        = resources ? resources->bitmapSurfaces(*player) : nullptr;
    if (!surfaces)
        return nullptr;
    auto* surface = source ? new (std::nothrow) BitmapDataSurface(&surfaces->host, source)
                           : new (std::nothrow) BitmapDataSurface(&surfaces->host);
    if (!surface)
        return nullptr;
    // The surface was built with a bare pointer to the host inside the shared block, so it must
    // also hold the block, or the pointer could dangle once the local one goes.
    surface->keepHost(surfaces);
    // The empty form starts without a count.
    if (!source)
        surface->retain(nullptr);
    return surface;
}

// The edges run xmin, xmax, ymin, ymax, with the maxima exclusive: a 20 by 10 bitmap gives 0, 20,
// 0, 10. Natives intersect script rectangles with this to stay inside the pixels.
SRECT BitmapDataObject::bounds() const
{
    return m_surface ? SRECT { 0, m_surface->getWidth(), 0, m_surface->getHeight() } : SRECT { 0, 0, 0, 0 };
}

JPEGXREncoderOptionsObject::~JPEGXREncoderOptionsObject() { tbgc::gcReleaseSlot(&m_slots.colorSpace); }

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::BitmapDataObject;
using tapestry::BitmapDataSurface;
using tapestry::PixelBuffer;
using tapestry::PlayerToplevel;
using tapestry::PointObject;
using tapestry::SPOINT;
using tapestry::SRECT;
using namespace tapestry::BitmapDataArguments;

namespace {

bool isTransparent(const BitmapDataSurface* surface) { return surface->isTransparent(); }

// Constructs an empty ByteArray through its class. The first argument slot holds the class itself
// and is not counted, hence the count of 0.
ByteArrayObject* newByteArray(Toplevel* toplevel)
{
    ClassClosure* byteArrays = toplevel->builtinClass(builtin::ClassNumber::ByteArray);
    Atom argv[1] = { byteArrays->toAtom() };
    return static_cast<ByteArrayObject*>(atomObject(byteArrays->construct(0, argv)));
}

// A byte array taken for a native's exclusive use: a shareable one is refused.
void takeForExclusiveUse(BitmapDataObject* self, ByteArrayObject* bytes)
{
    // A shareable buffer could be changed by another worker while a native resizes or fills it, so
    // it is refused with an ArgumentError before anything is written.
    if (bytes->buffer().isShareable())
        self->toplevel()->throwArgumentError(kErrorInvalidParameter);
}

// The PNG writer's sink: the byte array at its position.
class ByteArrayPngStream final : public tapestry::PngOutputStream {
public:
    // The stream keeps a reference to the buffer, so the array must outlive it. BitmapData_encode
    // holds the array for the whole call.
    explicit ByteArrayPngStream(ByteArrayBuffer& bytes)
        : m_bytes(bytes)
    {
    }
    int32_t begin(PixelBuffer*) override { return 1; }
    // Writes at the array's current position and returns 0 on failure, which ends up as the Error
    // that BitmapData_encode raises.
    int32_t write(const void* bytes, uint32_t count) override
    {
        Exception* error = nullptr;
        // The end is summed in 64 bits because the position and count could together pass the
        // 32-bit limit and wrap to a small number. Capacity is then secured without throwing, so
        // the encoder can unwind normally.
        uint64_t end = uint64_t { m_bytes.position() } + count;
        if (end > UINT32_MAX || !m_bytes.tryEnsureCapacity(static_cast<uint32_t>(end), &error))
            return 0;
        m_bytes.write(bytes, count);
        return 1;
    }
    // Positions are absolute within the array, not counted from where encoding began. An array
    // that already held 100 bytes before its position therefore starts the image at 100.
    uint64_t tell() override { return m_bytes.position(); }
    void seek(uint64_t position) override { m_bytes.setPosition(static_cast<uint32_t>(position)); }
    int32_t finish() override { return 1; }

private:
    ByteArrayBuffer& m_bytes;
};

// The JPEG writer's sink: each block appended to the byte array.
class ByteArrayJpegStream final : public tapestry::JpegOutputStream {
public:
    explicit ByteArrayJpegStream(ByteArrayBuffer& bytes)
        : m_bytes(bytes)
    {
    }
    // The same overflow and capacity checks as in the PNG sink, with failure given as false. The
    // JPEG XR encoder writes through this class too, and neither use needs seeking.
    bool write(const uint8_t* bytes, uint32_t count) override
    {
        Exception* error = nullptr;
        uint64_t end = uint64_t { m_bytes.position() } + count;
        if (end > UINT32_MAX || !m_bytes.tryEnsureCapacity(static_cast<uint32_t>(end), &error))
            return false;
        m_bytes.write(bytes, count);
        return true;
    }

private:
    ByteArrayBuffer& m_bytes;
};

// The JPEG XR encoder's settings from the options: RangeError 2006 for a quantization above 100 or
// trimmed flex bits above 255, TypeError 2007 for no colour space and ArgumentError 2004 for an
// unknown one. Quantization 0 is lossless; above, the quantizer grows in three steps. A transparent
// bitmap gets an alpha plane and trims no flex bits; jxrlib trims at most 15.
tapestry::JpegXrEncodeSettings jpegXrSettings(
    BitmapDataObject* self, const mvmplus::api::JPEGXREncoderOptionsInstanceSlots& options)
{
    PlayerToplevel* top = toplevelOf(self);
    // Quantization is unsigned, so a negative number stored by a script arrives as a large one and
    // the upper test alone is enough.
    uint32_t q = options.quantization;
    if (q > 100)
        top->throwRangeError(kErrorIndexOutOfBounds);
    if (!options.colorSpace)
        top->throwNullArgument("colorspace");
    static constexpr struct {
        const char* name;
        uint32_t format;
    } kColorSpaces[] = { { "4:4:4", 3 }, { "4:2:2", 2 }, { "4:2:0", 1 }, { "auto", 3 } };
    Utf8StringBuffer name(options.colorSpace);
    tapestry::JpegXrEncodeSettings settings;
    // Zero marks a name not found, which works because no entry in the table uses it. Names are
    // compared exactly, so case matters, and "auto" gives the same format as "4:4:4".
    settings.colorFormat = 0;
    for (const auto& known : kColorSpaces) {
        if (std::strcmp(name.data(), known.name) == 0)
            settings.colorFormat = known.format;
    }
    if (settings.colorFormat == 0)
        top->throwArgumentError(kErrorInvalidParameter);
    if (options.trimFlexBits > 255)
        top->throwRangeError(kErrorIndexOutOfBounds);
    // The steps keep the quantizer rising with a jump at each border: 15 gives 30 and 16 gives 34,
    // 48 gives 66 and 49 gives 69, and 100 gives 120.
    settings.quantizer = q == 0 ? 1 : q <= 15 ? 2 * q : q <= 48 ? q + 18 : q + 20;
    settings.alpha = isTransparent(self->surface()) ? 1 : 0;
    settings.trimFlexBits = settings.alpha ? 0 : std::min<uint32_t>(options.trimFlexBits, 15);
    return settings;
}

} // namespace

// A class linked to a library bitmap makes its surface over that bitmap (shared until the first
// write) and ignores the arguments; any other class makes one of the size rule's sizes.
void BitmapData_ctor(BitmapDataObject* self, int32_t width, int32_t height, bool transparent, uint32_t fillColor)
{
    // The surface is built in a local variable and attached at the end, so a failed construction
    // leaves the object without one. Whichever branch makes it, the surface arrives with one
    // reference to be given up here.
    tapestry::TelemetrySink* telemetry = self->streamingTelemetry();
    tapestry::BitmapDataHost* host = self->host();
    BitmapDataSurface* surface = nullptr;
    // Both steps tolerate null: without a player core or script host there is no linked character,
    // and the width and height decide as for a plain BitmapData.
    tapestry::ScriptHost* scripts = tapestry::ScriptHost::of(dynamic_cast<tapestry::PlayerMvmCore*>(self->core()));
    tapestry::SCharacter* linked = scripts ? scripts->characterBoundTo(self->traits(), -1) : nullptr;
    if (linked && linked->type == tapestry::SCharacter::kBitmap) {
        // The library image is decoded before a surface is laid over it. If the character has no
        // bitmap, no surface is made, and the ArgumentError below follows; there is no fallback to
        // the width and height arguments.
        if (host && linked->bitmap())
            tapestry::ImageDecodeContext::decodeAtFirstUse(*linked->bitmap(), linked->owner);
        if (host && linked->bitmap())
            surface = BitmapDataObject::newPlayerSurface(
                tapestry::PlayerMvmCore::corePlayerFromObject(self), linked->bitmap());
    } else if (host && width > 0 && height > 0 && host->isValidBitmapSize(width, height)) {
        surface = new BitmapDataSurface(host, width, height, transparent, fillColor, true);
    }
    // A surface can exist and still have no image, for instance when its pixels could not be
    // allocated. It is released before the throw, since control does not come back to do it.
    if (!surface || !surface->hasImage()) {
        if (surface)
            surface->release(nullptr);
        toplevelOf(self)->throwPlayerError(kClassArgumentError, tapestry::kErrorInvalidBitmapData, {});
    }
    // Attaching raises the count from 1 to 2 and the release brings it back to 1, leaving the
    // object as the owner. The creation report comes after this because it reads the bounds.
    self->attachSurface(surface);
    surface->release(nullptr);
    self->reportCreation(telemetry);
}

// Builds a 1 by 1 BitmapData through the class constructor, then swaps in a surface copied from
// this one. Validity is judged by the copy: a missing surface, or one whose copy has no image,
// raises the ArgumentError.
BitmapDataObject* BitmapData_clone(BitmapDataObject* self)
{
    ClassClosure* cls = toplevelOf(self)->apiClass(ClassNumber::BitmapData);
    Atom argv[3] = { cls->toAtom(), integerAtom(1), integerAtom(1) };
    BitmapDataObject* copy = BitmapDataObject::fromAtom(cls->construct(2, argv));
    BitmapDataSurface* surface = self->surface();
    auto* made = surface ? new BitmapDataSurface(self->host(), *surface, true) : nullptr;
    if (!made || !made->hasImage()) {
        if (made)
            made->release(nullptr);
        toplevelOf(self)->throwPlayerError(kClassArgumentError, tapestry::kErrorInvalidBitmapData, {});
    }
    // This drops the 1 by 1 placeholder surface and retains the copy; the release then gives up
    // the reference from its creation.
    copy->attachSurface(made);
    made->release(nullptr);
    return copy;
}

// Passing false means that asking for the size does not force a shared library bitmap to be
// copied. The height and transparency getters work the same way.
int32_t BitmapData_width_get(BitmapDataObject* self)
{
    self->checkValid(false);
    return self->surface()->getWidth();
}

int32_t BitmapData_height_get(BitmapDataObject* self)
{
    self->checkValid(false);
    return self->surface()->getHeight();
}

bool BitmapData_transparent_get(BitmapDataObject* self)
{
    self->checkValid(false);
    return self->surface()->isTransparent();
}

uint32_t BitmapData_getPixel(BitmapDataObject* self, int32_t x, int32_t y)
{
    self->checkValid(true);
    // The mask drops the alpha byte, so 0x80ff0000 is returned as 0xff0000.
    return self->surface()->getPixel32(x, y) & 0xffffff;
}

uint32_t BitmapData_getPixel32(BitmapDataObject* self, int32_t x, int32_t y)
{
    self->checkValid(true);
    return self->surface()->getPixel32(x, y);
}

void BitmapData_setPixel(BitmapDataObject* self, int32_t x, int32_t y, uint32_t color)
{
    // Realizing first gives the bitmap its own pixels, so the write does not reach the library
    // bitmap it may have been made from.
    self->checkValid(true);
    self->surface()->setPixel(x, y, color);
}

void BitmapData_setPixel32(BitmapDataObject* self, int32_t x, int32_t y, uint32_t color)
{
    self->checkValid(true);
    self->surface()->setPixel32(x, y, color);
}

// Copies a rectangle, optionally through the alpha of a third bitmap. Arguments are checked in
// order before anything is written, and the changed area comes from the copying routine, so what
// was clipped away is not reported.
void BitmapData_copyPixels(BitmapDataObject* self, BitmapDataObject* sourceBitmapData,
    tapestry::RectangleObject* sourceRect, PointObject* destPoint, BitmapDataObject* alphaBitmapData,
    PointObject* alphaPoint, bool mergeAlpha)
{
    self->checkValid(true);
    requireArgument(self, sourceBitmapData, "sourceBitmapData");
    requireArgument(self, sourceRect, "sourceRect");
    requireArgument(self, destPoint, "destPoint");
    sourceBitmapData->checkValid(true);
    PixelBuffer* alpha = nullptr;
    if (alphaBitmapData) {
        alphaBitmapData->checkValid(true);
        // An alpha bitmap that is empty, invalid or not in the ARGB format is passed over without
        // an error, and the copy runs as if none had been given.
        PixelBuffer* candidate = alphaBitmapData->surface()->pixels();
        if (candidate && candidate->width() >= 1 && candidate->height() >= 1 && candidate->isValid()
            && candidate->pixelFormat() == PixelBuffer::kARGB32)
            alpha = candidate;
    }
    SPOINT alphaAt = alphaPoint ? toPoint(alphaPoint) : SPOINT { 0, 0 };
    SRECT from = toRect(sourceRect);
    SPOINT to = toPoint(destPoint);
    BitmapDataObject::RegionSpan span(self, ".rend.bitmapdata.copypixels", placedRect(from, to));
    PixelBuffer* source = sourceBitmapData->surface()->pixels();
    PixelBuffer* destination = self->surface()->pixels();
    // A copy onto itself that would read pixels it already wrote goes through a copy of the source.
    std::unique_ptr<PixelBuffer> copy;
    // Taken when the target corner lies within the source rectangle and comes after its corner in
    // reading order. With a source of 0 to 10 both ways, a move to (3, 0) goes through the copy,
    // while a move to (0, 0) does not.
    if (source == destination && from.xmin <= to.x && to.x <= from.xmax && from.ymin <= to.y && to.y <= from.ymax
        && (to.y > from.ymin || (to.y == from.ymin && to.x > from.xmin))) {
        SRECT inside = intersectRect(from, self->bounds());
        if (!hasArea(inside))
            return;
        copy = self->host()->createPixelBuffer(
            inside.xmax - inside.xmin, inside.ymax - inside.ymin, source->pixelFormat(), 0);
        if (!copy || !copy->isValid())
            return;
        SRECT unused;
        tapestry::copyPixels(*source, *copy, inside, { 0, 0 }, nullptr, nullptr, true, &unused, nullptr);
        // The scratch buffer holds just the part inside the bitmap, so the target moves by what
        // was cut off. A source starting at x = -5 with a target x of 2 loses five columns and now
        // lands at 7. The source rectangle is then restated from the buffer's own origin.
        to.x += inside.xmin - from.xmin;
        to.y += inside.ymin - from.ymin;
        from = { 0, inside.xmax - inside.xmin, 0, inside.ymax - inside.ymin };
        source = copy.get();
    }
    // The rectangle starts empty and the routine fills it in, so a copy that touches nothing
    // raises no change notice.
    SRECT changed = SRECT::empty();
    if (tapestry::copyPixels(
            *source, *destination, from, to, alpha, alpha ? &alphaAt : nullptr, !mergeAlpha, &changed, nullptr)
        && !changed.isEmpty())
        self->surface()->markChanged(changed, true);
}

// The bounds are read and marked as changed while the surface still has its size, and the pixels
// go afterwards. The object keeps its pointer to the surface, so later natives meet the disposed
// surface in checkValid.
void BitmapData_dispose(BitmapDataObject* self)
{
    BitmapDataSurface* surface = self->surface();
    if (!surface)
        toplevelOf(self)->throwPlayerError(kClassArgumentError, tapestry::kErrorInvalidBitmapData, {});
    SRECT bounds = self->bounds();
    surface->markChanged(bounds, true);
    surface->dispose();
}

void BitmapData_fillRect(BitmapDataObject* self, tapestry::RectangleObject* rect, uint32_t color)
{
    self->checkValid(true);
    requireArgument(self, rect, "rect");
    // The rectangle is passed on unclipped, both to the fill and to the change notice; those calls
    // receive it just as the script gave it, converted to integers.
    SRECT area = toRect(rect);
    BitmapDataSurface* surface = self->surface();
    surface->pixels()->fillRect(area, storedColour(color, isTransparent(surface)));
    surface->markChanged(area, true);
}

void BitmapData_floodFill(BitmapDataObject* self, int32_t x, int32_t y, uint32_t color)
{
    self->checkValid(true);
    BitmapDataSurface* surface = self->surface();
    // The fill colour has to be in the stored form because it is put straight into the pixel
    // buffer. An opaque surface takes the word unchanged here.
    uint32_t stored = isTransparent(surface) ? storedColour(color, true) : color;
    SRECT changed = SRECT::empty();
    if (BitmapDataSurface::floodFill(surface->pixels(), self->bounds(), x, y, stored, changed))
        surface->markChanged(changed, true);
}

// Writes the clipped rectangle at the array's position, leaving earlier bytes alone. The checks
// come before the array is resized, and they run even for an empty area, which then writes
// nothing.
void BitmapData_copyPixelsToByteArray(BitmapDataObject* self, tapestry::RectangleObject* rect, ByteArrayObject* data)
{
    self->checkValid(true);
    requireArgument(self, rect, "rect");
    requireArgument(self, data, "data");
    SRECT area = intersectRect(toRect(rect), self->bounds());
    // Four bytes a pixel, counted in 64 bits: a 10 by 10 area at position 4 ends at 404. An end
    // past the 32-bit limit raises a MemoryError.
    int64_t area4 = areaOf(area) * 4;
    ByteArrayBuffer& bytes = data->buffer();
    uint64_t end = uint64_t { bytes.position() } + static_cast<uint64_t>(area4);
    if (end > UINT32_MAX)
        self->toplevel()->throwMemoryError(kErrorOutOfMemory);
    PixelBuffer* pixels = self->surface()->pixels();
    if (!pixels->isValid())
        toplevelOf(self)->throwPlayerError(kClassArgumentError, tapestry::kErrorInvalidBitmapData, {});
    takeForExclusiveUse(self, data);
    if (!hasArea(area))
        return;
    // The array is lengthened once before the loop and is not shortened, so data beyond the
    // written range survives.
    if (bytes.length() < end)
        bytes.setLength(static_cast<uint32_t>(end));
    // Straight ARGB words (an opaque surface's as stored), each in the array's byte order.
    BitmapDataSurface* surface = self->surface();
    for (int32_t y = area.ymin; y < area.ymax; ++y) {
        for (int32_t x = area.xmin; x < area.xmax; ++x)
            bytes.writeU32(surface->getPixel32(x, y));
    }
}

ByteArrayObject* BitmapData_getPixels(BitmapDataObject* self, tapestry::RectangleObject* rect)
{
    self->checkValid(true);
    // The validity test comes first so that a disposed bitmap allocates no array. The rectangle is
    // checked by the native called next, which also does the writing.
    ByteArrayObject* bytes = newByteArray(self->toplevel());
    BitmapData_copyPixelsToByteArray(self, rect, bytes);
    return bytes;
}

void BitmapData_setPixels(BitmapDataObject* self, tapestry::RectangleObject* rect, ByteArrayObject* inputByteArray)
{
    self->checkValid(true);
    requireArgument(self, rect, "rect");
    requireArgument(self, inputByteArray, "inputByteArray");
    SRECT area = intersectRect(toRect(rect), self->bounds());
    // With no area inside the bitmap, the array is not read and its position does not move.
    if (!hasArea(area))
        return;
    BitmapDataSurface* surface = self->surface();
    PixelBuffer* pixels = surface->pixels();
    bool transparent = isTransparent(surface);
    ByteArrayBuffer& bytes = inputByteArray->buffer();
    int32_t stride = 0;
    // The address is that of the area's top left pixel, which is why store subtracts the area's
    // corner from x and y. Offsets are formed in 64 bits so that a row number times the stride
    // cannot overflow.
    uint8_t* first = pixels->pixelAddress(area, stride);
    if (!first)
        toplevelOf(self)->throwPlayerError(kClassArgumentError, tapestry::kErrorInvalidBitmapData, {});
    auto store = [&](int32_t x, int32_t y, uint32_t value) {
        uint32_t word = storedColour(value, transparent);
        std::memcpy(first + int64_t { y - area.ymin } * stride + int64_t { x - area.xmin } * 4, &word, 4);
    };
    // Word by word in the array's byte order: the pixels before the end of the data stay written
    // and the read past it raises EOFError 2030.
    for (int32_t y = area.ymin; y < area.ymax; ++y) {
        for (int32_t x = area.xmin; x < area.xmax; ++x)
            store(x, y, bytes.readU32());
    }
    surface->markChanged(area, true);
}

void BitmapData_noise(
    BitmapDataObject* self, int32_t randomSeed, uint32_t low, uint32_t high, uint32_t channelOptions, bool grayScale)
{
    self->checkValid(true);
    // Low is capped first, then high is raised to at least low and capped as well, so the range is
    // never reversed. A low of 100 with a high of 50 gives 100 to 100, and 300 with 10 gives 255
    // to 255.
    low = std::min<uint32_t>(low, 255);
    high = std::min<uint32_t>(std::max(high, low), 255);
    SRECT bounds = self->bounds();
    BitmapDataSurface::noise(self->surface()->pixels(), bounds, randomSeed, low, high, channelOptions, grayScale);
    self->surface()->markChanged(bounds, true);
}

void BitmapData_scroll(BitmapDataObject* self, int32_t x, int32_t y)
{
    self->checkValid(true);
    self->surface()->scroll(x, y);
    // The whole bitmap is reported as changed, whatever the distance scrolled.
    self->surface()->markChanged(self->bounds(), true);
}

void BitmapData_lock(BitmapDataObject* self)
{
    self->checkValid(false);
    self->surface()->lock();
}

void BitmapData_unlock(BitmapDataObject* self, tapestry::RectangleObject* changeRect)
{
    self->checkValid(false);
    if (changeRect) {
        // The script's rectangle is passed on by address and lives just for the call. With none
        // given, the surface receives null instead.
        SRECT area = toRect(changeRect);
        self->surface()->unlock(&area);
    } else {
        self->surface()->unlock(nullptr);
    }
}

// PNG, JPEG or JPEG XR by the class of the options.
ByteArrayObject* BitmapData_encode(
    BitmapDataObject* self, tapestry::RectangleObject* rect, Atom compressor, ByteArrayObject* byteArray)
{
    self->checkValid(true);
    requireArgument(self, rect, "rectangle");
    if (atomIsNull(compressor))
        self->toplevel()->throwNullArgument("compressor");
    SRECT area = intersectRect(toRect(rect), self->bounds());
    // Unlike the byte-array copy, an empty area is an error here, since there would be no image to
    // encode.
    if (!hasArea(area))
        toplevelOf(self)->throwArgumentError(kErrorIndexOutOfBounds);
    PlayerToplevel* top = toplevelOf(self);
    // A given array is written from its present position and is also the one returned; otherwise a
    // new one is made.
    ByteArrayObject* output = byteArray ? byteArray : newByteArray(top);
    takeForExclusiveUse(self, output);
    PixelBuffer* pixels = self->surface()->pixels();
    bool written = false;
    // The class test has to come before the cast, as the compressor can be any object. An object
    // of none of the three classes raises an ArgumentError.
    if (top->apiClass(ClassNumber::PNGEncoderOptions)->isInstance(compressor)) {
        auto* options = static_cast<tapestry::PNGEncoderOptionsObject*>(atomObject(compressor));
        ByteArrayPngStream stream(output->buffer());
        written = tapestry::PngWriter::encode(pixels, &area, &stream, options->m_slots.fastCompression) != 0;
    } else if (top->apiClass(ClassNumber::JPEGEncoderOptions)->isInstance(compressor)) {
        auto* options = static_cast<tapestry::JPEGEncoderOptionsObject*>(atomObject(compressor));
        if (options->m_slots.quality > 100)
            top->throwRangeError(kErrorIndexOutOfBounds);
        ByteArrayJpegStream stream(output->buffer());
        written = tapestry::JpegWriter::encode(*pixels, area, static_cast<int32_t>(options->m_slots.quality), stream);
    } else if (top->apiClass(ClassNumber::JPEGXREncoderOptions)->isInstance(compressor)) {
        auto* options = static_cast<tapestry::JPEGXREncoderOptionsObject*>(atomObject(compressor));
        // The options are checked before the encoder runs, so a bad setting raises its error with
        // nothing written to the array.
        tapestry::JpegXrEncodeSettings settings = jpegXrSettings(self, options->m_slots);
        ByteArrayJpegStream stream(output->buffer());
        written = tapestry::JpegXrWriter::encode(*pixels, area, settings, stream);
    } else {
        top->throwArgumentError(kErrorInvalidParameter);
    }
    // Reached when an encoder fails or a sink could not grow the array. Bytes already written
    // before the failure are not taken back.
    if (!written)
        top->throwPlayerError(kClassError, tapestry::kErrorOperationIncomplete, {});
    return output;
}

} // namespace mvmplus::api::native
