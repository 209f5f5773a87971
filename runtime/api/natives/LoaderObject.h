#pragma once

#include "generated/api/ApiLibrary/Slots/Loader.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/URLStreamClientBase.h"
#include "runtime/movie/LoaderNative.h"
#include "runtime/movie/ScriptingTimelineHost.h"
#include "runtime/net/URLStream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mvmplus {
class ByteArrayObject;
}

namespace tapestry {

class ApplicationDomainObject;
class LoaderInfoObject;
class LoaderObject;
class LoaderStreamClient;
class ScriptPlayer;
struct UncaughtErrorChain;

// The class object of lumen.display::Loader: its two constants and the list of every ".swf" URL a
// Loader of this toplevel has loaded (a URL loaded again marks its load as a reload).
class LoaderClass final : public DisplayClassObject {
public:
    using DisplayClassObject::DisplayClassObject;
    ~LoaderClass() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // Whether the URL was loaded before; it is added to the list either way.
    bool noteLoadedMovieUrl(mvmplus::String* url);

    mvmplus::api::LoaderClassSlots m_slots {};

private:
    std::vector<tbgc::GCMember<mvmplus::String>> m_loadedMovieUrls;
};

// The timeline host of a Loader's content movie: its root is a loaded-movie root (kind 97) placed
// without a parent, which the Loader adopts as its content once the first frame is there.
class LoaderTimelineHost final : public ScriptingTimelineHost {
public:
    explicit LoaderTimelineHost(LoaderObject& loader)
        : m_loader(loader)
    {
    }
    bool createRootObject(ScriptThread& thread) override;
    // The first frame exists: the Loader takes its content once the bytes that made it are handed on.
    void queueFrameConstruction(ScriptThread& thread) override;

private:
    LoaderObject& m_loader;
};

// The native part of lumen.display::Loader: it makes the content movie of each load (from a URL
// through its stream client, from bytes, or from the chunks of a file promise), turns the movie
// loader's notifications into the events of its contentLoaderInfo ("open", "progress", "init",
// "complete", "httpStatus", "ioError", "securityError", "unload") and shows the content as its only
// child.
class LoaderObject final : public DisplayObjectContainer, public LoaderNative {
public:
    // The states of a load.
    enum State : int32_t { Idle = 0, Loading = 1, InitSent = 2, CompletePending = 3, Decoding = 4 };

    LoaderObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~LoaderObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;
    bool isLoader() const override { return true; }

    static LoaderObject* fromAtom(mvmplus::Atom atom);

    LoaderInfoObject* contentLoaderInfo() const;
    DisplayObject* content() const;
    // The loader holds an image of the text field: once its content has loaded, the field's text
    // learns the content's size (and flows around it).
    void setImageField(mvmplus::BaseObject* field) { m_imageField = field; }
    // The movie being loaded; none once its load completed (what it shows keeps it).
    ScriptPlayer* contentMovie() const { return m_contentMovie; }
    // The movie of what the Loader shows, else the movie being loaded (null before any).
    ScriptPlayer* shownMovie() const;
    State state() const { return m_state; }
    uint32_t bytesLoaded() const { return m_bytesLoaded; }
    uint32_t bytesTotal() const { return m_bytesTotal; }
    bool isPromiseActive() const { return m_promiseActive; }
    bool isReloadedMovie() const { return m_reloadedSwf; }
    // The content's cross-domain permission: 0 pending, 1 granted, 4 denied.
    int32_t policyState() const { return m_policyState; }
    // The client of the URL load that runs, or null.
    LoaderStreamClient* streamClient() const { return m_streamClient; }
    // The most bytes a URL load's body may hold before it fails as "ioError" (0: no limit), for the
    // loads that start after it is set (native code only).
    void setBodyLimit(uint64_t bytes) { m_bodyLimit = bytes; }

    // ---- the natives' work ----
    void load(mvmplus::Atom request, bool checkPolicyFile, mvmplus::Atom applicationDomain,
        mvmplus::Atom securityDomain, DisplayObjectContainer* requestedParent, mvmplus::Atom parameters,
        double deblocking, bool allowCodeImport, mvmplus::String* imageDecodingPolicy);
    void loadBytes(mvmplus::ByteArrayObject* bytes, bool checkPolicyFile, mvmplus::Atom applicationDomain,
        mvmplus::Atom securityDomain, DisplayObjectContainer* requestedParent, mvmplus::Atom parameters,
        double deblocking, bool allowCodeImport, mvmplus::String* imageDecodingPolicy);
    void startPromiseLoad(bool checkPolicyFile, mvmplus::Atom applicationDomain, mvmplus::Atom securityDomain,
        DisplayObjectContainer* requestedParent, mvmplus::Atom parameters, double deblocking, bool allowCodeImport);
    void promiseProgress(mvmplus::ByteArrayObject* bytes);
    void finishPromiseLoad();
    void dispatchPromiseIOError(int32_t id);
    void close();
    void unload(bool stop, bool gc);

