#include "platform/ios/view/CTStageView.h"

#include <utility>

namespace tapestry {

namespace {

bool isLandscape(int32_t orientation)
{
    return orientation == 3 || orientation == 4;
}

} // namespace

CTStageView::CTStageView(double widthPoints, double heightPoints)
    : m_contentWidth(widthPoints)
    , m_contentHeight(heightPoints)
{
}

void CTStageView::setOrientation(int32_t orientation)
{
    if (orientation < 1 || orientation > 4)
        return;
    if (isLandscape(orientation) != isLandscape(m_orientation))
        std::swap(m_contentWidth, m_contentHeight);
    m_orientation = orientation;
    m_pendingOrientation = orientation;
    ++m_turnCount;
}

void CTStageView::setContentSize(double widthPoints, double heightPoints)
{
    m_contentWidth = widthPoints;
    m_contentHeight = heightPoints;
}

void CTStageView::endEditing(bool)
{
    ++m_editingEnds;
}

} // namespace tapestry
