#include "tools/libgen/AbcEmitter.h"

#include "tests/tools/libgen/AbcWalker.h"
#include "tests/tools/libgen/LibraryTestSupport.h"

#include <gtest/gtest.h>

namespace tapestry::libgen {
namespace {

using test::AbcWalker;

constexpr const char* kPointScript = R"(//@pending
package lumen.t {
[native(cls="PointClass", gc="exact")]
[Pending]
public final class Point extends Base implements IShape {
    public var x:int = -5;
    private static const K:String = "k";
    protected static const P:uint = 7;
    public static const NS:Namespace = MW3;

    public function Point(x:int = 0);

    [Transient] public native function area():Number;
    override MW3 function name():String;
    [NeedsArguments] public function sum(a:int, b:Number = 1.5, ...rest):Number;
    internal function get v():Vector.<int>;

    prototype.f = function ():void {};
}
public dynamic class Base {
    MW3 function name():String;
}
public interface IShape {
    function area():Number;
}
public final class Vector {}
})";

class AbcEmitterTest : public ::testing::Test {
protected:
    AbcEmitterTest()
        : m_library(test::buildWithCore({ kPointScript }))
        , m_bytes(emitAbc(m_library))
        , m_abc(m_bytes)
    {
    }

    const AbcWalker::Instance& instance(const std::string& qname) const
    {
        for (const AbcWalker::Instance& i : m_abc.instances) {
            if (m_abc.qname(i.name) == qname)
                return i;
        }
        throw std::runtime_error("no class " + qname);
    }

    const AbcWalker::Trait& trait(const std::vector<AbcWalker::Trait>& traits, const std::string& name) const
    {
        for (const AbcWalker::Trait& t : traits) {
            if (m_abc.localName(t.name) == name)
                return t;
        }
        throw std::runtime_error("no trait " + name);
    }

    const AbcWalker::Method& method(const AbcWalker::Trait& t) const { return m_abc.methods.at(t.index); }

