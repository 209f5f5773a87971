#pragma once

#include "runtime/foundation/containers/LumenString.h"

#include <cstdint>
#include <string>

namespace tapestry {

// The URL of a movie or request as the player keeps it: the text, the kind of local file it names
// (0 when it is not a local file) and whether the text was re-encoded from the system code page.
class UrlResolution {
public:
    UrlResolution() = default;
    explicit UrlResolution(const char* url) { setUrl(url); }

    void setUrl(const char* url);
    void clear();
    const char* url() const { return m_url.length() ? m_url.buffer() : ""; }
    const LumenString& urlString() const { return m_url; }
    bool isEmpty() const { return m_url.length() == 0; }

    int32_t localFileKind() const { return m_localFileKind; }
    void setLocalFileKind(int32_t kind) { m_localFileKind = kind; }
    bool isConverted() const { return m_converted; }
    void setConverted(bool converted) { m_converted = converted; }

    // The lower-cased host of a URL with an authority ("scheme://[user@]host[:port]/..."); empty for
    // URLs without one (file paths, "file:///...").
    LumenString host() const;

    // The file an "app:" or "app-storage:" URL of the given scheme names under its root folder. The
    // URL's path is normalised ("." dropped, ".." undoing a segment of its own); false when the URL
    // has another scheme or would leave the root.
    static bool pathUnderRoot(const std::string& url, const char* scheme, const std::string& root, std::string& path);

private:
    LumenString m_url;
    int32_t m_localFileKind = 0;
    bool m_converted = false;
};

} // namespace tapestry
