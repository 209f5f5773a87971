// The stand-in of a slide's audio: it keeps what it was made with, its play state and marks as the
// media contract reads them, and the resume text it is given.

#include "courseplayer/model/DataReading.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxAudio.h"
#include "generated/courseplayer/CoursePlayerLibrary/media/Slots/qxAudio.h"
#include "generated/courseplayer/CoursePlayerLibrary/media/qxAudio.h"
#include "generated/courseplayer/CoursePlayerLibraryScripts.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace {

namespace model = tapestry::model;

// Gives the typed slots of the object, through which the methods below read and write its state
// directly.
qxAudioInstanceSlots* fields(BaseObject* self, MethodEnv* env)
{
    return model::instanceSlots<qxAudioInstanceSlots>(self, env);
}

} // namespace

void script_qxAudioStandIn_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxAudio });
}

void qxAudio_classInit(ClassClosure*, MethodEnv*) { }

// Stores the four arguments as given and starts in a neutral state: not playing, not destroyed,
// counters at 0 and an empty resume text.
void qxAudio_constructor(
    tapestry::EventDispatcherObject* self, Atom handler, Atom container, Atom data, Atom slideBase, MethodEnv* env)
{
    qxAudioInstanceSlots* f = fields(self, env);
    model::storeAtom(self, &f->ActionHandler, handler);
    model::storeAtom(self, &f->Container, container);
    model::storeAtom(self, &f->Data, data);
    model::storeAtom(self, &f->SlideBase, slideBase);
    model::storeAtom(self, &f->EventController, nullObjectAtom);
    // The flags and counters are plain numbers and are assigned directly, whereas object and text
    // slots go through storeAtom and storeString with the owning object.
    f->Playing = f->ResumeOnSeek = f->TimelineMedia = f->ObjectDestroyed = f->LastPlayFlag = 0;
    f->Resets = f->Plays = 0;
    model::storeString(self, &f->ResumeText, env->core()->emptyString());
}

String* qxAudio_GetResumeData(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    return fields(self, env)->ResumeText;
}
void qxAudio_SetResumeData(tapestry::EventDispatcherObject* self, String* text, MethodEnv* env)
{
    // Null is turned into empty text. As the constructor also stores empty text, GetResumeData
    // does not return null.
    model::storeString(self, &fields(self, env)->ResumeText, text ? text : env->core()->emptyString());
}
// A reset is merely counted; the play state and the resume text stay as they are.
void qxAudio_ResetObject(tapestry::EventDispatcherObject* self, MethodEnv* env) { ++fields(self, env)->Resets; }
void qxAudio_PauseMedia(tapestry::EventDispatcherObject* self, MethodEnv* env) { fields(self, env)->Playing = 0; }
// No sound is started. The call sets the play state, keeps the latest flag and counts, so playing,
// pausing and playing again leaves Plays at 2.
void qxAudio_PlayMedia(tapestry::EventDispatcherObject* self, bool flag, MethodEnv* env)
{
    qxAudioInstanceSlots* f = fields(self, env);
    f->Playing = 1;
    f->LastPlayFlag = flag;
    ++f->Plays;
}
void qxAudio_Destroy(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    // Destroying sets a mark and ends the play state. The stored arguments, the counters and the
    // resume text remain readable.
    fields(self, env)->ObjectDestroyed = 1;
    fields(self, env)->Playing = 0;
}

} // namespace mvmplus::courseplayer::compiled
