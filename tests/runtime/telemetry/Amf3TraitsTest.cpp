/*
 * Checks the ownership and bounds rules of Amf3TraitsRecord: the constructor takes the class name,
 * appendMemberName empties the caller's pointer only while there is room, and a bad index reads as
 * null.
 */
#include "runtime/telemetry/Amf3Traits.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tapestry {
namespace {

// appendMemberName takes a unique_ptr that it can empty, so a literal has to be copied to the heap
// first, with one byte more for the terminator.
std::unique_ptr<char[]> text(const char* value)
{
    std::unique_ptr<char[]> copy(new char[std::strlen(value) + 1]);
    std::strcpy(copy.get(), value);
    return copy;
}

class PlainTraits final : public Amf3TraitsRecord {
public:
    using Amf3TraitsRecord::Amf3TraitsRecord;
    void* createInstance(void*) override { return nullptr; }
};

// Names fill the record's places in order; past its capacity a name is not taken, and an index past
// the appended names answers no name.
TEST(Amf3TraitsRecord, MemberNamesFillTheRecordsPlacesUpToItsCapacity)
{
    PlainTraits traits(text("lumen.geom.Point"), 3, 1);
    EXPECT_STREQ(traits.className(), "lumen.geom.Point");
    EXPECT_TRUE(traits.isDynamic());
    EXPECT_FALSE(traits.ownedByRegistry());
    EXPECT_FALSE(traits.isTransient());
    for (const char* name : { "x", "y" }) {
        auto owned = text(name);
        traits.appendMemberName(owned);
        EXPECT_EQ(owned, nullptr) << "the record takes the name";
    }
    EXPECT_EQ(traits.memberCount(), 2);
    EXPECT_STREQ(traits.memberName(0), "x");
    EXPECT_STREQ(traits.memberName(1), "y");
    EXPECT_EQ(traits.memberName(2), nullptr);
    EXPECT_EQ(traits.memberName(-1), nullptr);
    auto third = text("length");
    traits.appendMemberName(third);
    // The capacity is 3 and x, y and length fill it, so this fourth name must stay in the caller's
    // pointer.
    auto fourth = text("extra");
    traits.appendMemberName(fourth);
    EXPECT_EQ(traits.memberCount(), 3);
    ASSERT_NE(fourth, nullptr) << "a full record leaves the name with the caller";
    EXPECT_STREQ(fourth.get(), "extra");

    // A capacity of 0 refuses even the first name, and a null class name is kept as null.
    PlainTraits none(nullptr, 0, 0);
    EXPECT_EQ(none.className(), nullptr);
    EXPECT_FALSE(none.isDynamic());
    auto name = text("a");
    none.appendMemberName(name);
    EXPECT_NE(name, nullptr);
    for (int32_t index : { -1, 0, 1 })
        EXPECT_EQ(none.memberName(index), nullptr);
}

} // namespace
} // namespace tapestry
