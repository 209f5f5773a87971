#pragma once

#include <cstdint>

namespace tapestry {

class SObject;

// What a load asks of the script Loader that made it (the Loader's native object): errors by id with
// the URLs they name, progress, completion and its settings. The display natives implement it; a
// load without a Loader has none.
class LoaderNative {
public:
    virtual ~LoaderNative() = default;

    // Error 2190: the load was refused because its response asked to be saved as an attachment.
    virtual void refuseAttachment(const char* url) = 0;
    // Adds a chunk to the bytes loaded and dispatches "progress".
    virtual void addBytesLoaded(int32_t length) = 0;
    virtual void setBytesTotal(int32_t total) = 0;
    // Drops the content loaded so far.
    virtual void cancelContent() = 0;
    // Dispatches (or, when the Loader asked for exceptions, raises) a security or load error by id
    // (3226, 3015, 2140, 2111, 3764) naming two URLs.
    virtual void reportError(int32_t id, const char* url, const char* otherUrl) = 0;
    // An IO error by id (2035, 2036, 2124).
    virtual void reportIoError(int32_t id, const char* url) = 0;
    virtual void reportComplete() = 0;
    // The load was unloaded before it completed.
    virtual void markUnloaded() = 0;

    // Whether the Loader's loading context lets loaded bytes bring code.
    virtual bool allowsCodeImport() const = 0;
    // Whether errors are raised as exceptions instead of dispatched.
    virtual bool raisesErrors() const = 0;
    // Whether the Loader refuses content whose attributes ask for it (the 0x01000000 attribute).
    virtual bool refusesMarkedContent() const = 0;
    // Whether the Loader's security context blocks content of the older scripting model.
    virtual bool blocksOlderModelContent() const = 0;
    // Whether the requester may load content from the URL.
    virtual bool mayLoad(const char* url) const = 0;
    // The player's API compatibility value (below 8, code-import refusals raise 3015).
    virtual int32_t apiCompatibility() const = 0;
    // The deblocking value of loaded JPEG images (0 to 1).
    virtual double deblocking() const = 0;
    // The first frame of loaded older-model content was shown: the Loader takes the content (the
    // script wrapper of the movie's root display object) and announces it.
    virtual void deliverContent() { }
    // Older-model content loads a movie into its own level 0: the new movie's root, placed under this
    // Loader's node where the content's root stood, becomes the content instead of what was shown,
    // which unloads. False when the Loader takes no such content (nothing changed).
    virtual bool replaceContent(SObject* /*root*/) { return false; }
    // Older-model content unloads its own level 0: the content unloads, stopped, and the Loader
    // shows nothing.
    virtual void unloadContent() { }
};

} // namespace tapestry
