// ExternalInterface without a container: the refused calls, the access-checked evaluation, the
// callback registry, property names, quoting by content version and the XML marshalling; with the
// recording container: calls out as expressions and requests, answers as values, calls in.

#include "generated/api/ApiLibrary/Ids/ExternalInterface.h"
#include "generated/api/ApiLibrary/ExternalInterface.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "platform/host/external/RecordingContainer.h"
#include "runtime/api/natives/ExternalInterfaceClass.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace ids = mvmplus::api::ClassNumber;

class ExternalInterface : public test::PlayerCoreTest {
protected:
    // The contexts are members of this class and so die before the base class's player does.
    // Clearing the current one first keeps the player from holding a pointer to a destroyed
    // context while it is torn down.
    ~ExternalInterface() override { player.securityContexts().setCurrent(nullptr); }

    // Code of its own context, of the URL and content version, runs.
    SecurityContext* runAs(const char* url, int32_t version)
    {
        // The context receives the origin as a raw pointer, so both are stored in the fixture
        // instead of on the stack. Earlier contexts stay alive when a later one becomes current: a
        // test may register a callback under one and then try to replace it under another. The
        // origin lives behind a unique_ptr, so growth of the vector does not move it.
        auto& origin = origins.emplace_back(std::make_unique<SecurityOrigin>());
        origin->kind = kSandboxRemote;
        origin->url.set(url);
        contexts.push_back(std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, url, version, 1, false, origin.get(), origin.get()));
        player.securityContexts().setCurrent(contexts.back().get());
        return contexts.back().get();
    }
    // Application content, which may reach its container.
    void runAsApplication()
    {
        // Differs from runAs in the sandbox kind and the isApplication mark. The content version
        // is 25, so the strict form of quoting applies to whatever is called under this context.
        auto& origin = origins.emplace_back(std::make_unique<SecurityOrigin>());
        origin->kind = kSandboxApplication;
        origin->isApplication = true;
        origin->url.set("app:/main.mov");
        contexts.push_back(std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 25, 1, false, origin.get(), origin.get()));
        player.securityContexts().setCurrent(contexts.back().get());
    }
    Atom call(const char* name, const std::vector<Atom>& arguments = {})
    {
        return callStatic(ids::ExternalInterface, name, arguments);
    }
    int32_t errorOf(const std::function<void()>& body) { return errorIdOf(thrownBy(body)); }
    Atom newObject()
    {
        // Slot 0 of an argument vector is the receiver, and the count passed beside it leaves that
        // slot out. A construction without arguments therefore passes a count of 0 with an array
        // of one element.
        Atom argv[1] = { toplevel->objectClass()->toAtom() };
        return hold(toplevel->objectClass()->construct(0, argv));
    }
    // Gives the tests the native members of the class object, the callbacks and replaced lists,
    // which they inspect directly. The cast is unchecked and relies on the class id naming this
    // very class.
    ExternalInterfaceClass* cls()
    {
        return static_cast<ExternalInterfaceClass*>(toplevel->apiClass(ids::ExternalInterface));
    }

    // Declared before the contexts that point into it: members are destroyed in reverse order, so
    // the contexts go first.
    std::vector<std::unique_ptr<SecurityOrigin>> origins;
    std::vector<std::unique_ptr<SecurityContext>> contexts;
};

TEST_F(ExternalInterface, WithoutAContainerItIsUnavailableAndCallsAreRefused)
{
    runAs("http://a.example/a.mov", 10);
    Atom ei = cls()->toAtom();
    EXPECT_EQ(get(ei, "available"), mvmplus::falseAtom);
    EXPECT_EQ(get(ei, "objectID"), mvmplus::nullStringAtom);
    // Both directions are refused with the same error id: calling out here, and registering a
    // callback below.
    EXPECT_EQ(errorOf([&] { call("call", { stringAtom("f"), stringAtom("x") }); }), kErrorExternalInterfaceUnavailable);
    EXPECT_EQ(errorOf([&] {
        call("addCallback", { stringAtom("f"), get(ei, "call") });
    }),
        kErrorExternalInterfaceUnavailable);

    // An empty expression is answered before any check; any other after the check of the page, and
    // without a container the answer is null either way.
    EXPECT_EQ(call("_evalJS", { stringAtom("") }), mvmplus::nullStringAtom);
    EXPECT_EQ(call("_evalJS", { stringAtom("f()") }), mvmplus::nullStringAtom);
    // While the player is aborting, even the null string is answered with null. The loop at the
    // end of this test shows the same argument being refused with a null-parameter error once the
    // flag is down again, so the flag has to be reset before it.
    player.requestAbort();
    EXPECT_EQ(call("_evalJS", { mvmplus::nullStringAtom }), mvmplus::nullStringAtom) << "aborting: no check at all";
    player.setAbortRequested(false);
    EXPECT_EQ(call("_callOut", { stringAtom("<invoke/>") }), mvmplus::nullStringAtom);
    // Null is refused by all three natives, unlike the empty string, which _evalJS accepted above.
    for (const char* name : { "_evalJS", "_callOut", "_quotedStringFromString" })
        EXPECT_EQ(errorOf([&] { call(name, { mvmplus::nullStringAtom }); }), mvmplus::kErrorNullParameter) << name;
}

