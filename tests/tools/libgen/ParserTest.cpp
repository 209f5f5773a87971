/*
 * Feeds short declaration scripts and manifests, written as string literals, to parseScript and
 * parseManifest and compares the returned structures field by field. The script tests reach into
 * the variant-typed definitions through onlyClass and member, which rely on definitions and
 * members keeping their source order. Two table-driven tests cover refused input: each row pairs a
 * source with text that the DeclarationError message has to contain. The tests share no state and
 * read nothing from disk, so file names such as a.mw only supply the name shown in messages or the
 * folder that paths are resolved against.
 */
#include "tools/libgen/Parser.h"
#include "tools/libgen/LibraryFiles.h"

#include <gtest/gtest.h>

namespace tapestry::libgen {
namespace {

// The returned reference points into file, so the caller keeps the ScriptFile in a named variable
// for as long as it uses the class.
const ClassDecl& onlyClass(const ScriptFile& file)
{
    // EXPECT_EQ records a wrong count but carries on. With no definitions at(0) then throws
    // std::out_of_range, and with a first definition that is not a class std::get throws
    // std::bad_variant_access, so the test fails instead of reading a wrong object.
    EXPECT_EQ(file.definitions.size(), 1u);
    return std::get<ClassDecl>(file.definitions.at(0).body);
}

// The index counts all members in source order, function expressions of the class body included.
// An index that lands on such an expression makes std::get throw, which is why those are fetched
// with std::get<FunctionExpression> instead.
const FunctionDecl& member(const ClassDecl& cls, size_t index) { return std::get<FunctionDecl>(cls.members.at(index)); }

TEST(ParserTest, ReadsClassHeaderAttributesAndMetadata)
{
    ScriptFile file = parseScript("a.mw", R"(
        package lumen.utils {
        import lumen.net.*;
        import other.Thing;
        [native(cls="ByteArrayClass", "keyless", n=42)]
        [Pending]
        public final dynamic class ByteArray extends Base implements IDataInput2, lumen.utils.IDataOutput2 {
        }
        })");
    const Definition& d = file.definitions.at(0);
    EXPECT_EQ(d.package, "lumen.utils");
    EXPECT_FALSE(d.filePrivate);
    EXPECT_EQ(d.imports, (std::vector<std::string> { "lumen.net.*", "other.Thing" }));
    const ClassDecl& cls = onlyClass(file);
    EXPECT_EQ(cls.name, "ByteArray");
    EXPECT_FALSE(cls.isInterface);
    EXPECT_EQ(cls.attributes.access, Access::Public);
    EXPECT_TRUE(cls.attributes.isFinal);
    EXPECT_TRUE(cls.attributes.isDynamic);
    // Has to be an ASSERT, because the next line dereferences base. The size checks below are
    // ASSERTs for the same reason: indexing follows them.
    ASSERT_TRUE(cls.base);
    EXPECT_EQ(cls.base->name, "Base");
    ASSERT_EQ(cls.interfaces.size(), 2u);
    // A qualified name stays whole in name, with its package not split off.
    EXPECT_EQ(cls.interfaces[1].name, "lumen.utils.IDataOutput2");
    ASSERT_EQ(cls.metadata.size(), 2u);
    EXPECT_EQ(cls.metadata[0].name, "native");
    ASSERT_EQ(cls.metadata[0].items.size(), 3u);
    EXPECT_EQ(cls.metadata[0].items[0].key, "cls");
    EXPECT_EQ(cls.metadata[0].items[0].value, "ByteArrayClass");
    // An item without a key gets an empty key, not a missing one. Values are kept as text whatever
    // their form: the quotes of "keyless" are dropped and the number 42 becomes "42".
    EXPECT_EQ(cls.metadata[0].items[1].key, "");
    EXPECT_EQ(cls.metadata[0].items[1].value, "keyless");
    EXPECT_EQ(cls.metadata[0].items[2].value, "42");
    EXPECT_EQ(cls.metadata[1].name, "Pending");
    EXPECT_EQ(cls.location.line, 7u);
}

TEST(ParserTest, ReadsSignaturesDefaultsRestAndTypes)
{
    ScriptFile file = parseScript("a.mw", R"(package { class C {
        public native function f(a:int, b:Number = -1.5e3, c:* = "t\"\u00e9", d:uint = 0xFF, ...rest):void;
        MW3 static final function g(v:Vector.<int>, w:lumen.utils.ByteArray = null, x = undefined):*;
        function h(p:Boolean = true, q:Number = -Infinity, r:Number = NaN, s:Namespace = MW3, t = false);
        override protected function get size():uint;
        internal function set size(value:uint):void;
        public function C(a:int);
    } })");
    const ClassDecl& cls = onlyClass(file);
    const FunctionDecl& f = member(cls, 0);
    EXPECT_TRUE(f.attributes.isNative);
    // Five parameters are written but four are listed: the rest parameter is kept apart, by name,
    // in signature.rest.
    ASSERT_EQ(f.signature.parameters.size(), 4u);
    EXPECT_EQ(f.signature.parameters[0].type->name, "int");
    EXPECT_FALSE(f.signature.parameters[0].defaultValue);
    // The sign is split from the digits: -1.5e3 gives negative = true and the text "1.5e3".
    const ValueExpr& b = *f.signature.parameters[1].defaultValue;
    EXPECT_EQ(b.kind, ValueExpr::Kind::Number);
    EXPECT_TRUE(b.negative);
    EXPECT_EQ(b.text, "1.5e3");
    const ValueExpr& c = *f.signature.parameters[2].defaultValue;
    EXPECT_EQ(c.kind, ValueExpr::Kind::String);
    EXPECT_EQ(c.text, "t\"\xC3\xA9");
    EXPECT_EQ(f.signature.parameters[2].type->kind, TypeRef::Kind::Any);
    // Number text is kept as spelled, so 0xFF is not turned into 255 here.
    EXPECT_EQ(f.signature.parameters[3].defaultValue->text, "0xFF");
    EXPECT_EQ(f.signature.rest, "rest");
    EXPECT_EQ(f.signature.returnType->kind, TypeRef::Kind::Void);

