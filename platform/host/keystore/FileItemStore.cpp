/*
 * Keeps small named items on disk, each in its own file sealed with AES-256-GCM under a single
 * 32-byte key that has a file of its own. An item's file name is the SHA-256 of its name, and the
 * name is also authenticated with the content. Writing obtains or creates the key, seals the item
 * and swaps the file in by rename; reading loads the file, then the key, and opens it. When the
 * key is lost or malformed, or an item does not open, the files concerned are moved aside and the
 * item answers as missing. Failures that may pass, such as an unreadable key file, are reported as
 * errors and move nothing.
 */
#include "platform/host/keystore/FileItemStore.h"

#include "runtime/foundation/platform/RandomBytes.h"
#include "runtime/foundation/platform/RegularFile.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tapestry {

namespace {

constexpr char kMagic[4] = { 'T', 'K', 'S', '1' };
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// The file is magic (4), nonce (12), tag (16), then the body, so the header takes 32 bytes. GCM
// adds no padding: 12 bytes of plain text make a 44-byte file.
constexpr size_t kHeaderSize = sizeof(kMagic) + kNonceSize + kTagSize;
// A bit of the first plain-text byte; openItem refuses an item with any other bit set.
constexpr uint8_t kStronglyBound = 1;
// Item files larger than this are not read (the store keeps small items).
constexpr off_t kMaxItemFile = 64 * 1024 * 1024;

// Frees the cipher context on every return path. Copying is disabled because two owners would free
// it twice, and callers test get() because allocation can fail.
class CipherContext {
public:
    CipherContext()
        : m_context(EVP_CIPHER_CTX_new())
    {
    }
    ~CipherContext() { EVP_CIPHER_CTX_free(m_context); }
    CipherContext(const CipherContext&) = delete;
    CipherContext& operator=(const CipherContext&) = delete;
    EVP_CIPHER_CTX* get() const { return m_context; }

private:
    EVP_CIPHER_CTX* m_context;
};

bool readWholeFile(const std::string& path, ElsBytes& out, bool& missing)
{
    missing = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // Only an absent path counts as missing. Other failures, including a symbolic link refused
        // by O_NOFOLLOW, must stay distinct, because callers answer "not found" or make a new key
        // on missing.
        missing = errno == ENOENT;
        return false;
    }
    struct stat info { };
    // The checks use the open descriptor, so they hold for the very file that is then read, even
    // if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxItemFile) {
        ::close(fd);
        return false;
    }
    bool whole = readAllBytes(fd, static_cast<size_t>(info.st_size), out);
    ::close(fd);
    return whole;
}

