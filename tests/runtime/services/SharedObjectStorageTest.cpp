// Local shared objects on disk, in a fresh temporary storage folder: the name rules and stored
// forms, escaping and hashed names, the storage roots, paths from the creating code's URL, the file
// image and its reader, and flushing (change detection, empty objects, failed writes).

#include "runtime/services/SharedObjectStorage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tapestry {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode, so zero bytes and line ends in an image come through unchanged. A file
// that cannot be opened gives an empty string rather than an error.
std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A shared object whose data part is a data word of 0 and then the bytes it holds, "written" when
// there are any.
class BytesObject final : public SharedObjectImpl {
public:
    // Appends to whatever `out` already holds, the data word first in every case. False covers
    // both an empty object and one that cannot be serialized; writeFailed is what tells the two
    // apart.
    bool writeData(SharedObjectBytes& out) override
    {
        out.insert(out.end(), { 0, 0, 0, 0 });
        // A value that cannot be serialized: the data part stays without entries.
        writeFailed = unwritable;
        if (unwritable)
            return false;
        out.insert(out.end(), data.begin(), data.end());
        return !data.empty();
    }
    void readData(const uint8_t* bytes, size_t length) override
    {
        // Clearing first means a part shorter than the four-byte data word leaves the object
        // empty. Otherwise the word is skipped and the rest is taken as the data, the inverse of
        // writeData.
        data.clear();
        if (length >= 4)
            data.assign(bytes + 4, bytes + length);
    }
    void resetData() override { data.clear(); }
    std::string data;
    bool unwritable = false;
};

// Gives each test its own folder tree and objects that go through the real path resolution and
// load. Making a second object for the same URL and name therefore reads back from disk what the
// first one flushed.
class SharedObjectStorageTest : public ::testing::Test {
protected:
    SharedObjectStorageTest()
    {
        // Must be a writable array: mkdtemp replaces the six X characters in place.
        char pattern[] = "/tmp/tapestry-sol-XXXXXX";
        root = mkdtemp(pattern);
        // Sits one level below root, so that anything a test places beside it is removed with root
        // as well.
        documents = root + "/Documents";
        fs::create_directories(documents);
    }
    ~SharedObjectStorageTest() override { fs::remove_all(root); }

    SharedObjectStorage storage() { return SharedObjectStorage(documents); }
    SharedObjectOrigin remote(const std::string& url)
    {
        SharedObjectOrigin origin;
        origin.url = url;
        return origin;
    }
    std::unique_ptr<BytesObject> object(SharedObjectStorage& store, const std::string& url, const std::string& name)
    {
        return object(store, remote(url), name);
    }
    std::unique_ptr<BytesObject> object(
        SharedObjectStorage& store, const SharedObjectOrigin& origin, const std::string& name)
    {
        auto made = std::make_unique<BytesObject>();
        made->name = name;
        made->flags = SharedObjectImpl::kLocalFile | SharedObjectImpl::kLocal;
        EXPECT_TRUE(store.resolvePaths(origin, nullptr, name, true, false, made->paths)) << name;
        made->key = made->paths.key;
        // Loading comes last because it finds the stored file through the paths, and checks the
        // file against the name, both set above.
        made->load();
        return made;
    }

    std::string root;
    std::string documents;
};

TEST(SharedObjectNames, ValidityAndStoredForm)
{
    // A null `stored` marks a name that is refused, so its stored form is not checked. In the
    // accepted ones a slash inside the name puts "#" in front, a leading "/" or "./" is dropped,
    // and colons within brackets turn into underscores, while a bare colon is refused. "a../b"
    // passes because its component is "a..", not "..".
    struct Case {
        const char* name;
        bool valid;
        const char* stored;
    } cases[] = {
        { "x", true, "x" },
        { "a/b", true, "#a/b" },
        { "/a", true, "a" },
        { "./a", true, "a" },
        { "a../b", true, "#a../b" },
        { "caf\xc3\xa9", true, "caf\xc3\xa9" },
        { "[::1]x", true, "[__1]x" },
        { "../x", false, nullptr },
        { "a/../b", false, nullptr },
        { "a//b", false, nullptr },
        { "a b", false, nullptr },
        { "", false, nullptr },
        { "a#b", false, nullptr },
        { "a:b", false, nullptr },
        { "a\tb", false, nullptr },
        { "a?b", false, nullptr },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isValidSharedObjectName(c.name), c.valid) << c.name;
        if (c.stored) {
            EXPECT_EQ(sanitizeSharedObjectName(c.name), c.stored) << c.name;
        }
    }
}

