// The stage settings a script reads and changes through the stage object: its alignment and scale
// mode, both kept in the display list's layout word, and its size.

#include "runtime/movie/DisplayList.h"

namespace tapestry {

namespace {

// The layout word holds the scale mode in its low four bits and the alignment in the next four.
constexpr int32_t kScaleModeMask = 0xf;
constexpr int32_t kAlignMask = 0xf0;

} // namespace

// A non-zero explicit size wins over the view's; 0 means unset. Without a view the answer is 0.
int32_t DisplayList::stageSize(bool width) const
{
    int32_t explicitSize = width ? explicitStageWidth : explicitStageHeight;
    if (explicitSize)
        return explicitSize;
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
    if (!m_host->viewSize(viewWidth, viewHeight))
        return 0;
    return width ? viewWidth : viewHeight;
}

// The letters come out in the fixed order T, B, L, R, so "rt" read by parseAlign comes back as
// "TR".
std::string DisplayList::alignName(int32_t scaleModeFlags)
{
    std::string name;
    if (scaleModeFlags & AlignTop)
        name += 'T';
    if (scaleModeFlags & AlignBottom)
        name += 'B';
    if (scaleModeFlags & AlignLeft)
        name += 'L';
    if (scaleModeFlags & AlignRight)
        name += 'R';
    return name;
}

// Either case is accepted, other characters are ignored and repeats change nothing. An empty text
// gives 0, no alignment.
int32_t DisplayList::parseAlign(std::string_view text)
{
    int32_t bits = 0;
    for (char c : text) {
        switch (c) {
        case 'l':
        case 'L':
            bits |= AlignLeft;
            break;
        case 'r':
        case 'R':
            bits |= AlignRight;
            break;
        case 't':
        case 'T':
            bits |= AlignTop;
            break;
        case 'b':
        case 'B':
            bits |= AlignBottom;
            break;
        default:
            break;
        }
    }
    return bits;
}

bool DisplayList::setStageAlign(int32_t alignBits)
{
    // Stray bits are masked off first, so they can neither reach the scale mode nor count as a
    // change. True tells the caller that the alignment really changed.
    alignBits &= kAlignMask;
    if (alignBits == (m_scaleModeFlags & kAlignMask))
        return false;
    m_scaleModeFlags = (m_scaleModeFlags & kScaleModeMask) | alignBits;
    return true;
}

bool DisplayList::setStageScaleMode(int32_t code)
{
    // Keeps the code out of the alignment bits: 0x12 becomes 2.
    code &= kScaleModeMask;
    if (code == (m_scaleModeFlags & kScaleModeMask))
        return false;
    m_scaleModeFlags = (m_scaleModeFlags & ~kScaleModeMask) | code;
    return true;
}

} // namespace tapestry