void syncDirectory(const std::string& directory)
{
    // A rename or unlink is durable only once its directory is synced. This is best effort: a
    // failure here is not reported.
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes the bytes to a temporary file beside the target (mode 0600), syncs it and renames it over the
// target.
bool replaceFile(const std::string& directory, const std::string& target, const ElsBytes& bytes)
{
    // Writing beside the target keeps the rename within one file system, so a reader finds either
    // the old file or the new one whole. reset knows this suffix and removes leftovers.
    std::string temporary = target + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // The content is synced before the rename; otherwise a crash could leave the item's name on
    // incomplete data.
    if (!writeSyncedAndClose(fd, bytes.data(), bytes.size()) || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    syncDirectory(directory);
    return true;
}

bool isItemFileName(const char* name)
{
    // Matches exactly what itemFileName produces, 64 lower-case hex digits, so the "damaged"
    // folder and temporary files are passed over.
    size_t length = std::strlen(name);
    if (length != 64)
        return false;
    for (size_t i = 0; i < length; ++i) {
        char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

bool directoryHoldsItems(const std::string& directory)
{
    DIR* listing = ::opendir(directory.c_str());
    // A directory that cannot be opened, such as one not yet created, counts as holding no items.
    if (!listing)
        return false;
    bool any = false;
    while (dirent* entry = ::readdir(listing)) {
        if (isItemFileName(entry->d_name)) {
            any = true;
            break;
        }
    }
    ::closedir(listing);
    return any;
}

// Moves a file that can no longer be read into the store directory's "damaged" folder (replacing
// an earlier one of its name), or removes it when it cannot be moved.
void setAside(const std::string& storeDirectory, const std::string& path)
{
    std::string aside = storeDirectory + "/damaged";
    ::mkdir(aside.c_str(), 0700);
    // The file keeps its own name in the folder, so a later damaged file of the same item replaces
    // the earlier one.
    std::string target = aside + "/" + std::filesystem::path(path).filename().string();
    if (::rename(path.c_str(), target.c_str()) != 0)
        ::unlink(path.c_str());
}

bool sealItem(const uint8_t key[32], const std::string& name, const ElsBytes& plain, ElsBytes& out)
{
    // GCM requires that a nonce is never reused under one key, so each sealing draws a new one,
    // even for the same item.
    uint8_t nonce[kNonceSize];
    if (!fillPseudoRandomBytes(nonce, sizeof nonce))
        return false;
    CipherContext cipher;
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce supplied.
    if (!cipher.get() || EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1
        || EVP_EncryptInit_ex(cipher.get(), nullptr, nullptr, key, nonce) != 1)
        return false;
    int length = 0;
    // With no output buffer the name is authenticated but not stored. A file copied to another
    // item's file name therefore does not open there.
    if (!name.empty()
        && EVP_EncryptUpdate(cipher.get(), nullptr, &length, reinterpret_cast<const uint8_t*>(name.data()),
               static_cast<int>(name.size()))
            != 1)
        return false;
    out.assign(kHeaderSize + plain.size(), 0);
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    std::memcpy(out.data() + sizeof kMagic, nonce, kNonceSize);
    uint8_t* body = out.data() + kHeaderSize;
    int written = 0;
    if (!plain.empty()
        && EVP_EncryptUpdate(cipher.get(), body, &written, plain.data(), static_cast<int>(plain.size())) != 1)
        return false;
    int tail = 0;
    // The tag exists only after the final step, so its place in the header, at offset 16, is
    // filled last.
    if (EVP_EncryptFinal_ex(cipher.get(), body + written, &tail) != 1
        || EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out.data() + sizeof kMagic + kNonceSize)
            != 1)
        return false;
    return true;
}

} // namespace

std::string FileItemStore::itemFileName(const std::string& name)
{
    // Hashing gives a valid file name of fixed length for any item name, slashes included. Byte
    // 0x3f becomes "3f". A change here would leave existing items unfindable.
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const uint8_t*>(name.data()), name.size(), digest);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : digest) {
        text += hex[byte >> 4];
        text += hex[byte & 15];
    }
    return text;
}

Result<ElsItem> FileItemStore::openItem(const uint8_t key[32], const std::string& name, const ElsBytes& file)
{
    const Error refused { "the file is not an item sealed under this key and name" };
    // The length check comes first because the nonce, tag and body pointers below assume a full
    // header.
    if (file.size() < kHeaderSize || std::memcmp(file.data(), kMagic, sizeof kMagic) != 0)
        return refused;
    const uint8_t* nonce = file.data() + sizeof kMagic;
    const uint8_t* tag = nonce + kNonceSize;
    const uint8_t* body = file.data() + kHeaderSize;
    size_t bodySize = file.size() - kHeaderSize;
    CipherContext cipher;
    if (!cipher.get() || EVP_DecryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1
        || EVP_DecryptInit_ex(cipher.get(), nullptr, nullptr, key, nonce) != 1)
        return refused;
    int length = 0;
    // The name must be fed in just as sealItem did, before the body, or the tag will not match.
    if (!name.empty()
        && EVP_DecryptUpdate(cipher.get(), nullptr, &length, reinterpret_cast<const uint8_t*>(name.data()),
               static_cast<int>(name.size()))
            != 1)
        return refused;
    ElsBytes plain(bodySize);
    int written = 0;
    if (bodySize && EVP_DecryptUpdate(cipher.get(), plain.data(), &written, body, static_cast<int>(bodySize)) != 1)
        return refused;
    if (EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, const_cast<uint8_t*>(tag)) != 1)
        return refused;
    int tail = 0;
    // This step verifies the tag over name and body. The bytes decrypted above are unproven until
    // it succeeds, so nothing is parsed before it.
    if (EVP_DecryptFinal_ex(cipher.get(), plain.data() + written, &tail) != 1)
        return refused;
    // Plain text: flags, hash length, hash, data.
    if (plain.size() < 2)
        return refused;
    uint8_t flags = plain[0];
    size_t hashLength = plain[1];
    // The flag and the hash must agree: 01 03 followed by three hash bytes is accepted, while 01
    // 00 or 00 03 is refused. The length is checked before the copies below use it as an offset.
    if (flags & ~kStronglyBound || plain.size() < 2 + hashLength
        || ((flags & kStronglyBound) != 0) != (hashLength != 0))
        return refused;
    ElsItem item;
    item.found = true;
    item.storedHash.assign(plain.begin() + 2, plain.begin() + 2 + static_cast<ptrdiff_t>(hashLength));
    item.data.assign(plain.begin() + 2 + static_cast<ptrdiff_t>(hashLength), plain.end());
    return item;
}

