// The view's stage videos: their list, their hidden nodes under the stage root, and the layout pass
// that places their planes.
#include "runtime/stage/View.h"

#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/platform/TelemetrySpan.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/stage/StageVideo.h"
#include "runtime/stage/StageVideoEntry.h"
#include "runtime/stage/VideoPlane.h"

#include <cmath>

namespace tapestry {

namespace {

// lround rounds halves away from zero, so 10.5 gives 11 and -10.5 gives -11, where a plain cast
// would give 10 and -10.
int32_t roundedStageVideoSide(double value) { return int32_t(std::lround(value)); }

} // namespace

std::vector<StageVideoEntry*> View::stageVideos() const
{
    std::vector<StageVideoEntry*> live;
    // Callers may dereference the result because each entry's liveness flag is tested first. Dead
    // slots stay in m_stageVideos, so the result can be shorter than it.
    for (const StageVideoSlot& slot : m_stageVideos)
        if (slot.alive && *slot.alive)
            live.push_back(slot.entry);
    return live;
}

void View::placeStageVideoNode(SObject* node)
{
    SObject* root = m_displayList ? m_displayList->getRoot() : nullptr;
    // A node that already has a parent stays where it is, so a repeated call cannot link it twice.
    if (!node || !root || node->parent())
        return;
    const int32_t depth = (m_player ? m_player->instanceCount() : 0) + 1;
    // After the children of lower depth (script-added children, at a negative depth, stay first).
    SObject* previous = nullptr;
    SObject* before = root->firstChild();
    // Equal depths are passed too, so nodes placed at the same depth keep their order of placing.
    // With siblings at -1, 3, 8 and 12 and a depth of 8, the node goes between 8 and 12.
    while (before && before->depth() <= depth) {
        previous = before;
        before = before->nextSibling();
    }
    node->setDepth(depth);
    DisplayListOperations::linkBetween(root, node, previous, before);
    if (DisplaySurface* surface = root->surface()) {
        surface->addRef();
        node->setSurface(surface);
    }
    // Placed as script places a node (the timeline leaves it alone), and never drawn.
    node->setFlags(DisplayListOperations::kPlacedByScript);
    node->clearFlags(SObject::kDestroyed | SObject::kVisible);
    if (SCharacter* character = node->character())
        character->kind.video.flags |= SObject::kStageVideoMark;
}

void View::removeStageVideoNode(SObject* node)
{
    SObject* root = m_displayList ? m_displayList->getRoot() : nullptr;
    // Only a direct child of the root is unlinked, because the previous sibling is looked up among
    // the root's children.
    if (!node || !root || node->parent() != root)
        return;
    DisplayListOperations::unlinkObject(
        m_player, root, DisplayListOperations::previousSibling(root, node), m_displayList);
}

void View::ensureStageVideoList()
{
    std::shared_ptr<StageVideoMaker> maker = m_stageVideoMaker.lock();
    if (!maker)
        return;
    const int32_t count = std::max(maker->stageVideoPlaneCount(), 0);
    if (count == int32_t(m_stageVideos.size()))
        return;
    std::vector<StageVideoSlot> old;
    // The slots are swapped out before their release, so a call back into the view during it finds
    // an empty list, not entries that are going away.
    old.swap(m_stageVideos);
    releaseStageVideoSlots(old);
    m_firstPlane = nullptr;
    std::vector<StageVideoEntry*> made;
    maker->makeStageVideos(count, made);
    for (StageVideoEntry* entry : made) {
        if (!entry)
            continue;
        placeStageVideoNode(entry->stageVideoNode());
        m_stageVideos.push_back({ entry, entry->stageVideoLiveness() });
    }
    m_stageVideoDirty = true;
}

void View::releaseStageVideoSlots(const std::vector<StageVideoSlot>& slots)
{
    for (const StageVideoSlot& slot : slots) {
        if (!slot.alive || !*slot.alive)
            continue;
        // The node is fetched first, so nothing is asked of the entry after its release.
        SObject* node = slot.entry->stageVideoNode();
        slot.entry->releaseStageVideo();
        removeStageVideoNode(node);
    }
}

// Leaves the list empty and the layout dirty, so the next layoutStageVideo can ask the maker for
// new entries. While the player closes or quits, the old ones are dropped without release.
void View::resetStageVideos()
{
    std::vector<StageVideoSlot> old;
    old.swap(m_stageVideos);
    m_firstPlane = nullptr;
    m_stageVideoPlanesAttached = 0;
    m_stageVideoDirty = true;
    if (!playerClosingOrQuitting())
        releaseStageVideoSlots(old);
}

// Unlike resetStageVideos, this leaves the nodes linked under the root and does not ask for a new
// layout.
void View::releaseStageVideos()
{
    std::vector<StageVideoSlot> old;
    old.swap(m_stageVideos);
    m_firstPlane = nullptr;
    // Once the player closes no script hears of it, and its display list goes with it.
    if (playerClosingOrQuitting())
        return;
    for (const StageVideoSlot& slot : old)
        if (slot.alive && *slot.alive)
            slot.entry->releaseStageVideo();
}

void View::dropStageVideoPlane(StageVideoEntry* entry)
{
    for (size_t i = 0; i < m_stageVideos.size(); ++i) {
        if (m_stageVideos[i].entry != entry)
            continue;
        // The display contexts here offer no hardware planes of their own to detach: only the
        // view's own slot holds one.
        if (i == 0)
            m_firstPlane = nullptr;
        return;
    }
}

void View::layoutStageVideo()
{
    if (!m_stageVideoDirty)
        return;
    TelemetrySpan span(m_player ? m_player->telemetry() : nullptr, ".rend.stagevideo");
    // This must come before the list is read, since a changed plane count replaces the entries.
    ensureStageVideoList();
    MATRIX raster;
    raster.setFixedIdentity();
    if (m_displayList)
        m_displayList->getRasterMatrix(raster);
    std::vector<StageVideoPlaneRecord> records;
    int32_t index = 0;
    for (StageVideoEntry* entry : stageVideos()) {
        const StageVideoRequest request = entry->stageVideoRequest();
        const double* v = request.viewport;
        SRECT pixels { 0, 0, 0, 0 };
        if (request.presenting && v[2] > v[0] && v[3] > v[1]) {
            // SRECT takes both x values before both y values. A viewport of 0, 10, 320, 190
            // becomes 0, 6400, 200, 3800 in twips; scaling by 20 before rounding keeps fractions
            // of a pixel.
            const SRECT twips { roundedStageVideoSide(v[0] * 20), roundedStageVideoSide(v[2] * 20),
                roundedStageVideoSide(v[1] * 20), roundedStageVideoSide(v[3] * 20) };
            raster.transformRect(twips, pixels);
        }
        entry->setPixelRect(pixels);
        if (VideoPlane* plane = entry->boundVideoPlane()) {
            plane->setStageRect(pixels);
            plane->setViewportRect({ roundedStageVideoSide(v[0]), roundedStageVideoSide(v[2]),
                roundedStageVideoSide(v[1]), roundedStageVideoSide(v[3]) });
            plane->setZoomAndPan(request.zoom[0], request.zoom[1], request.pan[0], request.pan[1]);
            // An entry without a plane gets no record and so no place in the order, but it still
            // counts in index.
            records.push_back({ plane, request.depth, index });
        }
        ++index;
    }
    orderStageVideoPlanes(records);
    // Cleared first, so it stays null when no entry has a plane.
    m_firstPlane = nullptr;
    for (size_t i = 0; i < records.size(); ++i) {
        auto* plane = static_cast<VideoPlane*>(records[i].plane);
        plane->setZOrder(int32_t(i));
        // Position 0 is the view's own plane; the display contexts here offer no others.
        if (i == 0)
            m_firstPlane = plane;
        plane->updatePlacement(false, 1);
    }
    m_stageVideoPlanesAttached = int32_t(records.size());
    // Cleared last, because ensureStageVideoList sets it again when it rebuilds the list and would
    // otherwise force a second pass.
    m_stageVideoDirty = false;
}

void View::updateStageVideoSoftwarePlacements()
{
    for (StageVideoEntry* entry : stageVideos())
        entry->updateSoftwarePlacement(nullptr);
}

} // namespace tapestry
