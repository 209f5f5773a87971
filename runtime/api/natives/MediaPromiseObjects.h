#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/media/InputMediaLoader.h"

#include <memory>

namespace mvmplus {
class String;
}

namespace tapestry {

class PlayerToplevel;

class InputMediaStreamClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.media::InputMediaStream: the bytes of a picked or taken medium kept in memory, read as a
// data input while its loader releases them in steps (one "progress" event a step, then
// "complete"; "close" after close, "ioError" 2032 when the medium cannot be made). Without a
// medium attached, or before its bytes are made, every read raises IOError 2029.
class InputMediaStreamObject final : public EventDispatcherObject, public InputMediaEvents {
public:
    using EventDispatcherObject::EventDispatcherObject;
    ~InputMediaStreamObject() override;

    // Makes the stream's loader over the medium (the loader of an earlier one goes).
    void attachMediaSource(std::unique_ptr<MediaSource> source);
    // The loader while it exists (the player's message registry reaps a cancelled one).
    InputMediaLoader* loader() const { return m_loader ? *m_loader : nullptr; }

    void mediaIoError() override;
    void mediaProgress(uint32_t loaded, uint32_t total) override;
    void mediaComplete() override;
    void mediaClose() override;

    // 0 big-endian, 1 little-endian.
    uint32_t endian = 0;
    uint32_t objectEncoding = 3;

private:
    std::shared_ptr<InputMediaLoader*> m_loader;
};

class MediaPromiseClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.media::MediaPromise: a picked or taken medium, as a file (its URL, media type and path
// relative to its folder) or as an InputMediaStream over bytes in memory (with its media type).
// Made by the pickers, which fill it before the MediaEvent that carries it.
class MediaPromiseObject final : public EventDispatcherObject {
public:
    MediaPromiseObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // A new promise of the toplevel (no fields set).
    static MediaPromiseObject* create(PlayerToplevel* toplevel);
    void setFile(mvmplus::String* uri, mvmplus::String* mediaType, mvmplus::String* relativePath);
    void setStream(InputMediaStreamObject* stream, mvmplus::String* mediaType);

    mvmplus::String* relativePath() const { return m_relativePath.get(); }
    mvmplus::String* mediaType() const { return m_mediaType.get(); }
    mvmplus::String* uri() const { return m_uri.get(); }
    InputMediaStreamObject* mediaStream() const { return m_mediaStream.get(); }
    // The stream open made (a FileStream or the InputMediaStream; null before open).
    tbgc::GCMember<mvmplus::BaseObject> stream;
    // The listener that relays the stream's events (made on first use, so that it can be removed).
    tbgc::GCMember<mvmplus::BaseObject> relay;

private:
    tbgc::GCMember<mvmplus::String> m_relativePath;
    tbgc::GCMember<mvmplus::String> m_mediaType;
    tbgc::GCMember<mvmplus::String> m_uri;
    tbgc::GCMember<InputMediaStreamObject> m_mediaStream;
    // Kept for the platform's use; nothing fills it here.
    tbgc::GCMember<mvmplus::BaseObject> m_reserved;
};

} // namespace tapestry
