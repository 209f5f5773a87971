#pragma once

#include <string>

namespace mvmplus {

class MethodEnv;
class Toplevel;

// What the fake `throwPendingMethod` and `throwPendingNative` of the generated-code tests throw:
// the environment or Toplevel they were given and the name of the pending method.
struct PendingRaised {
    MethodEnv* env;
    std::string name;
    Toplevel* toplevel = nullptr;
};

} // namespace mvmplus
