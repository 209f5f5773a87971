#pragma once

#include "runtime/api/library/ExternalCallbacks.h"
#include "runtime/api/natives/ExternalInterfaceClass.h"

#include <optional>
#include <string>
#include <vector>

namespace mvmplus {
class Toplevel;
}

namespace tapestry::host {

// A container for the external interface that only records: it evaluates nothing (so every call
// out arrives as an XML request), keeps each request and counts the marshalling scripts it is sent
// (`bridges`; they are not kept among the expressions), and answers each
// request with `answer` (the undefined element unless set). It is installed while it lives, and
// calls the movie's registered callbacks for a test. It writes nothing anywhere.
class RecordingContainer final : public ExternalContainer {
public:
    RecordingContainer();
    ~RecordingContainer() override;
    RecordingContainer(const RecordingContainer&) = delete;
    RecordingContainer& operator=(const RecordingContainer&) = delete;

    std::string objectId() override { return id; }
    std::optional<std::string> evaluate(const std::string& expression) override;
    std::optional<std::string> callOut(const std::string& request) override;

    // The callback registered under `name`, called with plain values given as one XML "arguments"
    // list (each a string element): its XML answer, or nothing when no callback has the name.
    std::optional<std::string> callIn(
        mvmplus::Toplevel* toplevel, const std::string& name, const std::vector<std::string>& arguments);

    std::string id;
    std::string answer = "<undefined/>";
    std::vector<std::string> expressions;
    std::vector<std::string> requests;
    int bridges = 0;
};

} // namespace tapestry::host
