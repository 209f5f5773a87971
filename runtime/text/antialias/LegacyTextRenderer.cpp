// The older scripting model's TextRenderer object: its table setter and its single native.

#include "runtime/text/antialias/LegacyTextRenderer.h"

#include "runtime/text/antialias/CSMTables.h"
#include "runtime/text/antialias/Crisp.h"

#include <mutex>

namespace tapestry {

bool applyAdvancedAntiAliasingTableLegacy(
    MovieTextRenderer& movie, const std::string& name, int32_t style, int32_t colorType, const ScriptValue& table)
{
    // Font characters keep no table of their own yet, so there is no cached table to drop.
    FontCSMTable* rows = movie.tables.findOrCreate(name, style);
    // The old rows go even when table is not an object, so such a call leaves the table of (name,
    // style) empty and returns false. An object without usable elements returns true with no rows.
    rows->clearEntries();
    if (!table.isObject())
        return false;
    // No conversion takes place: a string such as "12" counts as missing and gives the fallback.
    auto number = [](const ScriptValue* value, float fallback) {
        return value && value->kind == ScriptValue::Kind::Number ? static_cast<float>(value->number) : fallback;
    };
    for (const ScriptValue& element : table.elements) {
        if (!element.isObject())
            continue;
        rows->entries.push_back(
            { number(element.member("fontSize"), 16.0f), colorType, number(element.member("insideCutoff"), 0.5f),
                number(element.member("outsideCutoff"), -0.56f), 1.0f, 0, 0 });
    }
    return true;
}

void coerceTextRendererArguments(LegacyTextRendererCall& call)
{
    if (call.arguments.empty() || !call.arguments[0].isObject())
        return;
    ScriptValue& first = call.arguments[0];
    // Method 3 takes nothing but a string, so without this step an object argument would be
    // ignored.
    if (call.method == 5)
        first = ScriptValue::fromNumber(scriptValueToNumber(first));
    else if (call.method == 3)
        first = ScriptValue::fromString(scriptValueToString(first));
}

namespace {

bool isString(const ScriptValue& value) { return value.kind == ScriptValue::Kind::String; }

void redraw(const std::function<void()>& callback)
{
    if (callback)
        callback();
}

} // namespace

void textRendererLegacyNative(LegacyTextRendererCall& call)
{
    Crisp& crisp = Crisp::get();
    // Held to the end, the redraw callbacks included; the mutex is recursive, so a callback may
    // take it again on this thread.
    std::lock_guard<std::recursive_mutex> guard(Crisp::lock());
    const std::vector<ScriptValue>& args = call.arguments;
    MovieTextRenderer* movie = call.currentMovie;
    switch (call.method) {
    case 0:
        // Method 0 sets the result to a default value and then does the work of method 1, which
        // leaves the result as it was.
        call.result = ScriptValue();
        [[fallthrough]];
    case 1:
        if (args.size() >= 4 && isString(args[0]) && isString(args[1]) && isString(args[2]) && args[3].isObject()
            && movie) {
            // Any text other than "light" gives colour type 0.
            if (applyAdvancedAntiAliasingTableLegacy(
                    *movie, args[0].text, csmStyleIndex(args[1].text, true), args[2].text == "light" ? 1 : 0, args[3]))
                redraw(call.redrawCurrentMovie);
        }
        break;
    case 2: {
        // Without a movie the answer is that of default settings, kept in one object made at the
        // first such call.
        static const MovieTextRenderer defaults;
        call.result = ScriptValue::fromString((movie ? movie : &defaults)->antiAliasTypeName());
    } break;
    case 3:
        if (!args.empty() && isString(args[0])) {
            if (MovieTextRenderer* target = call.targetMovie ? call.targetMovie : movie)
                target->setAntiAliasType(args[0].text);
        }
        break;
    case 4:
        call.result = ScriptValue::fromNumber(movie ? movie->maxLevel : MovieTextRenderer().maxLevel);
        break;
    case 5:
        if (!args.empty() && movie) {
            // The number as an unsigned integer (modulo 2^32); only 3, 4 and 7 are taken.
            if (movie->setMaxLevel(scriptValueToInt(args[0])))
                redraw(call.redrawCurrentMovie);
        }
        break;
    case 10:
        call.result = ScriptValue::fromString("crt");
        break;
    case 11:
        if (args.size() == 1 && isString(args[0])) {
            // The text itself is not looked at: any single string stores the same mode and redraws
            // every display list.
            crisp.setDisplayMode();
            redraw(call.redrawDisplayLists);
        }
        break;
    default:
        break;
    }
}

} // namespace tapestry
