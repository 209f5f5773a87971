#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tapestry {

using SharedObjectBytes = std::vector<uint8_t>;

// ---- names and paths ----

// Whether a script may use the name: not empty, no byte below 0x20, none of ~ & \ ; : " ' , < > ?
// space and '#', no "//", no "../" at the start or after a '/'. A leading bracketed IPv6 literal is
// skipped by the check; bytes from 0x80 are allowed.
bool isValidSharedObjectName(std::string_view name);
// The stored form: ':' of a leading IPv6 literal as '_', leading "./" and '/' removed, '#' in front
// of a name that still holds a '/'.
std::string sanitizeSharedObjectName(std::string_view name);
// Bytes from 0x80 as high nibble, '#', low nibble (upper-case hex); then every component longer than
// 31 characters cut from its end into pieces of 31 and at most 30 + '#', joined by '/'.
std::string escapeSharedObjectPath(std::string_view path);
// "##" and 16 upper-case hex digits: the two rotating sums of the path's lower-cased bytes.
std::string sharedObjectPathHash(std::string_view relativePath);
// An 8-character directory name from 8 random bytes: each byte's low 5 bits index
// "ABCDEFGHJKLMNPQRSTUVWXYZ23456789".
std::string sharedObjectFolderName(const uint8_t random[8]);

// ---- the file image ----

// A file's first record as read: the format version, the header word (version 4 only), the object's
// name and where the data part lies.
struct SharedObjectFileImage {
    uint16_t version = 0;
    uint32_t headerWord = 0;
    std::string name;
    size_t dataStart = 0;
    size_t dataEnd = 0;
};

// Reads the first record (type 2, short or long header, magic "TCSO", version 2 to 4); false for a
// file that is short, malformed or of another format.
bool readSharedObjectFile(const uint8_t* bytes, size_t length, SharedObjectFileImage& out);
// The relative path kept in the first record of type 3 after the first record; false when none.
bool readSharedObjectPathRecord(const uint8_t* bytes, size_t length, std::string& out);

// Builds a file image: record type 2 with "TCSO", version 4, the header word and the name, then the
// data part the writer appends, then (when not empty) record type 3 with the relative path.
SharedObjectBytes buildSharedObjectFile(
    const std::string& name, uint32_t headerWord, const SharedObjectBytes& data, const std::string& pathRecord);

// ---- storage ----

// The paths of one shared object (see SharedObjectStorage::resolvePaths).
struct SharedObjectPaths {
    std::string key;
    std::string root0File;
    std::string root1File;
    std::string root0HostDirectory;
    std::string root1HostDirectory;
    // The root-0 path before escaping, where an older file may still lie.
    std::string unescapedRoot0File;
    // The file found at open (empty when there is none).
    std::string currentFile;
    // The relative path written in record type 3 (empty unless the file is under a hashed name).
    std::string pathRecord;
};

// What resolving the paths of a shared object starts from: the creating code's URL and sandbox type
// (0 remote, 1 local with file, 2 local with network, 3 local trusted, 4 runtime, 5 application), or
// an override URL; the local path argument; the name; the secure flag; whether the object needs local
// storage; for the application sandbox the application storage directory and id.
struct SharedObjectOrigin {
    std::string url;
    int32_t sandbox = 0;
    std::string overrideUrl;
    bool hasOverride = false;
    std::string applicationStorageDirectory;
    std::string applicationId;
    // A remote object's server URI (complete, without query); empty for a local object.
    std::string remoteUri;
};

// The storage roots and path rules of a player's shared objects. Root 0 is the storage directory;
// root 1 is root 0, "#SharedObjects" and one 8-character folder (the first such folder found, else
// a new one from the random source).
class SharedObjectStorage {
public:
    using RandomSource = std::function<bool(uint8_t* bytes, size_t count)>;

    explicit SharedObjectStorage(std::string storageDirectory, RandomSource random = {});

    // The root (0 or 1), computed once; empty when there is no storage.
    const std::string& storageRoot(int32_t root);

    // Fills the paths; false when the object may not exist (bad name, path outside the movie's,
    // ".." leaving the start, no storage, the settings-manager guards, a remote URI that is no
    // streaming URL or whose path breaks the name rules). A remote object's URI path follows the
    // movie's path in its file's folder and replaces it in its key; its file ends ".sor" (".ssr").
    // With local storage, a root-1 folder that does not exist yet becomes a link to the older folder
    // beside it (setOlderFolderName) when there is one, before the file is looked for.
    bool resolvePaths(const SharedObjectOrigin& origin, const std::string* localPath, const std::string& name,
        bool needsLocalStorage, bool secure, SharedObjectPaths& out);

    // The name of the older folder a new object folder is linked to: the program's file name and
    // ".swf" unless set (empty: no link).
    void setOlderFolderName(std::string name) { m_olderFolderName = std::move(name); }

    // The origin of the application's own content: the folder two levels above its "dummy" object,
    // in either root, is never deleted nor counted by the whole-site operations.
    void setApplicationOrigin(SharedObjectOrigin origin) { m_application = std::move(origin); }

