// Compressed uploads of Texture and CubeTexture: a VTF container held in a ByteArray is parsed
// (VtfReader of runtime/gpu3d) for the one block encoding the device takes, or decoded to 32-bit
// pixels when it takes none, and its levels (and a cube's six faces) are uploaded.

#include "generated/api/ApiLibrary/CubeTexture.h"
#include "generated/api/ApiLibrary/Texture.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/Stage3DObjects.h"
#include "runtime/foundation/platform/TSafeThread.h"
#include "runtime/gpu3d/Context3DState.h"
#include "runtime/gpu3d/GpuResources.h"
#include "runtime/gpu3d/VtfReader.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/library/LibrarySupport.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace tapestry {

namespace {

// How an upload ended; each error state has its error id.
enum class UploadState {
    // The worker has not finished; completeUpload keeps the texture listed.
    Pending,
    Done,
    DecodeFailed,
    FormatMismatch,
    NotSquare,
    SizeMismatch,
    MipTooLarge,
    // Parsed but not yet stored in the texture. The worker leaves this for completeUpload, and
    // neither raiseState nor errorIdOf counts it as an error.
    AwaitingUpload
};

// Container face i is cube side kCubeFaceOrder[i].
constexpr int32_t kCubeFaceOrder[6] = { 1, 0, 3, 2, 5, 4 };

// Does not return, so the code after a failed check can rely on the condition that was tested.
[[noreturn]] void raiseUpload(mvmplus::BaseObject* self, uint32_t cls, int32_t id)
{
    PlayerToplevel::of(self)->throwPlayerError(cls, id, {});
}

// The container of a native's arguments: its first byte, the bytes from there to the array's end
// and its version (0 for a short header).
struct Container {
    // Not owned: it points into the script's array for an immediate upload and into
    // CompressedUpload::asyncData for a worker's.
    const uint8_t* bytes;
    // For an immediate upload this runs to the end of the array, so it exceeds the declared size
    // when other bytes follow the container.
    uint32_t length;
    uint8_t version;
    // The header and payload the header declares (what an asynchronous upload copies).
    uint32_t declared;
};

// The native's checks of the array, the offset and the container's header, in their order.
Container checkContainer(TextureBase3DObject* self, mvmplus::BaseObject* data, uint32_t offset)
{
    // An object that is not a ByteArray fails the cast and is reported as a null parameter.
    auto* array = dynamic_cast<mvmplus::ByteArrayObject*>(data);
    if (!array)
        self->toplevel()->throwTypeErrorNamed(mvmplus::kErrorNullParameter, "data");
    const uint32_t length = array->buffer().length();
    // An offset of 0x80000000 or more counts as negative. The sum is made in 64 bits so that it
    // cannot wrap. With offset 4, an array of 10 bytes passes and one of 9 raises.
    if (static_cast<int32_t>(offset) < 0 || uint64_t { length } < uint64_t { offset } + 6)
        raiseUpload(self, mvmplus::kClassRangeError, kErrorBadInputSize);
    const uint8_t* at = array->buffer().data() + offset;
    if (std::memcmp(at, "VTF", 3) != 0)
        raiseUpload(self, mvmplus::kClassArgumentError, kErrorTextureDecodingFailed);
    const uint32_t left = length - offset;
    const int32_t versionLevel = Stage3DObject::kApiLevel;
    // A long header's marker lies past a six-byte array; such an array holds a short header.
    if (left > 6 && at[6] == 0xFF) {
        if (versionLevel < 30)
            raiseUpload(self, mvmplus::kClassArgumentError, kErrorTextureDecodingFailed);
        // Its version and payload length are read only when the array holds them.
        if (left < 12)
            raiseUpload(self, mvmplus::kClassRangeError, kErrorBadInputSize);
        const uint8_t version = at[7];
        if (version >= 3 && versionLevel < 46)
            raiseUpload(self, mvmplus::kClassArgumentError, kErrorTextureDecodingFailed);
        // The length is four bytes, high byte first: 00 00 01 00 gives a payload of 256 and a
        // declared size of 268.
        const uint32_t payload
            = uint32_t { at[8] } << 24 | uint32_t { at[9] } << 16 | uint32_t { at[10] } << 8 | at[11];
        const uint64_t end = uint64_t { offset } + 12 + payload;
        // An end that does not fit 32 bits is refused here, which also guarantees that 12 +
        // payload below cannot overflow.
        if (end > 0xffffffffu)
            raiseUpload(self, mvmplus::kClassRangeError, kErrorTextureDecodingFailed);
        if (length < end)
            raiseUpload(self, mvmplus::kClassRangeError, kErrorBadInputSize);
        return { at, left, version, 12 + payload };
    }
    // The short header's length is three bytes, high byte first: 00 01 00 gives a payload of 256
    // and a declared size of 262. The version 0 returned with it makes decodeCompressed look for
    // the format at byte 6.
    const uint32_t payload = uint32_t { at[3] } << 16 | uint32_t { at[4] } << 8 | at[5];
    if (uint64_t { length } < uint64_t { offset } + 6 + payload)
        raiseUpload(self, mvmplus::kClassRangeError, kErrorBadInputSize);
    return { at, left, 0, 6 + payload };
}

void raiseState(TextureBase3DObject* self, UploadState state)
{
    // Every error case ends in raiseUpload, which does not return, so no case runs into the next.
    // Done, Pending and AwaitingUpload come back silently.
    switch (state) {
    case UploadState::DecodeFailed:
        raiseUpload(self, mvmplus::kClassArgumentError, kErrorTextureDecodingFailed);
    case UploadState::FormatMismatch:
        raiseUpload(self, mvmplus::kClassArgumentError, kErrorTextureFormatMismatch);
    case UploadState::NotSquare:
        raiseUpload(self, mvmplus::kClassArgumentError, kErrorTextureNotSquare);
    case UploadState::SizeMismatch:
        raiseUpload(self, mvmplus::kClassArgumentError, kErrorTextureSizeMismatch);
    case UploadState::MipTooLarge:
        raiseUpload(self, mvmplus::kClassArgumentError, kErrorMipLevelTooLarge);
    default:
        return;
    }
}

// Whether a requested format accepts a container format (only checked under strict formats).
bool acceptsContainer(int32_t requested, int32_t container)
{
    // Requested formats share their lists in pairs: 1 with 11, 6 with 12, 8 with 13. A request
    // outside these accepts no container.
    switch (requested) {
    case 1:
    case 11:
        return container == 0 || container == 1;
    case 6:
    case 12:
        return container == 2 || container == 3 || container == 12;
    case 8:
    case 13:
        return container == 4 || container == 5 || container == 13;
    default:
        return false;
    }
}

VtfVariant variantOfKind(uint32_t kind, bool square)
{
    // Each encoding has a low and a high bit, such as 0x08 and 0x80 for ETC2. These are the bits
    // decodeCompressed records through Choice with a shift of 0 or 4, so the two functions must
    // stay in step.
    if (kind == 0x01 || kind == 0x10)
        return VtfVariant::DXT;
    if (kind == 0x02 || kind == 0x20)
        return VtfVariant::ETC1;
    if (kind == 0x08 || kind == 0x80)
        return VtfVariant::ETC2;
    // PVRTC is taken for equal sides only. Unequal sides fall through to plain decoding, as kind 0
    // does.
    if ((kind == 0x04 || kind == 0x40) && square)
        return VtfVariant::PVRTC;
    return VtfVariant::DECODE_ANY;
}

bool anyLevelKept(const VtfReader& reader)
{
    // One level with data is enough. A reader whose levels are all empty parsed, yet has nothing
    // to upload for the variant tried.
    for (int32_t level = 0; level < reader.levelCount(); ++level) {
        if (!reader.levelEmpty(level))
            return true;
    }
    return false;
}

// What the parse needs of the texture, read on the script thread (a worker parses from it).
struct TextureFacts {
    int32_t width = 0;
    int32_t height = 0;
    bool cube = false;
    bool hasStorage = false;
    uint32_t compressionKind = 0;
    int32_t requestedFormat = 0;
    // One bit per block encoding: 0x01 to 0x08 for the plain list, and the same bits shifted left
    // by 4 for the alpha list.
    uint32_t compressionFlags = 0;
    bool strictTextureFormats = false;
};

TextureFacts factsOf(TextureBase3DObject* self, TextureResource* target, bool cube)
{
    TextureFacts facts;
    // A cube has one side length, so width and height come out equal, which also makes it square
    // for the PVRTC tests.
    facts.width = cube ? static_cast<CubeTexture*>(target)->fullSize() : target->width();
    facts.height = cube ? facts.width : target->height();
    facts.cube = cube;
    facts.hasStorage = target->hasStorage();
    facts.compressionKind = target->compressionKind();
    facts.requestedFormat = target->requestedFormat();
    // Without a context the flags are 0, so no block encoding is tried.
    facts.compressionFlags = target->context() ? target->context()->capabilityFlags() : 0;
    facts.strictTextureFormats = self->strictTextureFormats();
    return facts;
}

// The encoding a first compressed upload chose: applied to the texture before its levels go up.
struct Choice {
    // Stays false when the texture already had storage or its requested format is in neither list;
    // applyChoice then leaves the texture alone.
    bool set = false;
    // The compressionFlags bit of the encoding that matched, or 0 for a container decoded to
    // pixels.
    uint32_t kind = 0;
    bool bgra = false;
};

void applyChoice(TextureResource* target, const Choice& choice)
{
    // This test comes first because a cube decoded to pixels carries both set and bgra; its kind
    // is then not applied.
    if (choice.bgra)
        target->makeBgra();
    else if (choice.set)
        target->setCompressionKind(choice.kind);
}

// Parses the container for what the texture takes; the reader is kept when it parsed.
UploadState decodeCompressed(
    const TextureFacts& facts, const Container& container, std::unique_ptr<VtfReader>& kept, Choice& choice)
{
    // The host carries the limits the reader works under. For a 64 by 64 texture the byte bound
    // set below comes to 52 + 48 * 4096 = 196660.
    VtfReaderHost host;
    host.versionLevel = Stage3DObject::kApiLevel;
    CTGlobals* globals = CTGlobals::instance();
    host.workers = globals && globals->isInitialised() ? &globals->backgroundThreads() : nullptr;
    // No container of the texture's size unpacks to more than 4 bytes a pixel, its chain and six
    // faces included.
    host.maxUnpackedBytes = 52 + uint64_t { 6 } * 8 * uint64_t(facts.width) * uint64_t(facts.height);
    auto reader = std::make_unique<VtfReader>(
        host, container.bytes, container.length, facts.strictTextureFormats, container.version);
    // The format byte follows the header: at byte 6 for version 0, at byte 12 for any other.
    const uint32_t formatAt = container.version != 0 ? 12 : 6;
    // checkContainer accepts a container with an empty payload, such as six bytes in all, so the
    // format byte may not be there.
    if (formatAt >= container.length)
        return UploadState::DecodeFailed;
    // The top bit is not part of the format number: 0x82 gives 2.
    const int32_t format = container.bytes[formatAt] & 0x7f;
    // Versions below 3 have formats 0 to 11, later ones 0 to 13.
    if (format >= (container.version < 3 ? 12 : 14))
        return UploadState::DecodeFailed;
    // A container refused for the bound before anything was allocated is larger than the texture.
    auto failed = [&] { return reader->refusedForBounds() ? UploadState::SizeMismatch : UploadState::DecodeFailed; };

    const bool square = facts.width == facts.height;
    // Storage fixes the encoding. A later container must parse for that same kind, and no new
    // choice is made.
    if (facts.hasStorage) {
        if (!reader->parseHeader(variantOfKind(facts.compressionKind, square)))
            return failed();
    } else {
        const int32_t requested = facts.requestedFormat;
        if (facts.strictTextureFormats && !acceptsContainer(requested, format))
            return UploadState::FormatMismatch;
        const bool alphaList = requested == 8 || requested == 13 || requested == 14 || requested == 15;
        const bool plainList = requested == 6 || requested == 12;
        if (alphaList || plainList) {
            bool parsed = false;
            // The alpha list tests the high bits: ETC2 is 0x80 there and 0x08 in the plain list.
            const uint32_t shift = alphaList ? 4 : 0;
            // The order is the preference: the first encoding that the device has and the
            // container fills wins.
            const struct {
                uint32_t bit;
                VtfVariant variant;
            } tries[] = { { 0x08u << shift, VtfVariant::ETC2 }, { 0x01u << shift, VtfVariant::DXT },
                { 0x02u << shift, VtfVariant::ETC1 }, { 0x04u << shift, VtfVariant::PVRTC } };
            for (const auto& attempt : tries) {
                if (!(facts.compressionFlags & attempt.bit) || (attempt.variant == VtfVariant::PVRTC && !square))
                    continue;
                // A failed attempt is not an error; the same reader is asked again for the next
                // variant.
                const bool ok = reader->parseHeader(attempt.variant);
                // A parse that succeeds with every level empty is not a match either.
                if (ok && anyLevelKept(*reader)) {
                    choice = { true, attempt.bit, false };
                    parsed = true;
                    break;
                }
                // A Texture's alpha list ends at an ETC1 container whose every level is empty.
                if (ok && !facts.cube && alphaList && attempt.variant == VtfVariant::ETC1)
                    break;
            }
            // Nothing matched, so the container is decoded to pixels. For a Texture kind 0 is
            // recorded, which variantOfKind maps to decoding on later uploads; a cube is switched
            // to BGRA instead.
            if (!parsed) {
                if (!reader->parseHeader(VtfVariant::DECODE_ANY))
                    return failed();
                choice = { true, 0, facts.cube };
            }
        } else if (!reader->parseHeader(VtfVariant::DECODE_ANY)) {
            return failed();
        }
    }
    // The reader is handed over on success only; every failure path leaves the caller's pointer as
    // it was.
    kept = std::move(reader);
    return UploadState::Done;
}

// Whether the unpacked pixel type fits a texture of the base format.
bool pixelTypeFits(const UnpackedTexture& texture, int32_t base)
{
    const uint32_t type = texture.pixelType();
    const bool ycocg = texture.flags() & UnpackedTexture::kFlagYCoCg;
    switch (type) {
    case 0x12:
    case 0x15:
        return base == 1;
    case 0x10:
        return base == 10;
    case 0x13:
        return base == 9;
    case 0x19:
    case 0x20:
    case 0x24:
    case 0x36:
    case 0x37:
    case 0x38:
        // Types with the YCoCg flag go with base format 14 alone, 0x20 excepted. Without the flag
        // they go with 6 or 8, where 6 refuses 0x24 and 8 refuses 0x20.
        if (ycocg)
            return base == 14 && type != 0x20;
        return (base == 6 && type != 0x24) || (base == 8 && type != 0x20);
    default:
        return false;
    }
}

// The bytes of a row of blocks or pixels of a level w pixels wide.
int32_t rowStride(uint32_t type, int32_t w)
{
    // Four bytes a pixel: a width of 64 gives 256.
    if (type == 0x12 || type == 0x15)
        return 4 * std::max(w, 1);
    // Two bytes a pixel: a width of 64 gives 128.
    if (type == 0x10 || type == 0x13)
        return 2 * std::max(w, 1);
    // Blocks are four pixels wide and take 8 or 16 bytes: a width of 64 is 16 blocks, so 128 or
    // 256 bytes. A width of 2 still takes one whole block.
    return std::max(w / 4, 1) * (type == 0x24 || type == 0x38 ? 16 : 8);
}

// The bit length of a side: the levels of its chain.
int32_t bitLength(int32_t side)
{
    // A side of 64 gives 7, for the sides 64 down to 1. A side of 0 would give 0, but uploadLevels
    // raises its sides to at least 1.
    int32_t bits = 0;
    while (side > 0) {
        ++bits;
        side >>= 1;
    }
    return bits;
}

// Uploads the levels of a face; MipTooLarge at a level past the chain (earlier levels stay).
template <typename Store>
UploadState uploadLevels(TextureBase3DObject* self, const VtfReader& reader, int32_t face, int32_t width,
    int32_t height, int32_t base, Store store)
{
    const UnpackedTexture& unpacked = reader.texture();
    // mipCount leaves out the base level, hence the one added.
    const int32_t count = static_cast<int32_t>(unpacked.mipCount()) + 1;
    const int32_t levels = bitLength(std::max(std::max(width, 1), std::max(height, 1)));
    int32_t w = std::max(width, 1);
    int32_t h = std::max(height, 1);
    for (int32_t level = 0; level < count; ++level) {
        // A 64 by 64 texture has the chain 0 to 6. Level 7 passes unless strictMipLevels is set,
        // and level 8 is refused either way. The test comes before the one for emptiness, so an
        // empty level past the chain fails too.
        if (level > levels || (level == levels && self->strictMipLevels()))
            return UploadState::MipTooLarge;
        // An empty level is not stored, but the sides are still halved below, so the next level
        // keeps its right size.
        if (!reader.levelEmpty(level))
            store(level, reader.levelData(level, face), rowStride(unpacked.pixelType(), w), base, std::max(w, 1),
                std::max(h, 1));
        // The shorter side reaches 0 before the longer one, and the call above lifts it back to 1:
        // 16 by 4 goes on as 8 by 2, 4 by 1, 2 by 1 and 1 by 1.
        w /= 2;
        h /= 2;
    }
    return UploadState::Done;
}

UploadState uploadTexture(TextureBase3DObject* self, Texture2D* target, std::unique_ptr<VtfReader>& reader)
{
    // Without a reader there is nothing to store, which counts as done.
    if (!reader)
        return UploadState::Done;
    const UnpackedTexture& unpacked = reader->texture();
    const int32_t base = textureFormatInfo(target->format()).baseFormat;
    // The size and format tests come before the update is opened, so a container refused here
    // stores no level.
    if (static_cast<int32_t>(unpacked.width()) != target->width()
        || static_cast<int32_t>(unpacked.height()) != target->height())
        return UploadState::SizeMismatch;
    if (!pixelTypeFits(unpacked, base) || (unpacked.flags() & UnpackedTexture::kFlagCubeMap))
        return UploadState::FormatMismatch;
    // Not an error: the reader is left in place for the caller.
    if (!target->context())
        return UploadState::AwaitingUpload;
    // The target is idle before it is renewed and its update opened; the levels stored below go
    // into that open update.
    target->waitIdle();
    target->renew();
    target->beginUpdate();
    reportTextureMark(self, Call3D::TextureBeginFullUpload);
    const UploadState state = uploadLevels(self, *reader, 0, target->width(), target->height(), base,
        [&](int32_t level, const uint8_t* data, int32_t stride, int32_t format, int32_t w, int32_t h) {
            target->storeLevel(level, data, stride, format, w, h, false);
            reportTextureUpload(self, Call3D::TextureUpload, target, data, stride, format, w, h, false,
                static_cast<uint32_t>(level), 0);
        });
    // A level that failed leaves the update open and sends no end record.
    if (state == UploadState::Done) {
        target->endUpdate();
        reportTextureMark(self, Call3D::TextureEndFullUpload);
    }
    reader.reset();
    return state;
}

UploadState uploadCube(TextureBase3DObject* self, CubeTexture* target, std::unique_ptr<VtfReader>& reader)
{
    if (!reader)
        return UploadState::Done;
    const UnpackedTexture& unpacked = reader->texture();
    // Squareness is tested before size, so a 64 by 32 container for a cube of side 64 reports
    // NotSquare rather than SizeMismatch.
    if (unpacked.width() != unpacked.height())
        return UploadState::NotSquare;
    if (static_cast<int32_t>(unpacked.width()) != target->fullSize())
        return UploadState::SizeMismatch;
    if (!target->context())
        return UploadState::AwaitingUpload;
    target->waitIdle();
    target->renew();
    target->beginUpdate();
    reportTextureMark(self, Call3D::CubeTextureBeginFullUpload);
    const int32_t base = textureFormatInfo(target->format()).baseFormat;
    for (int32_t face = 0; face < 6; ++face) {
        if (!pixelTypeFits(unpacked, base) || !(unpacked.flags() & UnpackedTexture::kFlagCubeMap))
            return UploadState::FormatMismatch;
        // The faces are swapped in pairs: container face 0 goes to side 1 and face 1 to side 0.
        // The reader is indexed by face and the target by side, so the two must not be mixed up.
        const int32_t side = kCubeFaceOrder[face];
        const UploadState state = uploadLevels(self, *reader, face, target->fullSize(), target->fullSize(), base,
            [&](int32_t level, const uint8_t* data, int32_t stride, int32_t format, int32_t w, int32_t h) {
                target->storeFace(side, level, data, stride, format, w, h, false);
                reportTextureUpload(self, Call3D::CubeTextureUpload, target, data, stride, format, w, h, false,
                    static_cast<uint32_t>(level), target->fullSize(), side);
            });
        if (state != UploadState::Done)
            return state;
    }
    target->endUpdate();
    reportTextureMark(self, Call3D::CubeTextureEndFullUpload);
    reader.reset();
    return UploadState::Done;
}

int32_t errorIdOf(UploadState state)
{
    // These are the ids raiseState throws, here for the error event of an asynchronous upload. 0
    // marks a state that is not an error.
    switch (state) {
    case UploadState::DecodeFailed:
        return kErrorTextureDecodingFailed;
    case UploadState::FormatMismatch:
        return kErrorTextureFormatMismatch;
    case UploadState::NotSquare:
        return kErrorTextureNotSquare;
    case UploadState::SizeMismatch:
        return kErrorTextureSizeMismatch;
    case UploadState::MipTooLarge:
        return kErrorMipLevelTooLarge;
    default:
        return 0;
    }
}

} // namespace

