#include "runtime/media/MicrophoneDeviceList.h"

#include "runtime/foundation/memory/GCEnterFrame.h"

namespace tapestry {

MicrophoneDeviceList::MicrophoneDeviceList() { lock.init(); }

MicrophoneDeviceList::~MicrophoneDeviceList()
{
    MicrophoneDevice* device = firstDevice;
    while (device) {
        MicrophoneDevice* following = device->next;
        delete device;
        device = following;
    }
    firstDevice = nullptr;
    lock.destroyMutex();
    // Holds counted under an enter frame that is gone are dropped by the lock's own destructor.
    while (lock.trackedCount() && tbgc::GCEnterFrame::current())
        lock.leaveTracking();
}

} // namespace tapestry
