#pragma once

#include "platform/host/capture/HostCamera.h"
#include "runtime/netstream/CameraInstance.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

// The camera devices of the process, listed from the capture sources the system offers: each named
// by its index in the list ("0", "1", ...), its display name the source's. The list is made on first
// use and made again only by a rescan, which keeps the devices still there (matched by display name)
// under their new index and hands back the ones gone; a device gone while in use stays, retired
// under the name "-1". It is also the arbiter of its devices: one captures at a time.
class CameraDeviceManager final : public CameraDeviceSource {
public:
    // The capture sources of the system, in its order.
    using SourceLister = std::function<std::vector<std::unique_ptr<CaptureSource>>()>;

    explicit CameraDeviceManager(SourceLister sources);
    ~CameraDeviceManager();
    CameraDeviceManager(const CameraDeviceManager&) = delete;
    CameraDeviceManager& operator=(const CameraDeviceManager&) = delete;

    // Lists the devices when no scan found any yet.
    void ensureDevices();
    CoreCamera* findByName(const std::string& name);
    // A fresh list from the sources; the old devices not kept, for the caller to retire or delete.
    std::vector<std::unique_ptr<HostCamera>> rescan();
    // A device gone while in use stays, under the name "-1", at the end of the list.
    void retire(std::unique_ptr<HostCamera> device);
    // The camera core's rescan: the devices gone that a camera object still uses are retired, the
    // others deleted.
    void scanHardware(const std::function<bool(const CoreCamera&)>& inUse);
    // Whether the device has a camera at all: not a first-generation tablet.
    static bool deviceHasCamera(const std::string& machineModel) { return machineModel != "iPad1,1"; }

    const std::vector<std::unique_ptr<HostCamera>>& devices() const { return m_devices; }
    int32_t count() const { return m_count; }
    // The stage's orientation each new device's copy follows.
    std::function<int32_t()> stageOrientation;

    // CameraDeviceSource
    void refresh() override { ensureDevices(); }
    std::vector<CoreCamera*> cameras() override;
    std::string platformName(const CoreCamera& camera) override;
    std::string position(const CoreCamera& camera) override;
    void rescan(const std::function<bool(const CoreCamera&)>& inUse) override { scanHardware(inUse); }

private:
    TMutex m_lock;
    SourceLister m_sources;
    CaptureArbiter m_arbiter;
    std::vector<std::unique_ptr<HostCamera>> m_devices;
    int32_t m_count = 0;
};

} // namespace tapestry
