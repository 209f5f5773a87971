// The xAPI launch configuration and the statements' vocabulary: launch parameters and the endpoints
// they may name, activity ids in both versions, the request headers, the actor condensed for 1.0,
// content URLs with a token, the stored parameters in the encrypted local store across a restart,
// the activity definitions with a launch's course id, verbs and object types.

#include "generated/courseplayer/library/Ids/qxLoadManager.h"
#include "generated/courseplayer/model/Ids/qdTincan.h"
#include "generated/courseplayer/quiz/Ids/qxTinCanConfig.h"
#include "generated/courseplayer/quiz/Ids/qxTinCanDefinitions.h"
#include "generated/courseplayer/quiz/Ids/qxTinCanObjectType.h"
#include "generated/courseplayer/quiz/Ids/qxTinCanVerbs.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/services/EncryptedLocalStore.h"
#include "tests/courseplayer/kit/TraceCapture.h"
#include "tests/courseplayer/model/CourseModelTestSupport.h"
#include "tests/support/FileItemStoreSupport.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Gives each test a player that looks like an installed app: its own temporary data root, a
// file-backed item store, an application-sandbox security context and data version 2. The helpers
// build the course player's script objects, call their methods and turn the results into C++
// strings and Booleans for the assertions. Each test then sets launch parameters on a
// configuration and reads back what it derives from them. Trace lines are captured in the same
// fixture, so a test that counts them clears them first.
class TinCanConfigTest : public CourseModelTest {
protected:
    // The folder must exist before the data root and the item store's key point into it, and the
    // origin must be filled in before the security context is built from it.
    TinCanConfigTest()
    {
        // mkdtemp writes the generated name over the six X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/tapestry-tincan-XXXXXX";
        root = mkdtemp(pattern);
        // The data root outlives the fixture, so the old value is saved before it is replaced and
        // the destructor can put it back for the next test.
        previousDataRoot = dataRoot();
        setDataRoot(root);
        // The platform's own store, its key in the test's folder: a new back end per use, as after a
        // restart of the app.
        useFileItemStore(player, root + "/ItemStore.key", "com.example.app");
        origin.kind = kSandboxApplication;
        origin.isApplication = true;
        origin.url.set("app:/main.mov");
        // The context is given the address of the origin member, so the origin must stay in place
        // for as long as the context is used.
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 13, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(context.get());
        // Version 2 is the baseline; tests that depend on a higher data version raise it
        // themselves, to 3 or 3.5.
        dataVersion(2);
    }
    // This body runs before the members are destroyed, so the player lets go of the current
    // context while the object still exists. The data root is restored before its folder is
    // deleted.
    ~TinCanConfigTest() override
    {
        player.securityContexts().setCurrent(nullptr);
        setDataRoot(previousDataRoot);
        std::filesystem::remove_all(root);
    }

