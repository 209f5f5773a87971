/*
 * Parses the debug-information file that accompanies a movie and derives that file's URL. After
 * the four-byte header, readDebugInfoFile alternates between reading a tag word and handing it to
 * readRecord, which pulls the fields through the bounds-checked Reader and appends one finished
 * record to the output. A failed read travels back as false and ends the loop, while the records
 * gathered before it stay.
 */
#include "runtime/telemetry/DebugInfoFile.h"

#include <cstring>

namespace tapestry {

namespace {

// Keeps m_at at or below m_size, so that m_size - m_at cannot wrap around. seek does not check its
// argument, so a caller must pass a position inside the data.
class Reader {
public:
    Reader(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool u8(uint8_t& value)
    {
        if (m_size - m_at < 1)
            return false;
        value = m_data[m_at++];
        return true;
    }
    bool u32(uint32_t& value)
    {
        if (m_size - m_at < 4)
            return false;
        const uint8_t* p = m_data + m_at;
        // Little-endian whatever the host: the bytes 01 02 00 00 give 0x0201, which is 513.
        value = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
        m_at += 4;
        return true;
    }
    bool text(std::string& value)
    {
        // The search is bounded by the bytes left, so a string without its terminator fails
        // instead of being read past the end.
        const void* end = std::memchr(m_data + m_at, 0, m_size - m_at);
        if (!end)
            return false;
        const size_t length = size_t(static_cast<const uint8_t*>(end) - (m_data + m_at));
        value.assign(reinterpret_cast<const char*>(m_data + m_at), length);
        m_at += length + 1;
        return true;
    }
    bool bytes(uint8_t* out, size_t count)
    {
        if (m_size - m_at < count)
            return false;
        std::memcpy(out, m_data + m_at, count);
        m_at += count;
        return true;
    }
    bool atEnd() const { return m_at >= m_size; }
    void seek(size_t at) { m_at = at; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// One record after its tag; false when it runs past the end (nothing of it is kept).
bool readRecord(Reader& in, uint32_t tag, DebugInfoFile& out)
{
    switch (tag) {
    case DebugInfoFile::ScriptTag: {
        DebugInfoFile::Script script;
        if (!in.u32(script.module) || !in.u32(script.bitmap) || !in.text(script.name) || !in.text(script.text))
            return false;
        out.scripts.push_back(std::move(script));
        return true;
    }
    case DebugInfoFile::LineOffsetTag: {
        DebugInfoFile::LineOffset line;
        if (!in.u32(line.module) || !in.u32(line.line) || !in.u32(line.offset))
            return false;
        line.line &= 0xffff;
        out.lines.push_back(line);
        return true;
    }
    case DebugInfoFile::BreakpointTag: {
        uint32_t word = 0;
        if (!in.u32(word))
            return false;
        out.breakpoints.push_back({ word & 0xffff, word >> 16 });
        return true;
    }
    case DebugInfoFile::DebugIdTag: {
        uint8_t id[16];
        if (!in.bytes(id, sizeof id))
            return false;
        out.id = DebugId(id);
        return true;
    }
    case DebugInfoFile::RegisterNamesTag: {
        DebugInfoFile::RegisterSet set;
        uint8_t count = 0;
        if (!in.u32(set.offset) || !in.u8(count))
            return false;
        // The set stays local until every name is read, so a cut in the middle drops the whole
        // set.
        for (uint8_t i = 0; i < count; ++i) {
            std::pair<uint8_t, std::string> name;
            if (!in.u8(name.first) || !in.text(name.second))
                return false;
            set.names.push_back(std::move(name));
        }
        out.registerSets.push_back(std::move(set));
        return true;
    }
    // Records carry no length, so an unknown tag cannot be skipped and reading has to end here.
    default:
        return false;
    }
}

} // namespace

bool readDebugInfoFile(const uint8_t* data, size_t size, DebugInfoFile& out)
{
    out = DebugInfoFile();
    if (!data || size < 4 || std::memcmp(data, "FWD", 3) != 0 || data[3] < DebugInfoFile::kFirstVersion)
        return false;
    out.version = data[3];
    Reader in(data, size);
    in.seek(4);
    while (!in.atEnd()) {
        uint32_t tag = 0;
        // One to three stray bytes at the end fail as a tag and count as an early stop too; the
        // result is still true.
        if (!in.u32(tag) || !readRecord(in, tag, out)) {
            out.stoppedEarly = true;
            break;
        }
    }
    return true;
}

std::string debugInfoUrl(const std::string& movieUrl)
{
    const size_t query = movieUrl.find('?');
    const size_t pathEnd = query == std::string::npos ? movieUrl.size() : query;
    std::string url = movieUrl.substr(0, pathEnd);
    // The comparison is case-sensitive: "a.swf?x=1" becomes "a.swd?x=1", but "a.SWF" becomes
    // "a.SWF.swd".
    if (url.size() >= 4 && url.compare(url.size() - 4, 4, ".swf") == 0)
        url.replace(url.size() - 4, 4, ".swd");
    else
        url += ".swd";
    return url + movieUrl.substr(pathEnd);
}

} // namespace tapestry
