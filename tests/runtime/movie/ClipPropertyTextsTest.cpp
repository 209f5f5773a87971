/*
 * Covers property writes whose values need converting to text, and writes made from another
 * security context. The set helper hands the classic player to setPropertyByIndex, which needs it
 * for the name to change. Refused and ignored writes are told apart by the return value: a sandbox
 * refusal has its own code, while an ignored value answers 0 just as a successful write does. Each
 * test therefore also reads the clip or the player afterwards.
 */
#include "runtime/classic/Conversions.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/movie/ClipProperties.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityOrigin.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace tapestry {
namespace {

class ClipPropertyTextsTest : public test::DisplayNodeFixture {
protected:
    int32_t set(SObject* clip, int32_t index, ScriptAtom value)
    {
        return ClipProperties::setPropertyByIndex(&player, clip, index, value, &classic);
    }
    ScriptAtom text(const char* utf8) { return stringAtom(classic, utf8); }
    test::ClassicTestPlayer classic { fixture.gc, 10 };
};

TEST_F(ClipPropertyTextsTest, NamesRenameAndUndefinedKeepsTheName)
{
    SObject* clip = node();
    clip->setInstanceName("a");
    EXPECT_EQ(set(clip, 13, text("b")), 0);
    EXPECT_STREQ(clip->instanceName(), "b");
    // A default atom is undefined. It answers 0 like the rename before it, so only the unchanged
    // name shows that it was ignored.
    EXPECT_EQ(set(clip, 13, ScriptAtom()), 0);
    EXPECT_STREQ(clip->instanceName(), "b");
    EXPECT_EQ(set(clip, 13, classic.integer(12)), 0);
    EXPECT_STREQ(clip->instanceName(), "12") << "numbers are named by their text";
    // This call bypasses the helper and passes no classic player.
    EXPECT_EQ(ClipProperties::setPropertyByIndex(&player, clip, 13, text("c")), 0);
    EXPECT_STREQ(clip->instanceName(), "12") << "nothing without the older model";
}

TEST_F(ClipPropertyTextsTest, QualityByNameAndObjectsAreNotCoerced)
{
    SObject* clip = node();
    EXPECT_EQ(set(clip, 19, text("low")), 0);
    EXPECT_STREQ(player.qualityName(), "LOW");
    // The mixed case is accepted and the name reads back in capitals.
    EXPECT_EQ(set(clip, 19, text("Best")), 0);
    EXPECT_STREQ(player.qualityName(), "BEST");

    // Emptied first, so the single line counted below must come from the object write.
    classic.consoleLines.clear();
    EXPECT_EQ(set(clip, 19, objectAtom(classic.object())), 0);
    EXPECT_STREQ(player.qualityName(), "BEST") << "an object leaves the quality";
    ASSERT_EQ(classic.consoleLines.size(), 1u);
    EXPECT_EQ(
        classic.consoleLines[0], "Parameters of type Object are no longer coerced into the required type - String.\n");
}

TEST_F(ClipPropertyTextsTest, LocalTrustedClipsRefuseOtherContexts)
{
    ScriptPlayer movie { 10, false };
    SObject* clip = node();
    clip->setMovie(&movie);
    clip->setInstanceName("a");
    SecurityContextTable& table = player.securityContexts();
    SecurityOrigin trusted;
    trusted.kind = kSandboxLocalTrusted;
    SecurityOrigin remote;
    // This context names the same movie as the clip, whereas the other one names no movie and has
    // a default origin.
    SecurityContext own(&table, &movie, "file:///a.swf", 10, false, false, &trusted, &trusted);
    SecurityContext other(&table, nullptr, "http://b.example/b.swf", 10, false, false, &remote, &remote);

    table.setCurrent(&other);
    EXPECT_EQ(set(clip, 13, text("b")), ClipProperties::kRefusedBySandbox);
    // A plain number is refused just like the text, so the check does not depend on the kind of
    // property.
    EXPECT_EQ(set(clip, 0, classic.integer(5)), ClipProperties::kRefusedBySandbox);
    EXPECT_STREQ(clip->instanceName(), "a");
    EXPECT_EQ(clip->matrix().tx, 0);

    table.setCurrent(&own);
    EXPECT_EQ(set(clip, 13, text("b")), 0);
    EXPECT_STREQ(clip->instanceName(), "b");
    // The contexts are locals while the table belongs to the player, so the table must not keep
    // pointing at one after the test returns.
    table.setCurrent(nullptr);
}

} // namespace
} // namespace tapestry
