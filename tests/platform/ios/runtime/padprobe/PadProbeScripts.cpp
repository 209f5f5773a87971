// The compiled bodies of the game-input tests' movie script. PadProbe, the movie's document class,
// makes a GameInput and listens for its devices: each announced device is switched on and its name
// kept in `added`; at every frame `report` is written anew from what the GameInput class answers:
// the number of devices, then each device's name, number of controls and the values of its
// controls 12 and 3 (the left thumbstick's y axis and the direction pad's left), each followed by
// a blank.

#include "generated/api/ApiLibrary/Ids/GameInput.h"
#include "generated/api/ApiLibrary/Sprite.h"
#include "padprobe/PadProbeLibrary/Ids/PadProbe.h"
#include "padprobe/PadProbeLibrary/PadProbe.h"
#include "padprobe/PadProbeLibraryScripts.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::padprobe::compiled {

namespace {

using builtin::callPublicMethod;
using builtin::getOwnMember;
using builtin::setOwnMember;

Atom constantString(MethodEnv* env, const char* text) { return stringAtom(env->core()->internConstantString(text)); }

Atom gameInputClass(MethodEnv* env)
{
    return static_cast<tapestry::PlayerToplevel*>(env->toplevel())
        ->apiClass(mvmplus::api::ClassNumber::GameInput)
        ->toAtom();
}

std::string textOf(MethodEnv* env, Atom value)
{
    Utf8StringBuffer bytes(atomToString(env->core(), value));
    return std::string(bytes.data(), static_cast<size_t>(bytes.length()));
}

Atom textAtom(MethodEnv* env, const std::string& text)
{
    return stringAtom(env->core()->newStringFromCString(text.c_str()));
}

} // namespace

void script0_init(Atom self, MethodEnv* env) { builtin::defineClasses(self, env, { ClassNumber::PadProbe }); }

void PadProbe_classInit(ClassClosure*, MethodEnv*) { }

void PadProbe_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    mvmplus::api::compiled::Sprite_constructor(self, env);
    Toplevel* top = env->toplevel();
    top->setPublicProperty(self->toAtom(), "added", constantString(env, ""));
    top->setPublicProperty(self->toAtom(), "report", constantString(env, ""));
    ClassClosure* inputs = static_cast<tapestry::PlayerToplevel*>(top)->apiClass(mvmplus::api::ClassNumber::GameInput);
    Atom inputArgs[] = { inputs->toAtom() };
    Atom input = inputs->construct(0, inputArgs);
    setOwnMember(env, self, "m_input", input);
    callPublicMethod(env, input, "addEventListener",
        { constantString(env, "deviceAdded"), getOwnMember(env, self, "onDeviceAdded") });
    callPublicMethod(env, self->toAtom(), "addEventListener",
        { constantString(env, "enterFrame"), getOwnMember(env, self, "onFrame") });
}

void PadProbe_onDeviceAdded(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Toplevel* top = env->toplevel();
    Atom device = top->getPublicProperty(event->toAtom(), "device");
    top->setPublicProperty(device, "enabled", trueAtom);
    std::string added = textOf(env, top->getPublicProperty(self->toAtom(), "added"));
    added += textOf(env, top->getPublicProperty(device, "name")) + ";";
    top->setPublicProperty(self->toAtom(), "added", textAtom(env, added));
}

void PadProbe_onFrame(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Toplevel* top = env->toplevel();
    Atom cls = gameInputClass(env);
    int32_t count = atomToInt32(top->getPublicProperty(cls, "numDevices"));
    std::string report = std::to_string(count) + " ";
    for (int32_t i = 0; i < count; ++i) {
        Atom device = callPublicMethod(env, cls, "getDeviceAt", { intAtom(env->core(), i) });
        int32_t controls = atomToInt32(top->getPublicProperty(device, "numControls"));
        report += textOf(env, top->getPublicProperty(device, "name")) + " " + std::to_string(controls) + " ";
        for (int32_t index : { 12, 3 }) {
            if (index >= controls)
                continue;
            Atom control = callPublicMethod(env, device, "getControlAt", { intAtom(env->core(), index) });
            report += textOf(env, top->getPublicProperty(control, "value")) + " ";
        }
    }
    top->setPublicProperty(self->toAtom(), "report", textAtom(env, report));
}

} // namespace mvmplus::padprobe::compiled
