#include "runtime/display/GraphicsDataReader.h"

#include "runtime/display/RenderObjectBuilder.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/render/bitmaps/geometry/GraphicsDataExtractor.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RenderContext.h"

namespace tapestry {

namespace {

DisplayList* mainDisplayList(const SObject* node)
{
    CorePlayer* player = node ? node->player() : nullptr;
    PlayerDisplay* display = player ? player->stageDisplay() : nullptr;
    return display ? display->displayList() : nullptr;
}

// The recording marks for the length of one node's build. On the node's display list: edges in
// software form and unsplit, stroke centre lines passed through. For a node on no display list, on
// the player's main one: edges unsplit only.
class RecordingMarks {
public:
    explicit RecordingMarks(SObject* node)
        : m_list(node->getDisplayList())
        , m_centreLineMarks(m_list != nullptr)
    {
        if (!m_list)
            m_list = mainDisplayList(node);
        if (!m_list)
            return;
        m_centreLines = m_list->centreLines();
        m_exporting = m_list->exporting();
        if (m_centreLineMarks)
            m_list->setCentreLines(true);
        m_list->setExporting(true);
    }
    ~RecordingMarks()
    {
        if (!m_list)
            return;
        if (m_centreLineMarks)
            m_list->setCentreLines(m_centreLines);
        m_list->setExporting(m_exporting);
    }
    RecordingMarks(const RecordingMarks&) = delete;
    RecordingMarks& operator=(const RecordingMarks&) = delete;

private:
    DisplayList* m_list;
    bool m_centreLineMarks;
    bool m_centreLines = false;
    bool m_exporting = false;
};

} // namespace

const DisplayList* GraphicsDataReader::unattachedRecordingList(const SObject* node)
{
    DisplayList* list = node && !node->getDisplayList() ? mainDisplayList(node) : nullptr;
    return list && list->exporting() ? list : nullptr;
}

void GraphicsDataReader::read(SObject* node, const RenderContext& context, bool recurse, GraphicsDataSinks& sinks,
    RColor*& keptFills, AccessTest canAccess, void* data)
{
    if (!node || !node->isVisible())
        return;
    {
        RecordingMarks marks(node);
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
