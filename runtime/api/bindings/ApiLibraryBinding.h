#pragma once

#include <memory>

namespace mvmplus {
class LibraryBinding;
class MvmCore;
} // namespace mvmplus

namespace tapestry {

struct PlatformApiLibrary;

// The generated platform API library as a core loads it: the compiled-in block with its native
// method and class tables and its compiled methods, counted by the generator. The caller keeps the
// binding for as long as the core lives.
std::unique_ptr<mvmplus::LibraryBinding> useApiLibrary(mvmplus::MvmCore* core);

// This library as a player's VM core loads it after the builtin library, with the numbers of the
// classes the player makes: what whoever makes a core gives it.
const PlatformApiLibrary& apiLibrary();

} // namespace tapestry
