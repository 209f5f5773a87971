// The scripted members of the text classes: the constructor and class initialiser of StyleSheet
// (its CSS members are scripts over the natives of StyleSheetObject.h) and the constructor of
// CSMSettings.

#include "generated/api/ApiLibrary/CSMSettings.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/Objects/CSMSettings.h"
#include "generated/api/ApiLibrary/StyleSheet.h"
#include "runtime/api/natives/StyleSheetObject.h"

namespace mvmplus::api::compiled {

void StyleSheet_constructor(tapestry::StyleSheetObject* self, MethodEnv* env)
{
    EventDispatcher_constructor(self, nullptr, env);
}

void StyleSheet_classInit(tapestry::StyleSheetClass*, MethodEnv*) { }

void CSMSettings_constructor(
    generated::CSMSettingsObject* self, double fontSize, double insideCutoff, double outsideCutoff, MethodEnv*)
{
    self->m_slots.fontSize = fontSize;
    self->m_slots.insideCutoff = insideCutoff;
    self->m_slots.outsideCutoff = outsideCutoff;
}

} // namespace mvmplus::api::compiled
