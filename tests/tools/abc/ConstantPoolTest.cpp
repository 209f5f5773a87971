#include "tools/abc/ConstantPool.h"

#include "tests/tools/abc/HexBytes.h"
#include "tools/abc/ByteWriter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace tapestry::abc {
namespace {

Bytes written(const ConstantPool& pool)
{
    ByteWriter out;
    pool.write(out);
    return out.bytes();
}

TEST(ConstantPool, EmptyPoolWritesSevenEmptyTables) { EXPECT_EQ(hex(written(ConstantPool())), hex(Bytes(7, 0x00))); }

TEST(ConstantPool, TheSameConstantTwiceGivesOneEntry)
{
    ConstantPool pool;
    EXPECT_EQ(pool.internInt(-7), pool.internInt(-7));
    EXPECT_EQ(pool.internUInt(7), pool.internUInt(7));
    EXPECT_EQ(pool.internDouble(2.5), pool.internDouble(2.5));
    EXPECT_EQ(pool.internString("name"), pool.internString("name"));
    NamespaceIndex ns = pool.internNamespace(NamespaceKind::Package, "lumen.x");
    EXPECT_EQ(pool.internNamespace(NamespaceKind::Package, pool.internString("lumen.x")), ns);
    EXPECT_EQ(pool.internNamespaceSet({ ns }), pool.internNamespaceSet({ ns }));
    EXPECT_EQ(pool.internQName(ns, "name"), pool.internQName(ns, pool.internString("name")));
    MultinameIndex base = pool.internQName(ns, "Vector");
    EXPECT_EQ(pool.internTypeName(base, MultinameIndex()), pool.internTypeName(base, MultinameIndex()));

    // One entry each, except the namespace table (one namespace) and the multinames (name,
    // Vector, Vector.<*>).
    EXPECT_EQ(pool.intCount(), 1u);
    EXPECT_EQ(pool.uintCount(), 1u);
    EXPECT_EQ(pool.doubleCount(), 1u);
    EXPECT_EQ(pool.stringCount(), 3u); // "name", "lumen.x", "Vector"
    EXPECT_EQ(pool.namespaceCount(), 1u);
    EXPECT_EQ(pool.namespaceSetCount(), 1u);
    EXPECT_EQ(pool.multinameCount(), 3u);

    // Equal text or value in different tables or kinds stays apart.
    EXPECT_NE(pool.internNamespace(NamespaceKind::PackageInternal, "lumen.x"), ns);
    EXPECT_NE(pool.internQName(ns, "name", true), pool.internQName(ns, "name"));
    EXPECT_EQ(pool.internUInt(7).value, 1u);
    EXPECT_EQ(pool.internInt(7).value, 2u);
}

TEST(ConstantPool, ConstantsThatIndexZeroStandsForStillGetEntriesOfTheirOwn)
{
    // Index 0 is 0, NaN or the empty string to the VM, but instructions such as pushint refuse
    // index 0, so the pool never hands it out.
    ConstantPool pool;
    EXPECT_EQ(pool.internInt(0).value, 1u);
    EXPECT_EQ(pool.internUInt(0).value, 1u);
    EXPECT_EQ(pool.internDouble(std::numeric_limits<double>::quiet_NaN()).value, 1u);
    EXPECT_EQ(pool.internString("").value, 1u);
    EXPECT_EQ(pool.internNamespace(NamespaceKind::Package, "").value, 1u);
    EXPECT_EQ(pool.internNamespaceSet({}).value, 1u);
    EXPECT_EQ(pool.internRTQNameL().value, 1u);
    // Doubles are told apart by their bits.
    DoubleIndex minusZero = pool.internDouble(-0.0);
    EXPECT_NE(pool.internDouble(0.0), minusZero);
    EXPECT_EQ(pool.internDouble(std::numeric_limits<double>::quiet_NaN()).value, 1u);

    // A table of n entries writes the count n + 1 (entry 0 is implied).
    EXPECT_EQ(hex(written(pool)),
        hex({
            0x02, 0x00, // int: 0
            0x02, 0x00, // uint: 0
            0x04, 0, 0, 0, 0, 0, 0, 0xF8, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, // NaN, -0, 0
            0x02, 0x00, // string: ""
            0x02, 0x16, 0x01, // namespace: package ""
            0x02, 0x00, // namespace set: {}
            0x02, 0x11, // multiname: RTQNameL
        }));
}

TEST(ConstantPool, PrivateNamespacesAreNeverShared)
{
    ConstantPool pool;
    NamespaceIndex first = pool.newPrivateNamespace("Foo");
    NamespaceIndex second = pool.newPrivateNamespace("Foo");
    EXPECT_NE(first, second);
    EXPECT_EQ(pool.namespaceCount(), 2u);
    EXPECT_THROW(pool.internNamespace(NamespaceKind::Private, "Foo"), AbcWriteError);
    // Interning other kinds does not pick up a private entry of the same name.
    EXPECT_EQ(pool.internNamespace(NamespaceKind::Package, "Foo").value, 3u);
}

TEST(ConstantPool, WritesEveryNamespaceAndMultinameKind)
{
    ConstantPool pool;
    StringIndex name = pool.internString("n"); // 1
    NamespaceKind kinds[] = { NamespaceKind::Namespace, NamespaceKind::Package, NamespaceKind::PackageInternal,
        NamespaceKind::Protected, NamespaceKind::Explicit, NamespaceKind::StaticProtected };
    for (NamespaceKind kind : kinds)
        pool.internNamespace(kind, name); // 1..6
    NamespaceIndex privateNs = pool.newPrivateNamespace(name); // 7
    NamespaceSetIndex set = pool.internNamespaceSet({ NamespaceIndex(2), privateNs }); // 1

    MultinameIndex qname = pool.internQName(NamespaceIndex(2), name); // 1
    pool.internQName(NamespaceIndex(2), name, true); // 2
    pool.internMultiname(name, set); // 3
    pool.internMultiname(name, set, true); // 4
    pool.internRTQName(name); // 5
    pool.internRTQName(name, true); // 6
    pool.internRTQNameL(); // 7
    pool.internRTQNameL(true); // 8
    pool.internMultinameL(set); // 9
    pool.internMultinameL(set, true); // 10
    pool.internTypeName(qname, MultinameIndex(5)); // 11
    MultinameIndex two[] = { qname, MultinameIndex() };
    pool.internTypeName(qname, two); // 12

    EXPECT_EQ(hex(written(pool)),
        hex({
            0x00, 0x00, 0x00, // int, uint, double
            0x02, 0x01, 'n', // string
            0x08, 0x08, 0x01, 0x16, 0x01, 0x17, 0x01, 0x18, 0x01, 0x19, 0x01, 0x1A, 0x01, 0x05, 0x01, // namespaces
            0x02, 0x02, 0x02, 0x07, // namespace set {2, 7}
            0x0D, // 12 multinames
            0x07, 0x02, 0x01, // QName ns name
            0x0D, 0x02, 0x01, // QNameA
            0x09, 0x01, 0x01, // Multiname name set
            0x0E, 0x01, 0x01, // MultinameA
            0x0F, 0x01, // RTQName name
            0x10, 0x01, // RTQNameA
            0x11, // RTQNameL
            0x12, // RTQNameLA
            0x1B, 0x01, // MultinameL set
            0x1C, 0x01, // MultinameLA
            0x1D, 0x01, 0x01, 0x05, // TypeName base, 1 parameter
            0x1D, 0x01, 0x02, 0x01, 0x00, // TypeName base, 2 parameters
        }));
}

TEST(ConstantPool, DefaultValuesCarryTheirKindAndEntry)
{
    ConstantPool pool;
    struct Case {
        DefaultValue value;
        ValueKind kind;
        uint32_t index;
    };
    NamespaceIndex internalNs = pool.internNamespace(NamespaceKind::PackageInternal, "p"); // string 1
    NamespaceIndex privateNs = pool.newPrivateNamespace("q"); // string 2
    const Case cases[] = {
        { pool.intValue(-1), ValueKind::Int, 1 },
        { pool.uintValue(1), ValueKind::UInt, 1 },
        { pool.doubleValue(0.5), ValueKind::Double, 1 },
        { pool.stringValue("s"), ValueKind::Utf8, 3 },
        { pool.namespaceValue(internalNs), ValueKind::PackageInternalNamespace, 1 },
        { pool.namespaceValue(privateNs), ValueKind::PrivateNamespace, 2 },
        { DefaultValue::trueValue(), ValueKind::True, 11 },
        { DefaultValue::falseValue(), ValueKind::False, 10 },
        { DefaultValue::nullValue(), ValueKind::Null, 12 },
        { DefaultValue::typeDefault(), ValueKind::None, 0 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.kind, c.kind);
        EXPECT_EQ(c.value.index, c.index) << int(c.kind);
    }
    EXPECT_THROW(pool.namespaceValue(NamespaceIndex(3)), AbcWriteError);
    EXPECT_THROW(pool.namespaceValue(NamespaceIndex()), AbcWriteError);
}

TEST(ConstantPool, RefusesIndicesBeyondU30)
{
    ConstantPool pool;
    EXPECT_THROW(pool.internQName(NamespaceIndex(kMaxU30 + 1), StringIndex(1)), AbcWriteError);
    EXPECT_THROW(pool.internNamespaceSet({ NamespaceIndex(1u << 31) }), AbcWriteError);
    EXPECT_EQ(pool.multinameCount(), 0u);
    EXPECT_EQ(pool.namespaceSetCount(), 0u);
    EXPECT_EQ(pool.internQName(NamespaceIndex(kMaxU30), StringIndex(kMaxU30)).value, 1u);
}

} // namespace
} // namespace tapestry::abc
