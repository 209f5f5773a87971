#pragma once

#include "runtime/render/raster/SRECT.h"
#include "runtime/stage/StageVideoEntry.h"

#include <memory>

namespace tapestry::test {

// A stage video of the test: its request, plane and node as the test sets them.
class TestStageVideo final : public StageVideoEntry {
public:
    // As a stage video object's, its liveness ends with it.
    ~TestStageVideo() override { *alive = false; }

    StageVideoRequest stageVideoRequest() const override { return request; }
    VideoPlane* boundVideoPlane() const override { return plane; }
    void setPixelRect(const SRECT& rect) override { pixels = rect; }
    SRECT pixelRect() const override { return pixels; }
    SObject* stageVideoNode() const override { return node; }
    void releaseStageVideo() override
    {
        ++released;
        node = nullptr;
    }
    void updateSoftwarePlacement(const SRECT* clip) override { softwarePlacements += clip ? 100 : 1; }
    std::shared_ptr<bool> stageVideoLiveness() const override { return alive; }

    StageVideoRequest request;
    VideoPlane* plane = nullptr;
    SRECT pixels { 0, 0, 0, 0 };
    SObject* node = nullptr;
    int32_t released = 0;
    int32_t softwarePlacements = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace tapestry::test
