/*
 * Builds the bytes that go inside tags, leaving code and length to TagList::tag. The body builders
 * chain writes on a local TagBody and return what take() gives, so calls share no state and the
 * order of the writes is the file layout. Placements pass through two helpers, one for the flag
 * byte and one for the optional parts, which have to agree. Filter records are built singly,
 * joined by filterList and then handed to placeObject3Body inside a SurfacePlacement.
 */
#include "tools/movie/Tags.h"

#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"

#include <cmath>

namespace tapestry::moviefile {

namespace {

// The count is a 16-bit field, so it can express at most 65535 entries. An empty list gives just
// the two zero bytes of the count.
std::vector<uint8_t> pairsBody(const std::vector<std::pair<uint16_t, std::string>>& entries)
{
    TagBody body;
    body.u16(static_cast<uint16_t>(entries.size()));
    for (const auto& [id, name] : entries)
        body.u16(id).string(name);
    return body.take();
}

} // namespace

std::vector<uint8_t> fileAttributesBody(uint32_t flags) { return TagBody().u32(flags).take(); }

std::vector<uint8_t> setBackgroundColorBody(uint32_t rgb) { return TagBody().rgb(rgb).take(); }

std::vector<uint8_t> frameLabelBody(const std::string& label, bool named)
{
    TagBody body;
    body.string(label);
    // The extra byte follows the label's NUL; without it the body ends at the NUL.
    if (named)
        body.u8(1);
    return body.take();
}

std::vector<uint8_t> exportAssetsBody(const std::vector<std::pair<uint16_t, std::string>>& entries)
{
    return pairsBody(entries);
}

std::vector<uint8_t> symbolClassBody(const std::vector<std::pair<uint16_t, std::string>>& entries)
{
    return pairsBody(entries);
}

std::vector<uint8_t> importAssetsBody(
    const std::string& url, const std::vector<std::pair<uint16_t, std::string>>& entries, bool withReservedBytes)
{
    TagBody body;
    body.string(url);
    // These two bytes sit between the url and the count, which is why the url is written here and
    // the pairs are appended afterwards.
    if (withReservedBytes)
        body.u8(1).u8(0);
    std::vector<uint8_t> head = body.take();
    std::vector<uint8_t> rest = pairsBody(entries);
    head.insert(head.end(), rest.begin(), rest.end());
    return head;
}

namespace {

// The PlaceObject flags of the parts a placement has.
uint8_t placementFlags(const Placement& placement)
{
    // Tests whether a part is present, not its value: a ratio of 0 still sets 0x10 and is written.
    // A new character with a matrix gives 0x02 | 0x04 = 0x06.
    return (placement.move ? 0x01 : 0) | (placement.characterId ? 0x02 : 0) | (placement.matrix ? 0x04 : 0)
        | (placement.colorTransform ? 0x08 : 0) | (placement.ratio ? 0x10 : 0) | (placement.name ? 0x20 : 0)
        | (placement.clipDepth ? 0x40 : 0);
}

// The parts after the depth, in their order.
void writePlacementParts(TagBody& body, const Placement& placement)
{
    // Nothing but the flag byte tells a reader which parts follow, so these conditions must match
    // placementFlags and the order must stay as it is. A part written without its flag would be
    // read as the next one.
    if (placement.characterId)
        body.u16(*placement.characterId);
    if (placement.matrix)
        body.matrix(*placement.matrix);
    if (placement.colorTransform)
        body.colorTransform(*placement.colorTransform, true);
    if (placement.ratio)
        body.u16(*placement.ratio);
    if (placement.name)
        body.string(*placement.name);
    if (placement.clipDepth)
        body.u16(*placement.clipDepth);
}

} // namespace

std::vector<uint8_t> placeObject2Body(const Placement& placement)
{
    TagBody body;
    body.u8(placementFlags(placement)).u16(placement.depth);
    writePlacementParts(body, placement);
    return body.take();
}

std::vector<uint8_t> placeObject3Body(const SurfacePlacement& surface)
{
    const Placement& placement = surface.placement;
    // The second flag byte, again by presence: a cacheAsBitmap of 0 still sets 0x04 and writes its
    // byte.
    uint8_t more
        = (surface.filters ? 0x01 : 0) | (surface.cacheAsBitmap ? 0x04 : 0) | (surface.opaqueBackground ? 0x40 : 0);
    TagBody body;
    body.u8(placementFlags(placement)).u8(more).u16(placement.depth);
    writePlacementParts(body, placement);
    // The list is copied as it stands, so it must already start with its count byte, as filterList
    // produces it.
    if (surface.filters)
        body.bytes(*surface.filters);
    if (surface.cacheAsBitmap)
        body.u8(*surface.cacheAsBitmap);
    if (surface.opaqueBackground)
        body.rgba(*surface.opaqueBackground);
    return body.take();
}

namespace {

// Signed 16.16, rounded to the nearest step: 1.5 becomes 0x00018000 and -0.5 becomes 0xFFFF8000.
// The cast through int32_t gives negative values their two's complement bits; converting a
// negative double straight to uint32_t is undefined. Values must lie within about -32768 to 32768.
uint32_t fixed16(double value) { return static_cast<uint32_t>(static_cast<int32_t>(std::lround(value * 65536.0))); }

} // namespace

std::vector<uint8_t> blurFilterRecord(double blurX, double blurY, uint8_t passes)
{
    // Filter id 1, then the passes in the upper five bits of the last byte: 3 passes give 0x18.
    // Passes above 31 lose their high bits in the cast.
    return TagBody().u8(1).u32(fixed16(blurX)).u32(fixed16(blurY)).u8(static_cast<uint8_t>(passes << 3)).take();
}

std::vector<uint8_t> dropShadowFilterRecord(
    uint32_t argb, double blur, double angle, double distance, uint16_t strength, uint8_t passes)
{
    TagBody body;
    // Filter id 0. The single blur is written twice, for the horizontal and the vertical field,
    // and the colour goes out as RGBA although it is given as ARGB.
    body.u8(0).rgba(argb).u32(fixed16(blur)).u32(fixed16(blur)).u32(fixed16(angle)).u32(fixed16(distance));
    // Not inner, no knockout, composited over the source.
    body.u16(strength).u8(static_cast<uint8_t>(0x20 | (passes & 0x1f)));
    return body.take();
}

std::vector<uint8_t> filterList(const std::vector<std::vector<uint8_t>>& records)
{
    TagBody body;
    // The count is one byte, so a list can express at most 255 records. Each record must begin
    // with its own filter id, because nothing is added between them.
    body.u8(static_cast<uint8_t>(records.size()));
    for (const std::vector<uint8_t>& record : records)
        body.bytes(record);
    return body.take();
}

MATRIX translation(int32_t tx, int32_t ty)
{
    MATRIX m;
    // With the identity's scale and rotation, TagBody::matrix leaves those parts out and the
    // record holds only the move.
    m.setFixedIdentity();
    m.tx = tx;
    m.ty = ty;
    return m;
}

std::vector<uint8_t> doInitActionBody(uint16_t spriteId, std::span<const uint8_t> actions)
{
    // The actions run to the end of the tag with no length of their own, and no end action is
    // added here.
    return TagBody().u16(spriteId).bytes(actions).take();
}

std::vector<uint8_t> defineSpriteBody(uint16_t id, const TagList& timeline)
{
    // The timeline is copied as it is, so its End tag must already be in it. The frame count comes
    // from the ShowFrame tags added through TagList::tag.
    return TagBody().u16(id).u16(static_cast<uint16_t>(timeline.frameCount())).bytes(timeline.bytes()).take();
}

std::vector<uint8_t> startSoundBody(uint16_t soundId, const SoundInfo& info)
{
    // No envelope is passed, so the points come from the record itself, at most 8.
    return TagBody().u16(soundId).soundInfo(info).take();
}

std::vector<uint8_t> defineBinaryDataBody(uint16_t id, std::span<const uint8_t> data)
{
    // Four reserved zero bytes separate the id from the data, which therefore starts at offset 6.
    return TagBody().u16(id).u32(0).bytes(data).take();
}

std::vector<uint8_t> defineVideoStreamBody(
    uint16_t id, uint16_t frameCount, uint16_t width, uint16_t height, uint8_t flags, uint8_t codec)
{
    return TagBody().u16(id).u16(frameCount).u16(width).u16(height).u8(flags).u8(codec).take();
}

std::vector<uint8_t> videoFrameBody(uint16_t streamId, uint16_t frame, std::span<const uint8_t> data)
{
    return TagBody().u16(streamId).u16(frame).bytes(data).take();
}

std::vector<uint8_t> scriptLimitsBody(int16_t maxRecursion, uint16_t timeoutSeconds)
{
    return TagBody().s16(maxRecursion).u16(timeoutSeconds).take();
}

std::vector<uint8_t> doAbcBody(uint32_t flags, const std::string& name, std::span<const uint8_t> block)
{
    // The block starts right after the name's NUL and takes up the rest of the tag.
    return TagBody().u32(flags).string(name).bytes(block).take();
}

std::vector<uint8_t> sceneAndFrameLabelBody(const std::vector<std::pair<uint32_t, std::string>>& scenes,
    const std::vector<std::pair<uint32_t, std::string>>& labels)
{
    TagBody body;
    // Counts and frame numbers take 7 bits a byte: 127 fits in one byte, 128 becomes 0x80 0x01.
    // Both counts are written even for empty lists, so no scenes and no labels give two zero
    // bytes.
    body.encodedU32(static_cast<uint32_t>(scenes.size()));
    for (const auto& [frame, name] : scenes)
        body.encodedU32(frame).string(name);
    body.encodedU32(static_cast<uint32_t>(labels.size()));
    for (const auto& [frame, name] : labels)
        body.encodedU32(frame).string(name);
    return body.take();
}

} // namespace tapestry::moviefile
