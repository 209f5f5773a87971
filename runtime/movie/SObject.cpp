#include "runtime/movie/SObject.h"

#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/media/VideoStream.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayNodeLinks.h"
#include "runtime/movie/NodeDrawing.h"
#include "runtime/movie/NodeScriptObject.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObjectAuxiliaryData.h"
#include "runtime/movie/SObjectChildArray.h"
#include "runtime/movie/Scale9Mapping.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/BitmapFilter.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/FilterList.h"
#include "runtime/render/bitmaps/PerspectiveRecord.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/text/NodeTextField.h"

#include <cstring>

namespace tapestry {

namespace {

constexpr uintptr_t kSharedTag = 1;

uintptr_t sharedDefaultLink()
{
    return reinterpret_cast<uintptr_t>(&SObjectAuxiliaryData::sharedDefault()) | kSharedTag;
}

} // namespace

thread_local uint64_t SObject::s_chainGeneration = 1;

SObject* SObject::create(CorePlayer* player)
{
    return new (player->gc(), tbgc::kGCContainsPointers | tbgc::kGCExactlyTraced) SObject(player);
}

SObject::SObject(CorePlayer* player)
    : m_auxiliary(sharedDefaultLink())
    , m_player(player)
{
    if (player && player->usesVersion8Rules())
        m_matrix.setFloatIdentity();
    else
        m_matrix.setFixedIdentity();
}

SObject::~SObject()
{
    destroy();
    m_movie = nullptr;
    m_childArray = nullptr;
    m_name = kUndefinedName;
    m_parent = nullptr;
    m_nextSibling = nullptr;
    m_firstChild = nullptr;
}

bool SObject::gcTrace(tbgc::GC* gc, size_t)
{
    gc->markObject(m_parent.get());
    gc->markObject(m_nextSibling.get());
    gc->markObject(m_firstChild.get());
    gc->markObject(m_childArray.get());
    // The shared default record (tagged) is static, not collected.
    if (ownsAuxiliary())
        gc->markObject(reinterpret_cast<const void*>(m_auxiliary));
    gc->markObject(reinterpret_cast<const void*>(m_scriptObject));
    // Script objects the records of the node's filters hold (a shader filter's Shader).
    if (const DisplaySurface* surface = filterSurface()) {
        for (const BitmapFilter* filter = surface->filters().first; filter; filter = filter->next)
            gc->markObject(filter->scriptObject());
    }
    // And those of its drawing content (a shader fill's Shader).
    if (const NodeDrawing* content = drawing())
        content->traceScriptObjects(gc);
    return false;
}

bool SObject::isAncestorOf(const SObject* p, const SObject* q)
{
    for (; q; q = q->parent()) {
        if (q == p)
            return true;
    }
    return false;
}

void SObject::setCharacter(SCharacter* character)
{
    m_character = character;
    m_kind = character ? character->type : -1;
}

int32_t SObject::getVersion() const
{
    if (!m_movie)
        return kNoMovieVersion;
    ScriptPlayer* root = m_movie->movie();
    return root ? root->getVersion() : 0;
}

// ---- Invalidation ----

uint32_t SObject::invalidate(uint32_t bits, int32_t* outFlag)
{
    if (NodeTextField* field = richEdit()) {
        // Older content skips the field's redraw while the node is already marked for it.
        if (!((m_flags & (kOldTextRedrawSkip | kNeedsRedraw)) && getVersion() < 7))
            field->redraw(bits, outFlag);
        field->refreshLayout();
    } else if (outFlag) {
        *outFlag = 0;
    }
    if (m_surface)
        markSurfaceDirty(m_surface);
    m_flags |= bits;
    propagateDirty();
    // Propagation can reach a masked node whose marking runs further work; set the bits again.
    m_flags |= bits;
    return m_flags;
}

void SObject::propagateDirty()
{
    for (SObject* q = this; q; q = q->parent()) {
        if (q->m_flags & kChildNeedsRedraw)
            return;
        if (q != this)
            q->m_flags |= kChildNeedsRedraw;
        if (q->m_flags & kIsMask) {
            SObject* masked = q->maskPartner();
            DisplaySurface* cache = masked ? masked->filterSurface() : nullptr;
            if (cache && tapestry::surfaceNextModeActive(cache)) {
                masked->m_flags |= kNeedsRedraw;
                masked->propagateDirty();
            }
        }
    }
}

// ---- Surface ----

void SObject::setSurface(DisplaySurface* surface)
{
    if (surface == m_surface)
        return;
    if (m_surface)
        releaseSurface(m_surface);
    m_surface = surface;
}

DisplayList* SObject::getDisplayList() const { return m_surface ? surfaceDisplayList(m_surface) : nullptr; }

// ---- Script object ----

tbgc::RCObject* SObject::getScriptObject() const
{
    if (!m_scriptObject)
        return nullptr;
    if (m_flags & kWeakScriptObject)
        return reinterpret_cast<tbgc::GCWeakRef*>(m_scriptObject)->getAs<tbgc::RCObject>();
    return reinterpret_cast<tbgc::RCObject*>(m_scriptObject);
}

void SObject::setScriptObject(tbgc::RCObject* object)
{
    if (m_flags & kWeakScriptObject) {
        tbgc::gcStorePointerAt(&m_scriptObject, nullptr);
        m_flags &= ~kWeakScriptObject;
    }
    tbgc::gcStoreCountedRefAt(&m_scriptObject, reinterpret_cast<uintptr_t>(object));
}

void SObject::setScriptObjectWeak(tbgc::RCObject* object)
{
    if (!(m_flags & kWeakScriptObject))
        tbgc::gcReleaseSlot(&m_scriptObject);
    if (!object) {
        tbgc::gcStorePointerAt(&m_scriptObject, nullptr);
        m_flags &= ~kWeakScriptObject;
        return;
    }
    tbgc::gcStorePointerAt(&m_scriptObject, tbgc::gcGetWeakRef(object));
    m_flags |= kWeakScriptObject;
}

NodeScriptObject* SObject::scriptLink() const { return dynamic_cast<NodeScriptObject*>(getScriptObject()); }

// ---- Auxiliary record ----

const SObjectAuxiliaryData& SObject::auxiliary() const
{
    if (m_auxiliary <= kSharedTag)
        return SObjectAuxiliaryData::sharedDefault();
    return *reinterpret_cast<const SObjectAuxiliaryData*>(m_auxiliary & ~kSharedTag);
}

SObjectAuxiliaryData& SObject::writableAuxiliary()
{
    if (!ownsAuxiliary()) {
        // A fresh record with the initial values, not a copy of the shared one.
        auto* record = SObjectAuxiliaryData::create(tbgc::GCObject::gcOf(this));
        tbgc::gcStorePointerAt(&m_auxiliary, record);
    }
    return *reinterpret_cast<SObjectAuxiliaryData*>(m_auxiliary);
}

SObject* SObject::maskPartner() const { return auxiliary().maskPartner; }
BitmapBits* SObject::bitmapCore() const { return auxiliary().bitmap; }
NodeTextField* SObject::richEdit() const { return auxiliary().richEdit; }
DisplaySurface* SObject::filterSurface() const { return auxiliary().filterSurface; }
const CacheAsBitmapMatrix* SObject::cacheAsBitmapMatrix() const { return auxiliary().cacheAsBitmapMatrix; }
int32_t SObject::tabIndex() const { return auxiliary().tabIndex; }
const ColorTransform& SObject::colorTransform() const { return auxiliary().colorTransform; }
const SRECT& SObject::scale9Grid() const { return auxiliary().scale9Grid; }
uint16_t SObject::clipDepth() const { return auxiliary().clipDepth; }

bool SObject::surfaceModeActive() const { return !clipDepth() && tapestry::surfaceModeActive(filterSurface()); }

bool SObject::surfaceNextModeActive() const { return !clipDepth() && tapestry::surfaceNextModeActive(filterSurface()); }
uint16_t SObject::morphRatio() const { return auxiliary().morphRatio; }
const char* SObject::dropTargetPath() const { return auxiliary().dropTargetPath; }
tbgc::RCObject* SObject::dropTarget() const { return auxiliary().dropTarget; }
VideoStream* SObject::videoStream() const { return auxiliary().videoStream; }

void SObject::setVideoStream(VideoStream* stream, bool owned)
{
    if (!stream && !ownsAuxiliary())
        return;
    SObjectAuxiliaryData& aux = writableAuxiliary();
    // The same stream again keeps the hold the node has on it.
    if (aux.videoStream == stream)
        return;
    VideoStream* previous = aux.ownsVideoStream ? aux.videoStream : nullptr;
    if (stream && owned)
        stream->retainByOwner();
    aux.videoStream = stream;
    aux.ownsVideoStream = stream && owned;
    if (previous)
        previous->releaseByOwner();
}

void SObject::setMaskPartner(SObject* partner)
{
    if (partner != maskPartner())
        writableAuxiliary().maskPartner = partner;
}

bool SObject::setMask(SObject* mask)
{
    if (mask == this)
        return false;
    constexpr uint32_t kMaskRedraw = kMaskChanged | kNeedsRedraw;
    // A cache surface drawn with or as a mask is redrawn whole.
    auto redrawCache = [](SObject* node) {
        DisplaySurface* cache = node->filterSurface();
        if (cache && tapestry::surfaceNextModeActive(cache))
            markSurfaceDirty(cache);
    };
    // Unlinks a node from its partner: it loses the link and the mask flag and is redrawn.
    auto unlink = [](SObject* node) {
        node->setMaskPartner(nullptr);
        node->m_flags &= ~kIsMask;
        node->invalidate(kMaskRedraw);
    };
    redrawCache(this);
    if (SObject* old = maskPartner()) {
        unlink(old);
        redrawCache(old);
    }
    setMaskPartner(nullptr);
    m_flags &= ~kIsMask;
    setClipDepth(0);
    if (mask) {
        if (SObject* masked = mask->maskPartner())
            unlink(masked);
        mask->setMaskPartner(this);
        mask->m_flags |= kIsMask;
        mask->setClipDepth(0);
        mask->invalidate(kMaskRedraw);
    }
    setMaskPartner(mask);
    m_flags &= ~kIsMask;
    setClipDepth(0);
    invalidate(kMaskRedraw);
    return true;
}

void SObject::setTabIndex(int32_t index)
{
    if (index != tabIndex())
        writableAuxiliary().tabIndex = index;
}

void SObject::setBitmapCore(BitmapBits* bitmap)
{
    if (bitmap == bitmapCore())
        return;
    SObjectAuxiliaryData& aux = writableAuxiliary();
    BitmapBits::discard(aux.bitmap);
    aux.bitmap = bitmap;
}

void SObject::setRichEdit(NodeTextField* field, bool owned)
{
    if (field == richEdit() && owned == auxiliary().ownsRichEdit)
        return;
    SObjectAuxiliaryData& aux = writableAuxiliary();
    NodeTextField* previous = aux.ownsRichEdit && aux.richEdit != field ? aux.richEdit : nullptr;
    aux.richEdit = field;
    aux.ownsRichEdit = field && owned;
    // An owned field the node lets go of ends.
    if (previous)
        previous->clearOwner();
}

void SObject::setDropTargetPath(const char* path)
{
    const char* current = dropTargetPath();
    if (path == current || (path && current && !std::strcmp(path, current)))
        return;
    SObjectAuxiliaryData& aux = writableAuxiliary();
    char* copy = nullptr;
    if (path) {
        size_t length = std::strlen(path) + 1;
        copy = static_cast<char*>(tbgc::sysAlloc(length));
        std::memcpy(copy, path, length);
    }
    tbgc::sysFreeIfSet(aux.dropTargetPath);
    aux.dropTargetPath = copy;
}

void SObject::setDropTarget(tbgc::RCObject* target)
{
    if (target != dropTarget())
        writableAuxiliary().dropTarget = target;
}

const FilterList* SObject::filters() const { return auxiliary().filters; }

bool SObject::setFilters(const FilterList* list)
{
    const FilterList* current = filters();
    bool none = !list || list->empty();
    if (current ? list && current->equals(*list) : none)
        return false;
    SObjectAuxiliaryData& aux = writableAuxiliary();
    if (none) {
        delete aux.filters;
        aux.filters = nullptr;
        return true;
    }
    if (!aux.filters)
        aux.filters = new FilterList;
    aux.filters->assign(*list);
    // The node's filters follow the rules of the player's content, whoever made them (a placement
    // record, either model's filter objects); a player without content leaves them as they are.
    if (const int32_t version = m_player ? m_player->getContentVersion() : 0) {
        for (BitmapFilter* filter = aux.filters->first; filter; filter = filter->next)
            filter->setContentVersion(version);
    }
    return true;
}

void SObject::setFilterSurface(DisplaySurface* surface)
{
    if (surface == filterSurface())
        return;
    SObjectAuxiliaryData& aux = writableAuxiliary();
    if (aux.filterSurface)
        releaseSurface(aux.filterSurface);
    aux.filterSurface = surface;
}

DisplaySurface* SObject::ensureFilterSurface()
{
    if (DisplaySurface* own = filterSurface())
        return own;
    DisplayList* list = getDisplayList();
    RasterHost* host = list && list->raster() ? list->raster()->host : nullptr;
    auto* surface = new DisplaySurface(list, m_player, host, nullptr, nullptr);
    surface->addRef();
    setFilterSurface(surface);
    return surface;
}

PerspectiveRecord* SObject::perspectiveProjection() const { return auxiliary().perspectiveProjection; }

void SObject::setPerspectiveProjection(PerspectiveRecord* record)
{
    if (record == perspectiveProjection())
        return;
    invalidate(1);
    SObjectAuxiliaryData& aux = writableAuxiliary();
    delete aux.perspectiveProjection;
    aux.perspectiveProjection = record;
}

NodeDrawing* SObject::drawing() const { return auxiliary().drawing; }

void SObject::setDrawingCommands(NodeDrawing* drawing)
{
    NodeDrawing* old = this->drawing();
    if (drawing == old)
        return;
    writableAuxiliary().drawing = drawing;
    delete old;
}

void SObject::setColorTransform(const ColorTransform& cxform)
{
    if (!std::memcmp(&cxform, &colorTransform(), sizeof(ColorTransform)))
        return;
    writableAuxiliary().colorTransform = cxform;
}

void SObject::setScale9Grid(const SRECT& grid)
{
    if (SRECT::nearlyEqual(grid, scale9Grid(), 0))
        return;
    writableAuxiliary().scale9Grid = grid;
}

void SObject::setClipDepth(uint16_t depth)
{
    if (depth != clipDepth())
        writableAuxiliary().clipDepth = depth;
}

void SObject::setMorphRatio(uint16_t ratio)
{
    if (ratio != morphRatio())
        writableAuxiliary().morphRatio = ratio;
}

uint8_t SObject::blendMode() const { return auxiliary().blendMode; }
bool SObject::notDrawn() const { return auxiliary().flags & kAuxNotDrawn; }
bool SObject::compositingMark() const { return auxiliary().flags & kAuxComposited; }
void* SObject::blendShader() const { return auxiliary().blendShader; }

void SObject::setBlendMode(uint8_t mode)
{
    if (mode != blendMode())
        writableAuxiliary().blendMode = mode;
}

void SObject::setBlendShader(void* shader)
{
    if (shader != blendShader())
        writableAuxiliary().blendShader = shader;
}

void SObject::setAuxiliaryMark(int32_t bit, bool on)
{
    int32_t flags = auxiliary().flags;
    int32_t wanted = on ? flags | bit : flags & ~bit;
    if (wanted != flags)
        writableAuxiliary().flags = wanted;
}

SObject* SObject::cachedFirstChild() const { return auxiliary().cachedFirstChild; }

void SObject::setCachedFirstChild(SObject* child)
{
    if (child != cachedFirstChild())
        writableAuxiliary().cachedFirstChild = child;
}

void SObject::setCacheAsBitmapMatrix(const MATRIX* matrix)
{
    const CacheAsBitmapMatrix* current = cacheAsBitmapMatrix();
    if (!matrix && !current)
        return;
    if (matrix) {
        MATRIX copy = *matrix;
        copy.toFloat();
        SObjectAuxiliaryData& aux = writableAuxiliary();
        CacheAsBitmapMatrix* record = aux.cacheAsBitmapMatrix;
        if (record && record->matrix._fp.a == copy._fp.a && record->matrix._fp.b == copy._fp.b
            && record->matrix._fp.c == copy._fp.c && record->matrix._fp.d == copy._fp.d) {
            // Only the translation moved: the cached bitmap stays valid.
            record->matrix = copy;
            return;
        }
        if (!record) {
            record = new CacheAsBitmapMatrix { copy, 0 };
            aux.cacheAsBitmapMatrix = record;
        } else {
            record->matrix = copy;
        }
    } else {
        // The record goes: the display list stops rebuilding the cached bitmap for the script object.
        if (tbgc::RCObject* object = getScriptObject()) {
            if (DisplayList* list = getDisplayList())
                displayListUnregisterCachedObject(list, object);
        }
        SObjectAuxiliaryData& aux = writableAuxiliary();
        delete aux.cacheAsBitmapMatrix;
        aux.cacheAsBitmapMatrix = nullptr;
    }
    if (DisplaySurface* surface = filterSurface()) {
        invalidate(kNeedsRedraw);
        markSurfaceDirty(surface);
    }
    CacheAsBitmapMatrix* record = auxiliary().cacheAsBitmapMatrix;
    if (record && !record->registered) {
        tbgc::RCObject* object = getScriptObject();
        DisplayList* list = getDisplayList();
        if (object && list) {
            displayListRegisterCachedObject(list, object);
            record->registered = 1;
        }
    }
}

// ---- Render caches ----

void SObject::freeRenderCache()
{
    SObject* q = this;
    while (q && q->m_character) {
        switch (q->m_kind) {
        case SCharacter::kButton: {
            if (m_player && m_player->abortRequested())
                return;
            NodeScriptObject* button = q->scriptLink();
            SObject* state = button ? button->hitTestStateNode() : nullptr;
            if (!state)
                return;
            if (!isAncestorOf(state, q)) {
                state->freeRenderCacheTree(false);
                return;
            }
            if (state == q)
                return;
            q = state;
            continue;
        }
        case SCharacter::kEditText:
            if (NodeTextField* field = q->richEdit())
                field->releaseRenderCaches();
            return;
        default:
            return;
        }
    }
}

void SObject::freeRenderCacheTree(bool resetFilterSurfaces)
{
    (void)resetFilterSurfaces; // filter surfaces hold nothing to reset yet
    freeRenderCache();
    for (SObject* child = m_firstChild; child; child = child->nextSibling())
        child->freeRenderCacheTree(resetFilterSurfaces);
}

void SObject::syncTextFieldVariables(SObject* top)
{
    if (!top)
        return;
    if (top->m_kind == SCharacter::kEditText) {
        if (NodeTextField* field = top->richEdit())
            field->syncVariable();
    }
    for (SObject* child = top->m_firstChild; child; child = child->nextSibling())
        syncTextFieldVariables(child);
}

void SObject::updateTextOverlaysTree()
{
    if (m_kind == SCharacter::kEditText) {
        if (NodeTextField* field = richEdit())
            field->repositionNativeOverlay();
    }
    for (SObject* child = m_firstChild; child; child = child->nextSibling())
        child->updateTextOverlaysTree();
}

// ---- Children by index ----

void SObject::invalidateChildArray()
{
    m_flags |= kChildArrayStale;
    m_childCount = 0;
}

void SObject::rebuildChildArray()
{
    if (!m_childArray)
        m_childArray = SObjectChildArray::create(tbgc::GCObject::gcOf(this));
    mvmplus::UnmanagedPointerList<SObject>& list = m_childArray->children;
    list.clear();
    for (SObject* child = m_firstChild; child; child = child->nextSibling()) {
        NodeScriptObject* link = child->scriptLink();
        if (link && link->isNativeOverlay() && !link->overlayAllowsLaterChildren())
            break;
        if (child->isStageVideoNode())
            continue;
        list.add(child);
    }
    m_childCount = static_cast<int32_t>(list.length());
    m_flags &= ~kChildArrayStale;
}

bool SObject::isStageVideoNode() const
{
    return m_kind == SCharacter::kVideo && m_character && (m_character->kind.video.flags & kStageVideoMark);
}

SObject* SObject::childAt(int32_t index) const
{
    if (!m_childArray || index < 0 || index >= m_childCount)
        return nullptr;
    return m_childArray->children.get(static_cast<uint32_t>(index));
}

bool SObject::wantsButtonEvents() const
{
    if (!m_movie || (m_kind != SCharacter::kSprite && m_kind != SCharacter::kMovieCopy))
        return false;
    if (NodeScriptObject* link = scriptLink())
        return link->isSprite() && link->buttonMode();
    // A clip of the older model is a button when its handlers or clip actions take button events
    // (press, release, release outside, roll over and out, drag over and out, key press).
    constexpr uint32_t kButtonEvents = 0x3fc00;
    if (m_movie->isBytecodeContent() || !m_thread)
        return false;
    uint32_t events = m_thread->host() ? m_thread->host()->eventHandlerMask(*m_thread) : 0;
    if (ClipActionHolder* actions = m_thread->clipActionHolder())
        events |= actions->events();
    return (events & kButtonEvents) != 0;
}

// ---- Bounds ----

void SObject::getBounds(int32_t flag, SRECT& out) const
{
    // Shapes, sprites and roots with drawing content cover that content.
    if (m_kind == SCharacter::kShape || m_kind == SCharacter::kSprite || m_kind == SCharacter::kMovieCopy
        || m_kind == SCharacter::kMovieRoot) {
        if (NodeDrawing* content = drawing()) {
            content->getBounds(this, flag != 0, out);
            return;
        }
    }
    if (!m_character) {
        out.setEmpty();
        return;
    }
    // An edit-text node covers its field's bounds, which autosize may change.
    if (m_kind == SCharacter::kEditText) {
        if (NodeTextField* field = richEdit(); field && field->fieldBounds(out))
            return;
    }
    // Content before version 8 has no separate edge bounds.
    out = flag || getVersion() < 8 ? m_character->bounds : m_character->edgeBounds;
}

namespace {

// The bounds a node contributes to a scale-9 grid: text contributes nothing.
void scale9OwnBounds(const SObject& node, SRECT& out)
{
    int32_t kind = node.kind();
    if (kind == SCharacter::kStaticText || kind == SCharacter::kEditText || kind == SCharacter::kTextLine)
        out.setEmpty();
    else
        node.getBounds(0, out);
}

} // namespace

void SObject::getScale9Bounds(SRECT& out) const
{
    scale9OwnBounds(*this, out);
    for (SObject* child = m_firstChild; child; child = child->nextSibling()) {
        SRECT bounds;
        scale9OwnBounds(*child, bounds);
        if (child->getVersion() > 11)
            child->matrix().transformRect(bounds, bounds);
        SRECT::unionOf(out, out, bounds);
    }
}

Scale9Mapping* SObject::prepareScale9(
    const RasterHost* host, const MATRIX& outer, Scale9Mapping& record, Scale9Mapping* parentRecord) const
{
    // A parent's grid reaches only the shapes drawn under it.
    if (m_kind != SCharacter::kShape && m_kind != SCharacter::kMorphShape)
        parentRecord = nullptr;
    const SRECT& grid = scale9Grid();
    if (grid.isEmpty()) {
        if (!parentRecord)
            return nullptr;
        record = *parentRecord;
        MATRIX own = m_matrix;
        MATRIX parentInner = parentRecord->inner;
        MATRIX::concat(own, parentInner, record.inner);
        return &record;
    }
    record.init(host, outer);
    return record.compute(*this, grid) ? &record : parentRecord;
}

// ---- Destroy ----

void SObject::destroy()
{
    if (m_destroying)
        return;
    m_destroying = true;
    // Reached from a finalizer, the teardown touches only the node's own fields: its auxiliary record
    // and the other collected peers may die in the same sweep (their destructors free what they own),
    // and when the collector destroys every object the player and its movies may be gone too.
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    bool allGoing = gc && gc->isDestroyingAllObjects();
    bool sweeping = allGoing || (gc && gc->isDying(this));
    // In a sweep the player's edge store may be gone: the edge records stay with it.
    if (sweeping) {
        edges = clipEdges = videoEdges = nullptr;
    }
    // The older model's peer of the node stands alone from now on (a node with a peer is kept by it,
    // so only a node taken down outside a sweep can have one).
    if (!sweeping && m_player) {
        if (ClassicPlayer* classic = m_player->existingClassicPlayer())
            releaseClipPeer(*classic, this);
    }
    // The fills go before the links: a video node's fill holds its frame store, which the links'
    // release deletes.
    freeRenderObjects();
    if (!sweeping)
        releaseLinks();

    if (m_movie && !allGoing && m_movie->rootObject() == this)
        m_movie->setRootObject(nullptr);
    m_movie = nullptr;
    // When the collector destroys every object, the timeline's host (a stage) may be gone too.
    if (allGoing && thread())
        thread()->setHost(nullptr);
    setThread(nullptr);
    setInstanceName(nullptr);
    if ((m_flags & kOwnsCharacter) && m_character) {
        m_character->releaseData();
        tbgc::sysFree(m_character);
    }
    m_character = nullptr;
    m_kind = -1;
    m_name = kUndefinedName;
    // In a sweep a display list's surface may be gone with its player; a surface detached from every
    // list is let go of even then (a node taken off the tree draws into its own cache surface, which
    // its auxiliary record holds a reference to as well).
    if (m_surface && (!sweeping || surfaceDetached(m_surface)))
        releaseSurface(m_surface);
    m_surface = nullptr;
    if (ownsAuxiliary()) {
        if (!sweeping)
            delete reinterpret_cast<SObjectAuxiliaryData*>(m_auxiliary);
        m_auxiliary = sharedDefaultLink();
    }
    if (m_scriptObject) {
        if (m_flags & kWeakScriptObject || sweeping)
            m_scriptObject = 0;
        else
            tbgc::gcReleaseSlot(&m_scriptObject);
        m_flags &= ~kWeakScriptObject;
    }
    m_parent = nullptr;
    m_flags |= kDestroyed;
    m_nextSibling = nullptr;
    ++s_chainGeneration;
    if (!sweeping && gc)
        gc->clearWeakRef(this);
}

void SObject::setInstanceName(const char* name)
{
    tbgc::sysFree(m_instanceName);
    m_instanceName = nullptr;
    if (name) {
        size_t length = std::strlen(name) + 1;
        m_instanceName = static_cast<char*>(tbgc::sysAlloc(length));
        if (m_instanceName)
            std::memcpy(m_instanceName, name, length);
    }
}

ScriptThread* SObject::timeline() const
{
    if (m_thread)
        return m_thread;
    return m_movie && m_movie->rootObject() == this ? m_movie : nullptr;
}

void SObject::setThread(ScriptThread* thread)
{
    if (thread == m_thread)
        return;
    ScriptThread* old = m_thread;
    m_thread = thread;
    delete old;
}

void SObject::releaseLinks()
{
    bool playerStopping = m_player && (m_player->isClosing() || m_player->abortRequested());

    // The mask relation ends on both sides.
    if (SObject* partner = maskPartner()) {
        if (partner->ownsAuxiliary())
            partner->writableAuxiliary().maskPartner = nullptr;
        partner->m_flags &= ~kIsMask;
        if (partner->getDisplayList())
            partner->invalidate(kNeedsRedraw);
        writableAuxiliary().maskPartner = nullptr;
    }

    freeRenderCache();

    // The list's root keeps its text field and pixel store: the list still shows them through it.
    DisplayList* list = getDisplayList();
    bool listRoot = list && displayListRoot(list) == this;
    if (list && !listRoot)
        displayListForgetNode(list, this, playerStopping);
    if (!listRoot) {
        if (NodeTextField* field = richEdit()) {
            SObjectAuxiliaryData& aux = writableAuxiliary();
            aux.richEdit = nullptr;
            aux.ownsRichEdit = false;
            field->clearOwner();
        }
        // The video decoder goes before the frame store it fills.
        if (videoStream())
            setVideoStream(nullptr);
        if (bitmapCore()) {
            SObjectAuxiliaryData& aux = writableAuxiliary();
            BitmapBits::discard(aux.bitmap);
            aux.bitmap = nullptr;
        }
    }
    if (DisplaySurface* surface = filterSurface()) {
        releaseSurface(surface);
        writableAuxiliary().filterSurface = nullptr;
    }
    // The drawing list drops its GPU shapes and goes with the node.
    setDrawingCommands(nullptr);
    if (NodeScriptObject* link = scriptLink())
        link->unbindNode();
}

} // namespace tapestry
