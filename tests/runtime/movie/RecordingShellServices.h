#pragma once

// Shell services for movie tests: the player's while the object lives, they record the clip scopes
// that are open (innermost last) and hand out one text service object.
#include "runtime/movie/ShellServices.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/raster/SRECT.h"

#include <memory>
#include <vector>

namespace tapestry::test {

class RecordingShellServices final : public ShellServices {
public:
    explicit RecordingShellServices(CorePlayer& player)
        : m_player(player)
    {
        m_player.platformServices().shell = this;
    }
    ~RecordingShellServices() override
    {
        if (m_player.platformServices().shell == this)
            m_player.platformServices().shell = nullptr;
    }

    std::unique_ptr<ShellClipScope> openClipScope(RasterTarget*, const SRECT* clip) override
    {
        return std::make_unique<Scope>(*this, clip ? *clip : SRECT::empty());
    }
    // A distinct object the movie layer only keeps pointers to.
    PlatformTextHelper* textHelper() override { return reinterpret_cast<PlatformTextHelper*>(&m_textObject); }

    // The innermost open scope's rectangle, or null when none is open.
    const SRECT* currentClip() const { return m_open.empty() ? nullptr : &m_open.back(); }

private:
    class Scope final : public ShellClipScope {
    public:
        Scope(RecordingShellServices& owner, const SRECT& clip)
            : m_owner(owner)
        {
            m_owner.m_open.push_back(clip);
        }
        ~Scope() override { m_owner.m_open.pop_back(); }

    private:
        RecordingShellServices& m_owner;
    };

    CorePlayer& m_player;
    std::vector<SRECT> m_open;
    char m_textObject = 0;
};

} // namespace tapestry::test