TEST_F(ExternalInterface, StringsAreQuotedStrictlyFromVersion25)
{
    // Holds one character of each kind that quoting may treat specially: a tab, a slash, the
    // control byte 0x01, a double quote, a newline and a backslash.
    const std::string text = std::string("a\tb/c") + '\x01' + "\"\n\\";
    runAs("http://a.example/a.mov", 25);
    EXPECT_EQ(
        this->text(call("_quotedStringFromString", { stringAtom(text.c_str()) })), "\"a\\tb\\/c\\u0001\\\"\\n\\\\\"");
    // Under version 10 just the quote and the newline are escaped; the tab, slash, control byte
    // and backslash come out as they went in. The version is taken from the context current at the
    // time of the call, so switching contexts is enough to change the result.
    runAs("http://a.example/b.mov", 10);
    EXPECT_EQ(this->text(call("_quotedStringFromString", { stringAtom(text.c_str()) })), "\"a\tb/c\x01\\\"\\n\\\"");
    // With the last argument true the text is only wrapped in quotes: the inner quote and the
    // newline stay bare although version 10 would otherwise escape both.
    EXPECT_EQ(quoteExternalString(string("x\"\ny"), 10, true), "\"x\"\ny\"");
}

TEST_F(ExternalInterface, ValuesMarshalAsTheBridgesXml)
{
    runAs("http://a.example/a.mov", 25);
    EXPECT_EQ(text(call("_toXML", { stringAtom("a<b\"c>") })), "<string>a&lt;b&quot;c&gt;</string>");
    // A function has no XML form of its own and is marshalled as null, not as undefined and not as
    // an error.
    EXPECT_EQ(text(call("_toXML", { get(cls()->toAtom(), "call") })), "<null/>");
    EXPECT_EQ(text(call("_toXML", { mvmplus::undefinedAtom })), "<undefined/>");
    EXPECT_EQ(text(call("_toXML", { mvmplus::intAtom(core.get(), 12) })), "<number>12</number>");
    EXPECT_EQ(text(call("_toXML", { mvmplus::trueAtom })), "<true/>");

    // A property of a plain object becomes a property element whose id is the property's name and
    // whose content is the marshalled value.
    Atom object = newObject();
    toplevel->setPublicProperty(object, "k", stringAtom("v"));
    EXPECT_EQ(text(call("_toXML", { object })), "<object><property id=\"k\"><string>v</string></property></object>");
    // Anything with an own length must be an Array.
    mvmplus::ClassClosure* bytes = toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
    Atom argv[1] = { bytes->toAtom() };
    Atom byteArray = hold(bytes->construct(0, argv));
    EXPECT_EQ(errorOf([&] { call("_toXML", { byteArray }); }), mvmplus::kErrorTypeCoercionFailed);
    // This is the same object that was marshalled without trouble above; gaining its own length
    // property is all that makes _toXML refuse it now.
    toplevel->setPublicProperty(object, "length", mvmplus::intAtom(core.get(), 1));
    EXPECT_EQ(errorOf([&] { call("_toXML", { object }); }), mvmplus::kErrorTypeCoercionFailed);
    // The expression form takes such an object as an object.
    EXPECT_EQ(text(call("_toJS", { object })), "({k:\"v\",length:1})");
    EXPECT_EQ(text(call("_toJS", { stringAtom("a\"b") })), "\"a\\\"b\"");
}

