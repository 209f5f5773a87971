#pragma once

#include "runtime/classic/ScriptArgs.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tapestry {

struct MovieTextRenderer;

// setAdvancedAntiAliasingTable of the older scripting model: the movie's table of (name, style) is
// found or made and filled from the table object's elements (objects only; the members "fontSize",
// "insideCutoff" and "outsideCutoff" replace the defaults 16, 0.5 and -0.56 when numeric). A table
// that is not an object fills nothing. True when rows were installed (the movie's root is redrawn).
bool applyAdvancedAntiAliasingTableLegacy(
    MovieTextRenderer& movie, const std::string& name, int32_t style, int32_t colorType, const ScriptValue& table);

// One call of the older model's TextRenderer object (native groups 2150 and 2151), dispatched on the
// method index: 0 and 1 set a table, 2 and 3 get and set the anti-alias override, 4 and 5 maxLevel,
// 10 and 11 the display mode. Setters ignore arguments of the wrong kind.
struct LegacyTextRendererCall {
    static constexpr int32_t kNativeGroups[2] = { 2150, 2151 };

    int32_t method = 0;
    std::vector<ScriptValue> arguments;
    ScriptValue result;
    // The player's current movie's settings, and those of the movie of the call's target object (null:
    // the current movie's); null when there is no movie.
    MovieTextRenderer* currentMovie = nullptr;
    MovieTextRenderer* targetMovie = nullptr;
    // Marks the current movie's root for redraw, and every display list's root.
    std::function<void()> redrawCurrentMovie;
    std::function<void()> redrawDisplayLists;
};

// Before dispatch: an object first argument of method 5 becomes its number, of method 3 its text.
void coerceTextRendererArguments(LegacyTextRendererCall& call);
// Runs the call under the glyph cache context's lock (the context is made first).
void textRendererLegacyNative(LegacyTextRendererCall& call);

} // namespace tapestry