// An asynchronous upload: the copy of the container, the facts the worker parses from, the reader
// it leaves and the state it writes last (release; the script thread reads it with acquire).
struct TextureBase3DObject::CompressedUpload {
    TSafeThread worker { kThreadRoleTextureUpload };
    // True while the worker still has to be ended by stop(), which must happen before this struct
    // is reused or freed.
    bool started = false;
    // The worker's own copy, since script may change or shrink its array in the meantime. The
    // container's pointer leads into it.
    std::vector<uint8_t> asyncData;
    Container container {};
    TextureFacts facts;
    Choice choice;
    std::unique_ptr<VtfReader> decodeReader;
    // While this is Pending the container, facts, choice and decodeReader belong to the worker,
    // and the script thread leaves them alone.
    std::atomic<int32_t> state { static_cast<int32_t>(UploadState::Done) };
};

namespace {

int uploadWorkerMain(void* data)
{
    auto* upload = static_cast<TextureBase3DObject::CompressedUpload*>(data);
    // The worker touches nothing but this struct. The texture stays with the script thread, which
    // is why its facts were copied beforehand.
    UploadState state = decodeCompressed(upload->facts, upload->container, upload->decodeReader, upload->choice);
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    // The container's pointer is invalid from here on.
    std::vector<uint8_t>().swap(upload->asyncData);
    // Parsing is only the first half; storing the levels is left to completeUpload on the script
    // thread.
    if (state == UploadState::Done)
        state = UploadState::AwaitingUpload;
    else
        upload->decodeReader.reset();
    // This has to be the last write: once another state is visible, the script thread may take the
    // reader and the choice.
    upload->state.store(static_cast<int32_t>(state), std::memory_order_release);
    return 0;
}

// The native, for both kinds: checks, then the parse and upload at once, or on a worker.
template <typename Target, typename Upload>
void uploadCompressed(TextureBase3DObject* self, Target* target, mvmplus::BaseObject* data, uint32_t offset, bool async,
    bool cube, TextureBase3DObject::CompressedUpload* upload, Context3DObject* owner, Upload uploadLevels)
{
    // Null data raises even when the object has no texture; with data but no texture the call
    // returns silently.
    if (!data)
        self->toplevel()->throwTypeErrorNamed(mvmplus::kErrorNullParameter, "data");
    if (!target)
        return;
    // An earlier asynchronous upload uses the same CompressedUpload, so its worker must end before
    // the struct is filled again. A result not yet applied is dropped.
    self->waitForWorker();
    if (!target->context())
        raiseUpload(self, mvmplus::kClassError, kErrorObjectDisposed);
    const Container container = checkContainer(self, data, offset);
    if (async) {
        // Only the declared bytes are copied, not whatever follows the container in the array.
        upload->asyncData.assign(container.bytes, container.bytes + container.declared);
        // The pointer is taken after the copy, because assign may reallocate the vector.
        upload->container = { upload->asyncData.data(), container.declared, container.version, container.declared };
        upload->facts = factsOf(self, target, cube);
        upload->choice = {};
        // Stored before the worker starts, so that it cannot overwrite the state the worker
        // leaves.
        upload->state.store(static_cast<int32_t>(UploadState::Pending), std::memory_order_relaxed);
        upload->started = upload->worker.start(uploadWorkerMain, upload, 0, nullptr, nullptr);
        // The owner's list is what serviceUploads walks to finish the upload.
        if (owner)
            owner->addPendingTexture(self);
        return;
    }
    // The immediate path parses straight from the array's bytes without a copy, and ends before
    // control returns to script.
    std::unique_ptr<VtfReader> reader;
    Choice choice;
    UploadState state = decodeCompressed(factsOf(self, target, cube), container, reader, choice);
    if (state == UploadState::Done) {
        // The choice comes before the levels because the uploaders read the target's format to
        // judge the unpacked pixels.
        applyChoice(target, choice);
        state = uploadLevels(reader);
    }
    raiseState(self, state);
}

} // namespace

