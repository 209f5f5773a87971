// The natives of lumen.sampler and lumen.trace in a runtime without a sampler and without the
// debugger's trace facility: every one gives its empty value and changes nothing.

#include "generated/api/ApiLibrary/Trace.h"
#include "generated/api/ApiLibraryScripts.h"
#include "runtime/api/natives/SystemClass.h"

namespace mvmplus::api::native {

void lumen_sampler_clearSamples(Atom) { }
void lumen_sampler_startSampling(Atom) { }
void lumen_sampler_stopSampling(Atom) { }
void lumen_sampler_pauseSampling(Atom) { }
void lumen_sampler_sampleInternalAllocs(Atom, bool) { }
void lumen_sampler__setSamplerCallback(Atom, FunctionObject*) { }
double lumen_sampler_getSize(Atom, Atom) { return 0; }
Atom lumen_sampler_getMemberNames(Atom, Atom, bool) { return undefinedAtom; }
Atom lumen_sampler__getSamples(Atom, ClassClosure*) { return undefinedAtom; }
double lumen_sampler_getSampleCount(Atom) { return -1; }
double lumen_sampler__getInvocationCount(Atom, Atom, QNameObject*, uint32_t) { return -1; }
bool lumen_sampler_isGetterSetter(Atom, Atom, QNameObject*) { return false; }
ArrayObject* lumen_sampler_getLexicalScopes(Atom, FunctionObject*) { return nullptr; }
Atom lumen_sampler_getSavedThis(Atom, FunctionObject*) { return undefinedAtom; }
String* lumen_sampler_getMasterString(Atom, String*) { return nullptr; }

Atom Trace_static_setLevel(tapestry::TraceClass*, int32_t, int32_t) { return undefinedAtom; }
int32_t Trace_static_getLevel(tapestry::TraceClass*, int32_t) { return 0; }
Atom Trace_static_setListener(tapestry::TraceClass*, FunctionObject*) { return undefinedAtom; }
FunctionObject* Trace_static_getListener(tapestry::TraceClass*) { return nullptr; }

} // namespace mvmplus::api::native
