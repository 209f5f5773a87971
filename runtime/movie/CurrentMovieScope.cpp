/*
 * Switches the player's current and secondary movies for the life of a scope and puts the previous
 * pair back in the destructor. The previous movies are held through counted handles, not direct
 * pointers, so a movie can go away meanwhile and its handle can still be asked. The constructor
 * and enter share saveAndMakeCurrent, which must run before the secondary movie is replaced.
 */
#include "runtime/movie/CurrentMovieScope.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/movie/ActionList.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/player/CorePlayer.h"

namespace tapestry {

namespace {

// A counted hold on the movie's shared handle, or null for none (the root movie).
ScriptPlayerHandle* holdMovie(ScriptPlayer* movie)
{
    if (!movie)
        return nullptr;
    ScriptPlayerHandle* handle = movie->handle();
    ++handle->refCount;
    return handle;
}

void makeCurrent(CorePlayer* player, ScriptPlayer* movie)
{
    player->setCurrentMovie(movie, movie ? movie->getVersion() : 0);
}

} // namespace

CurrentMovieScope::CurrentMovieScope(CorePlayer* player, ScriptPlayer* movie)
{
    if (!player)
        return;
    saveAndMakeCurrent(player, movie);
    player->setSecondaryMovie(movie);
}

void CurrentMovieScope::enter(CorePlayer* player, ScriptPlayer* movie, const ActionRecord* action)
{
    // A second call on an active scope does nothing, so the movies saved first are the ones
    // restored.
    if (m_active || !player)
        return;
    saveAndMakeCurrent(player, movie);
    ClassicPlayer* classic = player->classicPlayer();
    const bool buildingGlobals = classic && classic->classic().buildingGlobals;
    player->setSecondaryMovie(action ? findMovieOfCode(player, movie, action, buildingGlobals) : nullptr);
}

void CurrentMovieScope::saveAndMakeCurrent(CorePlayer* player, ScriptPlayer* movie)
{
    m_player = player;
    // Both holds are taken before makeCurrent overwrites the current movie.
    m_previousCurrent = holdMovie(player->currentMovie());
    m_previousSecondary = holdMovie(player->secondaryMovie());
    m_active = true;
    makeCurrent(player, movie);
}

CurrentMovieScope::~CurrentMovieScope()
{
    if (!m_active)
        return;
    // A handle whose movie went away names none: the root movie is current again.
    makeCurrent(m_player, m_previousCurrent ? m_previousCurrent->movie : nullptr);
    m_player->setSecondaryMovie(m_previousSecondary ? m_previousSecondary->movie : nullptr);
    // Released only after the restore has read the movies from the handles.
    if (m_previousCurrent)
        m_previousCurrent->release();
    if (m_previousSecondary)
        m_previousSecondary->release();
}

} // namespace tapestry
