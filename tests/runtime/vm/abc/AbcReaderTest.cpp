/*
 * Feeds ABC blocks to the block parser and checks the resulting pool or the error raised. Valid
 * blocks come from BlockBuilder, whose bytes() adds the script holding the classes before it
 * serialises; damaged ones are raw byte lists or built blocks altered by replaceBytes. errorOf
 * catches the VmError so that its id and arguments can be compared. Tests that change a core
 * setting, such as native acceptance or the verbose flags, change it back themselves. The
 * reference stub tests share one global record, which their fixture fills and installs as the
 * lookup table.
 */
#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/base/VerboseSwitches.h"
#include "runtime/vm/core/AotInfoRecord.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "tests/runtime/vm/abc/AbcTestSupport.h"
#include "tools/abc/ReferenceStub.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mvmplus::test {
namespace {

using AbcReaderTest = AbcTest;

// Swaps the first occurrence of one byte sequence for another, which may have a different length.
// The block is taken by value, so the caller's bytes stay intact for further variants. The
// position is kept as an offset because erasing invalidates the iterator that search returned.
std::vector<uint8_t> replaceBytes(
    std::vector<uint8_t> block, const std::vector<uint8_t>& from, const std::vector<uint8_t>& to)
{
    auto at = std::search(block.begin(), block.end(), from.begin(), from.end());
    EXPECT_NE(at, block.end());
    size_t offset = static_cast<size_t>(at - block.begin());
    block.erase(block.begin() + static_cast<long>(offset), block.begin() + static_cast<long>(offset + from.size()));
    block.insert(block.begin() + static_cast<long>(offset), to.begin(), to.end());
    return block;
}

TEST_F(AbcReaderTest, ShortBlocksAndUnknownVersionsAreRefused)
{
    // The version takes four bytes, two 16-bit numbers with the low byte first and the minor
    // number before the major. Three bytes end inside the major number.
    VmError shortBlock = errorOf([&] { parse({ 16, 0, 46 }); });
    EXPECT_EQ(shortBlock.errorKind(), ErrorKind::VerifyError);
    EXPECT_EQ(shortBlock.id(), 1107);
    EXPECT_EQ(shortBlock.message(), "Error #1107: The ABC data is corrupt, attempt to read out of bounds.");

    // The block holds the minor number first, but the error's arguments put the major number
    // first: 46, then 15.
    VmError version = errorOf([&] { parse({ 15, 0, 46, 0 }); });
    EXPECT_EQ(version.id(), 1042);
    ASSERT_GE(version.arguments().size(), 2u);
    EXPECT_EQ(version.arguments()[0], "46");
    EXPECT_EQ(version.arguments()[1], "15");
    EXPECT_EQ(version.message(), "Error #1042: Not an ABC file.  major_version=46 minor_version=15.");

    // Both readable versions give a pool; an empty block ends where its tables end.
    for (abc::AbcVersion accepted : { abc::kAbcVersion46_16, abc::kAbcVersion47_12 }) {
        BlockBuilder block;
        block.writer().setVersion(accepted);
        PoolObject* pool = parse(block.bytes());
        // The pool packs both numbers into one value with the major in the high half, so 46.16
        // becomes 0x2E0010.
        EXPECT_EQ(pool->version(), (uint32_t(accepted.major) << 16) | accepted.minor);
    }
    EXPECT_EQ(errorOf([&] { parse({ 16, 0, 46, 0 }); }).id(), 1107) << "tables cut off after the version";
}

TEST_F(AbcReaderTest, U30ValuesStopBelowTwoToTheThirty)
{
    BlockBuilder block;
    abc::MethodId method = block.method();
    block.addClass("A", {}, 0, { abc::Trait::method(block.name("f"), method) });
    // The id is changed through the writer's own declaration, so this must happen before bytes()
    // serialises the block.
    abc::Trait& trait = block.writer().classDecl(abc::ClassIndex { 0 }).instanceTraits[0];
    trait.id = 0x2A2A2A; // a dispatch id the reader ignores, found again below
    std::vector<uint8_t> bytes = block.bytes();
    // This is 0x2A2A2A in groups of seven bits, lowest first, with the top bit set on each byte
    // but the last: 0x2A, 0x54, 0x28 and 1 become AA D4 A8 01.
    std::vector<uint8_t> marker { 0xAA, 0xD4, 0xA8, 0x01 };

    // Four bytes of FF give 28 one bits and the final 03 adds bits 28 and 29, which makes 2^30 -
    // 1. A final 04 after four empty groups sets bit 30 alone, the first value refused.
    std::vector<uint8_t> largest = replaceBytes(bytes, marker, { 0xFF, 0xFF, 0xFF, 0xFF, 0x03 });
    EXPECT_NE(parse(largest), nullptr) << "2^30 - 1";
    std::vector<uint8_t> tooLarge = replaceBytes(bytes, marker, { 0x80, 0x80, 0x80, 0x80, 0x04 });
    EXPECT_EQ(errorOf([&] { parse(tooLarge); }).id(), 1107) << "2^30";
}

TEST_F(AbcReaderTest, ConstantTablesReadBackAsWritten)
{
    BlockBuilder block;
    abc::ConstantPool& constants = block.pool();
    abc::IntIndex minusOne = constants.internInt(-1);
    abc::UIntIndex big = constants.internUInt(0xFFFFFFFFu);
    abc::DoubleIndex half = constants.internDouble(0.5);
    abc::StringIndex text = constants.internString("h\xC3\xA9llo");
    abc::NamespaceIndex internal = constants.internNamespace(abc::NamespaceKind::PackageInternal, "pkg");
    abc::NamespaceIndex privateNs = constants.newPrivateNamespace("secret");
    abc::NamespaceIndex noUri = constants.internNamespace(abc::NamespaceKind::Namespace, abc::StringIndex {});
    abc::NamespaceSetIndex set = constants.internNamespaceSet({ internal, block.publicNamespace() });
    abc::MultinameIndex multiname = constants.internMultiname("m", set, true);
    abc::MultinameIndex lateName = constants.internRTQNameL();
    PoolObject* pool = parse(block.bytes());

    EXPECT_EQ(pool->intAt(minusOne.value), -1);
    // Entry 0 of a constant table is not stored in the block but has a fixed meaning: 0 for ints
    // and NaN for doubles.
    EXPECT_EQ(pool->intAt(0), 0);
    EXPECT_EQ(pool->uintAt(big.value), 0xFFFFFFFFu);
    EXPECT_EQ(pool->doubleAt(half.value), 0.5);
    EXPECT_TRUE(std::isnan(pool->doubleAt(0)));
    EXPECT_EQ(textOf(pool->getString(0)), "");
    String* hello = pool->getString(text.value);
    // The text takes six bytes in UTF-8 but has five characters, since C3 A9 decodes to the single
    // character 0xE9. Lengths and indexes on the String count characters.
    EXPECT_EQ(hello->length(), 5);
    EXPECT_EQ(hello->charCodeAtUnchecked(1), 0xE9);
    EXPECT_EQ(pool->namespaceAt(internal.value)->kind(), Namespace::kPackageInternal);
    EXPECT_EQ(pool->namespaceAt(privateNs.value)->kind(), Namespace::kPrivate);
    EXPECT_EQ(pool->namespaceAt(noUri.value)->uri(), core->builtinString(kStrUndefined)) << "index 0: \"undefined\"";
    // Interning the pool's namespace again must return the same object. This lets namespaces be
    // compared by pointer.
    EXPECT_EQ(pool->namespaceAt(internal.value), core->internNamespace(pool->namespaceAt(internal.value)));
    NamespaceSet* nsSet = pool->namespaceSetAt(set.value);
    EXPECT_EQ(nsSet->count(), 2u);
    EXPECT_TRUE(nsSet->containsPublic());

    Multiname decoded;
    pool->parseMultiname(multiname.value, decoded);
    EXPECT_TRUE(decoded.isNamespaceSet());
    EXPECT_TRUE(decoded.isAttribute());
    EXPECT_EQ(textOf(decoded.name()), "m");
    // The same Multiname object is decoded into twice, so the second call must replace the name,
    // the set and the attribute flag left by the first.
    pool->parseMultiname(lateName.value, decoded);
    EXPECT_TRUE(decoded.isRuntimeName() && decoded.isRuntimeNamespace());
    pool->precomputeMultinames();
    ASSERT_NE(pool->precomputedMultiname(multiname.value), nullptr);
    // Interning "m" again in the writer returns the index it already had, which is therefore still
    // valid in the pool parsed earlier. The names are compared by pointer because strings are
    // interned.
    EXPECT_EQ(pool->precomputedMultiname(multiname.value)->name(), pool->getString(constants.internString("m").value));
}

TEST_F(AbcReaderTest, VersionMarkersGiveNamespacesTheirApiVersion)
{
    BlockBuilder block;
    // U+E294 + 12 ends the URI: API version index 12.
    abc::NamespaceIndex marked = block.pool().internNamespace(abc::NamespaceKind::Package, "lib\xEE\x8A\xA0");
    abc::NamespaceIndex plain = block.pool().internNamespace(abc::NamespaceKind::Package, "other");
    PoolObject* pool = parse(block.bytes());
    Namespace* versioned = pool->namespaceAt(marked.value);
    // The marker is not part of the name: it is stripped from the URI and turned into the
    // namespace's API version.
    EXPECT_EQ(textOf(versioned->uri()), "lib");
    EXPECT_EQ(versioned->apiVersion(), apiVersionOf(12, core->apiSeries()));
    // That a URI is versioned is recorded in the core and not in the pool. The second half of this
    // test relies on it, as its own block names "lib" without a marker.
    EXPECT_TRUE(core->isVersionedUri(versioned->uri()));
    EXPECT_FALSE(core->isVersionedUri(pool->namespaceAt(plain.value)->uri()));
    EXPECT_EQ(pool->namespaceAt(plain.value)->apiVersion(), apiVersionOf(kNewestApiVersionIndex, core->apiSeries()))
        << "without a marker, the pool's API version";

    // In a pool that may hold natives, a versioned URI without marker gets the newest version.
    BlockBuilder library;
    abc::NamespaceIndex unmarked = library.pool().internNamespace(abc::NamespaceKind::Package, "lib");
    core->setAcceptsNativesEverywhere(true);
    CodeBuffer* code = CodeBuffer::newCopy(f.gc, library.bytes().data(), static_cast<uint32_t>(library.bytes().size()));
    // Index 3 is passed here, where parse() passes kNewestApiVersionIndex. The result checked
    // below therefore comes from the rule for versioned URIs and not from the pool's own version.
    PoolObject* native = parseActionBlock(core, code, &toplevel, domain, &binding, 3);
    core->setAcceptsNativesEverywhere(false);
    EXPECT_EQ(
        native->namespaceAt(unmarked.value)->apiVersion(), apiVersionOf(kNewestApiVersionIndex, core->apiSeries()));
}

TEST_F(AbcReaderTest, ConstantStringsAreInternedOnceAndOutliveTheBytes)
{
    BlockBuilder block;
    abc::StringIndex index = block.pool().internString("lasting text");
    std::vector<uint8_t> bytes = block.bytes();
    // The buffer is made here and not through parse(), because the test needs the CodeBuffer
    // itself in order to release it later.
    CodeBuffer* code = CodeBuffer::newCopy(f.gc, bytes.data(), static_cast<uint32_t>(bytes.size()));
    PoolObject* pool = parseActionBlock(core, code, &toplevel, domain, &binding, kNewestApiVersionIndex);
    String* first = pool->getString(index.value);
    EXPECT_EQ(pool->getString(index.value), first);
    EXPECT_TRUE(first->isInterned());
    EXPECT_TRUE(first->isSticky());
    EXPECT_EQ(core->internConstantString("lasting text"), first);

    // Detaching must come before the release: from then on the strings no longer need the block's
    // bytes. The collection that follows gives a string still tied to them the chance to fail.
    pool->detachConstantStrings();
    code->release();
    f.gc->collect();
    EXPECT_EQ(textOf(first), "lasting text");
    EXPECT_EQ(pool->getString(index.value), first);
}

TEST_F(AbcReaderTest, StringsMustEndBeforeTheBlockDoes)
{
    // A block cut right after the one string's bytes: the string runs exactly to the end.
    std::vector<uint8_t> block { 16, 0, 46, 0, 0, 0, 0, 2, 3, 'a', 'b', 'c' };
    // After the version come three empty tables, then a string count of 2, which includes the
    // implied entry 0 and so announces one string. Its three bytes end exactly where the block
    // ends, and that is already an error.
    EXPECT_EQ(errorOf([&] { parse(block); }).id(), 1107);
    // The extra byte reads as an empty namespace table. The string now passes, and reading stops
    // at the missing count after it, with the same error id.
    block.push_back(0);
    EXPECT_EQ(errorOf([&] { parse(block); }).id(), 1107) << "the next table is cut off, not the string";
}

TEST_F(AbcReaderTest, ConstantPoolErrors)
{
    // Table counts include the implied entry 0, so a count of 2 is followed by one entry and a
    // count of 3 by two. In the case of a type name based on a type name, entries 1 and 2 name
    // each other as base, so following the bases would not end. The last case announces 100 ints
    // with a single byte left.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t id;
    };
    // Version, then ints, uints, doubles, strings, namespaces, sets, multinames.
    std::vector<Case> cases = {
        { "namespace kind 9", { 16, 0, 46, 0, 0, 0, 0, 0, 2, 9, 0 }, 1033 },
        { "namespace URI out of range", { 16, 0, 46, 0, 0, 0, 0, 0, 2, 8, 4 }, 1032 },
        { "set member 0", { 16, 0, 46, 0, 0, 0, 0, 0, 0, 2, 1, 0 }, 1080 },
        { "set member out of range", { 16, 0, 46, 0, 0, 0, 0, 0, 0, 2, 1, 3 }, 1032 },
        { "multiname kind 8", { 16, 0, 46, 0, 0, 0, 0, 0, 0, 0, 2, 8, 0, 0 }, 1033 },
        { "type name with two parameters", { 16, 0, 46, 0, 0, 0, 0, 0, 0, 0, 3, 17, 29, 1, 2, 0, 0 }, 1107 },
        { "type name whose base is a type name", { 16, 0, 46, 0, 0, 0, 0, 0, 0, 0, 3, 29, 2, 1, 0, 29, 1, 1, 0 },
            1107 },
        { "count beyond the bytes", { 16, 0, 46, 0, 100, 0 }, 1107 },
    };
    // Each case breaks one table and leaves those before it empty or valid, so the id can be
    // traced to that one entry.
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { parse(c.bytes); }).id(), c.id) << c.what;
}