    // The version is a property of the qxUtils class and not of a configuration, so a change also
    // reaches objects that were built earlier. The header test relies on this.
    void dataVersion(double version)
    {
        toplevel->setPublicProperty(
            courseClass(N::qxUtils)->toAtom(), "XMLVersion", mvmplus::numberAtom(core.get(), version));
    }
    Atom config(const char* courseId = "", const char* version = "1")
    {
        return hold(courseClass(N::qxTinCanConfig)->construct(2, args(courseId, version)));
    }
    // Slot 0 is the receiver's place and is not counted in the argument count, so construct(2,
    // ...) passes both strings and construct(1, ...) only the first. The array is a member so that
    // the pointer survives the return, and the next call overwrites it.
    Atom* args(const char* a, const char* b)
    {
        argv[0] = mvmplus::undefinedAtom;
        argv[1] = stringAtom(a);
        argv[2] = stringAtom(b);
        return argv;
    }
    // Returns SetParam's own answer: true when the parameter is taken, false when it is refused.
    bool setParam(Atom config, const char* name, const char* value)
    {
        return mvmplus::atomToBoolean(callMethod(config, "SetParam", { stringAtom(name), stringAtom(value) }));
    }
    // Each part becomes an argument of its own, so an empty list calls FormatUri with no arguments
    // and asks for the id of the course itself.
    std::string formatUri(Atom config, const std::vector<const char*>& parts)
    {
        std::vector<Atom> atoms;
        for (const char* part : parts)
            atoms.push_back(stringAtom(part));
        return text(callMethod(config, "FormatUri", atoms));
    }
    // The headers as "name: value" lines.
    std::vector<std::string> headers(Atom config)
    {
        // Each entry of the list is a pair, name at index 0 and value at index 1. The list's order
        // is kept, so the tests check the order of the headers too.
        Atom list = callMethod(config, "GetHeaders", { mvmplus::falseAtom });
        std::vector<std::string> out;
        for (uint32_t i = 0; i < length(list); ++i) {
            Atom pair = item(list, i);
            out.push_back(text(item(pair, 0)) + ": " + text(item(pair, 1)));
        }
        return out;
    }
    uint32_t length(Atom list) { return static_cast<uint32_t>(mvmplus::atomToNumber(get(list, "length"))); }
    // Elements are read as public properties named by their decimal index, so index 0 is looked up
    // as "0".
    Atom item(Atom list, uint32_t index) { return toplevel->getPublicProperty(list, std::to_string(index).c_str()); }
    // Calls the player's own JSON class with the class as receiver; the argument count of 1 leaves
    // out that receiver slot.
    std::string stringify(Atom value)
    {
        mvmplus::ClassClosure* jsonClass = toplevel->builtinClass(mvmplus::kClassJSON);
        Atom call[2] = { jsonClass->toAtom(), value };
        return text(toplevel->callObjectAtom(get(jsonClass->toAtom(), "stringify"), 1, call));
    }
    // Replaces the version after construction, as a number where the constructor was given text.
    // One configuration can so be looked at under two versions.
    void setVersion(Atom config, double version)
    {
        toplevel->setPublicProperty(config, "Version", mvmplus::numberAtom(core.get(), version));
    }

    // Storage behind args(): the receiver and two strings.
    Atom argv[3] {};
    std::string root;
    std::string previousDataRoot;
    SecurityOrigin origin;
    // Declared after the origin it points to, so it is destroyed first.
    std::unique_ptr<SecurityContext> context;
    TraceCapture trace;
};

// The endpoint rules are checked twice: row by row on new configurations, then on a single one to
// show that a refusal leaves the earlier value alone.
TEST_F(TinCanConfigTest, EndpointsMustBeHttpsUrlsAndEveryOtherParameterIsTaken)
{
    // A refused endpoint is traced with the rule it breaks.
    const std::string refusedEndpoint
        = "WARNING: The launch parameter endpoint is refused: the record store endpoint must be an https:// address";
    const std::string refusedContent
        = "WARNING: The launch parameter content_endpoint is refused: the content endpoint must be an https:// address";
    // "taken" is the result expected from SetParam; an empty "traced" means that no line at all
    // may be traced.
    struct Case {
        const char* name;
        const char* value;
        bool taken;
        std::string traced;
    };
    const Case cases[] = {
        { "endpoint", "", false, refusedEndpoint },
        { "endpoint", "http://lrs.example/", false, refusedEndpoint },
        { "endpoint", "ftp://lrs.example/", false, refusedEndpoint },
        { "endpoint", "https://", false, refusedEndpoint },
        { "endpoint", "HTTPS://lrs.example/xapi/", true, "" },
        { "content_endpoint", "http://cdn.example/", false, refusedContent },
        { "content_endpoint", "https://cdn.example/", true, "" },
        { "content_endpoint", "", true, "" },
        { "auth", "Basic dTpw", true, "" },
        { "zqsupport", "true", true, "" },
        { "tincan", "true", true, "" },
        { "any_other", "x", true, "" },
    };
    // Each row gets a new configuration and an empty trace, so neither a value nor a warning from
    // the row before can decide its result.
    for (const Case& c : cases) {
        trace.lines.clear();
        Atom made = config("c1");
        EXPECT_EQ(setParam(made, c.name, c.value), c.taken) << c.name << "=" << c.value;
        // The whole list is compared, so a second warning fails the row just as a missing one
        // does.
        EXPECT_EQ(trace.lines, c.traced.empty() ? std::vector<std::string> {} : std::vector<std::string> { c.traced })
            << c.name << "=" << c.value;
    }
    trace.lines.clear();
    Atom made = config("c1");
    setParam(made, "endpoint", "https://lrs.example/");
    setParam(made, "endpoint", "http://other.example/");
    EXPECT_EQ(text(get(made, "EndPoint")), "https://lrs.example/") << "a refused endpoint changes nothing";
    EXPECT_EQ(trace.lines, std::vector<std::string> { refusedEndpoint }) << "the address is not traced";
    trace.lines.clear();
    // The value "yes" is tried first, while the flag is still unset: only the text "true" is shown
    // to turn it on.
    setParam(made, "zqsupport", "yes");
    EXPECT_FALSE(mvmplus::atomToBoolean(get(made, "ZQSupport")));
    setParam(made, "zqsupport", "true");
    EXPECT_TRUE(mvmplus::atomToBoolean(get(made, "ZQSupport")));
    EXPECT_TRUE(trace.lines.empty()) << "nothing traced, the authorization least of all";
}

