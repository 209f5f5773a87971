#include "runtime/movie/DisplayListOperations.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/movie/ClipActions.h"
#include "runtime/movie/ClipProperties.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/MovieDebugger.h"
#include "runtime/movie/NodeScriptObject.h"
#include "runtime/movie/PlaceRecord.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TimelineLists.h"
#include "runtime/movie/TimelineRebuild.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerScriptHost.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/text/NodeTextField.h"

#include <cstdio>

namespace tapestry {

namespace {

constexpr uint32_t kUnloadEvent = 0x4;
constexpr uint32_t kLoadEvent = 0x1;

// The node's own surface for its surface modes, made for its display list when it has none.
DisplaySurface* ownSurface(CorePlayer* player, SObject* node)
{
    DisplaySurface* own = node->filterSurface();
    if (!own) {
        DisplayList* list = node->getDisplayList();
        RasterHost* host = list && list->raster() ? list->raster()->host : nullptr;
        own = new DisplaySurface(list, player, host, list ? list->surfaceHost() : nullptr, nullptr);
        own->addRef();
        node->setFilterSurface(own);
    }
    return own;
}

// The surface modes a PlaceObject3 asks for: cache as bitmap, an opaque background (content above
// version 10) and filters; the node gets a surface of its own for them.
void applySurfaceModes(CorePlayer* player, SObject* node, const PlaceRecord& record)
{
    const int32_t version = player ? player->getContentVersion() : record.contentVersion;
    const bool cache = record.flags & PlaceRecord::kHasCacheAsBitmap;
    const bool background = (record.flags & PlaceRecord::kHasBackground) && version > 10;
    const bool filters = (record.flags & PlaceRecord::kHasFilterList) && record.filters;
    DisplaySurface* own = node->filterSurface();
    if (!own && !(cache && record.cacheAsBitmap) && !(background && (record.opaqueBackground >> 24))
        && !(filters && !record.filters->empty()))
        return;
    own = ownSurface(player, node);
    if (cache)
        own->setCacheAsBitmap(record.cacheAsBitmap != 0);
    if (background)
        own->setOpaqueBackground(record.opaqueBackground >> 24, record.opaqueBackground & 0xffffff);
    if (filters) {
        FilterList copy;
        copy.assign(*record.filters);
        own->setFilters(std::move(copy));
    }
}

// A placement's visible byte (from content version 11) sets the node's visibility as the older
// model's property does, and marks the node as having it set.
void applyVisible(CorePlayer* player, SObject* node, const PlaceRecord& record)
{
    const int32_t version = player ? player->getContentVersion() : record.contentVersion;
    if (!(record.flags & PlaceRecord::kHasVisible) || version <= 10)
        return;
    ClipProperties::setDisplayProperty(player, node, ClipProperties::kVisible, record.visible ? 1.0 : 0.0);
    node->setFlags(DisplayListOperations::kVisibleProperty);
}

int32_t movieVersion(const SCharacter* character)
{
    return character && character->owner ? character->owner->getVersion() : 0;
}

bool runsOnNewVm(const SCharacter* character)
{
    return character && character->owner && character->owner->isBytecodeContent();
}

// The debugger of the movie a node belongs to (null when none listens).
MovieDebugger* nodeDebugger(const SObject* node)
{
    ScriptPlayer* movie = node->movie();
    return movie ? movie->debugger() : nullptr;
}

// Where a walk for a child at depth may start: after the parent's placement hint when its depth is
// below (every child before the hint is below it too), else at the first child. before is the child
// the walk starts after (null for the first).
SObject* walkStart(SObject* parent, int32_t depth, SObject*& before)
{
    SObject* hint = parent->placeHint();
    if (hint && hint->depth() < depth) {
        before = hint;
        return hint->nextSibling();
    }
    before = nullptr;
    return parent->firstChild();
}

// The first child of parent with depth at least depth, and the child before it.
SObject* findAtOrAfter(SObject* parent, int32_t depth, SObject** previous)
{
    SObject* before = nullptr;
    SObject* child = walkStart(parent, depth, before);
    while (child && child->depth() < depth) {
        before = child;
        child = child->nextSibling();
    }
    if (previous)
        *previous = before;
    return child;
}

// A timeline for a sprite-like node, bound to the character's movie and to the node as its root.
ScriptThread* createTimeline(CorePlayer* player, SObject* node, const PlaceRecord& record)
{
    auto* thread = new ScriptThread(player);
    ScriptPlayer* movie = node->character() ? node->character()->owner : nullptr;
    thread->setMovie(movie);
    if (movie) {
        thread->setHost(movie->host());
        if (movie->lists())
            thread->attachToLists(movie->lists());
    }
    thread->setRootObject(node);
    if (record.clipActions) {
        thread->setClipActionHolder(record.clipActions);
    } else if (record.clipActionLength > 0 && record.thread) {
        // The placement's clip actions stay in the placing timeline's data.
        auto clipActions = std::make_unique<ClipActions>(record.thread->reader(), thread);
        clipActions->record(
            record.clipActionPosition, record.clipActionLength, record.clipActionFileOffset, record.contentVersion);
        thread->adoptClipActionHolder(std::move(clipActions));
    }
    node->setThread(thread);
    return thread;
}

// The render objects of the node and its descendants (they are built again when drawn).
void freeSubtreeRenderObjects(SObject* node)
{
    node->freeRenderObjects();
    for (SObject* child = node->firstChild(); child; child = child->nextSibling())
        freeSubtreeRenderObjects(child);
}

// A node taken off the tree (its parent link already cleared) and its descendants draw nowhere: they
// let go of the display list's surface, their cache surfaces leave the list, and their fills go (they
// may show the movie's bitmaps, which may go first). A descendant swept later by the collector could
// not let go of a surface still on a live list, which would then never be freed.
void detachFromDisplayList(SObject* node)
{
    freeSubtreeRenderObjects(node);
    node->setSurface(nullptr);
    SObject::rebindDisplayList(node);
}

// A node leaving the tree repaints the area it and its descendants were drawn over (the dirty pass
// no longer meets it).
void invalidateChain(SObject* node)
{
    SObject::invalidateSubtree(node);
    if (node->flags() & SObject::kDrawn)
        node->invalidate(SObject::kNeedsRedraw);
}

} // namespace

void DisplayListOperations::linkBefore(SObject* parent, SObject* node, SObject* before)
{
    SObject* previous = nullptr;
    for (SObject* child = parent->firstChild(); child && child != before; child = child->nextSibling())
        previous = child;
    linkBetween(parent, node, previous, before);
}

void DisplayListOperations::linkBetween(SObject* parent, SObject* node, SObject* previous, SObject* before)
{
    node->setNextSibling(before);
    if (previous)
        previous->setNextSibling(node);
    else
        parent->setFirstChild(node);
    node->setParent(parent);
    parent->invalidateChildArray();
}

SObject* DisplayListOperations::previousSibling(SObject* parent, SObject* node)
{
    SObject* previous = nullptr;
    for (SObject* child = parent->firstChild(); child && child != node; child = child->nextSibling())
        previous = child;
    return previous;
}

SObject* DisplayListOperations::currentRebuildParent(const SObject* node)
{
    DisplayList* list = node ? node->getDisplayList() : nullptr;
    if (!list || !list->hasRebuild())
        return nullptr;
    if (SObject* parent = list->rebuild().topParent(0))
        return parent;
    return list->rebuild().topParent(1);
}

namespace {

// Marks the rebuild slot whose parent holds the node: a text field was created under it.
bool markTextFieldUnderRebuild(SObject* node)
{
    DisplayList* list = node->getDisplayList();
    if (!list || !list->hasRebuild())
        return false;
    for (int32_t slot = 0; slot < 2; ++slot) {
        SObject* parent = list->rebuild().topParent(slot);
        if (parent && SObject::isAncestorOf(parent, node)) {
            list->rebuild().setTextFieldCreated(slot);
            return true;
        }
    }
    return false;
}

// A button's state, an edit text's field or a video's decoder, then the node's timeline: false when
// the button's older-model state change aborted the player.
bool placeInteractiveNode(
    CorePlayer* player, SObject* node, const PlaceRecord& record, int32_t version, bool rebuilding)
{
    SCharacter* character = node->character();
    if (character->type == SCharacter::kButton) {
        // A button the display list's trackers still describe (the same place, character and
        // ratio, as when a timeline re-creates it) keeps their state; any other starts idle.
        // An older-model button then shows that state's children.
        DisplayList* list = node->getDisplayList();
        int32_t state = list ? list->adoptTrackedButton(node) : 1;
        if (runsOnNewVm(character)) {
            node->setButtonStateBits(state);
        } else {
            SObject::setButtonState(player, node, state, 0);
            if (player && player->abortRequested())
                return false;
        }
    }
    // The player's makers (PlacedNodeMakers) give the node its field or decoder.
    const PlacedNodeMakers makers = player ? player->placedNodeMakers() : PlacedNodeMakers {};
    bool fieldUnderRebuild = false;
    NodeTextField* field = nullptr;
    if (character->type == SCharacter::kEditText) {
        field = makers.textField ? makers.textField(node) : nullptr;
        fieldUnderRebuild = markTextFieldUnderRebuild(node);
    }
    if (character->type == SCharacter::kVideo && makers.videoDecoder && !node->videoStream())
        makers.videoDecoder(node, character->kind.video.codec);
    if (character->type == SCharacter::kVideo || version >= 6) {
        createTimeline(player, node, record);
        if (!rebuilding)
            DisplayListOperations::initPlacedObject(player, node);
    }
    // A field made by a rebuild's replay reads its variable when the rebuild is merged.
    if (field && !fieldUnderRebuild)
        field->syncVariable();
    return true;
}

} // namespace

SObject* DisplayListOperations::placeObject(CorePlayer* player, SObject* parent, const PlaceRecord& record)
{
    // One walk finds the insertion point and the child before it. It starts at the parent's placement
    // hint when that lies below the depth: the children before the hint were walked (and found in
    // order and below its depth) when it was placed, and nothing has changed since.
    SObject* insertAt = nullptr;
    SObject* previous = nullptr;
    if (parent) {
        for (SObject* child = walkStart(parent, record.depth, previous); child; child = child->nextSibling()) {
            if (child->depth() >= 1 && previous && child->depth() < previous->depth())
                return nullptr;
            if (child->depth() >= record.depth) {
                if (child->depth() == record.depth && movieVersion(child->character()) >= 6)
                    return nullptr;
                insertAt = child;
                break;
            }
            previous = child;
        }
    }
    SCharacter* character = record.character;
    if (!character) {
        if (player)
            player->requestAbort();
        return nullptr;
    }
    SObject* node = SObject::create(player);
    if (!node)
        return nullptr;
    node->setDepth(record.depth);
    if (parent) {
        linkBetween(parent, node, previous, insertAt);
        parent->setPlaceHint(node);
        if (DisplaySurface* surface = parent->surface()) {
            surface->addRef();
            node->setSurface(surface);
        }
    } else {
        node->setFlags(SObject::kDestroyed);
    }
    node->setCharacter(character);
    node->setMatrix(record.matrix);
    node->setMorphRatio(record.ratio);
    uint32_t flags = SObject::kVisible;
    if (record.flags & PlaceRecord::kPlacedByScript)
        flags |= kPlacedByScript;
    if (record.scriptPlaced)
        flags |= kScriptControlled;
    if (record.flag80)
        flags |= kFlag80;
    if (character->type == SCharacter::kMovieCopy)
        flags |= SObject::kOwnsMovie;
    node->setFlags(flags);
    node->xScale = 100.0;
    node->yScale = 100.0;
    if (!record.colorTransform.isIdentity())
        node->setColorTransform(record.colorTransform);
    if ((record.flags & PlaceRecord::kHasFilterList) && record.filters)
        node->setFilters(record.filters);
    applySurfaceModes(player, node, record);
    applyVisible(player, node, record);

    int32_t version = movieVersion(character);
    if (record.name) {
        node->setInstanceName(record.name);
    } else {
        int32_t kind = character->type;
        bool named = kind == SCharacter::kSprite || kind == SCharacter::kMovieCopy || kind == SCharacter::kButton
            || (kind == SCharacter::kEditText && version >= 6) || runsOnNewVm(character);
        if (named && player) {
            char name[24];
            std::snprintf(name, sizeof(name), "instance%d", player->nextInstanceNumber());
            node->setInstanceName(name);
            node->setFlags(kAutoNamed);
        }
    }
    // A node placed without a parent (by script, a loader or a button) belongs to its character's
    // movie from the start, so that the children its first frame places below take that movie too
    // (a child without a movie gets no script object).
    node->setMovie(parent ? parent->movie() : character->owner);
    node->setClipDepth((record.flags & PlaceRecord::kHasClipDepth) ? record.clipDepth : 0);
    node->invalidate(SObject::kNeedsRedraw);

    bool rebuilding = currentRebuildParent(node) != nullptr;
    switch (character->type) {
    case SCharacter::kShape:
    case SCharacter::kStaticText:
    case SCharacter::kMorphShape:
    case SCharacter::kGeneratedBitmap:
        if (runsOnNewVm(character))
            initPlacedObject(player, node);
        break;
    case SCharacter::kButton:
    case SCharacter::kEditText:
    case SCharacter::kVideo:
        if (!placeInteractiveNode(player, node, record, version, rebuilding))
            return nullptr;
        break;
    case SCharacter::kSprite:
    case SCharacter::kMovieCopy: {
        // A script's copy of a loaded movie's root (its character the node's own) plays the movie's
        // tags in a movie of its own, once the movie's data are all in.
        ScriptPlayer* copy = nullptr;
        if (character->type == SCharacter::kMovieCopy && (record.flags & PlaceRecord::kDataFromSource)
            && character->owner) {
            copy = character->owner->makeCopy();
            if (copy)
                character->owner = copy;
        }
        ScriptThread* thread = createTimeline(player, node, record);
        if (character->type == SCharacter::kSprite)
            thread->bindSprite(*character);
        else if (copy)
            thread->bindMovieCopy(*copy);
        if (thread->clipActionHolder()) {
            if (thread->frameCount() > 0 || version <= 5)
                thread->fireClipEvent(kLoadEvent, 0, false, false, nullptr);
        }
        if (!rebuilding)
            initPlacedObject(player, node);
        // A placed sprite's timeline enters its first frame at once, so the frame that places it
        // shows it (and its own sprites, placed the same way, at any depth).
        // A copy whose first frame aborts the player is not placed: the player abandons the movie.
        // A node in a parent's chain stays there until the player takes the movie down; one without
        // a parent (a script's copy, whose character its caller frees) is taken down now.
        if ((character->type == SCharacter::kSprite || copy) && !rebuilding && thread->frameCount() > 0) {
            node->invalidate(SObject::kNeedsRedraw);
            if (thread->seekFrame(0, false) == ScriptThread::kAborting && copy) {
                if (!parent)
                    node->destroy();
                return nullptr;
            }
        }
        break;
    }
    default:
        break;
    }
    return node;
}

bool DisplayListOperations::takeSurfaceModes(CorePlayer* player, SObject* to, const SObject* from)
{
    const DisplaySurface* source = from->filterSurface();
    if (!source && !to->filterSurface())
        return false;
    const SurfaceMode none;
    const SurfaceMode& wanted = source ? source->requestedMode() : none;
    const FilterList noFilters;
    const FilterList& wantedFilters = source ? source->filters() : noFilters;
    const uint32_t placementBits = SurfaceMode::kCacheAsBitmap | SurfaceMode::kOpaqueBackground;
    if (const DisplaySurface* own = to->filterSurface()) {
        const SurfaceMode& mode = own->requestedMode();
        const bool sameBackground = !(wanted.bits & SurfaceMode::kOpaqueBackground)
            || (mode.red == wanted.red && mode.green == wanted.green && mode.blue == wanted.blue);
        if ((mode.bits & placementBits) == (wanted.bits & placementBits) && sameBackground
            && own->filters().equals(wantedFilters))
            return false;
    } else if (!(wanted.bits & placementBits) && wantedFilters.empty()) {
        return false;
    }
    DisplaySurface* own = ownSurface(player, to);
    own->setCacheAsBitmap(wanted.bits & SurfaceMode::kCacheAsBitmap);
    own->setOpaqueBackground(wanted.bits & SurfaceMode::kOpaqueBackground,
        uint32_t { wanted.red } << 16 | uint32_t { wanted.green } << 8 | wanted.blue);
    if (!own->filters().equals(wantedFilters)) {
        FilterList copy;
        copy.assign(wantedFilters);
        own->setFilters(std::move(copy));
    }
    own->setContentChanged(true);
    own->setFlag(DisplaySurface::kForceRedraw, true);
    to->invalidate(SObject::kNeedsRedraw);
    return true;
}

void DisplayListOperations::initPlacedObject(CorePlayer* player, SObject* node)
{
    SCharacter* character = node->character();
    if (runsOnNewVm(character)) {
        // The script object of a node the timeline placed is made in the frame phase, from the class
        // bound to its character or the default class of its kind.
        if (player && player->scriptHost() && !node->getScriptObject())
            player->scriptHost()->queueConstruction(node);
        return;
    }
    if (movieVersion(character) < 6)
        return;
    ScriptThread* thread = node->thread();
    if (thread && !(node->flags() & kInitialised)) {
        node->setFlags(kInitialised);
        // The construction of a sprite's older-model object is queued on the second action list.
        if (node->kind() == SCharacter::kSprite && thread->lists()) {
            thread->lists()->actionLists[1].queueAction(nullptr, 0, 0, thread, -1, nullptr, nullptr, 0);
        }
        // Once the player runs the older model (classes can only have been registered then), the
        // node's peer takes its class: a registered one for a clip's symbol, the global class of a
        // named button, field or video, else MovieClip for a clip.
        if (ClassicPlayer* classic = player ? player->existingClassicPlayer() : nullptr)
            bindClipClass(*classic, node);
        if (MovieDebugger* debugger = nodeDebugger(node))
            debugger->clipPlaced(node);
    }
    if (currentRebuildParent(node)) {
        for (SObject* child = node->firstChild(); child; child = child->nextSibling())
            initPlacedObject(player, child);
    }
}

SObject* DisplayListOperations::moveObject(CorePlayer* player, ScriptThread& timeline, const PlaceRecord& record)
{
    SObject* root = timeline.rootObject();
    if (!root)
        return nullptr;
    SObject* node = findAtOrAfter(root, record.depth, nullptr);
    if (!node || node->depth() != record.depth || (node->flags() & kScriptControlled))
        return nullptr;
    node->invalidate(SObject::kNeedsRedraw);
    if ((record.flags & PlaceRecord::kHasCharacter) && record.character) {
        int32_t oldKind = node->kind();
        int32_t newKind = record.character->type;
        auto excluded = [](int32_t kind) {
            return kind == SCharacter::kTextLine || kind == SCharacter::kEditText || kind == SCharacter::kButton
                || kind == SCharacter::kSprite;
        };
        if (oldKind == newKind || (!excluded(oldKind) && !excluded(newKind)))
            node->setCharacter(record.character);
    }
    if (record.flags & PlaceRecord::kHasMatrix)
        node->setMatrix(record.matrix);
    if (record.flags & PlaceRecord::kHasColorTransform)
        node->setColorTransform(record.colorTransform);
    if (record.flags & PlaceRecord::kHasRatio)
        node->setMorphRatio(record.ratio);
    // A different list replaces the node's filters; an empty one removes them.
    if (record.flags & PlaceRecord::kHasFilterList)
        node->setFilters(record.filters);
    applySurfaceModes(player, node, record);
    applyVisible(player, node, record);
    return node;
}

SObject* DisplayListOperations::removeObjectAtDepth(
    CorePlayer* player, SObject* parent, int32_t depth, ScriptThread* movie)
{
    if (!parent)
        return nullptr;
    SObject* previous = nullptr;
    SObject* child = nullptr;
    if (movie) {
        for (child = parent->firstChild(); child && child->thread() != movie; child = child->nextSibling())
            previous = child;
    } else {
        child = findAtOrAfter(parent, depth, &previous);
    }
    if (!child || child->depth() != depth)
        return nullptr;
    if (child->flags() & kBeingRemoved)
        return nullptr;
    child->setFlags(kBeingRemoved);
    if (runsOnNewVm(child->character())) {
        if (auto* object = dynamic_cast<NodeScriptObject*>(child->getScriptObject()))
            object->clearParentSlot();
    }
    if (unlinkObject(player, parent, previous, parent->getDisplayList()))
        return child;
    if (runsOnNewVm(child->character())) {
        if (auto* object = dynamic_cast<NodeScriptObject*>(child->getScriptObject()))
            object->unbindNode();
        child->setParent(nullptr);
    }
    child->clearFlags(kBeingRemoved);
    return nullptr;
}

bool DisplayListOperations::unlinkObject(
    CorePlayer* player, SObject* parent, SObject* previous, DisplayList* displayList)
{
    SObject* node = previous ? previous->nextSibling() : parent->firstChild();
    if (!node)
        return false;
    bool merging = player && player->mergingRebuild();
    int32_t kind = node->kind();
    if ((kind == SCharacter::kSprite || kind == SCharacter::kMovieCopy) && !merging) {
        ScriptThread* thread = node->thread();
        if (thread) {
            if (thread->flags() & ScriptThread::kFrozen)
                return false;
            bool handlers = false;
            if (!runsOnNewVm(node->character()))
                handlers = thread->fireClipEvent(kUnloadEvent, 0, false, false, nullptr) != 0;
            thread->setFlags(ScriptThread::kFrozen);
            if (thread->lists()) {
                thread->lists()->actionLists[0].removeMovie(thread, handlers);
                thread->lists()->actionLists[1].removeMovie(thread, handlers);
            }
            if (handlers) {
                moveToUnloadDepth(parent, node);
                if (player)
                    player->setPendingUnload(true);
                return false;
            }
        }
    }
    invalidateChain(node);
    if (displayList) {
        displayList->markBoundsDirty();
        displayList->clearHitCache();
        node->propagateDirty();
        displayList->forgetNode(node, false);
    } else {
        node->propagateDirty();
    }
    if (previous)
        previous->setNextSibling(node->nextSibling());
    else
        parent->setFirstChild(node->nextSibling());
    node->setNextSibling(nullptr);
    parent->invalidateChildArray();

    // Off the tree nothing draws the node or its descendants, whether it goes now or stays (as a child
    // that script removes does).
    if (!runsOnNewVm(node->character())) {
        if (MovieDebugger* debugger = nodeDebugger(node))
            debugger->clipRemoved(node);
        node->setParent(nullptr);
        detachFromDisplayList(node);
        node->destroy();
        return true;
    }
    SObject::invalidateSubtree(node);
    if (player && player->scriptHost() && node->getScriptObject())
        player->scriptHost()->dispatchTimelineRemoval(node);
    if (auto* object = dynamic_cast<NodeScriptObject*>(node->getScriptObject()))
        object->unbindNode();
    node->setParent(nullptr);
    node->setFlags(SObject::kDestroyed);
    detachFromDisplayList(node);
    if (node->getScriptObject() || (node->flags() & kStays))
        return false;
    node->destroy();
    return true;
}

void DisplayListOperations::moveToUnloadDepth(SObject* parent, SObject* node)
{
    SObject* previous = previousSibling(parent, node);
    if (previous)
        previous->setNextSibling(node->nextSibling());
    else if (parent->firstChild() == node)
        parent->setFirstChild(node->nextSibling());
    node->setNextSibling(nullptr);
    node->setDepth(~node->depth());
    node->clearFlags(SObject::kDestroyed);
    linkBefore(parent, node, findAtOrAfter(parent, node->depth(), nullptr));
}

SObject* DisplayListOperations::swapDepths(SObject* parentA, int32_t depthA, SObject* parentB, int32_t depthB)
{
    if (!parentA || !parentB || depthA == depthB)
        return parentA;
    SObject* a = findAtOrAfter(parentA, depthA, nullptr);
    SObject* b = findAtOrAfter(parentB, depthB, nullptr);
    if (a && a->depth() != depthA)
        a = nullptr;
    if (b && b->depth() != depthB)
        b = nullptr;
    auto detach = [](SObject* parent, SObject* node) {
        SObject* previous = previousSibling(parent, node);
        if (previous)
            previous->setNextSibling(node->nextSibling());
        else
            parent->setFirstChild(node->nextSibling());
        node->setNextSibling(nullptr);
    };
    if (a && b) {
        a->invalidate(SObject::kNeedsRedraw);
        b->invalidate(SObject::kNeedsRedraw);
        a->setFlags(kScriptControlled | kSwapped);
        b->setFlags(kScriptControlled | kSwapped);
        detach(parentA, a);
        detach(parentB, b);
        a->setDepth(depthB);
        b->setDepth(depthA);
        linkBefore(parentB, a, findAtOrAfter(parentB, depthB, nullptr));
        linkBefore(parentA, b, findAtOrAfter(parentA, depthA, nullptr));
    } else if (a) {
        a->invalidate(SObject::kNeedsRedraw);
        a->setFlags(kScriptControlled | kSwapped);
        detach(parentA, a);
        a->setDepth(depthB);
        linkBefore(parentB, a, findAtOrAfter(parentB, depthB, nullptr));
    }
    parentA->invalidateChildArray();
    parentB->invalidateChildArray();
    return parentB;
}

} // namespace tapestry