FileItemStore::KeyState FileItemStore::loadKey(uint8_t key[32]) const
{
    // The key buffer is filled only for Loaded; for the other three states it is left as it was.
    ElsBytes bytes;
    bool missing = false;
    if (!readWholeFile(m_keyFilePath, bytes, missing))
        return missing ? KeyState::Missing : KeyState::Unreadable;
    if (bytes.size() != 32)
        return KeyState::Bad;
    std::memcpy(key, bytes.data(), 32);
    return KeyState::Loaded;
}

FileItemStore::KeyState FileItemStore::usableKey(const std::string& storeDirectory, uint8_t key[32]) const
{
    KeyState state = loadKey(key);
    // Unreadable is passed on untouched, since the key may be readable next time. Missing with no
    // items is simply a new store. What remains is a key of the wrong size, or items whose key is
    // gone.
    if (state == KeyState::Loaded || state == KeyState::Unreadable
        || (state == KeyState::Missing && !directoryHoldsItems(storeDirectory)))
        return state;
    // No key opens the items any more: the store is lost, as a phone's is when its keychain is.
    setStoreAside(storeDirectory);
    return KeyState::Missing;
}

void FileItemStore::setStoreAside(const std::string& storeDirectory) const
{
    struct stat info { };
    // lstat examines the entry itself, so even a link that points nowhere is moved out of the way
    // of the exclusive create in keyForWrite.
    if (::lstat(m_keyFilePath.c_str(), &info) == 0) {
        std::string aside = m_keyFilePath + ".damaged";
        if (::rename(m_keyFilePath.c_str(), aside.c_str()) != 0)
            ::unlink(m_keyFilePath.c_str());
    }
    if (DIR* listing = ::opendir(storeDirectory.c_str())) {
        // Names are collected first, because moving files changes the directory being listed.
        std::vector<std::string> items;
        while (dirent* entry = ::readdir(listing)) {
            if (isItemFileName(entry->d_name))
                items.push_back(storeDirectory + "/" + entry->d_name);
        }
        ::closedir(listing);
        for (const std::string& item : items)
            setAside(storeDirectory, item);
    }
    syncDirectory(std::filesystem::path(m_keyFilePath).parent_path().string());
    syncDirectory(storeDirectory);
}

