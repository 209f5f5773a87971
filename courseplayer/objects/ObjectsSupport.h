/*
 * Gives the method bodies of the stage object classes typed access to their fields and a common
 * way to read records, find symbol classes, adjust paths and manage listeners. A body passes its
 * environment and object to one of the field accessors and reads or writes through the pointer
 * that comes back. Listening runs through one chain: listenOn and stopListening both ask
 * objectHandler for the bound method, which keeps it in the m_oHandlers field of the chosen slot
 * struct, and then call the sprite's registry on the object itself. For a removal to match its
 * addition, both calls must name the same slot struct, target, type and handler.
 */
#pragma once

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxSprite.h"
#include "generated/courseplayer/engine/Slots/qxStageObject.h"
#include "generated/courseplayer/objects/Ids/qxAnnotation.h"
#include "generated/courseplayer/objects/Ids/qxAnnotationArrow.h"
#include "generated/courseplayer/objects/Ids/qxAnnotationRectangle.h"
#include "generated/courseplayer/objects/Ids/qxAnnotationSpotlight.h"
#include "generated/courseplayer/objects/Ids/qxCharSprite.h"
#include "generated/courseplayer/objects/Ids/qxExpandingLabel.h"
#include "generated/courseplayer/objects/Ids/qxIcon.h"
#include "generated/courseplayer/objects/Ids/qxImage.h"
#include "generated/courseplayer/objects/Ids/qxImageHotspot.h"
#include "generated/courseplayer/objects/Ids/qxObjectGroup.h"
#include "generated/courseplayer/objects/Ids/qxScrollArea.h"
#include "generated/courseplayer/objects/Ids/qxScrollbar.h"
#include "generated/courseplayer/objects/Ids/qxShapeText.h"
#include "generated/courseplayer/objects/Ids/qxSlideFrame.h"
#include "generated/courseplayer/objects/Ids/qxStateObject.h"
#include "generated/courseplayer/objects/Ids/qxSwfObj.h"
#include "generated/courseplayer/objects/Ids/qxText.h"
#include "generated/courseplayer/objects/Ids/qxTextChildSprite.h"
#include "generated/courseplayer/objects/Ids/qxVectorChars.h"
#include "generated/courseplayer/objects/Ids/qxVectorShape.h"
#include "generated/courseplayer/objects/Ids/qxWebObject.h"
#include "generated/courseplayer/objects/Ids/qxWebObjectInfo.h"
#include "generated/courseplayer/objects/Ids/qxWebObjectMgr.h"
#include "generated/courseplayer/objects/Ids/qxWordSprite.h"
#include "generated/courseplayer/objects/Slots/qxAnnotation.h"
#include "generated/courseplayer/objects/Slots/qxAnnotationArrow.h"
#include "generated/courseplayer/objects/Slots/qxAnnotationRectangle.h"
#include "generated/courseplayer/objects/Slots/qxAnnotationSpotlight.h"
#include "generated/courseplayer/objects/Slots/qxCharSprite.h"
#include "generated/courseplayer/objects/Slots/qxExpandingLabel.h"
#include "generated/courseplayer/objects/Slots/qxIcon.h"
#include "generated/courseplayer/objects/Slots/qxImage.h"
#include "generated/courseplayer/objects/Slots/qxImageHotspot.h"
#include "generated/courseplayer/objects/Slots/qxObjectGroup.h"
#include "generated/courseplayer/objects/Slots/qxScrollArea.h"
#include "generated/courseplayer/objects/Slots/qxScrollbar.h"
#include "generated/courseplayer/objects/Slots/qxShapeText.h"
#include "generated/courseplayer/objects/Slots/qxSlideFrame.h"
#include "generated/courseplayer/objects/Slots/qxStateObject.h"
#include "generated/courseplayer/objects/Slots/qxSwfObj.h"
#include "generated/courseplayer/objects/Slots/qxText.h"
#include "generated/courseplayer/objects/Slots/qxTextChildSprite.h"
#include "generated/courseplayer/objects/Slots/qxVectorChars.h"
#include "generated/courseplayer/objects/Slots/qxVectorShape.h"
#include "generated/courseplayer/objects/Slots/qxWebObject.h"
#include "generated/courseplayer/objects/Slots/qxWebObjectInfo.h"
#include "generated/courseplayer/objects/Slots/qxWebObjectMgr.h"
#include "generated/courseplayer/objects/Slots/qxWordSprite.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"

// What the stage objects' bodies share: the own fields of each class through its slot struct, and
// the object's handlers bound once (kept in its handler cache) and registered with the sprite's
// listener registry, so that a listener is known again when it is removed.
#include <string>

