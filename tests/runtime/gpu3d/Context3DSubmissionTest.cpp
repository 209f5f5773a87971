#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/gpu3d/RecordingContext3D.h"

#include <gtest/gtest.h>
#include <thread>

namespace tapestry {
namespace {

using testing::raisedBy;
using testing::RecordingContext3D;
using testing::ThrowingErrors;

TEST(Context3DSubmissionTest, RenderThreadRunsQueuedCommandsAndAFullRingMakesTheProducerWait)
{
    // The render thread runs inside the runtime, which needs the heap.
    tbgc::test::ScopedHeap heap;
    RecordingContext3D context;
    ASSERT_TRUE(context.configureBackBuffer(32, 32, 0, false));
    IndexBufferBase* indices = context.createIndexBuffer(3, false);
    ASSERT_TRUE(context.startRenderThread());
    context.closeGate();
    // The thread holds the first command at the gate; 63 more fill the ring.
    for (int i = 0; i < 63; ++i)
        ASSERT_TRUE(context.drawTriangles(indices, 1, 0, false));
    EXPECT_EQ(context.fullRingWaits(), 0);
    // The 64th waits until the thread has executed one; the gate opens once the producer waits.
    std::thread opener([&] {
        while (context.fullRingWaits() == 0)
            std::this_thread::yield();
        context.openGate();
    });
    ASSERT_TRUE(context.drawTriangles(indices, 1, 0, false));
    opener.join();
    EXPECT_GE(context.fullRingWaits(), 1);
    context.drain();
    EXPECT_EQ(context.executed, 64);
    EXPECT_EQ(context.queuedCommands(), 0);
    // Queued commands held the index buffer; once drained only the recording state does.
    EXPECT_EQ(indices->pendingCount(), 0);
    // A checked command runs at once and answers the back end's result.
    EXPECT_TRUE(context.drawTriangles(indices, 1, 0, true));
    EXPECT_EQ(context.executed, 65);
    context.stopRenderThread();
    EXPECT_EQ(indices->referenceCount(), 2);
    indices->release();
}

TEST(Context3DSubmissionTest, PresentReportsTheFirstFrameAndRequiresAClearEachFrame)
{
    RecordingContext3D context;
    ThrowingErrors errors;
    ASSERT_TRUE(context.configureBackBuffer(32, 32, 0, false));
    ASSERT_TRUE(context.clear(0, 0, 0, 1, 1, 0, 7, true));
    bool first = false;
    context.present(true, &errors, first);
    EXPECT_TRUE(first);
    EXPECT_EQ(raisedBy([&] { context.present(true, &errors, first); }).id, 3692);
    context.present(false, &errors, first);
    EXPECT_FALSE(first);
    // The refused present did not count.
    EXPECT_EQ(context.presentCount(), 2);
    // Presents in a row with clears: only the first after an uncleared present is a first frame.
    context.clear(0, 0, 0, 1, 1, 0, 1, true);
    context.present(true, &errors, first);
    EXPECT_TRUE(first);
    context.clear(0, 0, 0, 1, 1, 0, 1, true);
    context.present(true, &errors, first);
    EXPECT_FALSE(first);
    // Without an error context present does nothing.
    context.present(true, nullptr, first);
    EXPECT_EQ(context.presentCount(), 4);
}

TEST(Context3DSubmissionTest, DrawingWithoutAnIndexBufferFailsAndMinusOneTrianglesTakesTheBuffer)
{
    RecordingContext3D context;
    EXPECT_FALSE(context.drawTriangles(nullptr, 1, 0, true));
    IndexBufferBase* indices = context.createIndexBuffer(9, false);
    EXPECT_TRUE(context.drawTriangles(indices, -1, 0, true));
    EXPECT_EQ(context.recording().numTriangles, 3);
    indices->release();
}

TEST(Context3DSubmissionTest, RenderSurfacesAreCachedForSixteenConfigurations)
{
    RecordingContext3D context(Context3DState::kStandard);
    ASSERT_TRUE(context.configureBackBuffer(32, 32, 0, false));
    IndexBufferBase* indices = context.createIndexBuffer(3, false);
    std::vector<Texture2D*> textures;
    for (int i = 0; i < 17; ++i) {
        textures.push_back(context.createTexture(32 << (i % 4), 32 << (i / 4), 1, true, 0));
        ASSERT_TRUE(context.setRenderToTexture(textures.back(), false, 0, 0, 0));
        ASSERT_TRUE(context.clear(0, 0, 0, 0, 1, 0, 1, true));
    }
    EXPECT_EQ(context.surfaceCount(), 16);
    EXPECT_EQ(context.currentSurface(), 15);
    // The 17th configuration prepared the 16th surface again.
    int32_t prepared15 = 0;
    for (const std::string& line : context.log)
        prepared15 += line.rfind("prepare 15 ", 0) == 0;
    EXPECT_EQ(prepared15, 2);
    // Back to the back buffer: the texture is detached and the back-buffer surface is made.
    ASSERT_TRUE(context.setRenderToBackBuffer());
    ASSERT_TRUE(context.clear(0, 0, 0, 0, 1, 0, 1, true));
    EXPECT_EQ(context.log.back(), "prepare 16 32x32");
    bool first = false;
    ThrowingErrors errors;
    context.present(false, &errors, first);
    for (Texture2D* texture : textures)
        texture->release();
    indices->release();
}

} // namespace
} // namespace tapestry
