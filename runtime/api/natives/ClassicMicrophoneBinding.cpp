// The binding of an older-model microphone object to its instance, and its "onActivity".

#include "runtime/api/natives/ClassicMicrophoneBinding.h"

#include "runtime/api/natives/LegacyScriptValues.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerClassic.h"

namespace tapestry {

void ClassicMicrophoneBinding::dispatchActivity(bool activating)
{
    ClassicPlayer& classic = *m_object->player();
    // The scope must stay alive across the handler call below, because the object's context is in
    // force only until it is destroyed.
    ClassicPlayer::ContextScope scope(classic, legacyContextOf(classic, m_object));
    const ScriptAtom argument = ScriptAtom::fromBits(activating ? ScriptAtom::kTrue : ScriptAtom::kFalse);
    callClassicHandler(m_object, "onActivity", &argument);
}

void ClassicMicrophoneBinding::release(ScriptObject*, void* data)
{
    // Deleting runs the destructor, which makes the link forget this binding, if one was taken, so
    // the instance keeps no target that is gone.
    delete static_cast<ClassicMicrophoneBinding*>(data);
}

ClassicMicrophoneBinding* ClassicMicrophoneBinding::of(ScriptObject* object)
{
    // The release callback's address acts as the type tag: matching it shows that the native data
    // is a binding, which the cast below relies on.
    if (!object || object->kind() != ScriptObject::kMicrophone || !object->hasOwnAuxData()
        || object->auxData().releaseCallback != &ClassicMicrophoneBinding::release)
        return nullptr;
    return static_cast<ClassicMicrophoneBinding*>(object->auxData().nativeData);
}

MicrophoneInstance* findByAtom(MicrophoneInstanceManager& microphones, ScriptAtom value)
{
    ClassicMicrophoneBinding* binding = ClassicMicrophoneBinding::of(objectOf(value.unboxed()));
    // A value with no binding, an id the manager no longer finds and an unavailable instance all
    // end as null.
    MicrophoneInstance* instance = binding ? microphones.findById(binding->instanceId()) : nullptr;
    return instance && !instance->unavailable() ? instance : nullptr;
}

} // namespace tapestry
