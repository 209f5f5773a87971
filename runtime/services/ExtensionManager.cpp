#include "runtime/services/ExtensionManager.h"

namespace tapestry {

const ExtensionRegistration& ExtensionManager::registerExtension(ExtensionRegistration registration)
{
    m_registrations.push_back(std::move(registration));
    return m_registrations.back();
}

} // namespace tapestry