TEST_F(AbcReaderTest, ClassDeclarationErrors)
{
    {
        // Every case builds a block of its own, since parsing stops at the first error and a
        // second fault in the same block would not be seen.
        BlockBuilder block;
        block.addClass("Base", {}, abc::InstanceFlag::Final);
        block.addClass("Derived", "Base");
        VmError error = errorOf([&] { parse(block.bytes()); });
        EXPECT_EQ(error.id(), 1103);
        // The error names the class that extends the final one, not the final class itself.
        EXPECT_EQ(error.arguments()[0], "Derived");
    }
    {
        BlockBuilder block;
        block.addClass("Base");
        block.addClass("I", "Base", abc::InstanceFlag::Interface);
        EXPECT_EQ(errorOf([&] { parse(block.bytes()); }).id(), 1110) << "an interface with a base";
    }
    {
        BlockBuilder block;
        block.addClass("I", {}, abc::InstanceFlag::Interface);
        block.addClass("C", "I");
        EXPECT_EQ(errorOf([&] { parse(block.bytes()); }).id(), 1110) << "extending an interface";
    }
    {
        BlockBuilder block;
        block.addClass("NotAnInterface");
        // The class named in the interface list was declared without the Interface flag. This has
        // its own id, 1111, apart from the 1110 given for a wrong base.
        block.addClass("C", {}, 0, {}, { block.name("NotAnInterface") });
        EXPECT_EQ(errorOf([&] { parse(block.bytes()); }).id(), 1111);
    }
    {
        BlockBuilder block;
        // The name is in the constant pool, but no class in the block carries it, so the lookup of
        // the base fails and the error reports the name searched for.
        block.addClass("C", "Missing");
        VmError error = errorOf([&] { parse(block.bytes()); });
        EXPECT_EQ(error.id(), 1014);
        EXPECT_EQ(error.arguments()[0], "Missing");
    }
}