namespace tapestry::objects {

// Each accessor reaches only the fields that its own class declares, so a body often needs more
// than one. The scroll area, for example, takes its width and height from the sprite's struct and
// its content height from scrollAreaFields.
inline mvmplus::courseplayer::qxSpriteInstanceSlots* spriteFields(mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    // The struct is chosen by the template argument alone. Since self is a plain BaseObject
    // pointer, the compiler cannot tell whether the object really is of that class, so the caller
    // has to pick the accessor that fits.
    return kit::slots<mvmplus::courseplayer::qxSpriteInstanceSlots>(env, self);
}
// Two fields behind this accessor matter to the helpers below: m_oActionHandler, which
// adjustedPath consults, and m_oHandlers, which is the default cache for bound handlers.
inline mvmplus::courseplayer::qxObjectSpriteInstanceSlots* objectSpriteFields(
    mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxObjectSpriteInstanceSlots>(env, self);
}
inline mvmplus::courseplayer::qxStageObjectInstanceSlots* stageObjectFields(
    mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxStageObjectInstanceSlots>(env, self);
}
inline mvmplus::courseplayer::qxAnnotationInstanceSlots* annotationFields(
    mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxAnnotationInstanceSlots>(env, self);
}
inline mvmplus::courseplayer::qxAnnotationRectangleInstanceSlots* annotationRectangleFields(
    mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxAnnotationRectangleInstanceSlots>(env, self);
}
inline mvmplus::courseplayer::qxAnnotationSpotlightInstanceSlots* annotationSpotlightFields(
    mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxAnnotationSpotlightInstanceSlots>(env, self);
}
inline mvmplus::courseplayer::qxAnnotationArrowInstanceSlots* annotationArrowFields(
    mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxAnnotationArrowInstanceSlots>(env, self);
}
inline mvmplus::courseplayer::qxExpandingLabelInstanceSlots* expandingLabelFields(
    mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxExpandingLabelInstanceSlots>(env, self);
}
inline mvmplus::courseplayer::qxIconInstanceSlots* iconFields(mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxIconInstanceSlots>(env, self);
}
inline mvmplus::courseplayer::qxImageInstanceSlots* imageFields(mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxImageInstanceSlots>(env, self);
}
inline mvmplus::courseplayer::qxImageHotspotInstanceSlots* imageHotspotFields(
    mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxImageHotspotInstanceSlots>(env, self);
}
inline mvmplus::courseplayer::qxObjectGroupInstanceSlots* objectGroupFields(
    mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxObjectGroupInstanceSlots>(env, self);
}
inline mvmplus::courseplayer::qxScrollbarInstanceSlots* scrollbarFields(
    mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxScrollbarInstanceSlots>(env, self);
}
// This class declares an m_oHandlers of its own. Its bodies therefore name
// qxScrollAreaInstanceSlots explicitly when they call listenOn, instead of relying on the default
// struct, which belongs to another class.
inline mvmplus::courseplayer::qxScrollAreaInstanceSlots* scrollAreaFields(
    mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxScrollAreaInstanceSlots>(env, self);
}
inline mvmplus::courseplayer::qxSlideFrameInstanceSlots* slideFrameFields(
    mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxSlideFrameInstanceSlots>(env, self);
}
inline mvmplus::courseplayer::qxStateObjectInstanceSlots* stateObjectFields(
    mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxStateObjectInstanceSlots>(env, self);
}
inline mvmplus::courseplayer::qxSwfObjInstanceSlots* swfObjFields(mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxSwfObjInstanceSlots>(env, self);
}
inline mvmplus::courseplayer::qxTextInstanceSlots* textFields(mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxTextInstanceSlots>(env, self);
}
inline mvmplus::courseplayer::qxVectorCharsInstanceSlots* vectorCharsFields(
    mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxVectorCharsInstanceSlots>(env, self);
}
inline mvmplus::courseplayer::qxTextChildSpriteInstanceSlots* textChildSpriteFields(
    mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxTextChildSpriteInstanceSlots>(env, self);
}
inline mvmplus::courseplayer::qxCharSpriteInstanceSlots* charSpriteFields(
    mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxCharSpriteInstanceSlots>(env, self);
}
inline mvmplus::courseplayer::qxWordSpriteInstanceSlots* wordSpriteFields(
    mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxWordSpriteInstanceSlots>(env, self);
}
inline mvmplus::courseplayer::qxShapeTextInstanceSlots* shapeTextFields(
    mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxShapeTextInstanceSlots>(env, self);
}
inline mvmplus::courseplayer::qxVectorShapeInstanceSlots* vectorShapeFields(
    mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxVectorShapeInstanceSlots>(env, self);
}
inline mvmplus::courseplayer::qxWebObjectInstanceSlots* webObjectFields(
    mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxWebObjectInstanceSlots>(env, self);
}
inline mvmplus::courseplayer::qxWebObjectInfoInstanceSlots* webObjectInfoFields(
    mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxWebObjectInfoInstanceSlots>(env, self);
}
inline mvmplus::courseplayer::qxWebObjectMgrInstanceSlots* webObjectMgrFields(
    mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxWebObjectMgrInstanceSlots>(env, self);
}

// A part of a record: absent (undefined, or "" as text) for a record of another kind.
template <class Slots, class Value>
mvmplus::Atom part(mvmplus::MethodEnv* env, mvmplus::Atom record, Value Slots::*field)
{
    // The record class is deduced from the member pointer, so a caller selects both the expected
    // kind of record and the field by naming the field once.
    return kit::optionalField(env, record, field);
}
// Reads the field by the same route as part and then converts the result, so the caller gets a
// string of its own and has no undefined value to test for. It accepts only fields that hold a
// String pointer.
template <class Slots>
std::u16string textPart(mvmplus::MethodEnv* env, mvmplus::Atom record, mvmplus::String* Slots::*field)
{
    return tapestry::stageobjects::textOf(env, kit::optionalField(env, record, field));
}

// A class of the course's symbol library by the linkage name its data gives ("pkg.Name" or
// "Name"), or undefined: the data names it.
inline mvmplus::Atom symbolClass(mvmplus::MethodEnv* env, const std::u16string& name)
{
    // Takes one char from each UTF-16 unit, because the lookup wants C strings. This is exact for
    // ASCII names.
    std::string ascii(name.begin(), name.end());
    // The search is for the last dot, since a package name may contain dots itself: "a.b.Name"
    // splits into "a.b" and "Name".
    size_t dot = ascii.rfind('.');
    // Without a dot the whole text is the class name, looked up in the unnamed package.
    if (dot == std::string::npos)
        return kit::definitionIfAny(env, "", ascii.c_str());
    // The package needs a copy of its own to be a terminated C string, whereas the class name can
    // be read in place because it runs to the end of the text. For "pkg.Name" the dot is at 3, so
    // the package is the first 3 characters and the name starts at offset 4. Both strings must
    // stay alive until the lookup returns.
    std::string package = ascii.substr(0, dot);
    return kit::definitionIfAny(env, package.c_str(), ascii.c_str() + dot + 1);
}

// The path as the object's action handler adjusts it; unchanged when the handler does not answer
// AdjustPath.
inline mvmplus::Atom adjustedPath(mvmplus::MethodEnv* env, mvmplus::BaseObject* self, mvmplus::Atom path)
{
    // The same member reference serves the test and the call, so the method that is asked about is
    // exactly the one that is called.
    const auto& adjust = mvmplus::courseplayer::Member::qxActionHandler_AdjustPath;
    // The handler is read afresh on each call, so a handler that was replaced in the meantime
    // takes effect at once. Because the field belongs to the object sprite's slots, self has to be
    // an object of that class.
    mvmplus::Atom handler = objectSpriteFields(env, self)->m_oActionHandler;
    return kit::answers(env, adjust, handler) ? kit::call(env, adjust, handler, path) : path;
}

// The object's handler, bound once and kept in the handler cache that `Slots` (the class that
// declares it) holds: the engine object's by default.
template <class Slots = mvmplus::courseplayer::qxObjectSpriteInstanceSlots, class Handler>
mvmplus::Atom objectHandler(mvmplus::MethodEnv* env, mvmplus::BaseObject* self, const Handler& handler)
{
    // The cache is passed as a field of the object, so each object has its own bound methods.
    // Asking twice with the same Slots and handler gives the same closure, while another Slots
    // means another cache and so possibly a different closure. The scroll area's constructor fills
    // its m_oHandlers field before anything is bound.
    return kit::boundMethod(env, self, kit::slots<Slots>(env, self)->m_oHandlers, handler);
}

// The handler added to, and removed from, the target through the sprite's listener registry.
template <class Slots = mvmplus::courseplayer::qxObjectSpriteInstanceSlots, class Handler>
void listenOn(
    mvmplus::MethodEnv* env, mvmplus::BaseObject* self, mvmplus::Atom target, const char* type, const Handler& handler)
{
    // The registry call goes to self, with the target as an argument: the listening object keeps
    // the record, even when the events come from another object such as the stage.
    kit::call(env, mvmplus::courseplayer::Member::qxSprite_AddListener, self->toAtom(), target,
        kit::textAtom(env, type), objectHandler<Slots>(env, self, handler), kit::Ai(env, 0));
}
template <class Slots = mvmplus::courseplayer::qxObjectSpriteInstanceSlots, class Handler>
void stopListening(
    mvmplus::MethodEnv* env, mvmplus::BaseObject* self, mvmplus::Atom target, const char* type, const Handler& handler)
{
    // The closure is not handed in but fetched from the cache again. Binding the method anew here
    // would yield a different function object, and the listener added earlier would not be
    // recognised.
    kit::call(env, mvmplus::courseplayer::Member::qxSprite_RemoveListener, self->toAtom(), target,
        kit::textAtom(env, type), objectHandler<Slots>(env, self, handler));
}

} // namespace tapestry::objects
