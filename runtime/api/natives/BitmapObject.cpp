// The Bitmap natives: the BitmapData shown, on the node a placed-bitmap character whose reference to
// the surface carries the pixel snapping and smoothing.

#include "runtime/api/natives/BitmapObject.h"

#include "generated/api/ApiLibrary/Bitmap.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/ImageDecodeContext.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/render/bitmaps/BitmapDataRef.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tapestry {

namespace {

// The index of each name is its snapping mode: the getter indexes this table with the stored mode
// and the setter walks it from kSnapNever to kSnapAuto, so the entries must keep the order of
// those constants.
constexpr const char* kSnappingNames[] = { "never", "always", "auto" };

} // namespace

BitmapObject::BitmapObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : DisplayObject(vtable, delegate)
{
}

bool BitmapObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The reference is marked on the first step only; a trace resumed with a later cursor goes
    // straight to the base class.
    if (cursor == 0)
        gc->markObject(m_bitmapData.get());
    return DisplayObject::gcTrace(gc, cursor);
}

// Null without a node, a character or a reference on it, so callers test the result. The pointer
// is good only until the next show(), which deletes the reference and makes another.
BitmapDataRef* BitmapObject::reference() const
{
    SObject* n = node();
    SCharacter* character = n ? n->character() : nullptr;
    return character ? character->bitmapDataRef() : nullptr;
}

// Takes over one count of the surface from the caller. A script-visible BitmapData is constructed
// first and then given the surface, so that the bitmapData property returns an object for pixels
// that came from a timeline or the library.
void BitmapObject::showOver(BitmapDataSurface* surface)
{
    // The caller's count goes however the construction ends.
    struct Count {
        BitmapDataSurface* surface;
        ~Count() { surface->release(nullptr); }
    } count { surface };
    mvmplus::ClassClosure* cls = playerToplevel()->apiClass(mvmplus::api::ClassNumber::BitmapData);
    // Slot 0 is the receiver, which the count of 2 passed to construct() leaves out. The 1 by 1
    // arguments only satisfy the constructor: attachSurface() puts the real surface in place of
    // what it made.
    mvmplus::Atom argv[3] = { cls->toAtom(), mvmplus::integerAtom(1), mvmplus::integerAtom(1) };
    BitmapDataObject* made = BitmapDataObject::fromAtom(cls->construct(2, argv));
    if (made)
        made->attachSurface(surface);
    setBitmapData(made);
}

