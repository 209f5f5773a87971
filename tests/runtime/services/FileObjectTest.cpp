#include "runtime/services/FileObject.h"

#include "runtime/foundation/containers/LumenFileString.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/services/FileResults.h"
#include "tests/support/QueuePlayer.h"
#include "tests/support/TempDataRoot.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tapestry {
namespace {

namespace fs = std::filesystem;

// Runs the call and gives the error of its result as "kind id detail", or "ok".
template <class Call> std::string outcome(Call call)
{
    auto result = call();
    if (result)
        return "ok";
    const FileError& error = result.error();
    static const char* kinds[] = { "Argument", "IllegalOperation", "Security", "IO", "Range" };
    return std::string(kinds[error.kind()]) + " " + std::to_string(error.id())
        + (error.detail().empty() ? "" : " " + error.detail());
}

struct Recorder final : FileEventListener {
    void onComplete() override { events.push_back("complete"); }
    void onIOError(int32_t id) override { events.push_back("ioError " + std::to_string(id)); }
    void onDirectoryListing(const std::vector<std::string>& paths) override
    {
        events.push_back("directoryListing " + std::to_string(paths.size()));
    }
    std::vector<std::string> events;
};

class Files : public TempDataRootTest {
protected:
    void TearDown() override
    {
        registry.shutdownPlayer(&player);
        waitUntil([&] {
            registry.reapFinished(nullptr);
            return !findCancelledNetworkASync(registry, registry.lastId());
        });
        TempDataRootTest::TearDown();
    }

    FileObject& file(const std::string& relative, int32_t flags = 8)
    {
        auto made = std::make_unique<FileObject>();
        made->setFileInfo(path(relative), flags, 0);
        made->setListener(&recorder);
        m_files.push_back(std::move(made));
        return *m_files.back();
    }

    tbgc::test::ScopedHeap heap;
    ASyncManager registry;
    QueuePlayer player { registry };
    SandboxPrivilegeHook hook { kFileSandboxApplication };
    FileEnvironment env { &m_fs, &hook, &player, &registry };
    Recorder recorder;
    std::vector<std::unique_ptr<FileObject>> m_files;
};

TEST_F(Files, AccessChecksFollowTheFlagsAndTheSandbox)
{
    struct Case {
        int32_t sandbox;
        int32_t storedFlags; // the byte as the record holds it (no bits added)
        const char* read;
        const char* write;
    } cases[] = {
        // Set by _setFileInfo: always readable; writes by origin.
        { kFileSandboxApplication, 8 | 15, "ok", "ok" },
        { kFileSandboxApplication, 64 | 15, "ok", "Security 0 fileWriteResource" },
        { kFileSandboxRuntime, 64 | 15, "ok", "ok" },
        { kFileSandboxRemote, 16 | 15, "ok", "Security 0 fileAppstore" },
        { kFileSandboxRemote, 32 | 15, "ok", "Security 0 fileTemp" },
        // Without flag 1 the read check asks by origin; without flags 1 and 8 writes are free.
        { kFileSandboxRemote, 32, "Security 0 fileTemp", "ok" },
        { kFileSandboxRemote, 16, "Security 0 fileAppstore", "ok" },
        { kFileSandboxApplication, 64, "ok", "ok" },
        { kFileSandboxApplication, 64 | 8, "ok", "Security 0 fileWriteResource" },
        { kFileSandboxLocalTrusted, 64, "Security 0 fileRead", "ok" },
        { kFileSandboxRemote, 0, "Security 0 fileRead", "ok" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sandbox) + " flags " + std::to_string(c.storedFlags));
        FileObject& f = file("x");
        f.setRecordFlags(static_cast<uint8_t>(c.storedFlags));
        hook.setSandbox(c.sandbox);
        EXPECT_EQ(outcome([&] { return f.readCheck(hook); }), c.read);
        EXPECT_EQ(outcome([&] { return f.writeCheck(hook); }), c.write);
    }
    FileObject& set = file("y", 64);
    EXPECT_EQ(set.flags(), 64 | 15);
    EXPECT_EQ(set.name(), "y");
    FileObject none;
    EXPECT_EQ(outcome([&] { return none.readCheck(hook); }), "IllegalOperation 2037");
    EXPECT_EQ(outcome([&] { return none.writeCheck(hook); }), "IllegalOperation 2037");
    EXPECT_EQ(outcome([&] { return none.pathCheck(hook); }), "IllegalOperation 2037");
}

