#pragma once

#include "runtime/movie/ScriptPlayer.h"

namespace tapestry {

// A load whose response nobody reads: chunks are counted and collected, and the object deletes
// itself when the load completes.
class DiscardingLoader final : public ScriptPlayer {
public:
    // Request flags: 0x2000 with the flag clear, 0x4 with it set.
    static constexpr uint32_t kRequestFlag = 0x2000;
    static constexpr uint32_t kRequestFlagSet = 0x4;

    DiscardingLoader(CorePlayer* player, bool flag);

    bool flag() const { return m_flag; }

    void pushData(const uint8_t* data, int32_t length, bool start) override;
    void streamEnd() override { }
    void setBytesTotal(int32_t total) override { storeBytesTotal(total); }
    void feedMovieData(const uint8_t*, int32_t, bool*, bool) override { }
    void loadComplete(bool, int32_t) override { delete this; }

private:
    bool m_flag;
};

} // namespace tapestry
