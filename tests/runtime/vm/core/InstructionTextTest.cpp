/*
 * Prints single instructions, types and methods as text and compares the results with exact
 * strings. The fixture builds one small block, keeps the pool indices of its constants and parses
 * the block into the pool that formatOpcode looks operands up in. The cases write those indices
 * straight into hand-made code bytes.
 */
#include "runtime/vm/core/InstructionText.h"

#include "runtime/vm/core/MethodInfo.h"
#include "tests/runtime/vm/abc/AbcTestSupport.h"

namespace mvmplus::test {
namespace {

class InstructionTextTest : public AbcTest {
protected:
    InstructionTextTest()
    {
        BlockBuilder block;
        // Each index is kept as one byte because the cases use it as a one-byte operand, so the
        // pool has to stay small.
        hi = block.pool().internString("hi").value;
        seven = block.pool().internInt(7).value;
        half = block.pool().internDouble(0.5).value;
        foo = block.name("foo").value;
        block.addClass("Movie");
        // Inner needs a package namespace, so its declaration is filled in by hand. It must come
        // after Movie, since the tests rely on Movie being class 0 and Inner class 1.
        abc::ClassDecl packaged;
        packaged.name
            = block.pool().internQName(block.pool().internNamespace(abc::NamespaceKind::Package, "pkg"), "Inner");
        packaged.instanceInit = block.method();
        packaged.classInit = block.method();
        block.writer().addClass(std::move(packaged));
        pool = parse(block.bytes());
    }
    std::string text(std::vector<uint8_t> code, size_t position = 0)
    {
        std::string out;
        formatOpcode(out, code, position, pool);
        return out;
    }

    uint8_t hi, seven, half, foo;
    PoolObject* pool;
};

TEST_F(InstructionTextTest, OperandsPrintAsTheOpcodeReadsThem)
{
    struct Case {
        std::vector<uint8_t> code;
        size_t position;
        std::string expected;
    };
    // The jump at 1 takes four bytes and ends at 5, so its offset of 5 gives 10; iftrue ends at 4
    // and its offset of -4 gives 0. In lookupswitch, maxcase 1 means that two targets follow. With
    // maxcase 2 only one target is complete, and the list stops at a single "invalid".
    const Case cases[] = {
        { { 0x02 }, 0, "nop" },
        { { 0x02, 0x10, 5, 0, 0 }, 1, "jump 10" }, // from the end of the instruction
        { { 0x11, 0xfc, 0xff, 0xff }, 0, "iftrue 0" },
        { { 0x24, 0xfd }, 0, "pushbyte -3" },
        { { 0x2c, hi }, 0, "pushstring \"hi\"" },
        { { 0x2c, 99 }, 0, "pushstring invalid string index=99" },
        { { 0x2d, seven }, 0, "pushint 7" },
        { { 0x2d, 77 }, 0, "pushint invalid index=77" },
        { { 0x2e, 77 }, 0, "pushuint invalid index=77" },
        { { 0x2f, half }, 0, "pushdouble 0.5" },
        { { 0x2f, 77 }, 0, "pushdouble invalid_index=77" },
        { { 0x31, 77 }, 0, "pushnamespace invalid index=77" },
        { { 0x66, foo }, 0, "getproperty foo" },
        { { 0x66, 99 }, 0, "getproperty invalid multiname index 99" },
        { { 0x46, foo, 2 }, 0, "callproperty foo 2" },
        { { 0x44, 50, 1 }, 0, "callstatic invalid method_id=50 argc=1 null" },
        { { 0x58, 0 }, 0, "newclass class Movie" }, // the class traits
        { { 0x58, 9 }, 0, "newclass" },
        { { 0x62, 3 }, 0, "getlocal 3" },
        { { 0x32, 1, 2 }, 0, "hasnext2 1 2" },
        // lookupswitch: targets from the instruction's start; a table cut off by the end of the code.
        { { 0x1b, 10, 0, 0, 1, 4, 0, 0, 0xfe, 0xff, 0xff }, 0, "lookupswitch default:10 maxcase:1 4 -2" },
        { { 0x1b, 10, 0, 0, 2, 4, 0, 0, 8, 0 }, 0, "lookupswitch default:10 maxcase:2 4 invalid" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(c.code, c.position), c.expected);
}

TEST_F(InstructionTextTest, MethodsAndTypesPrintTheirNames)
{
    Traits* movie = pool->getInstanceTraits(0);
    const std::pair<const Traits*, const char*> types[] = {
        { nullptr, "*" },
        { movie, "Movie" },
        { pool->getClassTraits(0), "class Movie" },
        { pool->getInstanceTraits(1), "pkg.Inner" },
        { pool->getClassTraits(1), "class pkg.Inner" },
    };
    for (const auto& [traits, expected] : types)
        EXPECT_EQ(textOf(core->formatTraits(traits)), expected);
    // A method prints as its name plus "()", and a null method as empty text, unlike null traits,
    // which print as "*".
    EXPECT_EQ(textOf(core->formatMethod(movie->init())), textOf(movie->init()->getMethodName()) + "()");
    EXPECT_EQ(textOf(core->formatMethod(nullptr)), "");
}

} // namespace
} // namespace mvmplus::test
