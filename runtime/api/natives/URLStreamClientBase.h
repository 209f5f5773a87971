#pragma once

#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/net/URLStream.h"

#include <cstdint>
#include <string>

namespace tapestry {

class ASyncPlayer;

// What the stream clients of script objects (a URLStream's, a Loader's) share: the transfer they
// open and let go of, the URLs and status of the load, and their life. A client is a collector root
// (the subclass marks the object it keeps alive); once cancelled it reports nothing more and is
// deleted, when the outermost report that runs returns if one does (a listener closed the load).
class URLStreamClientBase : public URLStreamCallback, public URLStreamClient, public tbgc::GCRoot {
public:
    explicit URLStreamClientBase(tbgc::GC* gc);
    ~URLStreamClientBase() override;

    // The URL the stream reads now (after redirects) and the one first asked for.
    const std::string& url() const { return m_url; }
    const std::string& requestUrl() const { return m_requestUrl; }
    // The transfer's HTTP status, or the last one it had.
    int32_t status() const;
    bool isCancelled() const { return m_cancelled; }
    // The URL the load is known by when it reads another (a cached library for a network URL).
    void setReportedUrl(const std::string& url) { m_url = m_requestUrl = url; }
    // A body of more than this many bytes ends the load as a failure (0, the default: no limit). The
    // platform's own loads set none; the course player's file loads set one by the file's kind.
    void setBodyLimit(uint64_t bytes) { m_bodyLimit = bytes; }
    // Whether the load ended because its body passed the limit.
    bool bodyLimitExceeded() const { return m_bodyLimitExceeded; }
    // Why the load failed, for a trace: the transfer's reason, or the body limit's; empty when unknown.
    std::string failureReason() const;

protected:
    // Brackets one report of the transfer.
    class ReportScope {
    public:
        explicit ReportScope(URLStreamClientBase* client);
        ~ReportScope();
        ReportScope(const ReportScope&) = delete;
        ReportScope& operator=(const ReportScope&) = delete;
        // Whether another report runs below this one.
        bool nested() const { return m_nested; }

    private:
        URLStreamClientBase* m_client;
        bool m_nested;
    };

    // Keeps the client through a step of its own that is not a report of the transfer (the start,
    // a permission question and its answer): a client cancelled meanwhile is deleted when the step
    // returns, as after a report, but the transfer's reports within the step (a small local file is
    // read and completes within open) are not nested reports.
    class LifeScope {
    public:
        explicit LifeScope(URLStreamClientBase* client);
        ~LifeScope();
        LifeScope(const LifeScope&) = delete;
        LifeScope& operator=(const LifeScope&) = delete;

    private:
        URLStreamClientBase* m_client;
    };

    // Opens the request through a new transfer of the player; false when none starts.
    bool startTransfer(ASyncPlayer* player, const URLStreamRequest& request);
    // Keeps the transfer's status and cancels it (the message registry deletes it once idle).
    void releaseTransfer();
    // Marks the client cancelled; true when it was already.
    bool beginCancel();
    // Lets go of the transfer and deletes the client now or after the running report or step.
    void endCancel();
    // Counts a length announced (expected) or bytes arrived; true when the body passes the limit,
    // which the client then reports as its failure.
    bool passesBodyLimit(int64_t length, bool expected);

    URLStreamTransfer* m_transfer = nullptr;
    std::string m_url;
    std::string m_requestUrl;
    int32_t m_status = 0;

private:
    uint64_t m_bodyLimit = 0;
    uint64_t m_bodyReceived = 0;
    bool m_bodyLimitExceeded = false;
    std::string m_failureReason;
    int32_t m_reportDepth = 0;
    int32_t m_stepDepth = 0;
    bool m_cancelled = false;
    bool m_destroyRequested = false;
};

} // namespace tapestry
