// The xAPI client against a record store on loopback behind TLS (xapi_store.py): the statements of
// the course's events and every member they carry, the queue that sends one request at a time as a
// form POST, its dialogs (an expired session, a retry), the close-down, background statements beside
// the queue, the resume state document, and the statements and resume state of a launch without a
// learner, which wait in the encrypted local store for a launch of the course that names one. The
// statements are also run through the npm xAPI validator.

#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/courseplayer/library/Ids/iosError.h"
#include "generated/courseplayer/quiz/Ids/qxTinCan.h"
#include "generated/courseplayer/quiz/Ids/qxTinCanConfig.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "platform/host/net/CurlURLStreamProvider.h"
#include "platform/host/net/ProxyServer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "tests/courseplayer/kit/TraceCapture.h"
#include "tests/courseplayer/model/CourseModelTestSupport.h"
#include "tests/courseplayer/quiz/RecordStoreSupport.h"
#include "tests/support/CurlPlayer.h"
#include "tests/support/FileItemStoreSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;
using Params = std::vector<std::pair<std::string, std::string>>;

// The learner as the launch passes it. Its members are deliberately not in alphabetical order
// here, unlike in the constant below, which is compared with the store's sorted form.
const char* kActor = R"({"objectType":"Agent","name":"Learner","mbox":"mailto:learner@example.com"})";
const char* kCanonActor = R"({"mbox":"mailto:learner@example.com","name":"Learner","objectType":"Agent"})";
// The one line a launch without a learner traces.
const std::string kNoLearner = "WARNING: The launch named no learner (no \"actor\"): the course's statements and "
                               "resume state wait for a launch that names one";
// The tests only compare this text with the Authorization field that reaches the store.
const char* kAuth = "Basic dGVzdDp0ZXN0";

// Sets up a player with its own data root, an application security context, real network transfers
// and a stub course controller, so that the client runs as in a course. A test starts a record
// store, trusts its authority, builds a configuration and a client, and calls the client's
// notifications. Nothing moves on the network until settle() or pump() runs the transfers,
// messages and timers. After that the test reads the store's log and compares each request's
// fields and statement.
class TinCanTest : public CourseModelTest {
protected:
    // The player's transfers trust the store's authority.
    void trustStore(const RecordStore& store) { useCurl(player, &proxies, store.authorityFile()); }

    TinCanTest()
    {
        // The platform's own encrypted store, its key in the test's folder.
        char pattern[] = "/tmp/tapestry-tincan-XXXXXX";
        // mkdtemp fills in the X characters in place and creates the folder, which must exist
        // before the data root and the key file are set to it.
        folder = mkdtemp(pattern);
        previousDataRoot = dataRoot();
        setDataRoot(folder);
        useFileItemStore(player, folder + "/ItemStore.key", "com.example.app");
        origin.kind = kSandboxApplication;
        origin.isApplication = true;
        origin.url.set("app:/main.mov");
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 13, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(context.get());
        // No store is running yet, so the transfers start without its authority. trustStore()
        // repeats this call with the authority file once a test has its store.
        useCurl(player, &proxies);
        // With data version 2 the version header reads 1.0.0, which the first test checks.
        toplevel->setPublicProperty(
            courseClass(N::qxUtils)->toAtom(), "XMLVersion", mvmplus::numberAtom(core.get(), 2));
        // The player root as the client uses it: the way back to the course library.
        root = parse("{}");
        // Counts the calls, so a test can tell whether a dialog led the learner back to the
        // library.
        toplevel->setPublicProperty(root, "ShowCourseExplorer", nativeFunction([this](int32_t, Atom*) {
            ++libraryShown;
            return mvmplus::undefinedAtom;
        }));
        // The course controller: 1 h 2 min 3.45 s into the course, four slides viewed, quiz scoring.
        scoring = parse(R"({"ScoreType":"quiz","WeightedScore":80,"ZQStatus":"passed","PassStatus":"passed"})");
        handler = parse(R"({"ViewCount":4})");
        // The elapsed time is in milliseconds: 3723450 is 3600000 + 120000 + 3450, which the
        // statements must show as PT1H2M3.45S.
        toplevel->setPublicProperty(handler, "GetCourseElapsed",
            nativeFunction([this](int32_t, Atom*) { return mvmplus::intAtom(core.get(), 3723450); }));
        // The function reads the member when it is called, so a test may change the score object
        // after the client is built and the client still sees the change.
        toplevel->setPublicProperty(
            handler, "GetScoreObject", nativeFunction([this](int32_t, Atom*) { return scoring; }));
    }
    // The player's transfers are released while the proxies member they were given still exists,
    // and the security context is cleared before its object goes. The data root is restored before
    // its folder is deleted.
    ~TinCanTest() override
    {
        player.securityContexts().setCurrent(nullptr);
        CurlURLStreamProvider::releasePlayer(&player);
        setDataRoot(previousDataRoot);
        std::filesystem::remove_all(folder);
    }

