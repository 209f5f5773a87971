// The text snapshot of a container's static texts: its path, runs in tab order, ranges, selection,
// search, the point test, and what it answers once the container is gone.
#include "runtime/display/TextSnapshot.h"

#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/StaticText.h"
#include "tests/runtime/display/TwoStaticTextsMovie.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/runtime/movie/LoadedMovie.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tapestry::test {
namespace {

// "ab" on one line, and "Bab" on a second line below it.
constexpr uint16_t kFirstText = TwoStaticTextsMovie::kFirstText;
constexpr uint16_t kSecondText = TwoStaticTextsMovie::kSecondText;

class TextSnapshotTest : public DisplayNodeFixture {
protected:
    TextSnapshotTest()
    {
        bytes = TwoStaticTextsMovie::bytes();
        movie = loadMovieBytes(&player, bytes);
        root = tree();
        container = tree(root, 5, "clip");
        container->setCharacter(character(SCharacter::kSprite));
        container->setThread(new ScriptThread(&player));
        first1 = text(kFirstText, 1, "one");
        second2 = text(kSecondText, 2, "two");
    }
    ~TextSnapshotTest() override
    {
        TwoStaticTextsMovie::destroyAll(root);
        movie.reset();
    }

    SObject* tree(SObject* parent = nullptr, int32_t depth = 0, const char* name = nullptr)
    {
        SObject* n = node();
        n->setDepth(depth);
        if (name)
            n->setInstanceName(name);
        if (parent)
            append(parent, n);
        return n;
    }
    SObject* text(uint16_t id, int32_t depth, const char* name)
    {
        SObject* n = tree(container, depth, name);
        n->setCharacter(movie->findCharacter(id));
        n->setMovie(movie.get());
        return n;
    }

    std::vector<uint8_t> bytes;
    std::unique_ptr<ScriptPlayer> movie;
    SObject* root = nullptr;
    SObject* container = nullptr;
    SObject* first1 = nullptr;
    SObject* second2 = nullptr;
};

TEST_F(TextSnapshotTest, RunsJoinInChildOrderAndAreWalkedInTabOrder)
{
    auto snapshot = TextSnapshot::create(container, false, root);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->charCount(), 5);
    EXPECT_EQ(snapshot->getText(0, 99, false), u"abBab");
    EXPECT_EQ(snapshot->getText(0, 0, false), u"a");
    EXPECT_EQ(snapshot->getText(2, 1, false), u"B");
    EXPECT_EQ(snapshot->getText(-5, 1, true), u"ab");
    // With line endings: a line end inside the second text and between the runs.
    EXPECT_EQ(snapshot->getText(0, 4, true), u"ab\nB\nab");

    // A later tab index puts the first text's run second; the joined text keeps child order.
    first1->setTabIndex(3);
    auto reordered = TextSnapshot::create(container, false, root);
    ASSERT_NE(reordered, nullptr);
    EXPECT_EQ(reordered->getText(0, 4, false), u"abBab");
    // Characters 0 and 1 now lie in the second text's run.
    EXPECT_TRUE(reordered->setSelected(0, 1, true));
    EXPECT_TRUE(second2->isTextSelected(0, 1));
    EXPECT_FALSE(first1->textSelection() && first1->isTextSelected(0, 1));
    EXPECT_EQ(reordered->getSelectedText(true), u"Ba");
}

TEST_F(TextSnapshotTest, SelectionSearchAndPointTests)
{
    auto snapshot = TextSnapshot::create(container, true, root);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_FALSE(snapshot->getSelected(0, 4));
    snapshot->setSelected(1, 2, true);
    EXPECT_TRUE(snapshot->getSelected(0, 1));
    EXPECT_FALSE(snapshot->getSelected(3, 4));
    EXPECT_EQ(snapshot->getSelectedText(false), u"bB");
    EXPECT_EQ(snapshot->getSelectedText(true), u"b\nB");
    snapshot->setSelectColor(0xFF00FF00);
    EXPECT_EQ(first1->textSelection()->color, 0xFF00FF00u);

    struct Find {
        int32_t start;
        std::u16string pattern;
        bool caseSensitive;
        int32_t expected;
    };
    for (const Find& f : { Find { 0, u"ab", true, 0 }, Find { 1, u"ab", true, 3 }, Find { 0, u"Ba", true, 2 },
             Find { 0, u"bb", false, 1 }, Find { 0, u"bb", true, -1 }, Find { 0, u"", true, -1 },
             Find { 5, u"a", true, -1 }, Find { -1, u"a", true, -1 } })
        EXPECT_EQ(snapshot->findText(f.start, f.pattern, f.caseSensitive), f.expected)
            << f.start << " " << f.caseSensitive;

    // Pixels of the container: the first text's glyphs stand on y 0 to 20, 20 wide each.
    EXPECT_EQ(snapshot->hitTestTextNearPos(25, 10, 0), 1);
    EXPECT_EQ(snapshot->hitTestTextNearPos(90, 10, 0), -1);
    // 45 lies 15 pixels from the second glyph's centre.
    EXPECT_EQ(snapshot->hitTestTextNearPos(45, 10, 20), 1);
    EXPECT_EQ(snapshot->hitTestTextNearPos(45, 10, 10), -1);
}

