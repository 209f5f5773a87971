#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/NodeScriptObject.h"
#include "runtime/movie/NodeTextField.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/SObjectAuxiliaryData.h"
#include "runtime/movie/ScriptPlayer.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tapestry {
namespace {

// A text field engine that records what the node asks of it.
class RecordingTextField : public NodeTextField {
public:
    void redraw(uint32_t bits, int32_t* outFlag) override
    {
        calls.push_back("redraw " + std::to_string(bits));
        if (outFlag)
            *outFlag = 7;
    }
    void refreshLayout() override { calls.push_back("layout"); }
    void releaseRenderCaches() override { calls.push_back("release"); }
    void repositionNativeOverlay() override { calls.push_back("overlay"); }
    void clearOwner() override { calls.push_back("owner"); }

    std::vector<std::string> calls;
};

// A script-side display object that records its unbinding.
class RecordingDisplayObject : public tbgc::RCObject, public NodeScriptObject {
public:
    void unbindNode() override { ++unbinds; }
    bool isNativeOverlay() const override { return overlay; }
    bool overlayAllowsLaterChildren() const override { return overlayAllows; }
    bool isSprite() const override { return sprite; }
    bool buttonMode() const override { return buttonModeOn; }
    SObject* hitTestStateNode() const override { return hitState; }

    int unbinds = 0;
    bool overlay = false;
    bool overlayAllows = false;
    bool sprite = false;
    bool buttonModeOn = false;
    SObject* hitState = nullptr;
};

class DisplayNodeTest : public ::testing::Test {
protected:
    SObject* node() { return SObject::create(&player); }
    // Appends child at the end of parent's children.
    static void append(SObject* parent, SObject* child)
    {
        child->setParent(parent);
        SObject* last = parent->firstChild();
        if (!last) {
            parent->setFirstChild(child);
            return;
        }
        while (last->nextSibling())
            last = last->nextSibling();
        last->setNextSibling(child);
    }
    static SCharacter* character(int32_t type, SRECT bounds = SRECT::empty())
    {
        auto* c = static_cast<SCharacter*>(tbgc::sysAlloc(sizeof(SCharacter), tbgc::kSysAllocZero));
        c->type = type;
        c->bounds = bounds;
        c->edgeBounds = bounds;
        return c;
    }

    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    test::TestPlayer player { &registry, fixture.gc };
};

TEST_F(DisplayNodeTest, NewNodeStartsUnlinkedWithTheSharedRecord)
{
    SObject* n = node();
    EXPECT_EQ(n->kind(), -1);
    EXPECT_EQ(n->getVersion(), 34);
    EXPECT_EQ(n->nameAtom(), 2u);
    EXPECT_TRUE(n->boundsCache().isEmpty());
    EXPECT_TRUE(n->matrix().isIdentity());
    EXPECT_FALSE(n->matrix().isFloatForm());
    EXPECT_FALSE(n->ownsAuxiliary());
    EXPECT_EQ(&n->auxiliary(), &SObjectAuxiliaryData::sharedDefault());
    EXPECT_EQ(n->tabIndex(), -1);
    EXPECT_TRUE(n->colorTransform().isIdentity());
    EXPECT_TRUE(n->scale9Grid().isEmpty());
    EXPECT_EQ(n->auxiliary().byteFlag, 1);
    EXPECT_EQ(n->auxiliary().flags, 2);
    EXPECT_EQ(n->getDisplayList(), nullptr);

    player.setRootMovieVersion(8);
    EXPECT_TRUE(node()->matrix().isFloatForm());
}

TEST_F(DisplayNodeTest, NodeVersionComesFromTheOwningMoviesRoot)
{
    ScriptPlayer movie(9, true);
    SObject* n = node();
    n->setMovie(&movie);
    EXPECT_EQ(n->getVersion(), 9);
    movie.setMovie(nullptr);
    EXPECT_EQ(n->getVersion(), 0);
}

TEST_F(DisplayNodeTest, InvalidationMarksAncestorsUntilOneIsAlreadyMarked)
{
    SObject* root = node();
    SObject* a = node();
    SObject* b = node();
    SObject* c = node();
    append(root, a);
    append(a, b);
    append(b, c);

    EXPECT_EQ(c->invalidate(SObject::kNeedsRedraw) & 0x3, SObject::kNeedsRedraw);
    EXPECT_EQ(b->flags() & 0x3, SObject::kChildNeedsRedraw);
    EXPECT_EQ(a->flags() & 0x3, SObject::kChildNeedsRedraw);
    EXPECT_EQ(root->flags() & 0x3, SObject::kChildNeedsRedraw);

    // Below a parent that already carries 0x2 only the node is marked: the walk stops there.
    root->clearFlags(SObject::kChildNeedsRedraw);
    SObject* d = node();
    append(b, d);
    d->invalidate(SObject::kNeedsRedraw);
    EXPECT_EQ(d->flags() & 0x3, SObject::kNeedsRedraw);
    EXPECT_EQ(root->flags() & SObject::kChildNeedsRedraw, 0u);

    // A node that itself carries 0x2 stops the walk at once.
    b->clearFlags(SObject::kChildNeedsRedraw);
    a->clearFlags(SObject::kChildNeedsRedraw);
    b->setFlags(SObject::kChildNeedsRedraw);
    b->invalidate(SObject::kNeedsRedraw | SObject::kMaskChanged);
    EXPECT_EQ(a->flags() & SObject::kChildNeedsRedraw, 0u);
    EXPECT_EQ(b->flags() & (SObject::kNeedsRedraw | SObject::kMaskChanged), SObject::kNeedsRedraw | SObject::kMaskChanged);
}

TEST_F(DisplayNodeTest, InvalidationTellsTheTextFieldUnlessOldContentIsAlreadyMarked)
{
    SObject* n = node();
    int32_t out = -1;
    n->invalidate(SObject::kNeedsRedraw, &out);
    EXPECT_EQ(out, 0); // no text field

    RecordingTextField field;
    n->setTextField(&field);
    n->clearFlags(SObject::kNeedsRedraw);
    n->invalidate(4, &out);
    EXPECT_EQ(out, 7);
    EXPECT_EQ(field.calls, (std::vector<std::string> { "redraw 4", "layout" }));

    // Version 6 content with the node already marked: only the layout is refreshed.
    ScriptPlayer old(6, false);
    n->setMovie(&old);
    field.calls.clear();
    n->invalidate(SObject::kNeedsRedraw);
    EXPECT_EQ(field.calls, (std::vector<std::string> { "redraw 1", "layout" })) << "not marked before";
    field.calls.clear();
    n->invalidate(SObject::kNeedsRedraw);
    EXPECT_EQ(field.calls, (std::vector<std::string> { "layout" }));
    n->clearFlags(SObject::kNeedsRedraw);
    n->setFlags(SObject::kOldTextRedrawSkip);
    field.calls.clear();
    n->invalidate(2);
    EXPECT_EQ(field.calls, (std::vector<std::string> { "layout" }));
    // Version 7 redraws.
    ScriptPlayer seven(7, false);
    n->setMovie(&seven);
    field.calls.clear();
    n->invalidate(SObject::kNeedsRedraw);
    EXPECT_EQ(field.calls, (std::vector<std::string> { "redraw 1", "layout" }));
    n->setTextField(nullptr);
}

} // namespace
} // namespace tapestry
