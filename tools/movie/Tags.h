#pragma once

#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tapestry {
struct SoundInfo;
} // namespace tapestry

namespace tapestry::moviefile {

class TagList;

// Bodies of common tags, ready for TagList::tag with the matching code.
std::vector<uint8_t> fileAttributesBody(uint32_t flags);
std::vector<uint8_t> setBackgroundColorBody(uint32_t rgb);
std::vector<uint8_t> frameLabelBody(const std::string& label, bool named = false);
// ExportAssets and SymbolClass share the shape: count, then (id, name) pairs.
std::vector<uint8_t> exportAssetsBody(const std::vector<std::pair<uint16_t, std::string>>& entries);
std::vector<uint8_t> symbolClassBody(const std::vector<std::pair<uint16_t, std::string>>& entries);
// ImportAssets (url, count, entries) or, with the two reserved bytes, ImportAssets2.
std::vector<uint8_t> importAssetsBody(
    const std::string& url, const std::vector<std::pair<uint16_t, std::string>>& entries, bool withReservedBytes);
std::vector<uint8_t> doInitActionBody(uint16_t spriteId, std::span<const uint8_t> actions);
// One PlaceObject2: its flags follow from the parts given (move 0x01, character 0x02, matrix 0x04,
// colour transform with alpha 0x08, ratio 0x10, name 0x20, clip depth 0x40).
struct Placement {
    uint16_t depth = 1;
    // Changes the object already at the depth (with a character: replaces it).
    bool move = false;
    std::optional<uint16_t> characterId = {};
    std::optional<MATRIX> matrix = {};
    std::optional<ColorTransform> colorTransform = {};
    std::optional<uint16_t> ratio = {};
    std::optional<std::string> name = {};
    std::optional<uint16_t> clipDepth = {};
};
std::vector<uint8_t> placeObject2Body(const Placement& placement);
// One PlaceObject3: a placement with its filter list (the list's bytes: count, then each filter's id
// and record), cache-as-bitmap byte and opaque background (ARGB).
struct SurfacePlacement {
    Placement placement;
    std::optional<std::vector<uint8_t>> filters = {};
    std::optional<uint8_t> cacheAsBitmap = {};
    std::optional<uint32_t> opaqueBackground = {};
};
std::vector<uint8_t> placeObject3Body(const SurfacePlacement& placement);
// Filter records: a blur of blurX x blurY pixels (16.16) in the given passes; a drop shadow of the
// colour (ARGB), blur, angle (radians), distance (pixels), strength (8.8) and passes.
std::vector<uint8_t> blurFilterRecord(double blurX, double blurY, uint8_t passes);
std::vector<uint8_t> dropShadowFilterRecord(
    uint32_t argb, double blur, double angle, double distance, uint16_t strength, uint8_t passes);
// A filter list of the records.
std::vector<uint8_t> filterList(const std::vector<std::vector<uint8_t>>& records);
// A matrix of scale 1 moved by (tx, ty) twips.
MATRIX translation(int32_t tx, int32_t ty);
// DefineSprite: id, frame count (the ShowFrame tags of the list) and the timeline's tags.
std::vector<uint8_t> defineSpriteBody(uint16_t id, const TagList& timeline);
std::vector<uint8_t> startSoundBody(uint16_t soundId, const SoundInfo& info);
std::vector<uint8_t> defineBinaryDataBody(uint16_t id, std::span<const uint8_t> data);
std::vector<uint8_t> defineVideoStreamBody(
    uint16_t id, uint16_t frameCount, uint16_t width, uint16_t height, uint8_t flags, uint8_t codec);
std::vector<uint8_t> videoFrameBody(uint16_t streamId, uint16_t frame, std::span<const uint8_t> data);
std::vector<uint8_t> scriptLimitsBody(int16_t maxRecursion, uint16_t timeoutSeconds);
// DoABC: flags (bit 0 lazy initialisation), the block's name and the block (or its reference stub).
std::vector<uint8_t> doAbcBody(uint32_t flags, const std::string& name, std::span<const uint8_t> block);
// DefineSceneAndFrameLabelData: (first frame, name) per scene, then (frame, name) per label.
std::vector<uint8_t> sceneAndFrameLabelBody(const std::vector<std::pair<uint32_t, std::string>>& scenes,
    const std::vector<std::pair<uint32_t, std::string>>& labels);

} // namespace tapestry::moviefile
