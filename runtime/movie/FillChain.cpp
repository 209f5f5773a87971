#include "runtime/movie/FillChain.h"

#include "runtime/render/raster/RColor.h"

namespace tapestry {

void FillChain::push(RColor* fill)
{
    fill->next = m_head;
    m_head = fill;
}

void FillChain::moveInFront(RColor*& head)
{
    if (!m_head)
        return;
    RColor* tail = m_head;
    while (tail->next)
        tail = tail->next;
    tail->next = head;
    head = release();
}

RColor* FillChain::release()
{
    RColor* chain = m_head;
    m_head = nullptr;
    return chain;
}

void FillChain::clear() { free(m_head); }

void FillChain::free(RColor*& head)
{
    RColor* fill = head;
    head = nullptr;
    while (fill) {
        RColor* next = fill->next;
        fill->next = nullptr;
        delete fill;
        fill = next;
    }
}

} // namespace tapestry
