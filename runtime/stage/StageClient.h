#pragma once

#include "runtime/movie/ShellServices.h"

#include <cstdint>

namespace tapestry {

class PixelBuffer;
struct SRECT;

// The one client of the shell that shows a stage: the view's size, the showing of the stage's
// finished frames, the native views over the stage, and the services of device text to the movie
// layer (ShellServices: the clip scope, the text service, the device font families), which the stage
// lends its player while it lives. The stage composes each frame itself (its video planes under the
// stage's pixels, the native views over them) and hands it over once; the shell shows it and calls
// nothing of the stage meanwhile. What the window's display context is made of is asked through the
// view's client (ViewClient). The client outlives the stage. Main thread only.
class StageClient : public ShellServices {
public:
    ~StageClient() override = default;

    // The size in pixels of the view the stage is shown in (0 x 0 while there is none).
    virtual void viewSizeInPixels(int32_t& width, int32_t& height) = 0;
    // The screen's pixels per point.
    virtual double screenScale() { return 1; }
    // The root movie's size in points, once its header is read: the view takes it as its content.
    virtual void setContentSize(int32_t width, int32_t height) = 0;
    // Shows a finished frame of the stage as the window shows it. Only the count rectangles (pixels,
    // inside the frame, at least one) changed since the last present; the rest is as presented before.
    virtual void present(PixelBuffer& frame, const SRECT* rects, int32_t count) = 0;

    // ---- Native views over the stage ----
    // Whether a native view of the shell (a text control) shows over the stage.
    virtual bool showsNativeViews() { return false; }
    // Draws the native views that show over the frame's pixels (locked, 0xAARRGGBB premultiplied),
    // and keeps their look as drawn.
    virtual void paintNativeViews(PixelBuffer& /*frame*/) { }
    // Whether the native views would be drawn otherwise than at the last paintNativeViews: the stage
    // presents its whole frame again.
    virtual bool nativeViewsChanged() { return false; }
};

} // namespace tapestry
