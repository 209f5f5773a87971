#pragma once

#include "runtime/foundation/containers/DataList.h"
#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tapestry {

class CTWindow;
class CorePlayer;
class DisplayContext;
class DisplayList;
class UString;
class ViewClient;

// The platform view of a player: one per player, living as long as it. It creates and resizes the
// player's display through its client, keeps the display context (guarded by the view lock, which the
// render pass also takes), and carries the per-view state of text input. Everything that depends on
// the host platform is asked of the client (ViewClient), which starts as the neutral DefaultViewClient
// until the platform attaches its own. Used by the thread that runs the player.
class View {
public:
    // Someone who hears about the view; the view only keeps the list.
    class EventListener {
    public:
        virtual ~EventListener() = default;
    };

    // A view of the player and its stage root; reads the player's render mode.
    View(CorePlayer* player, DisplayList* displayList);
    // Releases the display, then deletes the client and the text-input state.
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    CorePlayer* player() const { return m_player; }
    DisplayList* displayList() const { return m_displayList; }
    int32_t renderMode() const { return m_renderMode; }

    // ---- The client ----
    ViewClient* client() const { return m_client.get(); }
    // Deletes the current client, keeps the new one and forgets the cached orientations.
    void setClient(std::unique_ptr<ViewClient> client);
    // The client's supported orientations, asked on the first request after each client change.
    const std::vector<std::string>& supportedOrientations();

    // ---- The display ----
    // The lock held while the display context is replaced or painted into.
    TMutex& lock() { return m_lock; }
    DisplayContext* displayContext() const { return m_displayContext; }
    // The view rectangle in pixels: empty until a display exists.
    const SRECT& viewRect() const { return m_viewRect; }
    // Makes the display when the client can, or makes it again when the client area changed and the
    // client can resize; answers whether the view has a display afterwards. immediate asks for the
    // whole stage to be repainted at once.
    bool createOrResizeDisplay(bool immediate);
    // Releases the GPU resources of the display, tells the player to drop its display state, takes
    // the context out under the lock and invalidates the whole stage, then deletes the context.
    void releaseDisplay();

    // ---- The window and the text input ----
    // The window that shows the view (null until the platform sets one up).
    CTWindow* getWindow() const { return m_window; }
    void setWindow(CTWindow* window) { m_window = window; }
    // The input method's composition clauses, made on first use (capacity 128).
    mvmplus::UnmanagedPointerList<void>& ensureCompositionClauses();
    UString* compositionString() const { return m_compositionString.get(); }
    void setCompositionString(std::unique_ptr<UString> text);

    // ---- Listeners ----
    void addListener(EventListener* listener);
    // The list is freed when its last listener leaves; answers whether the listener was there.
    bool removeListener(EventListener* listener);
    bool hasListeners() const { return m_listeners != nullptr; }

private:
    std::unique_ptr<mvmplus::UnmanagedPointerList<void>> m_compositionClauses;
    std::unique_ptr<UString> m_compositionString;
    std::optional<std::vector<std::string>> m_cachedOrientations;
    CorePlayer* m_player;
    DisplayList* m_displayList;
    TMutex m_lock;
    DisplayContext* m_displayContext = nullptr;
    std::unique_ptr<ViewClient> m_client;
    int32_t m_renderMode = 0;
    SRECT m_viewRect = SRECT::empty();
    bool m_rectValid = true;
    CTWindow* m_window = nullptr;
    std::unique_ptr<mvmplus::UnmanagedPointerList<EventListener>> m_listeners;
};

} // namespace tapestry
