#pragma once

#include "runtime/fonts/system/PlatformFonts.h"

#include <string>
#include <vector>

namespace tapestry::host {

// The installed fonts through fontconfig: a font by PostScript or family name gives a file and a
// face index (collections too), mapped read-only, its sfnt tables handed out by tag. Only an exact
// name, or a phone font name of our mapping table (served by an installed Debian face), is found; a
// phone font name whose Debian face is missing takes the installed face fontconfig matches best to
// its kind and style, so it is found whenever any font is installed.
class FontconfigFontService final : public fonts::PlatformFontService {
public:
    FontconfigFontService();
    ~FontconfigFontService() override;
    FontconfigFontService(const FontconfigFontService&) = delete;
    FontconfigFontService& operator=(const FontconfigFontService&) = delete;

    std::unique_ptr<fonts::PlatformFont> createFont(const std::string& name) override;
    // The installed name a phone font name maps to, or the name itself.
    static std::string mappedName(const std::string& name);

private:
    // The service's own fontconfig configuration (the installed fonts), null when it cannot load.
    void* m_config;
};

// The family names of the installed faces (each face's first family name), sorted, each once.
std::vector<std::string> installedFontFamilies();
// The PostScript names of the installed faces of a family (any of a face's family names, compared
// as fontconfig compares them), sorted, each once.
std::vector<std::string> installedFacesOfFamily(const std::string& family);
// Whether an installed face has the name as its PostScript or one of its family names.
bool installedFaceExists(const std::string& name);

} // namespace tapestry::host
