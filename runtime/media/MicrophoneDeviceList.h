#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"

namespace tapestry {

// One capture device of the microphone provider. Devices are chained through `next`; the list
// that holds a device owns it and deletes it through this destructor.
class MicrophoneDevice {
public:
    MicrophoneDevice() = default;
    virtual ~MicrophoneDevice() = default;
    MicrophoneDevice(const MicrophoneDevice&) = delete;
    MicrophoneDevice& operator=(const MicrophoneDevice&) = delete;

    MicrophoneDevice* next = nullptr;
};

// The microphone provider's devices. The provider's lookups and the rebuild from the platform's
// device count take `lock`; making and destroying the list take no lock (nothing else reaches the
// list then).
class MicrophoneDeviceList {
public:
    // A recursive lock, no devices, not enumerated.
    MicrophoneDeviceList();
    // Deletes every device in list order, then destroys the lock and drops any hold the current
    // thread still tracks on it.
    ~MicrophoneDeviceList();
    MicrophoneDeviceList(const MicrophoneDeviceList&) = delete;
    MicrophoneDeviceList& operator=(const MicrophoneDeviceList&) = delete;

    PlatformCriticalSection lock;
    MicrophoneDevice* firstDevice = nullptr;
    // Set by the rebuild from the platform's device count.
    bool enumerated = false;
};

} // namespace tapestry