    const FunctionDecl& g = member(cls, 1);
    EXPECT_EQ(g.attributes.namespaceName, "MW3");
    EXPECT_TRUE(g.attributes.isStatic);
    EXPECT_TRUE(g.attributes.isFinal);
    EXPECT_EQ(g.signature.parameters[0].type->text(), "Vector.<int>");
    EXPECT_EQ(g.signature.parameters[1].type->name, "lumen.utils.ByteArray");
    EXPECT_EQ(g.signature.parameters[1].defaultValue->kind, ValueExpr::Kind::Null);
    // An omitted type stays empty and is distinct from a written *, which gives Kind::Any as for c
    // in f. The missing result type of h below follows the same rule.
    EXPECT_FALSE(g.signature.parameters[2].type);
    EXPECT_EQ(g.signature.parameters[2].defaultValue->kind, ValueExpr::Kind::Undefined);
    EXPECT_EQ(g.signature.returnType->kind, TypeRef::Kind::Any);

    const FunctionDecl& h = member(cls, 2);
    const std::vector<Parameter>& p = h.signature.parameters;
    EXPECT_EQ(p[0].defaultValue->kind, ValueExpr::Kind::True);
    EXPECT_EQ(p[1].defaultValue->kind, ValueExpr::Kind::Infinity);
    EXPECT_TRUE(p[1].defaultValue->negative);
    EXPECT_EQ(p[2].defaultValue->kind, ValueExpr::Kind::NaN);
    // A plain identifier such as MW3 is recorded as a Name with its text. The parser accepts it
    // although this script declares no such namespace.
    EXPECT_EQ(p[3].defaultValue->kind, ValueExpr::Kind::Name);
    EXPECT_EQ(p[3].defaultValue->text, "MW3");
    EXPECT_EQ(p[4].defaultValue->kind, ValueExpr::Kind::False);
    EXPECT_FALSE(h.signature.returnType);

    EXPECT_EQ(member(cls, 3).kind, FunctionKind::Getter);
    EXPECT_TRUE(member(cls, 3).attributes.isOverride);
    EXPECT_EQ(member(cls, 3).attributes.access, Access::Protected);
    EXPECT_EQ(member(cls, 4).kind, FunctionKind::Setter);
    EXPECT_EQ(member(cls, 4).attributes.access, Access::Internal);
    // The function becomes a constructor because its name equals that of the enclosing class C; no
    // keyword marks it.
    EXPECT_EQ(member(cls, 5).kind, FunctionKind::Constructor);
}

