/*
 * Checks which operations a program part must define and which answers it inherits. The parts are
 * used and destroyed through base pointers, so the calls and the destructor both go through
 * virtual dispatch.
 */
#include "runtime/gpu3d/ProgramPart.h"

#include <gtest/gtest.h>

#include <memory>

namespace tapestry {
namespace {

// A part that defines only its own two operations, and one that answers a query itself.
class PlainPart : public ProgramPart {
public:
    explicit PlainPart(int32_t& destroyed)
        : m_destroyed(destroyed)
    {
    }
    // Runs once for a derived part too, so the counter equals the number of parts destroyed.
    ~PlainPart() override { ++m_destroyed; }
    void firstOperation() override { ++calls; }
    // Adds 10 where the first operation adds 1, so a total of 11 means one call of each.
    void secondOperation() override { calls += 10; }
    int32_t calls = 0;

private:
    int32_t& m_destroyed;
};

class AnsweringPart final : public PlainPart {
public:
    using PlainPart::PlainPart;
    int32_t secondQuery() const override { return 7; }
};

TEST(ProgramPart, DefaultsAnswerTheObjectAndZeroAndTheBaseDeletesTheDerivedPart)
{
    // Declared outside the block because the parts write to it while they are destroyed.
    int32_t destroyed = 0;
    {
        std::unique_ptr<ProgramPart> part = std::make_unique<PlainPart>(destroyed);
        EXPECT_EQ(part->self(), part.get());
        EXPECT_EQ(part->firstQuery(), 0);
        EXPECT_EQ(part->secondQuery(), 0);
        part->firstOperation();
        part->secondOperation();
        EXPECT_EQ(static_cast<PlainPart*>(part.get())->calls, 11);

        std::unique_ptr<ProgramPart> answering = std::make_unique<AnsweringPart>(destroyed);
        EXPECT_EQ(answering->secondQuery(), 7);
        EXPECT_EQ(answering->firstQuery(), 0);
    }
    EXPECT_EQ(destroyed, 2);
}

} // namespace
} // namespace tapestry
