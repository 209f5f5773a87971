// The older model's TextSnapshot class through its native function objects, over a clip on a stage
// holding two static texts ("ab" and "Bab" on two lines): construction, the exclusive script ends,
// argument counts, search, selection and its colour, the point test and the run information.

#include "runtime/api/natives/ClassicTextSnapshot.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/StaticText.h"
#include "tests/runtime/classic/NativeCallHarness.h"
#include "tests/runtime/display/DisplayStageFixture.h"
#include "tests/runtime/display/TwoStaticTextsMovie.h"
#include "tests/runtime/movie/LoadedMovie.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::atomText;
using test::NativeCallHarness;

// The same number indexes displayRoutines in the fixture and picks function objects from the
// harness, so a changed class number has to reach both uses.
constexpr uint32_t kTextSnapshotClass = 1067;
// A successful construction stamps this kind on the object. A refused one leaves the plain
// object's kind, 0, which is how the tests tell the two apart.
constexpr uint8_t kTextSnapshotKind = 26;
constexpr uint16_t kFirstText = test::TwoStaticTextsMovie::kFirstText;
constexpr uint16_t kSecondText = test::TwoStaticTextsMovie::kSecondText;
// The values are the method numbers passed to the class routine, so their order matters. Number 0
// is left to the constructor and kGetTextRunInfo ends up as 9, which makes 10 in the table below
// the first number past the list.
enum Method : int32_t {
    kCharCount = 1,
    kSetSelected,
    kGetSelected,
    kGetText,
    kGetSelectedText,
    kHitTest,
    kFindText,
    kSetSelectColor,
    kGetTextRunInfo
};

// The stage holds one clip with two static texts, and a snapshot numbers their characters in one
// sequence by depth: "ab" takes 0 and 1, "Bab" takes 2 to 4. Tests construct a snapshot from the
// clip, call its methods by number and compare either the result as text or the state of the text
// nodes.
class ClassicTextSnapshotTest : public test::DisplayStageFixture {
protected:
    ClassicTextSnapshotTest()
    {
        // The routine has to be registered before a test calls a function object of this class.
        classic.displayRoutines[kTextSnapshotClass] = &textSnapshotClassRoutine;
        bytes = test::TwoStaticTextsMovie::bytes();
        movie = test::loadMovieBytes(&player, bytes);

        container = place(sprite);
        container->setInstanceName("clip");
        container->setDepth(1);
        container->setMovie(movie.get());
        // Construction needs a clip with a ScriptThread. The two texts get a movie but no thread,
        // which lets one of them serve later as the refused argument.
        container->setThread(new ScriptThread(&player));
        first = text(kFirstText, 1, "one");
        second = text(kSecondText, 2, "two");
    }
    ~ClassicTextSnapshotTest() override
    {
        // The nodes were given plain pointers to the movie, so they are destroyed before it is
        // released.
        test::TwoStaticTextsMovie::destroyAll(stage.getRoot());
        movie.reset();
    }

    // This overload places a static text in the container and returns its node. The other overload
    // of the same name calls a snapshot method and returns its result as text.
    SObject* text(uint16_t id, int32_t depth, const char* name)
    {
        SObject* n = place(movie->findCharacter(id), container);
        n->setDepth(depth);
        n->setInstanceName(name);
        n->setMovie(movie.get());
        return n;
    }
    ScriptAtom reference(SObject* node)
    {
        ScriptAtom atom;
        atom.setMovieClip(node, classic);
        return atom;
    }
    ScriptAtom num(double value)
    {
        ScriptAtom atom;
        atom.setNumber(classic, value);
        return atom;
    }
    ScriptAtom str(const char* text) { return stringAtom(classic, text); }
    ScriptAtom flag(bool value)
    {
        ScriptAtom atom;
        atom.setBoolean(value);
        return atom;
    }
    // Constructs on a new plain object, called from the container's timeline unless noMovie.
    ScriptObject* construct(const std::vector<ScriptAtom>& args, bool noMovie = false)
    {
        ScriptObject* self = classic.object();
        ScriptObject* timeline = nullptr;
        if (!noMovie) {
            ScriptAtom clip = reference(container);
            // The timeline stands for the calling movie. It stays null with noMovie, and the
            // constructor must then refuse.
            timeline = static_cast<ScriptObjectHandle*>(clip.getPointer())->resolve(false);
        }
        ClassicState& state = classic.classic();
        // Arguments are pushed from last to first, so the first argument ends on top of the stack.
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            state.stack.push(*it);
        CallFunction(classic, self, timeline, nullptr, static_cast<int32_t>(args.size()), true,
            harness.function(kTextSnapshotClass, 0));
        // Drops the value the call left behind, since callers judge the construction by the kind
        // of self. Without it the stack would grow with every construction.
        state.stack.pop();
        return self;
    }
    ScriptObject* snapshot() { return construct({ reference(container) }); }
    ScriptAtom call(ScriptObject* self, int32_t method, const std::vector<ScriptAtom>& args = {})
    {
        return harness.call(kTextSnapshotClass, method, self, args);
    }
    std::string text(ScriptObject* self, int32_t method, const std::vector<ScriptAtom>& args = {})
    {
        return atomText(classic, call(self, method, args));
    }

