// The caption file loader of one medium: the file through the course's data loader (as a gzip file,
// read as it is when not compressed), its text handed to the slide, and "captions_loaded" sent
// whether or not the file could be read.

#include "courseplayer/media/CaptionSupport.h"
#include "generated/courseplayer/library/Ids/qxDataLoader.h"
#include "generated/courseplayer/media/Ids/qxCaptionLoader.h"
#include "generated/courseplayer/media/qxCaptionLoader.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::media;

void qxCaptionLoader_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstant(env, self, "CAPTIONS_LOADED", textAtom(env, "captions_loaded"));
}

void qxCaptionLoader_constructor(
    tapestry::EventDispatcherObject* self, String* fileName, Atom media, Atom slide, MethodEnv* env)
{
    constructBase(env, self, {});
    setField(env, self, "m_strFileName", A(fileName));
    setField(env, self, "m_oMedia", media);
    setField(env, self, "m_oSlideOwner", slide);
    setField(env, self, "m_oDataLoader", nullObjectAtom);
}

void qxCaptionLoader_Load(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    Atom loader = construct(env, ClassNumber::qxDataLoader,
        { field(env, self, "m_strFileName"), textAtom(env, "gz"), nullObjectAtom, trueAtom });
    setField(env, self, "m_oDataLoader", loader);
    callMethod(env, loader, "addEventListener",
        { textAtom(env, "evt_load_complete"), getProperty(env, self->toAtom(), "OnCaptionLoadComplete") });
    callMethod(env, loader, "Load");
}

void qxCaptionLoader_OnCaptionLoadComplete(
    tapestry::EventDispatcherObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom loader = field(env, self, "m_oDataLoader");
    if (!isNothing(loader)) {
        callMethod(env, loader, "removeEventListener",
            { textAtom(env, "evt_load_complete"), getProperty(env, self->toAtom(), "OnCaptionLoadComplete") });
        if (mvmplus::atomToBoolean(getProperty(env, loader, "LoadSuccess"))) {
            Atom text = textAtom(env, textOf(env, getProperty(env, loader, "Data")));
            callMethod(env, field(env, self, "m_oSlideOwner"), "RegisterCaptionObject",
                { field(env, self, "m_oMedia"), text });
        }
    }
    Atom event = newOf(env, "lumen.events", "Event", { textAtom(env, "captions_loaded"), falseAtom, falseAtom });
    callMethod(env, self->toAtom(), "dispatchEvent", { event });
}

void qxCaptionLoader_Destroy(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    Atom loader = field(env, self, "m_oDataLoader");
    if (!isNothing(loader))
        callMethod(env, loader, "Destroy");
    setField(env, self, "m_oDataLoader", nullObjectAtom);
    setField(env, self, "m_oMedia", nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
