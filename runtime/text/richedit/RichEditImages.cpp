/*
 * Keeps the images set into the text: a collected linked list of tags, the margins that make lines
 * flow around them, and the host nodes that show them. flowImages needs the lines in order, since
 * it advances the totals m_imageLayoutChars and m_imageLayoutHeight and writes margin overrides
 * for the line to come. A tag's layoutState is 0 when it narrows nothing, 1 while it waits below
 * another image and 2 while it narrows lines. Nodes are created on demand and moved once tops are
 * known; a file loaded without a full given size starts the layout afresh.
 */
#include "runtime/foundation/memory/GC.h"
#include "runtime/text/richedit/EDevice.h"
#include "runtime/text/richedit/RichEdit.h"

#include <algorithm>

namespace tapestry {

// Only the successor is marked, so the list stays alive link by link from its root. Tags are
// allocated as exactly traced, so a further collected pointer in the tag would have to be marked
// here too.
bool ImageTag::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0 && next.get())
        gc->markObject(next.get());
    return false;
}

ImageTagList::~ImageTagList() = default;

// A different collector means a new root: the old list is let go, not carried over.
void ImageTagList::setCollector(tbgc::GC* gc)
{
    if (gc == m_gc)
        return;
    m_root.reset();
    m_gc = gc;
}

// Tags keep the order in which they were appended, at the cost of a walk to the tail. Without a
// collector nothing is added and null comes back.
ImageTag* ImageTagList::append(int32_t position, const std::string& source)
{
    if (!m_gc)
        return nullptr;
    if (!m_root)
        m_root.reset(new Root(m_gc));
    auto* tag = new (m_gc, tbgc::kGCContainsPointers | tbgc::kGCExactlyTraced) ImageTag(position, source);
    if (!m_root->head) {
        m_root->head = tag;
        return tag;
    }
    ImageTag* last = m_root->head;
    while (last->next.get())
        last = last->next.get();
    last->next = tag;
    return tag;
}

// pick is called exactly once for each tag, which matters because removeImages takes down host
// nodes inside it. Of four tags with 1, 2 and 4 picked, the first loop drops 1 and 2, and the
// second stays on 3 while it unlinks 4.
void ImageTagList::removeIf(const std::function<bool(ImageTag&)>& pick)
{
    if (!m_root)
        return;
    while (m_root->head && pick(*m_root->head))
        m_root->head = m_root->head->next.get();
    for (ImageTag* t = m_root->head; t;) {
        ImageTag* next = t->next.get();
        if (next && pick(*next)) {
            t->next = next->next.get();
            continue;
        }
        t = next;
    }
}

void ImageTagList::clear()
{
    if (m_root)
        m_root->head = nullptr;
}

size_t ImageTagList::size() const
{
    size_t n = 0;
    for (ImageTag* t = head(); t; t = t->next.get())
        ++n;
    return n;
}

// The index must be below size(), and each access walks from the head.
ImageTag& ImageTagList::operator[](size_t index) const
{
    ImageTag* t = head();
    for (; index > 0; --index)
        t = t->next.get();
    return *t;
}

// Both ends count as inside the range. With start 4 and end 10 an image at 7 goes, and one at 15
// moves to 9. The shift has to wait until the removal is done, or the moved tag would fall inside
// the range.
void RichEdit::removeImages(int32_t start, int32_t end)
{
    imageTags.removeIf([&](ImageTag& t) {
        if (t.position < start || t.position > end)
            return false;
        if (m_host && (t.node || t.mask))
            m_host->removeImageNode(t.node, t.mask);
        return true;
    });
    for (ImageTag& t : imageTags) {
        if (t.position > end)
            t.position = start + (t.position - end);
    }
}

void RichEdit::resetImageFlow()
{
    m_imageLayoutChars = 0;
    m_imageLayoutHeight = 0;
    for (ImageTag& t : imageTags)
        t.layoutState = 0;
}

// Rebuilds the totals from the lines before lineIndex, so that the flow can go on from there; the
// tags' states are not touched.
void RichEdit::measureImageFlow(int32_t lineIndex)
{
    m_imageLayoutChars = 0;
    m_imageLayoutHeight = 0;
    for (int32_t i = 0; i < std::min(lineIndex, lineCount()); ++i) {
        lineMetrics(i);
        m_imageLayoutChars += line(i)->count();
        m_imageLayoutHeight += line(i)->height;
    }
}

void RichEdit::flowLeadingImage(int32_t lineIndex)
{
    if (lineIndex == 0 && !imageTags.empty() && imageTags.front().startsText)
        flowImages(0, 0, true);
}

void RichEdit::flowImagesAfterLine(int32_t lineIndex)
{
    if (!imageTags.empty() && lineIndex >= 0 && lineIndex < lineCount())
        flowImages(line(lineIndex)->count(), lineIndex, false);
}