TEST_F(AbcReaderTest, MethodBindingErrors)
{
    {
        BlockBuilder block;
        // A method records a single declaring type, as declaringTraits() shows in a later test, so
        // one method id cannot serve two traits, even within the same class.
        abc::MethodId shared = block.method();
        block.addClass(
            "A", {}, 0, { abc::Trait::method(block.name("f"), shared), abc::Trait::method(block.name("g"), shared) });
        EXPECT_EQ(errorOf([&] { parse(block.bytes()); }).id(), 1107) << "a method bound twice";
    }
    {
        BlockBuilder block;
        // The block has three methods, two initialisers and the script's, so index 99 lies far
        // outside the method table.
        block.addClass("A", {}, 0, { abc::Trait::method(block.name("f"), abc::MethodId { 99 }) });
        EXPECT_EQ(errorOf([&] { parse(block.bytes()); }).id(), 1027);
    }
    {
        BlockBuilder block;
        abc::MethodId init = block.method();
        block.addClass("A");
        // addClass gives the class two separate initialisers. Both are overwritten here with one
        // method, which would then belong to the instance type and the class type at once.
        block.writer().classDecl(abc::ClassIndex { 0 }).instanceInit = init;
        block.writer().classDecl(abc::ClassIndex { 0 }).classInit = init;
        EXPECT_EQ(errorOf([&] { parse(block.bytes()); }).id(), 1071) << "one initialiser for two types";
    }
    {
        BlockBuilder block;
        block.method({ .flags = abc::MethodFlag::Native });
        EXPECT_EQ(errorOf([&] { parse(block.bytes()); }).id(), 1079);
        // The same block that was just refused is accepted while the core allows natives
        // everywhere. bytes() can be called again because it adds the script just once.
        core->setAcceptsNativesEverywhere(true);
        EXPECT_TRUE(parse(block.bytes())->mayHoldNatives());
        core->setAcceptsNativesEverywhere(false);
    }
    {
        BlockBuilder block;
        abc::MethodId method = block.method();
        block.addClass("A", {}, 0, { abc::Trait::method(block.name("f"), method) });
        // A method may have no body, as many blocks here show, but a second body for the same
        // method is an error.
        block.writer().addBody({ .method = method, .code = { 0x47 } });
        block.writer().addBody({ .method = method, .code = { 0x47 } });
        EXPECT_EQ(errorOf([&] { parse(block.bytes()); }).id(), 1121);
    }
    {
        BlockBuilder block;
        abc::MethodId method = block.method();
        // The method is valid as an interface member until it is given a body on the next line;
        // the body is what raises 1122.
        block.addClass("I", {}, abc::InstanceFlag::Interface, { abc::Trait::method(block.name("f"), method) });
        block.writer().addBody({ .method = method, .code = { 0x47 } });
        EXPECT_EQ(errorOf([&] { parse(block.bytes()); }).id(), 1122);
    }
    {
        BlockBuilder block;
        block.addClass("A", {}, 0, { abc::Trait::function(block.name("f"), block.method()) });
        VmError error = errorOf([&] { parse(block.bytes()); });
        EXPECT_EQ(error.id(), 1045);
        // The first argument is the kind of the refused trait, written as text.
        EXPECT_EQ(error.arguments()[0], "5");
    }
    {
        BlockBuilder block;
        // Class 0 carries a trait for class index 1, which is a valid index, but B is defined
        // after A. The order of the definitions is what fails, not the range.
        block.addClass("A", {}, 0, { abc::Trait::classTrait(block.name("B"), abc::ClassIndex { 1 }) });
        block.addClass("B");
        EXPECT_EQ(errorOf([&] { parse(block.bytes()); }).id(), 1059) << "a class named before it is defined";
    }
}