    // Uses the player's own JSON class, so the result is a script object that the client can read
    // like any other. Slot 0 of the call is the receiver.
    Atom parse(const std::string& json)
    {
        mvmplus::ClassClosure* jsonClass = toplevel->builtinClass(mvmplus::kClassJSON);
        Atom call[2] = { jsonClass->toAtom(), stringAtom(json.c_str()) };
        return hold(toplevel->callObjectAtom(get(jsonClass->toAtom(), "parse"), 1, call));
    }
    // A configuration launched with the store's endpoint, the test's credentials and learner (none
    // for a null actor) and the extra parameters, for the course at that xAPI version.
    Atom config(const RecordStore& store, double version = 1, const Params& extra = {}, const char* actor = kActor,
        const char* course = "c1")
    {
        // The version argument is left empty, because the version is set as a number once the
        // parameters are in.
        StackArguments made(mvmplus::undefinedAtom, { stringAtom(course), stringAtom("") });
        mvmplus::ClassClosure* cls = courseClass(N::qxTinCanConfig);
        made.setReceiver(cls->toAtom());
        Atom made_ = hold(cls->construct(made.argc(), made.argv()));
        Params params = { { "endpoint", store.endpoint() }, { "auth", kAuth } };
        if (actor)
            params.push_back({ "actor", actor });
        // The extra parameters are set last, after the endpoint, the credentials and the learner.
        params.insert(params.end(), extra.begin(), extra.end());
        // Every parameter must be taken. A refused endpoint would otherwise only show up later, as
        // a store that receives nothing; the name is printed to tell which one failed.
        for (const auto& [name, value] : params)
            EXPECT_TRUE(mvmplus::atomToBoolean(
                callMethod(made_, "SetParam", { stringAtom(name.c_str()), stringAtom(value.c_str()) })))
                << name;
        toplevel->setPublicProperty(made_, "Version", mvmplus::numberAtom(core.get(), version));
        return made_;
    }
    // The action handler is attached straight after construction, because durations, scores and
    // view counts in the statements come from it.
    Atom client(Atom configuration)
    {
        StackArguments made(mvmplus::undefinedAtom, { root, configuration });
        mvmplus::ClassClosure* cls = courseClass(N::qxTinCan);
        made.setReceiver(cls->toAtom());
        Atom made_ = hold(cls->construct(made.argc(), made.argv()));
        callMethod(made_, "SetActionHandler", { handler });
        return made_;
    }
    bool flag(Atom object, const char* name) { return mvmplus::atomToBoolean(get(object, name)); }
    uint32_t length(Atom list) { return static_cast<uint32_t>(mvmplus::atomToNumber(get(list, "length"))); }
    Atom item(Atom list, uint32_t index) { return get(list, std::to_string(index).c_str()); }
    Atom num(double value) { return mvmplus::numberAtom(core.get(), value); }
    // Runs the network, the messages and the due timers until the predicate holds (5 s at most).
    bool settle(const std::function<bool()>& done, int seconds = 5)
    {
        // The predicate is tested before any work, so a condition that already holds returns at
        // once. It is evaluated again at the end, so a change made by the last pass still counts.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            CurlURLStreamProvider::service(&player, 5);
            player.drainAsyncMessages(1000);
            player.intervals()->runFramePass();
        }
        return done();
    }
    // Runs the network for a while, for what must not happen.
    void pump()
    {
        // The predicate is nothing but a clock, so this always runs its full 400 ms. That gives an
        // unwanted request time to reach the store before a test checks that none came.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        settle([&] { return std::chrono::steady_clock::now() >= deadline; });
    }
    // The store logs a request before the client has handled the answer. Tests therefore wait for
    // the request count and for this together.
    bool idle(Atom c) { return !flag(c, "m_bWaitingResponse"); }
    // Counts the client's resume-ready events in `ready`.
    void countReadyEvents(Atom c, int& ready)
    {
        // The counter refers to the caller's variable, which must stay alive for as long as the
        // client can raise events.
        Atom counter = nativeFunction([&ready](int32_t, Atom*) {
            ++ready;
            return mvmplus::undefinedAtom;
        });
        // The client is the receiver in slot 0; the event name and the listener are the two
        // counted arguments.
        Atom listen[3] = { c, stringAtom("evt_tincan_resume_data"), counter };
        toplevel->callObjectAtom(get(c, "addEventListener"), 2, listen);
    }
    // The store's requests, decoded.
    std::vector<Atom> received(const RecordStore& store)
    {
        // The log is read and parsed anew on each call, so the list is a snapshot in the store's
        // order. After more traffic it has to be fetched again.
        std::vector<Atom> out;
        for (const std::string& line : store.requests())
            out.push_back(parse(line));
        return out;
    }
    std::string fieldOf(Atom request, const char* name)
    {
        // A missing field reads as "(none)", which keeps it apart from a field that was sent
        // empty.
        Atom value = get(get(request, "fields"), name);
        return mvmplus::atomIsNullOrUndefined(value) ? "(none)" : text(value);
    }
    // Only for requests that carry content. A read of the resume state has none, and the "(none)"
    // returned for it is not JSON.
    Atom statementOf(Atom request) { return parse(fieldOf(request, "content")); }
    // A member of the request's statement as compact JSON with sorted keys.
    std::string canon(Atom request, const char* member)
    {
        // The store supplies this sorted text. It lets a test compare a whole member with one
        // string, although a script object's keys have no fixed order, and an unexpected extra key
        // fails the comparison.
        Atom value = get(get(request, "canon"), member);
        return mvmplus::atomIsNullOrUndefined(value) ? "(none)" : text(value);
    }
    // A learner field of a state request, by its members.
    std::string learner(Atom request, const char* name)
    {
        // Reads two members of the parsed field and joins them with a space, so the order of the
        // keys in the sent JSON does not matter.
        return path(parse(fieldOf(request, name)), { "mbox" }) + " " + path(parse(fieldOf(request, name)), { "name" });
    }
    std::string path(Atom object, const std::vector<const char*>& names)
    {
        // Null is checked before each step, so a missing member anywhere along the way gives
        // "(none)" instead of an access on null.
        for (const char* name : names) {
            if (mvmplus::atomIsNullOrUndefined(object))
                return "(none)";
            object = get(object, name);
        }
        return mvmplus::atomIsNullOrUndefined(object) ? "(none)" : text(object);
    }
    // The dialogs raised so far, by id; the learner's press on the last one.
    std::vector<int> dialogs()
    {
        // The list belongs to the iosError class. In these tests id 9 follows a 401 reply and id 8
        // a 500 reply.
        Atom shown = get(courseClass(N::iosError)->toAtom(), "Shown");
        std::vector<int> ids;
        for (uint32_t i = 0; i < length(shown); ++i)
            ids.push_back(mvmplus::atomToInt32(get(item(shown, i), "id")));
        return ids;
    }
    // Needs at least one dialog on the list. The choice is stored on the dialog before the closing
    // event goes out, so it is there when a listener looks for it.
    void press(int button)
    {
        Atom shown = get(courseClass(N::iosError)->toAtom(), "Shown");
        Atom dialog = get(item(shown, length(shown) - 1), "dialog");
        toplevel->setPublicProperty(dialog, "m_nBtnSelected", mvmplus::intAtom(core.get(), button));
        Atom closed[2] = { dialog, hold(construct(mvmplus::api::ClassNumber::Event, { stringAtom("error_closed") })) };
        toplevel->callObjectAtom(get(dialog, "dispatchEvent"), 1, closed);
    }
    // A question as the client reads it: its kind, rows, status, score and slide.
    Atom question(const char* type, const std::string& rows, const char* status = "correct", bool survey = false,
        bool onSlide = true)
    {
        // The kind and the status are pasted into the JSON as they are, so they must not contain
        // characters that need escaping.
        Atom q = parse(std::string(R"({"Id":"q1","Score":5,"Type":")") + type + R"(","Status":")" + status
            + R"(","IsSurvey":)" + (survey ? "true" : "false") + "}");
        if (onSlide)
            toplevel->setPublicProperty(q, "ObjectParent", parse(R"({"Id":"s1"})"));
        Atom list = parse(rows);
        // The rows are parsed once and the same list is returned on every call.
        toplevel->setPublicProperty(q, "GetResponseData", nativeFunction([list](int32_t, Atom*) { return list; }));
        return q;
    }

    std::string folder;
    std::string previousDataRoot;
    SecurityOrigin origin;
    // Holds pointers to the origin declared above it, so it has to be destroyed before it; the
    // order of declaration ensures that.
    std::unique_ptr<SecurityContext> context;
    // Handed to the transfers by address, which is why the destructor releases the player's
    // transfers before the members go.
    ProxyServer proxies;
    TraceCapture trace;
    Atom root = mvmplus::undefinedAtom;
    Atom handler = mvmplus::undefinedAtom;
    Atom scoring = mvmplus::undefinedAtom;
    int libraryShown = 0;
};

