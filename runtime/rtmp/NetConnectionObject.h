#pragma once

#include "runtime/vm/core/BaseObject.h"

#include <cstdint>

namespace mvmplus {

class VmNetConnectionCore;

// The native instance of a script-VM NetConnection, as far as its connection core reads it: the
// value of its objectEncoding property (0 or 3) and its link to its core (null when none).
class NetConnectionObject : public BaseObject {
public:
    using BaseObject::BaseObject;

    int32_t objectEncoding = 3;
    VmNetConnectionCore* connectionCore = nullptr;
};

} // namespace mvmplus
