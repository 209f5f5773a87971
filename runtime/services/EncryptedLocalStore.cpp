/*
 * Gates item operations and forwards them to a back end that does the actual storage; the only
 * file system work done here is creating the store directory. Each operation tests the API
 * version, then runs prologue(), which either yields a non-zero code to return at once or leaves
 * m_storeDirectory filled for the back-end call. The application hash goes along with strongly
 * bound items on write and is compared on read, so such an item is handed out only under the hash
 * it was stored with.
 */
#include "runtime/services/EncryptedLocalStore.h"

#include <filesystem>
#include <system_error>

namespace tapestry {

const ElsApplicationIdentity& EncryptedLocalStoreService::identity() const
{
    // Static, so the reference returned for a null identity outlives the call.
    static const ElsApplicationIdentity none;
    return m_identity ? *m_identity : none;
}

std::string elsStoreDirectory(const std::string& applicationSupport, const std::string& applicationId,
    const std::string& publisherId, int32_t apiVersion)
{
    // For example, "/s", "app", "pub" and version 21 give "/s/app.pub/ELS/PrivateEncryptedData".
    std::string name = applicationId;
    if (!publisherId.empty())
        name += "." + publisherId;
    if (apiVersion >= 21)
        return applicationSupport + "/" + name + "/ELS/PrivateEncryptedData";
    return applicationSupport + "/Vexor/ORB/ELS/" + name + "/PrivateEncryptedData";
}

uint32_t EncryptedLocalStoreService::prologue()
{
    if (!m_backEnd)
        return kElsOutOfMemory;
    const ElsApplicationIdentity& identity = this->identity();
    if (!identity.publisherId.empty() && !identity.publisherIdDeprecated && identity.launchedByLauncher
        && !identity.passedInPublisherId.empty())
        return kElsPublisherIdPassedIn;
    if (m_storeDirectory.empty()) {
        m_storeDirectory
            = elsStoreDirectory(m_applicationSupport, identity.applicationId, identity.publisherId, m_apiVersion);
        // The error_code overload reports through its argument instead of throwing; a failed
        // creation still leads to kElsSuccess here.
        std::error_code ignored;
        std::filesystem::create_directories(m_storeDirectory, ignored);
    }
    return kElsSuccess;
}

uint32_t EncryptedLocalStoreService::setItem(const std::string& name, const ElsBytes& data, bool stronglyBound)
{
    if (!isSupported(m_apiVersion))
        return kElsNotSupported;
    if (uint32_t code = prologue())
        return code;
    const ElsBytes& hash = identity().applicationHash;
    // Without a hash there would be nothing to compare in getItem, so strong binding is refused
    // before anything is written.
    if (stronglyBound && hash.empty())
        return kElsAppHashComputationError;
    return m_backEnd->set(name, data, m_storeDirectory, stronglyBound ? hash : ElsBytes(), stronglyBound);
}

uint32_t EncryptedLocalStoreService::getItem(const std::string& name, ElsBytes& out)
{
    out.clear();
    // An unsupported version reads as a missing item, whereas setItem answers kElsNotSupported.
    if (!isSupported(m_apiVersion))
        return kElsSuccess;
    if (uint32_t code = prologue())
        return code;
    ElsItem item;
    if (uint32_t code = m_backEnd->get(name, m_storeDirectory, item))
        return code;
    // The hash is checked before the bytes are moved, so on either hash error the caller's buffer
    // stays empty.
    if (!item.storedHash.empty()) {
        const ElsBytes& current = identity().applicationHash;
        if (current.empty())
            return kElsAppHashComputationError;
        if (current != item.storedHash)
            return kElsAppHashCheckError;
    }
    if (item.found)
        out = std::move(item.data);
    return kElsSuccess;
}

uint32_t EncryptedLocalStoreService::removeItem(const std::string& name)
{
    if (!isSupported(m_apiVersion))
        return kElsSuccess;
    if (uint32_t code = prologue())
        return code;
    return m_backEnd->remove(name, m_storeDirectory);
}

uint32_t EncryptedLocalStoreService::reset()
{
    if (!isSupported(m_apiVersion))
        return kElsSuccess;
    if (uint32_t code = prologue())
        return code;
    return m_backEnd->reset(m_storeDirectory);
}

} // namespace tapestry
