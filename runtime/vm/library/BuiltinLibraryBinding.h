#pragma once

#include <memory>

namespace mvmplus {

class LibraryBinding;
class MvmCore;

namespace builtin {

// Hands the generated builtin library to a core before its initBuiltinPool: the compiled-in block
// with its native method and class tables and its compiled methods. The caller keeps the binding
// for as long as the core lives.
std::unique_ptr<LibraryBinding> useBuiltinLibrary(MvmCore* core);

} // namespace builtin
} // namespace mvmplus
