#pragma once

#include "runtime/player/MovieClipLoadRecord.h"

#include <cstdint>
#include <string>

namespace tapestry {

class SecurityContext;

// One load, send or navigation of the older scripting model, queued on the player until the
// frame's scripts have run.
struct URLRequest {
    // Kind bits of the flags.
    static constexpr uint32_t kTargetName = 0x40;
    static constexpr uint32_t kMergedKinds = 0x800 | 0x1000 | 0x4000;
    static constexpr uint32_t kGet = 1;
    static constexpr uint32_t kPost = 2;
    // A load into a level or clip named by the target (not a window).
    static constexpr uint32_t kTargetLoad = 0x20;
    // A data load that needs a load-permission check; as a load flag, the target is kept.
    static constexpr uint32_t kDataLoad = 0x80;
    // The mask of data requests.
    static constexpr uint32_t kDataKinds = 0x7884;

    URLRequest* next = nullptr;
    std::string url;
    bool hasTarget = false;
    std::string target;
    uint32_t flags = 0;
    // The object that receives the result (a clip, an XML or a LoadVars object).
    const void* targetObject = nullptr;
    SecurityContext* context = nullptr;
    // The target path names an existing object (the older model resolves it).
    bool targetResolves = false;
    bool contextBound = false;
    bool userInitiated = false;
    // The request body (variables or posted data) and its header lines.
    std::string data;
    std::string headers;
    // The weak target of an "asfunction:" call or a load (the older model resolves it).
    const void* targetRef = nullptr;
    // The record of a MovieClipLoader's load, whose loader receives the load's events; owned by the
    // request until a load takes it over.
    OwnedLoadRecord loader;
    // The requesting movie.
    const void* movie = nullptr;
    // The requester's script access when the request was made.
    bool scriptAccessAllowed = false;
    // The context of the content that issued the request, when it differs from context.
    SecurityContext* originContext = nullptr;
};

// The player's queue of requests: head, tail, and the one being processed. Owns its entries.
struct URLRequestQueue {
    URLRequest* head = nullptr;
    URLRequest* tail = nullptr;
    URLRequest* current = nullptr;

    URLRequestQueue() = default;
    URLRequestQueue(const URLRequestQueue&) = delete;
    URLRequestQueue& operator=(const URLRequestQueue&) = delete;
    ~URLRequestQueue() { clear(); }
    void clear()
    {
        while (URLRequest* request = head) {
            head = request->next;
            delete request;
        }
        tail = nullptr;
        current = nullptr;
    }
};

} // namespace tapestry
