#pragma once

#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/MemoryDisplayContext.h"
#include "runtime/stage/StageClient.h"
#include "runtime/stage/View.h"
#include "runtime/stage/ViewClient.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace tapestry::test {

// The shell's side of a stage in a test: a view of a fixed size in pixels, the content size it was
// given and every presented frame.
class RecordingStageClient final : public StageClient {
public:
    RecordingStageClient(int32_t width, int32_t height)
        : width(width)
        , height(height)
    {
    }
    void viewSizeInPixels(int32_t& outWidth, int32_t& outHeight) override
    {
        outWidth = width;
        outHeight = height;
    }
    void setContentSize(int32_t contentWidth, int32_t contentHeight) override
    {
        contentSize = { contentWidth, contentHeight };
    }
    void present(PixelBuffer& pixels, const SRECT* rects, int32_t count) override
    {
        presented.push_back(testing::toImage(pixels));
        presentedRects.emplace_back(rects, rects + count);
    }
    // With a native view: an opaque square of that colour in the top left 10 x 10 pixels.
    bool showsNativeViews() override { return nativeView.has_value(); }
    void paintNativeViews(PixelBuffer& frame) override
    {
        for (int32_t y = 0; y < 10 && y < frame.height(); ++y)
            for (int32_t x = 0; x < 10 && x < frame.width(); ++x)
                reinterpret_cast<uint32_t*>(frame.row(y))[x] = *nativeView;
        nativeViewsChangedSince = false;
    }
    bool nativeViewsChanged() override { return nativeViewsChangedSince; }

    int32_t width;
    int32_t height;
    std::optional<uint32_t> nativeView;
    // Set by the test; cleared when the views are drawn.
    bool nativeViewsChangedSince = false;
    std::pair<int32_t, int32_t> contentSize { 0, 0 };
    std::vector<images::Rgba> presented;
    // The changed rectangles handed with each present.
    std::vector<std::vector<SRECT>> presentedRects;
};

// A window of the stage client's size whose display is a software screen in memory.
class MemoryWindowClient : public ViewClient {
public:
    MemoryWindowClient(View* view, const RecordingStageClient& stage)
        : ViewClient(view)
        , m_stage(stage)
    {
    }
    bool canCreateDisplay() override { return true; }
    bool canResizeDisplay() override { return true; }
    bool canPaint() override { return true; }
    bool surfaceReady() override { return true; }
    void getClientSize(SRECT& out) override { out = { 0, m_stage.width, 0, m_stage.height }; }
    void getClientSizeForDisplay(SRECT& out) override { getClientSize(out); }
    DisplayContext* createDisplayContext(int32_t, int32_t, int32_t width, int32_t height, int32_t, int32_t) override
    {
        auto context = std::make_unique<MemoryDisplayContext>(
            DisplayContext::Kind::CpuScreen, width, height, PixelBuffer::kARGB32);
        return context->initialise() ? context.release() : nullptr;
    }

private:
    const RecordingStageClient& m_stage;
};

// A folder of its own under the temporary folder, removed with everything in it.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name)
        : path(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Writes the bytes as the file of that name; answers its path.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::filesystem::path file = path / name;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }

    std::filesystem::path path;
};

} // namespace tapestry::test