// Follows three events from the client's queue to the store's log, checks what every request has
// in common and then what each statement says.
TEST_F(TinCanTest, StatementsLeaveOneAtATimeAsFormPostsCarryingHeadersAndContent)
{
    RecordStore store;
    trustStore(store);
    // Stops here if the store did not start, since no later check would mean anything.
    ASSERT_GT(store.port(), 0);
    // The tenant parameter is one the client does not know; it must travel along as an extra
    // field.
    Atom c = client(config(store, 1, { { "tenant", "t7" } }));
    // The three notifications are made without running the network in between. The first is sent
    // at once and the other two can only be queued.
    callMethod(c, "NotifyCourseStarted", { mvmplus::falseAtom });
    callMethod(c, "NotifySlideViewed", { stringAtom("s1"), stringAtom("Intro") });
    callMethod(c, "NotifyCourseComplete", { num(85), mvmplus::trueAtom, mvmplus::falseAtom });
    EXPECT_TRUE(flag(c, "m_bWaitingResponse")) << "the first is in flight";
    EXPECT_EQ(length(get(c, "m_arrMsgQueue")), 2u) << "the others wait";
    // If the wait fails, the last trace line is printed, as it often names the reason.
    ASSERT_TRUE(settle([&] { return store.requests().size() == 3 && idle(c); }))
        << (trace.lines.empty() ? "" : trace.lines.back());

    std::vector<Atom> requests = received(store);
    std::set<std::string> ids;
    // A random UUID: the third group starts with 4 for the version and the fourth with 8, 9, a or
    // b for the variant.
    const std::regex uuid4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    for (Atom request : requests) {
        EXPECT_EQ(text(get(request, "verb")), "POST");
        EXPECT_EQ(text(get(request, "path")), "/xapi/statements");
        // The transfer itself is a POST. The method the record store is to apply travels beside
        // it, so a statement still counts as a PUT under its own id.
        EXPECT_EQ(text(get(request, "method")), "PUT");
        // A prefix test, so a charset or another parameter may follow the media type.
        EXPECT_EQ(text(get(request, "contentType")).rfind("application/x-www-form-urlencoded", 0), 0u);
        std::string id = fieldOf(request, "statementId");
        EXPECT_TRUE(std::regex_match(id, uuid4)) << id;
        ids.insert(id);
        EXPECT_EQ(fieldOf(request, "Authorization"), kAuth);
        EXPECT_EQ(fieldOf(request, "Content-Type"), "application/json");
        EXPECT_EQ(fieldOf(request, "X-Experience-API-Version"), "1.0.0");
        EXPECT_EQ(fieldOf(request, "registration"), "(none)") << "a 0.9 field";
        EXPECT_EQ(fieldOf(request, "tenant"), "t7") << "a custom launch parameter";
        Atom statement = statementOf(request);
        EXPECT_EQ(canon(request, "actor"), kCanonActor);
        EXPECT_EQ(path(statement, { "context", "contextActivities", "grouping", "id" }), "http://c1");
        EXPECT_EQ(path(statement, { "context", "registration" }), "(none)");
        EXPECT_EQ(path(statement, { "id" }), "(none)") << "the id travels as a field";
        EXPECT_EQ(path(statement, { "timestamp" }), "(none)");
    }
    // The set drops duplicates, so three entries mean that each statement has an id of its own.
    EXPECT_EQ(ids.size(), 3u);

    // The requests arrive in the order of the calls, so the index tells which event a statement
    // belongs to.
    Atom started = statementOf(requests[0]);
    EXPECT_EQ(path(started, { "verb", "id" }), "http://adlnet.gov/expapi/verbs/attempted");
    EXPECT_EQ(path(started, { "verb", "display", "en-US" }), "attempted");
    EXPECT_EQ(path(started, { "object", "id" }), "http://c1");
    EXPECT_EQ(canon(requests[0], "result"), R"({"completion":false})");
    Atom viewed = statementOf(requests[1]);
    EXPECT_EQ(path(viewed, { "verb", "id" }), "http://adlnet.gov/expapi/verbs/experienced");
    EXPECT_EQ(path(viewed, { "object", "id" }), "http://c1/s1");
    EXPECT_EQ(path(viewed, { "context", "contextActivities", "parent", "id" }), "http://c1");
    EXPECT_EQ(path(viewed, { "result" }), "(none)");
    Atom complete = statementOf(requests[2]);
    // The score is given in percent and sent as a fraction: 85 becomes 0.85. The verb is "passed"
    // because the second argument is true.
    EXPECT_EQ(path(complete, { "verb", "id" }), "http://adlnet.gov/expapi/verbs/passed");
    EXPECT_EQ(canon(requests[2], "result"),
        R"({"completion":true,"duration":"PT1H2M3.45S","score":{"scaled":0.85},"success":true})")
        << "no view count without the online service";

    // The argument marks a start that resumes earlier work. Such a statement carries no result,
    // where a first start reports completion false.
    callMethod(c, "NotifyCourseStarted", { mvmplus::trueAtom });
    ASSERT_TRUE(settle([&] { return store.requests().size() == 4 && idle(c); }));
    EXPECT_EQ(path(statementOf(received(store)[3]), { "result" }), "(none)") << "a resumed start";
    EXPECT_TRUE(dialogs().empty());
}

