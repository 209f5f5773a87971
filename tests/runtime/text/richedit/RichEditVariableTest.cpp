/*
 * Checks how a field is tied to a script variable: finding its path, registering it with the host,
 * taking or supplying a value on the first sync, and moving to another variable when renamed.
 * FakeVariableHost plays the player side with plain maps and public switches that a test sets
 * before it builds a field. BoundField sets up the field against that host, and the tests then
 * call syncVariable and look at both the field's text and the host's tables.
 */
#include "runtime/text/richedit/RichEdit.h"

#include "tests/runtime/text/richedit/FakeTextDevice.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>

namespace tapestry::test {
namespace {

// The player side: variables and the table of bound paths; names resolve below "_level0/clip".
class FakeVariableHost final : public TextVariableHost {
public:
    // An empty result means that the name cannot be bound, which canBind lets a test force.
    std::string resolveVariablePath(const std::string& name) override
    {
        return canBind ? "_level0/clip:" + name : std::string();
    }
    void addBoundField(const std::string& path) override { bound.insert(path); }
    void removeBoundField(const std::string& path) override { bound.erase(path); }
    // Returns false for an unknown path and leaves out as it was, so a missing variable differs
    // from one holding an empty string.
    bool variableText(const std::string& path, std::string& out) override
    {
        auto it = variables.find(path);
        if (it == variables.end())
            return false;
        out = it->second;
        return true;
    }
    void setVariableText(const std::string& path, const std::string& text) override { variables[path] = text; }
    void redrawOwner() override { ++redraws; }
    bool ownerNamed() override { return named; }

    bool canBind = true;
    // Decides, for a field that cannot bind, whether it keeps its initial text after a sync.
    bool named = false;
    std::map<std::string, std::string> variables;
    std::set<std::string> bound;
    int32_t redraws = 0;
};

// A definition body naming a variable, with an initial text when given.
std::vector<uint8_t> definitionBody(const char* variable, const char* text)
{
    // Two flag bytes, low byte first. The text flag has to fit in the low one, as the cast drops
    // higher bits.
    std::vector<uint8_t> bytes { static_cast<uint8_t>(text ? uint32_t(RichEdit::kHasText) : 0u), 0 };
    // The added 1 copies the terminator as well, which separates the name from the text.
    bytes.insert(bytes.end(), variable, variable + std::strlen(variable) + 1);
    if (text)
        bytes.insert(bytes.end(), text, text + std::strlen(text) + 1);
    return bytes;
}

// The host is held by pointer and must outlive this object. The device is declared before the
// field so that it exists when the field takes its address and is destroyed after it.
struct BoundField {
    BoundField(const char* variable, const char* text, FakeVariableHost& host)
        : body(definitionBody(variable, text))
        , field(&device, 8)
    {
        // The host has to be set first, since set-up already resolves the variable name and
        // registers the path.
        field.setVariableHost(&host);
        field.initFromDefinition({ body.data(), body.size() }, { 0, 2000, 0, 400 });
    }
    std::string text() { return field.getTextRange(0, field.textLength(), "\n"); }

    std::vector<uint8_t> body;
    FakeTextDevice device;
    RichEdit field;
};

TEST(RichEditVariable, TheFirstSyncImportsAnExistingVariableOnly)
{
    FakeVariableHost host;
    host.variables["_level0/clip:score"] = "42";
    // The variable exists, so its 42 wins over the initial text "start".
    BoundField bound("score", "start", host);
    EXPECT_EQ(bound.field.variablePath(), "_level0/clip:score");
    EXPECT_EQ(host.bound.count("_level0/clip:score"), 1u);
    bound.field.syncVariable();
    EXPECT_EQ(bound.text(), "42");
    EXPECT_EQ(host.redraws, 1);
    // Later syncs leave the text alone.
    host.variables["_level0/clip:score"] = "43";
    bound.field.syncVariable();
    EXPECT_EQ(bound.text(), "42");
}

TEST(RichEditVariable, AMissingVariableTakesTheInitialText)
{
    FakeVariableHost host;
    BoundField bound("score", "start", host);
    bound.field.syncVariable();
    EXPECT_EQ(bound.text(), "start");
    // With no variable to read, the first sync works the other way: the field shows its initial
    // text and creates the variable from it.
    EXPECT_EQ(host.variables["_level0/clip:score"], "start");
    ASSERT_NE(bound.field.initialText(), nullptr);

    // Unbound: a named field keeps no copy of its initial text, an unnamed one does.
    for (bool named : { true, false }) {
        FakeVariableHost unbound;
        // With no path there is nothing to import or write, so the initial text goes into the
        // field and the variable map stays empty.
        unbound.canBind = false;
        unbound.named = named;
        BoundField field("score", "start", unbound);
        field.field.syncVariable();
        EXPECT_EQ(field.text(), "start");
        EXPECT_TRUE(unbound.variables.empty());
        EXPECT_EQ(field.field.initialText() == nullptr, named);
    }
}

TEST(RichEditVariable, RenamingRebindsAndReadsTheNewVariable)
{
    FakeVariableHost host;
    host.variables["_level0/clip:b"] = "bee";
    BoundField bound("a", nullptr, host);
    bound.field.syncVariable();
    EXPECT_EQ(bound.text(), "");
    // The new variable is read at once, without another syncVariable, even though the first sync
    // is already over. The old path has to leave the table too, or the field would stay registered
    // twice.
    bound.field.setVariableName("b");
    EXPECT_EQ(host.bound, std::set<std::string> { "_level0/clip:b" });
    EXPECT_EQ(bound.text(), "bee");
    bound.field.unbindVariable();
    EXPECT_TRUE(host.bound.empty());
    EXPECT_EQ(bound.field.variablePath(), "");
}

} // namespace
} // namespace tapestry::test