// Three ways to form an id: from the launch's activity_id, from the course id when activity_id is
// empty, and with dots below version 1.
TEST_F(TinCanConfigTest, ActivityIdsFollowTheVersionAndTheLaunchsActivityId)
{
    Atom launched = config("c1");
    // The id already ends in a slash, and no second one is added: "urn:c1/" with s1 and q2 gives
    // "urn:c1/s1/q2".
    setParam(launched, "activity_id", "urn:c1/");
    EXPECT_EQ(formatUri(launched, {}), "urn:c1/");
    EXPECT_EQ(formatUri(launched, { "s1", "q2" }), "urn:c1/s1/q2");

    Atom plain = config("c1");
    setParam(plain, "activity_id", "");
    EXPECT_EQ(formatUri(plain, {}), "http://c1");
    EXPECT_EQ(formatUri(plain, { "s1" }), "http://c1/s1");

    // In 0.9 the parts are joined with dots and the course id is left out, giving "s1.q2". It only
    // appears when there are no parts.
    Atom old = config("c1", "0.9");
    EXPECT_EQ(formatUri(old, { "s1", "q2" }), "s1.q2");
    EXPECT_EQ(formatUri(old, {}), "c1") << "the bare activity id, no prefix";
}

// The standard headers come first and custom launch parameters last, which other tests use when
// they look at the last header.
TEST_F(TinCanConfigTest, HeadersCarryTheVersionsFieldsAndEveryCustomParameter)
{
    Atom old = config("c1", "0.9");
    setParam(old, "auth", "Basic dTpw");
    setParam(old, "registration", "r-1");
    setParam(old, "tenant", "t7");
    // Accept-Language is set like a custom parameter, yet it must show up neither among the
    // headers nor in the custom query string below.
    setParam(old, "Accept-Language", "de");
    EXPECT_EQ(headers(old),
        (std::vector<std::string> {
            "Authorization: Basic dTpw", "registration: r-1", "Content-Type: application/json", "tenant: t7" }));
    EXPECT_EQ(text(callMethod(old, "GetCustomQueryString")), "tenant=t7");

    Atom modern = config("c1", "1");
    setParam(modern, "auth", "Basic dTpw");
    // From version 1 the version header is sent; no registration was given here. In the 0.9 list
    // above it is the other way round: a registration and no version header.
    EXPECT_EQ(headers(modern),
        (std::vector<std::string> {
            "Authorization: Basic dTpw", "Content-Type: application/json", "X-Experience-API-Version: 1.0.0" }));
    // The same configuration answers differently after this, so the header's value is worked out
    // from the data version on each call and not fixed at construction.
    dataVersion(3);
    EXPECT_EQ(headers(modern).back(), "X-Experience-API-Version: 1.0.1");
    EXPECT_EQ(text(callMethod(modern, "GetCustomQueryString")), "");
}