TEST(SharedObjectNames, EscapingSplittingAndHashes)
{
    // Each byte outside ASCII is written as its two hex digits with "#" between them: c3 becomes
    // "C#3" and a9 becomes "A#9".
    EXPECT_EQ(escapeSharedObjectPath("a/\xc3\xa9.sol"), "a/C#3A#9.sol");
    // Long components are cut into nested folders: the first 9 characters and "#", then the rest.
    // Here 40 is 9 + 31, and the different first character shows that the order is kept.
    std::string forty(40, 'a');
    forty[0] = 'b';
    EXPECT_EQ(escapeSharedObjectPath("h/" + forty), "h/" + forty.substr(0, 9) + "#/" + forty.substr(9));
    // With 100 characters the pieces are 9, 30, 30 and 31, so a last piece of 31 is not cut again.
    std::string hundred(100, 'c');
    EXPECT_EQ(escapeSharedObjectPath(hundred),
        std::string(9, 'c') + "#/" + std::string(30, 'c') + "#/" + std::string(30, 'c') + "#/" + std::string(31, 'c'));
    // Two rotating sums over the lower-cased bytes: "a" gives 0x61 in both.
    EXPECT_EQ(sharedObjectPathHash("a"), "##0000006100000061");
    EXPECT_EQ(sharedObjectPathHash("A"), sharedObjectPathHash("a"));
    // The first sum rotates left by 5 bits before each byte is added, the second by 6. For "ab"
    // that gives 0x61 << 5 = 0xC20, plus 0x62 = 0xC82, and 0x61 << 6 = 0x1840, plus 0x62 = 0x18A2.
    EXPECT_EQ(sharedObjectPathHash("ab"), "##00000C82000018A2");
    uint8_t every[8];
    // Steps through 32 groups of 8, so each byte value from 0 to 255 is turned into a folder
    // character once.
    for (uint32_t start = 0; start < 256; start += 8) {
        for (uint32_t i = 0; i < 8; ++i)
            every[i] = static_cast<uint8_t>(start + i);
        std::string folder = sharedObjectFolderName(every);
        EXPECT_EQ(folder.find_first_of("IO01"), std::string::npos) << folder;
    }
}

TEST_F(SharedObjectStorageTest, TheFolderOfRootOneIsMadeOnceAndKept)
{
    std::string first;
    {
        // A fixed byte source in place of a random one: the bytes 0 to 7 select the first eight
        // folder characters, hence "ABCDEFGH" below.
        SharedObjectStorage store(documents, [](uint8_t* bytes, size_t count) {
            for (size_t i = 0; i < count; ++i)
                bytes[i] = static_cast<uint8_t>(i);
            return true;
        });
        first = store.storageRoot(1);
        EXPECT_EQ(first, documents + "/#SharedObjects/ABCDEFGH");
        EXPECT_EQ(store.storageRoot(0), documents);
    }
    // This source reports failure, so the same root can only come from finding the folder that the
    // first storage left on disk.
    SharedObjectStorage again(documents, [](uint8_t*, size_t) { return false; });
    EXPECT_EQ(again.storageRoot(1), first);
    // Without a base folder there is nowhere to make root one, and its path is empty.
    SharedObjectStorage none("", nullptr);
    EXPECT_EQ(none.storageRoot(1), "");
}