TEST(ParserTest, ReadsFunctionExpressionsOfBodiesAndClassInitialisers)
{
    ScriptFile file = parseScript("a.mw", R"(package { class C {
        static function init():void {
            prototype.toString = prototype.toLocaleString = function ():String {};
            var helper = function named(a:int, ...more):* {}
        }
        prototype.join = function (sep:* = ","):String {};
        C.settings = function () {};
    } })");
    const ClassDecl& cls = onlyClass(file);
    // Function expressions assigned directly in the class body are members in their own right,
    // next to init. Those inside the body of init are collected in init.functions instead.
    ASSERT_EQ(cls.members.size(), 3u);
    const FunctionDecl& init = member(cls, 0);
    EXPECT_TRUE(init.hasBody);
    ASSERT_EQ(init.functions.size(), 2u);
    // A chained assignment yields one function with two targets, listed left to right, not two
    // functions.
    EXPECT_EQ(
        init.functions[0].targets, (std::vector<std::string> { "prototype.toString", "prototype.toLocaleString" }));
    EXPECT_EQ(init.functions[0].signature.returnType->name, "String");
    // The target is the variable assigned to, helper; the function's own name, named, is not among
    // the targets.
    EXPECT_EQ(init.functions[1].targets, (std::vector<std::string> { "helper" }));
    EXPECT_EQ(init.functions[1].signature.rest, "more");
    const FunctionExpression& join = std::get<FunctionExpression>(cls.members[1]);
    EXPECT_EQ(join.targets, (std::vector<std::string> { "prototype.join" }));
    EXPECT_EQ(join.signature.parameters[0].defaultValue->text, ",");
    EXPECT_EQ(std::get<FunctionExpression>(cls.members[2]).targets[0], "C.settings");
}

TEST(ParserTest, ReadsPackageLevelDefinitionsFilePrivateClassesAndPragma)
{
    ScriptFile file = parseScript("a.mw", R"(
        //@pending
        // an ordinary comment /* with stars */
        package mvmplus {
            public namespace MW3 = "tapestry:builtin";
            public const FLAG:uint = 4;
            internal var table:Object;
            [native("DescribeTypeClass::describeTypeJSON")]
            internal native function describeTypeJSON(o:*, flags:uint):Object;
            public interface I extends A, B { function f():void; function get g():int; }
        }
        /* a block
           comment */
        final class Hidden extends Base {}
        )");
    EXPECT_TRUE(file.initialiserPending);
    // Five definitions from the package and one after it share a single list in source order, so
    // Hidden has index 5.
    ASSERT_EQ(file.definitions.size(), 6u);
    const NamespaceDecl& ns = std::get<NamespaceDecl>(file.definitions[0].body);
    EXPECT_EQ(ns.name, "MW3");
    EXPECT_EQ(ns.uri, "tapestry:builtin");
    const VariableDecl& flag = std::get<VariableDecl>(file.definitions[1].body);
    EXPECT_TRUE(flag.isConst);
    EXPECT_EQ(flag.value->text, "4");
    EXPECT_FALSE(std::get<VariableDecl>(file.definitions[2].body).isConst);
    const FunctionDecl& f = std::get<FunctionDecl>(file.definitions[3].body);
    EXPECT_EQ(f.metadata.at(0).items.at(0).value, "DescribeTypeClass::describeTypeJSON");
    EXPECT_EQ(f.attributes.access, Access::Internal);
    const ClassDecl& i = std::get<ClassDecl>(file.definitions[4].body);
    EXPECT_TRUE(i.isInterface);
    // What an interface extends goes into interfaces, the list a class uses for implements.
    EXPECT_EQ(i.interfaces.size(), 2u);
    EXPECT_EQ(member(i, 1).kind, FunctionKind::Getter);
    // Standing outside the package block is what makes a definition file-private; Hidden carries
    // no attribute that says so.
    EXPECT_TRUE(file.definitions[5].filePrivate);
    EXPECT_EQ(std::get<ClassDecl>(file.definitions[5].body).name, "Hidden");
}

