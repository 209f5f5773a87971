/*
 * Exercises the debugging data a movie keeps: line offsets, modules, register records,
 * breakpoints, step depth and identifiers. A recording debugger stands behind the movie, supplies
 * module numbers and logs what the movie passes on. Breakpoints take one of two paths: older-model
 * movies keep them in their own list, bytecode movies forward them to the debugger.
 */
#include "runtime/movie/MovieDebugger.h"
#include "runtime/movie/ScriptPlayer.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace tapestry {
namespace {

class RecordingMovieDebugger final : public MovieDebugger {
public:
    // Counts up from 100, so the first number given out is 101.
    int32_t nextModuleNumber() override { return ++counter; }
    bool setVmBreakpoint(ScriptPlayer&, int32_t lineKey) override
    {
        vmBreakpoints.push_back(lineKey);
        return true;
    }
    void clearVmBreakpoint(ScriptPlayer&, int32_t lineKey) override { vmCleared.push_back(lineKey); }
    void stepModeChanged(bool stepping) override { steppingNotices.push_back(stepping); }
    void debugFileIdSet(ScriptPlayer&) override { ++fileIdNotices; }

    int32_t counter = 100;
    std::vector<int32_t> vmBreakpoints;
    std::vector<int32_t> vmCleared;
    std::vector<bool> steppingNotices;
    int fileIdNotices = 0;
};

TEST(MovieDebugInfo, OffsetsLinesAndModules)
{
    RecordingMovieDebugger debugger;
    ScriptPlayer movie(6, false);
    movie.setDebugger(&debugger);
    for (int32_t offset : { 10, 20, 30 })
        movie.addLineOffset(3, offset / 10, offset);
    // With 1 the search goes up from the offset, with 0 it goes down; -1 means there is nothing on
    // that side.
    EXPECT_EQ(movie.findNearestOffset(25, 1), 30);
    EXPECT_EQ(movie.findNearestOffset(25, 0), 20);
    EXPECT_EQ(movie.findNearestOffset(35, 1), -1);
    EXPECT_EQ(movie.findNearestOffset(5, 0), -1);
    EXPECT_EQ(movie.findLineForOffset(25, 0), 2 << 16 | 3);
    EXPECT_EQ(movie.findLineForOffset(35, 1), 0);

    int a = 0, b = 0;
    movie.addModule(5, &a);
    movie.addModule(9, &b);
    EXPECT_EQ(movie.findModule(4), nullptr);
    // A module is found for keys from its own up to the next module's, so 7 still belongs to the
    // one added at 5.
    EXPECT_EQ(movie.findModule(7), &a);
    EXPECT_EQ(movie.findModule(9), &b);

    EXPECT_EQ(movie.getModuleNumber(5), 101);
    EXPECT_EQ(movie.getModuleNumber(9), 102);
    // The number is fetched from the debugger once per module and then kept, hence 101 again and
    // not 103.
    EXPECT_EQ(movie.getModuleNumber(5), 101);

    auto record = std::make_unique<DebugRegisterRecord>();
    record->key = 40;
    record->word = 1;
    movie.addRegisterRecord(std::move(record));
    auto second = std::make_unique<DebugRegisterRecord>();
    second->key = 40;
    second->word = 2;
    movie.addRegisterRecord(std::move(second));
    ASSERT_NE(movie.findRegisterRecord(40), nullptr);
    // A second record with the same key doesn't replace the first in lookups.
    EXPECT_EQ(movie.findRegisterRecord(40)->word, 1);
    EXPECT_EQ(movie.findRegisterRecord(41), nullptr);
}

TEST(MovieDebugInfo, BreakpointsOfTheOlderModelAndOfBytecode)
{
    ScriptPlayer older(6, false);
    older.addLineOffset(1, 7, 100);
    older.addLineOffset(1, 7, 120);
    int32_t line = 7 << 16 | 1;
    // A line without offsets takes no breakpoint.
    EXPECT_FALSE(older.setBreakpoint(8 << 16 | 1));
    EXPECT_TRUE(older.listBreakpoints().empty());
    EXPECT_TRUE(older.setBreakpoint(line));
    // The line has two offsets, 100 and 120, but is listed once.
    EXPECT_EQ(older.listBreakpoints(), std::vector<int32_t> { line });
    older.clearBreakpoint(line);
    EXPECT_TRUE(older.listBreakpoints().empty());
    older.setBreakpoint(line);
    older.clearBreakpoints();
    EXPECT_TRUE(older.listBreakpoints().empty());

    RecordingMovieDebugger debugger;
    ScriptPlayer bytecode(10, true);
    bytecode.setDebugger(&debugger);
    // No line offsets were added to this movie: the debugger's answer decides, and the movie's own
    // list stays empty.
    EXPECT_TRUE(bytecode.setBreakpoint(line));
    bytecode.clearBreakpoint(line);
    EXPECT_EQ(debugger.vmBreakpoints, std::vector<int32_t> { line });
    EXPECT_EQ(debugger.vmCleared, std::vector<int32_t> { line });
    EXPECT_TRUE(bytecode.listBreakpoints().empty());
}

TEST(MovieDebugInfo, StepModesAndIdentifiers)
{
    RecordingMovieDebugger debugger;
    ScriptPlayer movie(9, false);
    movie.setDebugger(&debugger);
    struct Step {
        int32_t type;
        // The depth expected after the step.
        int32_t depth;
    };
    movie.setSavedStepDepth(5);
    // The steps build on one another. Type 4 restores the saved depth 5, so the type 1 after it
    // gives 4; type 3 sets 0, and there type 1 stays at 0.
    for (Step step : { Step { 2, 1 }, Step { 2, 1 }, Step { 4, 5 }, Step { 1, 4 }, Step { 3, 0 }, Step { 1, 0 } }) {
        movie.setStepMode(step.type);
        EXPECT_EQ(movie.stepDepth(), step.depth) << step.type;
    }
    // Every setStepMode call sends a notice, even when the mode is repeated: true for types 1 and
    // 2, false for 3 and 4.
    EXPECT_EQ(debugger.steppingNotices, (std::vector<bool> { true, true, false, true, false, true }));

    uint8_t zero[16] = {};
    uint8_t one[16] = { 1 };
    uint8_t two[16] = { 2 };
    EXPECT_TRUE(movie.debugIdsMatch());
    movie.setDebugId(one);
    // An identifier set on one side only still counts as a match; two different ones, as below, do
    // not.
    EXPECT_TRUE(movie.debugIdsMatch());
    movie.setDebugFileId(two);
    EXPECT_EQ(debugger.fileIdNotices, 1);
    EXPECT_FALSE(movie.debugIdsMatch());
    movie.setDebugFileId(one);
    EXPECT_TRUE(movie.debugIdsMatch());
    movie.setDebugId(zero);
    movie.setDebugFileId(two);
    EXPECT_TRUE(movie.debugIdsMatch());
}

} // namespace
} // namespace tapestry
