#include "tools/movie/Tags.h"

#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"

namespace tapestry::moviefile {

namespace {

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
    if (withReservedBytes)
        body.u8(1).u8(0);
    std::vector<uint8_t> head = body.take();
    std::vector<uint8_t> rest = pairsBody(entries);
    head.insert(head.end(), rest.begin(), rest.end());
    return head;
}

std::vector<uint8_t> placeObject2Body(const Placement& placement)
{
    uint8_t flags = (placement.move ? 0x01 : 0) | (placement.characterId ? 0x02 : 0) | (placement.matrix ? 0x04 : 0)
        | (placement.colorTransform ? 0x08 : 0) | (placement.ratio ? 0x10 : 0) | (placement.name ? 0x20 : 0)
        | (placement.clipDepth ? 0x40 : 0);
    TagBody body;
    body.u8(flags).u16(placement.depth);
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
    return body.take();
}

MATRIX translation(int32_t tx, int32_t ty)
{
    MATRIX m;
    m.setFixedIdentity();
    m.tx = tx;
    m.ty = ty;
    return m;
}

std::vector<uint8_t> doInitActionBody(uint16_t spriteId, std::span<const uint8_t> actions)
{
    return TagBody().u16(spriteId).bytes(actions).take();
}

std::vector<uint8_t> defineSpriteBody(uint16_t id, const TagList& timeline)
{
    return TagBody().u16(id).u16(static_cast<uint16_t>(timeline.frameCount())).bytes(timeline.bytes()).take();
}

std::vector<uint8_t> startSoundBody(uint16_t soundId, const SoundInfo& info)
{
    return TagBody().u16(soundId).soundInfo(info).take();
}

std::vector<uint8_t> defineBinaryDataBody(uint16_t id, std::span<const uint8_t> data)
{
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
    return TagBody().u32(flags).string(name).bytes(block).take();
}

std::vector<uint8_t> sceneAndFrameLabelBody(const std::vector<std::pair<uint32_t, std::string>>& scenes,
    const std::vector<std::pair<uint32_t, std::string>>& labels)
{
    TagBody body;
    body.encodedU32(static_cast<uint32_t>(scenes.size()));
    for (const auto& [frame, name] : scenes)
        body.encodedU32(frame).string(name);
    body.encodedU32(static_cast<uint32_t>(labels.size()));
    for (const auto& [frame, name] : labels)
        body.encodedU32(frame).string(name);
    return body.take();
}

} // namespace tapestry::moviefile