// One actor is read under both versions from the same configuration, then replaced by one that
// lacks the expected members and by text that does not parse.
TEST_F(TinCanConfigTest, TheActorIsCondensedForVersionOneAndKeptAsGivenBelowIt)
{
    // The older shape wraps name, mbox and account in arrays and uses long member names in the
    // account. The two raw strings join into one JSON text.
    const char* oldForm = R"({"name":["Ann"],"mbox":["mailto:ann@example.com"],)"
                          R"("account":[{"accountServiceHomePage":"https://lms.example","accountName":"ann7"}]})";
    Atom made = config("c1", "0.9");
    setParam(made, "actor", oldForm);
    setVersion(made, 0.9);
    EXPECT_EQ(stringify(get(made, "Actor")), stringify(get(made, "m_jsonActorComplete"))) << "unchanged below 1.0";
    // Only the version changes and the actor is not set again, yet it now reads in the condensed
    // shape: ["Ann"] becomes "Ann", and accountServiceHomePage and accountName become homePage and
    // name.
    setVersion(made, 1);
    Atom actor = get(made, "Actor");
    EXPECT_EQ(text(get(actor, "name")), "Ann");
    EXPECT_EQ(text(get(actor, "mbox")), "mailto:ann@example.com");
    Atom account = get(actor, "account");
    EXPECT_EQ(text(get(account, "homePage")), "https://lms.example");
    EXPECT_EQ(text(get(account, "name")), "ann7");

    // This account has neither of the known members, so both come out as "-" instead of being left
    // out.
    EXPECT_TRUE(mvmplus::atomToBoolean(callMethod(made, "SetActorString", { stringAtom(R"({"account":{"x":1}})") })));
    // The actor was replaced, so the account must be fetched again; the earlier variable still
    // refers to the old one.
    account = get(get(made, "Actor"), "account");
    EXPECT_EQ(text(get(account, "homePage")), "-");
    EXPECT_EQ(text(get(account, "name")), "-");

    Atom before = get(made, "Actor");
    EXPECT_FALSE(mvmplus::atomToBoolean(callMethod(made, "SetActorString", { stringAtom("{name:") })));
    // Compares the atoms themselves, so this asks for the very same object and not for one with
    // equal contents.
    EXPECT_EQ(get(made, "Actor"), before) << "an actor that is no JSON changes nothing";
}

// With no token the file is taken from the base passed in. With a token and no content_endpoint,
// the content address is derived from the record store's endpoint.
TEST_F(TinCanConfigTest, AContentTokenAloneFetchesCourseFilesBelowTheEndpoint)
{
    Atom made = config("c1");
    setParam(made, "endpoint", "https://lrs.example/xapi/");
    EXPECT_EQ(text(callMethod(made, "GetEndPointURL", { stringAtom("data.xml"), stringAtom("file:///c/") })),
        "file:///c/data.xml");
    setParam(made, "content_token", "t0k");
    EXPECT_EQ(text(get(made, "ContentEndPoint")), "https://lrs.example/xapi/content/");
    // The base argument is now ignored: the file name is appended to the content address and the
    // token follows as a query parameter.
    EXPECT_EQ(text(callMethod(made, "GetEndPointURL", { stringAtom("data.xml"), stringAtom("file:///c/") })),
        "https://lrs.example/xapi/content/data.xml?content_token=t0k");
}

