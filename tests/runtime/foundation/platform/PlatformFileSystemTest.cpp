/*
 * Exercises PlatformFileSystem on real files below a temporary data root, checking both what a
 * call answers and the error id it leaves in lastError. The fixture supplies m_fs, m_root and the
 * helpers path, writeFile and readFile, so many results are read back through the standard library
 * and not through the class under test. Error ids are read straight after the failing call, before
 * another call can replace them. The check that needs a user without root's rights runs in a
 * forked child, and the errno table is tested without touching the disk.
 */
#include "runtime/foundation/platform/PlatformFileSystem.h"

#include "runtime/foundation/platform/FileUrls.h"
#include "tests/support/TempDataRoot.h"

#include <fstream>
#include <functional>
#include <grp.h>
#include <map>
#include <memory>
#include <pwd.h>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tapestry {
namespace {

using PlatformFileSystemTest = TempDataRootTest;

// Runs the check in a child process that has dropped root for the user "nobody"; the child's result
// is the check's. Skips when the tests do not run as root.
bool runAsNobody(const std::function<bool()>& check)
{
    // The entry is looked up before the fork and used unchecked in the child, so a caller must
    // first know that the user exists; REQUIRE_ROOT tests that.
    struct passwd* nobody = getpwnam("nobody");
    pid_t child = fork();
    if (child == 0) {
        // The order matters: groups and group id can be changed only while the process still has
        // root's rights, which setuid gives up. The chain stops at the first failure, and then the
        // check does not run at all.
        bool dropped = setgroups(0, nullptr) == 0 && setgid(nobody->pw_gid) == 0 && setuid(nobody->pw_uid) == 0;
        // The exit code is the child's only message to the test, so a check must return its
        // verdict; a gtest expectation failing in the child would not reach the parent. _exit
        // skips the exit handlers and stdio buffers that the child inherited from the test
        // program.
        _exit(dropped && check() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit code and counts as a failed check.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, which has
// to be the test itself.
#define REQUIRE_ROOT()                                                                                                 \
    if (geteuid() != 0 || !getpwnam("nobody"))                                                                         \
    GTEST_SKIP() << "needs root to drop privileges"

TEST_F(PlatformFileSystemTest, OpenReportsTheFileErrorIds)
{
    std::filesystem::create_directories(path("folder"));
    // Linux lets a directory be opened for reading, so a successful system open is not enough
    // here: a folder must still give null and an error id.
    EXPECT_EQ(m_fs.openFile(path("folder"), kFileOpenRead), nullptr);
    EXPECT_EQ(m_fs.lastError(), kFileErrorNotPermitted);

    EXPECT_EQ(m_fs.openForRead(path("missing")), nullptr);
    EXPECT_EQ(m_fs.lastError(), kFileErrorNotFound);

    EXPECT_EQ(m_fs.openFile(path("x"), kFileOpenRead | kFileOpenCreate), nullptr) << "create needs write";
    std::unique_ptr<PlatformFile> created(m_fs.openFile(path("new"), kFileOpenWrite | kFileOpenCreate));
    ASSERT_TRUE(created);
    EXPECT_TRUE(std::filesystem::exists(path("new")));

    writeFile("full", "content");
    std::unique_ptr<PlatformFile> truncated(m_fs.openFile(path("full"), kFileOpenWrite | kFileOpenTruncate));
    ASSERT_TRUE(truncated);
    // Starts at -1 so that the 0 expected below proves getSize wrote its result.
    int64_t size = -1;
    truncated->getSize(&size);
    EXPECT_EQ(size, 0);
    // The handle is still open here, so the truncation has to happen on opening and not on
    // closing.
    EXPECT_EQ(readFile("full"), "");
}

TEST_F(PlatformFileSystemTest, SeekReadAndWriteKeepTheFilesPosition)
{
    std::unique_ptr<PlatformFile> file(m_fs.openFile(path("f"), kFileOpenRead | kFileOpenWrite | kFileOpenCreate));
    ASSERT_TRUE(file);
    int64_t position = 99;
    // The file is empty, so one byte before its end lies before its start. The failed seek still
    // writes the position, replacing the 99 with the unchanged 0, and the error id is kept by the
    // file object itself.
    EXPECT_FALSE(file->seek(-1, kSeekFromEnd, &position));
    EXPECT_EQ(position, 0);
    EXPECT_EQ(file->lastError(), kFileErrorIO);

    char buffer[16];
    int64_t count = -1;
    // Reading at the end of the file is a success with a count of 0, so callers must tell the end
    // by the count and not by the return value.
    EXPECT_TRUE(file->read(buffer, sizeof(buffer), &count));
    EXPECT_EQ(count, 0);

    // Seeking past the end is allowed. The write then leaves a gap that reads as zeros: ten zero
    // bytes and "AB" make 12 bytes.
    ASSERT_TRUE(file->seek(10, kSeekFromStart, &position));
    ASSERT_TRUE(file->write("AB", 2));
    EXPECT_EQ(readFile("f"), std::string(10, '\0') + "AB");
    ASSERT_TRUE(file->append("CD", 2));
    file->getPosition(&position);
    // The append moves the position to the new end: 12 + 2 = 14.
    EXPECT_EQ(position, 14);
    // 14 - 3 = 11, the offset of 'B'. The read asks for 16 bytes and gets the three that are left,
    // which is still a success.
    ASSERT_TRUE(file->seek(-3, kSeekFromEnd, &position));
    EXPECT_TRUE(file->read(buffer, sizeof(buffer), &count));
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)), "BCD");
    ASSERT_TRUE(file->seek(4, kSeekFromStart, &position));
    // truncate takes no length: it cuts at the current position, which the seek has put at 4.
    EXPECT_TRUE(file->truncate());
    EXPECT_EQ(readFile("f").size(), 4u);
}

TEST_F(PlatformFileSystemTest, WritesToAFullOrReadOnlyPlaceFail)
{
    // Linux's /dev/full can be opened for writing but fails writes with ENOSPC, which gives a full
    // disk without filling one. The error must come from write itself, not later from closing.
    std::unique_ptr<PlatformFile> full(m_fs.openFile("/dev/full", kFileOpenWrite));
    ASSERT_TRUE(full);
    EXPECT_FALSE(full->write("data", 4));
    EXPECT_EQ(full->lastError(), kFileErrorNoSpace);

    writeFile("readonly", "keep");
    std::unique_ptr<PlatformFile> reading(m_fs.openForRead(path("readonly")));
    ASSERT_TRUE(reading);
    EXPECT_FALSE(reading->write("lost", 4));
    EXPECT_EQ(readFile("readonly"), "keep");
}

TEST_F(PlatformFileSystemTest, AccessForAnotherUser)
{
    REQUIRE_ROOT();
    // Mode 0644 lets another user read the file but not write it, and 0755 on the root folder lets
    // that user reach the file but not create one beside it. The fixture's own modes might block
    // the path altogether.
    writeFile("mine", "root's");
    ::chmod(path("mine").c_str(), 0644);
    ::chmod(m_root.c_str(), 0755);
    std::string file = path("mine");
    std::string inside = path("new-file");
    EXPECT_TRUE(runAsNobody([&] {
        PlatformFileSystem fs;
        // The answers used in this test are 0 for a missing item, 2 for one that can be read but
        // not written, and 3 for one open to both.
        bool readOnly = fs.getAccess(file) == 2;
        bool appendDenied = !fs.openForAppend(file, false) && fs.lastError() == kFileErrorAccessDenied;
        bool createFailed = !fs.openForAppend(inside, false);
        return readOnly && appendDenied && createFailed;
    }));
    // The child has its own copy of memory but shares the disk, so a write that slipped through
    // would show here.
    EXPECT_EQ(readFile("mine"), "root's");
    EXPECT_EQ(m_fs.getAccess(file), 3);
    EXPECT_EQ(m_fs.getAccess(path("none")), 0);
}

TEST_F(PlatformFileSystemTest, CopyAndMoveRefuseAnExistingDestinationUnlessOverwriting)
{
    writeFile("a", "first");
    writeFile("b", "second");
    EXPECT_FALSE(m_fs.copyItem(path("a"), path("b"), false));
    EXPECT_EQ(m_fs.lastError(), kFileErrorDestinationExists);
    EXPECT_TRUE(m_fs.copyItem(path("a"), path("b"), true));
    EXPECT_EQ(readFile("b"), "first");

    std::filesystem::create_directories(path("tree/sub"));
    writeFile("tree/sub/leaf", "leaf");
    // The copy takes the whole tree and also makes the missing parent folder "deep".
    EXPECT_TRUE(m_fs.copyItem(path("tree"), path("deep/copy"), false));
    EXPECT_EQ(readFile("deep/copy/sub/leaf"), "leaf");
    // With overwriting on, a plain file may replace a folder that has content: "deep/copy" was a
    // tree and is now a file.
    EXPECT_TRUE(m_fs.moveItem(path("a"), path("deep/copy"), true));
    EXPECT_EQ(readFile("deep/copy"), "first");
    EXPECT_FALSE(std::filesystem::exists(path("a")));

    // The move above took "a" away, so this fails on the missing source although the destination
    // is free.
    EXPECT_FALSE(m_fs.moveItem(path("a"), path("c"), false));
    EXPECT_EQ(m_fs.lastError(), kFileErrorNotFound);
    // The new name comes first and is a bare name; the item stays in its own folder, so "b"
    // becomes "renamed" beside it.
    EXPECT_TRUE(m_fs.renameItem("renamed", path("b")));
    EXPECT_EQ(readFile("renamed"), "first");
    // deleteItem removes a folder with its content, and a second call has nothing left to find.
    EXPECT_TRUE(m_fs.deleteItem(path("tree")));
    EXPECT_FALSE(m_fs.deleteItem(path("tree")));
    EXPECT_EQ(m_fs.lastError(), kFileErrorNotFound);
}

TEST_F(PlatformFileSystemTest, DirectoriesAreCreatedStepByStepAndListedOneLevelDeep)
{
    writeFile("file", "x");
    // Cleared first, so the 0 expected below shows that a failed createDirectory leaves lastError
    // alone. Callers have to go by the return value.
    m_fs.setLastError(0);
    EXPECT_FALSE(m_fs.createDirectory(path("file/sub")));
    EXPECT_EQ(m_fs.lastError(), 0);
    EXPECT_TRUE(m_fs.createDirectory(path("one/two/three")));
    EXPECT_TRUE(m_fs.isDirectory(path("one/two/three")));

    DirectoryEntry entry;
    // An empty folder also gives null, so null does not by itself mean that the folder could not
    // be read.
    EXPECT_EQ(m_fs.openDirectory(path("one/two/three"), &entry), nullptr);
    writeFile("one/leaf", "");
    DirectoryEnumerator* listing = m_fs.openDirectory(path("one"), &entry);
    ASSERT_TRUE(listing);
    // Opening has already filled in the first entry. The map starts with it, because a loop over
    // nextDirectoryEntry alone would lose one.
    std::map<std::string, bool> seen { { entry.name.text(), entry.isDirectory } };
    while (m_fs.nextDirectoryEntry(listing, &entry))
        seen[entry.name.text()] = entry.isDirectory;
    m_fs.closeDirectory(listing);
    // The map makes the test independent of the order the system lists in. "three" is absent
    // because it lies a level deeper, and "." and ".." are left out too.
    EXPECT_EQ(seen, (std::map<std::string, bool> { { "leaf", false }, { "two", true } }));

    EXPECT_FALSE(m_fs.deleteDirectory(path("one")));
    EXPECT_EQ(m_fs.lastError(), kFileErrorNotEmpty);
    EXPECT_TRUE(m_fs.deleteDirectoryTree(path("one")));
    EXPECT_FALSE(m_fs.exists(path("one")));
}

TEST_F(PlatformFileSystemTest, LinksAndCanonicalPaths)
{
    std::filesystem::create_directories(path("Data/Inner"));
    writeFile("Data/Inner/File.txt", "x");
    // The first argument is the text stored in the link, the second is where the link goes. A
    // relative target is resolved from the link's folder, here the data root.
    EXPECT_TRUE(m_fs.createSymbolicLink("Data/Inner", path("link")));
    EXPECT_TRUE(m_fs.isSymbolicLink(path("link")));
    LumenFileString target;
    // This gives the stored text as it stands, while canonicalPath below follows the link to a
    // full path.
    EXPECT_TRUE(m_fs.readSymbolicLink(path("link"), &target));
    EXPECT_EQ(target.text(), "Data/Inner");

    LumenFileString link(path("link"));
    EXPECT_TRUE(m_fs.canonicalPath(&link));
    EXPECT_EQ(link.text(), path("Data/Inner"));
    // The string is rewritten in place, with the spelling found on disk: "data" becomes "Data",
    // "." goes, "INNER/.." cancels out, and "file.TXT" becomes "File.txt".
    LumenFileString loose(path("data/./INNER/../Inner/file.TXT"));
    EXPECT_TRUE(m_fs.canonicalPath(&loose));
    EXPECT_EQ(loose.text(), path("Data/Inner/File.txt"));
    LumenFileString missing(path("Data/nothing"));
    EXPECT_FALSE(m_fs.canonicalPath(&missing));

    // Deleting through the link removes the link alone; its target folder must survive.
    EXPECT_TRUE(m_fs.deleteDirectory(path("link")));
    EXPECT_TRUE(m_fs.isDirectory(path("Data/Inner")));
}

TEST_F(PlatformFileSystemTest, UrlsAndPathsConvertBothWays)
{
    struct Case {
        const char* url;
        const char* path; // null: refused
    };
    // Escapes are decoded before dot segments are resolved: "/data/%2e%2e/%2E%2E/etc" turns into
    // "/data/../../etc", and the ".." too many stays at the root, giving "/etc". An escaped zero
    // byte is refused, since system calls would end the path there. '?' and '#' stay part of the
    // path.
    const Case cases[] = {
        { "file:///a/b%20c", "/a/b c" },
        { "file://localhost/a/b/", "/a/b" },
        { "file:///data/root/../../etc/passwd", "/etc/passwd" },
        { "file:///data/%2e%2e/%2E%2E/etc", "/etc" },
        { "file:///a//b/./c", "/a/b/c" },
        { "file:///a%00b", nullptr },
        { "file:///caf%C3%A9?x#y", "/café?x#y" },
    };
    for (const Case& c : cases) {
        LumenFileString path;
        bool converted = m_fs.urlToPath(c.url, &path);
        EXPECT_EQ(converted, c.path != nullptr) << c.url;
        if (c.path) {
            EXPECT_EQ(path.text(), c.path) << c.url;
        }
    }

    LumenFileString url;
    m_fs.pathToFileUrl("/", &url);
    EXPECT_EQ(url.text(), "file:///");
    // A trailing slash is dropped, except for the root above, which consists of nothing else.
    m_fs.pathToFileUrl("/some dir/", &url);
    EXPECT_EQ(url.text(), "file:///some%20dir");
    // ';', '?' and '#' would otherwise act as URL syntax, so they are escaped. The é is two bytes
    // in UTF-8 and becomes %C3%A9.
    m_fs.pathToUrl("/a;b?c#d é", &url);
    EXPECT_EQ(url.text(), "file:///a%3Bb%3Fc%23d%20%C3%A9");
    LumenFileString back;
    EXPECT_TRUE(m_fs.urlToPathEscaped(url, &back));
    EXPECT_EQ(back.text(), "/a;b?c#d é");
}

TEST_F(PlatformFileSystemTest, SpecialFoldersAndTemporaryItemsLiveUnderTheDataRoot)
{
    LumenFileString folder;
    m_fs.documentsDirectory(&folder);
    EXPECT_EQ(folder.text(), path("Documents"));
    // The application's name leaves no trace in the answer.
    m_fs.applicationStorageRoot(&folder, "app");
    EXPECT_EQ(folder.text(), path("Application Support"));
    m_fs.homeDirectory(&folder);
    EXPECT_EQ(folder.text(), m_root.string());
    m_fs.playerTempDirectory(&folder);
    EXPECT_EQ(folder.text(), path("tmp/.vexor/Lumen_Player"));

    LumenFileString temp;
    ASSERT_TRUE(m_fs.createTempFile(&temp));
    // rfind with a start of 0 can match only at the beginning, so this is a prefix test; the rest
    // of the name varies.
    EXPECT_EQ(temp.text().rfind(path("tmp/LumenTmp."), 0), 0u) << temp.text();
    struct stat info;
    ASSERT_EQ(::stat(temp.utf8(), &info), 0);
    // The mask drops the file type bits. Others may read the file, unlike one fresh from mkstemp,
    // which has mode 0600.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    ASSERT_TRUE(m_fs.createTempDirectoryIn(path("mine"), &temp));
    EXPECT_TRUE(m_fs.isDirectory(temp));

    PlatformFile* scratch = m_fs.openTempFile();
    ASSERT_TRUE(scratch);
    // The path is copied out because the object is gone when the file's absence is checked.
    std::string scratchPath = scratch->path().text();
    EXPECT_TRUE(std::filesystem::exists(scratchPath));
    // Deleting the object removes its file as well, so a scratch file lasts exactly as long as its
    // owner.
    delete scratch;
    EXPECT_FALSE(std::filesystem::exists(scratchPath));

    LumenFileString logs;
    EXPECT_TRUE(m_fs.logDirectory(&logs));
    EXPECT_TRUE(m_fs.isDirectory(path("Documents/Logs")));
}

// The original path that a .trashinfo file names, unescaped.
std::string trashedFrom(const std::filesystem::path& info)
{
    std::ifstream in(info);
    std::string line;
    while (std::getline(in, line)) {
        // The key counts only at the start of a line; its five characters are cut off before
        // decoding. A file without such a line, or one that cannot be opened, gives an empty
        // string.
        if (line.rfind("Path=", 0) == 0)
            return percentDecode(line.substr(5));
    }
    return {};
}

TEST_F(PlatformFileSystemTest, TrashedItemsLandInTheUsersTrashAndCanBeRestored)
{
    namespace fs = std::filesystem;
    // The space, '#' and '?' need escaping in the info file but must stay as they are in the
    // trashed file's name.
    writeFile("my file#1?.txt", "first");
    fs::create_directories(path("sub/my file#1?.txt/inner"));
    writeFile("sub/my file#1?.txt/inner/data", "second");

    ASSERT_TRUE(m_fs.moveToTrash(path("my file#1?.txt")));
    // The same name from another folder forces a clash, and the "./" and the trailing slash must
    // not end up in the item's name or recorded path.
    ASSERT_TRUE(m_fs.moveToTrash(path("sub/./my file#1?.txt/")));
    EXPECT_FALSE(fs::exists(path("my file#1?.txt")));
    EXPECT_FALSE(fs::exists(path("sub/my file#1?.txt")));

    // Both keep their name, the second with a number that makes it unique.
    const fs::path trash = fs::path(userDataHome()) / "Trash";
    EXPECT_EQ(fs::status(trash).permissions() & fs::perms::all, fs::perms::owner_all);
    std::ifstream first(trash / "files/my file#1?.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), "first");
    // The number goes behind the whole name, extension included, and the folder arrives with its
    // content.
    EXPECT_TRUE(fs::exists(trash / "files/my file#1?.txt.2/inner/data"));
    std::ifstream info(trash / "info/my file#1?.txt.trashinfo");
    std::string text(std::istreambuf_iterator<char>(info), {});
    // The slashes of the path stay plain while space, '#' and '?' are escaped. The date is matched
    // by its shape because its value changes with each run.
    EXPECT_TRUE(std::regex_match(text,
        std::regex("\\[Trash Info\\]\nPath=" + m_root.string()
            + "/my%20file%231%3F\\.txt\n"
              "DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
        << text;

    // Restoring, as a desktop does: each item goes back to the path its info file names.
    for (const auto& entry : fs::directory_iterator(trash / "info")) {
        // stem drops just the last extension, so "my file#1?.txt.2.trashinfo" gives "my
        // file#1?.txt.2", the name under "files".
        fs::path name = entry.path().stem();
        fs::rename(trash / "files" / name, trashedFrom(entry.path()));
    }
    EXPECT_EQ(readFile("my file#1?.txt"), "first");
    EXPECT_EQ(readFile("sub/my file#1?.txt/inner/data"), "second");

    EXPECT_FALSE(m_fs.moveToTrash(path("gone")));
    EXPECT_EQ(m_fs.lastError(), kFileErrorNotFound);
    // A trash that cannot be made takes nothing, and the item stays.
    fs::remove_all(userDataHome());
    // A plain file in the way stops root too, which permission bits would not do.
    writeFile("user-share", "a file where the folder would be");
    EXPECT_FALSE(m_fs.moveToTrash(path("my file#1?.txt")));
    EXPECT_EQ(readFile("my file#1?.txt"), "first");
}

TEST_F(PlatformFileSystemTest, QueriesOfTimesSizesAndVolumes)
{
    writeFile(".hidden", "12345");
    double created = 0, modified = 0;
    EXPECT_TRUE(m_fs.getTimes(path(".hidden"), &created, &modified));
    // Times are milliseconds since 1970: 1.5e12 falls in 2017, while a present time in seconds
    // would be near 1.7e9 and fail.
    EXPECT_GT(modified, 1.5e12);
    EXPECT_LE(created, modified + 1);
    int64_t size = 0;
    EXPECT_TRUE(m_fs.getFileSize(path(".hidden"), &size));
    EXPECT_EQ(size, 5);
    // A folder counts as 0 bytes here and is not an error.
    EXPECT_TRUE(m_fs.getSizeOrZero(m_root.string(), &size));
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(m_fs.isHidden(path(".hidden")));
    // False can mean "not hidden" or "not there"; lastError tells the two apart.
    EXPECT_FALSE(m_fs.isHidden(path("gone")));
    EXPECT_EQ(m_fs.lastError(), kFileErrorNotFound);
    double freeBytes = 0, total = 0;
    EXPECT_TRUE(m_fs.getVolumeSpace(m_root.string(), &freeBytes, &total));
    EXPECT_GT(total, 0);
    EXPECT_LE(freeBytes, total);
}

TEST(FileErrorFromErrno, MapsTheSystemErrors)
{
    // Several causes share an id: EINVAL, ELOOP and ENAMETOOLONG give 3000, ENOSPC and EDQUOT give
    // 3004. EEXIST and ENOTEMPTY must stay apart, as the copy and folder tests rely on telling
    // them from each other.
    const std::pair<int, int32_t> cases[] = { { EPERM, 3006 }, { ENOENT, 3003 }, { EACCES, 3001 }, { EBUSY, 3013 },
        { EEXIST, 3011 }, { ENOTDIR, 3007 }, { EINVAL, 3000 }, { ELOOP, 3000 }, { ENAMETOOLONG, 3000 },
        { ENOSPC, 3004 }, { EDQUOT, 3004 }, { EROFS, 3008 }, { ENOTEMPTY, 3010 }, { EIO, 2038 } };
    for (auto [error, id] : cases)
        EXPECT_EQ(fileErrorFromErrno(error), id) << error;
}

} // namespace
} // namespace tapestry
