// The runtime's resource bundle: resource paths over the language folders and the strings tables.

#include "platform/ios/runtime/ORBBundle.h"

#include "platform/ios/CTAppDescriptor.h"
#include "runtime/foundation/platform/LocaleId.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tapestry {

namespace {

void appendCodePoint(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string utf16ToUtf8(const std::string& bytes, size_t start, bool bigEndian)
{
    std::string out;
    auto unitAt = [&](size_t i) {
        auto a = static_cast<uint8_t>(bytes[i]);
        auto b = static_cast<uint8_t>(bytes[i + 1]);
        return static_cast<uint32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    };
    for (size_t i = start; i + 1 < bytes.size(); i += 2) {
        uint32_t unit = unitAt(i);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            uint32_t low = unitAt(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                appendCodePoint(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendCodePoint(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
    }
    return out;
}

bool isFile(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    return (std::filesystem::path(folder) / name).string();
}

// The strings-table reader: a cursor over the text.
class StringsReader {
public:
    explicit StringsReader(const std::string& text)
        : m_text(text)
    {
    }

    bool read(std::map<std::string, std::string>& table)
    {
        while (skipSpaceAndComments()) {
            std::string key;
            if (!readString(key))
                return false;
            if (!skipSpaceAndComments())
                return false;
            std::string value = key;
            if (m_text[m_pos] == '=') {
                ++m_pos;
                if (!skipSpaceAndComments() || !readString(value) || !skipSpaceAndComments())
                    return false;
            }
            if (m_text[m_pos] != ';')
                return false;
            ++m_pos;
            table[key] = value;
        }
        return m_ok;
    }

private:
    // False at the end of the text (or inside an unterminated comment, which fails the read).
    bool skipSpaceAndComments()
    {
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++m_pos;
            } else if (m_text.compare(m_pos, 2, "/*") == 0) {
                size_t end = m_text.find("*/", m_pos + 2);
                if (end == std::string::npos) {
                    m_ok = false;
                    m_pos = m_text.size();
                    return false;
                }
                m_pos = end + 2;
            } else if (m_text.compare(m_pos, 2, "//") == 0) {
                size_t end = m_text.find('\n', m_pos);
                m_pos = end == std::string::npos ? m_text.size() : end + 1;
            } else {
                return true;
            }
        }
        return false;
    }

    static bool isWordCharacter(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$'
            || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool readString(std::string& out)
    {
        out.clear();
        if (m_text[m_pos] != '"') {
            size_t start = m_pos;
            while (m_pos < m_text.size() && isWordCharacter(m_text[m_pos]))
                ++m_pos;
            out = m_text.substr(start, m_pos - start);
            return !out.empty();
        }
        ++m_pos;
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos++];
            if (c == '"')
                return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_pos >= m_text.size())
                return false;
            char e = m_text[m_pos++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'U':
            case 'u': {
                uint32_t code = 0;
                for (int i = 0; i < 4; ++i) {
                    int digit = m_pos < m_text.size() ? hexValue(m_text[m_pos]) : -1;
                    if (digit < 0)
                        return false;
                    code = code << 4 | static_cast<uint32_t>(digit);
                    ++m_pos;
                }
                appendCodePoint(out, code >= 0xD800 && code < 0xE000 ? 0xFFFD : code);
                break;
            }
            default: out += e; break;
            }
        }
        return false;
    }

    const std::string& m_text;
    size_t m_pos = 0;
    bool m_ok = true;
};

} // namespace

std::string decodeResourceText(const std::string& bytes)
{
    auto byte = [&](size_t i) { return i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : 0x100; };
    if (byte(0) == 0xFE && byte(1) == 0xFF)
        return utf16ToUtf8(bytes, 2, true);
    if (byte(0) == 0xFF && byte(1) == 0xFE)
        return utf16ToUtf8(bytes, 2, false);
    if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
        return bytes.substr(3);
    if (bytes.size() >= 2 && byte(0) != 0 && byte(1) == 0)
        return utf16ToUtf8(bytes, 0, false);
    if (bytes.size() >= 2 && byte(0) == 0 && byte(1) != 0)
        return utf16ToUtf8(bytes, 0, true);
    return bytes;
}

std::optional<std::map<std::string, std::string>> parseStringsTable(const std::string& text)
{
    std::map<std::string, std::string> table;
    StringsReader reader(text);
    if (!reader.read(table))
        return std::nullopt;
    return table;
}

std::string ORBBundle::defaultBundlePath()
{
    CTAppDescriptor* descriptor = CTAppDescriptor::activeDescriptor();
    if (!descriptor || descriptor->bundlePath().empty())
        return {};
    std::filesystem::path path = std::filesystem::path(descriptor->bundlePath()) / "ORBRuntime.bundle";
    std::error_code error;
    if (!std::filesystem::is_directory(path, error))
        return {};
    return (path / "Versions" / "1.0").string();
}

ORBBundle ORBBundle::orbbundle()
{
    std::string base = defaultBundlePath();
    return ORBBundle(base.empty() ? std::string() : joinPath(base, "Resources"));
}

std::optional<std::string> ORBBundle::pathForLocalizedResource(
    const std::string& name, const std::string* preferredLanguages) const
{
    if (m_resourcePath.empty() || name.empty())
        return std::nullopt;
    std::string direct = joinPath(m_resourcePath, name);
    if (isFile(direct))
        return direct;
    std::string list = preferredLanguages ? *preferredLanguages : tapestry::preferredLanguages();
    for (size_t start = 0; start < list.size();) {
        size_t end = std::min(list.find(';', start), list.size());
        std::string entry = list.substr(start, end - start);
        start = end + 1;
        LocaleId locale;
        if (entry.empty() || !locale.parse(entry.c_str()))
            continue;
        std::string path = joinPath(joinPath(m_resourcePath, locale.format('_') + ".lproj"), name);
        if (isFile(path))
            return path;
    }
    std::string english = joinPath(joinPath(m_resourcePath, "en.lproj"), name);
    if (isFile(english))
        return english;
    return std::nullopt;
}

std::optional<std::string> ORBBundle::pathForResource(const std::string& name, const std::string& type) const
{
    return pathForLocalizedResource(type.empty() ? name : name + "." + type);
}

bool ORBBundle::loadNibNamed(const std::string& name) const
{
    (void)pathForResource(name, "nib");
    return false;
}

std::string ORBBundle::localizedString(
    const std::string& key, const std::string& value, const std::string& table, const std::string* preferredLanguages)
{
    std::string file = (table.empty() ? std::string("Localizable") : table) + ".strings";
    auto cached = m_tables.find(file);
    if (cached == m_tables.end()) {
        if (std::optional<std::string> path = pathForLocalizedResource(file, preferredLanguages)) {
            std::ifstream stream(*path, std::ios::binary);
            std::ostringstream bytes;
            bytes << stream.rdbuf();
            if (stream || stream.eof()) {
                if (auto parsed = parseStringsTable(decodeResourceText(bytes.str())))
                    cached = m_tables.emplace(file, std::move(*parsed)).first;
            }
        }
    }
    if (cached != m_tables.end()) {
        auto entry = cached->second.find(key);
        if (entry != cached->second.end())
            return entry->second;
    }
    return value.empty() ? key : value;
}

} // namespace tapestry