// Writes with one configuration and reads with another, so that everything read back has gone
// through the store.
TEST_F(TinCanConfigTest, StoredParametersComeBackUnderTheKeyWithAClosingSlashAfterARestart)
{
    Atom launched = config("c1");
    setParam(launched, "endpoint", "https://lrs.example/");
    // The values of actor and tenant contain "&" and "=", signs that separate parameters in a
    // query string. They must come back whole.
    setParam(launched, "actor", R"({"name":"A & B"})");
    setParam(launched, "tenant", "x=y");
    callMethod(launched, "StoreConfig", { stringAtom("c1") });

    Atom later = config("c1");
    // Asked before RetrieveConfig, so the stored endpoint can be read without loading the rest
    // into the configuration.
    EXPECT_EQ(text(callMethod(later, "StoredEndPoint", { stringAtom("c1/") })), "https://lrs.example/");
    callMethod(later, "RetrieveConfig", { stringAtom("c1/") });
    EXPECT_TRUE(mvmplus::atomToBoolean(get(later, "m_bInitialized")));
    EXPECT_EQ(text(get(later, "EndPoint")), "https://lrs.example/");
    EXPECT_EQ(text(get(later, "m_strActorString")), R"({"name":"A & B"})");
    // Custom parameters are the last headers, and the value keeps its own equals sign.
    EXPECT_EQ(headers(later).back(), "tenant: x=y");
    EXPECT_EQ(length(get(later, "m_arrParams")), 3u) << "the stored list is rebuilt as it is read";
    EXPECT_TRUE(trace.lines.empty());

    // Nothing was stored for c2, so the call returns without initialising the configuration and
    // leaves a trace line.
    Atom other = config("c2");
    callMethod(other, "RetrieveConfig", { stringAtom("c2") });
    EXPECT_FALSE(mvmplus::atomToBoolean(get(other, "m_bInitialized")));
    EXPECT_TRUE(trace.has("FAILED TO RETRIEVE CONFIG"));
}

// The activity list is put in by hand, so the test covers the translation of ids and the objects
// made from them, not the loading of the list.
TEST_F(TinCanConfigTest, DefinitionsTranslateTheLaunchsCourseIdAndAnswerTheAskedId)
{
    // The course's server is not there: the load starts and finds no "tincan.xml".
    Atom loads = mvmplus::undefinedAtom;
    mvmplus::Exception* failed = thrownBy([&] {
        StackArguments made(mvmplus::undefinedAtom,
            { mvmplus::nullObjectAtom, stringAtom("P-1"), stringAtom("http://127.0.0.1:9/c/"), mvmplus::falseAtom,
                mvmplus::nullObjectAtom });
        mvmplus::ClassClosure* cls = courseClass(N::qxLoadManager);
        made.setReceiver(cls->toAtom());
        loads = hold(cls->construct(made.argc(), made.argv()));
        // The load manager is made known through qxUtils before the definitions object is
        // constructed.
        toplevel->setPublicProperty(courseClass(N::qxUtils)->toAtom(), "LoadManager", loads);
    });
    ASSERT_EQ(failed, nullptr) << messageOf(failed);
    Atom defs = mvmplus::undefinedAtom;
    mvmplus::Exception* thrown
        = thrownBy([&] { defs = hold(courseClass(N::qxTinCanDefinitions)->construct(1, args("c1", ""))); });
    ASSERT_EQ(thrown, nullptr) << messageOf(thrown);
    Atom data = read(N::qdTincan,
        "<tincan xmlns='http://projecttincan.com/tincan.xsd'><activities>"
        "<activity id='c1' type='http://adlnet.gov/expapi/activities/course'><name lang='und'>Course</name></activity>"
        "<activity id='c1/s1/q1' type='http://adlnet.gov/expapi/activities/cmi.interaction'/>"
        "</activities></tincan>");
    // Takes the place of the list that a successful load would have supplied. Its ids start with
    // c1, the course's own id.
    toplevel->setPublicProperty(defs, "m_dataTinCan", data);
    callMethod(defs, "UpdateCourseId", { stringAtom("u9/") });
    // Returns the id as written in the list, which shows which entry was matched and not merely
    // that one was. A lookup that finds nothing gives "(none)".
    auto found = [&](const char* id) {
        Atom activity = callMethod(defs, "FindActivityById", { stringAtom(id) });
        return mvmplus::atomIsNullOrUndefined(activity) ? std::string("(none)") : text(get(activity, "id"));
    };
    // The part before the first slash is exchanged for the course's own id, so "u9/s1/q1" is
    // looked up as "c1/s1/q1".
    EXPECT_EQ(found("u9/s1/q1"), "c1/s1/q1");
    EXPECT_EQ(found("u9/"), "c1") << "the launch's course id itself";
    EXPECT_EQ(found("xy/s1/q1"), "c1/s1/q1") << "the leading part is replaced, not compared";
    EXPECT_EQ(found("u9/s2"), "(none)");

    Atom object = callMethod(defs, "GetTinCanObjectById", { stringAtom("u9/s1/q1") });
    EXPECT_EQ(stringify(object), R"({"id":"u9/s1/q1"})") << "below data version 3.5 the id alone";
    // From 3.5 the same call also fills in the object type and the definition taken from the
    // matching activity.
    dataVersion(3.5);
    object = callMethod(defs, "GetTinCanObjectById", { stringAtom("u9/s1/q1") });
    EXPECT_EQ(text(get(object, "id")), "u9/s1/q1") << "the id asked for, not the file's";
    EXPECT_EQ(text(get(object, "objectType")), "Activity");
    EXPECT_EQ(text(get(get(object, "definition"), "type")), "http://adlnet.gov/expapi/activities/cmi.interaction");
}