// Every error names the file, line and column of the token at fault.
TEST(ParserTest, ReportsErrorsWithTheirPositions)
{
    // The expected text is searched for inside the message, so a row may leave out the position,
    // as the last script row does.
    struct Case {
        const char* source;
        const char* expected;
    };
    // Lines and columns count from 1. An unterminated string or comment is reported where it
    // opens, a bad escape at its backslash, and an unexpected end of file one past the last
    // character: "package { class A {" has 19 characters, hence column 20.
    const Case cases[] = {
        { "package {\n  class A {\n    function f(a = 1, b):void;\n  }\n}",
            "x.mw:3:23: parameter 'b' follows an optional parameter" },
        { "package {\n  const s:String = \"open;\n}", "x.mw:2:20: unterminated string" },
        { "package {\n  # }", "x.mw:2:3: unexpected character '#'" },
        { "package { class A {\n function f():int { return 1; } } }",
            "x.mw:2:21: a declaration body lists only the function expressions" },
        { "package { class A {\n prototype.f = function () { x(); }; } }",
            "x.mw:2:30: function expressions in declarations have empty bodies" },
        { "//@compile\npackage {}", "x.mw:1:1: unknown pragma '//@compile'" },
        { "package {\n [native(cls=\"A\")\n class A {} }", "x.mw:3:2: expected ']', found 'class'" },
        { "package {\n package inner {} }", "x.mw:2:2: packages do not nest" },
        { "package { function f(...rest, a):void; }", "x.mw:1:31: the rest parameter must be the last parameter" },
        { "package {\n public public class A {} }", "x.mw:2:9: more than one access attribute" },
        { "package {\n /* never closed\n }", "x.mw:2:2: unterminated comment" },
        { "package { const x:int = ; }", "x.mw:1:25: expected a constant value, found ';'" },
        { "package { class A {\n function f(a, a):void; } }", "x.mw:2:16: parameter 'a' declared twice" },
        { "package { class A { function A():void; } }", "x.mw:1:30: a constructor declares no result type" },
        { "package { const s:String = \"\\q\"; }", "x.mw:1:29: unknown escape \\q" },
        { "package { const n:Number = 1e; }", "x.mw:1:28: number '1e' has no exponent digits" },
        { "package { class A {", "x.mw:1:20: expected '}' closing A, found end of file" },
        { "package { class A { //@pending\n } }", "x.mw:1:21: pragmas belong at file level" },
        { "package { function f(...r:Vector.<int>):void; }", "a rest parameter is an Array" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        try {
            parseScript("x.mw", c.source);
            // Reached only when the source parses without an exception. The failure is recorded
            // and the loop goes on to the remaining rows, with SCOPED_TRACE showing which source
            // it was.
            ADD_FAILURE() << "no error";
        } catch (const DeclarationError& error) {
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace tapestry::libgen

namespace tapestry::libgen {
namespace {

TEST(ManifestTest, ListsScriptsOfOneOrMoreFilesRelativeToTheManifest)
{
    // Script and uses paths get the manifest's folder decl/ put in front, and ".." is kept, not
    // collapsed. The include path is left as written.
    Manifest manifest = parseManifest("decl/lib.manifest", R"(# a comment
        library builtin
        script A.mw   # trailing comment
        script B.mw C.mw
        include runtime/vm/builtins/ArrayObject.h
        uses ../base/base.manifest
    )");
    EXPECT_EQ(manifest.name, "builtin");
    EXPECT_EQ(manifest.uses, "decl/../base/base.manifest");
    EXPECT_EQ(manifest.includes, (std::vector<std::string> { "runtime/vm/builtins/ArrayObject.h" }));
    // Each script directive makes one entry, so the two files on the second line form one script
    // of two files, not two scripts.
    ASSERT_EQ(manifest.scripts.size(), 2u);
    EXPECT_EQ(manifest.scripts[0], (std::vector<std::string> { "decl/A.mw" }));
    EXPECT_EQ(manifest.scripts[1], (std::vector<std::string> { "decl/B.mw", "decl/C.mw" }));
}

TEST(ManifestTest, RefusesManifestsItCannotUse)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // Errors point at the start of the directive's line, hence column 1 throughout. A missing
    // library or script has no line of its own and is reported at 1:1.
    const Case cases[] = {
        { "library a\nfile x.mw", "m:2:1: unknown directive 'file'" },
        { "library a b", "m:1:1: 'library' takes exactly one name" },
        { "library a\nlibrary b\nscript x.mw", "m:2:1: the library is already named 'a'" },
        { "script x.mw", "m:1:1: the manifest names no library" },
        { "library a\n", "m:1:1: the manifest lists no script" },
        { "library a\nscript\n", "m:2:1: 'script' needs at least one file" },
        { "library a\nscript x.mw\ninclude a.h b.h", "m:3:1: 'include' takes exactly one header" },
        { "library a\nuses b.manifest\nuses c.manifest", "m:3:1: the library already uses" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parseManifest("m", c.text);
            ADD_FAILURE() << "no error";
        } catch (const DeclarationError& error) {
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace tapestry::libgen