TEST_F(AbcReaderTest, ParsedMethodsKnowTheirTypesAndBodies)
{
    BlockBuilder block;
    abc::MethodId getter = block.method({ .returnType = block.name("int") });
    abc::MethodId plain
        = block.method({ .name = block.pool().internString("run"), .flags = abc::MethodFlag::NeedActivation });
    // The getter's return type is found by name, so the block declares an "int" class of its own.
    // It also takes class index 0, which is why A is reached through index 1 below.
    block.addClass("int");
    block.addClass(
        "A", {}, 0, { abc::Trait::getter(block.name("size"), getter), abc::Trait::method(block.name("run"), plain) });
    // The body declares a slot and its method carries NeedActivation. Together they give the
    // method an activation type, separate from the type that declares it.
    block.writer().addBody({ .method = plain,
        .maxStack = 2,
        .localCount = 3,
        .code = { 0x47 },
        .traits = { abc::Trait::slot(block.name("local"), block.name("int")) } });
    PoolObject* pool = parse(block.bytes());
    Traits* a = instanceTraits(pool, "A");
    ASSERT_NE(a, nullptr);
    MethodInfo* run = pool->getMethodInfo(plain.value);
    EXPECT_EQ(run->declaringTraits(), a);
    EXPECT_NE(run->bodyPosition(), nullptr);
    ASSERT_NE(run->activationTraits(), nullptr);
    EXPECT_EQ(run->activationTraits()->posKind(), TraitsPosKind::Activation);
    // Method names are built from the declaring type: "A/run" for a method, "A/get size" for a
    // getter, the bare "A" for the instance initialiser, and a suffix for the class and script
    // initialisers.
    EXPECT_EQ(textOf(run->getMethodName()), "A/run");
    EXPECT_TRUE(pool->getMethodInfo(getter.value)->hasFlag(MethodInfo::kIsGetter));
    EXPECT_EQ(textOf(pool->getMethodInfo(getter.value)->getMethodName()), "A/get size");
    EXPECT_EQ(textOf(a->init()->getMethodName()), "A");
    EXPECT_EQ(textOf(pool->getClassTraits(1)->init()->getMethodName()), "A$cinit");
    EXPECT_EQ(textOf(pool->getScriptTraits(0)->init()->getMethodName()), "global$init");
    EXPECT_EQ(pool->getScriptTraits(0)->posKind(), TraitsPosKind::Script);
    EXPECT_EQ(pool->getClassTraits(1)->instanceTraits(), a);

    MethodSignature* signature = pool->getMethodInfo(getter.value)->getMethodSignature();
    EXPECT_EQ(signature->returnType(), instanceTraits(pool, "int"));
    // Parameter 0 is the receiver, so it has the type of the declaring class even though the
    // getter declares no parameters.
    EXPECT_EQ(signature->paramType(0), a);
    run->resolveSignature(&toplevel);
    EXPECT_EQ(run->getMethodSignature()->localCount(), 3);
    // The frame size is larger than the local count of 3, because the frame also has to hold the
    // operand stack declared by the body.
    EXPECT_EQ(run->getMethodSignature()->frameSize(), 6);
}

