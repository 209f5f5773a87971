#pragma once

#include "runtime/platform/Result.h"
#include "runtime/services/EncryptedLocalStore.h"

#include <string>

namespace tapestry {

// The encrypted local store of this platform: one file per item in the application's store
// directory, named by the SHA-256 (hex) of the item's name and sealed with AES-256-GCM under a key of
// 32 random bytes kept in a key file (mode 0600). Every write takes a fresh nonce and binds the name
// as associated data, so a file renamed to another item's name fails to open. A write goes to a
// temporary file that is synced and renamed over the item.
//
// The key file is made on the first write when it is missing and the store directory holds no item.
// Damage answers as a phone's keychain answers when it has lost its items: a key file that does not
// read as 32 bytes, or a missing key beside existing items, sets the key ("ItemStore.key.damaged") and
// every item (into the directory's "damaged" folder) aside, and an item that fails authentication is
// set aside alone; the items are then missing (code 0, no data) and the next write makes a new key.
// A key file that cannot be read at all (no permission, a link) answers code 1 and changes nothing.
class FileItemStore final : public ElsBackEnd {
public:
    explicit FileItemStore(std::string keyFilePath)
        : m_keyFilePath(std::move(keyFilePath))
    {
    }

    uint32_t set(const std::string& name, const ElsBytes& data, const std::string& storeDirectory,
        const ElsBytes& applicationHash, bool stronglyBound) override;
    uint32_t get(const std::string& name, const std::string& storeDirectory, ElsItem& out) override;
    uint32_t remove(const std::string& name, const std::string& storeDirectory) override;
    uint32_t reset(const std::string& storeDirectory) override;

    // The item file's name for an item name: 64 lower-case hex digits.
    static std::string itemFileName(const std::string& name);
    // Opens one item file's bytes (as read from disk) with the key; an error when the file is not an
    // item sealed under that key and name.
    static Result<ElsItem> openItem(const uint8_t key[32], const std::string& name, const ElsBytes& file);

private:
    // Bad: the key file reads but holds no key; Unreadable: it cannot be read now (left as it is).
    enum class KeyState { Loaded, Missing, Bad, Unreadable };
    KeyState loadKey(uint8_t key[32]) const;
    // The key (Loaded), or none yet (Missing) once a key that cannot open the items is set aside.
    KeyState usableKey(const std::string& storeDirectory, uint8_t key[32]) const;
    void setStoreAside(const std::string& storeDirectory) const;
    // The key, made when missing and the directory holds no item; false when there is none to use.
    bool keyForWrite(const std::string& storeDirectory, uint8_t key[32]) const;

    std::string m_keyFilePath;
};

} // namespace tapestry