TEST_F(ExternalInterface, PropertyNamesLeaveOutFunctionsAndACallbackIsReplacedOnlyByCodeThatMayReachItsOwner)
{
    runAs("http://a.example/a.mov", 25);
    // The object gets one number and one function. Only "a" is listed, so the returned array has
    // length 1 and not 2.
    Atom object = newObject();
    toplevel->setPublicProperty(object, "a", mvmplus::intAtom(core.get(), 1));
    toplevel->setPublicProperty(object, "f", get(cls()->toAtom(), "call"));
    Atom names = call("_getPropNames", { object });
    EXPECT_EQ(number(names, "length"), 1);
    EXPECT_EQ(text(mvmplus::atomObject(names)->getUintProperty(0)), "a");
    // A null object gives an empty array rather than an error.
    EXPECT_EQ(number(call("_getPropNames", { mvmplus::nullObjectAtom }), "length"), 0);

    // Two different function objects are all that is needed here. They are compared by identity
    // and are not called.
    Atom first = get(cls()->toAtom(), "call");
    Atom second = get(cls()->toAtom(), "addCallback");
    call("_addCallback", { stringAtom("cb"), first, mvmplus::falseAtom });
    call("_addCallback", { stringAtom("cb"), second, mvmplus::falseAtom });
    // Registering a second closure under the same name does not add an entry: the new closure
    // takes the place in callbacks, and the old one moves to replaced.
    ASSERT_EQ(cls()->callbacks.size(), 1u);
    EXPECT_EQ(cls()->callbacks[0].closure.get(), mvmplus::atomObject(second));
    ASSERT_EQ(cls()->replaced.size(), 1u);
    EXPECT_EQ(cls()->replaced[0].closure.get(), mvmplus::atomObject(first));

    // This context is of another host than the one that registered "cb". The attempt is refused,
    // and the entry checked afterwards is still the second closure, so a refusal leaves the
    // registry untouched.
    runAs("http://b.example/b.mov", 25);
    EXPECT_EQ(errorOf([&] {
        call("_addCallback", { stringAtom("cb"), first, mvmplus::falseAtom });
    }),
        kErrorSandboxCallbackOverwrite);
    EXPECT_EQ(cls()->callbacks[0].closure.get(), mvmplus::atomObject(second));
    EXPECT_EQ(errorOf([&] {
        call("_addCallback", { mvmplus::nullStringAtom, first, mvmplus::falseAtom });
    }),
        mvmplus::kErrorNullParameter);
}

TEST_F(ExternalInterface, WithAContainerACallGoesOutAsAnExpressionThenARequestAndItsAnswerBecomesAValue)
{
    runAsApplication();
    host::RecordingContainer container;
    Atom ei = cls()->toAtom();
    EXPECT_EQ(get(ei, "available"), mvmplus::trueAtom);
    EXPECT_EQ(get(ei, "objectID"), mvmplus::nullStringAtom);
    // The answer nests an array in an object so that one call covers property ids used as names
    // ("x", "list") and as indices ("0", "1"). The string has spaces at both ends to show that
    // parsing the answer does not trim text.
    container.answer = "<object><property id=\"x\"><number>5</number></property><property id=\"list\"><array>"
                       "<property id=\"0\"><string> a b </string></property><property id=\"1\"><true/></property>"
                       "</array></property></object>";
    // The first argument names the function to call in the container, and the rest become its
    // arguments. Each is rendered twice below: as a literal in the expression, where the inner
    // quote gets a backslash, and as an element in the request, where <, > and the quote become
    // entities.
    Atom answer = call("call", { stringAtom("f"), stringAtom("a<b\"c>"), mvmplus::numberAtom(core.get(), 1.5) });
    EXPECT_EQ(container.bridges, 1);
    ASSERT_EQ(container.expressions.size(), 1u);
    EXPECT_EQ(
        container.expressions[0], "try { __lumen__toXML(f(\"a<b\\\"c>\",1.5)) ; } catch (e) { \"<undefined/>\"; }");
    // The expression is tried first. Since this container gives no result for it, the same call
    // goes out a second time as an XML request, and the answer to that is what the caller
    // receives.
    ASSERT_EQ(container.requests.size(), 1u) << "the container evaluates nothing";
    EXPECT_EQ(container.requests[0],
        "<invoke name=\"f\" returntype=\"xml\"><arguments><string>a&lt;b&quot;c&gt;</string><number>1.5</number>"
        "</arguments></invoke>");
    EXPECT_EQ(number(answer, "x"), 5);
    Atom list = get(answer, "list");
    EXPECT_EQ(text(mvmplus::atomObject(list)->getUintProperty(0)), " a b ") << "whitespace kept";
    EXPECT_EQ(mvmplus::atomObject(list)->getUintProperty(1), mvmplus::trueAtom);
    EXPECT_EQ(container.bridges, 1) << "the bridge is installed once";

    struct Case {
        const char* answer;
        const char* shown;
    };
    // Every answer here comes back as a value. An unknown element such as <nothing/> reads as
    // undefined, and so does an exception element as long as marshallExceptions is off.
    for (const Case& c : std::vector<Case> { { "<undefined/>", "undefined" }, { "<null/>", "null" },
             { "<string>x</string>", "x" }, { "<number>-2.5</number>", "-2.5" }, { "<nothing/>", "undefined" },
             { "<exception>bad</exception>", "undefined" } }) {
        container.answer = c.answer;
        EXPECT_EQ(text(call("call", { stringAtom("g") })), c.shown) << c.answer;
    }
    // The content is milliseconds since the epoch: 86400000 is 24 * 3600 * 1000, one day. The
    // result is an object whose time property gives the same number back.
    container.answer = "<date>86400000</date>";
    EXPECT_EQ(number(call("call", { stringAtom("g") }), "time"), 86400000);
    // Exceptions travel when marshalled: the answer's error is thrown, and the expression catches.
    toplevel->setPublicProperty(ei, "marshallExceptions", mvmplus::trueAtom);
    container.answer = "<exception>bad</exception>";
    // With the setting on, the same exception element that read as undefined above is thrown, with
    // the element's text as the error's message.
    mvmplus::Exception* thrown = thrownBy([&] { call("call", { stringAtom("g") }); });
    ASSERT_NE(thrown, nullptr);
    EXPECT_EQ(text(get(thrown->atom(), "message")), "bad");
    EXPECT_NE(
        container.expressions.back().find("catch (e) { \"<exception>\" + e + \"</exception>\"; }"), std::string::npos);
    // Switched off again so that the failure below can only come from parsing the unclosed
    // element.
    toplevel->setPublicProperty(ei, "marshallExceptions", mvmplus::falseAtom);
    container.answer = "<string>unclosed";
    EXPECT_NE(thrownBy([&] { call("call", { stringAtom("g") }); }), nullptr) << "an answer that is no XML";
    // The setting belongs to the XML class and is shared by all script code. It is checked right
    // after a failed parse, so the restoring has to happen on the error path as well.
    EXPECT_EQ(get(toplevel->builtinClass(mvmplus::kClassXML)->toAtom(), "ignoreWhitespace"), mvmplus::trueAtom)
        << "the XML setting is put back";
}