TEST_F(AbcReaderTest, TheParseFlagDumpsTheBlock)
{
    BlockBuilder block;
    block.pool().internInt(-7);
    abc::MetadataIndex metadata = block.writer().internMetadata("Meta", { { "k", "v" } });
    abc::Trait method = abc::Trait::method(block.name("f"), block.method(), abc::TraitAttribute::Final);
    method.metadata = { metadata };
    block.addClass("A", {}, 0, { method, abc::Trait::slot(block.name("x"), {}) });
    tbgc::test::OutputCapture output;
    // The flag is on just for the parse, so the captured text belongs to this block and later
    // parses on this core stay silent.
    core->config().verboseFlags = kVerboseParse;
    parse(block.bytes());
    core->config().verboseFlags = 0;
    // The method indexes follow the order of creation: f is 0, the initialisers of A are 1 and 2,
    // and the script's, added by bytes(), is 3. That makes the four methods counted. Each piece of
    // text is looked for on its own, so the order of the dump is not checked.
    for (const char* expected : { "major=46 minor=16\n", ":cpool_int[1]=int -7\n", ":cpool_string[", "=utf8 Meta\n",
             ":cpool_ns[1]=namespace \n", ":cpool_mn[", "=qname A\n", "method_count=4\n", ":method[0]\n",
             "        returnType=*\n", "metadata_count=1\n", "Meta(k,v)\n", "class_count=1\n",
             ":instance[0] A interface_count=0 iinit_index=1\n", "        trait_count=2\n",
             "            method name=f disp_id=0 (ignored) method_index=0 attr=final\n", "            [Meta]\n",
             "            slot name=x slot_id=0 value_index=0 type=*\n", ":class[0] ::A cinit_index=2\n",
             "script_count=1\n", ":script[0] init_index=3\n", "bodies_count=0\n" }) {
        EXPECT_TRUE(output.contains(expected)) << expected << "\nin\n" << output.text();
    }
}

