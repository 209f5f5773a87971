#pragma once

#include "runtime/net/HttpHeaders.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tapestry {

// Reads an HTTP/1.x response as its bytes arrive, in pieces of any size: the status line and the
// header lines up to the empty line, then the body, framed by Content-Length, by the chunked coding
// (decoded), or running to the end of the connection. Interim heads (1xx other than 101) are read
// and passed over: the status shows 100 until the final head has come. Bounded: a head longer than
// 64 KB, a chunk-size line longer than 1 KB or a chunk of 2 GB or more makes the response invalid.
class HttpResponseReader {
public:
    static constexpr size_t kMaxHeadBytes = 65536;
    static constexpr size_t kMaxChunkLineBytes = 1024;

    enum class State { Head, Body, Done, Invalid };

    // Takes the next bytes; the decoded body bytes among them are appended to body. Nothing is
    // taken once the response is done or invalid. Answers the state.
    State feed(const uint8_t* data, size_t length, std::string& body);
    // The connection ended: a body that runs to the end is done; a response that ends early (in its
    // head, before its length or inside a chunk) is invalid.
    State finish();

    State state() const { return m_state; }
    bool headComplete() const { return m_state == State::Body || m_state == State::Done; }
    // The status of the last head read (an interim 100 before the final one); 0 before any.
    int32_t status() const { return m_status; }
    // The final head's header lines, each as name, ": ", value and CR LF, in order.
    const HttpHeaders& headers() const { return m_headers; }
    const std::string& location() const { return m_location; }

private:
    enum class Chunk { Size, Data, DataEnd, Trailer };

    bool takeHeadLine(const std::string& line);
    void startBody();

    State m_state = State::Head;
    int32_t m_status = 0;
    bool m_statusLine = true;
    std::string m_line;
    size_t m_headBytes = 0;
    HttpHeaders m_headers;
    std::string m_location;
    bool m_chunked = false;
    bool m_toEnd = false;
    uint64_t m_remaining = 0;
    Chunk m_chunk = Chunk::Size;
};

} // namespace tapestry
