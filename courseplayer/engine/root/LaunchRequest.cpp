// The reading of a launch request's argument: unescaped whole, then split into name=value pairs.

#include "courseplayer/engine/root/LaunchRequest.h"

#include <cstddef>
#include <cstdint>

namespace tapestry::engine {

namespace {

// UTF-8 into UTF-16 code units; a malformed sequence gives U+FFFD per byte.
std::u16string toUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<uint8_t>(text[i]);
        uint32_t cp = 0xFFFD;
        size_t length = 1;
        if (byte < 0x80) {
            cp = byte;
        } else {
            size_t need = 0;
            if (byte >= 0xC2 && byte <= 0xDF)
                need = 2;
            else if (byte >= 0xE0 && byte <= 0xEF)
                need = 3;
            else if (byte >= 0xF0 && byte <= 0xF4)
                need = 4;
            if (need && i + need <= text.size()) {
                uint32_t value = byte & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
                bool ok = true;
                for (size_t k = 1; k < need; ++k) {
                    auto next = static_cast<uint8_t>(text[i + k]);
                    if ((next & 0xC0) != 0x80) {
                        ok = false;
                        break;
                    }
                    value = (value << 6) | (next & 0x3F);
                }
                uint32_t least = need == 2 ? 0x80 : need == 3 ? 0x800 : 0x10000;
                if (ok && value >= least && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
                    cp = value;
                    length = need;
                }
            }
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += length;
    }
    return out;
}

void appendCodePointUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string toUtf8(const std::u16string& units)
{
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00
            && units[i + 1] <= 0xDFFF) {
            appendCodePointUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendCodePointUtf8(out, 0xFFFD);
        } else {
            appendCodePointUtf8(out, unit);
        }
    }
    return out;
}

int hexValue(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The value of `count` hex digits at `at`, or -1.
int32_t hexRun(const std::u16string& units, size_t at, size_t count)
{
    if (at + count > units.size())
        return -1;
    int32_t value = 0;
    for (size_t k = 0; k < count; ++k) {
        int digit = hexValue(units[at + k]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

std::string_view queryOf(std::string_view unescaped)
{
    size_t mark = unescaped.find('?');
    return mark == std::string_view::npos ? unescaped : unescaped.substr(mark + 1);
}

// Calls `each` with every "&"-separated segment of the query.
template <class Each> void forEachSegment(std::string_view query, Each each)
{
    size_t start = 0;
    while (true) {
        size_t end = query.find('&', start);
        each(query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return;
        start = end + 1;
    }
}

bool isCredential(std::string_view name) { return name == "auth" || name == "content_token"; }

} // namespace

std::string unescapeLaunchText(std::string_view text)
{
    std::u16string units = toUtf16(text);
    std::u16string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        char16_t unit = units[i];
        if (unit == '%') {
            int32_t value = -1;
            if (i + 1 < units.size() && units[i + 1] == 'u' && (value = hexRun(units, i + 2, 4)) >= 0) {
                out.push_back(static_cast<char16_t>(value));
                i += 5;
                continue;
            }
            if ((value = hexRun(units, i + 1, 2)) >= 0) {
                out.push_back(static_cast<char16_t>(value));
                i += 2;
                continue;
            }
        }
        out.push_back(unit);
    }
    return toUtf8(out);
}

std::vector<LaunchPair> launchPairs(std::string_view unescaped)
{
    std::vector<LaunchPair> pairs;
    forEachSegment(queryOf(unescaped), [&](std::string_view segment) {
        size_t equals = segment.find('=');
        if (equals == std::string_view::npos || equals == 0)
            return;
        pairs.push_back({ std::string(segment.substr(0, equals)), std::string(segment.substr(equals + 1)) });
    });
    return pairs;
}

std::string maskedLaunchText(std::string_view unescaped)
{
    size_t mark = unescaped.find('?');
    std::string out(mark == std::string_view::npos ? std::string_view() : unescaped.substr(0, mark + 1));
    bool first = true;
    forEachSegment(queryOf(unescaped), [&](std::string_view segment) {
        if (!first)
            out += '&';
        first = false;
        size_t equals = segment.find('=');
        if (equals != std::string_view::npos && equals > 0 && isCredential(segment.substr(0, equals))) {
            out.append(segment.substr(0, equals + 1));
            out += "****";
        } else {
            out.append(segment);
        }
    });
    return out;
}

bool isPlainAbsolutePath(std::string_view path) { return !path.empty() && path[0] == '/' && path.substr(0, 2) != "//"; }

LaunchRequest readLaunchRequest(std::string_view argument, const LaunchParameterSink& accept)
{
    LaunchRequest request;
    std::string unescaped = unescapeLaunchText(argument);
    request.traceText = maskedLaunchText(unescaped);
    for (LaunchPair& pair : launchPairs(unescaped)) {
        if (pair.name == "path") {
            request.path = std::move(pair.value);
        } else if (pair.name == "tincan") {
            request.tinCan = pair.value == "true";
        } else if (pair.name == "download") {
            request.download = pair.value == "true";
        } else if (pair.name == "bulkimport") {
            request.bulkImport = pair.value == "true";
            request.bulkImportTexts.push_back(std::move(pair.value));
        } else if (accept && !accept(pair.name, pair.value)) {
            request.rejected = pair.name;
            break;
        }
    }
    return request;
}

} // namespace tapestry::engine
