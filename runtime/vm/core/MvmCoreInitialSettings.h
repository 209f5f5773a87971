#pragma once

#include <cstdint>

namespace mvmplus {

// Limits of the caches of recently built bindings, metadata and method signatures.
struct CacheSizes {
    uint16_t bindings = 32;
    uint16_t metadata = 1;
    uint16_t methods = 32;

    bool operator==(const CacheSizes&) const = default;
};

// The player's values for the configuration of a new core (from the runtime configuration files).
struct MvmCoreInitialSettings {
    uint32_t verboseFlags = 0;
    int32_t traceLevel = 0;
    bool allocationTracking = false;
    CacheSizes cacheSizes;
    int32_t runMode = 0;

    bool operator==(const MvmCoreInitialSettings&) const = default;
};

} // namespace mvmplus