TEST_F(SharedObjectStorageTest, PathsFollowTheMoviesUrlAndSandbox)
{
    SharedObjectStorage store = storage();
    std::string root1 = store.storageRoot(1);
    // `expected` is relative to a storage root and is checked under both. The rows show that the
    // query is dropped, that a local path replaces the movie's own path, and that the first folder
    // of a file URL ("vol") is left out. A network movie from localhost gets "#localhost", which
    // keeps it apart from the "localhost" folder of file URLs in sandbox 1.
    struct Case {
        std::string url;
        int32_t sandbox;
        const char* localPath;
        const char* name;
        std::string expected;
    } cases[] = {
        { "http://localhost/dir/m.swf", 0, nullptr, "x", "#localhost/dir/m.swf/x.sol" },
        { "http://localhost/dir/m.swf?q=1", 0, "/", "x", "#localhost/x.sol" },
        { "http://www.example.com/dir/m.swf", 0, "/dir", "a/b", "www.example.com/dir/#a/b.sol" },
        { "file:///vol/dir/m.swf", 1, nullptr, "x", "localhost/dir/m.swf/x.sol" },
        { "file:///vol/dir/m.swf", 2, nullptr, "x", "#localWithNet/dir/m.swf/x.sol" },
        // Every spelling of an IPv6 host names its compressed form.
        { "http://[2001:db8::1]/m.swf", 0, nullptr, "x", "[2001_db8__1]/m.swf/x.sol" },
        { "http://[2001:DB8:0:0:0:0:0:1]/m.swf", 0, nullptr, "x", "[2001_db8__1]/m.swf/x.sol" },
    };
    for (const Case& c : cases) {
        SharedObjectOrigin origin = remote(c.url);
        origin.sandbox = c.sandbox;
        // A null pointer means that no local path was given; the empty string here is only a
        // placeholder and is never passed on.
        std::string localPath = c.localPath ? c.localPath : "";
        SharedObjectPaths paths;
        ASSERT_TRUE(store.resolvePaths(origin, c.localPath ? &localPath : nullptr, c.name, true, false, paths))
            << c.url;
        EXPECT_EQ(paths.root1File, root1 + "/" + c.expected) << c.url;
        EXPECT_EQ(paths.root0File, documents + "/" + c.expected) << c.url;
        // Nothing has been stored under these names, so there is no existing file to report.
        EXPECT_TRUE(paths.currentFile.empty());
    }
    SharedObjectPaths paths;
    std::string other = "/elsewhere";
    // A local path has to lead to the movie: "/elsewhere" is no part of "/dir/m.swf".
    EXPECT_FALSE(store.resolvePaths(remote("http://h/dir/m.swf"), &other, "x", true, false, paths));
    std::string partial = "/di";
    // "/di" matches the start of the text "/dir" but ends in the middle of a component, so it is
    // refused as well.
    EXPECT_FALSE(store.resolvePaths(remote("http://h/dir/m.swf"), &partial, "x", true, false, paths));
    EXPECT_FALSE(store.resolvePaths(remote("http://h/dir/m.swf"), nullptr, "a b", true, false, paths));
    // ".." may not leave the site's folder, also when written with escapes.
    EXPECT_FALSE(store.resolvePaths(remote("http://h/a/%2e%2e/%2e%2e/m.swf"), nullptr, "x", true, false, paths));
    // One step up from "a" ends in the site's own folder, which is still allowed; the case above
    // takes a second step and leaves it.
    EXPECT_TRUE(store.resolvePaths(remote("http://h/a/%2e%2e/m.swf"), nullptr, "x", true, false, paths));
    ASSERT_TRUE(store.resolvePaths(remote("http://h/m.swf"), nullptr, "x", true, true, paths));
    // The last flag of resolvePaths changes the extension from "sol" to "ssl", so both kinds can
    // exist under one name.
    EXPECT_EQ(paths.root1File, root1 + "/h/m.swf/x.ssl");

    // In sandbox 5 the application's own storage directory takes the place of the documents
    // folder, and both root files name the same path.
    SharedObjectOrigin application;
    application.sandbox = 5;
    application.url = "app:/main.mov";
    application.applicationStorageDirectory = root + "/Local Store";
    application.applicationId = "com.example";
    ASSERT_TRUE(store.resolvePaths(application, nullptr, "x", true, false, paths));
    EXPECT_EQ(paths.root0File, root + "/Local Store/#SharedObjects/main.mov/x.sol");
    EXPECT_EQ(paths.root1File, paths.root0File);
}

