/*
 * Follows a MethodInfo through its uses: resolving and rebuilding its signature, naming it,
 * selecting it by filter rules, converting its frame slots, recording debug lines and running it
 * in a frame. Most tests declare methods in a block, load the block and fetch each MethodInfo from
 * the pool by its id. The core's methods cache keeps a limited number of signatures alive, and a
 * method whose signature was collected builds it again on demand. Settings changed on the core's
 * configuration are put back at the end of the test that changed them.
 */
#include "runtime/vm/base/VerboseSwitches.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MethodDebugInfo.h"
#include "runtime/vm/core/MethodFilterRule.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/RandomEvictionCache.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/vm/core/ObjectTestSupport.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace mvmplus::test {
namespace {

class MethodInfoTest : public ObjectTest {
protected:
    std::string nameOf(MethodInfo* method) { return textOf(method->getMethodName()); }
    MethodInfo* methodOf(abc::MethodId id) { return pool->getMethodInfo(id.value); }
};

// What a signature says, to compare one built again with the first.
struct SignatureFacts {
    // Types are compared by pointer, so two equal sets of facts name the very same Traits and not
    // just similar ones.
    Traits* returnType;
    std::vector<Traits*> types;
    int32_t optionalCount;
    int32_t frameSize;
    bool operator==(const SignatureFacts&) const = default;
};

SignatureFacts factsOf(MethodSignature* signature)
{
    SignatureFacts facts { signature->returnType(), {}, signature->optionalCount(), signature->frameSize() };
    // The loop includes paramCount itself because index 0 comes before the declared parameters. A
    // method with four parameters therefore gives five types, and the first declared one is at
    // index 1.
    for (int32_t i = 0; i <= signature->paramCount(); ++i)
        facts.types.push_back(signature->paramType(i));
    return facts;
}

TEST_F(MethodInfoTest, ACacheOfThreeEvictsAtRandom)
{
    RandomEvictionCache* cache = new (f.gc) RandomEvictionCache(f.gc, 3);
    keep(cache);
    std::vector<tbgc::GCObject*> objects;
    // Each object is rooted separately, so one that the cache drops stays valid and can be added
    // again in the next round.
    for (int i = 0; i < 4; ++i) {
        objects.push_back(new (f.gc) tbgc::GCObject());
        keep(objects.back());
    }
    std::set<tbgc::GCObject*> evicted;
    // One victim out of three is chosen in each round. With an even choice, the chance that 200
    // rounds miss one of them is negligible, so the check on the set below does not fail by bad
    // luck.
    for (int round = 0; round < 200; ++round) {
        // Setting the limit also empties the cache, even when the limit stays the same. Without
        // that, the first add of the next round would meet a full cache and evict something.
        cache->setLimit(3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(cache->add(objects[i]), nullptr);
        tbgc::GCObject* dropped = cache->add(objects[3]);
        ASSERT_NE(dropped, nullptr);
        // The newcomer itself must not be the victim, because a caller that has just added an
        // object expects to find it there.
        EXPECT_NE(dropped, objects[3]);
        EXPECT_FALSE(cache->contains(dropped));
        EXPECT_TRUE(cache->contains(objects[3]));
        EXPECT_EQ(cache->count(), 3u);
        evicted.insert(dropped);
    }
    EXPECT_EQ(evicted.size(), 3u) << "each of the three was chosen some time";

    cache->setLimit(0);
    // Four objects are added ten times each, so this also covers adding an object that the cache
    // already holds.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(cache->add(objects[i % 4]), nullptr) << "a limit of 0 is unbounded";
}

TEST_F(MethodInfoTest, SignaturesDroppedByTheCacheAreRebuiltEqual)
{
    BlockBuilder block = newBlock();
    block.addClass("A", "Object");
    block.addClass("int");
    std::vector<abc::MethodId> ids;
    // The six methods take 0 to 5 parameters and alternate their return type, so every signature
    // differs from the others. Those with 3, 4 and 5 parameters have one optional parameter.
    for (int params = 0; params < 6; ++params) {
        abc::MethodDecl declaration;
        declaration.paramTypes.assign(params, block.name("A"));
        declaration.returnType = block.name(params % 2 ? "A" : "int");
        if (params > 2)
            declaration.optionalValues = { abc::DefaultValue::typeDefault() };
        ids.push_back(block.method(declaration));
    }
    load(block);
    // The limit is half the number of methods, so by the end of the loop at least three signatures
    // have left the cache and can be collected.
    core->methodsCache()->setLimit(3);

    std::vector<SignatureFacts> first;
    for (abc::MethodId id : ids) {
        MethodInfo* method = methodOf(id);
        method->resolveSignature(&toplevel);
        MethodSignature* signature = method->getMethodSignature();
        method->resolveSignature(&toplevel);
        EXPECT_EQ(method->getMethodSignature(), signature) << "resolving again builds nothing";
        EXPECT_TRUE(core->methodsCache()->contains(signature)) << "the newest is cached";
        EXPECT_LE(core->methodsCache()->count(), 3u);
        // Only the facts are kept, not the signature. A pointer to it held here could keep it
        // alive or be left dangling after the collection.
        first.push_back(factsOf(signature));
    }
    EXPECT_EQ(first[4].types.size(), 5u);
    EXPECT_EQ(first[4].types[1], instanceTraits(pool, "A"));
    EXPECT_EQ(first[4].optionalCount, 1);

    // The collector takes the signatures that only weak references hold.
    f.collectWithoutStack();
    f.collectWithoutStack();
    // The signature is fetched without resolving the method again, so getMethodSignature has to
    // rebuild a collected one by itself. The comparison covers types, optional count and frame
    // size, since callers may rely on any of these staying the same.
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(factsOf(methodOf(ids[i])->getMethodSignature()), first[i]) << "method " << i;
    EXPECT_EQ(core->methodsCache()->count(), 3u);
}

TEST_F(MethodInfoTest, FunctionExpressionsOfUntypedParametersTakeAnyArguments)
{
    BlockBuilder block = newBlock();
    block.addClass("int");
    abc::MethodId twoUntyped = block.method({ .paramTypes = { {}, {} } });
    abc::MethodId none = block.method();
    abc::MethodId typed = block.method({ .paramTypes = { {}, block.name("int") } });
    abc::MethodId returnsInt = block.method({ .paramTypes = { {} }, .returnType = block.name("int") });
    load(block);
    // An empty scope shape is enough here, as these methods are only given their function form and
    // never run. It is rooted because the loop below uses it for several methods.
    const ScopeTypeChain* shape = ScopeTypeChain::build(f.gc, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
    keep(const_cast<ScopeTypeChain*>(shape));

    struct Case {
        abc::MethodId id;
        bool allOptional;
        bool ignoresExtra;
    };
    // Extra arguments are accepted only if no parameter and no return type is declared. Two
    // untyped parameters set both flags; having no parameters leaves nothing to make optional but
    // still ignores extra arguments. One int parameter, or an int return type alone, turns both
    // off.
    for (const Case& c : { Case { twoUntyped, true, true }, Case { none, false, true }, Case { typed, false, false },
             Case { returnsInt, false, false } }) {
        MethodInfo* method = methodOf(c.id);
        // This must come before the signature is read, because the flags it sets decide the
        // optional count and whether extra arguments are taken.
        method->makeIntoPrototypeFunction(&toplevel, shape);
        MethodSignature* signature = method->getMethodSignature();
        EXPECT_EQ(method->hasFlag(MethodInfo::kAllOptional), c.allOptional) << c.id.value;
        EXPECT_EQ(method->hasFlag(MethodInfo::kIgnoreRest), c.ignoresExtra) << c.id.value;
        EXPECT_EQ(signature->takesExtraArguments(), c.ignoresExtra) << c.id.value;
        if (c.allOptional) {
            // The count is asserted first because the two reads below are valid only if there are
            // two default values. An argument left out arrives as undefined.
            ASSERT_EQ(signature->optionalCount(), 2);
            EXPECT_EQ(signature->defaultValue(0), undefinedAtom);
            EXPECT_EQ(signature->defaultValue(1), undefinedAtom);
        }
    }
    EXPECT_TRUE(methodOf(twoUntyped)->isFunctionClosure());
}

TEST_F(MethodInfoTest, NamesFollowTheDeclaringTypeAndTheBinding)
{
    BlockBuilder block = newBlock();
    abc::MethodId plain = block.method({ .name = block.pool().internString("run") });
    abc::MethodId getter = block.method({ .name = block.pool().internString("size") });
    abc::MethodId setter = block.method({ .name = block.pool().internString("size") });
    // This method and the next are declared with the same name, but only this one is bound by a
    // trait of Foo. That binding is what gives it a printed name; the other stays anonymous.
    abc::MethodId other = block.method({ .name = block.pool().internString("") });
    abc::MethodId anonymous = block.method({ .name = block.pool().internString("") });
    // No name is declared at all, so the text falls back to "MethodInfo-" and the method's id.
    abc::MethodId free = block.method();
    block.addClass("Foo", "Object", 0,
        { abc::Trait::method(block.name("run"), plain), abc::Trait::getter(block.name("size"), getter),
            abc::Trait::setter(block.name("size"), setter), abc::Trait::method(block.name("other"), other) });
    load(block);
    Traits* foo = instanceTraits(pool, "Foo");
    // The signatures are resolved before any name is read, as the expected names contain the
    // declaring type and the binding.
    foo->resolveSignatures(&toplevel);
    Traits* fooClass = classTraits("Foo");
    fooClass->resolveSignatures(&toplevel);

    EXPECT_EQ(nameOf(methodOf(plain)), "Foo/run");
    EXPECT_EQ(nameOf(methodOf(getter)), "Foo/get size");
    EXPECT_EQ(nameOf(methodOf(setter)), "Foo/set size");
    EXPECT_EQ(nameOf(methodOf(other)), "Foo/other") << "the name it is bound by";
    EXPECT_EQ(nameOf(methodOf(anonymous)), "<anonymous>");
    EXPECT_EQ(nameOf(foo->init()), "Foo") << "a constructor is named by its class";
    EXPECT_EQ(nameOf(fooClass->init()), fooClass->printName() + "cinit");
    Traits* script = pool->getScriptTraits(0);
    EXPECT_EQ(nameOf(script->init()), script->printName() + "$init");
    EXPECT_EQ(nameOf(methodOf(free)), "MethodInfo-" + std::to_string(free.value));

    // The switch is read each time a name is asked for: the method that printed as "Foo/run" above
    // now gives its id, although nothing was loaded again.
    core->config().keepMethodNames = false;
    EXPECT_EQ(nameOf(methodOf(plain)), "MethodInfo-" + std::to_string(plain.value));
    core->config().keepMethodNames = true;
}

TEST_F(MethodInfoTest, FilterRulesParseAndPrint)
{
    struct Case {
        const char* text;
        const char* printed; // null: no rule
        const char* rest;
    };
    // A number followed by the separator is a range of one, so "9," gives 9-9, while a number that
    // ends the text leaves the range open, so "9" gives 9-. A pattern starts at a percent sign,
    // and its closing one may be left out at the end of the text. Any other text is an exact name.
    const Case cases[] = {
        { "12-14,x", "methods processed in the range 12-14", "x" },
        { "-7", "methods processed in the range -7", "" },
        { "9,", "methods processed in the range 9-9", "" },
        { "9", "methods processed in the range 9-", "" },
        { "%^Foo/%,a", "methods with names matching '^Foo/'", "a" },
        { "%run", "methods with names matching 'run'", "" },
        { "Foo/run,12", "methods with a name that exactly matches 'Foo/run'", "12" },
        { "", nullptr, "" },
        { ",x", nullptr, ",x" },
    };
    for (const Case& c : cases) {
        // The parser moves the cursor past the rule and its separator, so a list is read by
        // calling it again. When there is no rule, as with ",x", it returns null and leaves the
        // cursor where it was; a loop over a list must stop on null or it would never end.
        const char* cursor = c.text;
        std::unique_ptr<MethodFilterRule> rule(MethodFilterRule::parse(cursor, ','));
        if (!c.printed) {
            EXPECT_EQ(rule, nullptr) << c.text;
        } else {
            ASSERT_NE(rule, nullptr) << c.text;
            EXPECT_EQ(rule->print(), c.printed) << c.text;
        }
        EXPECT_STREQ(cursor, c.rest) << c.text;
    }
    // The pattern here is a lone opening parenthesis, which is not a valid expression. Parsing
    // still returns a rule, and the error appears in its printed text. The message between the two
    // fixed parts is not compared.
    const char* broken = "%(%";
    std::unique_ptr<MethodFilterRule> rule(MethodFilterRule::parse(broken, ','));
    EXPECT_EQ(rule->print().find("methods with names matching '*** REGULAR EXPRESSION PARSE ERROR *** : "), 0u)
        << rule->print();
    EXPECT_NE(rule->print().find(" in ("), std::string::npos) << rule->print();
}

TEST_F(MethodInfoTest, FilterRulesSelectMethodsByIndexAndName)
{
    BlockBuilder block = newBlock();
    std::vector<abc::MethodId> ids;
    std::vector<abc::Trait> traits;
    // The trait names carry the same numbers as the positions in ids, so a method picked by index
    // can be recognised by its name as well.
    for (int i = 0; i < 16; ++i) {
        ids.push_back(block.method());
        traits.push_back(abc::Trait::method(block.name("m" + std::to_string(i)), ids.back()));
    }
    block.addClass("Foo", "Object", 0, traits);
    block.addClass("Bar", "Object", 0, { abc::Trait::method(block.name("run"), block.method()) });
    load(block);
    instanceTraits(pool, "Foo")->resolveSignatures(&toplevel);
    instanceTraits(pool, "Bar")->resolveSignatures(&toplevel);
    MethodInfo* barRun = instanceTraits(pool, "Bar")->getTraitsBindings()->method(0);

    const char* text = "12-14,%^Bar/";
    // Both calls share one cursor, so their order matters: the first takes "12-14" and its
    // separator, the second takes the pattern that is left.
    std::unique_ptr<MethodFilterRule> range(MethodFilterRule::parse(text, ','));
    std::unique_ptr<MethodFilterRule> pattern(MethodFilterRule::parse(text, ','));
    std::vector<int32_t> selected;
    for (abc::MethodId id : ids) {
        // A method is selected if either rule accepts it. The pattern accepts none of Foo's
        // methods, so the result comes from the range alone.
        if (range->match(methodOf(id)) || pattern->match(methodOf(id)))
            selected.push_back(methodOf(id)->methodId());
    }
    EXPECT_EQ(selected, (std::vector<int32_t> { 12, 13, 14 }));
    EXPECT_TRUE(pattern->match(barRun));
    EXPECT_FALSE(pattern->match(methodOf(ids[3]))) << "Foo/m3 does not start with Bar/";

    // An exact rule compares the whole name including the type, so "Foo/m3" selects m3 and not
    // m13.
    const char* exact = "Foo/m3";
    std::unique_ptr<MethodFilterRule> byName(MethodFilterRule::parse(exact, ','));
    EXPECT_TRUE(byName->match(methodOf(ids[3])));
    EXPECT_FALSE(byName->match(methodOf(ids[13])));

    // Through the core's verbose switch: only the selected methods are traced.
    core->config().verboseFlags = kVerboseVerify;
    // The comma after 13 closes the range at 13, and the pattern adds Bar's methods. Method 12 is
    // therefore not traced, although the verify flag is on.
    core->config().verboseOnlyFilter = intern("13,%^Bar/");
    EXPECT_TRUE(core->isVerbose(kVerboseVerify, pool->getMethodInfo(13)));
    EXPECT_TRUE(core->isVerbose(kVerboseVerify, barRun));
    EXPECT_FALSE(core->isVerbose(kVerboseVerify, pool->getMethodInfo(12)));
    core->config().verboseOnlyFilter = nullptr;
    core->config().verboseFlags = 0;
}

TEST_F(MethodInfoTest, TypedFrameSlotsConvertBothWays)
{
    BlockBuilder block = newBlock();
    abc::MethodId id = block.method();
    load(block);
    MethodInfo* method = methodOf(id);
    String* text = intern("text");
    struct Case {
        FrameSlotType type;
        Atom atom;
    };
    // Each slot type gets a value that would show a wrong conversion. For example, 4000000000 is
    // too large for a signed 32-bit integer and would come back as -294967296 if the slot were
    // read as an int.
    const Case cases[] = {
        { kFrameSlotAtom, name("plain") },
        { kFrameSlotString, stringAtom(text) },
        { kFrameSlotNamespace, namespaceAtom(core->publicNamespace()) },
        { kFrameSlotObject, objectClass->toAtom() },
        { kFrameSlotInt, intAtom(core, -5) },
        { kFrameSlotUint, uintAtom(core, 4000000000u) },
        { kFrameSlotBoolean, trueAtom },
        { kFrameSlotBoolean, falseAtom },
        { kFrameSlotDouble, numberAtom(core, 2.5) },
    };
    method->setFlag(MethodInfo::kUnboxedFrames);
    for (const Case& c : cases) {
        // The value goes into slot 1 of two, behind an atom slot, so a conversion that ignored the
        // index would pick the wrong type.
        uint64_t frame[2] = { 0, 0 };
        uint8_t types[2] = { kFrameSlotAtom, c.type };
        method->unboxSlot(c.atom, frame, 1, types);
        Atom back = method->boxSlot(frame, 1, types);
        // Strict equality is used instead of comparing the atoms, because a number that is boxed
        // again may be a different atom with the same value.
        EXPECT_EQ(strictEquals(back, c.atom), trueAtom) << int(c.type);
    }
    uint64_t frame[1] = { 0 };
    uint8_t types[1] = { kFrameSlotInt };
    method->unboxSlot(numberAtom(core, 7.9), frame, 0, types);
    EXPECT_EQ(method->boxSlot(frame, 0, types), intAtom(core, 7)) << "an int slot truncates";

    method->clearFlag(MethodInfo::kUnboxedFrames);
    // The slot is still marked as int, but with the flag cleared the types are ignored and the
    // atom is stored unchanged.
    method->unboxSlot(trueAtom, frame, 0, types);
    EXPECT_EQ(frame[0], trueAtom) << "without typed frames the frame holds atoms";
}

TEST_F(MethodInfoTest, TheDebuggerRecordWidensItsLinesAndNamesRegistersOnce)
{
    BlockBuilder block = newBlock();
    abc::MethodId id = block.method({ .paramTypes = { {} } });
    load(block);
    MethodInfo* method = methodOf(id);
    String* undefinedName = core->builtinString(kStrUndefined);
    EXPECT_EQ(method->registerName(0), undefinedName) << "no record";
    EXPECT_EQ(method->firstLine(), 0);
    // Without a debug record this call does nothing and must not fail, so callers need not check
    // for a record first.
    method->recordLine(3, 4);
    EXPECT_EQ(method->lastLine(), 0) << "nothing to record into";

    uint64_t withoutRecord = method->bytesUsed();
    // The record has room for three registers and one scope, so the valid register numbers are 0
    // to 2.
    MethodDebugInfo* info = MethodDebugInfo::create(core, 3, 1);
    method->setDebugInfo(info);
    EXPECT_EQ(method->bytesUsed(), withoutRecord + info->size());
    EXPECT_EQ(method->registerCount(), 3);
    EXPECT_EQ(method->scopeCount(), 1);

    struct Line {
        int32_t line, offset, first, last, lowest;
    };
    for (const Line& l : { Line { 10, 40, 10, 10, 40 }, Line { 7, 50, 7, 10, 40 }, Line { 12, 5, 7, 12, 5 } }) {
        method->recordLine(l.line, l.offset);
        EXPECT_EQ(method->firstLine(), l.first) << l.line;
        EXPECT_EQ(method->lastLine(), l.last) << l.line;
        EXPECT_EQ(method->lowestOffset(), l.lowest) << l.line;
    }

    EXPECT_EQ(method->registerName(1), undefinedName) << "names start as undefined";
    method->setRegisterName(1, latin1("count"));
    // The second name is ignored, so the first one given to a register stays. The check compares
    // pointers with an interned string, which shows that the name was interned when it was set.
    method->setRegisterName(1, latin1("other"));
    EXPECT_EQ(method->registerName(1), intern("count")) << "set once, interned";
    EXPECT_EQ(method->localName(0), intern("count")) << "the first local follows the parameter";
    EXPECT_EQ(method->registerName(3), undefinedName) << "out of range";
    EXPECT_EQ(method->registerName(-1), undefinedName);
    method->setSourceFile(intern("Main.mw"));
    EXPECT_EQ(info->sourceFile(), intern("Main.mw"));
}

TEST_F(MethodInfoTest, MethodFramesGiveTheCodeContextAndTheDefaultXmlNamespace)
{
    BlockBuilder block = newBlock();
    block.addClass("A", "Object");
    load(block);
    // The environment is that of A's instance constructor. It is only placed in frames here and
    // never called.
    MethodEnv* env = classVTable("A")->ivtable()->init();
    EXPECT_EQ(core->currentCodeContext(), nullptr) << "no frames";
    EXPECT_EQ(core->defaultXmlNamespace(), core->publicNamespace());
    CodeContext* hostContext = new (f.gc) CodeContext(domainEnv, 0);
    keep(hostContext);
    {
        // A frame links itself to the core when constructed and unlinks when destroyed, so frames
        // must be destroyed in reverse order. The nested blocks see to that.
        MethodFrame running(core, env);
        EXPECT_EQ(core->currentCodeContext(), codeContext) << "the running pool's";
        EXPECT_EQ(core->defaultXmlNamespace(), env->scope()->defaultNamespace());
        {
            MethodFrame host(core, hostContext);
            EXPECT_EQ(core->currentCodeContext(), hostContext) << "a code-context frame wins";
            // The default namespace comes from the innermost frame. A frame with only a code
            // context has no scope to ask, so the answer is the public namespace and not that of
            // the running frame below it.
            EXPECT_EQ(core->defaultXmlNamespace(), core->publicNamespace());
        }
        Namespace* set = core->newNamespace(name("urn:set"));
        // The namespace is stored in this frame and takes the place of the one from the method's
        // scope until the frame ends.
        running.setDefaultXmlNamespace(set);
        EXPECT_EQ(core->defaultXmlNamespace(), set);
        try {
            // Were this frame still linked after the throw, the core would point at a destroyed
            // stack object. The check after the handler expects the namespace set on the outer
            // frame, which proves that the outer frame is current again.
            MethodFrame inner(core, env);
            throw 1;
        } catch (int) {
        }
        EXPECT_EQ(core->defaultXmlNamespace(), set) << "a frame left by an exception is unlinked";
    }
    EXPECT_EQ(core->currentCodeContext(), nullptr);
}

} // namespace
} // namespace mvmplus::test
