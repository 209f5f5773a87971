// The compiled bodies of the sampler movie's script. SampleProbe, the movie's document class, calls
// lumen.sampler's startSampling in its constructor and listens for its frames; at the first frame it
// makes three Objects, an Array, a Sprite and a String (kept in `made`), walks its samples from
// _getSamples as a for-each does, stops sampling, and writes into `report`: the number of samples, a blank, the number
// of new-object samples of the three Objects whose stack holds onFrame, a blank, the names of the
// first such sample's stack (innermost first) joined by ">", a blank, and the class names of the
// `type` of each made value's sample, in `made` order, joined by "," ("-" for a value without a
// sample). Without samples (no sampler) `report` is "none" and the sample count getSampleCount
// answered.

#include "generated/api/ApiLibrary/Ids/NewObjectSample.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Sprite.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "sampleprobe/SampleProbeLibrary/Ids/SampleProbe.h"
#include "sampleprobe/SampleProbeLibrary/SampleProbe.h"
#include "sampleprobe/SampleProbeLibraryScripts.h"

#include <string>

namespace mvmplus::sampleprobe::compiled {

namespace {

using builtin::callPublicMethod;
using builtin::getOwnMember;

Atom constantString(MethodEnv* env, const char* text) { return stringAtom(env->core()->internConstantString(text)); }

std::string textOf(MethodEnv* env, Atom value)
{
    Utf8StringBuffer bytes(atomToString(env->core(), value));
    return std::string(bytes.data(), static_cast<size_t>(bytes.length()));
}

// "Name" of a class's text "[class Name]"; the text itself for anything else.
std::string classNameOf(MethodEnv* env, Atom type)
{
    std::string text = textOf(env, type);
    const std::string prefix = "[class ";
    if (text.rfind(prefix, 0) == 0 && text.back() == ']')
        return text.substr(prefix.size(), text.size() - prefix.size() - 1);
    return text;
}

// Calls a package function of lumen.sampler as the movie's code does: on the global object of the
// script that defines it, found in the movie's domain.
Atom callSampler(MethodEnv* env, const char* name, std::initializer_list<Atom> arguments = {})
{
    auto* top = static_cast<tapestry::PlayerToplevel*>(env->toplevel());
    String* qualified = env->core()->newStringFromCString((std::string("lumen.sampler::") + name).c_str());
    Atom function = top->findDomainDefinition(env->domainEnv(), qualified);
    Multiname multiname;
    top->splitQualifiedName(qualified, multiname);
    MethodEnv* script = env->core()->domainMgr()->findScriptEnvByMultiname(env->domainEnv(), multiname);
    BaseObject* global = static_cast<ScriptEnv*>(script)->ensureGlobal();
    Atom argv[4] = { global->toAtom() };
    int32_t argc = 0;
    for (Atom argument : arguments)
        argv[++argc] = argument;
    return atomObject(function)->call(argc, argv);
}

} // namespace

void script0_init(Atom self, MethodEnv* env) { builtin::defineClasses(self, env, { ClassNumber::SampleProbe }); }

void SampleProbe_classInit(ClassClosure*, MethodEnv*) { }

void SampleProbe_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    mvmplus::api::compiled::Sprite_constructor(self, env);
    Toplevel* top = env->toplevel();
    top->setPublicProperty(self->toAtom(), "report", constantString(env, ""));
    callSampler(env, "startSampling");
    callPublicMethod(env, self->toAtom(), "addEventListener",
        { constantString(env, "enterFrame"), getOwnMember(env, self, "onFrame") });
}

void SampleProbe_onFrame(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Toplevel* top = env->toplevel();
    if (!textOf(env, top->getPublicProperty(self->toAtom(), "report")).empty())
        return;
    ClassClosure* objects = top->builtinClass(kClassObject);
    ArrayObject* made = ArrayClass::of(top)->newArrayWithCapacity(6);
    top->setPublicProperty(self->toAtom(), "made", made->toAtom());
    for (uint32_t i = 0; i < 3; ++i) {
        Atom argv[1] = { objects->toAtom() };
        made->setUintProperty(i, objects->construct(0, argv));
    }
    made->setUintProperty(3, ArrayClass::of(top)->newArrayWithCapacity(1)->toAtom());
    ClassClosure* sprites = static_cast<tapestry::PlayerToplevel*>(top)->apiClass(mvmplus::api::ClassNumber::Sprite);
    Atom spriteArgv[1] = { sprites->toAtom() };
    made->setUintProperty(4, sprites->construct(0, spriteArgv));
    made->setUintProperty(5, stringAtom(env->core()->newStringFromCString("made under sampling")));
    const uint32_t madeCount = 6;
    std::string types[madeCount] = { "-", "-", "-", "-", "-", "-" };
    Atom counted = callSampler(env, "getSampleCount");
    Atom samples = callSampler(env, "_getSamples", { nullObjectAtom });
    if (!atomIsObject(samples) || atomIsNull(samples)) {
        callSampler(env, "stopSampling");
        std::string none = "none " + textOf(env, counted);
        top->setPublicProperty(self->toAtom(), "report", stringAtom(env->core()->newStringFromCString(none.c_str())));
        return;
    }
    BaseObject* list = atomObject(samples);
    uint32_t count = 0;
    Traits* newObjectSampleTraits = static_cast<tapestry::PlayerToplevel*>(top)
                                        ->apiClass(mvmplus::api::ClassNumber::NewObjectSample)
                                        ->ivtable()
                                        ->traits();
    uint32_t ours = 0;
    std::string firstStack;
    // As a for-each walks it; stopping the sampler afterwards, since a stop ends the walk.
    for (int32_t index = list->nextNameIndex(0); index > 0; index = list->nextNameIndex(index)) {
        Atom sample = list->nextValue(index);
        ++count;
        if (!atomIsObject(sample) || atomObject(sample)->traits() != newObjectSampleTraits)
            continue;
        Atom object = top->getPublicProperty(sample, "object");
        uint32_t which = 0;
        while (which < madeCount && object != made->getUintProperty(which))
            ++which;
        if (which == madeCount)
            continue;
        types[which] = classNameOf(env, top->getPublicProperty(sample, "type"));
        if (which >= 3)
            continue;
        Atom stack = top->getPublicProperty(sample, "stack");
        if (!atomIsObject(stack) || atomIsNull(stack))
            continue;
        std::string names;
        uint32_t depth = atomToUint32(top->getPublicProperty(stack, "length"));
        for (uint32_t f = 0; f < depth; ++f)
            names
                += (f ? ">" : "") + textOf(env, top->getPublicProperty(atomObject(stack)->getUintProperty(f), "name"));
        if (names.find("onFrame") == std::string::npos)
            continue;
        if (ours++ == 0)
            firstStack = names;
    }
    callSampler(env, "stopSampling");
    std::string report = std::to_string(count) + " " + std::to_string(ours) + " " + firstStack + " ";
    for (uint32_t i = 0; i < madeCount; ++i)
        report += (i ? "," : "") + types[i];
    top->setPublicProperty(self->toAtom(), "report", stringAtom(env->core()->newStringFromCString(report.c_str())));
}

} // namespace mvmplus::sampleprobe::compiled