TEST_F(SharedObjectStorageTest, LongPathsMoveToAHashedName)
{
    SharedObjectStorage store = storage();
    std::string root1 = store.storageRoot(1);
    // root1 + "/h" + path + "/x.sol": pad the path with components of 20 characters to the length.
    auto urlPathFor = [&](size_t total) {
        // What is left for the path once the root, "/h" and "/x.sol" are taken off. The "- 2"
        // below reserves a slash and at least one "q", so the first component is never empty. With
        // 200 left, count is 198 / 21 = 9, the first component has 200 - 189 - 1 = 10 letters, and
        // 11 + 9 * 21 is 200 again.
        size_t remaining = total - root1.size() - std::string("/h").size() - std::string("/x.sol").size();
        size_t count = (remaining - 2) / 21;
        std::string path = "/" + std::string(remaining - 21 * count - 1, 'q');
        for (size_t i = 0; i < count; ++i)
            path += "/" + std::string(20, 'p');
        return path;
    };
    SharedObjectPaths paths;
    std::string kept = urlPathFor(255);
    ASSERT_TRUE(store.resolvePaths(remote("http://h" + kept), nullptr, "x", true, false, paths));
    // 255 characters is the longest full path still stored under its readable name; such a path
    // needs no record.
    EXPECT_EQ(paths.root1File.size(), 255u);
    EXPECT_TRUE(paths.pathRecord.empty());

    std::string hashed = urlPathFor(256);
    ASSERT_TRUE(store.resolvePaths(remote("http://h" + hashed), nullptr, "x", true, false, paths));
    std::string relative = "h" + hashed + "/x.sol";
    // The hash is taken over the path below the root, with the extension, so it does not depend on
    // the random folder name.
    std::string hash = sharedObjectPathHash(relative);
    EXPECT_EQ(hash.size(), 18u);
    // The site's folder "h" stays readable in front of the hash, and files below the hash folder
    // are numbered from 1.
    EXPECT_EQ(paths.root1File, root1 + "/h/" + hash + "/00000001.sol");
    EXPECT_EQ(paths.pathRecord, relative);

    // Written once, found again by its path record, and written in place.
    auto first = std::make_unique<BytesObject>();
    // Built by hand instead of through object(), so that it writes to exactly the paths resolved
    // above.
    first->name = "x";
    first->flags = SharedObjectImpl::kLocalFile | SharedObjectImpl::kLocal;
    first->paths = paths;
    first->data = "kept";
    ASSERT_TRUE(first->flush());
    std::string bytes = readText(paths.root1File);
    // The image carries the full relative path, which is how a numbered file can be matched to its
    // movie, since the file name no longer tells.
    EXPECT_NE(bytes.find(relative), std::string::npos);
    SharedObjectPaths again;
    ASSERT_TRUE(store.resolvePaths(remote("http://h" + hashed), nullptr, "x", true, false, again));
    EXPECT_EQ(again.currentFile, paths.root1File);
    // The existing number is used again; a second resolve must not move on to 00000002.
    EXPECT_EQ(again.root1File, paths.root1File);
}

