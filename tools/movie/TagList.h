#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tapestry::moviefile {

class TagBody;

// How a tag's header is written: the short form for bodies under 63 bytes and the long one
// otherwise (Auto), or the long form whatever the length (Long, as some producers write every
// definition).
enum class HeaderForm { Auto, Long };

// A run of tags with their headers: the tags of a movie or of a sprite's timeline.
class TagList {
public:
    TagList& tag(uint16_t code, std::span<const uint8_t> body, HeaderForm form = HeaderForm::Auto);
    TagList& tag(uint16_t code, TagBody& body, HeaderForm form = HeaderForm::Auto);
    TagList& tag(uint16_t code) { return tag(code, std::span<const uint8_t> {}); }
    TagList& showFrame();
    TagList& end();
    // Bytes placed as they are (a header cut short, a body that lies about its length).
    TagList& raw(std::span<const uint8_t> bytes);

    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    int32_t frameCount() const { return m_frames; }

private:
    std::vector<uint8_t> m_bytes;
    int32_t m_frames = 0;
};

// One tag with its header, written by the runtime's MovieWriter (patched length).
std::vector<uint8_t> tagBytes(uint16_t code, std::span<const uint8_t> body, HeaderForm form = HeaderForm::Auto);

} // namespace tapestry::moviefile
