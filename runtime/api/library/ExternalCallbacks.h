#pragma once

#include <optional>
#include <string>

namespace mvmplus {
class Toplevel;
}

namespace tapestry {

// The container calling into the movie: the callback registered under `name` is given the XML
// request; its answer (XML, or a script expression for a "javascript" request), or nothing when no
// callback has that name. A callback's error goes on to the caller unless exceptions are marshalled.
std::optional<std::string> callExternalCallback(
    mvmplus::Toplevel* toplevel, const std::string& name, const std::string& request);

// Text as the bridge's XML writes it: "&", "<", ">", the double and the single quote replaced, in
// that order.
std::string escapeExternalXml(const std::string& text);

} // namespace tapestry
