#include "runtime/vm/core/CoreUnwindFrame.h"
#include "runtime/vm/core/CallStackNode.h"
#include "tests/runtime/vm/core/CoreTestSupport.h"

#include <memory>
#include <new>

namespace mvmplus::test {
namespace {

using CoreUnwindFrameTest = CoreTest;

TEST_F(CoreUnwindFrameTest, AnAbortPutsBackTheCallStackOfTheEntry)
{
    String* name = core->internConstantString("[outer]");
    CallStackNode outer(core, name);
    {
        CoreUnwindFrame frame(core);
        EXPECT_TRUE(frame.isLinked());
        EXPECT_EQ(frame.savedCallStack(), &outer);
        // Nodes of calls that an abort abandons: their destructors never run.
        alignas(CallStackNode) unsigned char storage[2][sizeof(CallStackNode)];
        new (storage[0]) CallStackNode(core, name);
        auto* inner = new (storage[1]) CallStackNode(core, name);
        EXPECT_EQ(core->callStack(), inner);
        // What the thread's enter frame does to every registered object when the abort unwinds.
        EXPECT_EQ(f.frame.abortUnwindHead(), &frame);
        frame.unwind();
        EXPECT_EQ(core->callStack(), &outer);
    }
    // Leaving unregisters the frame.
    EXPECT_NE(f.frame.abortUnwindHead(), nullptr);
    EXPECT_EQ(dynamic_cast<CoreUnwindFrame*>(f.frame.abortUnwindHead()), nullptr);
}

} // namespace
} // namespace mvmplus::test
