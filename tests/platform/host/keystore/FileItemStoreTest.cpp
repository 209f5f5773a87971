// The file-backed item store in a fresh temporary folder: items round-trip and survive a new store
// object, files never hold an item in clear, and damage (a flipped byte, an item file moved to another
// name, a bad or missing key) sets what no longer reads aside, as a store that has lost those items.

#include "platform/host/keystore/FileItemStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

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

// An item file that does not open under the key can never be read again: it is set aside and the
// item answers as missing (so that it is written afresh); the other items are untouched.
TEST_F(FileItemStoreTest, AnItemThatDoesNotOpenIsSetAsideAndAnswersAsMissing)
{
    FileItemStore store(keyPath);
    ASSERT_EQ(store.set("a", bytesOf("alpha"), directory, {}, false), kElsSuccess);
    ASSERT_EQ(store.set("b", bytesOf("beta"), directory, {}, false), kElsSuccess);
    std::string original = readFile(itemPath("a"));
    std::string aside = directory + "/damaged/" + FileItemStore::itemFileName("a");

    std::vector<std::pair<std::string, std::string>> damages;
    // Each byte position class: magic, nonce, tag, body.
    for (size_t at : { size_t(0), size_t(5), size_t(20), original.size() - 1 }) {
        std::string damaged = original;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
        damages.emplace_back("a flipped byte at " + std::to_string(at), damaged);
    }
    damages.emplace_back("a cut file", original.substr(0, 10));
    // Another item's file under this name: the name is bound into the seal.
    damages.emplace_back("another item's file", readFile(itemPath("b")));
    for (const auto& [what, damaged] : damages) {
        writeFile(itemPath("a"), damaged);
        ElsItem item = read(store, "a");
        EXPECT_FALSE(item.found) << what;
        EXPECT_FALSE(fs::exists(itemPath("a"))) << what;
        EXPECT_EQ(readFile(aside), damaged) << what;
        EXPECT_EQ(read(store, "b").data, bytesOf("beta")) << what;
    }
    ASSERT_EQ(store.set("a", bytesOf("again"), directory, {}, false), kElsSuccess);
    EXPECT_EQ(read(store, "a").data, bytesOf("again"));
}

// A key file that holds no key (cut short, too long) or a missing key beside items leaves no way to
// read them: the key and the items are set aside, the items answer as missing and the next write
// makes a new key. A key file that cannot be read at all changes nothing.
TEST_F(FileItemStoreTest, ADamagedOrMissingKeySetsTheStoreAsideAsLost)
{
    struct Case {
        const char* what;
        std::function<void(const std::string& key)> damage;
    };
    const Case cases[] = {
        { "a key cut to 16 bytes", [&](const std::string& key) { writeFile(keyPath, key.substr(0, 16)); } },
        { "a key with a byte more", [&](const std::string& key) { writeFile(keyPath, key + "x"); } },
        { "an empty key file", [&](const std::string&) { writeFile(keyPath, ""); } },
        { "no key file", [&](const std::string&) { fs::remove(keyPath); } },
    };
    for (const Case& c : cases) {
        fs::remove_all(root);
        {
            FileItemStore store(keyPath);
            ASSERT_EQ(store.set("a", bytesOf("alpha"), directory, {}, false), kElsSuccess);
            ASSERT_EQ(store.set("b", bytesOf("beta"), directory, {}, false), kElsSuccess);
        }
        std::string key = readFile(keyPath);
        std::string item = readFile(itemPath("a"));
        c.damage(key);
        bool hadKey = fs::exists(keyPath);
        std::string damagedKey = readFile(keyPath);
        FileItemStore store(keyPath);
        EXPECT_FALSE(read(store, "a").found) << c.what;
        EXPECT_FALSE(fs::exists(itemPath("b"))) << c.what << ": every item is set aside";
        EXPECT_EQ(readFile(directory + "/damaged/" + FileItemStore::itemFileName("a")), item) << c.what;
        EXPECT_EQ(fs::exists(keyPath + ".damaged"), hadKey) << c.what;
        if (hadKey) {
            EXPECT_EQ(readFile(keyPath + ".damaged"), damagedKey) << c.what;
        }
        ASSERT_EQ(store.set("a", bytesOf("new"), directory, {}, false), kElsSuccess) << c.what;
        EXPECT_EQ(readFile(keyPath).size(), 32u) << c.what;
        EXPECT_NE(readFile(keyPath), key) << c.what;
        EXPECT_EQ(read(store, "a").data, bytesOf("new")) << c.what;
        EXPECT_FALSE(read(store, "b").found) << c.what;
    }

    // A key file that cannot be opened (here a link, which is never followed) is left as it is.
    fs::remove_all(root);
    FileItemStore store(keyPath);
    ASSERT_EQ(store.set("a", bytesOf("alpha"), directory, {}, false), kElsSuccess);
    fs::rename(keyPath, root + "/key");
    fs::create_symlink(root + "/key", keyPath);
    read(store, "a", kElsDatabaseAccessError);
    EXPECT_EQ(store.set("a", bytesOf("new"), directory, {}, false), kElsDatabaseAccessError);
    EXPECT_TRUE(fs::exists(itemPath("a")));
    EXPECT_TRUE(fs::is_symlink(keyPath));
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
