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
// The key file is made on the first write when it is missing and the store directory holds no item;
// a key file that is not 32 bytes, a missing key beside existing items, or an item failing
// authentication answer code 1 and change nothing.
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
    enum class KeyState { Loaded, Missing, Bad };
    KeyState loadKey(uint8_t key[32]) const;
    // The key, made when missing and the directory holds no item; false when there is none to use.
    bool keyForWrite(const std::string& storeDirectory, uint8_t key[32]) const;

    std::string m_keyFilePath;
};

} // namespace tapestry
