#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tapestry::fonts {

// One table of a platform font: its bytes stay valid while the owner is held.
struct PlatformTable {
    std::shared_ptr<const void> owner;
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
};

// An installed font found by name: its sfnt table tags and tables.
class PlatformFont {
public:
    virtual ~PlatformFont() = default;
    // False when the platform gives no tag list.
    virtual bool tableTags(std::vector<uint32_t>& tags) = 0;
    // The table, or one without bytes when the font lacks the tag.
    virtual PlatformTable copyTable(uint32_t tag) = 0;
};

// The platform's font service: fonts by PostScript or family name (UTF-8).
class PlatformFontService {
public:
    virtual ~PlatformFontService() = default;
    // Null when the platform has no font of that name.
    virtual std::unique_ptr<PlatformFont> createFont(const std::string& name) = 0;
};

} // namespace tapestry::fonts
