#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/memory/GCMember.h"

#include <cstdint>
#include <string>

namespace tapestry {

class ScriptPlayer;
class SecurityContext;
struct ScriptPlayerHandle;

// The class object of lumen.display::LoaderInfo.
class LoaderInfoClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// The native part of lumen.display::LoaderInfo: what one loaded movie or image is (where it came
// from, how far it loaded, its kind, size, version and rate), read from the content movie through a
// shared handle, so that a LoaderInfo outlives its movie safely (the movie-dependent answers are
// then those of no movie).
class LoaderInfoObject final : public EventDispatcherObject {
public:
    LoaderInfoObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~LoaderInfoObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    static LoaderInfoObject* fromAtom(mvmplus::Atom atom);
    // A new LoaderInfo of the toplevel (its scripted constructor run).
    static LoaderInfoObject* create(mvmplus::Toplevel* toplevel);

    // Holds the movie's handle (its count raised, the old one let go), the loader, content and
    // domain; clears the uncaught-error dispatcher and the cached bytes; updates when available.
    void bind(ScriptPlayerHandle* movieHandle, mvmplus::BaseObject* loader, mvmplus::BaseObject* content,
        mvmplus::BaseObject* applicationDomain, bool available);
    // Forgets everything a load told it (the shared events, the loader and the uncaught-error
    // dispatcher stay).
    void reset();
    // The information is available: updated from the movie, then "init".
    void dispatchInit();
    // The movie of the handle while it lives (the handle is let go when it has died), else the movie
    // that owns the remembered content's node, else null.
    ScriptPlayer* contentMovie();
    // Takes the movie's kind, version, size and rate.
    void update();
    // The movie's own parameters, taken from the content movie when there is one; null for none.
    mvmplus::BaseObject* movieParameters();

    // Makes the shared-events dispatcher (the scripted constructor's native step).
    void makeSharedEvents();

    bool isAvailable() const { return m_available; }
    bool isSwf() const { return m_isSwf; }
    double width() const { return m_width; }
    double height() const { return m_height; }
    double frameRate() const { return m_frameRate; }
    int32_t swfVersion() const { return m_swfVersion; }
    int32_t marloweVersion() const { return m_marloweVersion; }
    // The MIME type, empty until known.
    const std::string& contentType() const { return m_contentType; }

    tbgc::GCMember<mvmplus::BaseObject> m_loader;
    tbgc::GCMember<mvmplus::BaseObject> m_lastContent;
    tbgc::GCMember<mvmplus::BaseObject> m_applicationDomain;
    tbgc::GCMember<mvmplus::BaseObject> m_sharedEvents;
    tbgc::GCMember<mvmplus::BaseObject> m_uncaughtErrorEvents;
    tbgc::GCMember<mvmplus::BaseObject> m_contextParameters;
    // The movie's own parameters: the variables of its URL's query, made on first use for content
    // of the bytecode model.
    tbgc::GCMember<mvmplus::BaseObject> m_movieParameters;
    // The sandbox bridges each side offers the other, and the code that set them. Nothing sets the
    // blocks yet; the getters honour them and reset clears them.
    tbgc::GCMember<mvmplus::BaseObject> m_parentBridge;
    tbgc::GCMember<mvmplus::BaseObject> m_childBridge;
    SecurityContext* m_parentBridgeSetter = nullptr;
    SecurityContext* m_childBridgeSetter = nullptr;
    bool m_parentBridgeBlock = false;
    bool m_childBridgeBlock = false;
    // A copy of the loaded file's bytes, refilled when more have arrived.
    tbgc::GCMember<mvmplus::BaseObject> m_bytes;

    // The security contexts of the loading and the loaded side: the Loader's and its content's, or,
    // without a Loader, the running code's for both.
    struct Sides {
        SecurityContext* loader = nullptr;
        SecurityContext* content = nullptr;
    };
    Sides securityContexts();

private:
    void releaseHandle();

    ScriptPlayerHandle* m_movieHandle = nullptr;
    double m_width = 0;
    double m_height = 0;
    double m_frameRate = 0;
    int32_t m_swfVersion = 0;
    int32_t m_marloweVersion = 0;
    std::string m_contentType;
    bool m_available = false;
    bool m_isSwf = false;
};

// The access check of the Loader's and LoaderInfo's side getters: code of another context reads
// the side only when the access class between them is 1, else the SecurityError of that class
// names the member and both URLs.
void checkSideAccess(mvmplus::BaseObject* self, const char* member, SecurityContext* caller, SecurityContext* side);

} // namespace tapestry