void RichEdit::ensureImageNode(ImageTag& image)
{
    if (image.node || !m_host)
        return;
    image.node = m_host->createImageNode(image);
    if (!image.node)
        return;
    if (!image.id)
        image.id = m_host->imageNodeName(image.node);
    if (!image.isImageFile) {
        if (image.width > 0 && image.height > 0)
            m_host->setImageNodeSize(image.node, image.width, image.height);
        else
            m_host->imageNodeSize(image.node, image.width, image.height);
    }
    double x, y;
    if (imagePosition(image, 0, x, y))
        m_host->moveImageNode(image.node, x, y);
    if (!image.isImageFile)
        image.mask = m_host->replaceImageMask(image.node, image.mask, imageMaskRect());
}

void RichEdit::onImageLoaded(void* node, int32_t width, int32_t height)
{
    ImageTag* found = nullptr;
    for (ImageTag& t : imageTags) {
        if (node && t.isImageFile && t.node == node) {
            found = &t;
            break;
        }
    }
    if (!found || !m_host || width <= 0 || height <= 0)
        return;
    ImageTag& image = *found;
    image.attached = true;
    // With both sides given, the picture is only scaled into them and the layout stays: a width of
    // 50 for a loaded 200 gives 25 percent.
    const bool sized = image.width > 0 && image.height > 0;
    m_host->drawImageFrame(node, image.width > 0 ? image.width : width, image.height > 0 ? image.height : height);
    if (sized) {
        image.mask = m_host->replaceImageMask(node, image.mask, imageMaskRect());
        m_host->scaleImageNode(node, image.width * 100.0 / width, image.height * 100.0 / height);
        return;
    }
    image.width = width;
    image.height = height;
    getBounds();
    image.mask = m_host->replaceImageMask(node, image.mask, imageMaskRect());
    // The overrides and states were worked out without this size, so they are cleared before the
    // lines are laid out from the first one.
    resetMarginOverrides();
    for (ImageTag& t : imageTags)
        t.layoutState = 0;
    relayoutFromLine(0, 0);
    m_host->dispatchChange();
    positionImages();
    placeTrailingImages();
    m_host->redrawOwner();
    if (autoSize != kAutoSizeNone)
        boundsDirty = true;
}

namespace {

// The override of an image's side: its width with both hspaces and the paragraph margin, in
// twips.
int32_t imageOverride(const RichEdit::ImageTag& t)
{
    // Align 1 is the right side. Width 100, hspace 8 and a margin of 10 give 126 pixels, or 2520
    // twips.
    int32_t margin = t.align == 1 ? t.paraRightMargin : t.paraLeftMargin;
    return (t.width + 2 * t.hspace + margin) * 20;
}

} // namespace

void RichEdit::flowImages(int32_t count, int32_t lineIndex, bool startsText)
{
    if (imageTags.empty() || lineIndex < 0 || lineIndex >= lineCount())
        return;
    const ELine* l = line(lineIndex);
    uint16_t paraIndex = l->count() > 0 ? l->chars[0].paraFormat : static_cast<uint16_t>(internParaFormat(paraFormat));
    auto recordMargin = [&](ImageTag& t) {
        const EParaFormat* p = paraFormatAt(paraIndex);
        if (!p || t.height <= 0)
            return;
        if (t.align == 1)
            t.paraRightMargin = p->rightMargin / 20;
        else
            t.paraLeftMargin = p->leftMargin / 20;
    };
    auto setOverride = [&](const ImageTag& t, int32_t index) {
        auto& para = m_paraFormats[paraIndex];
        if (para.overrideCount() < index + 1)
            para.growOverrides(index);
        // Overrides are indexed by line and hold 16 bits, so a side can be narrowed by 3276 pixels
        // at the most.
        auto value = static_cast<uint16_t>(std::clamp(imageOverride(t), 0, 65535));
        (t.align == 1 ? para.rightMarginOverrides : para.leftMarginOverrides)[static_cast<size_t>(index)] = value;
    };
    auto scaledHeight = [&](const ImageTag& t) { return deviceScaleLength(t.height * 20 + t.vspace * 40, true); };

    // An image ahead of the text narrows the very line this is called for; other images narrow the
    // line after it.
    if (startsText) {
        ImageTag& first = imageTags.front();
        first.top = 0;
        first.layoutState = 2;
        recordMargin(first);
        ensureImageNode(first);
        if (first.height > 0)
            setOverride(first, lineIndex);
        return;
    }
    lineMetrics(lineIndex);
    m_imageLayoutChars += count;
    m_imageLayoutHeight += l->height;
    for (ImageTag& t : imageTags) {
        // The range excludes its lower end: with 30 characters before and 10 on this line,
        // positions 31 to 40 match.
        if (!(m_imageLayoutChars - count < t.position && t.position <= m_imageLayoutChars))
            continue;
        t.layoutState = 2;
        t.top = m_imageLayoutHeight;
        if (m_contentVersion >= 9) {
            const ImageTag* active = nullptr;
            int32_t waiting = 0;
            for (const ImageTag& o : imageTags) {
                if (&o == &t || o.align != t.align)
                    continue;
                if (o.layoutState == 2)
                    active = &o;
                else if (o.layoutState == 1)
                    waiting += scaledHeight(o);
            }
            if (active) {
                // From version 9 images on one side stack: below an active image with top 400 and
                // scaled height 1000, and with 600 of waiting images, the new top is 2000.
                t.top = active->top + scaledHeight(*active) + waiting;
                t.layoutState = 1;
            }
        }
        recordMargin(t);
        ensureImageNode(t);
    }
    for (ImageTag& t : imageTags) {
        if (t.layoutState == 1 && m_contentVersion >= 9 && m_imageLayoutHeight >= t.top)
            t.layoutState = 2;
        if (t.layoutState != 2)
            continue;
        // An image with top 400 and scaled height 1000 still narrows the next line at a flow
        // height of 1200 and retires at 1400. An image without height retires at once.
        if (t.height > 0 && m_imageLayoutHeight < t.top + scaledHeight(t))
            setOverride(t, lineIndex + 1);
        else
            t.layoutState = 0;
    }
}

