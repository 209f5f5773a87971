#include "runtime/services/ExtensionManager.h"

namespace tapestry {

const ExtensionRegistration* ExtensionManager::registerExtension(ExtensionRegistration registration)
{
    for (const ExtensionRegistration& existing : m_registrations) {
        if (existing.extensionId == registration.extensionId)
            return nullptr;
    }
    m_registrations.push_back(std::move(registration));
    return &m_registrations.back();
}

} // namespace tapestry
