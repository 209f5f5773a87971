#include "runtime/player/BoundTextFields.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

// Records the texts it was shown; may act on the table while it takes one.
class RecordingField final : public BoundTextField {
public:
    void variableChanged(const char* text) override
    {
        shown.push_back(text);
        if (onChange)
            onChange();
    }
    void forgetPlayer() override { forgot = true; }

    std::vector<std::string> shown;
    std::function<void()> onChange;
    bool forgot = false;
};

TEST(BoundTextFields, FieldsChainUnderTheirPathLatestFirst)
{
    // The fields outlive the table, which tells the ones still bound that it goes.
    RecordingField a, b, c;
    BoundTextFields table;
    table.add("_level0:v", &a);
    table.add("_level0:v", &b);
    table.add("_level0:w", &c);
    table.add("", &c);
    EXPECT_EQ(table.fieldsOf("_level0:v"), (std::vector<BoundTextField*> { &b, &a }));
    table.remove("_level0:v", &b);
    table.remove("_level0:v", &c);
    EXPECT_EQ(table.fieldsOf("_level0:v"), (std::vector<BoundTextField*> { &a }));
    table.remove("_level0:v", &a);
    table.remove("_level0:w", &c);
    EXPECT_TRUE(table.empty());
}

TEST(BoundTextFields, TheUpdateShowsEachChangedVariableOnceToEveryBoundField)
{
    RecordingField a, b, other;
    BoundTextFields table;
    table.add("_level0:v", &a);
    table.add("_level0:v", &b);
    table.add("_level0:w", &other);
    std::string text;
    EXPECT_FALSE(table.variableText("_level0:v", text));
    table.setVariableText("_level0:v", "one");
    table.setVariableText("_level0:v", "two");
    EXPECT_TRUE(a.shown.empty());
    table.update();
    EXPECT_EQ(a.shown, std::vector<std::string> { "two" });
    EXPECT_EQ(b.shown, std::vector<std::string> { "two" });
    EXPECT_TRUE(other.shown.empty());
    ASSERT_TRUE(table.variableText("_level0:v", text));
    EXPECT_EQ(text, "two");
    // Nothing changed since: the next update shows nothing.
    table.update();
    EXPECT_EQ(a.shown.size(), 1u);
}

TEST(BoundTextFields, AFieldActingOnTheTableDuringTheUpdateIsSafe)
{
    RecordingField first, second;
    BoundTextFields table;
    table.add("_level0:v", &second);
    table.add("_level0:v", &first);
    // The first field unbinds the second, sets a variable and updates again while the update runs.
    first.onChange = [&] {
        table.remove("_level0:v", &second);
        table.setVariableText("_level0:v", "later");
        table.update();
    };
    table.setVariableText("_level0:v", "now");
    table.update();
    EXPECT_EQ(first.shown, std::vector<std::string> { "now" });
    EXPECT_TRUE(second.shown.empty());
    // The variable set meanwhile waits for the next update.
    first.onChange = nullptr;
    table.update();
    EXPECT_EQ(first.shown, (std::vector<std::string> { "now", "later" }));
}

TEST(BoundTextFields, FieldsStillBoundForgetTheTableWhenItGoes)
{
    RecordingField bound, unbound;
    {
        auto table = std::make_unique<BoundTextFields>();
        table->add("_level0:v", &bound);
        table->add("_level0:v", &unbound);
        table->remove("_level0:v", &unbound);
    }
    EXPECT_TRUE(bound.forgot);
    EXPECT_FALSE(unbound.forgot);
}

} // namespace
} // namespace tapestry
