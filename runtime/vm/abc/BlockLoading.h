#pragma once

#include <cstdint>

namespace mvmplus {

class CodeBuffer;
class CodeContext;
class Domain;
class LibraryBinding;
class MvmCore;
class PoolObject;
class ScriptEnv;
class Toplevel;

// Loading ABC blocks into a core.

// The ABC reader, then the attached debugger's processAbc. Raises the reader's errors through the
// toplevel.
PoolObject* parseActionBlock(MvmCore* core, CodeBuffer* code, Toplevel* toplevel, Domain* domain,
    LibraryBinding* binding, int32_t api, const char* name = nullptr);

// The content version whose compatibility record builtin code runs under.
constexpr int32_t kBuiltinCompatibilityVersion = 25;

// Makes the debugger (MvmCore::newDebugger), the builtin domain and the builtin compatibility record
// (MvmCore::newBugCompatibility of kBuiltinCompatibilityVersion) and parses the builtin library
// (MvmCore::setBuiltinLibrary) into the domain; every method of the pool gets the builtin mark.
void initBuiltinPool(MvmCore* core, bool debuggerMode);

// Parses a block (VerifyError 1047 when it has no scripts) and sets up its scripts without running
// them; answers the entry script's environment.
ScriptEnv* handleActionBlock(
    MvmCore* core, CodeBuffer* code, Toplevel* toplevel, Domain* domain, CodeContext* codeContext, int32_t api);

} // namespace mvmplus
