#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tapestry {

// Decides, for a custom request header, whether a script may not send it (a privileged caller's own
// rule in place of the blocked-name list).
class RequestHeaderFilter {
public:
    virtual ~RequestHeaderFilter() = default;
    // Asked with the name as checked ('_' already read as '-'); true refuses the header.
    virtual bool refusesName(const std::string& checkedName) = 0;
};

// The content type of a block when nothing else decides it.
inline constexpr const char* kDefaultRequestContentType = "application/x-www-form-urlencoded";

// The elements of a script's header array in order: names at 0, 2, 4 ..., their values after them;
// an element that is not a string is nullopt (its pair is skipped).
using RequestHeaderElements = std::vector<std::optional<std::string>>;

struct RequestHeaderBlock {
    // The content type, then "\r\n" + name + ": " + value for each header sent.
    std::string text;
    // The content type argument or a "Content-Type" header decided the content type.
    bool contentTypeSet = false;
    // With refusals reported: the refused name, value or content type, which stopped the build (text
    // is then empty). Without, refused headers are dropped and this stays empty.
    std::optional<std::string> refused;
};

// Builds the header block of an HTTP request from its content type (null or empty: the default) and
// its custom headers. A value must be bytes 32 to 126; a name is checked as its working copy ('_' as
// '-', bytes 33 to 126, no ':') and then by the filter, or without one against the blocked names
// (those beginning "Sec-" and the list of 49, case ignored), but sent as written. A repeated name
// (case ignored) replaces the earlier value; headers follow in the reverse order of their first
// appearance, and a "Content-Type" header replaces the content type. A pair with an empty name or
// value is dropped, reported or not. The block has no length limit.
RequestHeaderBlock buildRequestHeaderBlock(
    const char* contentType, const RequestHeaderElements* headers, RequestHeaderFilter* filter, bool reportRefusals);

// Whether a name (as checked) is one no unprivileged script may send.
bool isBlockedRequestHeaderName(const std::string& checkedName);

} // namespace tapestry