bool FileItemStore::keyForWrite(const std::string& storeDirectory, uint8_t key[32]) const
{
    // Only Missing leads to a new key. Replacing one that is merely unreadable would make every
    // item sealed under it impossible to open.
    KeyState state = usableKey(storeDirectory, key);
    if (state != KeyState::Missing)
        return state == KeyState::Loaded;
    ElsBytes fresh(32);
    if (!fillPseudoRandomBytes(fresh.data(), fresh.size()))
        return false;
    std::filesystem::path keyPath(m_keyFilePath);
    std::error_code ignored;
    std::filesystem::create_directories(keyPath.parent_path(), ignored);
    // O_EXCL lets only one creator succeed. A process that loses the race adopts the key now in
    // the file, and fails if that does not load.
    int fd = ::open(m_keyFilePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno == EEXIST && loadKey(key) == KeyState::Loaded;
    // A partly written key is removed, as it would later count as malformed and cause the store to
    // be set aside.
    if (!writeSyncedAndClose(fd, fresh.data(), fresh.size())) {
        ::unlink(m_keyFilePath.c_str());
        return false;
    }
    syncDirectory(keyPath.parent_path().string());
    // The key is handed out only after it has been written and synced, so no item is sealed under
    // a key that was not stored.
    std::memcpy(key, fresh.data(), 32);
    return true;
}

uint32_t FileItemStore::set(const std::string& name, const ElsBytes& data, const std::string& storeDirectory,
    const ElsBytes& applicationHash, bool stronglyBound)
{
    // The hash length is stored in a single byte, and zero means not bound, so a bound item needs
    // 1 to 255 bytes. For other items the hash is ignored.
    if (stronglyBound && (applicationHash.empty() || applicationHash.size() > 255))
        return kElsAppHashComputationError;
    uint8_t key[32];
    if (storeDirectory.empty() || !keyForWrite(storeDirectory, key))
        return kElsDatabaseAccessError;
    ElsBytes plain;
    // Reserving the full size prevents reallocation, which would leave a copy of the plain text in
    // freed memory beyond the reach of the cleanse below.
    plain.reserve(2 + applicationHash.size() + data.size());
    plain.push_back(stronglyBound ? kStronglyBound : 0);
    plain.push_back(stronglyBound ? static_cast<uint8_t>(applicationHash.size()) : 0);
    if (stronglyBound)
        plain.insert(plain.end(), applicationHash.begin(), applicationHash.end());
    plain.insert(plain.end(), data.begin(), data.end());
    ElsBytes sealed;
    // The result is held rather than tested at once, so key and plain text are wiped whether or
    // not sealing worked.
    bool ok = sealItem(key, name, plain, sealed);
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(plain.data(), plain.size());
    if (!ok)
        return kElsDatabaseAccessError;
    // An error here needs no handling of its own: without the directory, replaceFile fails and
    // that is reported.
    std::error_code ignored;
    std::filesystem::create_directories(storeDirectory, ignored);
    return replaceFile(storeDirectory, storeDirectory + "/" + itemFileName(name), sealed) ? kElsSuccess
                                                                                          : kElsDatabaseAccessError;
}

uint32_t FileItemStore::get(const std::string& name, const std::string& storeDirectory, ElsItem& out)
{
    out = ElsItem();
    ElsBytes file;
    bool missing = false;
    // An absent item is success with found left false. The file is read before the key, so asking
    // for an absent item never sets the store aside.
    if (!readWholeFile(storeDirectory + "/" + itemFileName(name), file, missing))
        return missing ? kElsSuccess : kElsDatabaseAccessError;
    uint8_t key[32];
    KeyState state = usableKey(storeDirectory, key);
    // Missing may mean that usableKey has just moved the whole store aside, including the file
    // already read, so the item is answered as absent.
    if (state != KeyState::Loaded)
        return state == KeyState::Missing ? kElsSuccess : kElsDatabaseAccessError;
    Result<ElsItem> item = openItem(key, name, file);
    OPENSSL_cleanse(key, sizeof key);
    // An item that does not open under the key (its file or the key damaged) can never be read: it is
    // set aside and answers as missing, so that it can be written afresh.
    if (!item) {
        setAside(storeDirectory, storeDirectory + "/" + itemFileName(name));
        syncDirectory(storeDirectory);
        return kElsSuccess;
    }
    // The stored hash is returned with the data; it is not compared with anything here.
    out = item.releaseValue();
    return kElsSuccess;
}

uint32_t FileItemStore::remove(const std::string& name, const std::string& storeDirectory)
{
    std::string path = storeDirectory + "/" + itemFileName(name);
    // Removing an item that does not exist succeeds. The key is not needed, so this works even
    // when it cannot be read.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return kElsDatabaseAccessError;
    syncDirectory(storeDirectory);
    return kElsSuccess;
}

uint32_t FileItemStore::reset(const std::string& storeDirectory)
{
    DIR* listing = ::opendir(storeDirectory.c_str());
    if (!listing)
        return errno == ENOENT ? kElsSuccess : kElsDatabaseAccessError;
    uint32_t code = kElsSuccess;
    while (dirent* entry = ::readdir(listing)) {
        std::string entryName = entry->d_name;
        // A temporary file's name is 64 digits plus ".tmp", 68 characters in all; one can remain
        // if a write was interrupted before its rename.
        bool temporary = entryName.size() == 68 && entryName.compare(64, 4, ".tmp") == 0
            && isItemFileName(entryName.substr(0, 64).c_str());
        if (!isItemFileName(entry->d_name) && !temporary)
            continue;
        std::string path = storeDirectory + "/" + entryName;
        // A failure is remembered but does not stop the loop, so as many items as possible are
        // removed. The "damaged" folder stays.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            code = kElsDatabaseAccessError;
    }
    ::closedir(listing);
    syncDirectory(storeDirectory);
    return code;
}

} // namespace tapestry
