// The runtime's resource bundle: resource paths over the language folders and the strings tables.

#include "platform/ios/runtime/ORBBundle.h"

#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/runtime/RuntimeResourceText.h"
#include "runtime/foundation/platform/LocaleId.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tapestry {

namespace {

bool isFile(const std::string& path)
{
    std::error_code error;
    // The error-code form makes an unreadable or missing path answer false instead of throwing.
    return std::filesystem::is_regular_file(path, error);
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    return (std::filesystem::path(folder) / name).string();
}

} // namespace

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
    // An empty base stays empty, since joining it would give the relative path "Resources", looked
    // up in the working directory. pathForLocalizedResource takes the empty path as having no
    // bundle.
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
    // A null pointer asks for the process's languages, whereas a given empty list means none and
    // leads straight to the English folder.
    std::string list = preferredLanguages ? *preferredLanguages : tapestry::preferredLanguages();
    for (size_t start = 0; start < list.size();) {
        // The last entry has no ';' after it, so npos is cut to the list's size. For "fr;de" the
        // ends are 2 and 5 and the next starts 3 and 6, which ends the loop; uncut, npos + 1 would
        // wrap to 0 and start over.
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
    // The looked-up path is discarded, so the answer is false whether or not the file exists.
    return false;
}

std::string ORBBundle::localizedString(
    const std::string& key, const std::string& value, const std::string& table, const std::string* preferredLanguages)
{
    std::string file = (table.empty() ? std::string("Localizable") : table) + ".strings";
    // Tables are kept under the file name alone, so the language list matters only until the table
    // has been parsed. A table that was not found or did not parse is not remembered, and the next
    // call tries again.
    auto cached = m_tables.find(file);
    if (cached == m_tables.end()) {
        if (std::optional<std::string> path = pathForLocalizedResource(file, preferredLanguages)) {
            std::ifstream stream(*path, std::ios::binary);
            std::ostringstream bytes;
            bytes << stream.rdbuf();
            // A file that could not be opened has its fail state set without end of file, and is
            // skipped here.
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
    // With key "ok" and no entry, the value "Done" gives "Done" and an empty value gives "ok".
    return value.empty() ? key : value;
}

} // namespace tapestry
