// Target paths of older-model timelines: dot and slash syntax on level 0 (the running code's root)
// and on another level, the nodes left out of a path and the level names.

#include "runtime/movie/TargetPath.h"
#include "runtime/movie/ClipProperties.h"
#include "runtime/movie/ScriptThread.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"

namespace tapestry::test {
namespace {

class TargetPathTest : public DisplayNodeFixture {
protected:
    TargetPathTest()
    {
        stageRoot = place(nullptr, SCharacter::kMovieRoot, nullptr, 0);
        level0 = place(stageRoot, SCharacter::kMovieRoot, nullptr, 0);
        level2 = place(stageRoot, SCharacter::kMovieRoot, nullptr, 2);
    }
    ~TargetPathTest() override
    {
        for (auto each = nodes.rbegin(); each != nodes.rend(); ++each)
            (*each)->destroy();
    }
    SObject* place(SObject* parent, int32_t kind, const char* name, int32_t depth = 1)
    {
        SObject* n = node();
        n->setCharacter(character(kind));
        n->setDepth(depth);
        if (name)
            n->setInstanceName(name);
        if (parent)
            append(parent, n);
        nodes.push_back(n);
        return n;
    }
    // A clip named b inside a clip named a on the level.
    SObject* clipOn(SObject* level)
    {
        SObject* a = place(level, SCharacter::kSprite, "a");
        return place(a, SCharacter::kSprite, "b");
    }

    std::vector<SObject*> nodes;
    SObject* stageRoot = nullptr;
    SObject* level0 = nullptr;
    SObject* level2 = nullptr;
};

TEST_F(TargetPathTest, AClipInAClipHasItsLevelsDotAndSlashPaths)
{
    SObject* onRoot = clipOn(level0);
    SObject* onLevel2 = clipOn(level2);
    EXPECT_EQ(TargetPath::of(onRoot, '.', level0, false), "_root.a.b");
    EXPECT_EQ(TargetPath::of(onRoot, '/', level0, false), "/a/b");
    EXPECT_EQ(TargetPath::of(onLevel2, '.', level0, false), "_level2.a.b");
    EXPECT_EQ(TargetPath::of(onLevel2, '/', level0, false), "_level2/a/b");
    // Level 0 seen from other code: its name only in dot syntax.
    EXPECT_EQ(TargetPath::of(onRoot, '.', level2, false), "_level0.a.b");
    EXPECT_EQ(TargetPath::of(onRoot, '/', level2, false), "/a/b");
    // The levels themselves.
    EXPECT_EQ(TargetPath::of(level0, '.', level0, false), "_root");
    EXPECT_EQ(TargetPath::of(level0, '/', level0, false), "/");
}

TEST_F(TargetPathTest, UnnamedAndMarkedNodesAndLevelNames)
{
    SObject* b = clipOn(level0);
    SObject* unnamed = place(b, SCharacter::kSprite, nullptr);
    EXPECT_EQ(TargetPath::of(unnamed, '/', level0, false), "/a/b/?");
    // Nodes marked 0x80 are left out when the path is computed afresh.
    b->setFlags(0x80);
    EXPECT_EQ(TargetPath::of(unnamed, '.', level0, true), "_root.a.?");
    EXPECT_EQ(TargetPath::of(unnamed, '.', level0, false), "_root.a.b.?");
    EXPECT_EQ(TargetPath::of(nullptr, '.', level0, false), "");
    EXPECT_EQ(TargetPath::levelName(3), "_level3");
    EXPECT_EQ(TargetPath::levelName(15999), "_global");
}

TEST_F(TargetPathTest, ATimelineCachesItsPathPerSeparatorUntilToldToForget)
{
    SObject* b = clipOn(level0);
    SObject* a = b->parent();
    SObject* inner = place(b, SCharacter::kSprite, "c");
    for (SObject* clip : { a, b, inner })
        clip->setThread(new ScriptThread(nullptr));
    EXPECT_EQ(TargetPath::of(inner, '.', level0, false), "_root.a.b.c");
    EXPECT_EQ(TargetPath::of(b, '/', level0, false), "/a/b");
    a->setInstanceName("z");
    // Cached for the separator asked; the other separator and a fresh computation see the new name.
    EXPECT_EQ(TargetPath::of(inner, '.', level0, false), "_root.a.b.c");
    EXPECT_EQ(TargetPath::of(inner, '/', level0, false), "/z/b/c");
    EXPECT_EQ(TargetPath::of(b, '/', level0, false), "/a/b");
    EXPECT_EQ(TargetPath::of(inner, '.', level0, true), "_root.z.b.c");
    // A fresh computation is not cached.
    EXPECT_EQ(*b->thread()->cachedTargetPath('/'), "/a/b");
    EXPECT_EQ(inner->thread()->cachedTargetPath('.')->c_str(), std::string("_root.a.b.c"));
    // The renamed clip and every clip inside it forget their paths.
    TargetPath::forgetCached(a);
    EXPECT_EQ(b->thread()->cachedTargetPath('/'), nullptr);
    EXPECT_EQ(TargetPath::of(inner, '.', level0, false), "_root.z.b.c");
    EXPECT_EQ(TargetPath::of(b, '/', level0, false), "/z/b");
    // Renaming a clip as a script does forgets the cached paths below it.
    ClipProperties::renameClip(b, "y");
    EXPECT_EQ(TargetPath::of(inner, '.', level0, false), "_root.z.y.c");
    for (SObject* clip : { a, b, inner })
        clip->setThread(nullptr);
}

} // namespace
} // namespace tapestry::test