    test::ClassicTestPlayer classic { fixture.gc, 10 };
    NativeCallHarness harness { classic };
    SCharacter* sprite = character(SCharacter::kSprite);
    // Declared before movie, so the bytes outlive the player that was loaded from them.
    std::vector<uint8_t> bytes;
    std::unique_ptr<ScriptPlayer> movie;
    SObject* container = nullptr;
    SObject* first = nullptr;
    SObject* second = nullptr;
};

TEST_F(ClassicTextSnapshotTest, ConstructionNeedsOneClipReferenceAndACallingMovie)
{
    EXPECT_EQ(snapshot()->kind(), kTextSnapshotKind);
    // A path string, two arguments, a call without a calling movie, a clip without a timeline.
    EXPECT_EQ(construct({ str("_level0.clip") })->kind(), 0);
    EXPECT_EQ(construct({ reference(container), num(1) })->kind(), 0);
    EXPECT_EQ(construct({ reference(container) }, true)->kind(), 0);
    // This node has a movie but no ScriptThread, unlike the container.
    EXPECT_EQ(construct({ reference(first) })->kind(), 0);
    // Another kind of object answers nothing.
    EXPECT_EQ(text(classic.object(), kCharCount), "<undefined>");
}

TEST_F(ClassicTextSnapshotTest, MethodsTakeExclusiveEndsAndExactArgumentCounts)
{
    ScriptObject* self = snapshot();
    // The expected text separates two outcomes: "<undefined>" is a refused call, while "" is a
    // valid call with an empty result. getText accepts two or three arguments, so both one and
    // four are refused.
    struct Case {
        int32_t method;
        std::vector<ScriptAtom> args;
        std::string expected;
    };
    // Without line ends the text is "abBab", so getText(1, 3) takes indices 1 and 2 and gives
    // "bB". With the third argument true, breaks appear after index 1 and again after index 2,
    // because "Bab" itself is split between B and a. That is why (0, 4) gives "ab\nB\na".
    const Case cases[] = {
        { kCharCount, {}, "5" },
        { kCharCount, { num(1) }, "<undefined>" },
        { kGetText, { num(0), num(5) }, "abBab" },
        { kGetText, { num(1), num(3) }, "bB" },
        { kGetText, { num(5), num(5) }, "" },
        { kGetText, { num(2), num(2) }, "" },
        { kGetText, { num(0), num(4), flag(true) }, "ab\nB\na" },
        { kGetText, { num(0) }, "<undefined>" },
        { kGetText, { num(0), num(1), flag(false), num(0) }, "<undefined>" },
        { kFindText, { num(0), str("Bab"), flag(true) }, "2" },
        { kFindText, { num(0), str("bab"), flag(true) }, "-1" },
        { kFindText, { num(0), str("bab"), flag(false) }, "2" },
        { kFindText, { num(5), str("a"), flag(true) }, "-1" },
        { kFindText, { num(-1), str("a"), flag(true) }, "-1" },
        { kFindText, { num(0), str("a") }, "<undefined>" },
        { kHitTest, { num(25), num(10) }, "1" },
        { kHitTest, { num(90), num(10) }, "-1" },
        { kHitTest, { num(45), num(10), num(20) }, "1" },
        { kHitTest, { num(45), num(10), num(10) }, "-1" },
        { kHitTest, { num(25) }, "<undefined>" },
        { kGetSelected, { num(0), num(5) }, "false" },
        { kGetSelectedText, { flag(false), flag(false) }, "<undefined>" },
        { kSetSelectColor, {}, "<undefined>" },
        { kGetTextRunInfo, { num(0) }, "<undefined>" },
        { 10, {}, "<undefined>" },
    };
    // No row selects anything, so one snapshot serves all rows in any order. A search starting at
    // 5, the text's length, or at -1 finds nothing and gives -1. The point (45, 10) misses with a
    // distance of 10 but reaches character 1 with 20.
    for (const Case& c : cases)
        EXPECT_EQ(text(self, c.method, c.args), c.expected) << "method " << c.method << " with " << c.args.size();
}

