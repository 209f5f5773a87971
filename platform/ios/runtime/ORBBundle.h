#pragma once

#include <map>
#include <optional>
#include <string>

namespace tapestry {

// The runtime's own resources (not the application's): files in the resource folder or its
// language folders, and localised strings tables, which it keeps once parsed. The runtime's bundle
// is the folder "ORBRuntime.bundle" of the application's bundle root; without one every path lookup
// answers nothing and strings fall back to the value or key.
class ORBBundle {
public:
    // <bundle root>/ORBRuntime.bundle/Versions/1.0; empty without an active descriptor.
    static std::string defaultBundlePath();
    // A new bundle over defaultBundlePath()/Resources.
    static ORBBundle orbbundle();

    ORBBundle() = default;
    explicit ORBBundle(std::string resourcePath)
        : m_resourcePath(std::move(resourcePath))
    {
    }

    const std::string& resourcePath() const { return m_resourcePath; }
    // The resource folder's file of the name; else the first of <language>_<REGION>.lproj/<name> over
    // the preferred languages (given, or the process's); else en.lproj/<name>; else nothing.
    std::optional<std::string> pathForLocalizedResource(
        const std::string& name, const std::string* preferredLanguages = nullptr) const;
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type) const;
    // Nothing is loaded: the interface has no nib.
    bool loadNibNamed(const std::string& name) const;
    // The key's entry of the table ("Localizable" when none is named; the file <table>.strings read
    // as UTF-16 and parsed once); without one the value when it is not empty, else the key.
    std::string localizedString(const std::string& key, const std::string& value, const std::string& table,
        const std::string* preferredLanguages = nullptr);

private:
    std::string m_resourcePath;
    std::map<std::string, std::map<std::string, std::string>> m_tables;
};

} // namespace tapestry