TEST_F(SharedObjectStorageTest, TheFileImageRoundTripsAndOnlyKnownVersionsAreRead)
{
    SharedObjectStorage store = storage();
    auto written = object(store, "http://h/m.swf", "x");
    written->data = "payload";
    ASSERT_TRUE(written->flush());
    std::string file = readText(written->paths.root1File);
    // The explicit length is needed because the text begins with a zero byte and would otherwise
    // end there.
    const std::string header("\x00\xbf", 2);
    // Guards the fixed offsets below: substr throws when its start lies past the end.
    ASSERT_GE(file.size(), 16u);
    EXPECT_EQ(file.substr(0, 2), header);
    // The length is big-endian. Each char goes through uint8_t first, because a signed char of
    // 0x80 or more would spread its sign into the upper bytes.
    uint32_t length = (uint8_t(file[2]) << 24) | (uint8_t(file[3]) << 16) | (uint8_t(file[4]) << 8) | uint8_t(file[5]);
    // The length does not count the six bytes in front of it, two of header and four of the length
    // itself.
    EXPECT_EQ(length, file.size() - 6);
    EXPECT_EQ(file.substr(6, 4), "TCSO");
    EXPECT_EQ(file.substr(10, 2), std::string("\x00\x04", 2));
    // The header word takes bytes 12 to 15, so the name starts at 16: a two-byte length and then
    // its characters.
    EXPECT_EQ(file.substr(16, 3), std::string("\x00\x01x", 3));
    EXPECT_EQ(object(store, "http://h/m.swf", "x")->data, "payload");

    // Version 3 has no header word; version 5 is not read; neither is a file of another name.
    auto variant = [&](uint16_t version, const std::string& name) {
        std::string body = "TCSO" + std::string(1, char(version >> 8)) + std::string(1, char(version));
        if (version == 4)
            body += std::string(4, '\0');
        // The name's length is written as a zero byte and one count byte. The four zero bytes
        // after the name are the data word that readData skips, so "old" is what a successful load
        // leaves.
        body += std::string(1, '\0') + std::string(1, char(name.size())) + name + std::string(4, '\0') + "old";
        std::string image = header;
        for (int32_t shift = 24; shift >= 0; shift -= 8)
            image += char(body.size() >> shift);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the new object loads it.
        std::ofstream(written->paths.root1File, std::ios::binary | std::ios::trunc) << image + body;
        return object(store, "http://h/m.swf", "x")->data;
    };
    EXPECT_EQ(variant(3, "x"), "old");
    // Version 2 is read like version 3, and the stored name is compared without regard to case.
    EXPECT_EQ(variant(2, "X"), "old");
    EXPECT_EQ(variant(5, "x"), "");
    EXPECT_EQ(variant(4, "y"), "");
    // The file ends after two of the four length bytes; loading it must leave the object empty.
    std::ofstream(written->paths.root1File, std::ios::binary | std::ios::trunc) << std::string("\x00\xbf\x7f\xff", 4);
    EXPECT_EQ(object(store, "http://h/m.swf", "x")->data, "");
}

TEST_F(SharedObjectStorageTest, FlushWritesOnlyChangesAndEmptyObjectsLeaveNoFile)
{
    SharedObjectStorage store = storage();
    auto so = object(store, "http://h/m.swf", "x");
    // Flushing an empty object with no stored file succeeds without counting as a write.
    EXPECT_TRUE(so->flush());
    EXPECT_EQ(so->writes, 0u);
    so->data = "one";
    EXPECT_TRUE(so->flush());
    // The data equals what was just written, so this flush succeeds but the count stays at 1.
    EXPECT_TRUE(so->flush());
    EXPECT_EQ(so->writes, 1u);
    EXPECT_TRUE(fs::exists(so->paths.root1File));
    // Turns "x.sol" into "x.sxx": no file of that name may remain beside the stored one after a
    // flush.
    EXPECT_FALSE(fs::exists(so->paths.root1File.substr(0, so->paths.root1File.size() - 2) + "xx"));
    so->data.clear();
    // Emptying an object removes its file instead of storing an image without entries.
    EXPECT_TRUE(so->flush());
    EXPECT_FALSE(fs::exists(so->paths.root1File));
    EXPECT_EQ(so->size(), 0u);
    so->data = "abc";
    // The size is that of the whole image, not of the three characters: the name ends at byte 19
    // and the data part adds 4 + 3.
    EXPECT_GT(so->size(), 20u);
}

