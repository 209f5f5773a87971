/*
 * Checks how a view and its delegate work together: setDelegate hands the delegate over to the
 * view, which becomes its owner, and the delegate's mode requests arrive at its virtual setMode.
 * ModeRecorder overrides setMode to log those requests, while VersionedView picks the content
 * version that decides what the default request passes.
 */
#include "runtime/stage/WindowHostDelegate.h"
#include "runtime/stage/View.h"
#include "tests/runtime/stage/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace tapestry::test {
namespace {

// A delegate that records the modes it is asked for and its own destruction.
class ModeRecorder final : public WindowHostDelegate {
public:
    explicit ModeRecorder(int* destroyed = nullptr)
        : m_destroyed(destroyed)
    {
    }
    ~ModeRecorder() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }
    int32_t setMode(int32_t mode) override
    {
        modes.push_back(mode);
        // The base class answers 0, so a 7 from a request shows that the override's result was
        // passed back.
        return 7;
    }
    std::vector<int32_t> modes;

private:
    int* m_destroyed;
};

// gtest builds fixtures without arguments, so the content version has to be part of the type.
template <int32_t Version> class VersionedView : public ViewFixture {
protected:
    VersionedView()
        : ViewFixture(Version)
    {
    }
};
using VersionFiveView = VersionedView<5>;
using VersionSixView = VersionedView<6>;

TEST_F(VersionFiveView, TheDefaultModeRequestPassesOneUpToVersionFive)
{
    auto recorder = std::make_unique<ModeRecorder>();
    ModeRecorder* held = recorder.get();
    view->setDelegate(std::move(recorder));
    EXPECT_EQ(held->owner(), view.get());
    EXPECT_EQ(held->requestDefaultMode(), 7);
    EXPECT_EQ(held->requestPlainMode(), 7);
    // At version 5 the default request passes 1, while the plain request passes 0.
    EXPECT_EQ(held->modes, (std::vector<int32_t> { 1, 0 }));
}

TEST_F(VersionSixView, TheDefaultModeRequestPassesZeroAboveVersionFive)
{
    auto recorder = std::make_unique<ModeRecorder>();
    ModeRecorder* held = recorder.get();
    view->setDelegate(std::move(recorder));
    held->requestDefaultMode();
    EXPECT_EQ(held->modes, (std::vector<int32_t> { 0 }));
}

using WindowHostDelegates = VersionSixView;

TEST_F(WindowHostDelegates, TheBaseAnswersItsDefaultsAndTheHostDestroysTheOneItReplaces)
{
    WindowHostDelegate base;
    EXPECT_TRUE(base.isLive());
    EXPECT_EQ(base.setMode(3), 0);
    EXPECT_EQ(base.requestDefaultMode(), 0);
    EXPECT_TRUE(base.canShowSoftKeyboard() && base.canEditText() && base.canChangeOrientation());
    EXPECT_FALSE(base.flagA() || base.flagB());
    EXPECT_EQ(base.owner(), nullptr);

    int destroyed = 0;
    view->setDelegate(std::make_unique<ModeRecorder>(&destroyed));
    view->setDelegate(std::make_unique<ModeRecorder>(&destroyed));
    EXPECT_EQ(destroyed, 1);
    // Null also destroys the delegate held, which takes the count from 1 to 2 while destroyed is
    // still in scope.
    view->setDelegate(nullptr);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(view->delegate(), nullptr);
}

} // namespace
} // namespace tapestry::test
