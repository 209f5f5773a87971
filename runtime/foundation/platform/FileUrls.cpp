#include "runtime/foundation/platform/FileUrls.h"

#include "runtime/foundation/containers/CStringRoutines.h"

#include <cctype>
#include <filesystem>

namespace tapestry {

namespace {

bool mustEscape(uint8_t byte, std::string_view alsoEscape)
{
    if (byte <= 0x20 || byte >= 0x7F)
        return true;
    static constexpr std::string_view kIllegal = "\"%<>[\\]^`{|}";
    return kIllegal.find(static_cast<char>(byte)) != std::string_view::npos
        || alsoEscape.find(static_cast<char>(byte)) != std::string_view::npos;
}

// The length of "scheme:" at the start of the text, or 0.
size_t schemeLength(std::string_view url)
{
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0])))
        return 0;
    for (size_t i = 1; i < url.size(); ++i) {
        char c = url[i];
        if (c == ':')
            return i + 1;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return 0;
    }
    return 0;
}

} // namespace

std::string percentEscape(std::string_view text, std::string_view alsoEscape)
{
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<uint8_t>(c);
        if (!mustEscape(byte, alsoEscape)) {
            result.push_back(c);
            continue;
        }
        result.push_back('%');
        result.push_back(hexDigitChar(byte >> 4));
        result.push_back(hexDigitChar(byte));
    }
    return result;
}

std::string percentDecode(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t value;
        if (text[i] == '%' && i + 2 < text.size()
            && parseHexPair(static_cast<uint8_t>(text[i + 1]), static_cast<uint8_t>(text[i + 2]), value) == 2) {
            result.push_back(static_cast<char>(value));
            i += 2;
            continue;
        }
        result.push_back(text[i]);
    }
    return result;
}

std::string expandTilde(std::string_view path, std::string_view home)
{
    if (path == "~" || path.starts_with("~/"))
        return std::string(home) + std::string(path.substr(1));
    return std::string(path);
}

std::optional<std::string> fileUrlToPath(std::string_view url)
{
    std::string_view rest = url;
    if (size_t scheme = schemeLength(url)) {
        rest = url.substr(scheme);
        if (rest.starts_with("//")) {
            // Skip the authority; the path starts at the next "/".
            size_t slash = rest.find('/', 2);
            rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
        }
    }
    std::string decoded = percentDecode(rest);
    if (decoded.find('\0') != std::string::npos)
        return std::nullopt;
    if (decoded.empty())
        return decoded;
    std::string normal = std::filesystem::path(decoded).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

} // namespace tapestry
