/*
 * Works out how a stream's request is shaped and how it goes on after a redirect: header lines,
 * method, timeout, Referer and next URL. The functions keep no state between calls and open
 * nothing themselves. Those that read header text cut it alike: lines end at "\r\n", the last may
 * lack it, and a line without a colon is skipped. wireRequestHeaders passes over the script's
 * Referer line, so what requestReferer picks reaches the wire only through
 * URLStreamRequest::referer.
 */
#include "runtime/net/URLStream.h"

#include "runtime/net/CaseText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace tapestry {

namespace {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Sets the header, dropping every earlier line of that name.
void replaceHeader(HeaderList& headers, const char* name, const std::string& value)
{
    // Names are matched without regard to case, and the new line goes to the end, so a replaced
    // header also changes its place.
    headers.erase(
        std::remove_if(headers.begin(), headers.end(),
            [name](const std::pair<std::string, std::string>& line) { return equalsNoCase(line.first, name); }),
        headers.end());
    headers.emplace_back(name, value);
}

} // namespace

std::vector<std::string> customHeaderNames(const std::string& headerText)
{
    std::vector<std::string> names;
    for (size_t start = 0; start < headerText.size();) {
        size_t end = headerText.find("\r\n", start);
        std::string line = headerText.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? headerText.size() : end + 2;
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            continue;
        std::string name = line.substr(0, colon);
        // Blanks before the colon are cut, so "Content-Type : x" is still recognised and left out.
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.pop_back();
        if (!name.empty() && strcasecmp(name.c_str(), "Content-Type") != 0)
            names.push_back(name);
    }
    return names;
}

std::string defaultRequestUserAgent(const std::string& language)
{
    return "Mozilla/5.0 (iOS; U; " + language + ") AppleWebKit/533.19.4 (KHTML, like Gecko) VexorORB/23.0";
}

std::string changedStreamUrl(const std::string& currentUrl, const char* newUrl)
{
    std::string target = newUrl ? newUrl : "";
    size_t query = currentUrl.find('?');
    // Done before the "mhtml:" cut, so a query added behind a '!' is cut off with it. From
    // "/a?x=1" the new URL "/b" gives "/b?x=1", while "/b?y=2" stays as it is.
    if (target.find('?') == std::string::npos && query != std::string::npos)
        target += currentUrl.substr(query);
    size_t start = target.find_first_not_of(" \t\r\n\f\v");
    static constexpr char kMhtml[] = "mhtml:";
    if (start != std::string::npos && target.compare(start, sizeof(kMhtml) - 1, kMhtml) == 0) {
        // Leading blanks go only for a lower-case "mhtml:" target: " mhtml:f!g" becomes "mhtml:f",
        // while other targets keep theirs.
        target.erase(0, start);
        size_t bang = target.find('!');
        if (bang != std::string::npos)
            target.erase(bang);
    }
    return target;
}

std::string normaliseRequestMethod(const std::string& method, bool binaryBody, int32_t apiVersion)
{
    if (equalsNoCase(method, "GET"))
        return "GET";
    bool post = equalsNoCase(method, "POST");
    if (!method.empty() && !post)
        return method;
    // With a text body, "POST" is sent as "GET" at version 7 and as "POST" at version 8, and an
    // empty method is "GET" at both.
    return binaryBody || (post && apiVersion > 7) ? "POST" : "GET";
}

bool followRedirectMethod(std::string& method, int32_t status)
{
    if (equalsNoCase(method, "POST")) {
        // The method is left untouched when the redirect is not followed.
        if (status == 307)
            return false;
        method = "GET";
        return true;
    }
    if (equalsNoCase(method, "GET") || equalsNoCase(method, "HEAD"))
        return true;
    return false;
}

double requestTimeoutSeconds(int32_t apiVersion, double idleTimeoutMs)
{
    if (apiVersion < 6)
        return 0;
    if (apiVersion < 8)
        return 3600;
    // NaN and negative timeouts leave the system's.
    if (!(idleTimeoutMs > 0))
        return 0;
    // From version 8 on, 1500 ms give 1.5 seconds.
    return idleTimeoutMs / 1000;
}

bool refererAllowed(const std::string& requestUrl, const std::string& pageUrl)
{
    if (pageUrl.empty())
        return false;
    if (startsWithNoCase(pageUrl, "https:"))
        return startsWithNoCase(requestUrl, "https:");
    // An "http:" page may be named to an "https:" request as well. A page of another scheme, such
    // as "file:", is not named.
    return startsWithNoCase(pageUrl, "http:") || startsWithNoCase(pageUrl, "app:")
        || startsWithNoCase(pageUrl, "app-storage:");
}

std::string requestReferer(const std::string& headerText, bool scriptRefererApproved, const std::string& requestUrl,
    const std::string& pageUrl)
{
    if (scriptRefererApproved) {
        for (size_t start = 0; start < headerText.size();) {
            size_t end = headerText.find("\r\n", start);
            std::string line = headerText.substr(start, end == std::string::npos ? std::string::npos : end - start);
            start = end == std::string::npos ? headerText.size() : end + 2;
            size_t colon = line.find(':');
            if (colon == std::string::npos || !equalsNoCase(line.substr(0, colon), "Referer"))
                continue;
            // A Referer line with no value is passed over; the search goes on with later lines and
            // ends at the page's URL.
            size_t value = line.find_first_not_of(' ', colon + 1);
            if (value != std::string::npos)
                return line.substr(value);
        }
    }
    return refererAllowed(requestUrl, pageUrl) ? pageUrl : std::string();
}

HeaderList wireRequestHeaders(const URLStreamRequest& request, bool& cacheOff)
{
    cacheOff = false;
    HeaderList headers;
    bool hasBody = !request.body.empty();
    bool sawContentType = false;
    const std::string& text = request.headers;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find("\r\n", start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 2;
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            continue;
        std::string name = line.substr(0, colon);
        size_t value = line.find_first_not_of(' ', colon + 1);
        std::string content = value == std::string::npos ? std::string() : line.substr(value);
        if (equalsNoCase(name, "Content-Type") && !sawContentType) {
            sawContentType = true;
            // Without a body the line is dropped unless the request gave the type itself. It
            // counts as seen either way, so the default below is not added.
            if (hasBody || request.contentTypeGiven)
                replaceHeader(headers, "Content-Type", content);
            continue;
        }
        // A script's Referer is never sent as written: the caller's context decides it.
        if (equalsNoCase(name, "Referer"))
            continue;
        for (const char* conditional :
            { "If-None-Match", "If-Modified-Since", "If-Match", "If-Range", "If-Unmodified-Since", "Range" }) {
            // The header itself is still sent; only the flag changes, and only for a request that
            // uses the cache.
            if (request.useCache && equalsNoCase(name, conditional))
                cacheOff = true;
        }
        headers.emplace_back(std::move(name), std::move(content));
    }
    if (!sawContentType && hasBody)
        replaceHeader(
            headers, "Content-Type", request.bodyIsAmf ? "application/x-amf" : "application/x-www-form-urlencoded");
    // Set after the script's lines have been copied, so that a "User-Agent" or "x-lumen-version"
    // of its own is replaced.
    replaceHeader(headers, "User-Agent", request.userAgent.empty() ? defaultRequestUserAgent() : request.userAgent);
    if (!request.referer.empty())
        replaceHeader(headers, "Referer", request.referer);
    replaceHeader(headers, "x-lumen-version", kRuntimeVersionHeader);
    return headers;
}

} // namespace tapestry