TEST_F(Files, CopyAndMoveRefuseTheSourceItselfAndItsAncestors)
{
    fs::create_directories(path("a/b"));
    writeFile("a/b/f.txt", "data");
    writeFile("other.txt", "other");
    FileObject& source = file("a/b");
    for (const char* target : { "a/b", "a", "a/./b/", "" }) {
        SCOPED_TRACE(target);
        EXPECT_EQ(outcome([&] { return source.copyTo(env, &file(target), true); }), "IO 3014");
        EXPECT_EQ(outcome([&] { return source.moveTo(env, &file(target), true); }), "IO 3014");
    }
    EXPECT_EQ(readFile("a/b/f.txt"), "data");

    FileObject& f = file("a/b/f.txt");
    EXPECT_EQ(outcome([&] { return f.copyTo(env, &file("other.txt"), false); }), "IO 3012");
    EXPECT_EQ(readFile("other.txt"), "other");
    EXPECT_EQ(outcome([&] { return f.copyTo(env, &file("other.txt"), true); }), "ok");
    EXPECT_EQ(readFile("other.txt"), "data");
    EXPECT_EQ(outcome([&] { return f.copyTo(env, nullptr, true); }), "Argument 2007 destination");
    FileObject noPath;
    EXPECT_EQ(outcome([&] { return f.copyTo(env, &noPath, true); }), "IllegalOperation 2037");
    EXPECT_EQ(outcome([&] { return file("missing").copyTo(env, &file("c"), false); }), "IO 3003");
    // A sibling whose name starts like the source is no ancestor.
    EXPECT_EQ(outcome([&] { return file("a/b").copyTo(env, &file("a/bb"), false); }), "ok");
    EXPECT_EQ(readFile("a/bb/f.txt"), "data");
}

TEST_F(Files, DeletingAndListingReportThePlatformErrors)
{
    fs::create_directories(path("full/sub"));
    writeFile("full/one", "1");
    writeFile("plain", "p");
    EXPECT_EQ(outcome([&] { return file("full").deleteDirectory(env, false); }), "IO 3010");
    EXPECT_EQ(outcome([&] { return file("gone").deleteDirectory(env, false); }), "IO 3003");
    EXPECT_EQ(outcome([&] { return file("gone").deleteDirectory(env, true); }), "IO 3003");
    EXPECT_EQ(outcome([&] { return file("gone").deleteFile(env); }), "IO 3003");
    EXPECT_EQ(outcome([&] { return file("gone").moveToTrash(env); }), "IO 3003");
    EXPECT_EQ(outcome([&] { return file("plain").getDirectoryListing(env); }), "IO 3007");
    EXPECT_EQ(outcome([&] { return file("gone").getDirectoryListing(env); }), "IO 3003");

    std::vector<std::string> listed = succeeded(file("full").getDirectoryListing(env));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string> { path("full") + "/one", path("full") + "/sub" }));

    EXPECT_EQ(outcome([&] { return file("full").moveToTrash(env); }), "ok");
    EXPECT_FALSE(fs::exists(path("full")));
    EXPECT_TRUE(fs::exists(fs::path(userDataHome()) / "Trash/files/full/one"));
    hook.setSandbox(kFileSandboxApplication);
    EXPECT_EQ(outcome([&] { return file("plain", 64).deleteFile(env); }), "Security 0 fileWriteResource");
    EXPECT_TRUE(fs::exists(path("plain")));
}

TEST_F(Files, APreventBackupRequestWaitsForTheItemToExist)
{
    FileObject& folder = file("later");
    EXPECT_FALSE(folder.preventBackup(env));
    folder.setPreventBackup(env, true);
    EXPECT_TRUE(folder.preventBackup(env));
    succeeded(folder.createDirectory(env));
    if (!m_fs.isExcludedFromBackup(LumenFileString(path("later"))))
        GTEST_SKIP() << "the temporary volume keeps no extended attributes";
    EXPECT_TRUE(folder.preventBackup(env));
    folder.setPreventBackup(env, false);
    EXPECT_FALSE(m_fs.isExcludedFromBackup(LumenFileString(path("later"))));
}

TEST_F(Files, AsynchronousOperationsReportOnceAndCancelSilencesThem)
{
    writeFile("f", "x");
    FileObject& f = file("f");
    succeeded(f.copyToAsync(env, &file("g"), false));
    EXPECT_EQ(outcome([&] { return f.deleteFileAsync(env); }), "IllegalOperation 2037");
    ASSERT_TRUE(waitUntil([&] {
        player.drain();
        return !recorder.events.empty();
    }));
    EXPECT_EQ(recorder.events, std::vector<std::string> { "complete" });
    EXPECT_EQ(readFile("g"), "x");
    EXPECT_FALSE(f.hasPendingOperation());

    // Cancelled: it still runs, but nothing is reported; a new one is accepted at once.
    recorder.events.clear();
    succeeded(file("g").deleteFileAsync(env));
    FileObject& g = *m_files.back();
    g.cancel();
    succeeded(file("missing").getDirectoryListingAsync(env));
    succeeded(f.deleteDirectoryAsync(env, false)); // f is a file: rmdir fails
    ASSERT_TRUE(waitUntil([&] {
        player.drain();
        return recorder.events.size() == 2;
    }));
    EXPECT_EQ(recorder.events, (std::vector<std::string> { "ioError 3003", "ioError 3007" }));
    EXPECT_FALSE(fs::exists(path("g")));

    // Copy onto its own folder fails on the worker with 3014.
    recorder.events.clear();
    fs::create_directories(path("d/e"));
    succeeded(file("d/e").copyToAsync(env, &file("d"), true));
    ASSERT_TRUE(waitUntil([&] {
        player.drain();
        return !recorder.events.empty();
    }));
    EXPECT_EQ(recorder.events, std::vector<std::string> { "ioError 3014" });
    EXPECT_TRUE(fs::exists(path("d/e")));
}

