#pragma once

#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/RefCountedObject.h"

#include <cstdint>
#include <vector>

namespace tapestry {

class CallbackTimer;
class NeighborLink;

// One posting a group overlay heard of: its 8-byte ID, its bytes once held, when it was first heard
// of, the neighbour currently asked for it and the neighbours that announced or sent it.
class PostedMessage : public RefCountedObject {
public:
    enum Flags : uint8_t { kHeld = 0x01, kQueued = 0x02 };
    static constexpr uint32_t kIdLength = 8;
    static constexpr uint32_t kFetchLimit = 120000;

    // The ID is copied; clock is the instance's milliseconds.
    PostedMessage(const uint8_t* id, uint32_t length, int32_t clock);
    ~PostedMessage() override;

    // Not held, nobody asked, no request running, and first heard less than 120 s before clock.
    bool isFetchable(int32_t clock) const;
    // Keeps a copy the first time only.
    void setData(const uint8_t* bytes, uint32_t length);

    const DataBuffer& id() const { return m_id; }
    const DataBuffer* data() const { return m_data; }
    bool isHeld() const { return m_flags & kHeld; }
    bool isQueued() const { return m_flags & kQueued; }
    void setQueued(bool queued);
    int32_t firstHeard() const { return m_firstHeard; }

    // The neighbour asked and the expiry of its request (retained).
    NeighborLink* fetcher() const { return m_fetcher; }
    CallbackTimer* fetchTimer() const { return m_fetchTimer; }
    void setFetch(NeighborLink* link, CallbackTimer* timer);
    // Clears the fetcher and cancels the timer.
    void clearFetch();

    // Not retained: a link leaving its overlay is taken off every posting.
    const std::vector<NeighborLink*>& announcers() const { return m_announcers; }
    bool hasAnnouncer(const NeighborLink* link) const;
    void addAnnouncer(NeighborLink* link);
    void removeAnnouncer(const NeighborLink* link);

private:
    DataBuffer m_id;
    DataBuffer* m_data = nullptr;
    int32_t m_firstHeard;
    NeighborLink* m_fetcher = nullptr;
    CallbackTimer* m_fetchTimer = nullptr;
    std::vector<NeighborLink*> m_announcers;
    uint8_t m_flags = 0;
};

} // namespace tapestry