// Sends one question of each kind through the queue and compares the results in the same order, so
// the index in the table is the index in the store's log.
TEST_F(TinCanTest, AnswersReportTheirResponseInTheFormOfTheirKind)
{
    RecordStore store;
    trustStore(store);
    Atom c = client(config(store));
    // The two ids differ so that the checks below can tell which one was used as the parent: quiz1
    // for ordinary answers, QZ-LMS for Likert rows.
    Atom quiz = parse(R"({"Id":"quiz1","LMSId":"QZ-LMS"})");
    struct Case {
        const char* type;
        std::string rows;
        const char* status;
        bool survey;
        const char* result;
    };
    // Choices and statements are cut to the part after their last dot and joined with "[,]", and a
    // matching pair with "[.]": a.s1 with a.c3 gives "s1[.]c3". A fill-in text is kept whole, dots
    // included. No rows, or the kind "custom", give an empty response. A survey question reports
    // neither score nor success.
    const Case cases[] = {
        { "multipleresponse", R"([{"Choice":"s1.q1.c2"},{"Choice":"s1.q1.c4"}])", "correct", false,
            R"({"response":"c2[,]c4","score":{"raw":5},"success":true})" },
        { "matching", R"([{"Statement":"a.s1","Choice":"a.c3"},{"Statement":"a.s2","Choice":"a.c1"}])", "incorrect",
            false, R"({"response":"s1[.]c3[,]s2[.]c1","score":{"raw":5},"success":false})" },
        { "fillin", R"([{"Choice":"3.14 m. or so"}])", "correct", false,
            R"({"response":"3.14 m. or so","score":{"raw":5},"success":true})" },
        { "sequence", R"([{"Choice":"x.b"},{"Choice":"x.a"}])", "correct", false,
            R"({"response":"b[,]a","score":{"raw":5},"success":true})" },
        { "truefalse", "[]", "incorrect", false, R"({"response":"","score":{"raw":5},"success":false})" },
        { "custom", R"([{"Choice":"x.a"}])", "correct", false, R"({"response":"","score":{"raw":5},"success":true})" },
        { "multiplechoice", R"([{"Choice":"s1.q1.c1"}])", "neutral", true, R"({"response":"c1"})" },
    };
    for (const Case& k : cases)
        callMethod(c, "InteractionAnswered", { quiz, question(k.type, k.rows, k.status, k.survey) });
    // A question on no slide sends nothing; a Likert question one statement per rated row.
    callMethod(c, "InteractionAnswered", { quiz, question("fillin", R"([{"Choice":"x"}])", "correct", false, false) });
    callMethod(c, "InteractionAnswered",
        { quiz,
            question("likert",
                R"([{"Statement":"l.r1","Choice":"l.agree"},{"Statement":"l.r2","Choice":"l.no"},)"
                R"({"Statement":"l.r3","Choice":"l.agree"}])") });
    // Seven table rows and three Likert rows make ten; the question without a slide must add
    // nothing.
    size_t expected = std::size(cases) + 3;
    ASSERT_TRUE(settle([&] { return store.requests().size() == expected && idle(c); }));
    std::vector<Atom> requests = received(store);
    ASSERT_EQ(requests.size(), expected);
    for (size_t i = 0; i < std::size(cases); ++i) {
        Atom statement = statementOf(requests[i]);
        EXPECT_EQ(canon(requests[i], "result"), cases[i].result) << cases[i].type;
        EXPECT_EQ(path(statement, { "verb", "id" }), "http://adlnet.gov/expapi/verbs/answered");
        EXPECT_EQ(path(statement, { "object", "id" }), "http://c1/s1/q1");
        EXPECT_EQ(path(statement, { "context", "contextActivities", "parent", "id" }), "http://c1/quiz1");
    }
    for (size_t row = 0; row < 3; ++row) {
        Atom statement = statementOf(requests[std::size(cases) + row]);
        EXPECT_EQ(path(statement, { "object", "id" }), "http://c1/s1/q1/r" + std::to_string(row + 1));
        EXPECT_EQ(path(statement, { "context", "contextActivities", "parent", "id" }), "http://c1/QZ-LMS")
            << "the quiz's LMS id";
        EXPECT_EQ(canon(requests[std::size(cases) + row], "result"),
            row == 1 ? R"({"response":"no"})" : R"({"response":"agree"})");
    }
}