    Library m_library;
    std::vector<uint8_t> m_bytes;
    AbcWalker m_abc;
};

TEST_F(AbcEmitterTest, WritesEverySectionInTheLibrarysOrder)
{
    LibraryCounts counts = m_library.counts();
    EXPECT_EQ(m_abc.major, 46);
    EXPECT_EQ(m_abc.minor, 16);
    EXPECT_EQ(m_abc.methods.size(), counts.methods);
    EXPECT_EQ(m_abc.instances.size(), counts.classes);
    EXPECT_EQ(m_abc.scripts.size(), counts.scripts);
    EXPECT_EQ(m_abc.bodies.size(), counts.compiledMethods);
    for (const auto& cls : m_library.classes) {
        EXPECT_EQ(m_abc.localName(m_abc.instances.at(cls->number).name), cls->name);
        EXPECT_EQ(m_abc.instances.at(cls->number).init, cls->instanceInitialiser);
        EXPECT_EQ(m_abc.classes.at(cls->number).init, cls->classInitialiser);
    }
    for (const ScriptInfo& s : m_library.scripts)
        EXPECT_EQ(m_abc.scripts.at(s.index).init, s.initialiser);
}

TEST_F(AbcEmitterTest, WritesClassFlagsBasesInterfacesAndProtectedNamespaces)
{
    const AbcWalker::Instance& point = instance("lumen.t::Point");
    EXPECT_EQ(m_abc.qname(point.base), "lumen.t::Base");
    EXPECT_EQ(point.flags, 0x01 | 0x02 | 0x08); // sealed, final, protected namespace
    EXPECT_EQ(m_abc.namespaces.at(point.protectedNs).kind, 24);
    EXPECT_EQ(m_abc.namespaces.at(point.protectedNs).uri, "lumen.t:Point");
    ASSERT_EQ(point.interfaces.size(), 1u);
    EXPECT_EQ(m_abc.qname(point.interfaces[0]), "lumen.t::IShape");

    EXPECT_EQ(instance("lumen.t::Base").flags, 0x08); // dynamic: not sealed
    const AbcWalker::Instance& shape = instance("lumen.t::IShape");
    EXPECT_EQ(shape.flags, 0x04);
    EXPECT_EQ(shape.base, 0u);
    EXPECT_EQ(m_abc.nameSpace(shape.traits.at(0).name).kind, 8);
    EXPECT_EQ(m_abc.nameSpace(shape.traits.at(0).name).uri, "lumen.t:IShape");
    EXPECT_EQ(instance("Object").base, 0u);
}

TEST_F(AbcEmitterTest, WritesTraitsWithNamespacesDispatchIdsAndValues)
{
    const AbcWalker::Instance& point = instance("lumen.t::Point");
    const AbcWalker::Trait& x = trait(point.traits, "x");
    EXPECT_EQ(x.kind, AbcWalker::kTraitSlot);
    EXPECT_EQ(x.id, 1u);
    EXPECT_EQ(m_abc.qname(x.index), "int");
    EXPECT_EQ(x.valueKind, 3);
    EXPECT_EQ(m_abc.ints.at(x.valueIndex), -5);

    const AbcWalker::Trait& name = trait(point.traits, "name");
    EXPECT_EQ(name.attributes & 0x20, 0x20); // override
    EXPECT_EQ(m_abc.nameSpace(name.name).kind, 8);
    EXPECT_EQ(m_abc.nameSpace(name.name).uri, "tapestry:builtin");
    // Dispatch ids are one-based; Base's name follows Object's hasOwnProperty (entry 0).
    EXPECT_EQ(name.id, 2u);
    EXPECT_EQ(trait(instance("lumen.t::Base").traits, "name").id, 2u);

    const AbcWalker::Trait& v = trait(point.traits, "v");
    EXPECT_EQ(v.kind, AbcWalker::kTraitGetter);
    EXPECT_EQ(m_abc.nameSpace(v.name).kind, 23);
    EXPECT_EQ(m_abc.multinames.at(method(v).returnType).kind, 29); // a type name
    EXPECT_EQ(m_abc.qname(method(v).returnType), "lumen.t::Vector.<int>");

    const AbcWalker::ClassSide& statics = m_abc.classes.at(m_library.findClass("lumen.t:Point")->number);
    const AbcWalker::Trait& k = trait(statics.traits, "K");
    EXPECT_EQ(m_abc.nameSpace(k.name).kind, 5);
    EXPECT_EQ(k.kind, AbcWalker::kTraitConst);
    EXPECT_EQ(m_abc.strings.at(k.valueIndex), "k");
    EXPECT_EQ(m_abc.nameSpace(trait(statics.traits, "P").name).kind, 26);
    EXPECT_EQ(m_abc.uints.at(trait(statics.traits, "P").valueIndex), 7u);
    const AbcWalker::Trait& ns = trait(statics.traits, "NS");
    EXPECT_EQ(ns.valueKind, 8);
    EXPECT_EQ(m_abc.namespaces.at(ns.valueIndex).uri, "tapestry:builtin");
}

// The reader refuses a declared slot id above the number of traits in the list: a subclass of a
// class with slots leaves its slots' ids to the reader, which numbers them after the base's.
TEST(AbcEmitterSlotIdTest, SubclassesOfClassesWithSlotsLeaveTheirSlotIdsToTheReader)
{
    Library library = test::buildWithCore({ R"(package {
        public class A { public var a:int; public var b:int; }
        public class B extends A { public var c:int; }
        public class C extends B {}
    })" });
    std::vector<uint8_t> bytes = emitAbc(library);
    AbcWalker abc(bytes);
    EXPECT_EQ(abc.instances.at(library.findClass("A")->number).traits.at(1).id, 2u);
    EXPECT_EQ(abc.instances.at(library.findClass("B")->number).traits.at(0).id, 0u);
    EXPECT_EQ(library.findClass("B")->instanceTraits.at(0).slotId, 3u) << "as the reader numbers it";
}

TEST_F(AbcEmitterTest, WritesMethodSignaturesFlagsAndMetadata)
{
    const AbcWalker::Instance& point = instance("lumen.t::Point");
    const AbcWalker::Method& sum = method(trait(point.traits, "sum"));
    EXPECT_EQ(sum.flags, 0x01 | 0x04 | 0x08 | 0x80); // arguments, rest, optional, parameter names
    ASSERT_EQ(sum.paramTypes.size(), 2u);
    EXPECT_EQ(m_abc.qname(sum.paramTypes[1]), "Number");
    EXPECT_EQ(m_abc.strings.at(sum.paramNames[0]), "a");
    ASSERT_EQ(sum.optional.size(), 1u);
    EXPECT_EQ(sum.optional[0].second, 6);
    EXPECT_EQ(m_abc.doubles.at(sum.optional[0].first), 1.5);
    EXPECT_EQ(m_abc.strings.at(sum.name), "lumen.t:Point/sum");

    const AbcWalker::Trait& area = trait(point.traits, "area");
    EXPECT_EQ(method(area).flags & AbcWalker::kMethodNative, AbcWalker::kMethodNative);
    ASSERT_EQ(area.metadata.size(), 1u);
    EXPECT_EQ(m_abc.strings.at(m_abc.metadata.at(area.metadata[0]).name), "Transient");
    EXPECT_EQ(m_abc.qname(method(trait(instance("lumen.t::IShape").traits, "area")).returnType), "Number");

    // The class trait carries [native(...)]; [Pending] directs libgen and is not written.
    const AbcWalker::Trait& classTrait = trait(m_abc.scripts.at(0).traits, "Point");
    EXPECT_EQ(classTrait.kind, AbcWalker::kTraitClass);
    ASSERT_EQ(classTrait.metadata.size(), 1u);
    const AbcWalker::MetadataEntry& native = m_abc.metadata.at(classTrait.metadata[0]);
    EXPECT_EQ(m_abc.strings.at(native.name), "native");
    ASSERT_EQ(native.items.size(), 2u);
    EXPECT_EQ(m_abc.strings.at(native.items[0].first), "cls");
    EXPECT_EQ(m_abc.strings.at(native.items[0].second), "PointClass");

    const AbcWalker::Method& constructor = m_abc.methods.at(point.init);
    EXPECT_EQ(constructor.optional.size(), 1u);
    EXPECT_EQ(constructor.optional[0].second, 3);
    EXPECT_EQ(m_abc.methods.at(m_abc.scripts.at(0).init).returnType, 0u); // any type
    const MethodInfo& closure = m_library.methods.at(m_library.findClass("lumen.t:Point")->classInitialiser + 5);
    EXPECT_EQ(closure.displayName, "lumen.t:Point$cinit/prototype.f");
    EXPECT_EQ(m_abc.qname(m_abc.methods.at(closure.id).returnType), "void");
}

TEST_F(AbcEmitterTest, WritesOneBodyThatCannotRunPerCompiledMethod)
{
    std::vector<bool> hasBody(m_abc.methods.size());
    for (const AbcWalker::Body& body : m_abc.bodies) {
        EXPECT_FALSE(hasBody.at(body.method));
        hasBody[body.method] = true;
        EXPECT_EQ(body.code, (std::vector<uint8_t> { 0x20, 0x03 })); // pushnull, throw
        const MethodInfo& m = m_library.methods.at(body.method);
        EXPECT_EQ(m.body, MethodBody::Compiled);
        uint32_t locals = 1 + static_cast<uint32_t>(m.parameters.size()) + ((m.rest || m.needsArguments) ? 1 : 0);
        EXPECT_EQ(body.localCount, locals) << m.displayName;
    }
    for (const MethodInfo& m : m_library.methods)
        EXPECT_EQ(hasBody[m.id], m.body == MethodBody::Compiled) << m.displayName;
}

} // namespace
} // namespace tapestry::libgen
