#pragma once

#include <cstdint>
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
// DefineSprite: id, frame count (the ShowFrame tags of the list) and the timeline's tags.
std::vector<uint8_t> defineSpriteBody(uint16_t id, const TagList& timeline);
std::vector<uint8_t> startSoundBody(uint16_t soundId, const SoundInfo& info);
std::vector<uint8_t> defineBinaryDataBody(uint16_t id, std::span<const uint8_t> data);

} // namespace tapestry::moviefile
