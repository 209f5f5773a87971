#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tapestry {

// The scenes and frame labels of a timeline (its DefineSceneAndFrameLabelData tag). Each scene runs
// from its first frame to the next scene's; the last to the timeline's frame count.
struct SceneData {
    struct Scene {
        uint32_t firstFrame;
        std::string name;
        uint32_t frameCount;
    };
    struct Label {
        uint32_t frame;
        std::string name;
    };
    std::vector<Scene> scenes;
    std::vector<Label> labels;
};

} // namespace tapestry
