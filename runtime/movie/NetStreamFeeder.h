#pragma once

#include "runtime/movie/ScriptPlayer.h"

namespace tapestry {

// The data source of an older-model net stream that plays progressively loaded media.
class NetStreamDataSource {
public:
    virtual ~NetStreamDataSource() = default;
    // Appends bytes with the total size of the load; a null chunk marks the end of the data.
    virtual void append(const uint8_t* data, int32_t length, int32_t totalSize) = 0;
};

// A load whose bytes go to a net stream instead of the display: each chunk is passed to the stream's
// source, the end of the load as an empty chunk; then the object deletes itself.
class NetStreamFeeder final : public ScriptPlayer {
public:
    static constexpr uint32_t kRequestFlag = 0x4000;

    NetStreamFeeder(CorePlayer* player, NetStreamDataSource* source);

    bool isStreamFeeder() const override { return true; }
    void pushData(const uint8_t* data, int32_t length, bool start) override { feedReceivedChunk(data, length, start); }
    void streamEnd() override { }
    void feedMovieData(const uint8_t* data, int32_t length, bool* stop, bool start) override;
    void loadComplete(bool success, int32_t requesterVersion) override;

private:
    NetStreamDataSource* m_source;
};

} // namespace tapestry
