// The caption file loader of one medium: the file through the course's data loader (as a gzip file,
// read as it is when not compressed), its text handed to the slide, and "captions_loaded" sent
// whether or not the file could be read.

#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/CaptionSupport.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/courseplayer/library/Ids/qxDataLoader.h"
#include "generated/courseplayer/library/Ids/qxILoader.h"
#include "generated/courseplayer/media/Ids/qxCaptionLoader.h"
#include "generated/courseplayer/media/Ids/qxCaptionManager.h"
#include "generated/courseplayer/media/Slots/qxCaptionLoader.h"
#include "generated/courseplayer/media/qxCaptionLoader.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

using namespace tapestry::media;

// Turns one caption file into one call on the slide, with a data loader doing the reading in
// between. Load builds and starts that loader, OnCaptionLoadComplete takes the result from it, and
// Destroy lets go of it. The three share m_oDataLoader: null there means that there is nothing to
// read or destroy, which is the state the constructor leaves. Listeners wait for the event named
// by CAPTIONS_LOADED, which says that the attempt is over and not that captions exist.
void qxCaptionLoader_classInit(ClassClosure* self, MethodEnv* env)
{
    kit::storeCoerced(
        self, &kit::classSlots<qxCaptionLoaderClassSlots>(self)->CAPTIONS_LOADED, textAtom(env, "captions_loaded"));
}

void qxCaptionLoader_constructor(
    tapestry::EventDispatcherObject* self, String* fileName, Atom media, Atom slide, MethodEnv* env)
{
    qxCaptionLoaderInstanceSlots* fields = kit::slots<qxCaptionLoaderInstanceSlots>(env, self);
    constructBase(env, self, {});
    kit::storeCoerced(self, &fields->m_strFileName, A(fileName));
    kit::storeCoerced(self, &fields->m_oMedia, media);
    kit::storeCoerced(self, &fields->m_oSlideOwner, slide);
    kit::storeCoerced(self, &fields->m_oDataLoader, nullObjectAtom);
}

void qxCaptionLoader_Load(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    Atom loader = construct(env, ClassNumber::qxDataLoader,
        { kit::slotValue(self, &kit::slots<qxCaptionLoaderInstanceSlots>(env, self)->m_strFileName),
            textAtom(env, "gz"), nullObjectAtom, trueAtom });
    // Stored before the load starts, because the completion handler takes the loader from this
    // slot and not from the event.
    kit::storeCoerced(self, &kit::slots<qxCaptionLoaderInstanceSlots>(env, self)->m_oDataLoader, loader);
    // The listener is added before the load call, so a load that completes at once is heard too.
    kit::call(env, api::Member::EventDispatcher_addEventListener, loader, textAtom(env, "evt_load_complete"),
        kit::boundMethod(env, self, undefinedAtom, Member::qxCaptionLoader_OnCaptionLoadComplete));
    kit::call(env, Member::qxILoader_Load, loader);
}

void qxCaptionLoader_OnCaptionLoadComplete(
    tapestry::EventDispatcherObject* self, tapestry::EventObject*, MethodEnv* env)
{
    qxCaptionLoaderInstanceSlots* fields = kit::slots<qxCaptionLoaderInstanceSlots>(env, self);
    Atom loader = kit::slotValue(self, &fields->m_oDataLoader);
    // The slot is null when Destroy ran before the completion. Nothing is registered then, but the
    // event below still goes out, so code waiting for it can go on.
    if (!isNothing(loader)) {
        // Removed before the slide is called, so one load registers its text once.
        kit::call(env, api::Member::EventDispatcher_removeEventListener, loader, textAtom(env, "evt_load_complete"),
            kit::boundMethod(env, self, undefinedAtom, Member::qxCaptionLoader_OnCaptionLoadComplete));
        if (mvmplus::atomToBoolean(kit::get(env, Member::qxILoader_LoadSuccess, loader))) {
            Atom text = textAtom(env, textOf(env, kit::get(env, Member::qxILoader_Data, loader)));
            // The call goes to the slide owner, so the object given to the constructor as the
            // slide must have this method. The medium goes with the text because its play position
            // decides when a cue shows.
            kit::call(env, Member::qxCaptionManager_RegisterCaptionObject, kit::slotValue(self, &fields->m_oSlideOwner),
                kit::slotValue(self, &fields->m_oMedia), text);
        }
    }
    Atom event = newOf(env, "lumen.events", "Event", { textAtom(env, "captions_loaded"), falseAtom, falseAtom });
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(), event);
}

// Can run before Load and more than once: the loader is destroyed only when the slot holds one,
// and the slot is null afterwards.
void qxCaptionLoader_Destroy(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    qxCaptionLoaderInstanceSlots* fields = kit::slots<qxCaptionLoaderInstanceSlots>(env, self);
    Atom loader = kit::slotValue(self, &fields->m_oDataLoader);
    if (!isNothing(loader))
        kit::call(env, Member::qxILoader_Destroy, loader);
    kit::storeCoerced(self, &fields->m_oDataLoader, nullObjectAtom);
    kit::storeCoerced(self, &fields->m_oMedia, nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
