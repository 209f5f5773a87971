#pragma once

#include "runtime/api/natives/Stage3DObjects.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace tapestry {

class GLContext3D;
class View;

// The platform player's maker of Context3D cores: a GL core from the 3-D back end
// (createContext3DBackEnd) on the display of the player's view. The view allows hardware rendering
// while its display presents on the GPU; its render mode is the view's. A request for another Stage3D
// than slot 0, or on a display without GL, has no core. While the shell offers GL displays but the
// view has not made its display yet, the request is tried again on a later tick. Each GL device made
// is handed to the preparer first (the player's video textures).
class CTContext3DCores final : public Context3DCoreFactory {
public:
    using DevicePreparer = std::function<void(GLContext3D& device)>;
    // view answers the player's view at the time of each call (null: none); glOffered tells whether
    // the shell offers GL displays to the view; prepare (may be empty) sees each device made.
    CTContext3DCores(std::function<View*()> view, bool glOffered, DevicePreparer prepare = {});
    bool allowsHardware() override;
    int32_t viewRenderMode() override;
    Answer createCore(
        int32_t renderMode, int32_t profile, int32_t index, std::unique_ptr<Context3DState>& core) override;

private:
    std::function<View*()> m_view;
    bool m_glOffered;
    DevicePreparer m_prepare;
};

} // namespace tapestry
