// The root movie's file: what is refused before anything is read (outside the application folder by
// a link, not a regular file, too large, a name too long), the delivery in chunks from one open, and
// the message of a movie whose copy cannot be allocated.
#include "runtime/stage/RootMovieFile.h"
#include "runtime/movie/ScriptPlayer.h"
#include "tests/runtime/stage/StageTestSupport.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/Tags.h"

#include <gtest/gtest.h>

#include <fstream>
#include <zlib.h>

#include <sys/resource.h>
#include <sys/stat.h>

namespace tapestry::test {
namespace {

using moviefile::Compression;
using moviefile::MovieFile;

// A movie of one frame with a background colour and a binary data tag of the given size.
std::vector<uint8_t> movieWithData(int32_t dataSize, Compression compression)
{
    MovieFile movie(23, SRECT { 0, 2000, 0, 2000 }, 12);
    std::vector<uint8_t> data(static_cast<size_t>(dataSize), 0x5a);
    movie.tags()
        .tag(moviefile::kSetBackgroundColor, moviefile::setBackgroundColorBody(0x336699))
        .tag(moviefile::kDefineBinaryData, moviefile::defineBinaryDataBody(1, data))
        .showFrame()
        .end();
    return movie.serialize(compression);
}

class RootMovieFileTest : public ::testing::Test {
protected:
    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    TestPlayer player { &registry, fixture.gc };
    PlatformFileSystem files;
    ScratchFolder outside { "tapestry-root-movie-outside" };
    ScratchFolder bundle { "tapestry-root-movie-bundle" };
};

TEST_F(RootMovieFileTest, WhatCannotBePlayedIsRefusedBeforeItIsRead)
{
    namespace fs = std::filesystem;
    const std::vector<uint8_t> movie = movieWithData(16, Compression::None);
    outside.write("outside.swf", movie);
    bundle.write("inside.swf", movie);
    fs::create_symlink(outside.path / "outside.swf", bundle.path / "link.swf");
    fs::create_symlink(outside.path, bundle.path / "linked");
    fs::create_symlink(bundle.path / "inside.swf", bundle.path / "alias.swf");
    ASSERT_EQ(::mkfifo((bundle.path / "fifo.swf").c_str(), 0600), 0);
    fs::create_directory(bundle.path / "folder.swf");
    std::ofstream(bundle.path / "huge.swf").close();
    // Three gigabytes, sparse.
    fs::resize_file(bundle.path / "huge.swf", uint64_t(3) << 30);
    fs::create_symlink(bundle.path, outside.path / "bundle-link");

    // Ok, or the kind of the failure.
    enum Status { Ok = -1, OutsideFolder = RootMovieError::OutsideFolder, CannotOpen = RootMovieError::CannotOpen };
    struct Case {
        std::string folder;
        std::string path;
        Status status;
        const char* message;
    };
    const std::string root = bundle.path.string();
    const Case cases[] = {
        { root, root + "/inside.swf", Status::Ok, "" },
        // A link that stays in the folder, and a folder reached through a link, are inside.
        { root, root + "/alias.swf", Status::Ok, "" },
        { (outside.path / "bundle-link").string(), (outside.path / "bundle-link" / "inside.swf").string(), Status::Ok,
            "" },
        { root, root + "/link.swf", Status::OutsideFolder, "is outside the application folder" },
        { root, root + "/linked/outside.swf", Status::OutsideFolder, "is outside the application folder" },
        { root, root + "/fifo.swf", Status::CannotOpen, ": it is not a regular file" },
        { root, root + "/folder.swf", Status::CannotOpen, ": it is a folder" },
        { root, root + "/huge.swf", Status::CannotOpen, ": it is larger than 2047 MiB" },
        { root, root + "/missing.swf", Status::CannotOpen, "No such file or directory" },
        { root, root + "/" + std::string(100000, 'a') + ".swf", Status::CannotOpen, "File name too long" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 200));
        RootMovieFile file;
        RootMovieStatus opened = file.open(c.folder, c.path, files);
        EXPECT_EQ(opened ? Status::Ok : static_cast<Status>(opened.error().kind), c.status);
        EXPECT_EQ(file.isOpen(), c.status == Status::Ok);
        if (c.status == Status::Ok) {
            // The signature and the version are read at the open.
            ASSERT_EQ(file.headLength(), RootMovieFile::kHeadSize);
            EXPECT_EQ(std::vector<uint8_t>(file.head(), file.head() + 4),
                std::vector<uint8_t>(movie.begin(), movie.begin() + 4));
            continue;
        }
        ASSERT_FALSE(opened);
        const std::string& message = opened.error().message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message.substr(0, 200);
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
}

TEST_F(RootMovieFileTest, TheMovieIsDeliveredInChunksFromTheOneOpen)
{
    // Each form is larger than a chunk, compressed or not.
    for (Compression compression : { Compression::None, Compression::Zlib, Compression::Lzma }) {
        SCOPED_TRACE(static_cast<int>(compression));
        std::vector<uint8_t> bytes = movieWithData(3 * RootMovieFile::kChunkSize + 123, compression);
        if (compression == Compression::None) {
            ASSERT_GT(bytes.size(), size_t(RootMovieFile::kChunkSize));
        }
        std::string path = bundle.write("root.swf", bytes);
        RootMovieFile file;
        ASSERT_TRUE(file.open(bundle.path.string(), path, files));
        // The file is read from its one open, whatever happens to its name meanwhile.
        std::filesystem::remove(path);
        ScriptPlayer movie(&player);
        movie.setMainMovie(true);
        RootMovieStatus delivered = file.deliver(movie, 23);
        ASSERT_TRUE(delivered) << delivered.error().message;
        EXPECT_TRUE(movie.headerParsed());
        EXPECT_EQ(movie.loadedLength(), movie.declaredLength());
        EXPECT_EQ(movie.framesLoaded(), ScriptPlayer::kAllFramesLoaded);
    }
}

TEST_F(RootMovieFileTest, ADamagedMovieSaysSo)
{
    std::vector<uint8_t> bytes = movieWithData(100, Compression::Zlib);
    // The zlib stream's body is cut into garbage after its first bytes.
    for (size_t i = 20; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 37);
    std::string path = bundle.write("root.swf", bytes);
    RootMovieFile file;
    ASSERT_TRUE(file.open(bundle.path.string(), path, files));
    ScriptPlayer movie(&player);
    RootMovieStatus delivered = file.deliver(movie, 23);
    ASSERT_FALSE(delivered);
    EXPECT_EQ(delivered.error().kind, RootMovieError::Damaged);
    EXPECT_EQ(delivered.error().message, "cannot play " + path + ": the movie's header or body is damaged");
}

// The compressed body of a movie whose header declares nearly 2 GB: zeros, as many as given.
std::vector<uint8_t> compressionBomb(uint64_t zeros)
{
    std::vector<uint8_t> out = { 'C', 'W', 'S', 23, 0x00, 0xff, 0xff, 0x7f };
    z_stream stream {};
    deflateInit(&stream, Z_BEST_SPEED);
    std::vector<uint8_t> input(1 << 20, 0);
    std::vector<uint8_t> buffer(1 << 16);
    for (uint64_t left = zeros; left > 0 || stream.avail_in > 0;) {
        if (stream.avail_in == 0) {
            uint64_t take = std::min<uint64_t>(left, input.size());
            stream.next_in = input.data();
            stream.avail_in = static_cast<uInt>(take);
            left -= take;
        }
        int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        int result = deflate(&stream, flush);
        out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - stream.avail_out));
        if (result == Z_STREAM_END)
            break;
    }
    deflateEnd(&stream);
    return out;
}

