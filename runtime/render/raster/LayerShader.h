#pragma once

#include <cstdint>

namespace tapestry {

class ShaderInstance;

// The blend shader of a layer (blend mode 15) as the layer stack holds it: one running instance per
// render thread, so that band workers never share one. Instance 0 serves the painting thread and
// instance i + 1 band worker i.
struct LayerShader {
    static constexpr int32_t kInstances = 16;
    ShaderInstance* instances[kInstances];
};

} // namespace tapestry
