#pragma once

#include "runtime/movie/ScriptPlayer.h"

namespace tapestry {

class PolicyFileManager;

// The load of a cross-domain policy file: collects the text and hands it to the policy-file manager
// when the load completes, then deletes itself. Out of memory refuses every later chunk (-2).
class PolicyFileLoader final : public ScriptPlayer {
public:
    static constexpr uint32_t kRequestFlag = 0x20;

    PolicyFileLoader(CorePlayer* player, PolicyFileManager* manager);

    void setFinalUrl(const char* url) { m_finalUrl.set(url); }

    void pushData(const uint8_t* data, int32_t length, bool start) override;
    void streamEnd() override { }
    void feedMovieData(const uint8_t*, int32_t, bool*, bool) override { }
    void loadComplete(bool success, int32_t requesterVersion) override;

private:
    PolicyFileManager* m_manager;
    UrlResolution m_finalUrl;
};

} // namespace tapestry