    // ---- what the content movie and its stream report ----
    void notifyOpen();
    // The first frame of the content exists: the content is added and "init" follows.
    void contentReady();
    void notifyInit();
    // The on-load decode of the content's image finished: the content is shown and "init" and
    // "complete" follow.
    void decodeFinished();
    void notifyComplete();
    // "ioError" with the message of the id and the load's URL (2035, 2036).
    void failLoad(int32_t id);
    // A SecurityErrorEvent of the id naming the two texts; the load ends.
    void failSecurity(int32_t id, const char* a, const char* b);
    // The policy file of the content answered (1 granted, 4 denied).
    void setPolicyState(int32_t state) { m_policyState = state; }
    // The target refused what the request sends: "httpStatus", then SecurityErrorEvent 2049 (a
    // flagged body), 2048 (a load into a security domain) or 2170 (custom headers), naming the
    // caller's URL and the target; the load ends.
    void reportSendRefused(int32_t id, const std::string& callerUrl);
    // The stream client lets go: its status and URLs are kept for a later "httpStatus".
    void saveStreamStatus(int32_t status, const std::string& requestUrl, const std::string& responseUrl);
    // Called by the content movie's timeline host at its first frame.
    void markContentPending() { m_contentPending = true; }
    // Keeps the content movie's root node until the content is adopted.
    void holdContentRoot(SObject* root) { m_contentRoot = root; }
    // After bytes were handed to the content movie: the content arrives when its first frame came.
    void afterContentData();

    // Older-model content shows its first frame: the Loader takes it as for any content.
    void deliverContent() override { markContentPending(); }
    bool replaceContent(SObject* root) override;
    void unloadContent() override;

    // ---- LoaderNative ----
    void refuseAttachment(const char* url) override;
    void addBytesLoaded(int32_t length) override;
    void setBytesTotal(int32_t total) override;
    void cancelContent() override;
    void reportError(int32_t id, const char* url, const char* otherUrl) override;
    void reportIoError(int32_t id, const char* url) override;
    void reportComplete() override;
    void markUnloaded() override { }
    bool allowsCodeImport() const override { return m_allowCodeImport; }
    bool raisesErrors() const override { return m_fromBytes && m_feedingBytes; }
    bool refusesMarkedContent() const override { return m_reloadedSwf; }
    bool blocksOlderModelContent() const override { return false; }
    bool mayLoad(const char*) const override { return true; }
    int32_t apiCompatibility() const override;
    double deblocking() const override { return m_deblockingFilter; }

    tbgc::GCMember<mvmplus::BaseObject> m_uncaughtErrorEvents;
    mvmplus::api::LoaderInstanceSlots m_slots {};

private:
    void checkRequestedParent(DisplayObjectContainer* parent);
    void storeParameters(mvmplus::Atom parameters);
    int32_t parseDecodingPolicy(mvmplus::String* policy);
    // SecurityError 2112 for an application domain of another security domain than the caller's.
    void checkDomainOfCaller(ApplicationDomainObject* domain, SecurityContext* caller);
    void removeContent(bool stop, bool gc);
    // A new load replaces a movie that is still loading: the old one is marked abandoned.
    void abandonLoadingMovie();
    // The content movie still loading stops: its stream closes and nothing of it is shown.
    void stopLoadingContent();
    // unloadAndStop's stop over the node and its children: timelines, filter surfaces, what videos
    // show, and for each
    // movie met (a loaded movie's root brings its own) the player's timers and sounds of it, what its
    // code made, its listeners on the stage and its network loads.
    void stopContent(SObject* shown, ScriptPlayer* movie, std::vector<ScriptPlayer*>& seen);
    void addContent(DisplayObject* content);
    void closeStreamClient();
    // Starts the on-load decode of an image content; false when the content shows at once.
    bool startDecode(DisplayObject* made);
    void cancelDecode();
    // The content movie of a load for the URL, shown under this Loader's node once it has a frame.
    ScriptPlayer* createContentMovie(const std::string& url, int32_t loadKind);
    void makeContentContext(const std::string& url, int32_t loadKind);
    // The checks and state of a load whose bytes come from script (loadBytes and file promises).
    void prepareBytesLoad(bool checkPolicyFile, mvmplus::Atom applicationDomain, mvmplus::Atom securityDomain,
        bool allowCodeImport, double deblocking);
    void dispatchHttpStatus();
    mvmplus::String* string(const std::string& text);

