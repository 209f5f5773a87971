#pragma once

#include "runtime/movie/ScriptPlayer.h"
#include "runtime/player/PlayerStage.h"

namespace tapestry::test {

// A stage display that shows one display list.
class OneListDisplay final : public PlayerDisplay {
public:
    explicit OneListDisplay(DisplayList* list)
        : m_list(list)
    {
    }
    void repaint() override { }
    DisplayList* displayList() const override { return m_list; }

private:
    DisplayList* m_list;
};

// A movie object the player's stage holds as its root movie (version 10, 12 frames a second).
class ScriptRootMovie final : public PlayerMovie {
public:
    explicit ScriptRootMovie(ScriptPlayer& movie)
        : m_movie(movie)
    {
    }
    int32_t getVersion() const override { return 10; }
    double frameRate() const override { return 12; }
    double framePeriod() const override { return 1000.0 / 12; }
    int32_t currentFrame() const override { return 1; }
    void stepFrame() override { }
    ScriptPlayer* scriptMovie() const override { return &m_movie; }

private:
    ScriptPlayer& m_movie;
};

} // namespace tapestry::test
