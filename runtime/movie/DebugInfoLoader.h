#pragma once

#include "runtime/movie/ScriptPlayer.h"

namespace tapestry {

// What the debugger agent takes of a loaded debug-information file.
class DebugInfoReceiver {
public:
    virtual ~DebugInfoReceiver() = default;
    // The movie's debug information has arrived (whatever its outcome).
    virtual void debugInfoArrived(ScriptPlayerHandle* movie) = 0;
    // The file's bytes, for the movie behind the handle.
    virtual void takeDebugInfo(const uint8_t* data, int32_t length, ScriptPlayerHandle* movie) = 0;
};

// The load of a movie's debug-information file: collects the bytes, hands them to the debugger when
// the load completes and lets the movie start when its own data is complete; then deletes itself.
class DebugInfoLoader final : public ScriptPlayer {
public:
    static constexpr uint32_t kRequestFlag = 0x400;

    // Holds a reference to the movie's handle until the load completes.
    DebugInfoLoader(CorePlayer* player, DebugInfoReceiver* debugger, ScriptPlayerHandle* movie);
    ~DebugInfoLoader() override;

    bool isDebugInfoLoader() const override { return true; }
    void pushData(const uint8_t* data, int32_t length, bool start) override { feedReceivedChunk(data, length, start); }
    void streamEnd() override { }
    void feedMovieData(const uint8_t* data, int32_t length, bool* stop, bool start) override;
    void loadComplete(bool success, int32_t requesterVersion) override;

private:
    DebugInfoReceiver* m_debugger;
    ScriptPlayerHandle* m_movie;
};

} // namespace tapestry
