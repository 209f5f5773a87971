/*
 * Checks that frames handed to a writer with its own threads reach their PNG files intact, and
 * that a failure is reported once and stops the writing. A test paints a buffer, hands it over
 * with write, and calls finish to wait for the queue before it looks at the files. The buffer is
 * reused straight away, so the writer must hold its own copy of the pixels. Errors arise on a
 * writer thread, so they may show only in a later write or in finish.
 */
#include "platform/ios/app/FrameFileWriter.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "tests/support/GoldenImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace tapestry {
namespace {

namespace fs = std::filesystem;

class FrameFileWriterTest : public ::testing::Test {
protected:
    FrameFileWriterTest()
    {
        folder = fs::temp_directory_path() / ("tapestry-frame-writer-test-" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left behind.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    ~FrameFileWriterTest() override { fs::remove_all(folder); }

    // Opaque pixels that differ from frame to frame and from place to place.
    static void paint(PixelBuffer& pixels, int32_t frame)
    {
        for (int32_t y = 0; y < pixels.height(); ++y) {
            auto* row = reinterpret_cast<uint32_t*>(pixels.row(y));
            // Red tells the frame, green the column and the frame, blue the row. The first pixel
            // of frame 1 is 0xff250100: red 37, green 1, blue 0. Since 37 is odd, red repeats only
            // after 256 frames.
            for (int32_t x = 0; x < pixels.width(); ++x)
                row[x] = 0xff000000u | static_cast<uint32_t>((frame * 37) & 0xff) << 16
                    | static_cast<uint32_t>((x * 5 + frame) & 0xff) << 8 | static_cast<uint32_t>((y * 7) & 0xff);
        }
    }
    std::string path(int32_t frame) const { return (folder / ("frame-" + std::to_string(frame) + ".png")).string(); }

    fs::path folder;
};

TEST_F(FrameFileWriterTest, EveryFrameIsWrittenWithItsOwnPixelsBeforeFinishReturns)
{
    // More frames than wait in the queue, from one buffer repainted after each is handed over: each
    // file holds the pixels the buffer had when it was queued.
    constexpr int32_t kFrames = 3 * FrameFileWriter::kMaxQueued + 1;
    // One thread writes the frames in turn; three may finish them out of order, and each file must
    // still get its own pixels.
    for (int32_t threads : { 1, 3 }) {
        SCOPED_TRACE(threads);
        PixelBuffer pixels(61, 43, PixelBuffer::kARGB32);
        std::vector<images::Rgba> expected;
        {
            FrameFileWriter writer(threads);
            for (int32_t frame = 1; frame <= kFrames; ++frame) {
                paint(pixels, frame);
                // Taken before the next paint overwrites the buffer.
                expected.push_back(testing::toImage(pixels));
                ASSERT_TRUE(writer.write(pixels, path(frame))) << writer.failure();
            }
            EXPECT_TRUE(writer.finish());
            EXPECT_EQ(writer.failure(), "");
        }
        for (int32_t frame = 1; frame <= kFrames; ++frame) {
            SCOPED_TRACE(frame);
            images::Rgba written;
            ASSERT_TRUE(testing::readPngFile(path(frame), written));
            EXPECT_EQ(written.width, 61);
            EXPECT_EQ(written.height, 43);
            // Frames count from 1 and the vector from 0.
            EXPECT_TRUE(written.pixels == expected[static_cast<size_t>(frame - 1)].pixels);
        }
        // Empties the folder, so that files from the first thread count cannot pass for those of
        // the second.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
}

TEST_F(FrameFileWriterTest, AFrameThatCannotBeWrittenIsReportedInOneLineAndEndsTheWriting)
{
    PixelBuffer pixels(16, 16, PixelBuffer::kARGB32);
    paint(pixels, 1);
    // The third frame's path is a folder.
    fs::create_directories(path(3));
    {
        FrameFileWriter writer(2);
        bool refused = false;
        // The refusal comes some frames after the third, depending on when a thread meets the
        // folder, so the test does not fix the number. The limit of 40 ends the loop in any case.
        for (int32_t frame = 1; frame <= 40 && !refused; ++frame)
            refused = !writer.write(pixels, path(frame));
        EXPECT_FALSE(writer.finish());
        std::string failure = writer.failure();
        // Searching backwards from position 0 can match only at the start, so this tests the
        // beginning of the message; the system's reason follows it.
        EXPECT_EQ(failure.rfind("cannot write " + path(3) + ": ", 0), 0u) << failure;
        EXPECT_EQ(failure.find('\n'), std::string::npos) << failure;
        EXPECT_FALSE(writer.write(pixels, path(100))) << "nothing is queued after a failure";
        EXPECT_EQ(writer.failure(), failure) << "the first failure is kept";
    }
    // The frames before it were written; the last frame offered after the failure never is.
    EXPECT_TRUE(fs::is_regular_file(path(1)));
    EXPECT_TRUE(fs::is_regular_file(path(2)));
    // The loop stops at 40, so a file for frame 100 could come only from the refused write.
    EXPECT_FALSE(fs::exists(path(100)));
}

} // namespace
} // namespace tapestry
