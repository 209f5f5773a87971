/*
 * Drives one View through its client, display, Stage3D slot, composition text and listener list,
 * and reads the effects back from the view and from the fixture's stage. Each TEST_F gets a new
 * view over a 100 x 100 screen buffer. CountingClient reports through an int owned by the test, so
 * a test that installs one must destroy the view before that int goes out of scope. The UString
 * tests at the end use no view.
 */
#include "runtime/stage/View.h"
#include "runtime/render/bitmaps/Stage3DImage.h"
#include "runtime/stage/DefaultViewClient.h"
#include "runtime/stage/UString.h"
#include "runtime/stage/ViewClient.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/runtime/stage/ViewTestSupport.h"

#include <gtest/gtest.h>

namespace tapestry::test {
namespace {

// A client that counts the questions about orientations and its own deletion.
class CountingClient : public ViewClient {
public:
    CountingClient(View* view, std::vector<std::string> orientations, int* deleted)
        : ViewClient(view)
        , m_orientations(std::move(orientations))
        , m_deleted(deleted)
    {
    }
    ~CountingClient() override { ++*m_deleted; }
    std::vector<std::string> getSupportedOrientations() override
    {
        // Counting the calls makes the view's caching visible: a second query answered from the
        // cache leaves this number unchanged.
        ++asked;
        return m_orientations;
    }

