// The video object's and players' shared helpers.

#include "courseplayer/media/VideoSupport.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/media/Ids/qxFLV.h"
#include "generated/courseplayer/media/Ids/qxFlvResource.h"
#include "generated/courseplayer/media/Ids/qxHLSIndexData.h"
#include "generated/courseplayer/media/Ids/qxHLSVideo.h"
#include "generated/courseplayer/media/Ids/qxMW3SwfVideo.h"
#include "generated/courseplayer/media/Ids/qxSlideSpan.h"
#include "generated/courseplayer/media/Ids/qxStageVideo.h"
#include "generated/courseplayer/media/Ids/qxStageVideoManager.h"
#include "generated/courseplayer/media/Ids/qxVideoEvent.h"
#include "generated/courseplayer/media/Ids/qxYouTube.h"
#include "generated/courseplayer/media/Slots/qxFLV.h"
#include "generated/courseplayer/media/Slots/qxFlvResource.h"
#include "generated/courseplayer/media/Slots/qxHLSIndexData.h"
#include "generated/courseplayer/media/Slots/qxHLSVideo.h"
#include "generated/courseplayer/media/Slots/qxMW3SwfVideo.h"
#include "generated/courseplayer/media/Slots/qxSlideSpan.h"
#include "generated/courseplayer/media/Slots/qxStageVideo.h"
#include "generated/courseplayer/media/Slots/qxStageVideoManager.h"
#include "generated/courseplayer/media/Slots/qxYouTube.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"

#include <cmath>

namespace tapestry::media::video {

namespace {

// Gives the field's address rather than its value, so the caller can also store a new cache there.
// Null means the object does not have these slots.
template <class Fields> Atom* handlersOf(Fields* fields) { return fields ? &fields->m_oHandlers : nullptr; }

// The handler cache of the objects that bind their handlers here: each of their classes declares its own.
template <class... Fields> Atom* handlerSlotOf(MethodEnv* env, Atom object)
{
    // The fold tries the classes in the order listed and stops looking up slots at the first
    // match; null remains when none fits.
    Atom* slot = nullptr;
    ((slot = slot ? slot : handlersOf(kit::optionalSlotsOf<Fields>(env, object))), ...);
    return slot;
}

Atom* handlerSlot(MethodEnv* env, BaseObject* self)
{
    using namespace mvmplus::courseplayer;
    // A class that declares its own m_oHandlers has to be listed here, or handlerCache falls back
    // to looking the property up on the object.
    return handlerSlotOf<qxObjectSpriteInstanceSlots, qxFLVInstanceSlots, qxFlvResourceInstanceSlots,
        qxHLSIndexDataInstanceSlots, qxHLSVideoInstanceSlots, qxMW3SwfVideoInstanceSlots, qxSlideSpanInstanceSlots,
        qxStageVideoInstanceSlots, qxStageVideoManagerInstanceSlots, qxYouTubeInstanceSlots>(env, self->toAtom());
}

} // namespace

Atom handlerCache(MethodEnv* env, BaseObject* self)
{
    // An object of another class has no cache of its own: its property of that name is used.
    using Fields = mvmplus::courseplayer::qxObjectSpriteInstanceSlots;
    Atom* slot = handlerSlot(env, self);
    Atom handlers = slot ? *slot : kit::fieldOf(env, self->toAtom(), TAPESTRY_SLOT(Fields, m_oHandlers));
    // The cache is created on first use and written back to the place it was read from, so later
    // calls get the same object rather than a fresh, empty one.
    if (!present(handlers)) {
        handlers = kit::newPlainObject(env);
        if (slot)
            kit::storeCoerced(self, slot, handlers);
        else
            kit::setFieldOf(env, self->toAtom(), TAPESTRY_SLOT(Fields, m_oHandlers), handlers);
    }
    return handlers;
}

void report(MethodEnv* env, BaseObject* self, const char* action)
{
    // The event type is the same for every report; only the action, such as "buffered", tells
    // listeners what happened.
    Atom event = kit::construct(env, mvmplus::courseplayer::ClassNumber::qxVideoEvent,
        { kit::textAtom(env, "qx_evt_video"), kit::textAtom(env, action) });
    kit::call(env, mvmplus::api::Member::EventDispatcher_dispatchEvent, self->toAtom(), event);
}

// Missing values and text without a leading number both give 0: "abc" parses to NaN, which toInt
// turns into 0, while "2.5" gives 2.
int32_t parsedIntOf(MethodEnv* env, Atom value)
{
    if (kit::isNothing(value))
        return 0;
    return toInt(kit::parseIntOf(env, kit::newText(env, kit::textOf(env, value))));
}

bool endsWith4(const std::u16string& text, const char16_t* suffix)
{
    std::u16string_view wanted(suffix);
    // The length test must come first: on shorter text, size minus 4 would wrap to a huge offset
    // and substr would throw. The suffix has to be exactly four characters long, or nothing
    // matches.
    return text.size() >= 4 && std::u16string_view(text).substr(text.size() - 4) == wanted;
}

// ToInt32: truncated toward zero and wrapped into 32 bits, NaN and infinities giving 0.
int32_t toInt(double value) { return mvmplus::doubleToInt32(value); }

} // namespace tapestry::media::video

namespace tapestry::media::video {

// Runs the step and tells whether it finished. Only the VM's own exceptions, thrown as pointers,
// become false; other C++ exceptions pass through. Whatever the step changed before it threw stays
// changed.
bool guarded(MethodEnv* env, const std::function<void()>& step)
{
    // The frame has to exist before the step runs. It is then closed on exactly one of two paths:
    // endTryFrame after success or beginCatchFrame after a caught exception.
    mvmplus::ExceptionFrame guard(env->core());
    try {
        step();
        guard.endTryFrame();
        return true;
    } catch (mvmplus::Exception*) {
        guard.beginCatchFrame();
        return false;
    }
}

} // namespace tapestry::media::video
