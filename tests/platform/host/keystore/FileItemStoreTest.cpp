// The file-backed item store in a fresh temporary folder: items round-trip and survive a new store
// object, files never hold an item in clear, and every kind of damage (a flipped byte, an item file
// moved to another name, a bad or missing key) answers the access code without changing anything.

#include "platform/host/keystore/FileItemStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace tapestry {
namespace {

namespace fs = std::filesystem;

ElsBytes bytesOf(const std::string& text) { return ElsBytes(text.begin(), text.end()); }

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class FileItemStoreTest : public ::testing::Test {
protected:
    FileItemStoreTest()
    {
        char pattern[] = "/tmp/tapestry-keystore-XXXXXX";
        root = mkdtemp(pattern);
        keyPath = root + "/data/ItemStore.key";
        directory = root + "/support/app/ELS/PrivateEncryptedData";
    }
    ~FileItemStoreTest() override { fs::remove_all(root); }

    std::string itemPath(const std::string& name) { return directory + "/" + FileItemStore::itemFileName(name); }
    ElsItem read(FileItemStore& store, const std::string& name, uint32_t expectedCode = kElsSuccess)
    {
        ElsItem item;
        EXPECT_EQ(store.get(name, directory, item), expectedCode) << name;
        return item;
    }

    std::string root;
    std::string keyPath;
    std::string directory;
};

TEST_F(FileItemStoreTest, ItemsRoundTripReplaceAndSurviveANewStore)
{
    {
        FileItemStore store(keyPath);
        EXPECT_EQ(store.set("config", bytesOf("first secret"), directory, {}, false), kElsSuccess);
        EXPECT_EQ(store.set("config", bytesOf("second secret"), directory, {}, false), kElsSuccess);
        EXPECT_EQ(store.set("empty", {}, directory, {}, false), kElsSuccess);
        EXPECT_FALSE(read(store, "never").found);
    }
    FileItemStore again(keyPath);
    ElsItem item = read(again, "config");
    EXPECT_TRUE(item.found);
    EXPECT_EQ(item.data, bytesOf("second secret"));
    EXPECT_TRUE(item.storedHash.empty());
    ElsItem empty = read(again, "empty");
    EXPECT_TRUE(empty.found);
    EXPECT_TRUE(empty.data.empty());

    struct stat info { };
    ASSERT_EQ(::stat(keyPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    // No temporary file is left behind, and no file holds the item or its name in clear.
    for (const auto& entry : fs::directory_iterator(directory)) {
        std::string name = entry.path().filename().string();
        EXPECT_EQ(name.size(), 64u) << name;
        std::string bytes = readFile(entry.path().string());
        EXPECT_EQ(bytes.find("secret"), std::string::npos);
        EXPECT_EQ(bytes.find("config"), std::string::npos);
    }
}

TEST_F(FileItemStoreTest, StronglyBoundItemsKeepTheirHash)
{
    FileItemStore store(keyPath);
    ElsBytes hash(32, 0xAB);
    EXPECT_EQ(store.set("bound", bytesOf("x"), directory, hash, true), kElsSuccess);
    EXPECT_EQ(read(store, "bound").storedHash, hash);
    EXPECT_EQ(store.set("bound", bytesOf("x"), directory, {}, true), kElsAppHashComputationError);
}

TEST_F(FileItemStoreTest, DamageAnswersTheAccessCodeAndChangesNothing)
{
    FileItemStore store(keyPath);
    ASSERT_EQ(store.set("a", bytesOf("alpha"), directory, {}, false), kElsSuccess);
    ASSERT_EQ(store.set("b", bytesOf("beta"), directory, {}, false), kElsSuccess);
    std::string original = readFile(itemPath("a"));

    // Each byte position class: magic, nonce, tag, body.
    for (size_t at : { size_t(0), size_t(5), size_t(20), original.size() - 1 }) {
        std::string damaged = original;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
        writeFile(itemPath("a"), damaged);
        EXPECT_FALSE(read(store, "a", kElsDatabaseAccessError).found) << at;
        EXPECT_EQ(readFile(itemPath("a")), damaged);
    }
    // Truncated files.
    writeFile(itemPath("a"), original.substr(0, 10));
    read(store, "a", kElsDatabaseAccessError);
    // Another item's file under this name: the name is bound into the seal.
    fs::copy_file(itemPath("b"), itemPath("a"), fs::copy_options::overwrite_existing);
    read(store, "a", kElsDatabaseAccessError);
    writeFile(itemPath("a"), original);
    EXPECT_EQ(read(store, "a").data, bytesOf("alpha"));
}

TEST_F(FileItemStoreTest, ABadOrMissingKeyNeverReplacesTheKeyOverItems)
{
    {
        FileItemStore store(keyPath);
        ASSERT_EQ(store.set("a", bytesOf("alpha"), directory, {}, false), kElsSuccess);
    }
    std::string key = readFile(keyPath);
    std::string item = readFile(itemPath("a"));

    writeFile(keyPath, key.substr(0, 31));
    FileItemStore shortKey(keyPath);
    read(shortKey, "a", kElsDatabaseAccessError);
    EXPECT_EQ(shortKey.set("a", bytesOf("new"), directory, {}, false), kElsDatabaseAccessError);
    EXPECT_EQ(readFile(itemPath("a")), item);
    EXPECT_EQ(readFile(keyPath).size(), 31u);

    fs::remove(keyPath);
    FileItemStore noKey(keyPath);
    read(noKey, "a", kElsDatabaseAccessError);
    EXPECT_EQ(noKey.set("c", bytesOf("gamma"), directory, {}, false), kElsDatabaseAccessError);
    EXPECT_FALSE(fs::exists(keyPath));
    EXPECT_EQ(readFile(itemPath("a")), item);

    writeFile(keyPath, key);
    EXPECT_EQ(read(noKey, "a").data, bytesOf("alpha"));
}

TEST_F(FileItemStoreTest, RemoveAndResetTakeOnlyItems)
{
    FileItemStore store(keyPath);
    ASSERT_EQ(store.set("a", bytesOf("alpha"), directory, {}, false), kElsSuccess);
    ASSERT_EQ(store.set("b", bytesOf("beta"), directory, {}, false), kElsSuccess);
    writeFile(directory + "/notes.txt", "kept");
    EXPECT_EQ(store.remove("a", directory), kElsSuccess);
    EXPECT_EQ(store.remove("a", directory), kElsSuccess);
    EXPECT_FALSE(read(store, "a").found);
    EXPECT_TRUE(read(store, "b").found);
    EXPECT_EQ(store.reset(directory), kElsSuccess);
    EXPECT_FALSE(read(store, "b").found);
    EXPECT_TRUE(fs::exists(directory + "/notes.txt"));
    EXPECT_EQ(store.reset(root + "/nowhere"), kElsSuccess);
}

} // namespace
} // namespace tapestry