TEST_F(ExternalInterface, TheContainerCallsRegisteredCallbacksAndGetsTheirAnswersAsXml)
{
    runAsApplication();
    host::RecordingContainer container;
    Atom ei = cls()->toAtom();
    std::vector<std::string> seen;
    // The arguments start at index 1 and argc does not count the receiver, hence the loop up to
    // and including argc. The closure writes to a local of the test by reference, so it may only
    // be called while the test body runs.
    call("addCallback", { stringAtom("GetVar"), nativeFunction([&](int32_t argc, Atom* argv) -> Atom {
                             for (int32_t i = 1; i <= argc; ++i)
                                 seen.push_back(text(argv[i]));
                             return stringAtom("value of a&b");
                         }) });
    call("addCallback", { stringAtom("Fail"), nativeFunction([&](int32_t, Atom*) -> Atom {
                             toplevel->throwError(mvmplus::kErrorNullParameter, "x");
                         }) });
    // Answers are escaped on the way out, so "a&b" arrives as "a&amp;b". The argument "b<c"
    // reaches the callback as plain text.
    EXPECT_EQ(container.callIn(toplevel, "GetVar", { "a", "b<c" }),
        std::optional<std::string>("<string>value of a&amp;b</string>"));
    EXPECT_EQ(seen, (std::vector<std::string> { "a", "b<c" }));
    // An unknown name is told apart from a callback that returned nothing: there is no answer at
    // all, not an <undefined/> element.
    EXPECT_EQ(container.callIn(toplevel, "Missing", {}), std::nullopt);
    // The setting decides who deals with an error of a callback. While it is off the error passes
    // through callIn to its caller; once it is on, the same callback yields an exception element
    // as its answer.
    EXPECT_NE(thrownBy([&] { container.callIn(toplevel, "Fail", {}); }), nullptr) << "the error goes on";
    toplevel->setPublicProperty(ei, "marshallExceptions", mvmplus::trueAtom);
    std::optional<std::string> failed = container.callIn(toplevel, "Fail", {});
    ASSERT_TRUE(failed.has_value());
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the answer begins with the element.
    EXPECT_EQ(failed->rfind("<exception>", 0), 0u) << *failed;
}