TEST_F(Files, TrashingKeepsTheItemInTheUsersTrashOrElseDeletesIt)
{
    const fs::path trashed = fs::path(userDataHome()) / "Trash/files";
    writeFile("kept", "k");
    succeeded(file("kept").moveToTrashAsync(env));
    ASSERT_TRUE(waitUntil([&] {
        player.drain();
        return !recorder.events.empty();
    }));
    EXPECT_EQ(recorder.events, std::vector<std::string> { "complete" });
    EXPECT_FALSE(fs::exists(path("kept")));
    EXPECT_TRUE(fs::exists(trashed / "kept"));

    // Where no trash can be made, the item still goes: nothing is left at the path.
    fs::remove_all(userDataHome());
    writeFile("user-share", "a file where the folder would be");
    writeFile("lost", "l");
    EXPECT_EQ(outcome([&] { return file("lost").moveToTrash(env); }), "ok");
    EXPECT_FALSE(fs::exists(path("lost")));
}

TEST_F(Files, BrowsingReportsUnsupportedBeforeReturning)
{
    FileObject& f = file("x");
    f.browse(false);
    EXPECT_TRUE(recorder.events.empty());
    f.browse(true);
    EXPECT_EQ(recorder.events, std::vector<std::string> { "ioError 3230" });
}

TEST_F(Files, StaticNativesGiveTheDirectoriesTemporaryItemsAndUrls)
{
    EXPECT_EQ(succeeded(FileStatics::userDirectory(m_fs)), m_root.string());
    EXPECT_EQ(succeeded(FileStatics::documentsDirectory(m_fs)), path("Documents"));
    EXPECT_EQ(succeeded(FileStatics::applicationStorageDirectory(m_fs, "A", "P")),
        path("Application Support/A.P/Local Store"));
    EXPECT_EQ(
        succeeded(FileStatics::applicationStorageDirectory(m_fs, "A", "")), path("Application Support/A/Local Store"));
    EXPECT_EQ(succeeded(FileStatics::rootDirectories(m_fs, hook)), std::vector<std::string> { "/" });

    std::string temp = succeeded(FileStatics::createTempFile(m_fs, hook));
    std::string folder = succeeded(FileStatics::createTempDirectory(m_fs, hook));
    struct stat info { };
    ASSERT_EQ(::stat(temp.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_EQ(fs::path(temp).filename().string().rfind("LumenTmp.", 0), 0u);
    EXPECT_EQ(fs::path(temp).parent_path(), fs::temp_directory_path());
    fs::remove(temp);
    fs::remove(folder);
    FileObject bundle(path("bundle"));
    EXPECT_EQ(succeeded(FileStatics::applicationResourceDirectory(hook, &bundle)), path("bundle"));
    EXPECT_EQ(outcome([&] { return FileStatics::applicationResourceDirectory(hook, nullptr); }),
        "Argument 2007 fileReference");
    hook.setSandbox(kFileSandboxRemote);
    EXPECT_EQ(outcome([&] { return FileStatics::createTempFile(m_fs, hook); }), "Security 0 fileWrite");
    EXPECT_EQ(outcome([&] { return FileStatics::applicationResourceDirectory(hook, &bundle); }), "Security 0 file");

    for (uint32_t flags : { 0u, FileStatics::kNewerFileUrlFlag }) {
        SCOPED_TRACE(flags);
        std::string url = succeeded(FileStatics::urlFromPath(m_fs, "/a b/c#d;e", flags));
        EXPECT_EQ(url.rfind("file:///a%20b/c%23d", 0), 0u) << url;
        EXPECT_EQ(succeeded(FileStatics::pathFromUrl(url, flags)), "/a b/c#d;e");
        EXPECT_EQ(succeeded(FileStatics::pathFromUrl("file:///x/y%3Fz", flags)), "/x/y?z");
    }
    EXPECT_EQ(succeeded(FileStatics::urlFromPath(m_fs, "/dir/", 0)), "file:///dir");
}

} // namespace
} // namespace tapestry
