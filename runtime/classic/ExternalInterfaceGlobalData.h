#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tbgc {
class GC;
}

namespace tapestry {

class ClassicPlayer;
class ScriptObject;
class SecurityContext;

// A callback that older-model code offered the host page: its name, the security context of the
// code that registered it, the function object (held by a counted reference while it is registered)
// and the movie that registered it.
struct ExternalInterfaceCallback {
    std::string name;
    SecurityContext* securityContext = nullptr;
    ScriptObject* function = nullptr;
    ScriptObject* movie = nullptr;
};

// The player's external-interface state of the older model: whether the host support script was
// handed to the host, and the callbacks, the live ones (most recent first) and those a later
// registration of their name replaced. Part of the model's per-player state, which traces it.
class ExternalInterfaceGlobalData {
public:
    // Whether code of the first context may replace a callback registered by code of the second.
    using ReplaceCheck = std::function<bool(SecurityContext* caller, SecurityContext* owner)>;

    ExternalInterfaceGlobalData() = default;
    ExternalInterfaceGlobalData(const ExternalInterfaceGlobalData&) = delete;
    ExternalInterfaceGlobalData& operator=(const ExternalInterfaceGlobalData&) = delete;

    // The first live callback of the name (exact bytes), or null.
    const ExternalInterfaceCallback* findCallback(const std::string& name) const;
    // Takes a reference to the record's function. A live callback of the same name is replaced when
    // the check allows it (it moves to the front of the replaced list); otherwise the record is
    // dropped and the answer is false.
    bool registerCallback(ExternalInterfaceCallback record, const ReplaceCheck& mayReplace);
    // A movie is unloaded: its callbacks go, and with dropReplaced every replaced one too.
    void removeMovieCallbacks(const ScriptObject* movie, bool dropReplaced);
    // Every callback goes (their references released).
    void destroyCallbacks();
    void trace(tbgc::GC* gc) const;

    bool scriptInjected = false;
    std::vector<ExternalInterfaceCallback> callbacks;
    std::vector<ExternalInterfaceCallback> replaced;
};

// The host calls the callback with the request text: the text goes as the one argument of its
// function, called through its movie (the player's queued actions run after it); the answer is the
// call's result as text.
std::string invokeExternalCallback(
    ClassicPlayer& player, const ExternalInterfaceCallback& callback, const std::string& request);

} // namespace tapestry