// A block compiled into the program: its reference stub names it by SHA-1. Like the program's
// records, the record outlives every pool made from it.
std::vector<uint8_t>& referencedBytes()
{
    // Built on first use and kept until the program ends. The record stores a bare pointer into
    // this vector, so the vector must not be changed or resized.
    static std::vector<uint8_t> bytes = [] {
        BlockBuilder block;
        block.addClass("Referenced");
        return block.bytes();
    }();
    return bytes;
}
AotInfoRecord g_record;
AotInfoRecord* g_records[1] = { &g_record };
// A table with one entry, holding the address of the shared record. What a test writes to the
// record is therefore seen by lookups through the table.
const AotRecordTable g_table { 1, g_records };

// Fills the shared record from the block's bytes, then installs the table. The destructor takes
// the table out again so that tests without this fixture find no referenced blocks.
class ReferenceStubTest : public AbcTest {
protected:
    ReferenceStubTest()
        : m_bytes(referencedBytes())
        , m_record(g_record)
    {
        abc::Sha1Digest digest = abc::sha1Digest(m_bytes);
        std::memcpy(m_record.sha1, digest.data(), digest.size());
        m_record.abcBytes = m_bytes.data();
        m_record.abcLength = static_cast<uint32_t>(m_bytes.size());
        // The block's method count: two initialisers for its one class and one for the script.
        m_record.methodCount = 3;
        setReferencedAbcTable(&g_table);
    }
    ~ReferenceStubTest() override { setReferencedAbcTable(nullptr); }

