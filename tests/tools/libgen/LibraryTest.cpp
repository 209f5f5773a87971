/*
 * Builds libraries from short declaration sources held in the tests and checks the model that
 * comes out: numbers, method tables, slots, pending marks, default values and refusals. Most tests
 * go through buildWithCore, which adds the builtin classes as a script behind the given sources;
 * the test of a used library calls parseScript and buildLibrary itself. The expected numbers
 * depend on each other, since a class's table and slots continue those of its base, so one more
 * member in a source or in the core script shifts the values after it. The tests share no state:
 * each one builds its own library.
 */
#include "tests/tools/libgen/LibraryTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

namespace tapestry::libgen {
namespace {

using test::buildWithCore;
using test::findMethod;
using test::findTrait;

// Keeps the order of library.classes and leaves interfaces in, so comparing the result checks the
// numbering and not just which classes exist.
std::vector<std::string> classNames(const Library& library)
{
    std::vector<std::string> names;
    for (const auto& cls : library.classes)
        names.push_back(cls->name);
    return names;
}

TEST(LibraryTest, NumbersTheEntryScriptsClassesFirstThenEachScriptByInheritanceDepth)
{
    // The classes are declared out of inheritance order on purpose: Leaf stands before its base
    // Mid, and I2 before I1. Numbering in source order would fail here.
    Library library = buildWithCore({ R"(package {
        public class Leaf extends Mid {}
        public class Base {}
        public class Mid extends Base {}
        public interface I2 extends I1 {}
        public interface I1 {}
    })" });
    // The nine core classes lead although their script is the second one. Then depth decides: I1
    // has no base and comes first, Base (below Object) and I2 (below I1) share the next depth and
    // keep their source order, then Mid, then Leaf.
    EXPECT_EQ(classNames(library),
        (std::vector<std::string> { "Object", "Class", "Namespace", "int", "uint", "Number", "String", "Boolean",
            "Array", "I1", "Base", "I2", "Mid", "Leaf" }));
    // A class's number must equal its index in the vector, so that either can be used to look the
    // class up.
    for (uint32_t i = 0; i < library.classes.size(); ++i)
        EXPECT_EQ(library.classes[i]->number, i);
    // Nine core classes and the five declared here make 14; without I1 and I2 that leaves 12. The
    // core counts as a script of its own, hence two.
    LibraryCounts counts = library.counts();
    EXPECT_EQ(counts.classes, 14u);
    EXPECT_EQ(counts.interfaces, 2u);
    EXPECT_EQ(counts.nonInterfaceClasses(), 12u);
    EXPECT_EQ(counts.scripts, 2u);
}

TEST(LibraryTest, GivesMethodIdsInScriptThenDeclarationOrder)
{
    // The source mixes the kinds of function that take an id: a package function, a constructor,
    // methods, a function nested in a method and one assigned to the prototype. Nothing in it
    // spells out a class initialiser or a script initialiser, yet both get ids too.
    Library library = buildWithCore({ R"(package lumen.t {
        public native function first():void;
        public class A {
            public function A();
            public function m():void {
                var inner = function ():void {};
            }
            public static function s():int;
            prototype.p = function ():* {};
        }
    })" });
    // The two names follow different rules. The C++ name carries the package for a package
    // function (lumen_t_first) but not for a class member (A_m), and marks a static with
    // "_static_"; the display name keeps the package in front and marks the class side with "$".
    struct Expected {
        const char* cppName;
        const char* displayName;
        MethodRole role;
    };
    // The position in this array is the expected id. Within a class the instance initialiser comes
    // first, then the class initialiser, then the members; a nested function follows the method
    // around it, which moves s from 4 to 5. The script initialiser closes its script with id 7,
    // and the core script's first method goes on at 8.
    const Expected expected[] = {
        { "lumen_t_first", "lumen.t:first", MethodRole::PackageFunction },
        { "A_constructor", "lumen.t:A", MethodRole::InstanceInitialiser },
        { "A_classInit", "lumen.t:A$cinit", MethodRole::ClassInitialiser },
        { "A_m", "lumen.t:A/m", MethodRole::Method },
        { "A_m_inner", "lumen.t:A/m/inner", MethodRole::FunctionExpression },
        { "A_static_s", "lumen.t:A$/s", MethodRole::Method },
        { "A_classInit_prototype_p", "lumen.t:A$cinit/prototype.p", MethodRole::FunctionExpression },
        { "script0_init", "script0", MethodRole::ScriptInitialiser },
        { "Object_constructor", "Object", MethodRole::InstanceInitialiser },
    };
    for (uint32_t id = 0; id < std::size(expected); ++id) {
        SCOPED_TRACE(id);
        const MethodInfo& m = library.methods.at(id);
        EXPECT_EQ(m.id, id);
        EXPECT_EQ(m.cppName, expected[id].cppName);
        EXPECT_EQ(m.displayName, expected[id].displayName);
        EXPECT_EQ(m.role, expected[id].role);
    }
    // The core script is the last one and a script's initialiser is its last method, so this one
    // ends the whole list.
    EXPECT_EQ(library.methods.back().cppName, "script1_init");
    // The initialiser is recorded as a method id, the same 7 at which script0_init stands in the
    // expected list.
    EXPECT_EQ(library.scripts[0].initialiser, 7u);
    EXPECT_EQ(library.methods[0].body, MethodBody::Native);
    EXPECT_TRUE(library.methods[5].isStatic);
    const ClassInfo* a = library.findClass("lumen.t:A");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->instanceInitialiser, 1u);
    EXPECT_EQ(a->classInitialiser, 2u);
}

TEST(LibraryTest, OverridesKeepTheirBaseEntryAndClassTablesStartAfterClass)
{
    // Base leaves gaps for Derived to use: y has a getter but no setter, and x has both of which
    // Derived overrides just the getter. n is declared in the namespace MW3, so its override has
    // to be matched there and not in the public namespace.
    Library library = buildWithCore({ R"(package {
        public class Base {
            public function m1():void;
            public function m2():void;
            public function get x():int;
            public function set x(v:int):void;
            public final function f():void;
            MW3 function n():void;
            public function get y():int;
            public static function s1():void;
            public static function get sg():int;
        }
        public class Derived extends Base {
            override public function m2():void;
            public function m3():void;
            override public function get x():int;
            override MW3 function n():void;
            public function set y(v:int):void;
            public static function s2():void;
        }
    })" });
    struct Case {
        const char* method;
        uint32_t dispatch;
    };
    // Object's hasOwnProperty is entry 0; Class's table (Object's entry and prototype's pair) has 3.
    // An accessor takes a pair of entries, the getter's then the setter's, even when declared alone:
    // Derived's setter of y fills the second entry of Base's pair.
    const Case cases[] = {
        { "Object_hasOwnProperty", 0 },
        { "Base_m1", 1 },
        { "Base_m2", 2 },
        { "Base_x_get", 3 },
        { "Base_x_set", 4 },
        { "Base_f", 5 },
        { "Base_n", 6 },
        { "Derived_m2", 2 },
        { "Base_y_get", 7 },
        { "Derived_m3", 9 },
        { "Derived_x_get", 3 },
        { "Derived_n", 6 },
        { "Derived_y_set", 8 },
        { "Base_static_s1", 3 },
        { "Base_static_sg_get", 4 },
        { "Derived_static_s2", 3 },
        { "Class_prototype_get", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const MethodInfo* m = findMethod(library, c.method);
        ASSERT_TRUE(m);
        // Static and instance methods are listed in separate trait lists, and their entries refer
        // to separate tables, so the right list has to be chosen before an index means anything.
        const std::vector<TraitInfo>& traits = m->isStatic ? m->owner->classTraits : m->owner->instanceTraits;
        // Without this flag a method that has no trait would pass unnoticed, since the loop would
        // then compare nothing.
        bool found = false;
        for (const TraitInfo& t : traits) {
            // The method id picks the trait, not the name: the getter and the setter of x share a
            // name but have different ids and entries.
            if (t.method == m->id) {
                ASSERT_TRUE(t.dispatchIndex);
                EXPECT_EQ(*t.dispatchIndex, c.dispatch);
                found = true;
            }
        }
        EXPECT_TRUE(found);
    }
    const ClassInfo* derived = library.findClass("Derived");
    // Base's nine entries, 0 to 8, and m3 make ten. The overrides and the setter of y reuse
    // entries and add none.
    ASSERT_EQ(derived->instanceTable.size(), 10u);
    // The missing setter of y still holds its place in Base as an empty entry. Derived's table is
    // a full copy of the layout: entry 8 is now filled, entry 2 names the override, and entry 1
    // still names Base's own m1.
    EXPECT_TRUE(library.findClass("Base")->instanceTable[8].empty);
    EXPECT_EQ(derived->instanceTable[8].method, findMethod(library, "Derived_y_set")->id);
    EXPECT_EQ(derived->instanceTable[2].method, findMethod(library, "Derived_m2")->id);
    EXPECT_EQ(derived->instanceTable[1].method, findMethod(library, "Base_m1")->id);
    EXPECT_TRUE(findTrait(derived->instanceTraits, "m2", TraitInfo::Kind::Method)->isOverride);
    EXPECT_TRUE(findTrait(library.findClass("Base")->instanceTraits, "f", TraitInfo::Kind::Method)->isFinal);
}

TEST(LibraryTest, NumbersSlotsAfterTheBaseClassAndPerTraitList)
{
    Library library = buildWithCore({ R"(package {
        public class P { public var a:int; public var b:String; public static var s:int; public static const k:uint = 3; }
        public class Q extends P { public var c:*; }
        public const g:int = 1;
    })" });
    const ClassInfo* p = library.findClass("P");
    const ClassInfo* q = library.findClass("Q");
    // Slot ids start at 1, not 0, and go on through the subclass: a and b take 1 and 2 in P, so c
    // gets 3 in Q.
    EXPECT_EQ(findTrait(p->instanceTraits, "a", TraitInfo::Kind::Slot)->slotId, 1u);
    EXPECT_EQ(findTrait(p->instanceTraits, "b", TraitInfo::Kind::Slot)->slotId, 2u);
    EXPECT_EQ(findTrait(q->instanceTraits, "c", TraitInfo::Kind::Slot)->slotId, 3u);
    // The count includes the inherited slots: two from P and one of Q's own.
    EXPECT_EQ(q->instanceSlotCount, 3u);
    // The class side has a numbering of its own that starts at 1 again. A const takes a slot in
    // the same sequence as a var, so k follows s.
    EXPECT_EQ(findTrait(p->classTraits, "s", TraitInfo::Kind::Slot)->slotId, 1u);
    EXPECT_EQ(findTrait(p->classTraits, "k", TraitInfo::Kind::Const)->slotId, 2u);
    const std::vector<TraitInfo>& script = library.scripts[0].traits;
    // A script's classes take slots as its variables do: P has 1, Q has 2 and the constant g has
    // 3.
    ASSERT_EQ(script.size(), 3u);
    EXPECT_EQ(script[0].kind, TraitInfo::Kind::Class);
    EXPECT_EQ(script[0].slotId, 1u);
    EXPECT_EQ(script[1].cls, q);
    EXPECT_EQ(script[2].slotId, 3u);
}

TEST(LibraryTest, CountsPendingBodiesFromClassesMembersConstructorsAndThePragma)
{
    Library library = buildWithCore({ R"(//@pending
        package {
        [Pending]
        public class A {
            public native function n():void;
            public function c():void { var f = function ():void {}; }
            prototype.p = function ():void {};
        }
        public class B {
            [Pending] public function B();
            [Pending] public function one():void { var f = function ():void {}; }
            public function two():void;
        }
        [Pending] public function helper():void;
        public function written():void;
        [Pending] public interface I { function m():void; }
    })" });
    auto pending = [&](const char* name) { return findMethod(library, name)->pending; };
    // A declares no constructor, yet its implicit one is a compiled body and takes the class's
    // mark, as the class initialiser does.
    EXPECT_TRUE(pending("A_constructor"));
    EXPECT_TRUE(pending("A_classInit"));
    EXPECT_FALSE(pending("A_n")); // [Pending] on a class covers its compiled bodies only
    EXPECT_TRUE(pending("A_c"));
    // A function expression inherits the mark of the body around it: f inside c from the class's
    // mark, and f inside one from the method's.
    EXPECT_TRUE(pending("A_c_f"));
    EXPECT_TRUE(pending("A_classInit_prototype_p"));
    EXPECT_TRUE(pending("B_constructor"));
    // The mark on B's constructor stays with the constructor; the class initialiser would need the
    // mark on the class.
    EXPECT_FALSE(pending("B_classInit"));
    EXPECT_TRUE(pending("B_one"));
    EXPECT_TRUE(pending("B_one_f"));
    EXPECT_FALSE(pending("B_two"));
    EXPECT_TRUE(pending("global_helper"));
    EXPECT_FALSE(pending("global_written"));
    EXPECT_TRUE(pending("I_classInit"));
    EXPECT_FALSE(pending("I_constructor")); // interfaces have no instance initialiser body
    EXPECT_EQ(findMethod(library, "I_m")->body, MethodBody::Abstract);
    EXPECT_TRUE(pending("script0_init"));
    EXPECT_FALSE(pending("script1_init"));
    LibraryCounts counts = library.counts();
    // Five bodies come from A (constructor, class initialiser, c, its inner f and the prototype
    // function), three from B (constructor, one and its inner f), then helper, I's class
    // initialiser and the script initialiser: 5 + 3 + 3 = 11.
    EXPECT_EQ(counts.pendingBodies, 11u);
    EXPECT_EQ(counts.pendingNatives, 0u);
}

TEST(LibraryTest, CountsPendingNativesFromTheirOwnMarkAndTheirClasssMark)
{
    Library library = buildWithCore({ R"(package {
        [PendingNatives]
        [native(cls="AClass", instance="AObject", construct="override")]
        public class A {
            public native function n():void;
            public function c():void;
        }
        [native(cls="BClass")]
        public class B {
            [Pending] public native function n():void;
            public native function m():void;
        }
        [PendingNatives]
        public class C {
            public static native function s():void;
        }
        [Pending] public native function f():void;
        public native function g():void;
    })" });
    auto pending = [&](const char* name) { return findMethod(library, name)->pending; };
    EXPECT_TRUE(pending("A_n"));
    EXPECT_FALSE(pending("A_c")); // [PendingNatives] covers the natives only
    EXPECT_TRUE(pending("B_n"));
    EXPECT_FALSE(pending("B_m"));
    EXPECT_TRUE(pending("C_static_s"));
    EXPECT_TRUE(pending("global_f"));
    EXPECT_FALSE(pending("global_g"));
    LibraryCounts counts = library.counts();
    // The four are A's n and C's s through their classes' marks, and B's n and the package
    // function f through their own. Marks on natives do not touch the count of bodies, which stays
    // 0.
    EXPECT_EQ(counts.pendingNatives, 4u);
    EXPECT_EQ(counts.pendingBodies, 0u);
    // A carries [PendingNatives] as well but names a class type in its native attribute, so it is
    // not counted.
    EXPECT_EQ(counts.pendingNativeClasses, 1u) << "C has no native class object";
    const ClassInfo* a = library.findClass("A");
    EXPECT_EQ(a->nativeClassType, "AClass");
    EXPECT_EQ(a->nativeInstanceType, "AObject");
    EXPECT_EQ(a->constructMode, "override");
}

TEST(LibraryTest, TypesDefaultValuesByTheirDeclaredType)
{
    // The same literal can get a different kind depending on the parameter: 3 becomes a double
    // under Number, while 7 stays an int under the untyped "*". Parameters a to p are indexes 0 to
    // 15 below.
    Library library = buildWithCore({ R"(package {
        public function f(a:int = 5, b:uint = 4294967295, c:Number = 3, d:* = 7, e:* = 4294967295, f:* = 1.5,
            g:* = -0, h:String = "s", i:Boolean = true, j:Namespace = MW3, k:Object = null, l:Number = undefined,
            m:* = undefined, n:int = 0x10, o:Number = -Infinity, p:* = NaN):void;
    })" });
    const MethodInfo* f = findMethod(library, "global_f");
    ASSERT_TRUE(f);
    auto v = [&](size_t i) { return *f->parameters.at(i).defaultValue; };
    EXPECT_EQ(v(0).kind, ValueInfo::Kind::Int);
    EXPECT_EQ(v(0).integer, 5);
    EXPECT_EQ(v(1).kind, ValueInfo::Kind::UInt);
    EXPECT_EQ(v(1).integer, 4294967295);
    EXPECT_EQ(v(2).kind, ValueInfo::Kind::Double);
    EXPECT_EQ(v(2).number, 3.0);
    EXPECT_EQ(v(3).kind, ValueInfo::Kind::Int);
    // For an untyped parameter the literal picks the kind. 4294967295 is above the largest int,
    // 2147483647, but fits a uint; 1.5 needs a double.
    EXPECT_EQ(v(4).kind, ValueInfo::Kind::UInt);
    EXPECT_EQ(v(5).kind, ValueInfo::Kind::Double);
    EXPECT_EQ(v(6).kind, ValueInfo::Kind::Double);
    // Negative zero has to be a double, since an integer zero has no sign. The sign bit is tested
    // because -0.0 == 0.0 holds and a plain comparison would not notice a lost sign.
    EXPECT_TRUE(std::signbit(v(6).number));
    EXPECT_EQ(v(7).kind, ValueInfo::Kind::String);
    EXPECT_EQ(v(7).text, "s");
    EXPECT_EQ(v(8).kind, ValueInfo::Kind::True);
    EXPECT_EQ(v(9).kind, ValueInfo::Kind::Namespace);
    // A namespace default is stored resolved, as the URI behind MW3 and not as that name.
    EXPECT_EQ(v(9).ns.uri, "tapestry:builtin");
    EXPECT_EQ(v(10).kind, ValueInfo::Kind::Null);
    // An undefined default is kept as a kind of its own for Number as well as for "*", and is not
    // turned into NaN at this point. The same word is refused for an int parameter, as the cases
    // of the next test show.
    EXPECT_EQ(v(11).kind, ValueInfo::Kind::TypeDefault);
    EXPECT_EQ(v(12).kind, ValueInfo::Kind::TypeDefault);
    EXPECT_EQ(v(13).integer, 16);
    EXPECT_EQ(v(14).number, -INFINITY);
    // NaN compares unequal to itself, so EXPECT_EQ could not check this one.
    EXPECT_TRUE(std::isnan(v(15).number));
    EXPECT_EQ(f->returnType.kind, TypeInfo::Kind::Void);
}

// Each error is reported at the declaration at fault, as "file:line:column: message".
TEST(LibraryTest, RefusesDeclarationsACompilerWouldRefuse)
{
    // The sources are named by position, s0.mw and s1.mw, and the expected text may be any part of
    // the message. Cases that leave out the position check the wording alone.
    struct Case {
        std::vector<std::string> sources;
        const char* expected;
    };
    const Case cases[] = {
        { { "package { public function f(a:Nope):void; }" }, "s0.mw:1:31: unknown type 'Nope'" },
        { { "package { public class A {\n override public function m():void; } }" },
            "s0.mw:2:18: 'm' is marked override but no base class declares it" },
        { { "package { public class A { public function m():void; }\n public class B extends A { public function "
            "m():void; } }" },
            "s0.mw:2:36: 'm' overrides a base method and needs 'override'" },
        { { "package { public class A { public final function m():void; }\n public class B extends A { override public "
            "function m():void; } }" },
            "'m' overrides a final method" },
        { { "package { public final class F {}\n public class G extends F {} }" },
            "s0.mw:2:25: 'F' is final and cannot be extended" },
        { { "package { public interface I {}\n public class G extends I {} }" },
            "'I' is an interface; use implements" },
        { { "package { public class K {}\n public class G implements K {} }" }, "'K' is a class, not an interface" },
        { { "package { public class A {} }", "package {\n public class A {} }" },
            "s1.mw:2:9: 'A' is already defined in s0.mw" },
        { { "package { public interface I { function f():void; }\n public class C implements I {} }" },
            "s0.mw:2:9: 'C' does not implement method 'f' of interface 'I'" },
        { { "package { public function f(a:int = 1.5):void; }" }, "1.5 is not a value of type int" },
        { { "package { public function f(a:uint = -1):void; }" }, "-1 is not a value of type uint" },
        { { "package { public function f(a:String = 1):void; }" }, "1 is not a value of type String" },
        { { "package { public function f(a:Boolean = null):void; }" }, "null is not a value of type Boolean" },
        { { "package { public function f(a:int = undefined):void; }" }, "undefined is not a value of type int" },
        { { "package { public native function f():void {} }" }, "native function 'f' has no body" },
        { { "package { public interface I {\n [Pending] function f():void; } }" },
            "s0.mw:2:2: [Pending] does not apply to an interface method" },
        { { "package { public class A {\n [NeedsArguments] public native function f():void; } }" },
            "s0.mw:2:2: [NeedsArguments] does not apply to a native method" },
        { { "package { public class A { [ToplevelReceiver] public native function f():void; } }" },
            "[ToplevelReceiver] applies to static natives only" },
        { { "package { public class A { [NoReceiver] public static function f():void; } }" },
            "[NoReceiver] does not apply to a compiled method" },
        { { "package { [PendingNatives] public interface I {} }" }, "[PendingNatives] does not apply to an interface" },
        { { "package { [DeclaredStatics] [native(methods=\"auto\")] public class A {} }" },
            "[DeclaredStatics] applies to a class with a hand-written class object" },
        { { "package { [DeclaredStatics] [PendingNatives] [native(cls=\"AClass\")] public class A {} }" },
            "[DeclaredStatics] applies to a class with a hand-written class object" },
        { { "package { [DeclaredStatics] [native(cls=\"AClass\")] public class A { prototype.p = function ():void {}; "
            "} }" },
            "[DeclaredStatics] applies to a class body without function expressions" },
        { { "package { [WrittenCheck] [native(cls=\"AClass\", construct=\"check\")] public class A {} }" },
            "[WrittenCheck] applies to a class with [PendingNatives] and a construction check" },
        { { "package { [WrittenCheck] [PendingNatives] [native(cls=\"AClass\")] public class A {} }" },
            "[WrittenCheck] applies to a class with [PendingNatives] and a construction check" },
        { { "package { [native(cls=\"A\", construct=\"sometimes\")] public class A {} }" },
            "unknown construct mode 'sometimes'" },
        { { "package { [native(cls=\"Not a type\")] public class A {} }" }, "'Not a type' is not a C++ type name" },
        { { "package { [native(cls=\"app::\")] public class A {} }" }, "'app::' is not a C++ type name" },
        { { "package { [native(cls=\"A\", gc=\"conservative\")] public class A {} }" },
            "unknown gc mode 'conservative'" },
        { { "package { [native(cls=\"A\", prototype=\"shared\")] public class A {} }" },
            "unknown prototype mode 'shared'" },
        { { "package { [native(cls=\"A\", methods=\"manual\")] public class A {} }" },
            "unknown methods mode 'manual'" },
        { { "package { [native(cls=\"A\", colour=\"red\")] public class A {} }" }, "unknown native key 'colour'" },
        { { "package { [native(cls=\"A\", friend=\"not a type\")] public class A {} }" },
            "'not a type' is not a C++ type name" },
        { { "package { public class A { public function set v(a:int, b:int):void; } }" },
            "setter 'v' takes exactly one parameter" },
        { { "package { public class A extends B {}\n public class B extends A {} }" }, "inherits from itself" },
        { { "package { public class A { NOPE function f():void; } }" }, "unknown namespace 'NOPE'" },
        { { "package a { internal class Hidden {} }", "package b { public function f(x:a.Hidden):void; }" },
            "s1.mw:1:33: 'a.Hidden' is internal to package a" },
        { { "package { public class A { public function f():void;\n public var f:int; } }" },
            "s0.mw:2:9: 'f' is declared twice in the public namespace" },
        { { "package { public function f(a:void):void; }" }, "'void' is only a result type" },
        { { "package { [Pending] public var v:int; }" }, "[Pending] does not apply to a variable" },
        { { "package { [NeedsActivation(true)] public function f():void; }" }, "[NeedsActivation] takes no arguments" },
        { { "package { public interface I { public function f():void; } }" }, "interface methods take no attributes" },
        { { "package { public class A { static function B():void; override static function s():void; } }" },
            "static methods do not override" },
        { { "package { private class A {} }" }, "'private' or 'protected' is not allowed on a class" },
        { { "package { public class A { public function A(); public function A(); } }" }, "declares two constructors" },
    };
    for (const Case& c : cases) {
        // In the cases with two sources the fault lies in the last one, so that is the text worth
        // seeing beside a failure.
        SCOPED_TRACE(c.sources.back());
        // A plain EXPECT_THROW would check the type of the exception but not its message, hence
        // the try block.
        try {
            buildWithCore(c.sources);
            ADD_FAILURE() << "no error";
        } catch (const DeclarationError& error) {
            // A source refused for another reason than the expected one fails here, and the full
            // message is printed to show which rule fired first.
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
        }
    }
}

// A library that uses another names the used library's public classes as bases and types; its own
// classes are numbered from 0 and continue the used classes' method tables and slots, and nothing
// of the used library is part of it.
TEST(LibraryTest, UsesAnotherLibrarysPublicDefinitions)
{
    // The new library's classes point straight at ClassInfo objects inside this one, as the check
    // of the base below shows, so it has to live at least as long as the library built on it.
    auto used = std::make_shared<UsedLibrary>();
    used->scripts.push_back(parseScript("errors.mw", R"(package {
        public dynamic class Error {
            public var message:*;
            public function Error(message:* = "", id:* = 0);
            public function getStackTrace():String;
        }
    })"));
    // buildLibrary is called directly here, so the core script is added by hand; Error needs it
    // for its base Object.
    used->scripts.push_back(parseScript("core.mw", test::kCoreScript));
    used->library = buildLibrary("base", used->scripts);
    std::vector<ScriptFile> scripts;
    scripts.push_back(parseScript("api.mw", R"(package lumen.errors {
        public dynamic class StackOverflowError extends Error {
            public var depth:int;
            public function StackOverflowError(message:String = "", id:int = 0);
            public function check(other:Error):Boolean;
        }
    })"));
    // The list of scripts holds api.mw alone. Error, Object and the builtin types can be found
    // through the third argument only.
    Library library = buildLibrary("api", scripts, used);
    ASSERT_EQ(library.classes.size(), 1u);
    const ClassInfo& cls = *library.classes[0];
    EXPECT_EQ(cls.number, 0u);
    // The comparison is by address: the base is the used library's own object and not a copy, and
    // so is the parameter type checked further down.
    EXPECT_EQ(cls.base, used->library.findClass("Error"));
    // Error's table: Object's hasOwnProperty, then getStackTrace; its slot is 1.
    const TraitInfo* check = findTrait(cls.instanceTraits, "check", TraitInfo::Kind::Method);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->dispatchIndex, 2u);
    const TraitInfo* depth = findTrait(cls.instanceTraits, "depth", TraitInfo::Kind::Slot);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->slotId, 2u);
    EXPECT_EQ(library.methods.at(check->method).parameters[0].type.cls, used->library.findClass("Error"));
    EXPECT_EQ(library.methods.size(), 4u); // the two initialisers, check and the script initialiser
}

// A protected member lives in its declaring class's protected namespace; an override in a subclass,
// however far down, names its own and still takes the base's entry.
TEST(LibraryTest, ProtectedOverridesTakeTheDeclaringClassEntry)
{
    Library library = buildWithCore({ R"(package {
        public class Base {
            protected function draw():void;
            protected function get ready():Boolean;
        }
        public class Mid extends Base {}
        public class Leaf extends Mid {
            override protected function draw():void;
            override protected function get ready():Boolean;
            protected function own():void;
        }
    })" });
    const ClassInfo* base = library.findClass("Base");
    const ClassInfo* leaf = library.findClass("Leaf");
    // Mid adds nothing and the two overrides reuse entries, so own accounts for the single extra
    // one. Base has four (hasOwnProperty, draw and the pair of ready), Leaf five.
    ASSERT_EQ(leaf->instanceTable.size(), base->instanceTable.size() + 1);
    for (const char* name : { "draw", "ready" }) {
        SCOPED_TRACE(name);
        // An accessor is recorded under its own kind, so looking ready up as a method would not
        // find the getter.
        TraitInfo::Kind kind = std::string_view(name) == "draw" ? TraitInfo::Kind::Method : TraitInfo::Kind::Getter;
        const TraitInfo* declared = findTrait(base->instanceTraits, name, kind);
        const TraitInfo* overriding = findTrait(leaf->instanceTraits, name, kind);
        ASSERT_TRUE(declared && overriding);
        EXPECT_EQ(*overriding->dispatchIndex, *declared->dispatchIndex);
        EXPECT_EQ(leaf->instanceTable[*declared->dispatchIndex].method, overriding->method);
        // The override carries Leaf's namespace, not Base's, so a match on name and namespace
        // together would miss the base member and give it a new entry.
        EXPECT_EQ(overriding->ns, leaf->protectedNamespace);
    }

    // Separate protected namespaces do not make the two members independent: repeating a base's
    // protected name without "override" is refused, as it is for public members.
    EXPECT_THROW(buildWithCore({ "package { public class A { protected function m():void; }\n"
                                 " public class B extends A { protected function m():void; } }" }),
        DeclarationError);
}

} // namespace
} // namespace tapestry::libgen
