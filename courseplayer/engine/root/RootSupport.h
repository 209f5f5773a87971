#pragma once

#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/courseplayer/engine/Ids/qxPlayer.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Slots/qxPlayer.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"

#include <initializer_list>
#include <string>

// What the root's bodies (Player.cpp, PlayerLibrary.cpp, PlayerChrome.cpp) share: the root's own
// fields and handlers, the registry's fields, the local settings and a guarded step.
namespace mvmplus::courseplayer::compiled::playerroot {

namespace kit = tapestry::kit;
using tapestry::SpriteObject;
using Role = tapestry::course::EngineRole;

// The root's own fields, read as a read by name gives them and stored as a store by name coerces.
inline qxPlayerInstanceSlots* playerFields(SpriteObject* self, MethodEnv* env)
{
    return kit::slots<qxPlayerInstanceSlots>(env, self);
}
template <class T> Atom rootField(MethodEnv* env, SpriteObject* self, T qxPlayerInstanceSlots::*field)
{
    return kit::slotValue(self, &(playerFields(self, env)->*field));
}
template <class T> void setRootField(MethodEnv* env, SpriteObject* self, T qxPlayerInstanceSlots::*field, Atom value)
{
    kit::storeCoerced(self, &(playerFields(self, env)->*field), value);
}
inline bool rootOn(MethodEnv* env, SpriteObject* self, uint32_t qxPlayerInstanceSlots::*field)
{
    return playerFields(self, env)->*field != 0;
}
template <class T> std::u16string rootFieldText(MethodEnv* env, SpriteObject* self, T qxPlayerInstanceSlots::*field)
{
    return kit::textOrEmpty(env, rootField(env, self, field));
}

// The root's own method, bound once (kept in its handler cache under the method's name).
template <class Method> Atom rootHandler(MethodEnv* env, SpriteObject* self, const Method& method)
{
    return kit::boundMethod(env, self, rootField(env, self, &qxPlayerInstanceSlots::m_oHandlers), method);
}

template <class Method>
void rootListen(MethodEnv* env, SpriteObject* self, Atom dispatcher, const char* type, const Method& method)
{
    kit::call(env, Member::qxSprite_AddListener, self->toAtom(), dispatcher, kit::textAtom(env, type),
        rootHandler(env, self, method));
}

template <class Method>
void rootUnlisten(MethodEnv* env, SpriteObject* self, Atom dispatcher, const char* type, const Method& method)
{
    if (kit::isNothing(dispatcher))
        return;
    kit::call(env, Member::qxSprite_RemoveListener, self->toAtom(), dispatcher, kit::textAtom(env, type),
        rootHandler(env, self, method));
}

// The course explorer taken off the stage, no longer listened to and destroyed, when there is one.
void closeCourseExplorer(MethodEnv* env, SpriteObject* self);

// A course description's outcomes, no longer listened to.
void unlistenDescription(MethodEnv* env, SpriteObject* self, Atom target);

// The diagnostic buttons that exist, added again in this order so that they stay above what the
// root has just added.
void raiseDiagnosticButtons(MethodEnv* env, SpriteObject* self);

inline std::u16string boolText(bool value) { return value ? u"true" : u"false"; }

inline std::u16string numberText(MethodEnv* env, double value) { return kit::numberText(env, value); }

// An object of a class above the engine, by the role it plays (courseplayer/app binds them).
inline Atom make(MethodEnv* env, Role role, std::initializer_list<Atom> arguments = {})
{
    return kit::construct(env, tapestry::course::classFor(role), arguments);
}
inline Atom roleClass(MethodEnv* env, Role role)
{
    return kit::courseClass(env, tapestry::course::classFor(role))->toAtom();
}

// The course's registry: the static fields of qxUtils, read as a read by name gives them and
// stored coerced as a store by name stores them.
template <class T> Atom utilsField(MethodEnv* env, T qxUtilsClassSlots::*field)
{
    return kit::slotValue(kit::courseClass(env, ClassNumber::qxUtils), &(kit::statics<qxUtilsClassSlots>(env)->*field));
}
template <class T> void setUtils(MethodEnv* env, T qxUtilsClassSlots::*field, Atom value)
{
    kit::storeCoerced(
        kit::courseClass(env, ClassNumber::qxUtils), &(kit::statics<qxUtilsClassSlots>(env)->*field), value);
}

// Milliseconds since the process started, from the clock the global clock reads.
double now(MethodEnv* env);

Atom stageOf(MethodEnv* env, SpriteObject* self);

// The local settings store, a value of it as text ("" when unset), and a value saved in it.
Atom localSettings(MethodEnv* env);
std::u16string settingText(MethodEnv* env, Atom store, const char* key);
void saveSetting(MethodEnv* env, const char* key, Atom value);

// Runs `step`; a script error it raises is caught (and handed to `caught`) and answered false.
template <class Step, class Caught> bool attempt(MethodEnv* env, Step step, Caught caught)
{
    ExceptionFrame guard(env->core());
    try {
        step();
        guard.endTryFrame();
        return true;
    } catch (Exception* thrown) {
        guard.beginCatchFrame();
        caught(thrown->atom());
        return false;
    }
}

template <class Step> bool attempt(MethodEnv* env, Step step)
{
    return attempt(env, step, [](Atom) {});
}

} // namespace mvmplus::courseplayer::compiled::playerroot
