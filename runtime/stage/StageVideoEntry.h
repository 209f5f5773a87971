#pragma once

#include "runtime/render/raster/SRECT.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

class SObject;
class VideoPlane;

// What a stage video asked for: its viewport in stage pixels {x, y, right, bottom}, zoom and pan
// (x, y), its depth among the stage videos and whether its plane presents it.
struct StageVideoRequest {
    double viewport[4] = { 0, 0, 0, 0 };
    double zoom[2] = { 1, 1 };
    double pan[2] = { 0, 0 };
    int32_t depth = 0;
    bool presenting = false;
};

// A stage video as the view lists, lays out and drops it (the script's StageVideo lives in the API
// natives): its request, the plane bound to it, the viewport in view pixels the layout pass gives
// it, its hidden video node, and what the view asks of it when it lets it go.
class StageVideoEntry {
public:
    virtual ~StageVideoEntry() = default;
    virtual StageVideoRequest stageVideoRequest() const = 0;
    // The plane bound now (null: none).
    virtual VideoPlane* boundVideoPlane() const = 0;
    virtual void setPixelRect(const SRECT& rect) = 0;
    virtual SRECT pixelRect() const = 0;
    // The hidden video node that takes the attached source's pictures (null: none).
    virtual SObject* stageVideoNode() const = 0;
    // The view drops this stage video ("unavailable", source detached, plane unbound, node let go).
    virtual void releaseStageVideo() = 0;
    // The decode pipeline of the attached stream follows the zoom and pan (null clip: none).
    virtual void updateSoftwarePlacement(const SRECT* clip) = 0;
    // False once the object is gone.
    virtual std::shared_ptr<bool> stageVideoLiveness() const = 0;
};

// Who makes the view's stage videos (the stage's script object): the number of planes the window
// offers, and that many new stage videos, each with its hidden node, kept alive by the maker.
class StageVideoMaker {
public:
    virtual ~StageVideoMaker() = default;
    virtual int32_t stageVideoPlaneCount() = 0;
    virtual void makeStageVideos(int32_t count, std::vector<StageVideoEntry*>& made) = 0;
};

} // namespace tapestry
