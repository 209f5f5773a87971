#pragma once

#include <cstdint>
#include <string>

namespace mvmplus {

// The transport a connect URL asks for, by its prefix (ignoring case and leading white space).
enum class ConnectProtocol : int32_t { Rtmp = 1, Remoting = 2, Rtmpt = 3, Rtmps = 4, Rtmfp = 7 };

ConnectProtocol connectProtocolOf(const std::string& text);

// True when the text begins with the prefix, after leading white space and ignoring ASCII case.
bool hasUrlPrefix(const std::string& text, const char* prefix);

// A parsed URL: scheme with its colon ("rtmp:"), host, port (-1 when absent) and path (from the
// first "/" after the host, "" when none).
struct UrlParts {
    std::string scheme;
    std::string host;
    int32_t port = -1;
    std::string path;
};

// Splits "scheme://host[:port]/path"; a text without "//" after its scheme keeps everything after
// the scheme as path. False when the text has no scheme or the port is not a number.
bool parseUrl(const std::string& text, UrlParts& parts);

// Completes a connect URL against the URL of the movie that connects: a text without a known
// scheme is taken as "http:" + text; "scheme://..." is complete; "scheme:/app" gets the movie's
// host ("localhost" for a local movie), with the port written as "scheme::port/app"; "scheme:app"
// fails for the RTMP family and for local movies, and for HTTP resolves against the movie's folder.
// False (url unchanged) when the URL cannot be completed.
bool normalizeUrl(std::string& url, const std::string& movieUrl);

} // namespace mvmplus
