/*
 * Turns response bytes into a status, headers and a decoded body with a state machine that can
 * pause after any byte. feed gathers head bytes in m_line and hands each finished line to
 * takeHeadLine; the empty line leads to startBody, which picks the body's framing from the
 * headers. From then on feed copies body bytes by that framing and uses m_line again for the lines
 * of the chunked coding. finish must be called when the connection closes, since a body without a
 * stated length ends in no other way. Neither feed nor finish leaves Done or Invalid again.
 */
#include "runtime/net/HttpResponseReader.h"

#include "runtime/net/CaseText.h"

#include <algorithm>
#include <cctype>

namespace tapestry {

namespace {

// Tested after each hex digit, so a size is below 2^31 before the next multiplication by 16 and
// cannot overflow 64 bits.
constexpr uint64_t kMaxChunk = 0x7FFFFFFF;
constexpr uint64_t kMaxLength = uint64_t(1) << 53;

std::string trimmed(const std::string& text)
{
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return {};
    size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

// A decimal length of digits alone (repeated equal values, as a joined header gives them, pass).
bool parseLength(const std::string& text, uint64_t& out)
{
    bool any = false;
    uint64_t first = 0;
    size_t at = 0;
    // The bound is <= so that a trailing comma gives one more, empty part and fails: for "5," at
    // becomes 2, the size of the text. "5, 5" gives 5, while "5, 6" fails.
    while (at <= text.size()) {
        size_t end = text.find(',', at);
        std::string part = trimmed(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (part.empty())
            return false;
        uint64_t value = 0;
        for (char c : part) {
            // value is at most 2^53 when it passes here, so ten times it plus a digit still fits
            // 64 bits.
            if (c < '0' || c > '9' || value > kMaxLength)
                return false;
            value = value * 10 + static_cast<uint64_t>(c - '0');
        }
        if (value > kMaxLength || (any && value != first))
            return false;
        first = value;
        any = true;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    out = first;
    return any;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // tolower is undefined for negative values, hence the unsigned cast for bytes from 0x80.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

} // namespace

// False makes feed mark the response invalid. Just a bad status line gives it; a header line that
// cannot be read is skipped.
bool HttpResponseReader::takeHeadLine(const std::string& line)
{
    if (m_statusLine) {
        // "HTTP/" major "." minor, a space, three digits, then an optional reason.
        if (line.size() < 12 || line.compare(0, 5, "HTTP/") != 0)
            return false;
        // In "HTTP/1.1 200 OK" the space is at 8, the digits at 9 to 11 and the next space at 12.
        size_t space = line.find(' ');
        if (space == std::string::npos || space + 4 > line.size())
            return false;
        int32_t status = 0;
        for (size_t i = space + 1; i < space + 4; ++i) {
            if (line[i] < '0' || line[i] > '9')
                return false;
            status = status * 10 + (line[i] - '0');
        }
        // Refuses a fourth digit, as in "HTTP/1.1 2000"; a line that ends right after the status
        // passes.
        if (space + 4 < line.size() && line[space + 4] != ' ')
            return false;
        if (status < 100)
            return false;
        m_status = status;
        m_statusLine = false;
        // Drops the header lines of an interim head, so that they do not mix with the final ones.
        m_headers.clear();
        return true;
    }
    if (line.empty()) {
        if (m_status >= 100 && m_status < 200 && m_status != 101) {
            // An interim head: the final one follows.
            m_statusLine = true;
            return true;
        }
        startBody();
        return true;
    }
    // A folded line or one without a name is passed over.
    if (line[0] == ' ' || line[0] == '\t')
        return true;
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0)
        return true;
    std::string name = trimmed(line.substr(0, colon));
    std::string value = trimmed(line.substr(colon + 1));
    if (name.empty())
        return true;
    m_headers.add(name, value);
    if (m_location.empty() && equalsNoCase(name, "Location"))
        m_location = value;
    return true;
}

void HttpResponseReader::startBody()
{
    m_state = State::Body;
    std::string coding;
    std::string length;
    if (m_status == 204 || m_status == 304) {
        m_state = State::Done;
        return;
    }
    // Looked at before Content-Length, so a length sent along with it is ignored.
    if (m_headers.getValue("Transfer-Encoding", coding)) {
        // The last coding decides the framing: "gzip, chunked" gives "chunked". With another one
        // last, the body runs to the end of the connection and is passed on as received.
        std::string last = trimmed(coding.substr(coding.rfind(',') == std::string::npos ? 0 : coding.rfind(',') + 1));
        if (equalsNoCase(last, "chunked")) {
            m_chunked = true;
            m_chunk = Chunk::Size;
            return;
        }
        m_toEnd = true;
        return;
    }
    if (m_headers.getValue("Content-Length", length)) {
        if (!parseLength(length, m_remaining)) {
            m_state = State::Invalid;
            return;
        }
        // An empty body must be done at once: left in Body, it would be judged invalid by finish
        // if no more bytes came.
        if (m_remaining == 0)
            m_state = State::Done;
        return;
    }
    m_toEnd = true;
}

HttpResponseReader::State HttpResponseReader::feed(const uint8_t* data, size_t length, std::string& body)
{
    size_t at = 0;
    while (at < length && (m_state == State::Head || m_state == State::Body)) {
        if (m_state == State::Head) {
            const uint8_t c = data[at++];
            // The count is not reset between heads, so interim heads and the final one share the
            // limit.
            if (++m_headBytes > kMaxHeadBytes) {
                m_state = State::Invalid;
                break;
            }
            if (c == '\n') {
                // The CR is optional: a line may end in a bare LF.
                if (!m_line.empty() && m_line.back() == '\r')
                    m_line.pop_back();
                std::string line;
                // Leaves m_line empty for the next line, which after the head may be a chunk-size
                // line.
                line.swap(m_line);
                if (!takeHeadLine(line))
                    m_state = State::Invalid;
            } else {
                m_line.push_back(static_cast<char>(c));
            }
            continue;
        }
        if (m_toEnd) {
            body.append(reinterpret_cast<const char*>(data + at), length - at);
            at = length;
            continue;
        }
        if (!m_chunked) {
            size_t take = static_cast<size_t>(std::min<uint64_t>(m_remaining, length - at));
            body.append(reinterpret_cast<const char*>(data + at), take);
            at += take;
            m_remaining -= take;
            if (m_remaining == 0)
                m_state = State::Done;
            continue;
        }
        // m_remaining is above 0 on entry, because a size of 0 goes to Trailer instead.
        if (m_chunk == Chunk::Data) {
            size_t take = static_cast<size_t>(std::min<uint64_t>(m_remaining, length - at));
            body.append(reinterpret_cast<const char*>(data + at), take);
            at += take;
            m_remaining -= take;
            if (m_remaining == 0)
                m_chunk = Chunk::DataEnd;
            continue;
        }
        // The size line, the line end after a chunk's data, and the trailer lines.
        const char c = static_cast<char>(data[at++]);
        if (c != '\n') {
            m_line.push_back(c);
            if (m_line.size() > kMaxChunkLineBytes)
                m_state = State::Invalid;
            continue;
        }
        if (!m_line.empty() && m_line.back() == '\r')
            m_line.pop_back();
        std::string line;
        line.swap(m_line);
        // The data must be followed directly by a line end; extra bytes mean the stated size was
        // wrong.
        if (m_chunk == Chunk::DataEnd) {
            if (!line.empty())
                m_state = State::Invalid;
            m_chunk = Chunk::Size;
        } else if (m_chunk == Chunk::Trailer) {
            // Trailer lines are dropped, and the empty one ends the response: "0", an empty line,
            // done.
            if (line.empty())
                m_state = State::Done;
        } else {
            uint64_t size = 0;
            size_t digits = 0;
            for (; digits < line.size(); ++digits) {
                int d = hexDigit(line[digits]);
                if (d < 0)
                    break;
                size = size * 16 + static_cast<uint64_t>(d);
                if (size > kMaxChunk) {
                    m_state = State::Invalid;
                    break;
                }
            }
            // The break above leaves just the digit loop; this one leaves the outer loop before
            // the size is used.
            if (m_state == State::Invalid)
                break;
            // At least one digit is needed, and what follows must be an extension or a blank:
            // "1A;x=y" gives 26, "1Ax" fails.
            if (digits == 0
                || (digits < line.size() && line[digits] != ';' && line[digits] != ' ' && line[digits] != '\t')) {
                m_state = State::Invalid;
                break;
            }
            m_remaining = size;
            m_chunk = size ? Chunk::Data : Chunk::Trailer;
        }
    }
    return m_state;
}

HttpResponseReader::State HttpResponseReader::finish()
{
    if (m_state == State::Body)
        m_state = m_toEnd ? State::Done : State::Invalid;
    else if (m_state == State::Head)
        m_state = State::Invalid;
    return m_state;
}

} // namespace tapestry
