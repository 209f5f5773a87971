#pragma once

// What the image decoder fuzz targets share: a player of content version 10 (sides below 8192,
// fewer than 16,777,216 pixels), made once per process, whose limits the decoders are given. Its stage
// (a root movie of version 10 and a display that paints nothing) also serves the loading target.
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/movie/ImageDecodeContext.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerPlatformHooks.h"
#include "runtime/player/PlayerStage.h"

#include <memory>

namespace tapestry::fuzz {

class ImageFuzzPlayer : public CorePlayer, public PlayerPlatformHooks {
public:
    explicit ImageFuzzPlayer(ASyncManager* registry = nullptr, tbgc::GC* gc = nullptr)
        : CorePlayer(*this, registry, gc)
    {
    }
    bool handleTabFocusChange() override { return false; }
    bool startPlayTimer(int32_t, int32_t) override { return false; }
    void stopPlayTimer() override { }
    int32_t handleFSCommand(const char*, const char*, int32_t) override { return 0; }
};

class VersionMovie final : public PlayerMovie {
public:
    int32_t getVersion() const override { return 10; }
    double frameRate() const override { return 24; }
    double framePeriod() const override { return 1000.0 / 24; }
    int32_t currentFrame() const override { return 0; }
    void stepFrame() override { }
};

class NullDisplay final : public PlayerDisplay {
public:
    void repaint() override { }
};

inline CorePlayer& imageFuzzPlayer()
{
    static ASyncManager registry;
    static ImageFuzzPlayer* player = [] {
        auto* made = new ImageFuzzPlayer(&registry);
        made->attachStage(std::make_unique<NullDisplay>(), std::make_unique<VersionMovie>());
        return made;
    }();
    return *player;
}

// The limits the decoders are given: the player's.
inline DecodeLimits imageFuzzLimits() { return ImageDecodeContext::decodeLimits(&imageFuzzPlayer()); }

} // namespace tapestry::fuzz
