#pragma once

#include "runtime/render/gpu/GLPlaneSite.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class View;

// Insets of the visible picture inside a plane's frame, in frame pixels.
struct BorderRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// A video plane as its view, the decoders and the stage video objects hold it: a rectangle of the
// screen showing pictures the display-list renderer does not draw (hardware-decoded frames, the system
// media player's layer, Stage3D targets). Its placement and showing state are what a GL display's
// plane reaches (the site it is placed through).
class IVideoPlane : public displaygl::GLPlaneSite {
public:
    virtual ~IVideoPlane() = default;
    virtual int32_t frameWidth() const = 0;
    virtual int32_t frameHeight() const = 0;
    virtual int32_t videoWidth() const = 0;
    virtual int32_t videoHeight() const = 0;
    virtual int32_t format() const = 0;
    virtual int32_t planeKind() const = 0;
    virtual int32_t capabilities() const = 0;
    virtual void setBorders(const BorderRect& borders) = 0;
    virtual void setBorders(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    virtual const BorderRect& borders() const = 0;
    virtual int32_t setFrameSize(int32_t width, int32_t height) = 0;
    // The colour space code (0 BT.601, 1 BT.709, 2 SMP240M, 3 USFCC; 255 none given) and range.
    virtual bool getColorSpace(int32_t& code, bool& fullRange) const = 0;
    virtual bool setColorSpace(int32_t code, bool fullRange) = 0;
    virtual bool setVideoSize(int32_t width, int32_t height) = 0;
    virtual View* getView() const = 0;
    // Placement flags: 0x01 keep the view's coordinates, 0x02 clip to the view and adjust the source,
    // 0x04 flip vertically inside the view, 0x10 do not map the stage rectangle into the view.
    virtual uint32_t placementFlags() const = 0;
    // The platform applies the last placement (destination, source, visibility, order).
    virtual void applyPlacement() = 0;
    // The colour space listed at an index (full-range variants are 16 to 19); false past the end.
    virtual bool colorSpaceAt(int32_t& code, int32_t index) const = 0;
};

} // namespace tapestry