    const std::vector<uint8_t>& m_bytes;
    AotInfoRecord& m_record;
};

TEST_F(ReferenceStubTest, AStubParsesTheBlockItNames)
{
    abc::ReferenceStub stub = abc::referenceStub(m_bytes);
    std::vector<uint8_t> stubBytes(stub.begin(), stub.end());
    PoolObject* first = parseWithoutBinding(stubBytes);
    // parseWithoutBinding does not root its result as parse() does, so the test keeps each pool
    // alive itself.
    f.rooted[40] = first;
    ASSERT_NE(first, nullptr);
    EXPECT_NE(instanceTraits(first, "Referenced"), nullptr);
    EXPECT_EQ(first->aotInfo(), &m_record);
    // The pool reads the block compiled into the program, not the stub's own buffer, hence the
    // static code.
    EXPECT_TRUE(first->code()->isStatic());
    PoolObject* second = parseWithoutBinding(stubBytes);
    f.rooted[41] = second;
    EXPECT_NE(second, first);
    // The same stub gives a new pool each time, and the record lists both. The list lives in the
    // global record, so a pool left there by another test would change this count.
    EXPECT_EQ(m_record.pools.count(), 2u);
    // With two pools for the same core, the one added last is returned.
    EXPECT_EQ(m_record.pools.poolFor(core), second);

    // A pool leaves the list when it dies.
    AotPoolList list;
    list.add(first, core);
    list.add(second, core);
    // A separate list is used, so removing a pool here leaves the record's own list alone. With
    // the newer pool gone, the lookup falls back to the older one.
    list.remove(second);
    EXPECT_EQ(list.poolFor(core), first);
    EXPECT_EQ(list.count(), 1u);
}

TEST_F(ReferenceStubTest, UnknownStubsAndBlocksWithoutBindingAreRefused)
{
    abc::ReferenceStub stub = abc::referenceStub(m_bytes);
    // One flipped bit is enough for the stub to match no record in the table.
    stub[23] ^= 1;
    EXPECT_EQ(errorOf([&] { parseWithoutBinding({ stub.begin(), stub.end() }); }).id(), 1107);
    EXPECT_EQ(errorOf([&] { parseWithoutBinding(m_bytes); }).id(), 1107) << "a real block needs its binding";
    std::vector<uint8_t> longStub(abc::referenceStub(m_bytes).begin(), abc::referenceStub(m_bytes).end());
    longStub.push_back(0);
    EXPECT_EQ(errorOf([&] { parseWithoutBinding(longStub); }).id(), 1107);
}

} // namespace
} // namespace mvmplus::test
