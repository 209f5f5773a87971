#pragma once

#include "runtime/services/Window.h"
#include "runtime/stage/ViewClient.h"

#include <cstdint>

namespace tapestry {

class CorePlayer;
class View;

// The view client of a background worker's player, which has no screen: no GPU display (the GPU
// and direct engines give none), an in-memory CPU screen otherwise, and an empty client size.
class WorkerViewClient final : public ViewClient {
public:
    // The engine type is the shell's configured one unless given (1 CPU, 3 GPU, 4 direct).
    explicit WorkerViewClient(View* view, int32_t renderingEngineType = -1);

    DisplayContext* createDisplayContext(
        int32_t kind, int32_t mode, int32_t width, int32_t height, int32_t fullWidth, int32_t fullHeight) override;
    DisplayContext* createOffscreenContext(int32_t left, int32_t right, int32_t top, int32_t bottom) override;
    void getClientSize(SRECT& out) override;
    void getClientSizeForDisplay(SRECT& out) override { getClientSize(out); }

private:
    int32_t m_engineType;
};

// The window of a background worker's player: never shown, activated or ordered to the front, always
// the key window, and only as large as it was last sized.
class WorkerWindow final : public Window {
public:
    WorkerWindow(CorePlayer* player, View* view);
    ~WorkerWindow() override;

    CorePlayer* player() const { return m_player; }
    View* view() const { return m_view; }

    bool isActive() override { return true; }
    void activate() override { }
    void setVisible(bool) override { }
    void orderToFront() { }
    void show() { }
    void hide() { }

    void setSize(int32_t width, int32_t height);
    // {left 0, right width, top 0, bottom height}.
    void getScreenBounds(int32_t& left, int32_t& right, int32_t& top, int32_t& bottom) const;
    // Keeps the rectangle's width and height.
    void setBoundsRect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax);
    // Installs the worker's view client on the view.
    void setUp(int32_t renderingEngineType = -1);

private:
    CorePlayer* m_player;
    View* m_view;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

} // namespace tapestry