SRECT RichEdit::imageMaskRect() const
{
    int32_t w = m_bounds.xmax - m_bounds.xmin;
    int32_t h = m_bounds.ymax - m_bounds.ymin;
    return { 0, w, 0, std::max(h - 60, 0) };
}

bool RichEdit::imagePosition(const ImageTag& image, int32_t scrollOffset, double& x, double& y)
{
    if (!image.node || (image.isImageFile && !image.attached && image.width == 0 && image.height == 0))
        return false;
    // 2000 twips are 100 pixels, so ppu is pixels per device unit. If they scale to 4000 units,
    // ppu is 0.025 and a top of 4000 lies at 100 pixels.
    int32_t unit = deviceScaleLength(2000, true);
    double ppu = unit == 0 ? 1 : 100.0 / unit;
    // An offset of 0 makes the method look up the scrolled height itself.
    if (scrollOffset == 0)
        scrollOffset = heightAboveScroll();
    y = image.vspace + ppu * image.top - static_cast<int32_t>(ppu * scrollOffset);
    bool v9 = m_contentVersion >= 9;
    if (v9)
        y += m_bounds.ymin == 0 ? 2 : m_bounds.ymin / 20;
    if (image.align == 1) {
        x = (m_bounds.xmax - m_bounds.xmin) / 20 + (v9 ? m_bounds.xmin / 20 : -4) - image.width - image.hspace
            - image.paraRightMargin;
    } else {
        x = image.paraLeftMargin + image.hspace + (v9 ? m_bounds.xmin / 20 + 2 : 0);
    }
    return true;
}

void RichEdit::placeTrailingImages()
{
    if (imageTags.empty() || lineCount() == 0)
        return;
    DeviceScope scope(m_device);
    int32_t total = 0, height = 0;
    for (int32_t i = 0; i < lineCount(); ++i) {
        lineMetrics(i);
        total += line(i)->count();
        height += line(i)->height;
    }
    // An empty last line is passed over, so the images of the line before it count as trailing
    // too.
    int32_t last = lineCount() - 1;
    if (line(last)->count() == 0 && last > 0)
        --last;
    int32_t from = total - line(last)->count();
    for (ImageTag& t : imageTags) {
        if (t.position < from)
            continue;
        t.top = height;
        if (m_contentVersion >= 9) {
            for (const ImageTag& o : imageTags) {
                if (&o != &t && o.layoutState == 2 && o.align == t.align)
                    t.top = o.top + deviceScaleLength(o.height * 20 + o.vspace * 40, true);
            }
        }
        ensureImageNode(t);
        double x, y;
        if (m_host && imagePosition(t, 0, x, y))
            m_host->moveImageNode(t.node, x, y);
    }
}

void RichEdit::positionImages()
{
    if (!m_host)
        return;
    DeviceScope scope(m_device);
    int32_t above = heightAboveScroll();
    for (const ImageTag& t : imageTags) {
        double x, y;
        if (imagePosition(t, above, x, y))
            m_host->moveImageNode(t.node, x, y);
    }
}

void RichEdit::layoutImages()
{
    if (imageTags.empty())
        return;
    // This goes first because it can create nodes and change tops, which positionImages then uses.
    placeTrailingImages();
    positionImages();
    if (!m_host)
        return;
    for (ImageTag& t : imageTags) {
        if (t.width > 0 && t.height > 0 && t.node)
            t.mask = m_host->replaceImageMask(t.node, t.mask, imageMaskRect());
    }
}

} // namespace tapestry
