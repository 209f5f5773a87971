// The natives of RegExp objects: their flags, lastIndex and exec.

#include "generated/builtin/BuiltinLibrary/RegExp.h"
#include "runtime/vm/builtins/RegExpClass.h"
#include "runtime/vm/core/RegexEngine.h"

namespace mvmplus::builtin::native {

String* RegExp_source_get(RegExpObject* self) { return self->source(); }

// The global flag is not an engine option. It steers where exec starts, so it is held apart from
// the option bits.
bool RegExp_global_get(RegExpObject* self) { return self->isGlobal(); }

// Option bits depend on the selected engine, so the mask is fetched from regexCodes rather than
// written as a constant.
bool RegExp_ignoreCase_get(RegExpObject* self) { return self->hasOption(regexCodes().caseless); }

bool RegExp_multiline_get(RegExpObject* self) { return self->hasOption(regexCodes().multiline); }

int32_t RegExp_lastIndex_get(RegExpObject* self) { return self->lastIndex(); }

// Stored without a range check. A negative value makes the next global exec fail to match, which
// sets lastIndex back to 0.
void RegExp_lastIndex_set(RegExpObject* self, int32_t i) { self->setLastIndex(i); }

bool RegExp_dotall_get(RegExpObject* self) { return self->hasOption(regexCodes().dotAll); }

bool RegExp_extended_get(RegExpObject* self) { return self->hasOption(regexCodes().extended); }

Atom RegExp_exec(RegExpObject* self, String* s) { return self->exec(s); }

} // namespace mvmplus::builtin::native