// The process's address space in bytes.
uint64_t addressSpace()
{
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Opens the movie, then delivers it with the address space limited to headroom bytes more than the
// process has; 0 when the delivery said the movie is too large for memory (its message is printed).
int deliverUnderLimit(const std::string& path, uint64_t headroom)
{
    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    TestPlayer player { &registry, fixture.gc };
    PlatformFileSystem files;
    RootMovieFile file;
    if (!file.open(std::filesystem::path(path).parent_path().string(), path, files))
        return 2;
    ScriptPlayer movie(&player);
    struct rlimit limit;
    limit.rlim_cur = addressSpace() + headroom;
    limit.rlim_max = RLIM_INFINITY;
    if (::setrlimit(RLIMIT_AS, &limit) != 0)
        return 3;
    RootMovieStatus status = file.deliver(movie, 23);
    std::fprintf(stderr, "%s\n", status ? "" : status.error().message.c_str());
    return !status && status.error().kind == RootMovieError::TooLargeForMemory ? 0 : 1;
}

TEST_F(RootMovieFileTest, AMovieWhoseCopyCannotBeAllocatedIsTooLargeForMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators do not run under an address-space limit";
#endif
    // 160 MB of zeros in a movie that declares nearly 2 GB: its copy grows as the body decompresses,
    // and in a process limited to 96 MB more than it has, a growth fails.
    std::string path = bundle.write("root.swf", compressionBomb(uint64_t(160) << 20));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test's child runs this test afresh with folders of its own, which it removes before
    // it exits (its destructors never run).
    auto deliverAndClean = [&] {
        int code = deliverUnderLimit(path, uint64_t(96) << 20);
        std::filesystem::remove_all(outside.path);
        std::filesystem::remove_all(bundle.path);
        return code;
    };
    EXPECT_EXIT(::_exit(deliverAndClean()), ::testing::ExitedWithCode(0),
        "cannot play .*root.swf: the movie is too large for memory");
}

} // namespace
} // namespace tapestry::test
