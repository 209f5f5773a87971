#pragma once

#include "runtime/fonts/textlayout/Shaping.h"

namespace tapestry::fonts {

class SystemFontManager;

// Adds the phone's fallback font names by script, block class and locale to a table.
bool fillFallbackTable(FontFallbackTable& table, int32_t& errorWord);

// The owner that resolves fallback names through the system-font manager (regular style).
struct SystemFallbackOwner : FontFallbackOwner {
    explicit SystemFallbackOwner(SystemFontManager& fonts);
    SystemFontManager* manager;
};

} // namespace tapestry::fonts
