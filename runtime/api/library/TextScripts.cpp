// The scripted members of the text classes: the constructor and class initialiser of StyleSheet
// (its CSS members are scripts over the natives of StyleSheetObject.h) and the constructor of
// CSMSettings.

#include "generated/api/ApiLibrary/CSMSettings.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/StyleSheet.h"
#include "runtime/api/natives/StyleSheetObject.h"
#include "runtime/api/natives/TextRendererClass.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus::api::compiled {

void StyleSheet_constructor(tapestry::StyleSheetObject* self, MethodEnv* env)
{
    EventDispatcher_constructor(self, nullptr, env);
}

void StyleSheet_classInit(tapestry::StyleSheetClass*, MethodEnv*) { }

// A plain object: the values go to its public slots.
void CSMSettings_constructor(
    BaseObject* self, double fontSize, double insideCutoff, double outsideCutoff, MethodEnv* env)
{
    Toplevel* toplevel = env->toplevel();
    MvmCore* core = env->core();
    toplevel->setPublicProperty(self->toAtom(), "fontSize", numberAtom(core, fontSize));
    toplevel->setPublicProperty(self->toAtom(), "insideCutoff", numberAtom(core, insideCutoff));
    toplevel->setPublicProperty(self->toAtom(), "outsideCutoff", numberAtom(core, outsideCutoff));
}

void CSMSettings_classInit(tapestry::CSMSettingsClass*, MethodEnv*) { }

} // namespace mvmplus::api::compiled
