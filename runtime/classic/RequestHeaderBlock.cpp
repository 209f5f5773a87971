/*
 * Turns a script's flat list of names and values into the header text of an HTTP request. A first
 * pass checks the pairs and gathers the accepted ones, one entry per name; the content type
 * argument is checked next, and a second pass writes the lines backwards behind the content type.
 * When refusals are reported, the first bad item ends the build and is returned in place of the
 * text.
 */
#include "runtime/classic/RequestHeaderBlock.h"

#include <cstring>
#include <strings.h>

namespace tapestry {

namespace {

// The names scripts may never send, compared without case; every name beginning "Sec-" as well.
constexpr const char* kBlockedNames[]
    = { "Accept-Ranges", "Age", "Allow", "Allowed", "Connection", "Content-Length", "Content-Location", "Content-Range",
          "ETag", "Host", "Last-Modified", "Location", "Max-Forwards", "Proxy-Authenticate", "Proxy-Authorization",
          "Public", "Range", "Retry-After", "Server", "TE", "Trailer", "Transfer-Encoding", "Upgrade", "URI", "Vary",
          "Via", "Warning", "WWW-Authenticate", "Referer", "GET", "POST", "PUT", "DELETE", "OPTIONS", "TRACE",
          "x-lumen-version", "Accept-Charset", "Accept-Encoding", "Date", "Expect", "Keep-Alive", "User-Agent",
          "CONNECT", "Cookie", "HEAD", "Request-Range", "Proxy-Connection", "Origin", "If-Modified-Since" };
static_assert(sizeof(kBlockedNames) / sizeof(kBlockedNames[0]) == 49);

// Both bounds are inclusive and an empty text passes, so emptiness has to be tested separately.
bool bytesWithin(const std::string& text, unsigned char low, unsigned char high)
{
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < low || byte > high)
            return false;
    }
    return true;
}

struct Header {
    std::string name;
    std::string value;
};

} // namespace

bool isBlockedRequestHeaderName(const std::string& checkedName)
{
    // Comparing four characters makes this a prefix test: "sec-test" matches, "Sec" alone does
    // not.
    if (strncasecmp(checkedName.c_str(), "Sec-", 4) == 0)
        return true;
    for (const char* blocked : kBlockedNames) {
        if (strcasecmp(checkedName.c_str(), blocked) == 0)
            return true;
    }
    return false;
}

RequestHeaderBlock buildRequestHeaderBlock(
    const char* contentType, const RequestHeaderElements* headers, RequestHeaderFilter* filter, bool reportRefusals)
{
    RequestHeaderBlock block;
    auto refuse = [&](const std::string& what) {
        block.text.clear();
        block.contentTypeSet = false;
        block.refused = what;
        return block;
    };

    // Kept in the order of first appearance; sent from the last to the first.
    std::vector<Header> accepted;
    const size_t count = headers ? headers->size() : 0;
    // The bound ignores a last element without a partner: of five elements, the pairs 0-1 and 2-3
    // are read and element 4 is not.
    for (size_t i = 0; i + 1 < count; i += 2) {
        const std::optional<std::string>& name = (*headers)[i];
        const std::optional<std::string>& value = (*headers)[i + 1];
        if (!name || !value || name->empty() || value->empty())
            continue;
        // The lower bound keeps CR and LF out of the value, where they would begin another header
        // line.
        if (!bytesWithin(*value, 32, 126)) {
            if (reportRefusals)
                return refuse(*value);
            continue;
        }
        // Only this copy is rewritten, so "User_Agent" is tested as "User-Agent" and meets the
        // blocked list.
        std::string checked = *name;
        for (char& c : checked) {
            if (c == '_')
                c = '-';
        }
        bool refused = !bytesWithin(checked, 33, 126) || checked.find(':') != std::string::npos;
        if (!refused)
            refused = filter ? filter->refusesName(checked) : isBlockedRequestHeaderName(checked);
        if (refused) {
            if (reportRefusals)
                return refuse(*name);
            continue;
        }
        bool merged = false;
        for (Header& header : accepted) {
            if (strcasecmp(header.name.c_str(), name->c_str()) == 0) {
                // Replacing in place keeps the first spelling and position: A=1, B=2, a=3 becomes
                // A=3, B=2 and is written as B, then A.
                header.value = *value;
                merged = true;
                break;
            }
        }
        if (!merged)
            accepted.push_back({ *name, *value });
    }

    std::string type = kDefaultRequestContentType;
    if (contentType && *contentType) {
        if (bytesWithin(contentType, 32, 126)) {
            type = contentType;
            block.contentTypeSet = true;
        } else if (reportRefusals) {
            return refuse(contentType);
        }
    }

    std::string lines;
    for (auto header = accepted.rbegin(); header != accepted.rend(); ++header) {
        // The type already leads the text, so this header gets no line of its own. It is read
        // after the argument and therefore overrides it.
        if (strcasecmp(header->name.c_str(), "Content-Type") == 0) {
            type = header->value;
            block.contentTypeSet = true;
            continue;
        }
        lines += "\r\n";
        lines += header->name;
        lines += ": ";
        lines += header->value;
    }
    block.text = type + lines;
    return block;
}

} // namespace tapestry
