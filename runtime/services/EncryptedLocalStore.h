#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

// The result codes of the encrypted local store's natives; the script half turns each into its error.
enum ElsCode : uint32_t {
    kElsSuccess = 0,
    kElsDatabaseAccessError = 1,
    kElsInternalError = 2,
    kElsOutOfMemory = 3,
    kElsPublisherIdSignatureInvalid = 4,
    kElsPublisherIdPassedIn = 5,
    kElsAppHashComputationError = 6,
    kElsAppHashCheckError = 7,
    kElsNotSupported = 8,
    kElsVersionMismatch = 9,
};

using ElsBytes = std::vector<uint8_t>;

// Who the application is, as the shell learns it at start-up (and gives the player,
// PlayerPlatformServices::encryptedStoreIdentity): its id and publisher id, whether that
// publisher id is deprecated, whether the launcher started it and the publisher id the launcher
// passed in, and its digest (the SHA-256 of the main movie and the descriptor; empty when it could
// not be computed).
struct ElsApplicationIdentity {
    std::string applicationId;
    std::string publisherId;
    bool publisherIdDeprecated = false;
    bool launchedByLauncher = false;
    std::string passedInPublisherId;
    ElsBytes applicationHash;
};

// One item read from a store: its bytes and, for an item stored strongly bound, the digest it was
// stored with.
struct ElsItem {
    bool found = false;
    ElsBytes data;
    ElsBytes storedHash;
};

// The store behind the natives. Every operation answers one of the codes; a missing item is not an
// error. The store directory is the application's own (see elsStoreDirectory).
class ElsBackEnd {
public:
    virtual ~ElsBackEnd() = default;
    // Replaces the item of that name. A strongly bound item keeps the application hash.
    virtual uint32_t set(const std::string& name, const ElsBytes& data, const std::string& storeDirectory,
        const ElsBytes& applicationHash, bool stronglyBound)
        = 0;
    virtual uint32_t get(const std::string& name, const std::string& storeDirectory, ElsItem& out) = 0;
    virtual uint32_t remove(const std::string& name, const std::string& storeDirectory) = 0;
    // Removes every item of the store directory.
    virtual uint32_t reset(const std::string& storeDirectory) = 0;
};

// The application's store directory below the application-support directory: at API version 21 or
// more <name>/ELS/PrivateEncryptedData, below it Vexor/ORB/ELS/<name>/PrivateEncryptedData, where the
// name is the application id followed by "." and the publisher id when there is one.
std::string elsStoreDirectory(const std::string& applicationSupport, const std::string& applicationId,
    const std::string& publisherId, int32_t apiVersion);

// The item operations as the natives run them after the privilege check: the API version's support
// test, the back end's presence, the launcher's publisher check and the application hash of strongly
// bound items. The store directory is computed on first use, cached and created (with its parents).
class EncryptedLocalStoreService {
public:
    // The identity is read at each operation (none: an application without an id or a digest).
    EncryptedLocalStoreService(ElsBackEnd* backEnd, std::string applicationSupport, int32_t apiVersion,
        std::shared_ptr<const ElsApplicationIdentity> identity)
        : m_backEnd(backEnd)
        , m_applicationSupport(std::move(applicationSupport))
        , m_apiVersion(apiVersion)
        , m_identity(std::move(identity))
    {
    }
    static bool isSupported(int32_t apiVersion) { return apiVersion > 14; }
    void setApiVersion(int32_t apiVersion) { m_apiVersion = apiVersion; }

    uint32_t setItem(const std::string& name, const ElsBytes& data, bool stronglyBound);
    // The item's bytes when found (left empty otherwise).
    uint32_t getItem(const std::string& name, ElsBytes& out);
    uint32_t removeItem(const std::string& name);
    uint32_t reset();

    // The cached store directory (empty before first use).
    const std::string& storeDirectory() const { return m_storeDirectory; }

private:
    // Code 3 without a back end, 5 for the launcher's publisher id, else 0 with the directory ready.
    uint32_t prologue();
    const ElsApplicationIdentity& identity() const;

    ElsBackEnd* m_backEnd;
    std::string m_applicationSupport;
    int32_t m_apiVersion;
    std::string m_storeDirectory;
    std::shared_ptr<const ElsApplicationIdentity> m_identity;
};

} // namespace tapestry
