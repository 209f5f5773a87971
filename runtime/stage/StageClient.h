#pragma once

#include <cstdint>

namespace tapestry {

class PixelBuffer;
struct SRECT;

// What a stage asks of the shell that shows it. The clip scope and the text device of device text
// are the shell's services to the movie layer (ShellServices of runtime/movie); what the window's
// display context is made of is asked through the view's client (ViewClient). The client outlives
// the stage. Main thread only.
class StageClient {
public:
    virtual ~StageClient() = default;

    // The size in pixels of the view the stage is shown in (0 x 0 while there is none).
    virtual void viewSizeInPixels(int32_t& width, int32_t& height) = 0;
    // The screen's pixels per point.
    virtual double screenScale() { return 1; }
    // The root movie's size in points, once its header is read: the view takes it as its content.
    virtual void setContentSize(int32_t width, int32_t height) = 0;
    // Shows the stage's pixels as the window shows them. Only the count rectangles (pixels, inside
    // the buffer, at least one) changed since the last present; the rest is as presented before.
    virtual void present(PixelBuffer& pixels, const SRECT* rects, int32_t count) = 0;
};

} // namespace tapestry