TEST_F(SharedObjectStorageTest, AFailedWriteKeepsTheOldFileAndTheDirtyFlag)
{
    SharedObjectStorage store = storage();
    auto so = object(store, "http://h/m.swf", "x");
    so->data = "old";
    ASSERT_TRUE(so->flush());
    std::string kept = readText(so->paths.root1File);

    // The rename cannot replace a folder: the object stays dirty and nothing is lost.
    std::string target = so->paths.root1File;
    fs::remove(target);
    // The subfolder keeps the target from being an empty folder, and shows afterwards that the
    // failed flush removed nothing.
    fs::create_directories(target + "/inside");
    so->data = "new";
    EXPECT_FALSE(so->flush());
    EXPECT_TRUE(so->dirty);
    EXPECT_TRUE(fs::is_directory(target + "/inside"));
    // Clears the way for the retry at the end of the test.
    fs::remove_all(target);

    // A folder that cannot be made fails the flush too.
    auto blocked = object(store, "http://blocked/dir/m.swf", "x");
    // The flush needs a folder at "blocked/dir", but the next line puts a plain file there.
    fs::create_directories(store.storageRoot(1) + "/blocked");
    std::ofstream(store.storageRoot(1) + "/blocked/dir") << "a file";
    blocked->data = "new";
    EXPECT_FALSE(blocked->flush());
    EXPECT_TRUE(blocked->dirty);
    // The data has not changed since the failed attempt; the flush writes it because the object
    // stayed dirty.
    EXPECT_TRUE(so->flush());
    EXPECT_EQ(object(store, "http://h/m.swf", "x")->data, "new");
    (void)kept;
}

TEST_F(SharedObjectStorageTest, DataThatCannotBeSerializedKeepsTheStoredFile)
{
    SharedObjectStorage store = storage();
    auto so = object(store, "http://h/m.swf", "x");
    so->data = "kept";
    ASSERT_TRUE(so->flush());
    std::string stored = readText(so->paths.root1File);
    // From here writeData returns false, as it does for an empty object. A flush that looked only
    // at that result would delete the stored file.
    so->unwritable = true;
    EXPECT_FALSE(so->flush());
    // Passing true must not get around the failure either.
    EXPECT_FALSE(so->flush(true));
    EXPECT_EQ(readText(so->paths.root1File), stored);
    so->unwritable = false;
    so->data = "next";
    EXPECT_TRUE(so->flush());
    EXPECT_EQ(object(store, "http://h/m.swf", "x")->data, "next");
}

TEST_F(SharedObjectStorageTest, TheOlderUnescapedFileMovesToItsNewPlace)
{
    SharedObjectStorage store = storage();
    SharedObjectPaths paths;
    // Resolved first only to learn both spellings of the path; the accented letter makes the
    // escaped and the unescaped one differ.
    ASSERT_TRUE(store.resolvePaths(remote("http://h/caf\xc3\xa9.swf"), nullptr, "x", true, false, paths));
    EXPECT_NE(paths.unescapedRoot0File, paths.root0File);
    // Used only to produce the data part; it has no paths and is never flushed.
    BytesObject maker;
    maker.name = "x";
    maker.data = "moved";
    SharedObjectBytes data;
    maker.writeData(data);
    SharedObjectBytes image = buildSharedObjectFile("x", 0, data, "");
    // An output stream does not create missing folders, so the parent has to exist first.
    fs::create_directories(fs::path(paths.unescapedRoot0File).parent_path());
    std::ofstream(paths.unescapedRoot0File, std::ios::binary) << std::string(image.begin(), image.end());
    auto so = object(store, "http://h/caf\xc3\xa9.swf", "x");
    EXPECT_EQ(so->data, "moved");
    EXPECT_FALSE(fs::exists(paths.unescapedRoot0File));
    // The file was found under root zero, and its new place is under root one.
    EXPECT_TRUE(fs::exists(so->paths.root1File));
}

