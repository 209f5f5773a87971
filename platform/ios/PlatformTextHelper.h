#pragma once

#include <cstdint>
#include <mutex>

namespace tapestry {

namespace fonts {
class FontFace;
class MemoryFontSource;
class SystemFontManager;
struct FontFallbackTable;
struct SystemFallbackOwner;
} // namespace fonts

// The process-wide font-engine context: made on first use and kept until the runtime shuts down. It
// installs the font engine when none is, holds the system-font manager (the engine's cache of
// installed faces, its tables purged when the heap asks its listeners to free memory, unless a line
// is being composed) and the fallback font table filled at creation. Embedded font files (DefineFont4) and device fonts
// are served through it.
struct PlatformTextHelper {
public:
    PlatformTextHelper();
    ~PlatformTextHelper();
    PlatformTextHelper(const PlatformTextHelper&) = delete;
    PlatformTextHelper& operator=(const PlatformTextHelper&) = delete;

    // Null when the engine's cache could not be made (creationStatus says why).
    fonts::SystemFontManager* systemFonts() const { return m_systemFonts; }
    fonts::FontFallbackTable* fallbackTable() const { return m_fallback; }
    // 0, or the font engine's status of the failed creation (1 out of memory).
    int32_t creationStatus() const { return m_status; }
    // The text engine's default font: the engine's built-in font (one notdef glyph and no character,
    // so that every character of text in it comes from the fallback fonts), made on the first
    // request and kept while this object lives. Null when it could not be made.
    fonts::FontFace* defaultFace();

private:
    class MemoryListener;
    fonts::SystemFontManager* m_systemFonts = nullptr;
    fonts::SystemFallbackOwner* m_fallbackOwner = nullptr;
    fonts::FontFallbackTable* m_fallback = nullptr;
    MemoryListener* m_listener = nullptr;
    int32_t m_status = 0;
    std::mutex m_defaultLock;
    fonts::MemoryFontSource* m_defaultSource = nullptr;
    fonts::FontFace* m_defaultFace = nullptr;
};

// The process-wide object, created on first use.
PlatformTextHelper* getPlatformTextHelper();
// Frees the object; the next getPlatformTextHelper makes a new one.
void releasePlatformTextHelper();

// A point moved by an offset in one of four rotations: 1 (x - dy, y + dx), 2 (x - dx, y - dy),
// 3 (x + dy, y - dx), any other (x + dx, y + dy).
void rotateOffset(double x, double y, int32_t rotation, double dx, double dy, double& outX, double& outY);

} // namespace tapestry
