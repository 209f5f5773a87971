// The font and text colour of a native text control.

#include "platform/ios/view/StageTextFont.h"

#include "platform/host/fonts/FontconfigFontService.h"
#include "platform/ios/text/DeviceFontNames.h"
#include "runtime/fonts/system/SystemFonts.h"

#include <cmath>

namespace tapestry {

namespace {

// The search is case-sensitive and matches anywhere in the name: "Bold" is found in
// "Helvetica-BoldOblique" but not in "Semibold".
bool containsAny(const std::string& name, std::initializer_list<const char*> parts)
{
    for (const char* part : parts) {
        if (name.find(part) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

double stageTextFontPoints(int32_t fontSize, double screenScale, double stageScale)
{
    // A zero screen scale gives size 0 instead of a division by zero. Size 25 at screen scale 2 is
    // cut from 12.5 to 12; at stage scale 1.3 that makes 15.6, and adding 0.5 before the cut
    // rounds it to 16.
    float divided = screenScale != 0 ? std::trunc(static_cast<float>(fontSize) / static_cast<float>(screenScale)) : 0;
    return std::trunc(stageScale * static_cast<double>(divided) + 0.5);
}

std::string stageTextSystemFontName(const std::string& systemFontName)
{
    if (asciiCaseEqual(systemFontName, ".HelveticaNeueUI")
        || asciiCaseEqual(systemFontName, ".HelveticaNeueInterface-Regular"))
        return "Helvetica Neue";
    if (asciiCaseEqual(systemFontName, ".SFUIText") || asciiCaseEqual(systemFontName, ".SFUIText-Regular"))
        return "SFUIText";
    return systemFontName;
}

StageTextFont chooseStageTextFont(const StageTextFontRequest& request, const std::string& systemFontName,
    const std::function<std::vector<std::string>(const std::string&)>& facesOfFamily,
    const std::function<bool(const std::string&)>& faceExists)
{
    std::string family = request.family.empty() ? stageTextSystemFontName(systemFontName) : request.family;
    family = mapDeviceFontName(family);
    const char* styled = fonts::mapFontAlias(family.c_str(), request.bold, request.italic);
    // A null answer from the alias table keeps the plain family name, which is what lets the face
    // search below run.
    std::string name = styled ? styled : family;
    if ((request.bold || request.italic) && asciiCaseEqual(name, family) && facesOfFamily) {
        // Bit 1 stands for bold and bit 2 for italic. The comparison is exact, so a bold request
        // (1) passes over "Helvetica-BoldOblique" (3) and goes on to a face that is only bold.
        int wanted = (request.bold ? 1 : 0) + (request.italic ? 2 : 0);
        for (const std::string& face : facesOfFamily(family)) {
            int style = (containsAny(face, { "Bold", "Wide", "Medium", "Black" }) ? 1 : 0)
                + (containsAny(face, { "Italic", "Oblique" }) ? 2 : 0);
            if (style == wanted) {
                name = face;
                break;
            }
        }
    }
    StageTextFont font;
    font.name = name;
    // An empty name counts as missing without being looked up. Without faceExists the name is kept
    // unchecked, even when empty. The fallback stores systemFontName as it was passed in, not its
    // mapped form.
    if (faceExists && (name.empty() || !faceExists(name))) {
        font.name = systemFontName;
        font.systemFont = true;
    }
    font.points = stageTextFontPoints(request.fontSize, request.screenScale, request.stageScale);
    // The colour is unpacked from 0xAARRGGBB: 0x80FF0000 gives red 1, green and blue 0, and alpha
    // 128/255, about 0.5.
    font.red = ((request.color >> 16) & 0xFF) / 255.0;
    font.green = ((request.color >> 8) & 0xFF) / 255.0;
    font.blue = (request.color & 0xFF) / 255.0;
    font.alpha = ((request.color >> 24) & 0xFF) / 255.0;
    return font;
}

StageTextFont chooseInstalledStageTextFont(const StageTextFontRequest& request, const std::string& systemFontName)
{
    return chooseStageTextFont(request, systemFontName, host::installedFacesOfFamily, host::installedFaceExists);
}

} // namespace tapestry
