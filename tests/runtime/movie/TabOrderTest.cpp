// Keyboard focus on a display list: the tab order of sprites by tab index and by place, tabbing
// forwards, backwards and past the ends, a focus change that script cancels, the directional move,
// and the focus step when script moves the focus on or destroys the object during its events.

#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayRenderer.h"
#include "runtime/player/PlayerServices.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tapestry::test {
namespace {

// Screen bounds are the nodes' bounds caches.
class CacheBoundsRenderer final : public DisplayRenderer {
public:
    void updateBounds(DisplayList&) override { }
    void renderTree(DisplayList&, RRaster&) override { }
    void globalBounds(SObject& node, SRECT& out) override { out = node.boundsCache(); }
};

class ViewHost final : public StageHost {
public:
    bool hasViewClient() override { return true; }
};

// A script object with Boolean properties ("tabEnabled", "tabChildren") and a name for the log.
class FocusableObject final : public RecordingDisplayObject {
public:
    bool getBoolProperty(const char* property, bool defaultValue) const override
    {
        auto found = properties.find(property);
        return found == properties.end() ? defaultValue : found->second;
    }
    std::string name;
    std::map<std::string, bool> properties;
};

// "type:target>related" for each focus event; cancels keyFocusChange while cancelKeyFocus is set.
class FocusEventLog final : public PlayerBroadcasts {
public:
    bool dispatchFocusEvent(
        tbgc::RCObject* target, const char* type, bool, tbgc::RCObject* related, int32_t keyCode, const char*) override
    {
        std::string entry = std::string(type) + ":" + nameOf(target) + ">" + nameOf(related);
        if (keyCode)
            entry += "#" + std::to_string(keyCode);
        log.push_back(entry);
        if (std::string(type) == "mouseFocusChange" && onMouseFocusChange) {
            std::function<void()> once = std::move(onMouseFocusChange);
            onMouseFocusChange = nullptr;
            once();
        }
        return cancelKeyFocus && std::string(type) == "keyFocusChange";
    }
    static std::string nameOf(tbgc::RCObject* object)
    {
        auto* focusable = dynamic_cast<FocusableObject*>(object);
        return focusable ? focusable->name : object ? "?" : "-";
    }
    std::vector<std::string> log;
    bool cancelKeyFocus = false;
    // Run once by the next mouseFocusChange (script moving the focus on, or destroying the object).
    std::function<void()> onMouseFocusChange;
};

class TabOrderTest : public DisplayNodeFixture {
protected:
    TabOrderTest()
    {
        player.attachStage(nullptr, std::make_unique<FakeMovie>(24, 10));
        auto events = std::make_unique<FocusEventLog>();
        log = events.get();
        player.setBroadcasts(std::move(events));
        stage.setRenderer(&renderer);
        auto* stageObject = new (fixture.gc) FocusableObject();
        stageObject->name = "stage";
        stage.getRoot()->setScriptObject(stageObject);
    }

    // A visible tab-enabled sprite at the rectangle (raster units), last among the parent's children.
    SObject* sprite(const std::string& name, SRECT bounds, SObject* parent = nullptr)
    {
        SObject* n = node();
        n->setCharacter(character(SCharacter::kSprite));
        n->setVisible(true);
        n->setBoundsCache(bounds);
        parent = parent ? parent : stage.getRoot();
        SObject::insertChild(n, parent, parent->firstChild() ? 1 << 20 : 0, false);
        auto* object = new (fixture.gc) FocusableObject();
        object->name = name;
        object->properties["tabEnabled"] = true;
        n->setScriptObject(object);
        return n;
    }
    static FocusableObject* objectOf(SObject* n) { return dynamic_cast<FocusableObject*>(n->getScriptObject()); }
    std::vector<std::string> order()
    {
        std::vector<std::string> names;
        for (const DisplayList::TabEntry& entry : stage.buildTabOrder())
            names.push_back(objectOf(entry.object)->name);
        return names;
    }
    std::string focusName() const
    {
        return stage.tabFocus() ? FocusEventLog::nameOf(stage.tabFocus()->getScriptObject()) : "-";
    }