void Texture3DObject::uploadCompressedTextureFromByteArray(
    mvmplus::BaseObject* data, uint32_t byteArrayOffset, bool async)
{
    Texture2D* target = texture();
    // Without a texture no upload record is made, and uploadCompressed returns before it would
    // need one.
    uploadCompressed(this, target, data, byteArrayOffset, async, false, target ? compressedUpload() : nullptr,
        m_owner.get(), [&](std::unique_ptr<VtfReader>& reader) { return uploadTexture(this, target, reader); });
}

void TextureCube3DObject::uploadCompressedTextureFromByteArray(
    mvmplus::BaseObject* data, uint32_t byteArrayOffset, bool async)
{
    CubeTexture* target = texture();
    uploadCompressed(this, target, data, byteArrayOffset, async, true, target ? compressedUpload() : nullptr,
        m_owner.get(), [&](std::unique_ptr<VtfReader>& reader) { return uploadCube(this, target, reader); });
}

void TextureBase3DObject::setOwner(Context3DObject* owner) { m_owner = owner; }

bool TextureBase3DObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(m_owner.get());
    return EventDispatcherObject::gcTrace(gc, cursor);
}

TextureBase3DObject::CompressedUpload* TextureBase3DObject::compressedUpload()
{
    // Made by the first compressed upload, reused by later ones and freed by
    // releaseCompressedUpload.
    if (!m_upload)
        m_upload = new CompressedUpload;
    return m_upload;
}