// Chooses what is shown at first, in this order: the image of a node placed by a timeline, the
// library bitmap linked to the class, else an empty surface.
void BitmapObject::initialize()
{
    if (m_initialized)
        return;
    // Set before the work, so a nested call, or one after an error was thrown below, returns at
    // once instead of starting again.
    m_initialized = true;
    PlayerToplevel* toplevel = playerToplevel();
    auto bitmapOnly
        = [&] { toplevel->throwPlayerError(mvmplus::kClassTypeError, kErrorBitmapSubclassNotBitmapCharacter, {}); };

    // Placed by a timeline: the node shows a bitmap through a base BitmapData over its image.
    if (SObject* placed = node()) {
        SCharacter* character = placed->character();
        if (!character || character->type != SCharacter::kGeneratedBitmap) {
            // The node is let go before the error is thrown, so this object does not stay tied to
            // a character of another kind.
            setSObject(nullptr);
            bitmapOnly();
        }
        BitmapDataSurface* surface = nullptr;
        if (const BitmapDataRef* ref = character->bitmapDataRef()) {
            surface = ref->surface();
            // showOver() releases one count. A surface borrowed from an existing reference needs
            // this one added, while newPlayerSurface() below already returns with a count for the
            // caller.
            if (surface)
                surface->retain(nullptr);
        } else if (BitmapBits* store = character->shownBitmap()) {
            ImageDecodeContext::decodeAtFirstUse(*store, character->owner);
            surface = BitmapDataObject::newPlayerSurface(player(), store);
        }
        if (!surface)
            toplevel->throwPlayerError(mvmplus::kClassError, mvmplus::kErrorOutOfMemory, {});
        showOver(surface);
        return;
    }

    // A class linked to a library bitmap shows that bitmap, copied on its first write.
    ScriptHost* host = ScriptHost::of(dynamic_cast<PlayerMvmCore*>(core()));
    SCharacter* linked = host ? host->characterBoundTo(traits(), -1) : nullptr;
    if (linked) {
        if (linked->type != SCharacter::kBitmap)
            bitmapOnly();
        CorePlayer* player = this->player();
        if (linked->bitmap())
            ImageDecodeContext::decodeAtFirstUse(*linked->bitmap(), linked->owner);
        BitmapDataSurface* surface
            = linked->bitmap() ? BitmapDataObject::newPlayerSurface(player, linked->bitmap()) : nullptr;
        // Unlike the placed case, a surface without an image fails here too. Its count is released
        // before the throw, since showOver() is not reached to do it.
        if (!surface || !surface->hasImage() || player->abortRequested()) {
            if (surface)
                surface->release(nullptr);
            toplevel->throwPlayerError(mvmplus::kClassError, mvmplus::kErrorOutOfMemory, {});
        }
        showOver(surface);
        return;
    }

    // The empty surface still gives a script-made object its node and reference, which the
    // pixelSnapping and smoothing setters need to store their values.
    setBitmapData(nullptr);
}

// Holds one count of the surface across show(), whether retained from the value or received from
// newPlayerSurface(), and releases it at the end.
void BitmapObject::setBitmapData(BitmapDataObject* value)
{
    BitmapDataSurface* surface = nullptr;
    if (value) {
        surface = value->surface();
        // Checked before m_bitmapData changes, so a refused value leaves the present bitmap shown.
        if (!surface)
            playerToplevel()->throwPlayerError(mvmplus::kClassArgumentError, kErrorInvalidBitmapData, {});
        surface->retain(nullptr);
    } else {
        surface = BitmapDataObject::newPlayerSurface(player(), nullptr);
        if (!surface)
            return;
    }
    m_bitmapData = value;
    show(surface);
    // The reference holds its own count now.
    surface->release(nullptr);
}

