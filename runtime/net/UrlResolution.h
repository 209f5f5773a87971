#pragma once

#include "runtime/foundation/containers/LumenString.h"

#include <cstdint>
#include <string>

namespace tapestry {

// A URL as the runtime keeps, compares and checks it: the text and its parts. Prefix tests are ASCII
// case-insensitive and skip leading white space; local file paths use the colon-separated form
// (volume, folders and file name joined by ':').
//
// User information before '@' ("name:password@host") is skipped for the host, the authority, the
// port and the path alike, so that the host and the authority always name the same machine.
class UrlResolution {
public:
    enum Kind : int32_t {
        kNetwork = 0, // http: and https:
        kFtp = 1,
        kLocalFile = 2, // file://, a reset record, and text with no recognised scheme
        kStreaming = 3, // rtmp:, rtmpt:, rtmps:, rtmfp:
        kRemoteShare = 4, // a path of two separators and a server that is not a private or loopback address
        kAppFolder = 5, // app:/
        kAppStorage = 6, // app-storage:/
        kInternal = 7, // ux://
    };

    UrlResolution() = default;
    explicit UrlResolution(const char* url) { set(url); }

    // Reset: empty strings, both ports 80, kind local file, not converted.
    void clear();
    void assign(const UrlResolution& other);
    // Reset; with a base the kind starts as the base's and, with combine, the text is joined to the
    // base's URL (combineUrl); then the numeric host is made canonical and the text parsed.
    void set(const char* text, const UrlResolution* base = nullptr, bool combine = false);
    // Reset, pathToUrl, parse.
    void setFromPath(const char* path, bool utf8, bool keepQueryCharacters);
    // Splits url into the other fields.
    void parse();

    // Local files: the text starts with "file://", a drive letter and ':' or '|', or two
    // backslashes; other kinds: the authority is not empty.
    bool isAbsolute() const;
    // The host for kinds network and ftp, the authority for the others.
    const char* getHost() const { return m_kind <= kFtp ? host() : authority(); }
    // The authority for kinds network and ftp, else the host.
    const char* getSite() const { return m_kind <= kFtp ? authority() : host(); }
    // "local" for local files, nothing for an empty URL, the domain of "http://" + host for network
    // and ftp URLs, of "http://server/" for a remote share, and of the whole URL for the other kinds.
    // False when nothing was written.
    bool getDomain(std::string& out, bool exact) const;
    // Kind network only: out is set from the URL's "scheme://authority" followed by "/".
    bool getSiteRoot(UrlResolution& out) const;

    // Re-encode the URL, the authority and the path from the system code page to UTF-8, respectively
    // from UTF-8 to the system code page where they hold non-ASCII bytes; with record, a replaced
    // string marks the record converted.
    void convertFromSystemEncoding(bool record);
    void convertToSystemEncoding(bool record);

    const char* url() const { return text(m_url); }
    const LumenString& urlString() const { return m_url; }
    const char* authority() const { return text(m_authority); }
    const char* host() const { return text(m_host); }
    const char* path() const { return text(m_path); }
    int32_t port() const { return m_port; }
    int32_t explicitPort() const { return m_explicitPort; }
    int32_t kind() const { return m_kind; }
    bool isEmpty() const { return m_url.length() == 0; }
    bool isConverted() const { return m_converted; }
    void setConverted(bool converted) { m_converted = converted; }

    // The path check of a URL a redirect leads to: true (refuse it) unless it is a network URL whose
    // ".." segments stay below its authority. A redirect never leads a load into local files, the
    // application's folders or another scheme.
    static bool isRefusedRedirect(const char* url);
    // The check of a URL a stream's provider reports (urlChanged): the load's own URL that a local
    // read reports as it starts is refused only when it holds a parent reference before its query;
    // every other URL gets the redirect's path check.
    static bool isRefusedUrlChange(const char* url, const char* requestUrl);

    // The file an "app:" or "app-storage:" URL of the given scheme names under its root folder. The
    // URL's path is normalised ("." dropped, ".." undoing a segment of its own); false when the URL
    // has another scheme or would leave the root.
    static bool pathUnderRoot(const std::string& url, const char* scheme, const std::string& root, std::string& path);

private:
    void detectRemoteShare();
    static const char* text(const LumenString& string) { return string.length() ? string.buffer() : ""; }

    LumenString m_url;
    LumenString m_authority;
    LumenString m_host;
    LumenString m_path;
    int32_t m_port = 80;
    int32_t m_explicitPort = 80;
    int32_t m_kind = kLocalFile;
    bool m_converted = false;
};

// A path or partial URL as URL text: known schemes stay; a text without ':' gets "file://"; other
// texts get "file:///" with ':' as '/', letters, digits, '.', bytes from 0x80 (whole UTF-8 sequences
// with utf8) and, with keepQueryCharacters, '&', '=' and '?' kept, every other byte escaped.
std::string pathToUrl(const char* path, bool utf8, bool keepQueryCharacters);
// Joins a reference to a base URL.
std::string combineUrl(const char* base, const char* reference, bool baseIsAbsolute);
// Removes ".." segments (also written "%2e%2e") of the path of a "scheme://" URL with the segment
// before each; false when one would remove the authority or the URL has more than 98 separators.
bool collapseDotSegments(const char* url, std::string& out);
// The URL without leading and trailing tab, line feed, carriage return and space, inner spaces as
// "%20": the form handed to the platform.
std::string trimUrlForRequest(const char* url);
// The text with the escapes of '.' and '/' ("%2e", "%2f", either case) decoded.
void decodeEscapedDotsAndSlashes(const char* text, std::string& out);
// Whether the text's ".." segments climb: segments part at '/', '\\' and their escapes, and a dot may
// be written '.', "%2e", "%u002e" or "%c0%ae". With stopAtQuery the walk ends at '?' and any ".."
// counts; without it a ".." climbs only when fewer than two levels were passed, else it undoes one.
bool hasParentTraversal(const char* text, bool stopAtQuery);
// An http URL on port 80 or an https URL on port 443 that writes the port, without it.
void stripDefaultPort(const char* url, std::string& out);
// Whether a byte of 0x80 or more comes before the first '?'.
bool hasNonAsciiBeforeQuery(const char* url);
// The form two locations are compared in: query and fragment cut, the scheme prefix lower-cased and
// every run of separators written as its first one.
void canonicalUrlForCompare(const char* text, std::string& out);

} // namespace tapestry