    // The sum of the file sizes below the URL's root-1 host directory, clamped to 0..2^31-1.
    int32_t diskUsage(const std::string& url);
    // Deletes both host directories of the URL as trees; the root-1 host directories deleted.
    std::vector<std::string> deleteSite(const std::string& url);

    // The configuration of the settings-manager guards.
    static constexpr const char* kSettingsManagerHost = "settings.tapestry.invalid";
    static constexpr const char* kSettingsManagerPathPrefix = "/settings/";
    static constexpr const char* kSettingsManagerPathWord = "settings";

private:
    bool isProtected(const std::string& directory);
    bool deleteTree(const std::string& directory);
    int64_t treeSize(const std::string& directory);

    std::string m_storageDirectory;
    std::optional<SharedObjectOrigin> m_application;
    RandomSource m_random;
    std::string m_olderFolderName;
    std::string m_roots[2];
};

// ---- one shared object ----

// The native record of one shared object: its name, paths, flags and dirty state; its data is
// written and read by the subclass that serves a scripting model.
class SharedObjectImpl {
public:
    enum Flag : uint16_t { kLocalFile = 1, kServerPersistent = 2, kLocal = 4, kSecure = 8 };

    SharedObjectImpl() = default;
    virtual ~SharedObjectImpl() = default;
    SharedObjectImpl(const SharedObjectImpl&) = delete;
    SharedObjectImpl& operator=(const SharedObjectImpl&) = delete;

    // The data part: the data word, then the entries; answers whether a property was written. A value
    // that cannot be serialized sets writeFailed (cleared by every write that succeeds).
    virtual bool writeData(SharedObjectBytes& out) = 0;
    // Reads the data part (the data word, then entries up to the end).
    virtual void readData(const uint8_t* bytes, size_t length) = 0;
    // Replaces the data by an empty one.
    virtual void resetData() = 0;
    // One pass of the list's service (mode bit 0: flush): an object that keeps a local file is
    // flushed with bit 0; a requested close is done. A remote object also sends what is due.
    virtual void service(int32_t mode);
    // The list goes before the object's script side: the side lets go of the record.
    virtual void detach() { }

    // Reads the file (or the older unescaped one, which is then moved) into the data; a malformed file
    // leaves the data empty.
    void load();
    // True when stored (or no write was needed). Application content writes to root 0. Data that
    // cannot be serialized fails the flush and leaves the stored file as it was.
    bool flush(bool forced = false);
    // The file image as a write would build it; empty set when no property was written.
    SharedObjectBytes fileImage(bool& empty);
    // The file image's size, 0 when no property would be written.
    uint32_t size();
    // A snapshot of the serialized data is kept; a flush compares it to decide whether to write.
    void refreshSnapshot();

    std::string name;
    std::string key;
    std::string originUrl;
    SharedObjectPaths paths;
    uint16_t flags = 0;
    uint32_t headerWord = 0;
    uint32_t version = 0;
    bool applicationContent = false;
    bool dirty = false;
    bool closeRequested = false;
    bool inCallback = false;
    bool writeFailed = false;
    uint32_t serial = 0;
    // How many files were written (each write of a file image counts once).
    uint32_t writes = 0;

    bool isLocal() const { return flags & kLocal; }
    bool keepsLocalFile() const { return flags & kLocalFile; }
    bool isSecure() const { return flags & kSecure; }

private:
    bool writeFile(const std::string& target, const SharedObjectBytes& image, bool empty);
    SharedObjectBytes m_snapshot;
};

// The per-player registry of live shared objects, newest first. It holds the records of both
// scripting models; each model finds only its own (the filter of find).
class SharedObjectList {
public:
    explicit SharedObjectList(std::unique_ptr<SharedObjectStorage> storage)
        : m_storage(std::move(storage))
    {
    }
    // Every record still on the list is detached from its script side, then destroyed.
    ~SharedObjectList();
    SharedObjectList(const SharedObjectList&) = delete;
    SharedObjectList& operator=(const SharedObjectList&) = delete;
    SharedObjectStorage& storage() { return *m_storage; }

    // Takes the object (it gets the next serial number).
    SharedObjectImpl* add(std::unique_ptr<SharedObjectImpl> object);
    // Destroys the object when it is on the list.
    void remove(SharedObjectImpl* object);
    bool contains(const SharedObjectImpl* object) const;
    // The newest live object of the key, locality and secure flag that the filter (when given) takes.
    SharedObjectImpl* find(const std::string& key, bool local, bool secure,
        const std::function<bool(const SharedObjectImpl&)>& accept = {}) const;
    const std::vector<std::unique_ptr<SharedObjectImpl>>& objects() const { return m_objects; }

    // Each object's service with the mode (every frame 2, 1 when the player's movies are reset); an
    // object that one object's pass removes is skipped.
    void service(int32_t mode);
    // Deletes the URL's stored objects ("file:///" both local variants); live objects there get dirty.
    void deleteAll(const std::string& url);
    int32_t diskUsage(const std::string& url);

private:
    std::unique_ptr<SharedObjectStorage> m_storage;
    std::vector<std::unique_ptr<SharedObjectImpl>> m_objects;
    uint32_t m_serial = 0;
};

} // namespace tapestry
