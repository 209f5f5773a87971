#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tapestry {

namespace fonts {
class FontFace;
struct FontFallbackTable;
} // namespace fonts

class RasterTarget;
struct SRECT;
// The shell's text service object, through which embedded font files (DefineFont4) are served; the
// movie layer only keeps pointers to it.
struct PlatformTextHelper;

// A clip scope the shell opened for device text; it closes when released.
class ShellClipScope {
public:
    virtual ~ShellClipScope() = default;
};

// What the movie layer asks of the phone shell: the clip scope in force while device text is drawn
// into a surface (the render driver opens one around the drawing of a frame with text fields), and
// the process-wide text service object. A player's platform services carry them (the stage lends its
// client's); without them the render driver opens no scope and embedded fonts get no text service.
class ShellServices {
public:
    virtual ~ShellServices() = default;

    // Opens a scope over the surface clipped to the rectangle in pixels (the whole surface without
    // one); it closes when released. None by default.
    virtual std::unique_ptr<ShellClipScope> openClipScope(RasterTarget* /*surface*/, const SRECT* /*clip*/)
    {
        return nullptr;
    }
    // The process-wide text service object (none by default).
    virtual PlatformTextHelper* textHelper() { return nullptr; }
    // The font engine's status of making the text service: 0 when it was made (or the shell has
    // none), else the status of the failure (class 1: out of memory).
    virtual int32_t textServiceStatus() { return 0; }
    // The device's font family names (each at most 256 bytes of UTF-8, none starting with '.'),
    // for the font enumeration of scripts; a shell without device fonts lists none.
    virtual std::vector<std::string> deviceFontFamilies() { return {}; }
    // The text engine's device fonts: the face of an installed font for a movie's font name (its
    // generic names mapped to the phone's fonts) in a style, the face used when no name gives one,
    // and the fallback fonts by script; none by default.
    virtual fonts::FontFace* textEngineDeviceFace(const std::string& /*name*/, bool /*bold*/, bool /*italic*/)
    {
        return nullptr;
    }
    virtual fonts::FontFace* textEngineDefaultFace() { return nullptr; }
    // Whether the platform scales fonts non-linearly (glyphs measured with the device's hinted
    // metrics), which text engine blocks that ask for it follow; no by default, as on the phone.
    virtual bool scalesFontsNonLinearly() { return false; }
    virtual const fonts::FontFallbackTable* textEngineFallbackTable() { return nullptr; }
};

} // namespace tapestry
