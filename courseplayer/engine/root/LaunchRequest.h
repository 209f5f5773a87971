#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tapestry::engine {

// The reading of a launch request's argument (other apps open the player with a custom-scheme URL:
// "brttapestry://?path=" + course URL + "&" + name "=" value ...). The whole text is unescaped
// first, as the standard unescape function does (so an escaped "&" inside a value splits it);
// everything up to and including the first "?" is dropped (without a "?" the whole text is the
// query); the query is split at every "&"; a pair without "=" or starting with "=" is skipped; the
// name is the text before the first "=", the value all after it. Texts are UTF-8.

struct LaunchPair {
    std::string name;
    std::string value;
};

// unescape: "%XX" (two hex digits) is the code unit XX, "%uXXXX" the code unit XXXX; any other "%"
// stays. Code units are those of the UTF-16 text; a lone surrogate comes out as U+FFFD.
std::string unescapeLaunchText(std::string_view text);
// The pairs of an unescaped text, in order.
std::vector<LaunchPair> launchPairs(std::string_view unescaped);
// The unescaped text with the values of "auth" and "content_token" masked, for traces and the debug
// window (the launch text can carry credentials).
std::string maskedLaunchText(std::string_view unescaped);

// What the root takes from a request: "path", "tincan", "download" and "bulkimport" (a name given
// twice takes its last value; the three switches are on only for the exact text "true"); every
// other pair goes, in order, to the request's Tin Can configuration, whose answer `accept` gives.
// The first pair it refuses ends the reading: later pairs are not read. Without a sink every pair
// is taken.
struct LaunchRequest {
    std::string path;
    bool tinCan = false;
    bool download = false;
    bool bulkImport = false;
    std::vector<std::string> bulkImportTexts; // each raw "bulkimport" value read, in order, for the trace
    std::optional<std::string> rejected; // the name of the refused parameter
    std::string traceText; // the unescaped text, masked
};
using LaunchParameterSink = std::function<bool(const std::string& name, const std::string& value)>;
LaunchRequest readLaunchRequest(std::string_view argument, const LaunchParameterSink& accept);

// Whether a "path" value is a plain absolute path of this machine ("/" and not "//", which begins a
// network reference) rather than a URL.
bool isPlainAbsolutePath(std::string_view path);

} // namespace tapestry::engine
