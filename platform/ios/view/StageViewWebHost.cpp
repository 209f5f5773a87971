/*
 * Answers what web views and native text controls ask of their host by passing each question on to
 * the stage view, its display list, its controller or the stage's client. These objects are looked
 * up again on every call from the one view pointer held here, so a view set later takes effect at
 * the next call. When a link in that chain is missing, questions get a neutral answer (false,
 * null, an empty frame, an unchanged port, a scale of 1) and commands do nothing. The screen scale
 * and the keyboard behaviour come from the application's side and do not depend on the view.
 */
#include "platform/ios/view/StageViewWebHost.h"

#include "platform/host/window/HostTextEditor.h"
#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/CTUtilities.h"
#include "platform/ios/view/CTStageView.h"
#include "platform/ios/view/CTStageViewController.h"
#include "platform/ios/view/IosViewClient.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SRECT.h"
#include "runtime/stage/Stage.h"
#include "runtime/stage/View.h"

namespace tapestry {

namespace {

DisplayList* displayListOf(CTStageView* view)
{
    Stage* stage = view ? view->stage() : nullptr;
    return stage ? stage->view().displayList() : nullptr;
}

host::EditorRect editorRect(const WebViewFrame& frame) { return { frame.x, frame.y, frame.width, frame.height }; }

IosViewClient* stageViewClientOf(CTStageView* view)
{
    Stage* stage = view ? view->stage() : nullptr;
    // A client of another type casts to null, so callers treat it just like having no client.
    return stage ? dynamic_cast<IosViewClient*>(stage->view().client()) : nullptr;
}

} // namespace

// A view pointer alone is not enough: the view must have a stage whose display list exists,
// because the port conversion depends on that list.
bool StageViewWebHost::hasStageView() { return displayListOf(m_view) != nullptr; }

WebViewPort StageViewWebHost::toDevicePixels(const WebViewPort& port)
{
    DisplayList* list = displayListOf(m_view);
    if (!list)
        return port;
    // The raster matrix maps twips; with its linear part times 20 it maps stage pixels.
    MATRIX matrix;
    list->getRasterMatrix(matrix);
    // A stage pixel is 20 twips, so a factor of 0.1 device pixels per twip becomes 2 per stage
    // pixel. The translation is already in device pixels and must stay as it is. Only this local
    // matrix is changed.
    matrix.setA(matrix.getA() * 20);
    matrix.setB(matrix.getB() * 20);
    matrix.setC(matrix.getC() * 20);
    matrix.setD(matrix.getD() * 20);
    SRECT in { port.xmin, port.xmax, port.ymin, port.ymax };
    SRECT out {};
    matrix.transformRect(in, out);
    return { out.xmin, out.xmax, out.ymin, out.ymax };
}

bool StageViewWebHost::fullScreenSource(WebViewPort& source)
{
    DisplayList* list = displayListOf(m_view);
    // On false the caller's source is left untouched, so it may only be read after a true result.
    if (!list || list->fullScreenSourceRect().isEmpty())
        return false;
    const SRECT& rect = list->fullScreenSourceRect();
    source = { rect.xmin, rect.xmax, rect.ymin, rect.ymax };
    return true;
}

bool StageViewWebHost::isFullScreen() { return m_view && m_view->isFullScreen(); }

double StageViewWebHost::screenScale() { return CTUtilities::scale(); }

WebViewFrame StageViewWebHost::bounds()
{
    if (!m_view)
        return {};
    // Only the size is taken from the view's frame. The origin is fixed at 0, which puts the
    // result in the view's own coordinates rather than its parent's.
    return { 0, 0, static_cast<float>(m_view->frame().width), static_cast<float>(m_view->frame().height) };
}

void StageViewWebHost::addWebView(HostWebView* view)
{
    if (m_view)
        m_view->addWebView(view);
}

void StageViewWebHost::removeWebView(HostWebView* view)
{
    if (m_view)
        m_view->removeWebView(view);
}

void StageViewWebHost::scrollRectIntoView(const WebViewFrame& rect, const WebViewFrame& viewRect)
{
    if (m_view && m_view->controller())
        m_view->controller()->scrollRectIntoView(editorRect(rect), editorRect(viewRect));
}

void StageViewWebHost::setStageWebViewScrolled(bool scrolled)
{
    if (m_view && m_view->controller())
        m_view->controller()->setStageWebViewScrolled(scrolled);
}

host::HostSoftKeyboard* StageViewWebHost::softKeyboard()
{
    IosViewClient* client = stageViewClientOf(m_view);
    return client ? client->softKeyboard() : nullptr;
}

void StageViewWebHost::addTextControl(host::HostTextEditor* control)
{
    if (m_view)
        m_view->addTextControl(control);
}

void StageViewWebHost::removeTextControl(host::HostTextEditor* control)
{
    if (m_view)
        m_view->removeTextControl(control);
}

bool StageViewWebHost::hasPlayer() { return m_view && m_view->player(); }

bool StageViewWebHost::classicKeyboardActive()
{
    IosViewClient* client = stageViewClientOf(m_view);
    return client && client->classicKeyboardActive();
}

bool StageViewWebHost::isNonInteractiveFullScreen()
{
    IosViewClient* client = stageViewClientOf(m_view);
    return client && client->isFullScreen() && !client->isInteractiveFullScreen();
}

bool StageViewWebHost::isReorienting() { return m_view && m_view->isReorienting(); }

void StageViewWebHost::stageScaleFactors(double& x, double& y)
{
    // Both factors are set before the lookup, so the caller gets 1 and 1 when there is no display
    // list.
    x = 1;
    y = 1;
    if (DisplayList* list = displayListOf(m_view))
        list->getDeviceScale(x, y);
}

std::string StageViewWebHost::softKeyboardBehavior()
{
    CTAppDescriptor* descriptor = CTAppDescriptor::activeDescriptor();
    // Without an active descriptor the behaviour is "pan".
    return descriptor ? descriptor->softKeyboardBehavior() : "pan";
}

} // namespace tapestry
