#pragma once

#include "runtime/net/URLStream.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tapestry {

// The kinds of receiver a player load's flags ask for, tested in this order: 0x400, 0x8 (the root
// movie), 0x4000, 0x2000 and 0x4, 0x80, 0x20, 0x100 (a level; with 0x1000 a sound of the older
// model). None of these bits: a target given by level number or target path.
enum class PlayerLoadReceiverKind {
    kTargetClip, // 0x400: keeps the target value and a counted handle to the clip
    kRootMovie, // 0x8
    kTargetValue, // 0x4000
    kFlaggedZero, // 0x2000
    kFlaggedOne, // 0x4
    kPlainMovie, // 0x80
    kSelfParented, // 0x20
    kLevel, // 0x100
    kLevelSound, // 0x100 with 0x1000
    kLevelOrPath, // none of the bits
};
PlayerLoadReceiverKind playerLoadReceiverKind(uint32_t loadFlags);

// What receives a player load's bytes (the receiving movie of the player's loading code).
class PlayerLoadReceiver {
public:
    virtual ~PlayerLoadReceiver() = default;
    virtual void expectLength(int32_t length) = 0;
    virtual void append(const uint8_t* bytes, int32_t length) = 0;
    // Whether it is done (nothing more is reported to the listener's progress).
    virtual bool isDone() const = 0;
    // Still parsing: the close waits.
    virtual bool isParsing() const { return false; }
    virtual void complete() = 0;
    virtual void fail() = 0;
    // Whether the load failed on the receiver's side (an unreadable movie).
    virtual bool hasFailed() const { return false; }
    // The bytes loaded and expected as the listener sees them (-1: unknown).
    virtual int32_t bytesLoaded() const = 0;
    virtual int32_t bytesTotal() const = 0;
    // The URL the receiver is known by after a redirect.
    virtual void setRequestUrl(const std::string&) { }
};

// The older model's loader-listener record of one load: the listener's methods by name.
class PlayerLoadListener {
public:
    virtual ~PlayerLoadListener() = default;
    virtual void onLoadStart() = 0;
    virtual void onLoadProgress(int32_t loaded, int32_t total) = 0;
    virtual void onLoadComplete(int32_t status) = 0;
    virtual void onLoadError(const char* errorName, int32_t status) = 0;
};

// The client of a load the player starts itself (movies, variables, XML and sounds of the older
// model): it hands the provider's reports to the receiver and keeps the listener record informed.
// "onLoadStart" comes with the expected length when the status is 0 or 2xx; "onLoadProgress" with
// each block while the receiver is not done (-1 counts as 0); the end is "onLoadComplete", or
// "onLoadError" for a 404 or a receiver that failed: "LoadNeverCompleted" once started, else
// "URLNotFound". A record already completed is deleted instead of hearing an error. A redirect to a
// URL that climbs out of its folder fails the load.
class PlayerLoadStreamClient final : public URLStreamCallback {
public:
    PlayerLoadStreamClient(std::unique_ptr<PlayerLoadReceiver> receiver, std::unique_ptr<PlayerLoadListener> listener,
        std::string requestUrl);

    // The provider whose status the client reads (set by the owner once it made it).
    void setTransfer(URLStreamTransfer* transfer) { m_transfer = transfer; }
    // Only before a receiver exists, with no load-kind bit, for level 0 (a load that replaces it).
    static bool isDeliverable(uint32_t loadFlags, bool hasReceiver, bool targetIsLevelZero);

    bool opened() override { return !m_ended; }
    void responseHeaders(const HttpHeaders&, int32_t status) override { m_status = status; }
    void expectedLength(int32_t length) override;
    bool urlChanged(const char* url) override;
    void data(const uint8_t* bytes, int32_t length) override;
    void complete() override;
    void failed() override;

    bool hasEnded() const { return m_ended; }
    // The URL the receiver now has.
    const std::string& url() const { return m_url; }
    PlayerLoadReceiver* receiver() const { return m_receiver.get(); }
    // Whether the record still exists (it passes on with "onLoadComplete").
    bool hasListener() const { return m_listener != nullptr; }

private:
    int32_t status() const;
    void end();

    std::unique_ptr<PlayerLoadReceiver> m_receiver;
    std::unique_ptr<PlayerLoadListener> m_listener;
    std::string m_url;
    URLStreamTransfer* m_transfer = nullptr;
    int32_t m_status = 0;
    bool m_started = false;
    bool m_completed = false;
    bool m_ended = false;
    bool m_failing = false;
};

} // namespace tapestry
