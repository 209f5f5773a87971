/*
 * Frames tag bodies with headers and appends them to a growing byte run. The tag overloads go
 * through tagBytes, which has MovieWriter write header and body, then checks the length. raw()
 * bypasses all of that, so its bytes go in unchecked and leave the frame count alone.
 */
#include "tools/movie/TagList.h"

#include "runtime/movie/MovieWriter.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/TagBody.h"

#include <string>

namespace tapestry::moviefile {

std::vector<uint8_t> tagBytes(uint16_t code, std::span<const uint8_t> body, HeaderForm form)
{
    if (code > kLargestTagCode)
        throw MovieWriteError("tag code " + std::to_string(code) + " does not fit 10 bits");
    // Leaves room for the 6-byte long header, so the total still fits the writer's int32_t
    // position.
    if (body.size() > 0x7fffffff - 6)
        throw MovieWriteError("tag body too long");
    MovieWriter writer;
    // A length of 63 in the short header's six bits announces the long form, so 62 is the longest
    // short body.
    writer.beginTag(code, form == HeaderForm::Long || body.size() >= 63);
    writer.writeBytes(body.data(), static_cast<int32_t>(body.size()));
    writer.endTag();
    // A 62-byte body must end at 64, a 63-byte one at 69.
    if (writer.position()
        != static_cast<int64_t>(body.size()) + (form == HeaderForm::Long || body.size() >= 63 ? 6 : 2))
        throw MovieWriteError("out of memory writing a tag");
    return { writer.output(), writer.output() + writer.position() };
}

TagList& TagList::tag(uint16_t code, std::span<const uint8_t> body, HeaderForm form)
{
    // Runs before m_bytes changes, so a refused tag leaves the list as it was.
    std::vector<uint8_t> bytes = tagBytes(code, body, form);
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    if (code == kShowFrame)
        ++m_frames;
    return *this;
}

TagList& TagList::tag(uint16_t code, TagBody& body, HeaderForm form)
{
    std::vector<uint8_t> bytes = body.take();
    return tag(code, bytes, form);
}

TagList& TagList::showFrame() { return tag(kShowFrame); }

TagList& TagList::end() { return tag(kEnd); }

TagList& TagList::raw(std::span<const uint8_t> bytes)
{
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

} // namespace tapestry::moviefile