TEST_F(ClassicTextSnapshotTest, SelectionAndItsColourReachTheTextNodes)
{
    ScriptObject* self = snapshot();
    // The range crosses the border between the texts: index 1 is character 1 of the first node,
    // index 2 is character 0 of the second.
    call(self, kSetSelected, { num(1), num(3), flag(true) });
    // The node counts from its own first character and includes both ends, so (1, 1) asks about a
    // single character.
    EXPECT_TRUE(first->isTextSelected(1, 1));
    EXPECT_FALSE(first->isTextSelected(0, 0));
    EXPECT_TRUE(second->isTextSelected(0, 0));
    EXPECT_FALSE(second->isTextSelected(1, 1));
    EXPECT_EQ(text(self, kGetSelected, { num(3), num(5) }), "false");
    // One selected character is enough. Index 0 is not selected, but index 1 is, so the range 0 to
    // 2 answers true.
    EXPECT_EQ(text(self, kGetSelected, { num(0), num(2) }), "true");
    EXPECT_EQ(text(self, kGetSelectedText, {}), "bB");
    EXPECT_EQ(text(self, kGetSelectedText, { flag(true) }), "b\nB");
    // Selecting nothing (an empty range, or too few arguments) leaves the selection.
    call(self, kSetSelected, { num(2), num(2), flag(false) });
    call(self, kSetSelected, { num(0), num(5) });
    EXPECT_EQ(text(self, kGetSelectedText, {}), "bB");
    call(self, kSetSelected, { num(0), num(5), flag(false) });
    EXPECT_EQ(text(self, kGetSelectedText, {}), "");

    // The selection was just emptied, yet both nodes still carry a selection record to hold the
    // colour.
    call(self, kSetSelectColor, { num(0x123456) });
    ASSERT_NE(first->textSelection(), nullptr);
    // The number gives only the RGB part, and the stored colour has full alpha: 0x123456 becomes
    // 0xFF123456.
    EXPECT_EQ(first->textSelection()->color, 0xFF123456u);
    ASSERT_NE(second->textSelection(), nullptr);
    EXPECT_EQ(second->textSelection()->color, 0xFF123456u);
    call(self, kSetSelectColor, { num(-1) });
    EXPECT_EQ(first->textSelection()->color, 0xFFFFFFFFu);
}

TEST_F(ClassicTextSnapshotTest, RunInformationIsAnArrayOfOneObjectPerCharacter)
{
    ScriptObject* self = snapshot();
    // Only index 2 is selected, so the two objects read below must differ in their "selected"
    // member.
    call(self, kSetSelected, { num(2), num(3), flag(true) });
    // Elements 0 and 1 of the array describe characters 1 and 2 of the snapshot.
    ScriptObject* infos = objectOf(call(self, kGetTextRunInfo, { num(1), num(3) }));
    ASSERT_NE(infos, nullptr);
    EXPECT_EQ(infos->kind(), ScriptObject::kArray);
    ASSERT_EQ(infos->getLength(), 2);
    ScriptObject* b = objectOf(classic.member(infos, "0"));
    ASSERT_NE(b, nullptr);
    // 4278190080 is 0xFF000000, opaque black as an unsigned number. The matrix places the
    // character at (20, 20), and with a height of 20 its upper corner lies at y = 0.
    const std::pair<const char*, std::string> expected[] = { { "font", "Square" }, { "color", "4278190080" },
        { "indexInRun", "1" }, { "height", "20" }, { "matrix_a", "1" }, { "matrix_d", "1" }, { "matrix_tx", "20" },
        { "matrix_ty", "20" }, { "selected", "false" }, { "corner0x", "20" }, { "corner2y", "0" } };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(atomText(classic, classic.member(b, name)), value) << name;
    ScriptObject* bigB = objectOf(classic.member(infos, "1"));
    ASSERT_NE(bigB, nullptr);
    // The index counts within the character's own run: B is character 2 of the snapshot but the
    // first one of its run.
    EXPECT_EQ(atomText(classic, classic.member(bigB, "indexInRun")), "0");
    EXPECT_EQ(atomText(classic, classic.member(bigB, "selected")), "true");
    // An empty range gives an empty array.
    ScriptObject* none = objectOf(call(self, kGetTextRunInfo, { num(3), num(3) }));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->getLength(), 0);
}

} // namespace
} // namespace tapestry
