#include "runtime/display/GraphicsDataReader.h"

#include "runtime/display/RenderObjectBuilder.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/render/bitmaps/geometry/GraphicsDataExtractor.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RenderContext.h"

namespace tapestry {

namespace {

// The display list's recording marks for the length of one node's build: edges in software form and
// unsplit, stroke centre lines passed through.
class RecordingMarks {
public:
    explicit RecordingMarks(DisplayList* list)
        : m_list(list)
    {
        if (!m_list)
            return;
        m_centreLines = m_list->centreLines();
        m_exporting = m_list->exporting();
        m_list->setCentreLines(true);
        m_list->setExporting(true);
    }
    ~RecordingMarks()
    {
        if (!m_list)
            return;
        m_list->setCentreLines(m_centreLines);
        m_list->setExporting(m_exporting);
    }
    RecordingMarks(const RecordingMarks&) = delete;
    RecordingMarks& operator=(const RecordingMarks&) = delete;

private:
    DisplayList* m_list;
    bool m_centreLines = false;
    bool m_exporting = false;
};

} // namespace

void GraphicsDataReader::read(SObject* node, const RenderContext& context, bool recurse, GraphicsDataSinks& sinks,
    RColor*& keptFills, AccessTest canAccess, void* data)
{
    if (!node || !node->isVisible())
        return;
    {
        RecordingMarks marks(node->getDisplayList());
        // Render objects built for painting are split and outlined: build the recorded form, and
        // leave none of it behind for painting.
        node->freeRenderObjects();
        RenderContext build = context;
        RenderObjectBuilder::buildRenderObjects(node, build, nullptr, true, false);
        if (node->edges) {
            GraphicsDataExtractor extractor;
            extractor.extract(context.matrix, sinks);
            extractor.loadEdges(node->edges, node->fills);
            extractor.run();
        }
        if (RColor* fills = node->fills) {
            RColor* last = fills;
            while (last->next)
                last = last->next;
            last->next = keptFills;
            keptFills = fills;
            node->fills = nullptr;
        }
        node->freeRenderObjects();
    }
    if (!recurse)
        return;
    for (SObject* child = node->firstChild(); child; child = child->nextSibling()) {
        if (canAccess && !canAccess(node, child, data))
            continue;
        RenderContext childContext = context;
        MATRIX matrix = child->matrix();
        childContext.concat(matrix, &child->colorTransform());
        read(child, childContext, true, sinks, keptFills, canAccess, data);
    }
}

} // namespace tapestry
