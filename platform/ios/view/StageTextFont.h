#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tapestry {

// What a native text control's font comes from: the StageText's family (empty for the system
// font), size in stage pixels, style, colour (0xAARRGGBB) and the stage's and screen's scales.
struct StageTextFontRequest {
    std::string family;
    int32_t fontSize = 12;
    bool bold = false;
    bool italic = false;
    uint32_t color = 0xFF000000;
    double stageScale = 1;
    double screenScale = 1;
};

// The control's font: the face name (the system font when the platform has no such face), the
// size in points and the text colour's components (each 0 to 1).
struct StageTextFont {
    std::string name;
    // The chosen face does not exist here: the control shows the system font at the size.
    bool systemFont = false;
    double points = 0;
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;
};

// The size in points: trunc(stageScale x trunc(fontSize / screenScale) + 0.5), the inner division
// in single precision.
double stageTextFontPoints(int32_t fontSize, double screenScale, double stageScale);

// The system font's name as the control asks for it by name (the system's private UI faces are
// asked for by their family).
std::string stageTextSystemFontName(const std::string& systemFontName);

// Chooses the control's font: the device font names mapped to installed families, the styled-face
// table's face for the style, else the first face of the family (facesOfFamily lists them in
// order) whose name says exactly the requested style ("Bold", "Wide", "Medium", "Black" for bold;
// "Italic", "Oblique" for italic), else the family itself. When faceExists is given and answers false
// for the chosen name, the control falls back to the system font (named systemFontName).
StageTextFont chooseStageTextFont(const StageTextFontRequest& request, const std::string& systemFontName,
    const std::function<std::vector<std::string>(const std::string&)>& facesOfFamily,
    const std::function<bool(const std::string&)>& faceExists = {});
// The same over the faces installed on this machine.
StageTextFont chooseInstalledStageTextFont(const StageTextFontRequest& request, const std::string& systemFontName);

} // namespace tapestry
