// The external interface's recording container: requests kept in order, callbacks called by name.

#include "platform/host/external/RecordingContainer.h"

namespace tapestry::host {

// Replaces whatever container was set before; that one is not remembered, so it does not come back
// when this one goes.
RecordingContainer::RecordingContainer() { setExternalContainer(this); }

RecordingContainer::~RecordingContainer()
{
    // A container installed later stays in place when this one is destroyed.
    if (externalContainer() == this)
        setExternalContainer(nullptr);
}

std::optional<std::string> RecordingContainer::evaluate(const std::string& expression)
{
    // Only an exact match with the marshalling script counts as a bridge; any other text is kept
    // in order.
    if (expression == externalMarshallingScript())
        ++bridges;
    else
        expressions.push_back(expression);
    return std::nullopt;
}

std::optional<std::string> RecordingContainer::callOut(const std::string& request)
{
    requests.push_back(request);
    return answer;
}

std::optional<std::string> RecordingContainer::callIn(
    mvmplus::Toplevel* toplevel, const std::string& name, const std::vector<std::string>& arguments)
{
    // The name sits inside an attribute, where a raw quote would end it early, hence the escaping.
    std::string request = "<invoke name=\"" + escapeExternalXml(name) + "\" returntype=\"xml\"><arguments>";
    for (const std::string& argument : arguments)
        request += "<string>" + escapeExternalXml(argument) + "</string>";
    request += "</arguments></invoke>";
    return callExternalCallback(toplevel, name, request);
}

} // namespace tapestry::host
