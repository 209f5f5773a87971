/*
 * Keeps the list of HostCamera objects whose cores are handed out as plain pointers. A rescan sets
 * the old list aside, lists the sources again and moves matching old objects into the new list, so
 * pointers to their cores stay valid; scanHardware() then retires or deletes the rest. Methods
 * call each other with m_lock held, so a thread must be able to take a TMutex it already holds.
 */
#include "platform/host/capture/CameraDeviceManager.h"

#include <algorithm>
#include <mutex>

namespace tapestry {

namespace {

constexpr const char* kRetiredName = "-1";
constexpr const char* kDefaultName = "Default Camera";

// Rescans match on this string, so sources without a name all count as "Default Camera".
std::string displayName(const HostCamera& device)
{
    std::string name = device.source().name();
    return name.empty() ? kDefaultName : name;
}

} // namespace

CameraDeviceManager::CameraDeviceManager(SourceLister sources)
    : m_sources(std::move(sources))
{
}

CameraDeviceManager::~CameraDeviceManager()
{
    std::lock_guard<TMutex> guard(m_lock);
    // Each HostCamera calls m_arbiter from its destructor, so the devices must go while the
    // arbiter still exists.
    m_devices.clear();
}

void CameraDeviceManager::ensureDevices()
{
    std::lock_guard<TMutex> guard(m_lock);
    // A count of zero also means that the last listing found nothing, so the sources are then
    // asked again.
    if (m_count != 0 || !m_sources)
        return;
    for (std::unique_ptr<CaptureSource>& source : m_sources()) {
        if (!source)
            continue;
        auto device = std::make_unique<HostCamera>(std::move(source), &m_arbiter, std::to_string(m_count));
        device->stageOrientation = stageOrientation;
        m_devices.push_back(std::move(device));
        ++m_count;
    }
}

CoreCamera* CameraDeviceManager::findByName(const std::string& name)
{
    std::lock_guard<TMutex> guard(m_lock);
    ensureDevices();
    for (const auto& device : m_devices) {
        if (device->core().indexName() == name && name != kRetiredName)
            return &device->core();
    }
    return nullptr;
}

std::vector<std::unique_ptr<HostCamera>> CameraDeviceManager::rescan()
{
    std::lock_guard<TMutex> guard(m_lock);
    std::vector<std::unique_ptr<HostCamera>> old;
    old.swap(m_devices);
    m_count = 0;
    ensureDevices();
    std::vector<std::unique_ptr<HostCamera>> fresh;
    fresh.swap(m_devices);
    std::vector<std::unique_ptr<HostCamera>> result;
    // With old devices A "0" and B "1" and sources now B and C, B's old object is kept as "0", C
    // is new as "1", the list becomes C, B, and A is returned.
    for (std::unique_ptr<HostCamera>& device : fresh) {
        const std::string name = displayName(*device);
        // Retired devices never match, so they are returned with those just gone, and
        // scanHardware() asks again whether they are in use.
        auto kept = std::find_if(old.begin(), old.end(), [&name](const std::unique_ptr<HostCamera>& candidate) {
            return candidate && candidate->core().indexName() != kRetiredName && displayName(*candidate) == name;
        });
        if (kept != old.end()) {
            (*kept)->core().setIndexName(device->core().indexName());
            result.insert(result.begin(), std::move(*kept));
            // An old object is matched once; a second source of the same name needs another old
            // object or stays new.
            old.erase(kept);
        } else {
            result.insert(result.begin(), std::move(device));
        }
    }
    // The fresh devices that an old one replaced go now.
    fresh.clear();
    m_devices = std::move(result);
    return old;
}

void CameraDeviceManager::retire(std::unique_ptr<HostCamera> device)
{
    if (!device)
        return;
    std::lock_guard<TMutex> guard(m_lock);
    device->core().setIndexName(kRetiredName);
    m_devices.push_back(std::move(device));
}

void CameraDeviceManager::scanHardware(const std::function<bool(const CoreCamera&)>& inUse)
{
    // Devices not retired here are deleted with the returned vector after the loop; without inUse
    // that is all of them.
    for (std::unique_ptr<HostCamera>& gone : rescan()) {
        if (inUse && inUse(gone->core()))
            retire(std::move(gone));
    }
}

std::vector<CoreCamera*> CameraDeviceManager::cameras()
{
    std::lock_guard<TMutex> guard(m_lock);
    std::vector<CoreCamera*> out;
    for (const auto& device : m_devices)
        out.push_back(&device->core());
    return out;
}

std::string CameraDeviceManager::platformName(const CoreCamera& camera)
{
    std::lock_guard<TMutex> guard(m_lock);
    // Compared by address, since retired devices share one index name.
    for (const auto& device : m_devices) {
        if (&device->core() == &camera)
            return displayName(*device);
    }
    return {};
}

std::string CameraDeviceManager::position(const CoreCamera& camera)
{
    std::lock_guard<TMutex> guard(m_lock);
    for (const auto& device : m_devices) {
        if (&device->core() != &camera)
            continue;
        switch (device->source().position()) {
        case CaptureSource::kFront:
            return "front";
        case CaptureSource::kBack:
            return "back";
        default:
            return "unknown";
        }
    }
    return "unknown";
}

} // namespace tapestry