void TextureBase3DObject::releaseCompressedUpload()
{
    // The worker holds a bare pointer to the record, so it must have ended before the delete.
    // Clearing the member makes a second call harmless.
    waitForWorker();
    delete std::exchange(m_upload, nullptr);
}

void TextureBase3DObject::waitForWorker()
{
    if (!m_upload)
        return;
    if (m_upload->started) {
        // The worker never polls the stop request: this waits for its end.
        m_upload->worker.stop(INT32_MAX);
        m_upload->started = false;
    }
    // Dropped only after the worker's end, since the worker writes this pointer.
    m_upload->decodeReader.reset();
}

bool TextureBase3DObject::completeUpload()
{
    // The result tells serviceUploads whether to keep the texture listed: true while there is
    // still something to wait for.
    if (!m_upload)
        return false;
    // The acquire pairs with the worker's release store, so the choice and the reader it wrote
    // before are visible here.
    auto state = static_cast<UploadState>(m_upload->state.load(std::memory_order_acquire));
    if (state == UploadState::Pending)
        return true;
    if (m_upload->started) {
        m_upload->worker.stop(INT32_MAX);
        m_upload->started = false;
    }
    if (state == UploadState::AwaitingUpload && m_upload->decodeReader) {
        std::unique_ptr<VtfReader>& reader = m_upload->decodeReader;
        if (auto* flat = dynamic_cast<Texture3DObject*>(this)) {
            Texture2D* target = flat->texture();
            if (target && target->context()) {
                // As in the immediate path, the choice is applied before the levels are stored.
                applyChoice(target, m_upload->choice);
                state = uploadTexture(this, target, reader);
            }
        } else if (auto* cube = dynamic_cast<TextureCube3DObject*>(this)) {
            CubeTexture* target = cube->texture();
            if (target && target->context()) {
                applyChoice(target, m_upload->choice);
                state = uploadCube(this, target, reader);
            }
        }
        reader.reset();
        // Recorded before the events below go out: a listener may start another upload, and a
        // store after the dispatch would overwrite its Pending.
        m_upload->state.store(static_cast<int32_t>(state), std::memory_order_relaxed);
    }
    // The script call that began the upload has long returned, so the outcome is told by an event:
    // textureReady, or error with the id the immediate path would throw.
    if (state == UploadState::Done)
        dispatchSimpleEvent(core()->internConstantString("textureReady"), false, false);
    else if (errorIdOf(state) != 0)
        dispatchErrorEvent(core()->internConstantString("error"), errorIdOf(state));
    return state == UploadState::AwaitingUpload;
}