// Run information in pixels: the second glyph of "ab" and the first of "Bab", each 20 pixels high
// and wide, with the text height's scale taken out of the matrix and the box's corners mapped.
TEST_F(TextSnapshotTest, RunInformationDescribesEachGlyphOfTheRange)
{
    auto snapshot = TextSnapshot::create(container, true, root);
    ASSERT_NE(snapshot, nullptr);
    snapshot->setSelected(2, 2, true);
    std::vector<StaticGlyphRunInfo> infos;
    ASSERT_TRUE(snapshot->getTextRunInfo(1, 2, infos));
    ASSERT_EQ(infos.size(), 2u);
    const StaticGlyphRunInfo& b = infos[0];
    EXPECT_EQ(b.font, std::optional<std::string>("Square"));
    EXPECT_EQ(b.color, 0xFF000000u);
    EXPECT_EQ(b.indexInRun, 1);
    EXPECT_EQ(b.height, 20);
    EXPECT_DOUBLE_EQ(b.a, 1);
    EXPECT_DOUBLE_EQ(b.b, 0);
    EXPECT_DOUBLE_EQ(b.c, 0);
    EXPECT_DOUBLE_EQ(b.d, 1);
    EXPECT_EQ(b.tx, 20);
    EXPECT_EQ(b.ty, 20);
    EXPECT_FALSE(b.selected);
    ASSERT_TRUE(b.hasBox);
    const double corners[8] = { 20, 20, 40, 20, 40, 0, 20, 0 };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(b.corners[i], corners[i]) << i;
    EXPECT_EQ(infos[1].indexInRun, 0);
    EXPECT_EQ(infos[1].tx, 0);
    EXPECT_TRUE(infos[1].selected);

    // The whole text, then a range past its end, clamped to the last character.
    infos.clear();
    ASSERT_TRUE(snapshot->getTextRunInfo(0, 4, infos));
    EXPECT_EQ(infos.size(), 5u);
    infos.clear();
    ASSERT_TRUE(snapshot->getTextRunInfo(4, 99, infos));
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].ty, 60) << "the second line of the second text";
}

TEST_F(TextSnapshotTest, TheSnapshotGoesInertWhenItsContainerIsRemoved)
{
    auto snapshot = TextSnapshot::create(container, false, root);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->resolveContainer(), container);
    // The container leaves its parent.
    root->setFirstChild(nullptr);
    container->setParent(nullptr);
    EXPECT_EQ(snapshot->resolveContainer(), nullptr);
    EXPECT_EQ(snapshot->getText(0, 4, false), u"");
    EXPECT_EQ(snapshot->getSelectedText(false), u"");
    EXPECT_FALSE(snapshot->setSelected(0, 4, true));
    EXPECT_FALSE(snapshot->getSelected(0, 4));
    EXPECT_EQ(snapshot->hitTestTextNearPos(25, 10, 100), -1);
    std::vector<StaticGlyphRunInfo> infos;
    EXPECT_TRUE(snapshot->getTextRunInfo(0, 4, infos));
    EXPECT_TRUE(infos.empty());
    EXPECT_EQ(snapshot->charCount(), 5);
    EXPECT_EQ(snapshot->findText(0, u"Bab", true), 2);
    append(root, container);
}

TEST_F(TextSnapshotTest, EmptySnapshotsAnswerAtOnceAndDeepPathsFail)
{
    SObject* empty = tree(root, 6, "empty");
    empty->setCharacter(character(SCharacter::kSprite));
    empty->setThread(new ScriptThread(&player));
    auto snapshot = TextSnapshot::create(empty, false, root);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->charCount(), 0);
    EXPECT_EQ(snapshot->getText(0, 0, false), u"");
    EXPECT_EQ(snapshot->getText(0, 0, true), u"");
    EXPECT_FALSE(snapshot->setSelected(0, 0, true));
    EXPECT_FALSE(snapshot->getSelected(0, 0));
    EXPECT_EQ(snapshot->hitTestTextNearPos(0, 0, 0x8000), -1);

    // Containers 32 levels below the root are fine, 33 are not.
    SObject* parent = root;
    SObject* level = nullptr;
    for (int depth = 1; depth <= 33; ++depth) {
        level = tree(parent, depth);
        level->setCharacter(character(SCharacter::kSprite));
        level->setThread(new ScriptThread(&player));
        if (depth == 32) {
            EXPECT_NE(TextSnapshot::create(level, false, root), nullptr);
        }
        parent = level;
    }
    EXPECT_EQ(TextSnapshot::create(level, false, root), nullptr);
    // Not a container, or not below the root.
    EXPECT_EQ(TextSnapshot::create(first1, false, root), nullptr);
    EXPECT_EQ(TextSnapshot::create(container, false, first1), nullptr);
}

} // namespace
} // namespace tapestry::test
