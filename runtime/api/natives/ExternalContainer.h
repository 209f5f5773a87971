#pragma once

#include <optional>
#include <string>

namespace tapestry {

// The container a movie runs in, as the external interface reaches it. The product has none (the
// interface is then never available); a host that stands in for one is installed for the process.
class ExternalContainer {
public:
    virtual ~ExternalContainer() = default;
    // The movie's element id in the container; empty for none.
    virtual std::string objectId() { return {}; }
    virtual bool activeX() { return false; }
    // An expression for the container's script engine: its answer, or nothing when the container
    // cannot evaluate.
    virtual std::optional<std::string> evaluate(const std::string& expression) = 0;
    // An XML request: the container's XML answer, or nothing.
    virtual std::optional<std::string> callOut(const std::string& request) = 0;
    // A callback of the name was registered (or replaced) by the movie's code: the container may
    // call it from now on.
    virtual void announceCallback(const std::string& /*name*/) { }
};
void setExternalContainer(ExternalContainer* container);
ExternalContainer* externalContainer();

// The script the movie sends the container once per player before its first call: the five
// container functions that write container values as the bridge's XML (__lumen__toXML and the
// array, arguments, object and escaping helpers).
const char* externalMarshallingScript();

} // namespace tapestry