// From version 1 known names become IRIs and below it they stay plain names. Each lookup also gets
// a name it does not know.
TEST_F(TinCanConfigTest, VerbsAndObjectTypesTakeTheVersionsForm)
{
    // The version goes in as a number in slot 1, behind the receiver's slot. A script exception is
    // reported as a failed expectation with its message.
    auto verbs = [&](double version) {
        Atom arg[2] = { mvmplus::undefinedAtom, mvmplus::numberAtom(core.get(), version) };
        Atom made = mvmplus::undefinedAtom;
        mvmplus::Exception* thrown = thrownBy([&] { made = hold(courseClass(N::qxTinCanVerbs)->construct(1, arg)); });
        EXPECT_EQ(thrown, nullptr) << messageOf(thrown);
        return made;
    };
    // A plain object's keys enumerate in its table's order, which may differ from run to run: the
    // verb is compared field by field.
    Atom completed = callMethod(verbs(1), "GetVerb", { stringAtom("completed") });
    EXPECT_EQ(text(get(completed, "id")), "http://adlnet.gov/expapi/verbs/completed");
    EXPECT_EQ(stringify(get(completed, "display")), R"({"en-US":"completed"})");
    // Both orders of the two members are accepted, and comparing the whole text also rules out a
    // third member.
    const std::string whole = stringify(completed);
    EXPECT_TRUE(whole == R"({"id":"http://adlnet.gov/expapi/verbs/completed","display":{"en-US":"completed"}})"
        || whole == R"({"display":{"en-US":"completed"},"id":"http://adlnet.gov/expapi/verbs/completed"})")
        << whole;
    EXPECT_EQ(text(callMethod(verbs(0.9), "GetVerb", { stringAtom("completed") })), "completed");
    // An unknown verb gives an empty object, not null and not the name.
    EXPECT_EQ(stringify(callMethod(verbs(1), "GetVerb", { stringAtom("liked") })), "{}");
    EXPECT_EQ(text(get(courseClass(N::qxTinCanVerbs)->toAtom(), "VERB_EXPERIENCED")), "experienced");

    auto types = [&](double version) {
        Atom arg[2] = { mvmplus::undefinedAtom, mvmplus::numberAtom(core.get(), version) };
        return hold(courseClass(N::qxTinCanObjectType)->construct(1, arg));
    };
    EXPECT_EQ(text(callMethod(types(1), "GetObjectType", { stringAtom("Course") })),
        "http://adlnet.gov/expapi/activities/course");
    EXPECT_EQ(text(callMethod(types(0.9), "GetObjectType", { stringAtom("Course") })), "Course");
    // A type without an IRI is handed back as it was given, even at version 1.
    EXPECT_EQ(text(callMethod(types(1), "GetObjectType", { stringAtom("Lesson") })), "Lesson");
}

} // namespace
} // namespace tapestry::test