    testing::TestRasterHost rasterHost;
    ViewHost viewHost;
    CacheBoundsRenderer renderer;
    DisplayList stage { &player, &rasterHost, &viewHost };
    FocusEventLog* log = nullptr;
};

TEST_F(TabOrderTest, ObjectsAreOrderedByTabIndexOrByTheirPlace)
{
    // xmin / 3 + 2 * ymin: (150, 50) gives 150, (0, 100) gives 200.
    SObject* low = sprite("low", { 0, 40, 100, 140 });
    SObject* high = sprite("high", { 150, 190, 50, 90 });
    sprite("same", { 150, 190, 50, 90 });
    EXPECT_EQ(order(), (std::vector<std::string> { "high", "same", "low" }));
    // A hidden object, or one whose tabEnabled is false, is left out; so are the children of a
    // sprite whose tabChildren is false.
    SObject* inner = sprite("inner", { 300, 340, 0, 40 }, low);
    EXPECT_EQ(order(), (std::vector<std::string> { "inner", "high", "same", "low" }));
    objectOf(low)->properties["tabChildren"] = false;
    high->setVisible(false);
    EXPECT_EQ(order(), (std::vector<std::string> { "same", "low" }));
    (void)inner;
    // Of an object with tab index 5 and one without, only the indexed one is in the order; when the
    // indexed one is hidden the order is empty.
    high->setVisible(true);
    high->setTabIndex(5);
    EXPECT_EQ(order(), (std::vector<std::string> { "high" }));
    EXPECT_EQ(stage.buildTabOrder()[0].key, 0);
    high->setVisible(false);
    EXPECT_TRUE(order().empty());
}

TEST_F(TabOrderTest, TabbingWrapsOrReportsTheEdgeAndShiftGoesBack)
{
    sprite("a", { 0, 40, 0, 40 });
    sprite("b", { 100, 140, 0, 40 });
    sprite("c", { 200, 240, 0, 40 });
    stage.tabToNext(false, nullptr);
    EXPECT_EQ(focusName(), "a");
    EXPECT_EQ(stage.focusedObject, stage.tabFocus());
    EXPECT_EQ(stage.focusRect().xmin, 0);
    stage.tabToNext(false, nullptr);
    stage.tabToNext(false, nullptr);
    EXPECT_EQ(focusName(), "c");
    int32_t edge = 7;
    stage.tabToNext(false, &edge);
    EXPECT_EQ(edge, 1);
    EXPECT_EQ(focusName(), "c");
    stage.tabToNext(false, nullptr);
    EXPECT_EQ(focusName(), "a");
    stage.tabToNext(true, &edge);
    EXPECT_EQ(edge, -1);
    EXPECT_EQ(focusName(), "a");
    stage.tabToNext(true, nullptr);
    EXPECT_EQ(focusName(), "c");
    stage.tabToNext(true, nullptr);
    EXPECT_EQ(focusName(), "b");
}

TEST_F(TabOrderTest, TheFocusEventsGoOutAndACancelledKeyFocusChangeChangesNothing)
{
    sprite("a", { 0, 40, 0, 40 });
    sprite("b", { 100, 140, 0, 40 });
    stage.currentKeyCode = 9;
    stage.tabToNext(false, nullptr);
    EXPECT_EQ(log->log, (std::vector<std::string> { "keyFocusChange:stage>a#9", "focusIn:a>-" }));
    log->log.clear();
    stage.tabToNext(false, nullptr);
    EXPECT_EQ(log->log, (std::vector<std::string> { "keyFocusChange:a>b#9", "focusOut:a>b", "focusIn:b>a" }));
    log->log.clear();
    log->cancelKeyFocus = true;
    SRECT before = stage.focusRect();
    int32_t edge = 5;
    stage.tabToNext(true, &edge);
    EXPECT_EQ(edge, 0);
    EXPECT_EQ(focusName(), "b");
    EXPECT_EQ(stage.focusRect().xmin, before.xmin);
    EXPECT_EQ(FocusEventLog::nameOf(stage.focusedObject->getScriptObject()), "b");
    EXPECT_EQ(log->log, (std::vector<std::string> { "keyFocusChange:b>a#9" }));
}

TEST_F(TabOrderTest, AnUpMovePrefersAnObjectOverlappingAcrossOverANearerOne)
{
    sprite("focus", { 100, 200, 300, 400 });
    sprite("near", { 210, 250, 250, 290 });
    sprite("across", { 150, 190, 0, 40 });
    sprite("below", { 100, 200, 500, 600 });
    stage.tabToNext(false, nullptr);
    ASSERT_EQ(focusName(), "across");
    // From "focus": up finds "across" (x spans overlap) rather than the nearer "near".
    stage.tabToNext(false, nullptr);
    stage.tabToNext(false, nullptr);
    ASSERT_EQ(focusName(), "focus");
    stage.moveFocusInDirection(0);
    EXPECT_EQ(focusName(), "across");
    // Down: "focus" and "below" both overlap across; the nearer wins.
    stage.moveFocusInDirection(1);
    EXPECT_EQ(focusName(), "focus");
    stage.moveFocusInDirection(2);
    EXPECT_EQ(focusName(), "near");
    // Left of "near" nothing overlaps across: the smallest gap wins.
    stage.moveFocusInDirection(3);
    EXPECT_EQ(focusName(), "focus");
    // Nothing lies left of "focus": the focus stays.
    stage.moveFocusInDirection(3);
    EXPECT_EQ(focusName(), "focus");
}

TEST_F(TabOrderTest, TheFocusStepKeepsTheObjectGivenOrTheLastOneByApiVersionAndNeverADeadOne)
{
    // A text field given the focus by the pointer asks script first (mouseFocusChange); the handler
    // moves the focus on to "other", or destroys the field, before the step ends.
    struct Case {
        int32_t apiVersion;
        bool destroyField;
        const char* tabFocus;
        const char* stageFocus;
    };
    const Case cases[] = {
        { 58, false, "other", "other" },
        { 3, false, "field", "field" },
        { 58, true, "-", "-" },
        { 6, true, "-", "-" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(::testing::Message() << test.apiVersion << (test.destroyField ? " destroy" : ""));
        player.setApiVersion(test.apiVersion);
        SObject* field = sprite("field", { 0, 40, 0, 40 });
        field->setCharacter(character(SCharacter::kEditText));
        SObject* other = sprite("other", { 100, 140, 0, 40 });
        log->onMouseFocusChange = [&] {
            if (test.destroyField)
                field->destroy();
            else
                stage.setFocusObject(other, DisplayList::ByScript);
        };
        SRECT fieldBounds;
        field->getScreenBounds(fieldBounds, false);
        stage.setFocusObject(field, DisplayList::ByPointer);
        EXPECT_EQ(focusName(), test.tabFocus);
        EXPECT_EQ(
            stage.focusedObject ? FocusEventLog::nameOf(stage.focusedObject->getScriptObject()) : "-", test.stageFocus);
        // The rectangle is the given object's (not the other's) while it lives, else empty.
        EXPECT_EQ(stage.focusRect().xmin, test.destroyField ? SRECT::empty().xmin : fieldBounds.xmin);
        EXPECT_EQ(stage.lastButtonState, -1);
        if (test.destroyField) {
            EXPECT_EQ(stage.textFocus(), nullptr);
        }
        stage.setFocusObject(nullptr, DisplayList::ByScript);
        other->destroy();
        if (!test.destroyField)
            field->destroy();
        log->log.clear();
    }
}

} // namespace
} // namespace tapestry::test
