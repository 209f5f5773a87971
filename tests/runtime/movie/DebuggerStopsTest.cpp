/*
 * Asks shouldStop for decisions at chosen offsets and depths, and checks when a stop is reported
 * and what the report holds. The fixture joins a movie with known line offsets, a stack of action
 * contexts and a debugger that copies each report into its stops list. The decision reads the
 * movie's debug info and the debugger's requests, and a stop changes them, for example by making
 * its depth the new step depth. The calls within a test therefore depend on their order, and the
 * step depth is set back to zero between cases.
 */
#include "runtime/movie/DebuggerStops.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/movie/ActionContext.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/telemetry/DebuggerStopReport.h"
#include "runtime/telemetry/PlayerDebugger.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tapestry {
namespace {

// A debugger that records the stops it is told of.
class StopRecordingDebugger final : public PlayerDebugger {
public:
    struct Frame {
        int32_t lineKey;
        int32_t thisId;
    };
    // Keeps the contents of one report, with the linked frame list copied into a vector so that
    // tests can read it after the call.
    struct Stop {
        const void* movie;
        int32_t lineKey;
        int32_t thisId;
        std::string callStack;
        std::vector<Frame> frames;
        int32_t count;
        int32_t totalSize;
    };
    bool isConnected() const override { return connected; }
    void sendNotice(int32_t) override { }
    void sendSecurityViolation(int32_t, const char*, const char*) override { }
    void sendStopReport(const void* movie, const DebugLineRecord* line, int32_t thisId, const std::string& callStack,
        const FrameReport* frames, int32_t count, int32_t totalSize) override
    {
        // A missing line is recorded as 0, which cannot be mistaken for a real key because the
        // keys here carry module number 1 in their low bits.
        Stop stop { movie, line ? line->lineKey : 0, thisId, callStack, {}, count, totalSize };
        for (const FrameReport* f = frames; f; f = f->next)
            stop.frames.push_back({ f->lineKey, f->thisId });
        stops.push_back(stop);
    }
    bool connected = true;
    std::vector<Stop> stops;
};

constexpr int32_t kStopsModule = 1;
int32_t stopLineKey(int32_t line) { return line << 16 | kStopsModule; }

// A movie whose lines 1, 2 and 3 start at offsets 10, 20 and 30, under a connected debugger.
struct StopsFixture {
    StopsFixture()
    {
        debugger.setEnabled(true);
        player.setPlayerDebugger(&debugger);
        for (int32_t line : { 1, 2, 3 })
            movie.addLineOffset(kStopsModule, line, line * 10);
    }
    ~StopsFixture()
    {
        // Tests leave their frames on the stack, so it is emptied here while the other members
        // still exist.
        while (contexts.current)
            contexts.pop();
    }
    int32_t stop(int32_t offset, int32_t depth, ActionContext* frame = nullptr)
    {
        return DebuggerStops::shouldStop(classic, movie, offset, depth, frame);
    }
    ActionContext* push(uint8_t version, ScriptObject* function, int32_t offset, int32_t registers = 0)
    {
        // The new context becomes the current one only with the push. It is returned so that a
        // test can still fill in its registers and scope.
        auto* context = new ActionContext(contexts, registers);
        context->setVersion(version);
        context->setFunction(function);
        context->setOffset(offset);
        contexts.push(context);
        return context;
    }
    // Declared first because members are destroyed in reverse order, and the players built on this
    // collector must go before it.
    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    test::TestPlayer player { &registry, fixture.gc };
    test::ClassicTestPlayer classic { fixture.gc, 6 };
    ScriptPlayer movie { &player };
    StopRecordingDebugger debugger;
    ActionContexts contexts;
};

TEST(DebuggerStops, StepDepthAndBreakpointsDecide)
{
    StopsFixture f;
    f.movie.debugInfo().stepDepth = 2;
    EXPECT_EQ(f.stop(20, 3), 0) << "deeper than the step depth";
    EXPECT_EQ(f.stop(25, 2), 0) << "not a line start";
    EXPECT_TRUE(f.debugger.stops.empty());
    EXPECT_EQ(f.stop(20, 2), 1);
    ASSERT_EQ(f.debugger.stops.size(), 1u);
    EXPECT_EQ(f.debugger.stops[0].lineKey, stopLineKey(2));
    EXPECT_EQ(f.debugger.stopReason(), PlayerDebugger::kStopStep);
    EXPECT_EQ(f.movie.debugInfo().savedStepDepth, 2);

    // A breakpoint stops at any depth, inside a line too; the stop makes its depth the step depth.
    f.movie.debugInfo().breakpointOffsets.insert(25);
    // Cleared so that the reason checked below must come from the breakpoint stop.
    f.debugger.setStopReason(0);
    EXPECT_EQ(f.stop(25, 7), 1);
    EXPECT_EQ(f.debugger.stopReason(), PlayerDebugger::kStopBreakpoint);
    EXPECT_EQ(f.debugger.stops.back().lineKey, stopLineKey(2));
    EXPECT_EQ(f.movie.debugInfo().stepDepth, 7);
    // The saved depth is the 2 that was in force before the breakpoint, while the step depth
    // itself has moved to 7.
    EXPECT_EQ(f.movie.debugInfo().savedStepDepth, 2);

    f.debugger.connected = false;
    // The breakpoint at 25 is still set and depth 1 is within the step depth of 7, so the lost
    // connection is all that prevents a stop.
    EXPECT_EQ(f.stop(25, 1), 0) << "no stops without a connected debugger";
}

TEST(DebuggerStops, WithoutAStepDepthOnlyASuspendStops)
{
    StopsFixture f;
    EXPECT_EQ(f.stop(10, 1), 0);
    f.debugger.setSuspendRequested(true);
    EXPECT_EQ(f.stop(15, 1), 0) << "step into waits for a line start";
    // The request survives the refusal at offset 15. A depth of 5 does not matter while no step
    // depth is set.
    EXPECT_EQ(f.stop(10, 5), 1);

    // The debugger's halt command: the next line stops with the halt's reason.
    f.movie.debugInfo().stepDepth = 0;
    f.debugger.setBreakReason(PlayerDebugger::kReasonHalt);
    f.debugger.setHaltRequested(true);
    EXPECT_EQ(f.stop(10, 2), 1);
    EXPECT_EQ(f.debugger.stopReason(), PlayerDebugger::kReasonHalt);

    // Mode 3 stops at the line of any offset; before the first line at the first one.
    f.movie.debugInfo().stepDepth = 0;
    f.debugger.setStepMode(PlayerDebugger::kStepToLine);
    f.debugger.setStopReason(0);
    EXPECT_EQ(f.stop(35, 1), 1);
    EXPECT_EQ(f.debugger.stops.back().lineKey, stopLineKey(3));
    EXPECT_EQ(f.debugger.stopReason(), 0) << "only step into gives the step reason";
    f.movie.debugInfo().stepDepth = 0;
    EXPECT_EQ(f.stop(4, 1), 1);
    EXPECT_EQ(f.debugger.stops.back().lineKey, stopLineKey(1));
}

TEST(DebuggerStops, FramesReportTheirLinesAndThisObjects)
{
    StopsFixture f;
    ScriptObject* self = f.classic.object();
    ScriptObject* function = f.classic.object();
    ScriptObject* scope = f.classic.object();
    SetMemberByName(scope, "this", objectAtom(self), 0);

    // Timeline code of version 6 (the outermost), a version-6 timeline frame in between (not
    // described), a function with its this in register 1, and the innermost function at no offset.
    ActionContext* timeline = f.push(6, nullptr, 12);
    f.push(6, nullptr, 22);
    ActionContext* call = f.push(6, function, 31, 2);
    call->registers()[1] = objectAtom(self);
    // The record's key is 30 and the frame's offset is 31, so finding it cannot depend on an exact
    // match.
    auto record = std::make_unique<DebugRegisterRecord>();
    record->key = 30;
    // The names are packed one after another, each ended by a zero byte, and sizeof keeps the last
    // one. The registers run parallel to them: x is in register 0 and this in register 1, where
    // the object was stored above.
    const char names[] = "x\0this";
    record->names.assign(names, names + sizeof names);
    record->registers = { 0, 1 };
    f.movie.addRegisterRecord(std::move(record));
    ActionContext* inner = f.push(7, function, 0);
    inner->setScope(scope);

    f.debugger.setSuspendRequested(true);
    ASSERT_EQ(f.stop(20, 4, inner), 1);
    // This refers into the vector, so no further stop may be recorded while it is in use.
    const StopRecordingDebugger::Stop& stop = f.debugger.stops.back();
    EXPECT_EQ(stop.thisId, self->debuggerId()) << "the innermost scope's own this";
    EXPECT_EQ(stop.callStack, "");
    ASSERT_EQ(stop.count, 3);
    ASSERT_EQ(stop.frames.size(), 3u);
    EXPECT_EQ(stop.frames[0].lineKey, stopLineKey(2)) << "the innermost frame at the current offset";
    EXPECT_EQ(stop.frames[0].thisId, self->debuggerId());
    EXPECT_EQ(stop.frames[1].lineKey, stopLineKey(3));
    EXPECT_EQ(stop.frames[1].thisId, self->debuggerId()) << "through the register record";
    EXPECT_EQ(stop.frames[2].lineKey, stopLineKey(1));
    EXPECT_EQ(stop.frames[2].thisId, 1) << "no this and no _root: 1";
    // The size counts 17 for each described frame, 51 in total, and nothing for the frame left
    // out.
    EXPECT_EQ(stop.totalSize, 3 * 17);
    (void)timeline;
}

TEST(DebuggerStops, AThisOutsideTheRegisterWindowIsNone)
{
    StopsFixture f;
    // The frame has a single register, so index 0 is its only valid one. The record below places
    // this in register 3, which must not be read.
    ActionContext* call = f.push(6, f.classic.object(), 10, 1);
    auto record = std::make_unique<DebugRegisterRecord>();
    record->key = 0;
    const char names[] = "this";
    record->names.assign(names, names + sizeof names);
    record->registers = { 3 };
    f.movie.addRegisterRecord(std::move(record));
    // -1 means no usable this, and differs from the 1 reported above for a frame with neither this
    // nor _root.
    EXPECT_EQ(DebuggerStops::frameThisId(f.movie, call, 10), -1);
    // Both results start with values other than the expected ones, so the call has to write them
    // even when there is no frame.
    int32_t id = 0;
    std::string text = "x";
    DebuggerStops::describeCallStack(f.movie, nullptr, &id, &text);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(text, "");
}

} // namespace
} // namespace tapestry
