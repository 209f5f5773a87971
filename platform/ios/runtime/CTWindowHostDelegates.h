#pragma once

#include "runtime/stage/WindowHostDelegate.h"

namespace tapestry {

// The stage view's delegate, made when the stage view is set up: the orientation settings of the
// application descriptor, and the display request that makes or resizes the player's display. The
// host does not treat it as live.
class CTStageDelegate final : public WindowHostDelegate {
public:
    CTStageDelegate(bool hasDefaultOrientation, bool autoOrients);
    ~CTStageDelegate() override;

    bool isLive() const override { return false; }
    void requestDisplay() override;

    bool hasDefaultOrientation() const { return m_hasDefaultOrientation; }
    bool autoOrients() const { return m_autoOrients; }

private:
    bool m_hasDefaultOrientation;
    bool m_autoOrients;
};

// The delegate of a platform window without a stage view of its own (a background worker's window):
// the base's answers, and mode requests that do nothing.
class CTMinimalDelegate final : public WindowHostDelegate {
public:
    int32_t requestDefaultMode() override { return 0; }
    int32_t requestPlainMode() override { return 0; }
};

} // namespace tapestry
