/*
 * Connects a text field to the player through the node it belongs to: script events, URL requests,
 * the clock and redraw requests. Every call starts from m_node and looks the player or the
 * broadcasts up again, so nothing found in one call is kept for the next. When a link in that
 * chain is missing, the call ends quietly, answering false or 0 where a result is due.
 */
#include "runtime/render/display/MovieTextFieldHost.h"

#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/URLRequest.h"

namespace tapestry {

PlayerBroadcasts* MovieTextFieldHost::broadcasts() const
{
    CorePlayer* player = m_node ? m_node->player() : nullptr;
    return player ? player->broadcasts() : nullptr;
}

bool MovieTextFieldHost::hasScriptObject() { return m_node && m_node->getScriptObject(); }

void MovieTextFieldHost::dispatchLinkEvent(const std::string& text)
{
    if (PlayerBroadcasts* events = broadcasts(); events && hasScriptObject())
        events->dispatchTextEvent(m_node->getScriptObject(), "link", false, text);
}

bool MovieTextFieldHost::dispatchTextInput(const std::string& text)
{
    PlayerBroadcasts* events = broadcasts();
    // False means either that the dispatch answered false or that the text was not dispatched at
    // all; the caller cannot tell the two apart.
    return events && hasScriptObject() && events->dispatchTextEvent(m_node->getScriptObject(), "textInput", true, text);
}

void MovieTextFieldHost::dispatchInteractionModeChange()
{
    if (PlayerBroadcasts* events = broadcasts(); events && hasScriptObject())
        events->dispatchSimpleEvent(m_node->getScriptObject(), "textInteractionModeChange", false, false);
}

void MovieTextFieldHost::dispatchChange()
{
    if (PlayerBroadcasts* events = broadcasts(); events && hasScriptObject())
        events->dispatchSimpleEvent(m_node->getScriptObject(), "change", true, false);
}

void MovieTextFieldHost::submitLinkRequest(const std::string& url, const std::string& target)
{
    CorePlayer* player = m_node ? m_node->player() : nullptr;
    if (!player)
        return;
    ScriptPlayer* movie = m_node->movie();
    auto* request = new URLRequest;
    request->url = url;
    request->hasTarget = true;
    request->target = target;
    request->flags = URLRequest::kGet;
    request->movie = movie;
    // The context must be set before the script access question below, which is asked about this
    // same context. It is null when the movie or its host is missing.
    request->context = movie && movie->host() ? movie->host()->securityContextOf(*movie) : nullptr;
    request->userInitiated = true;
    request->scriptAccessAllowed = player->isScriptAccessAllowed(request->context);
    // The queue deletes a request it refuses.
    player->submitUrlRequest(request);
}

int64_t MovieTextFieldHost::playerTimeMs()
{
    CorePlayer* player = m_node ? m_node->player() : nullptr;
    return player ? player->getTimerMillis() : 0;
}

void MovieTextFieldHost::redrawOwner()
{
    if (m_node)
        m_node->invalidate(SObject::kNeedsRedraw);
}

} // namespace tapestry