// A container that notes whether the player marks an evaluation while it evaluates.
class EvaluationWatcher final : public ExternalContainer {
public:
    // Installs itself as the container for its own lifetime. The destructor sets the container to
    // null and does not bring back an earlier one, so only one such object should be alive at a
    // time.
    explicit EvaluationWatcher(CorePlayer& player)
        : m_player(player)
    {
        setExternalContainer(this);
    }
    ~EvaluationWatcher() override { setExternalContainer(nullptr); }
    std::optional<std::string> evaluate(const std::string& expression) override
    {
        // The mark has to be sampled here, during the call, because it is gone again once the
        // player's call returns. Returning no result makes the player go on to callOut, so one
        // script call exercises both paths.
        evaluations.push_back({ expression, m_player.inExternalEvaluation() });
        return std::nullopt;
    }
    std::optional<std::string> callOut(const std::string&) override
    {
        calledOutInside = m_player.inExternalEvaluation();
        return std::nullopt;
    }

    std::vector<std::pair<std::string, bool>> evaluations;
    // Starts as true so that the later check for false also proves that callOut ran: had it not
    // been reached, the value would still be true.
    bool calledOutInside = true;

private:
    CorePlayer& m_player;
};

// The bridge script goes through the evaluation path once per player: the player is marked as
// inside an external evaluation only while the container evaluates, not while it is called out to.
TEST_F(ExternalInterface, TheMarshallingScriptIsEvaluatedOncePerPlayerInsideTheEvaluationMark)
{
    namespace native = mvmplus::api::native;
    runAsApplication();
    EvaluationWatcher container(player);
    call("call", { stringAtom("f") });
    // A single script call leads to two evaluations, in this order: the marshalling script, then
    // the expression that uses its functions. The other order would call functions not yet
    // defined.
    ASSERT_EQ(container.evaluations.size(), 2u);
    EXPECT_EQ(container.evaluations[0].first, externalMarshallingScript());
    EXPECT_TRUE(container.evaluations[0].second);
    EXPECT_NE(container.evaluations[1].first.find("__lumen__toXML(f())"), std::string::npos);
    EXPECT_TRUE(container.evaluations[1].second);
    EXPECT_FALSE(container.calledOutInside);
    EXPECT_FALSE(player.inExternalEvaluation());
    // The five container functions.
    for (const char* function : { "function __lumen__arrayToXML(obj)", "function __lumen__argumentsToXML(obj, index)",
             "function __lumen__objectToXML(obj)", "function __lumen__escapeXML(s)", "function __lumen__toXML(value)" })
        EXPECT_NE(std::string(externalMarshallingScript()).find(function), std::string::npos) << function;

    // Another toplevel of the player does not send it again.
    PlayerToplevel* second = core->createPlayerToplevel();
    // Runs the set-up of the second toplevel's class directly. The count staying at 2 shows that
    // the sent state is kept for the player and not for each class object.
    native::ExternalInterface_static__initJS(
        static_cast<ExternalInterfaceClass*>(second->apiClass(ids::ExternalInterface)));
    EXPECT_EQ(container.evaluations.size(), 2u);
}

