#pragma once

#include "platform/ios/view/CTStageText.h"
#include "platform/ios/view/PlatformWebViewIOS.h"

namespace tapestry {

class CTStageView;

// The stage view as the host of web views and native text controls: the stage's raster matrix
// places view ports in device pixels, the view's full-screen state and the player's source
// rectangle fit them in full screen, the stage view controller pans for the keyboard, and the view
// client's soft keyboard serves the text controls.
class StageViewWebHost final : public StageTextStageHost {
public:
    explicit StageViewWebHost(CTStageView* view)
        : m_view(view)
    {
    }

    // The stage view it stands for (none: no stage view).
    void setView(CTStageView* view) { m_view = view; }

    bool hasStageView() override;
    WebViewPort toDevicePixels(const WebViewPort& port) override;
    bool fullScreenSource(WebViewPort& source) override;
    bool isFullScreen() override;
    double screenScale() override;
    WebViewFrame bounds() override;
    void addWebView(HostWebView* view) override;
    void removeWebView(HostWebView* view) override;
    void scrollRectIntoView(const WebViewFrame& rect, const WebViewFrame& viewRect) override;
    void setStageWebViewScrolled(bool scrolled) override;
    host::HostSoftKeyboard* softKeyboard() override;
    void addTextControl(host::HostTextEditor* control) override;
    void removeTextControl(host::HostTextEditor* control) override;
    bool hasPlayer() override;
    bool classicKeyboardActive() override;
    bool isNonInteractiveFullScreen() override;
    bool isReorienting() override;
    void stageScaleFactors(double& x, double& y) override;
    std::string softKeyboardBehavior() override;

private:
    CTStageView* m_view;
};

} // namespace tapestry