    LoaderTimelineHost m_timelineHost { *this };
    State m_state = Idle;
    // Counts the loads started, so that a failure's listeners starting another load keep it.
    uint32_t m_loadSerial = 0;
    int32_t m_imageDecodingPolicy = 0;
    int32_t m_httpStatus = -1;
    uint32_t m_bytesLoaded = 0;
    uint32_t m_bytesTotal = 0;
    int32_t m_policyState = 0;
    double m_deblockingFilter = 0;
    uint64_t m_bodyLimit = 0;
    bool m_fromBytes = false;
    bool m_feedingBytes = false;
    bool m_allowCodeImport = true;
    bool m_securityReported = false;
    bool m_attachmentReported = false;
    bool m_reloadedSwf = false;
    bool m_promiseActive = false;
    bool m_contentPending = false;
    LoaderStreamClient* m_streamClient = nullptr;
    // The registry id of the pending on-load image decode (0: none), and the content it will show.
    int32_t m_decodeJobId = 0;
    tbgc::GCMember<mvmplus::BaseObject> m_decodingContent;
    // The content movies this Loader made: the current one last. A movie is kept while nodes of its
    // content may still be shown or held by script, so it goes only with the Loader.
    std::vector<std::unique_ptr<ScriptPlayer>> m_movies;
    ScriptPlayer* m_contentMovie = nullptr;
    tbgc::GCMember<mvmplus::BaseObject> m_content;
    tbgc::GCPointer<SObject> m_contentRoot;
    tbgc::GCMember<mvmplus::BaseObject> m_applicationDomain;
    tbgc::GCMember<mvmplus::BaseObject> m_securityDomain;
    tbgc::GCMember<mvmplus::BaseObject> m_requestedContentParent;
    tbgc::GCMember<mvmplus::BaseObject> m_contentLoaderInfo;
    // The text field whose image this loader holds: told the content's size once it has loaded.
    tbgc::GCMember<mvmplus::BaseObject> m_imageField;
    std::string m_url;
    std::string m_requestURL;
    std::string m_responseURL;
};

// The stream client of a Loader's URL load: it hands the stream's bytes to the content movie and
// tells the Loader of the transfer's steps. A collector root keeps the Loader alive while the load
// runs; every report does nothing once the client is cancelled.
class LoaderStreamClient final : public URLStreamClientBase {
public:
    LoaderStreamClient(LoaderObject* loader, ScriptPlayer* movie);
    bool gcTrace(tbgc::GC* gc) override;

    // What is asked before the request goes out, for the caller's context: a policy file of the
    // target (checkPolicyFile), and the target's permission for a load into a security domain
    // (requestKind 4), custom headers or a body the upload rule flags.
    struct Checks {
        SecurityContext* caller = nullptr;
        bool checkPolicyFile = false;
        int32_t requestKind = 2;
        bool uploadFlagged = false;
    };
    void setChecks(const Checks& checks) { m_checks = checks; }
    // Opens the request; false when no transfer starts.
    bool start(const URLStreamRequest& request);
    // The stream's turn: the policy file and the permission are asked first when needed, and the
    // transfer opens once they are answered.
    bool startQueued(URLStreamTransfer& transfer, const URLStreamRequest& request) override;

    bool opened() override;
    void responseHeaders(const HttpHeaders& headers, int32_t status) override;
    void expectedLength(int32_t length) override;
    // A redirect goes on with the URL it names (still refused by the path check when it leads
    // anywhere but a network URL).
    bool urlChanged(const char* url) override;
    void data(const uint8_t* bytes, int32_t length) override;
    void complete() override;
    void failed() override;

    ScriptPlayer* movie() override { return m_movie; }
    bool isComplete() override { return m_opened == 2; }
    // Saves the Loader's stream status, lets go of the Loader, cancels the transfer and deletes the
    // client (once the report that runs returns, if one does).
    void cancel() override;

private:
    // Asks the target's policy file (policy) or its permission for what the request sends; the
    // answer goes on with the next step.
    void ask(bool policy);
    void answered(bool policy, bool allowed);
    void openPending();
    bool needsPermission() const;

    LoaderObject* m_loader;
    ScriptPlayer* m_movie;
    // 0 not opened, 1 opened, 2 finished.
    int32_t m_opened = 0;
    Checks m_checks;
    URLStreamRequest m_pending;
    std::vector<std::string> m_customHeaders;
    bool m_openFailed = false;
    bool m_askingNow = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// The uncaught-error chain of a failing security context: the LoaderInfo of its movie's root (for a
// context without a movie, of the running movie given), then for each Loader above it the
// {LoaderInfo, Loader} pair of its level, leaving out those whose code may not access the failing
// context. Installed on each VM core's event dispatch by the API library.
UncaughtErrorChain buildUncaughtErrorChain(SecurityContext* origin, ScriptPlayer* runningMovie);

// The LoaderInfo of a movie root's display object: the content LoaderInfo of the Loader that loaded
// its movie, else one made on first use, bound to the movie. Null without a root.
LoaderInfoObject* rootLoaderInfoOf(DisplayObject* root);

} // namespace tapestry
