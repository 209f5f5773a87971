/*
 * Checks the fixed answers of two window host delegates after a view has taken them over. The
 * stage delegate is asked under content versions 5 and 6 through one shared helper, the minimal
 * delegate under version 5.
 */
#include "platform/ios/runtime/CTWindowHostDelegates.h"
#include "runtime/stage/View.h"
#include "tests/runtime/stage/ViewTestSupport.h"

#include <gtest/gtest.h>

namespace tapestry::test {
namespace {

// TEST_F creates its fixture without arguments, so each version needs a derived type that passes
// its number on.
class StageDelegateView : public ViewFixture {
protected:
    explicit StageDelegateView(int32_t version)
        : ViewFixture(version)
    {
    }
};
struct VersionFiveStage : StageDelegateView {
    VersionFiveStage()
        : StageDelegateView(5)
    {
    }
};
struct VersionSixStage : StageDelegateView {
    VersionSixStage()
        : StageDelegateView(6)
    {
    }
};

void expectStageDelegateAnswers(View& view)
{
    view.setDelegate(std::make_unique<CTStageDelegate>(true, false));
    // The view owns the delegate now, so the test reaches it through the view. The cast relies on
    // the type set just above.
    auto* delegate = static_cast<CTStageDelegate*>(view.delegate());
    EXPECT_FALSE(delegate->isLive());
    EXPECT_TRUE(delegate->flagB());
    EXPECT_FALSE(delegate->flagA());
    EXPECT_TRUE(delegate->hasDefaultOrientation());
    EXPECT_FALSE(delegate->autoOrients());
    EXPECT_EQ(delegate->requestDefaultMode(), 0);
    EXPECT_EQ(delegate->requestPlainMode(), 0);
}

TEST_F(VersionFiveStage, TheStageDelegateAnswersZeroForOlderContent) { expectStageDelegateAnswers(*view); }
TEST_F(VersionSixStage, TheStageDelegateAnswersZeroForNewerContent) { expectStageDelegateAnswers(*view); }

TEST_F(VersionFiveStage, TheMinimalDelegateKeepsTheBaseLivenessAndIgnoresModeRequests)
{
    view->setDelegate(std::make_unique<CTMinimalDelegate>());
    WindowHostDelegate* delegate = view->delegate();
    // The opposite of the stage delegate, which answers false here.
    EXPECT_TRUE(delegate->isLive());
    EXPECT_FALSE(delegate->flagB());
    EXPECT_EQ(delegate->requestDefaultMode(), 0);
    EXPECT_EQ(delegate->requestPlainMode(), 0);
}

} // namespace
} // namespace tapestry::test
