#pragma once

#include <string>

namespace mvmplus {

class MethodEnv;

// What the fake `throwPendingMethod` of the generated-code tests throws: the environment it was
// given and the name of the pending method.
struct PendingRaised {
    MethodEnv* env;
    std::string name;
};

} // namespace mvmplus
