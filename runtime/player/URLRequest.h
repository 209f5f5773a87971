#pragma once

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