void Texture3DObject::dispose()
{
    // Ending the worker first settles the state read below; it also drops the parsed reader.
    waitForWorker();
    if (m_upload) {
        const auto state = static_cast<UploadState>(m_upload->state.load(std::memory_order_acquire));
        // With the reader gone the upload cannot be finished. Marking it DecodeFailed makes the
        // next completeUpload send an error event and report the texture as no longer waiting.
        if (state == UploadState::Pending || state == UploadState::AwaitingUpload)
            m_upload->state.store(static_cast<int32_t>(UploadState::DecodeFailed), std::memory_order_relaxed);
    }
    TextureBase3DObject::dispose();
}

void TextureCube3DObject::dispose()
{
    waitForWorker();
    TextureBase3DObject::dispose();
}

void Context3DObject::addPendingTexture(TextureBase3DObject* texture)
{
    // A texture is listed once, however many uploads it starts, so one pass of serviceUploads
    // completes it once.
    for (const auto& pending : m_pendingTextures) {
        if (pending.get() == texture)
            return;
    }
    m_pendingTextures.emplace_back(texture);
}

void Context3DObject::serviceUploads()
{
    // Completion dispatches events, whose listeners may start uploads: the list is walked by index.
    for (size_t index = 0; index < m_pendingTextures.size();) {
        TextureBase3DObject* texture = m_pendingTextures[index].get();
        // Erasing moves the next texture into this index, so the index advances only past one that
        // is kept. Null entries are erased as well.
        if (!texture || !texture->completeUpload())
            m_pendingTextures.erase(m_pendingTextures.begin() + static_cast<std::ptrdiff_t>(index));
        else
            ++index;
    }
}

} // namespace tapestry

namespace mvmplus::api::native {

void Texture_uploadCompressedTextureFromByteArray(
    tapestry::Texture3DObject* self, ByteArrayObject* data, uint32_t byteArrayOffset, bool async)
{
    self->uploadCompressedTextureFromByteArray(data, byteArrayOffset, async);
}

void CubeTexture_uploadCompressedTextureFromByteArray(
    tapestry::TextureCube3DObject* self, ByteArrayObject* data, uint32_t byteArrayOffset, bool async)
{
    self->uploadCompressedTextureFromByteArray(data, byteArrayOffset, async);
}

} // namespace mvmplus::api::native