// A movie's new folder starts as a link to the older folder beside it named after the program, so
// that what an earlier release stored there is read; an existing folder, or no older one, is left
// as it is.
TEST_F(SharedObjectStorageTest, ANewFolderLinksToTheOlderFolderOfTheProgram)
{
    SharedObjectStorage store = storage();
    store.setOlderFolderName("course.swf");
    SharedObjectPaths paths;
    // Must not leave a folder for m.swf behind: an existing folder is not replaced by a link, and
    // the link check below would fail.
    ASSERT_TRUE(store.resolvePaths(remote("http://h/dir/m.swf"), nullptr, "x", false, false, paths));
    const fs::path older = fs::path(store.storageRoot(1)) / "h" / "dir" / "course.swf";
    fs::create_directories(older);
    BytesObject maker;
    maker.name = "x";
    maker.data = "kept";
    SharedObjectBytes data;
    maker.writeData(data);
    SharedObjectBytes image = buildSharedObjectFile("x", 0, data, "");
    std::ofstream(older / "x.sol", std::ios::binary) << std::string(image.begin(), image.end());
    auto so = object(store, "http://h/dir/m.swf", "x");
    EXPECT_EQ(so->data, "kept");
    EXPECT_TRUE(fs::is_symlink(fs::path(so->paths.root1File).parent_path()));
    // Another movie of the site whose folder exists keeps its own.
    const fs::path own = fs::path(store.storageRoot(1)) / "h" / "dir" / "n.swf";
    // Made before the object is resolved, so the storage finds a folder there. The empty data
    // below shows that the older folder's "x" was not read through a link.
    fs::create_directories(own);
    auto other = object(store, "http://h/dir/n.swf", "x");
    EXPECT_EQ(other->data, "");
    EXPECT_FALSE(fs::is_symlink(own));
}

TEST_F(SharedObjectStorageTest, DeleteAllAndDiskUsageCoverTheSite)
{
    SharedObjectList list(std::make_unique<SharedObjectStorage>(documents));
    // The list takes ownership and returns a plain pointer, valid while the list holds the object.
    // The cast holds because object() makes only BytesObject.
    auto* a = static_cast<BytesObject*>(list.add(object(list.storage(), "http://h/m.swf", "a")));
    auto* b = static_cast<BytesObject*>(list.add(object(list.storage(), "http://other/m.swf", "b")));
    a->data = "aaaa";
    b->data = "bbbb";
    ASSERT_TRUE(a->flush());
    ASSERT_TRUE(b->flush());
    // Usage is the sum of the file sizes of the given site, so the file of the other host is not
    // counted.
    int32_t usage = list.diskUsage("http://h/");
    EXPECT_EQ(usage, static_cast<int32_t>(fs::file_size(a->paths.root1File)));
    list.deleteAll("http://h/");
    EXPECT_FALSE(fs::exists(a->paths.root1File));
    EXPECT_TRUE(fs::exists(b->paths.root1File));
    // The object keeps its data in memory and is marked dirty, since its file no longer matches
    // it; service() below then writes the file again.
    EXPECT_TRUE(a->dirty);
    EXPECT_FALSE(b->dirty);
    EXPECT_EQ(list.diskUsage("http://h/"), 0);
    list.service(1);
    EXPECT_TRUE(fs::exists(a->paths.root1File));
    EXPECT_EQ(list.find(a->key, true, false), a);
    // The key alone is not enough: with the last flag changed, the same object is not a match.
    EXPECT_EQ(list.find(a->key, true, true), nullptr);
}

TEST_F(SharedObjectStorageTest, DeletingASiteSparesTheApplicationsOwnFolder)
{
    SharedObjectList list(std::make_unique<SharedObjectStorage>(documents));
    SharedObjectOrigin own = remote("file:///vol/app/main.swf");
    own.sandbox = 1;
    // Both movies are stored below the shared "localhost" folder, so the list has to know the
    // application's origin to leave its part out of the count and the deletion.
    list.storage().setApplicationOrigin(own);
    SharedObjectOrigin other = remote("file:///vol/other/m.swf");
    other.sandbox = 1;
    auto* mine = static_cast<BytesObject*>(list.add(object(list.storage(), own, "prefs")));
    auto* theirs = static_cast<BytesObject*>(list.add(object(list.storage(), other, "x")));
    mine->data = "mine";
    theirs->data = "theirs";
    ASSERT_TRUE(mine->flush());
    ASSERT_TRUE(theirs->flush());
    EXPECT_EQ(list.diskUsage("file:///local"), static_cast<int32_t>(fs::file_size(theirs->paths.root1File)));
    list.deleteAll("file:///local");
    EXPECT_TRUE(fs::exists(mine->paths.root1File));
    EXPECT_FALSE(fs::exists(theirs->paths.root1File));
}

} // namespace
} // namespace tapestry
