#pragma once

#include "runtime/api/natives/StageVideoObject.h"
#include "runtime/stage/DecoderStagePlane.h"

namespace tapestry {

// The stage plane a movie's video decoder fills, as a stage video binds it: the view's decoder plane
// with the colour spaces it lists and the part of its frame it shows.
class StageVideoDecoderPlane final : public DecoderStagePlane, public StageVideoPlaneBinding {
public:
    using DecoderStagePlane::DecoderStagePlane;
    // A stage video still binding the plane (it lives) lets go of it.
    ~StageVideoDecoderPlane() override;

    // The stage video that binds the plane now (null: none).
    void setBoundBy(StageVideoObject* video);
    StageVideoObject* boundBy() const { return m_boundAlive && *m_boundAlive ? m_boundBy : nullptr; }

    bool colorSpaceAt(int32_t& code, int32_t index) const override { return viewPlane().colorSpaceAt(code, index); }
    SRECT planeSourceRect() const override { return viewPlane().sourceRect(); }
    VideoPlane* videoPlane() const override { return const_cast<SystemVideoPlane*>(&viewPlane()); }

private:
    StageVideoObject* m_boundBy = nullptr;
    std::shared_ptr<bool> m_boundAlive;
};

// What the movie video decoders reach of the stage videos of a node's view, as the event dispatch
// answers them: the one whose hidden node is the node, all of them, a new decoder plane, the view's
// redraw.
DecoderStageVideo* findDecoderStageVideo(SObject* node);
std::vector<DecoderStageVideo*> listDecoderStageVideos(SObject* node);
std::unique_ptr<DecoderVideoPlane> makeDecoderStagePlane(SObject* node);
void redrawDecoderStageView(SObject* node);

} // namespace tapestry