    int asked = 0;

private:
    std::vector<std::string> m_orientations;
    int* m_deleted;
};

class ViewTest : public ViewFixture { };

TEST_F(ViewTest, ANewViewHasTheNeutralClientAndNoDisplay)
{
    ViewClient* client = view->client();
    // Fatal on failure, because the checks below call through this pointer.
    ASSERT_NE(dynamic_cast<DefaultViewClient*>(client), nullptr);
    EXPECT_EQ(client->view(), view.get());
    EXPECT_TRUE(client->isLive());
    EXPECT_STREQ(client->getDebugName(), "UNKNOWN");
    EXPECT_FALSE(client->supportsSoftKeyboard());
    EXPECT_EQ(client->getSoftKeyboardKind(), 1);
    EXPECT_TRUE(client->isSoftKeyboardActive());
    EXPECT_FALSE(client->canCreateDisplay());
    EXPECT_FALSE(client->paintRequested());
    EXPECT_EQ(client->getOrientation(), nullptr);
    EXPECT_EQ(client->createDisplayContext(1, 3, 768, 1024, 768, 1024), nullptr);
    EXPECT_TRUE(view->supportedOrientations().empty());
    EXPECT_EQ(view->renderMode(), CorePlayer::RenderCpu);

    // The neutral client cannot make a display.
    EXPECT_FALSE(view->createOrResizeDisplay(true));
    // The failed attempt leaves no half-made state behind: there is still no context and the
    // view's rectangle is still empty.
    EXPECT_EQ(view->displayContext(), nullptr);
    EXPECT_TRUE(view->viewRect().isEmpty());
}

// The view's one Stage3D slot hands its layer to the stage's display list; a layer that takes the
// slot marks the one it replaced, and other slots do not exist.
TEST_F(ViewTest, TheStage3DSlotHandsItsLayerToTheStageAndMarksTheOneItReplaces)
{
    auto first = std::make_shared<Stage3DImage>();
    auto second = std::make_shared<Stage3DImage>();
    EXPECT_TRUE(view->setStage3DLayer(0, first));
    EXPECT_EQ(view->stage3DLayer(0), first.get());
    EXPECT_EQ(stage.stage3DImage(), first.get());
    // Setting the layer that already holds the slot succeeds, but it must not count as a
    // replacement, so first stays unmarked.
    EXPECT_TRUE(view->setStage3DLayer(0, first));
    EXPECT_FALSE(first->replaced());
    EXPECT_TRUE(view->setStage3DLayer(0, second));
    EXPECT_TRUE(first->replaced());
    EXPECT_FALSE(second->replaced());
    EXPECT_EQ(stage.stage3DImage(), second.get());
    // Slot 0 is the one that exists, so slot 1 refuses the layer and reads back as null.
    EXPECT_FALSE(view->setStage3DLayer(1, first));
    EXPECT_EQ(view->stage3DLayer(1), nullptr);
    // Null is accepted as a layer: it empties the slot and takes the image off the stage too.
    EXPECT_TRUE(view->setStage3DLayer(0, nullptr));
    EXPECT_EQ(stage.stage3DImage(), nullptr);
}

TEST_F(ViewTest, ReleasingADisplayThatWasNeverMadeStillInvalidatesTheStage)
{
    // The fixture forgets the dirty rectangles before it makes the view, so 0 here also shows that
    // making the view dirtied nothing. What is counted below comes from the release.
    ASSERT_EQ(stage.mainSurface()->dirtyCount(), 0);
    view->releaseDisplayContext();
    EXPECT_EQ(view->displayContext(), nullptr);
    EXPECT_GT(stage.mainSurface()->dirtyCount(), 0);
}

TEST_F(ViewTest, ReplacingTheClientDeletesTheOldOneAndDropsTheCachedOrientations)
{
    int deleted = 0;
    auto first = std::make_unique<CountingClient>(view.get(), std::vector<std::string> { "default" }, &deleted);
    // The view takes ownership in setClient, so this raw pointer is good only until the next
    // client is set.
    CountingClient* firstClient = first.get();
    view->setClient(std::move(first));
    EXPECT_EQ(view->supportedOrientations(), std::vector<std::string> { "default" });
    EXPECT_EQ(view->supportedOrientations(), std::vector<std::string> { "default" });
    // Two queries, one question: the second answer came from the view's cache.
    EXPECT_EQ(firstClient->asked, 1);

    auto second = std::make_unique<CountingClient>(
        view.get(), std::vector<std::string> { "rotatedLeft", "rotatedRight" }, &deleted);
    CountingClient* secondClient = second.get();
    view->setClient(std::move(second));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(view->supportedOrientations(), (std::vector<std::string> { "rotatedLeft", "rotatedRight" }));
    // The old cached answer was dropped with the first client, so the new one is asked once. Here
    // firstClient already points to a deleted object and may not be used.
    EXPECT_EQ(secondClient->asked, 1);

    // Destroys the second client while deleted is still in scope. Left to the fixture's
    // destructor, the client would increment a local that no longer exists.
    view.reset();
    EXPECT_EQ(deleted, 2);
}

TEST_F(ViewTest, TheCompositionClausesAreMadeOnceAndTheTextIsKept)
{
    mvmplus::UnmanagedPointerList<void>& clauses = view->ensureCompositionClauses();
    EXPECT_GE(clauses.capacity(), 128u);
    int marker = 0;
    clauses.add(&marker);
    EXPECT_EQ(&view->ensureCompositionClauses(), &clauses);
    EXPECT_EQ(view->ensureCompositionClauses().length(), 1u);

    // The array has no terminator, so the length of 2 is what bounds the text.
    const uint16_t text[] = { 'k', 'a' };
    view->setCompositionString(std::make_unique<UString>(text, 2));
    ASSERT_NE(view->compositionString(), nullptr);
    EXPECT_EQ(view->compositionString()->length(), 2);
}

TEST_F(ViewTest, TheListenerListIsFreedWhenTheLastListenerLeaves)
{
    View::EventListener one;
    View::EventListener two;
    EXPECT_FALSE(view->removeListener(&one));
    view->addListener(&one);
    view->addListener(&two);
    EXPECT_TRUE(view->removeListener(&one));
    EXPECT_TRUE(view->hasListeners());
    // A listener that has left is not found again, even though the list still exists for the other
    // one.
    EXPECT_FALSE(view->removeListener(&one));
    EXPECT_TRUE(view->removeListener(&two));
    EXPECT_FALSE(view->hasListeners());
}

TEST(UString, CopiesAndTerminates)
{
    const uint16_t text[] = { 'h', 0x4e2d, 'i' };
    UString s(text, 3);
    ASSERT_NE(s.characters(), text);
    EXPECT_EQ(s.length(), 3);
    // A unit above 0xFF shows that all 16 bits are kept.
    EXPECT_EQ(s.characters()[1], 0x4e2d);
    // Index 3 is one past the length: the copy holds a terminator that length() does not count.
    EXPECT_EQ(s.characters()[3], 0);
    // Length 0 yields a null pointer, not an empty terminated string, even when the source pointer
    // is valid. Code that reads characters() has to allow for that.
    UString empty(text, 0);
    EXPECT_EQ(empty.characters(), nullptr);
}

TEST(UString, AnOverflowingLengthIsTheAllocationLimitFailure)
{
    const uint16_t text[] = { 'x' };
    // The source holds a single unit, so both lengths have to fail before anything is copied from
    // it.
    for (int32_t length : { INT32_MAX, -1 }) {
        // Made anew for each length, so the message found below belongs to this length and not to
        // the previous one.
        tbgc::test::OutputCapture output;
        tbgc::test::GCFixture f;
        EXPECT_THROW(UString(text, length), tbgc::OutOfMemoryAbort) << length;
        EXPECT_TRUE(output.contains("Implementation limit exceeded: attempting to allocate too-large object\n"));
    }
}

} // namespace
} // namespace tapestry::test