// The registry is the player's: a callback added through another toplevel's class replaces one of
// the same name only when its code may reach the first one's, and the container finds it from any
// toplevel.
TEST_F(ExternalInterface, CallbacksOfEveryToplevelShareThePlayersRegistry)
{
    namespace native = mvmplus::api::native;
    runAsApplication();
    host::RecordingContainer container;
    std::vector<std::string> answered;
    // Each function notes its own name as it runs, so the test can tell which one the container
    // reached apart from what it answered.
    Atom first = nativeFunction([&](int32_t, Atom*) -> Atom {
        answered.push_back("first");
        return stringAtom("one");
    });
    Atom other = nativeFunction([&](int32_t, Atom*) -> Atom {
        answered.push_back("other");
        return stringAtom("two");
    });
    runAs("http://a.example/a.mov", 25);
    call("_addCallback", { stringAtom("cb"), first, mvmplus::falseAtom });

    PlayerToplevel* secondToplevel = core->createPlayerToplevel();
    auto* second = static_cast<ExternalInterfaceClass*>(secondToplevel->apiClass(ids::ExternalInterface));
    // The native takes a function object, while the test holds an atom. The cast is sound because
    // the atom was made from a function a few lines above.
    auto* closure = reinterpret_cast<mvmplus::FunctionObject*>(mvmplus::atomObject(other));
    runAs("http://b.example/b.mov", 25);
    // The name is already taken by code of a.example through the first toplevel, and code of
    // b.example may not replace it even through another toplevel. Nothing is added to the second
    // class's list, and a call in through the second toplevel still reaches the first callback.
    EXPECT_EQ(errorOf([&] { native::ExternalInterface_static__addCallback(second, string("cb"), closure, false); }),
        kErrorSandboxCallbackOverwrite);
    EXPECT_TRUE(second->callbacks.empty());
    EXPECT_EQ(container.callIn(secondToplevel, "cb", {}), std::optional<std::string>("<string>one</string>"));

    // A different movie and context, but of the same host as the first registration, so the
    // replacement goes through.
    runAs("http://a.example/c.mov", 25);
    native::ExternalInterface_static__addCallback(second, string("cb"), closure, false);
    // Each class object lists the callbacks registered through it. The replaced entry therefore
    // leaves the first class's list for its replaced list, while the new one appears in the second
    // class's list.
    EXPECT_TRUE(cls()->callbacks.empty()) << "the first toplevel's callback was replaced";
    ASSERT_EQ(cls()->replaced.size(), 1u);
    ASSERT_EQ(second->callbacks.size(), 1u);
    EXPECT_EQ(container.callIn(toplevel, "cb", {}), std::optional<std::string>("<string>two</string>"));
    EXPECT_EQ(answered, (std::vector<std::string> { "first", "other" })) << "the replaced one is not called again";
}

// Unloading the player's movies clears the registry: their callbacks are no longer called and the
// bridge script is sent again before the next call.
TEST_F(ExternalInterface, AResetOfThePlayersMoviesClearsTheRegistry)
{
    runAsApplication();
    host::RecordingContainer container;
    call("addCallback", { stringAtom("cb"), nativeFunction([&](int32_t, Atom*) -> Atom { return stringAtom("x"); }) });
    // Registering a callback is enough to install the bridge; no call out is needed first.
    EXPECT_EQ(container.bridges, 1);
    EXPECT_EQ(container.callIn(toplevel, "cb", {}), std::optional<std::string>("<string>x</string>"));
    player.resetMovies(false);
    EXPECT_EQ(container.callIn(toplevel, "cb", {}), std::nullopt);
    EXPECT_TRUE(cls()->callbacks.empty());
    call("call", { stringAtom("f") });
    // The count rises from 1 to 2 because the reset also forgot that the script had been sent.
    EXPECT_EQ(container.bridges, 2);
}

// An error is quoted by its string value: toString comes before valueOf.
TEST_F(ExternalInterface, AnErrorIsQuotedByItsStringValue)
{
    runAs("http://a.example/a.mov", 10);
    mvmplus::ClassClosure* errors = toplevel->builtinClass(mvmplus::kClassError);
    // Slot 0 is the class and slot 1 the message, so the count given to construct is 1.
    Atom argv[2] = { errors->toAtom(), stringAtom("boom") };
    Atom error = hold(errors->construct(1, argv));
    // Gives the error a valueOf of its own that returns "V". If valueOf were asked first, the
    // quoted text would be "V" and not the "Error: boom" that toString builds.
    toplevel->setPublicProperty(
        error, "valueOf", nativeFunction([&](int32_t, Atom*) -> Atom { return stringAtom("V"); }));
    EXPECT_EQ(text(call("_quotedStringFromError", { error })), "\"Error: boom\"");
    EXPECT_EQ(
        errorOf([&] { call("_quotedStringFromError", { mvmplus::nullObjectAtom }); }), mvmplus::kErrorNullParameter);
}

// A worker's player reaches no container, even when one is installed.
class WorkerExternalInterface : public test::PlayerCoreTest {
protected:
    // Sets the base fixture up so that its player is not the primary one, which the test asserts
    // before it relies on it.
    WorkerExternalInterface()
        : PlayerCoreTest(false, true)
    {
    }
};

TEST_F(WorkerExternalInterface, IsUnavailableWithoutAnObjectId)
{
    ASSERT_FALSE(player.isPrimary());
    host::RecordingContainer container;
    // The container does have an id, so the null objectID below comes from the kind of player and
    // not from a container without a name.
    container.id = "movie";
    Atom ei = toplevel->apiClass(ids::ExternalInterface)->toAtom();
    EXPECT_EQ(get(ei, "available"), mvmplus::falseAtom);
    EXPECT_EQ(get(ei, "objectID"), mvmplus::nullStringAtom);
}

} // namespace
} // namespace tapestry