// Four completions, two of them surveys, show which events carry a score, a success or a view
// count.
TEST_F(TinCanTest, QuizAndViewCompletionCarryScoresAndTheViewCount)
{
    RecordStore store;
    trustStore(store);
    Atom c = client(config(store, 1, { { "registration", "7c2f3a9e-2d4b-4c1a-9e8f-0a1b2c3d4e5f" } }));
    callMethod(c, "NotifyQuizComplete",
        { parse(R"({"Id":"quiz1","Survey":false,"Passed":false,"PercentScore":40,"Score":4,"MaxScore":10})") });
    // The survey is marked as passed, yet its verb is "completed" and it has no result.
    callMethod(c, "NotifyQuizComplete", { parse(R"({"Id":"poll","Survey":true,"Passed":true})") });
    // The number passed in is sent as the view count; the handler's own count is 4, so the 7 in
    // the result can only come from this argument.
    callMethod(c, "NotifyViewedComplete", { mvmplus::intAtom(core.get(), 7) });
    // The last argument marks the course as a survey, so the score and the pass given before it
    // are left out of the statement.
    callMethod(c, "NotifyCourseComplete", { num(1), mvmplus::trueAtom, mvmplus::trueAtom });
    ASSERT_TRUE(settle([&] { return store.requests().size() == 4 && idle(c); }));
    std::vector<Atom> requests = received(store);
    Atom failed = statementOf(requests[0]);
    EXPECT_EQ(path(failed, { "verb", "id" }), "http://adlnet.gov/expapi/verbs/failed");
    EXPECT_EQ(path(failed, { "object", "id" }), "http://c1/quiz1");
    // PercentScore 40 becomes the scaled 0.4, while raw and max come from Score and MaxScore. The
    // lower bound is 0.
    EXPECT_EQ(canon(requests[0], "result"), R"({"score":{"max":10,"min":0,"raw":4,"scaled":0.4},"success":false})");
    // At version 1 the registration is part of the statement's context. Below version 1 it is sent
    // as a field of the request.
    EXPECT_EQ(path(failed, { "context", "registration" }), "7c2f3a9e-2d4b-4c1a-9e8f-0a1b2c3d4e5f");
    Atom survey = statementOf(requests[1]);
    EXPECT_EQ(path(survey, { "verb", "id" }), "http://adlnet.gov/expapi/verbs/completed");
    EXPECT_EQ(path(survey, { "result" }), "(none)");
    EXPECT_EQ(canon(requests[2], "result"),
        R"({"completion":true,"duration":"PT1H2M3.45S","extensions":{"http://c1/viewcount":7}})");
    Atom surveyCourse = statementOf(requests[3]);
    EXPECT_EQ(path(surveyCourse, { "verb", "id" }), "http://adlnet.gov/expapi/verbs/completed");
    EXPECT_EQ(canon(requests[3], "result"), R"({"completion":true,"duration":"PT1H2M3.45S"})");
}

// Sends one answer and one state request at version 0.9, where verbs, ids, registration and the
// learner's field all take another form.
TEST_F(TinCanTest, BelowVersionOneVerbsAreNamesIdsAreDottedAndTheLearnerIsTheActorField)
{
    RecordStore store;
    trustStore(store);
    Atom c = client(config(store, 0.9, { { "registration", "r-9" } }));
    callMethod(c, "InteractionAnswered", { parse(R"({"Id":"quiz1"})"), question("truefalse", "[]") });
    // The read is requested while the answer is still in flight, so it is the second request in
    // the log.
    callMethod(c, "GetResumeData");
    ASSERT_TRUE(settle([&] { return flag(c, "ResumeReady") && idle(c); }));
    std::vector<Atom> requests = received(store);
    ASSERT_EQ(requests.size(), 2u);
    Atom statement = statementOf(requests[0]);
    // The verb is plain text here, not an object with an id and a display name.
    EXPECT_EQ(path(statement, { "verb" }), "answered");
    EXPECT_EQ(path(statement, { "object", "id" }), "s1.q1");
    EXPECT_EQ(path(statement, { "context", "contextActivities", "parent", "id" }), "quiz1");
    EXPECT_EQ(path(statement, { "context", "contextActivities", "grouping", "id" }), "c1");
    EXPECT_EQ(fieldOf(requests[0], "registration"), "r-9");
    EXPECT_EQ(fieldOf(requests[0], "X-Experience-API-Version"), "(none)");
    // The state request names the learner in "actor" below version 1 and in "agent" from version 1
    // on.
    EXPECT_EQ(learner(requests[1], "actor"), "mailto:learner@example.com Learner");
    EXPECT_EQ(fieldOf(requests[1], "agent"), "(none)");
    EXPECT_EQ(fieldOf(requests[1], "activityId"), "c1");
}

// A 401 reply is final for the queue: nothing more is sent, neither while the dialog is open nor
// after it is closed.
TEST_F(TinCanTest, AnExpiredSessionBlocksTheQueueUntilTheLearnerLeavesForTheLibrary)
{
    // The store answers its first request with 401.
    RecordStore store({ "--reply", "1:401" });
    trustStore(store);
    Atom c = client(config(store));
    callMethod(c, "NotifySlideViewed", { stringAtom("s1"), stringAtom("") });
    callMethod(c, "NotifySlideViewed", { stringAtom("s2"), stringAtom("") });
    ASSERT_TRUE(settle([&] { return !dialogs().empty(); }));
    EXPECT_EQ(dialogs(), std::vector<int> { 9 });
    EXPECT_TRUE(trace.has("ERROR: Error communicating with TinCan API"));
    // A notification during the block is still accepted. It joins s2 in the queue, which explains
    // the length of 2 below.
    callMethod(c, "NotifySlideViewed", { stringAtom("s3"), stringAtom("") });
    pump();
    EXPECT_EQ(store.requests().size(), 1u) << "the queue is blocked";
    EXPECT_EQ(length(get(c, "m_arrMsgQueue")), 2u);
    // The client keeps counting as waiting for an answer, and so no further statement leaves the
    // queue.
    EXPECT_TRUE(flag(c, "m_bWaitingResponse"));
    press(0);
    EXPECT_EQ(libraryShown, 1);
    // Closing the dialog leads to the library but does not release the queue, so the store still
    // has a single request.
    pump();
    EXPECT_EQ(store.requests().size(), 1u);
}

// The order expected at the store is s1 with the error, the background statement, s1 again and
// then s2.
TEST_F(TinCanTest, AServerErrorOffersARetryThatResendsTheSameRequestWhileBackgroundStatementsGoAtOnce)
{
    RecordStore store({ "--reply", "1:500" });
    trustStore(store);
    // This parameter turns on the online service's statements; without it NotifyBackground sends
    // nothing, as the close-down test shows.
    Atom c = client(config(store, 1, { { "zqsupport", "true" } }));
    callMethod(c, "NotifySlideViewed", { stringAtom("s1"), stringAtom("") });
    callMethod(c, "NotifySlideViewed", { stringAtom("s2"), stringAtom("") });
    ASSERT_TRUE(settle([&] { return !dialogs().empty(); }));
    EXPECT_EQ(dialogs(), std::vector<int> { 8 });

    // The app goes to the background while the queue waits for the learner.
    callMethod(c, "NotifyBackground");
    // The second request arrives although the queue is blocked, so the background statement does
    // not go through it.
    ASSERT_TRUE(settle([&] { return store.requests().size() == 2; }));
    Atom background = statementOf(received(store)[1]);
    EXPECT_EQ(path(background, { "verb" }), "background");
    EXPECT_EQ(path(background, { "object", "id" }), "c1");
    EXPECT_EQ(path(background, { "context", "contextActivities", "parent", "id" }), "c1");
    // All of these values come from the stub controller: the elapsed time, 4 slides viewed, the
    // weighted score 80 as 0.8 and the passed status as the text "true".
    EXPECT_EQ(canon(received(store)[1], "result"),
        R"({"duration":"PT1H2M3.45S","extensions":{"http://c1/viewcount":4},"score":{"scaled":0.8},"success":"true"})");
    EXPECT_EQ(length(get(c, "m_arrMsgQueue")), 1u) << "the queue is not touched";

    // Button 1 is the retry; button 0 leads to the library in the test before this one.
    press(1); // "Retry"
    ASSERT_TRUE(settle([&] { return store.requests().size() == 4 && idle(c); }));
    std::vector<Atom> requests = received(store);
    // The resent request keeps its statement id, so a store that had already taken the first one
    // can recognise the repeat.
    EXPECT_EQ(fieldOf(requests[2], "statementId"), fieldOf(requests[0], "statementId")) << "the same request";
    EXPECT_EQ(path(statementOf(requests[3]), { "object", "id" }), "http://c1/s2") << "then the queue goes on";
    EXPECT_EQ(dialogs().size(), 1u);
    EXPECT_EQ(libraryShown, 0);
}

// Closing waits for the queue. The client sends what is left, then the exit statement, and only
// then lets go of its configuration.
TEST_F(TinCanTest, CloseDownDrainsTheQueueThenSendsTheExitAndDestroysTheClient)
{
    // The second request, s2, is answered with 500. That would raise the retry dialog in normal
    // running.
    RecordStore store({ "--reply", "2:500" });
    trustStore(store);
    Atom c = client(config(store, 1, { { "zqsupport", "true" } }));
    // Changed before the client closes; the exit statement must report this status as the text
    // "false".
    toplevel->setPublicProperty(scoring, "ZQStatus", stringAtom("failed"));
    for (const char* slide : { "s1", "s2", "s3" })
        callMethod(c, "NotifySlideViewed", { stringAtom(slide), stringAtom("") });
    // Returns at once. The first statement is in flight and two are queued, so the destruction has
    // to wait for their answers.
    callMethod(c, "DestroyOnComplete");
    EXPECT_FALSE(flag(c, "m_bDestroyed")) << "two statements wait";
    ASSERT_TRUE(settle([&] { return flag(c, "m_bDestroyed"); }));
    std::vector<Atom> requests = received(store);
    ASSERT_EQ(requests.size(), 4u);
    // The log reads s1, s2, s3 and the exit, so the failed s2 was neither sent again nor allowed
    // to hold up s3.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(path(statementOf(requests[i]), { "object", "id" }), "http://c1/s" + std::to_string(i + 1));
    EXPECT_TRUE(dialogs().empty()) << "a failure while draining is skipped";
    Atom exit = statementOf(requests[3]);
    EXPECT_EQ(path(exit, { "verb" }), "exit");
    EXPECT_EQ(path(exit, { "object", "id" }), "c1");
    EXPECT_EQ(path(exit, { "result", "success" }), "false");
    // path() turns a Boolean and a text into the same "false", so the kind of value has to be
    // checked separately.
    EXPECT_TRUE(mvmplus::atomIsString(get(get(exit, "result"), "success"))) << "a text, not a Boolean";
    // The client drops its configuration and its resume data, so a destroyed client can no longer
    // send.
    EXPECT_TRUE(mvmplus::atomIsNull(get(c, "m_oTinCanConfig")));
    EXPECT_EQ(text(get(c, "ResumeData")), "");

    // A late notification is answered with a trace line and sends nothing.
    callMethod(c, "NotifySlideViewed", { stringAtom("s4"), stringAtom("") });
    EXPECT_TRUE(trace.has("ERROR: Tin Can Comm has been Destroyed"));
    pump();
    EXPECT_EQ(store.requests().size(), 4u);

    // Without the online service nothing is sent at the end: the client closes at once.
    Atom plain = client(config(store));
    callMethod(plain, "NotifyBackground");
    callMethod(plain, "DestroyOnComplete");
    // Checked without running the network: with nothing queued and no exit statement to send, the
    // client is destroyed within the call.
    EXPECT_TRUE(flag(plain, "m_bDestroyed"));
    pump();
    EXPECT_EQ(store.requests().size(), 4u);
}

// Four launches of one course share the local store: two without a learner, one with a learner
// that delivers the kept state, and one more that must find nothing left to deliver.
TEST_F(TinCanTest, TheResumeStateOfALaunchWithoutALearnerWaitsBesideItsStatements)
{
    // The store refuses a state request without its learner, as xAPI requires.
    RecordStore store;
    trustStore(store);
    // The null actor leaves the parameter out of the launch altogether.
    Atom anonymous = client(config(store, 1, {}, nullptr));
    int ready = 0;
    countReadyEvents(anonymous, ready);
    callMethod(anonymous, "GetResumeData");
    EXPECT_FALSE(flag(anonymous, "ResumeReady")) << "the answer comes later, as a read's does";
    // The ready event also comes without any request, so a course that waits for it can start.
    ASSERT_TRUE(settle([&] { return flag(anonymous, "ResumeReady"); }));
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(text(get(anonymous, "ResumeData")), "") << "nothing kept yet";
    // Two updates are made and only the later one may be kept, which the next launch shows by
    // reading slide3.
    callMethod(anonymous, "UpdateResumeData", { stringAtom("r1|slide2") });
    callMethod(anonymous, "UpdateResumeData", { stringAtom("r1|slide3") });
    pump();
    EXPECT_TRUE(store.requests().empty());
    EXPECT_TRUE(dialogs().empty());

    // A later launch without a learner reads the kept state.
    Atom again = client(config(store, 1, {}, nullptr));
    // The trace is not cleared between launches, so the two warnings counted below belong to this
    // client and the one before it.
    callMethod(again, "GetResumeData");
    ASSERT_TRUE(settle([&] { return flag(again, "ResumeReady"); }));
    EXPECT_EQ(text(get(again, "ResumeData")), "r1|slide3");
    EXPECT_EQ(std::count(trace.lines.begin(), trace.lines.end(), kNoLearner), 2) << "once per launch";

    // The course's next launch that names a learner writes the latest state first, so its read
    // finds it; the store takes both.
    Atom named = client(config(store));
    callMethod(named, "GetResumeData");
    ASSERT_TRUE(settle([&] { return flag(named, "ResumeReady") && idle(named); }));
    EXPECT_EQ(text(get(named, "ResumeData")), "r1|slide3");
    // The kept state is written before the read is sent. In the other order the read would answer
    // with the store's state from before this launch.
    EXPECT_EQ(store.summaries(), (std::vector<std::string> { "state PUT", "state GET" }));
    std::vector<Atom> requests = received(store);
    ASSERT_EQ(requests.size(), 2u);
    // The text is wrapped in an object with a "data" member, the form in which a read unpacks it
    // again.
    EXPECT_EQ(fieldOf(requests[0], "content"), R"({"data":"r1|slide3"})");
    for (Atom request : requests)
        EXPECT_EQ(learner(request, "agent"), "mailto:learner@example.com Learner");
    EXPECT_TRUE(dialogs().empty());

    // Written once.
    Atom later = client(config(store));
    // No second write may come from this launch, which shows that the kept state is removed once
    // it is delivered.
    callMethod(later, "GetResumeData");
    ASSERT_TRUE(settle([&] { return flag(later, "ResumeReady") && idle(later); }));
    EXPECT_EQ(store.summaries(), (std::vector<std::string> { "state PUT", "state GET", "state GET" }));
}

// Statements are kept per course: those of c1 must survive a launch of c2 and then leave under the
// learner of the next c1 launch.
TEST_F(TinCanTest, StatementsOfALaunchWithoutALearnerWaitForTheNextLaunchOfTheCourseThatNamesOne)
{
    const std::string why = kNoLearner;
    // The store refuses a statement without an actor, as xAPI requires.
    RecordStore store;
    trustStore(store);
    // The online service is switched on so that closing also produces an exit statement, which has
    // to be kept like the others.
    Atom anonymous = client(config(store, 1, { { "zqsupport", "true" } }, nullptr));
    callMethod(anonymous, "NotifyCourseStarted", { mvmplus::falseAtom });
    callMethod(anonymous, "NotifySlideViewed", { stringAtom("s1"), stringAtom("") });
    callMethod(anonymous, "DestroyOnComplete");
    // True without running the network: a kept statement has no answer to wait for, so closing
    // finishes within the call.
    EXPECT_TRUE(flag(anonymous, "m_bDestroyed")) << "the kept exit statement ends the client";
    pump();
    EXPECT_TRUE(store.requests().empty());
    // Three statements were kept, but the warning is traced once.
    EXPECT_EQ(std::count(trace.lines.begin(), trace.lines.end(), why), 1);

    // Another course's launch with a learner leaves them waiting; the next launch of the course
    // sends them with its learner, ahead of its own statements, and the store takes them.
    client(config(store, 1, {}, kActor, "c2"));
    Atom named = client(config(store));
    // This statement is made after the client is built, yet it must come last: the kept ones go
    // ahead of it in the queue.
    callMethod(named, "NotifySlideViewed", { stringAtom("s2"), stringAtom("") });
    ASSERT_TRUE(settle([&] { return store.requests().size() == 4 && idle(named); }));
    EXPECT_EQ(store.summaries(),
        (std::vector<std::string> {
            "attempted http://c1", "experienced http://c1/s1", "exit c1", "experienced http://c1/s2" }));
    // The kept statements had no learner when they were made, so the actor must have been filled
    // in when they were sent.
    for (Atom request : received(store))
        EXPECT_EQ(canon(request, "actor"), kCanonActor);
    EXPECT_TRUE(dialogs().empty()) << "every statement was taken";
    EXPECT_EQ(std::count(trace.lines.begin(), trace.lines.end(), why), 1);

    // Sent once: a later launch has none to send.
    client(config(store));
    // A client with no notifications of its own, so a request arriving now could only be a
    // statement sent for a second time.
    pump();
    EXPECT_EQ(store.requests().size(), 4u);
}

// Each case runs one read against a store with a different state document and expects the ready
// event exactly once, whatever the answer was.
TEST_F(TinCanTest, TheResumeStateIsTheDocumentsDataOrTheWholeAnswerAndTheReadyEventAlwaysComes)
{
    // The script holds the options the store is started with; resume is the text the client must
    // end up with.
    struct Case {
        std::vector<std::string> script;
        const char* resume;
    };
    // A document with a "data" member gives that member's value. Other text, JSON without "data"
    // and broken JSON are all handed over unchanged.
    const Case cases[] = {
        { { "--state", R"({"data": "x"})" }, "x" }, { { "--state", "abc" }, "abc" },
        { { "--state", R"({"other": 1})" }, R"({"other": 1})" },
        { { "--state", R"({"data": "x")" }, R"({"data": "x")" }, // begins with a brace, is no JSON
        { {}, "" }, // 404: no document yet
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.resume);
        // Every case starts a store of its own, so its authority has to be trusted again before
        // the client connects.
        RecordStore store(k.script);
        trustStore(store);
        Atom c = client(config(store, 1, { { "registration", "r-1" } }));
        // A value is planted first, so the empty result of the 404 case proves that the old text
        // was cleared and not merely that none was ever set.
        toplevel->setPublicProperty(c, "m_strResumeData", stringAtom("before"));
        int ready = 0;
        countReadyEvents(c, ready);
        callMethod(c, "GetResumeData");
        // The flag must still be false right after the call, because the answer only arrives once
        // the network runs.
        EXPECT_FALSE(flag(c, "ResumeReady"));
        ASSERT_TRUE(settle([&] { return flag(c, "ResumeReady") && idle(c); }));
        EXPECT_EQ(ready, 1);
        EXPECT_EQ(text(get(c, "ResumeData")), k.resume);
        std::vector<Atom> requests = received(store);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(text(get(requests[0], "path")), "/xapi/activities/state");
        EXPECT_EQ(text(get(requests[0], "method")), "GET");
        EXPECT_EQ(fieldOf(requests[0], "activityId"), "http://c1");
        EXPECT_EQ(learner(requests[0], "agent"), "mailto:learner@example.com Learner");
        EXPECT_EQ(fieldOf(requests[0], "stateId"), "resume");
        EXPECT_EQ(fieldOf(requests[0], "registration"), "r-1");
        EXPECT_EQ(fieldOf(requests[0], "content"), "(none)") << "a read has no content";
        EXPECT_EQ(fieldOf(requests[0], "Authorization"), kAuth);
        EXPECT_TRUE(dialogs().empty());
    }
    // The trace collects the lines of all cases, so this only asks that one of the reads reported
    // it.
    EXPECT_TRUE(trace.has("No Resume data"));
}

// One client writes the state, reads it back, and then has its next read refused.
TEST_F(TinCanTest, TheResumeStateIsWrittenAsADocumentAndAnExpiredSessionStopsTheRead)
{
    // The first two requests are the write and the read that follows it; the third, the second
    // read, is answered with 401.
    RecordStore store({ "--reply", "3:401" });
    trustStore(store);
    Atom c = client(config(store));
    // The read is asked for right after the write and must return what was written, so the two
    // have to reach the store in this order.
    callMethod(c, "UpdateResumeData", { stringAtom("r1|slide3") });
    callMethod(c, "GetResumeData");
    ASSERT_TRUE(settle([&] { return flag(c, "ResumeReady") && idle(c); }));
    EXPECT_EQ(text(get(c, "ResumeData")), "r1|slide3");
    std::vector<Atom> requests = received(store);
    EXPECT_EQ(text(get(requests[0], "method")), "PUT");
    EXPECT_EQ(fieldOf(requests[0], "content"), R"({"data":"r1|slide3"})");
    EXPECT_EQ(fieldOf(requests[0], "registration"), "(none)") << "none was given";

    // The first read left the flag true. It is reset so that the last check can tell whether the
    // refused read set it again.
    toplevel->setPublicProperty(c, "ResumeReady", mvmplus::falseAtom);
    callMethod(c, "GetResumeData");
    ASSERT_TRUE(settle([&] { return !dialogs().empty(); }));
    EXPECT_EQ(dialogs(), std::vector<int> { 9 });
    EXPECT_FALSE(flag(c, "ResumeReady")) << "no ready event after 401";
}

// Every statement of a course's run, launched with an activity id that is an IRI, through the npm
// validator. The forms the client speaks by design are let through: single context activities
// (not arrays), and the online service's exit and background statements (a bare verb, a text
// success).
TEST_F(TinCanTest, TheStatementsOfACourseRunPassTheXapiValidator)
{
    // The validator is an npm package outside this program, so a machine without it skips the test
    // instead of failing it.
    if (!xapiValidatorInstalled())
        GTEST_SKIP() << "node with @learninglocker/xapi-validation is not installed";
    RecordStore store;
    trustStore(store);
    Atom c = client(config(store, 1,
        { { "activity_id", "https://courses.example/c1/" }, { "zqsupport", "true" },
            { "registration", "7c2f3a9e-2d4b-4c1a-9e8f-0a1b2c3d4e5f" } }));
    Atom quiz = parse(R"({"Id":"quiz1","LMSId":"QZ","Survey":false,"Passed":true,"PercentScore":80,"Score":8,)"
                      R"("MaxScore":10})");
    callMethod(c, "NotifyCourseStarted", { mvmplus::falseAtom });
    callMethod(c, "NotifySlideViewed", { stringAtom("s1"), stringAtom("") });
    callMethod(c, "InteractionAnswered", { quiz, question("multipleresponse", R"([{"Choice":"s1.q1.c2"}])") });
    callMethod(c, "InteractionAnswered", { quiz, question("likert", R"([{"Statement":"l.r1","Choice":"l.a"}])") });
    callMethod(c, "NotifyQuizComplete", { quiz });
    callMethod(c, "NotifyViewedComplete", { mvmplus::intAtom(core.get(), 4) });
    callMethod(c, "NotifyCourseComplete", { num(80), mvmplus::trueAtom, mvmplus::falseAtom });
    callMethod(c, "NotifyBackground");
    // The exit statement follows once the queue is empty, so waiting for the destroyed flag covers
    // all the statements before it.
    callMethod(c, "DestroyOnComplete");
    ASSERT_TRUE(settle([&] { return flag(c, "m_bDestroyed"); }));
    std::vector<Atom> requests = received(store);
    // Seven notifications go through the queue, the Likert question giving one statement for its
    // single row. The background and exit statements bring the total to nine.
    ASSERT_EQ(requests.size(), 9u);

    std::vector<std::string> statements;
    for (Atom request : requests)
        statements.push_back(fieldOf(request, "content"));
    std::vector<std::string> lines = xapiValidatorWarnings(statements);
    // One line per statement, in the same order, so that an index names both the warnings and the
    // statement they belong to.
    ASSERT_EQ(lines.size(), requests.size());
    // Accepted for every statement. The set below is accepted only for the exit and background
    // statements, so an ordinary statement with a bare verb still fails.
    const std::set<std::string> byDesign
        = { "statement.context.contextActivities.parent", "statement.context.contextActivities.grouping" };
    const std::set<std::string> onlineService = { "statement.verb", "statement.result.success" };
    for (size_t i = 0; i < lines.size(); ++i) {
        // The kind is read from the statement and not from its position, because the background
        // statement does not wait for its turn in the queue. An ordinary verb is an object and
        // matches neither name.
        std::string verb = path(statementOf(requests[i]), { "verb" });
        bool service = verb == "exit" || verb == "background";
        std::istringstream words(lines[i]);
        // Each line is split at its spaces into single warnings, so an empty line means that the
        // statement has none and nothing is checked.
        for (std::string warning; words >> warning;)
            EXPECT_TRUE(byDesign.count(warning) || (service && onlineService.count(warning)))
                << "statement " << i << ": " << warning << "\n"
                << fieldOf(requests[i], "content");
    }
}

} // namespace
} // namespace tapestry::test