void BitmapObject::show(BitmapDataSurface* surface)
{
    // Bounds count 20 units to the pixel, in the order xmin, xmax, ymin, ymax: a surface of 100 by
    // 50 gives { 0, 2000, 0, 1000 }. Negative sizes count as 0.
    SRECT bounds { 0, std::max(surface->getWidth(), 0) * 20, 0, std::max(surface->getHeight(), 0) * 20 };
    SObject* n = node();
    SCharacter* character = n ? n->character() : nullptr;
    // The id, bounds and payload are written into the character itself further down, so a
    // character the node does not own is left untouched.
    const bool ownsCharacter = n && (n->flags() & SObject::kOwnsCharacter);
    if (!n) {
        // Made by script: a node of its own for a placed-bitmap character of the running movie, whose
        // display list recomputes its bounds.
        n = createNodeWithEmptyCharacter(SCharacter::kGeneratedBitmap);
        character = n ? n->character() : nullptr;
        if (!character)
            return;
        character->tagCode = kBitmapHolder;
        CorePlayer* owner = player();
        SecurityContext* context = owner ? owner->securityContexts().current() : nullptr;
        character->owner = context ? context->getScriptPlayer() : nullptr;
        SObject* movieRoot = character->owner ? character->owner->rootObject() : nullptr;
        if (DisplayList* list = movieRoot ? movieRoot->getDisplayList() : nullptr)
            list->markBoundsDirty();
    } else if (!character || character->type != SCharacter::kGeneratedBitmap || !ownsCharacter) {
        return;
    } else {
        // What the node shows changes: the buttons above it take the pointer anew.
        n->updateButtonState();
    }
    // A surface over an image not decoded yet (a loaded image's) has no size yet: the character keeps
    // the size it was placed with.
    if (bounds.xmax == 0 && bounds.ymax == 0 && surface->pendingSource())
        bounds = character->bounds;
    // The fills made over the old surface go before its reference does.
    n->freeRenderObjects();
    delete character->bitmapDataRef();
    character->id = SCharacter::kScriptBitmapId;
    character->bounds = bounds;
    character->edgeBounds = bounds;
    // A failed allocation stores null here instead of throwing.
    character->payload = new (std::nothrow) BitmapDataRef(surface, n, character);
    n->invalidate(SObject::kNeedsRedraw);
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::BitmapDataObject;
using tapestry::BitmapDataRef;
using tapestry::BitmapObject;

// The bitmap data given is shown; null keeps what the object shows already (its timeline or
// linked bitmap, else an empty surface).
void Bitmap_ctor(BitmapObject* self, BitmapDataObject* bitmapData, String* pixelSnapping, bool smoothing)
{
    self->initialize();
    if (bitmapData)
        self->setBitmapData(bitmapData);
    // Both settings live on the reference, which show() replaces, so they are applied after the
    // last call that can change the surface.
    Bitmap_pixelSnapping_set(self, pixelSnapping);
    Bitmap_smoothing_set(self, smoothing);
}

String* Bitmap_pixelSnapping_get(BitmapObject* self)
{
    const BitmapDataRef* ref = self->reference();
    if (!ref)
        return nullptr;
    // The clamp keeps the index inside the name table whatever mode the reference holds.
    int32_t mode = std::clamp<int32_t>(ref->pixelSnapping(), BitmapDataRef::kSnapNever, BitmapDataRef::kSnapAuto);
    return self->core()->internStringLatin1(tapestry::kSnappingNames[mode]);
}

void Bitmap_pixelSnapping_set(BitmapObject* self, String* value)
{
    // A null name throws even when there is no reference; an unknown name is rejected only when
    // there is one.
    if (!value)
        self->toplevel()->throwNullArgument("pixelSnapping");
    BitmapDataRef* ref = self->reference();
    if (!ref)
        return;
    // Stays -1 when no name matches, which the test below turns into an argument error.
    int32_t mode = -1;
    for (int32_t i = BitmapDataRef::kSnapNever; i <= BitmapDataRef::kSnapAuto; ++i) {
        if (value->equalsLatin1(tapestry::kSnappingNames[i]))
            mode = i;
    }
    if (mode == ref->pixelSnapping())
        return;
    if (mode < 0)
        self->toplevel()->throwArgumentError(kErrorParameterNotAccepted, "pixelSnapping");
    ref->setPixelSnapping(mode);
    // The node needs no null test: reference() was reached through it.
    self->node()->invalidate(tapestry::SObject::kNeedsRedraw);
}

bool Bitmap_smoothing_get(BitmapObject* self)
{
    const BitmapDataRef* ref = self->reference();
    return ref && ref->smoothing();
}

void Bitmap_smoothing_set(BitmapObject* self, bool value)
{
    BitmapDataRef* ref = self->reference();
    // An unchanged value returns early and costs no redraw.
    if (!ref || ref->smoothing() == value)
        return;
    ref->setSmoothing(value);
    self->node()->invalidate(tapestry::SObject::kNeedsRedraw);
}

// Null while the empty surface is shown, as that surface has no BitmapData object.
BitmapDataObject* Bitmap_bitmapData_get(BitmapObject* self) { return self->bitmapData(); }

// Null here replaces the picture with an empty surface, whereas null given to the constructor
// keeps what initialize() chose.
void Bitmap_bitmapData_set(BitmapObject* self, BitmapDataObject* value) { self->setBitmapData(value); }

} // namespace mvmplus::api::native
