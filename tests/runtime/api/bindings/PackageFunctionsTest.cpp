// The platform API's package-level functions: the multi-byte escapes, random bytes, class aliases,
// the authoring-only commands and navigateToURL with the request object it reads.
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/api/ApiLibrary/Ids/URLRequestHeader.h"
#include "generated/api/ApiLibraryScripts.h"
#include "generated/player/PlayerErrorIds.h"
#include "platform/host/net/ProxyServer.h"
#include "runtime/api/natives/URLRequestObject.h"
#include "runtime/api/natives/URLStreamObject.h"
#include "runtime/net/LocalURLStreamProvider.h"
#include "runtime/net/URLStream.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/URLRequest.h"
#include "runtime/player/UrlVariables.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "tests/platform/host/net/LoopbackHttpServer.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/support/CurlPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace tapestry {
namespace {

namespace native = mvmplus::api::native;

// Tests call the native functions directly as C++ functions, with a receiver atom as first
// argument, so script call dispatch and argument conversion take no part. A failure points at the
// function itself.
class PackageFunctions : public test::PlayerCoreTest {
protected:
    // The functions find the toplevel through their receiver; any object of the toplevel serves.
    mvmplus::Atom receiver() { return newHeldDispatcher()->toAtom(); }
};

// The escape works byte by byte on UTF-8 text: letters pass, and other bytes become a percent sign
// and two upper-case hex digits. It escapes more than encodeURIComponent does, which leaves "~"
// and "_" alone.
TEST_F(PackageFunctions, MultiByteEscapes)
{
    mvmplus::Atom self = receiver();
    EXPECT_EQ(text(native::lumen_utils_escapeMultiByte(self, string("a ~"))), "a%20%7E");
    // The accented letter is two bytes in UTF-8, C3 and A9, so it gives two escapes, and the
    // underscore gives %5F.
    EXPECT_EQ(text(native::lumen_utils_escapeMultiByte(self, string("\xC3\xA9_"))), "%C3%A9%5F");
    // A null string is neither refused nor passed on as null: the result is the nine-letter text
    // "undefined".
    EXPECT_EQ(text(native::lumen_utils_escapeMultiByte(self, nullptr)), "undefined");
    // Malformed escapes are dropped, not copied. In "%41%4" the first escape gives "A" and the one
    // cut short at the end of the text vanishes together with its digit.
    EXPECT_EQ(text(native::lumen_utils_unescapeMultiByte(self, string("%41%4"))), "A");
    // The first character that is no hex digit ends the escape and is swallowed with it: "%z"
    // goes, and the rest, "z1", is read as plain text.
    EXPECT_EQ(text(native::lumen_utils_unescapeMultiByte(self, string("%zz1"))), "z1");
    EXPECT_EQ(text(native::lumen_utils_unescapeMultiByte(self, string("%C3%A9t"))), "\xC3\xA9t");
}

// The free functions behind the escapes run here without a player. The first flag selects the
// system code page over UTF-8, and the number given to the unescape is the content version.
TEST(MultiByteText, CodePageRulesByContentVersion)
{
    // The system code page (Mac Roman): 0x8E is e-acute.
    EXPECT_EQ(escapeMultiByteText("\xC3\xA9", true), "%8E");
    // ASCII letters come out unescaped with the code page too, so only the accented letter above
    // shows which encoding was used.
    EXPECT_EQ(escapeMultiByteText("plain", true), "plain");
    // The expected text is split in two literals because a hex escape in C++ takes as many hex
    // digits as follow: written in one piece, the "A" would be read as part of \xA9. Before an "x"
    // or a "t", as in other expectations here, no split is needed.
    EXPECT_EQ(unescapeMultiByteText("%8E%41x", true, 9),
        "\xC3\xA9"
        "Ax");
    EXPECT_EQ(unescapeMultiByteText("%8Ex", true, 10), "\xC3\xA9x");
    // Without the code page the unescaped byte is stored as it is, even though 0x8E alone is not
    // valid UTF-8. The result may therefore be no well-formed text.
    EXPECT_EQ(unescapeMultiByteText("%8E", false, 10), "\x8E");
    // Here the bad digit comes second: "%4z" is dropped whole and "!" stays. With "%zz1" above the
    // bad digit comes first, so one character fewer is lost.
    EXPECT_EQ(unescapeMultiByteText("%4z!", false, 10), "!");
    EXPECT_EQ(unescapeMultiByteText("a%", false, 10), "a");
}

// The counts stand at the edges of the accepted range: 0, the largest allowed, 1024, and the first
// refused, 1025.
TEST_F(PackageFunctions, RandomBytesUpTo1024)
{
    mvmplus::Atom self = receiver();
    // A count of zero gives null, not an empty byte array, so a caller has to test the result
    // before using it.
    EXPECT_EQ(native::lumen_crypto_generateRandomBytes(self, 0), nullptr);
    mvmplus::ByteArrayObject* bytes = nullptr;
    // thrownBy gives null when the call raises nothing. The result leaves the lambda through the
    // captured variable, which stays null after an exception; the assertion that follows stops the
    // test before the buffer is read.
    EXPECT_EQ(thrownBy([&] { bytes = native::lumen_crypto_generateRandomBytes(self, 1024); }), nullptr);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes->buffer().length(), 1024u);
    mvmplus::Exception* thrown = thrownBy([&] { native::lumen_crypto_generateRandomBytes(self, 1025); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassError));
    EXPECT_EQ(errorIdOf(thrown), 2004);
}

// Both commands raise the same IllegalOperationError whatever arguments they get, so content that
// calls them has to be ready to catch it.
TEST_F(PackageFunctions, AuthoringCommandsAlwaysThrow)
{
    mvmplus::Atom self = receiver();
    // Both calls are made while the list is built, before the loop body first runs. The body then
    // checks the two exceptions in turn.
    for (mvmplus::Exception* thrown : { thrownBy([&] { native::vexor_utils_TBExecute(self, string("a")); }),
             thrownBy([&] { native::vexor_utils_TBEndCommand(self, true, string("b")); }) }) {
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassIllegalOperationError));
        EXPECT_EQ(errorIdOf(thrown), 2013);
    }
}

// The receiver doubles as the object asked about. The same object is asked before and after the
// registration, which shows that the alias is looked up at the time of the call and not fixed when
// the object is made.
TEST_F(PackageFunctions, AliasNamesOfTheClassOrItsBase)
{
    mvmplus::Atom self = receiver();
    // Null and undefined have no class to look up; both give null and raise nothing.
    EXPECT_EQ(native::lumen_utils_getAliasName(self, mvmplus::nullObjectAtom), nullptr);
    EXPECT_EQ(native::lumen_utils_getAliasName(self, mvmplus::undefinedAtom), nullptr);
    mvmplus::ClassClosure* dispatchers = toplevel->apiClass(mvmplus::api::ClassNumber::EventDispatcher);
    EXPECT_EQ(native::lumen_utils_getAliasName(self, self), nullptr);
    toplevel->registerClassAlias(string("events.Dispatcher"), dispatchers);
    EXPECT_EQ(text(native::lumen_utils_getAliasName(self, self)), "events.Dispatcher");
}

// A stage display that records the outline colours it is given.
class OutlineDisplay final : public PlayerDisplay {
public:
    void repaint() override { }
    void setRedrawRegionColor(uint32_t argb, bool erase) override
    {
        colors.push_back(argb);
        erases.push_back(erase);
    }
    // Both lists grow by one entry in each call of setRedrawRegionColor, so the same index in the
    // two lists belongs to the same call.
    std::vector<uint32_t> colors;
    std::vector<bool> erases;
};

TEST_F(PackageFunctions, RedrawRegionsAreOutlinedOpaqueAndErasedWhenSwitchedOff)
{
    // The player takes ownership of the display when the stage is attached. The raw pointer taken
    // beforehand is the way back to the recorded calls, and it is good for as long as the player
    // keeps that stage.
    auto made = std::make_unique<OutlineDisplay>();
    OutlineDisplay* display = made.get();
    player.attachStage(std::move(made), std::make_unique<test::FakeMovie>());
    mvmplus::Atom self = receiver();
    native::lumen_profiler_showRedrawRegions(self, true, 0x00FF00);
    EXPECT_TRUE(player.showRedrawRegions);
    // The outlines are on at this point, so switching them off asks for an erase. The colour's top
    // byte is replaced, not kept: 0x12345678 arrives as 0xFF345678.
    native::lumen_profiler_showRedrawRegions(self, false, 0x12345678);
    EXPECT_FALSE(player.showRedrawRegions);
    // The outlines are already off. The new colour still reaches the display, but without an
    // erase, since nothing drawn has to go.
    native::lumen_profiler_showRedrawRegions(self, false, 0xFF0000);
    // The parentheses around the expected vector are needed: the preprocessor would otherwise take
    // the commas between the braces for separators of macro arguments.
    EXPECT_EQ(display->colors, (std::vector<uint32_t> { 0xFF00FF00u, 0xFF345678u, 0xFFFF0000u }));
    // Only switching shown outlines off repaints the stage.
    EXPECT_EQ(display->erases, (std::vector<bool> { false, true, false }));
}

TEST_F(PackageFunctions, EnterDebuggerWithoutADebuggerDoesNothing)
{
    mvmplus::Atom self = receiver();
    EXPECT_EQ(thrownBy([&] { native::lumen_debugger_enterDebugger(self); }), nullptr);
}

// Tests built on this fixture run as remote content of version 10 from a.example, because the
// checks on requests and navigation depend on the player's current security context. The policy
// files used further down name that host.
class NavigationFunctions : public PackageFunctions {
protected:
    NavigationFunctions()
    {
        // The context comes from the player's own table, which is handed the content's URL and the
        // request. Making it current is what gives the native calls a caller to judge.
        SecurityContextTable::Request request;
        request.version = 10;
        request.usesBytecodeVm = true;
        request.requestedKind = 1;
        player.securityContexts().setCurrent(player.securityContexts().findOrCreate("http://a.example/m.swf", request));
    }
    // The destructor body runs before the members are destroyed. Clearing the current context here
    // keeps the player, which lives in the base class and goes last, from pointing at
    // m_application after that is freed.
    ~NavigationFunctions() override { player.securityContexts().setCurrent(nullptr); }

    // Application content, which may open any scheme.
    SecurityContext* applicationContext()
    {
        // Built on first use and kept, so repeated calls return the same context. It is
        // constructed directly, outside the player's table, with an origin filled in by hand, and
        // the fixture owns it.
        if (!m_application) {
            m_applicationOrigin.kind = kSandboxApplication;
            m_applicationOrigin.isApplication = true;
            m_applicationOrigin.url.set("app:/");
            m_application = std::make_unique<SecurityContext>(&player.securityContexts(), nullptr, "app:/m.swf", 10, 1,
                false, &m_applicationOrigin, &m_applicationOrigin);
        }
        return m_application.get();
    }
    // Declared before m_application, which is given its address: members are destroyed in reverse
    // order, so the origin outlives the context.
    SecurityOrigin m_applicationOrigin;
    std::unique_ptr<SecurityContext> m_application;

    // Texts handed to constructors and setters are interned: the argument lists live where the
    // collector does not look.
    mvmplus::Atom constant(const char* text) { return mvmplus::stringAtom(core->internConstantString(text)); }
    // Runs the script constructor. A null pointer is passed on as a null string atom, which makes
    // a request whose URL is null, a different case from an empty URL; navigateToURL answers it
    // with 2007.
    URLRequestObject* request(const char* url)
    {
        return static_cast<URLRequestObject*>(mvmplus::atomObject(
            construct(mvmplus::api::ClassNumber::URLRequest, { url ? constant(url) : mvmplus::nullStringAtom })));
    }
    // Writes through the public property, so the script-visible setter runs with its checks, and a
    // refused value shows up as an exception that errorOf can catch.
    void set(mvmplus::Atom object, const char* name, mvmplus::Atom value)
    {
        toplevel->setPublicProperty(object, name, value);
    }
    // The error id a call raises, -1 when it raises none.
    int32_t errorOf(const std::function<void()>& call) { return errorIdOf(thrownBy(call)); }
};

// Setters are tried with good values first and bad ones after, so that each refusal can also be
// seen to leave the earlier value in place.
TEST_F(NavigationFunctions, ARequestChecksItsMethodAndDigestAndRefusesNetworkOptions)
{
    URLRequestObject* made = request("http://a.example/page.html");
    mvmplus::Atom atom = made->toAtom();
    EXPECT_EQ(text(get(atom, "url")), "http://a.example/page.html");
    EXPECT_EQ(text(get(atom, "method")), "GET");
    // A fresh request already has an array of headers, with nothing in it. Other tests add a
    // header by writing its element "0".
    EXPECT_EQ(number(get(atom, "requestHeaders"), "length"), 0);
    EXPECT_EQ(get(atom, "digest"), mvmplus::nullStringAtom);
    set(atom, "method", constant("post"));
    EXPECT_EQ(text(get(atom, "method")), "post");
    // Not a method token: 2004; a token other than GET or POST without the privilege: 2008.
    EXPECT_EQ(errorOf([&] { set(atom, "method", constant("GE T")); }), 2004);
    // "PUT" is a well-formed token and so passes the first check, failing only on privilege.
    // "Post" fails the same way: the lower-case "post" was accepted, but a mix of cases does not
    // count as POST.
    EXPECT_EQ(errorOf([&] { set(atom, "method", constant("PUT")); }), 2008);
    EXPECT_EQ(errorOf([&] { set(atom, "method", constant("Post")); }), 2008);
    EXPECT_EQ(errorOf([&] { set(atom, "method", mvmplus::nullStringAtom); }), 2007);
    // Five refused values in a row, among them null, would show here if a setter stored its value
    // before checking it.
    EXPECT_EQ(text(get(atom, "method")), "post");

    set(atom, "digest", constant(std::string(64, 'a').c_str()));
    // The digest takes 64 hex digits and reads back in upper case, so comparisons with the text
    // that was set must allow for the change.
    EXPECT_EQ(text(get(atom, "digest")), std::string(64, 'A'));
    EXPECT_EQ(errorOf([&] { set(atom, "digest", constant(std::string(63, 'a').c_str())); }), kErrorInvalidDigest);
    // Right length, wrong character: 63 good digits and a "g" test the digit check apart from the
    // length check in the case before.
    EXPECT_EQ(
        errorOf([&] { set(atom, "digest", constant((std::string(63, 'a') + "g").c_str())); }), kErrorInvalidDigest);
    // The two refused digests have not removed the valid one. Only a null does that, as the next
    // step shows.
    EXPECT_TRUE(made->hasDigest());
    set(atom, "digest", mvmplus::nullStringAtom);
    EXPECT_FALSE(made->hasDigest());

    // For remote content even reading these options raises the error, not just setting them. The
    // option's name is printed with a failure, since the five share one expectation.
    for (const char* option : { "followRedirects", "userAgent", "useCache", "idleTimeout", "authenticate" })
        EXPECT_EQ(errorOf([&] { get(atom, option); }), kErrorApplicationSandboxOnly) << option;
    // A negative timeout is refused by the setter with 2006, a different answer from the one the
    // getter gave for the same option.
    EXPECT_EQ(errorOf([&] { set(atom, "idleTimeout", mvmplus::numberAtom(core.get(), -1)); }), 2006);

    // GET data follows the URL's own query; a POST sends it as the body.
    set(atom, "url", constant("http://a.example/q?x=1"));
    set(atom, "data", constant("y=2"));
    set(atom, "method", constant("GET"));
    // The data is joined on with no separator when the URL already has a query: "x=1" and "y=2"
    // become "x=1y=2". A script that wants two parameters has to supply the "&" itself.
    EXPECT_EQ(made->loadUrl(), "http://a.example/q?x=1y=2");
    std::string body;
    // body reports by its return value whether there is anything to send. With GET the data is
    // already in the URL, so it returns false.
    EXPECT_FALSE(made->body(body));
    set(atom, "method", constant("POST"));
    EXPECT_EQ(made->loadUrl(), "http://a.example/q?x=1");
    EXPECT_TRUE(made->body(body));
    EXPECT_EQ(body, "y=2");
}

// The current context, the gesture and the queue are shared state here. Refused calls are checked
// both by their error and by the queue, which must stay empty.
TEST_F(NavigationFunctions, NavigateToUrlQueuesTheWindowNavigationAfterItsChecks)
{
    mvmplus::Atom self = receiver();
    URLRequestObject* page = request("http://a.example/page.html");
    // Remote content opens windows only for the user.
    EXPECT_EQ(errorOf([&] { native::lumen_net_navigateToURL(self, page, nullptr); }), 2193);
    // The refusal happens before anything is queued, so there is no entry to take back.
    EXPECT_EQ(player.urlRequests().head, nullptr);
    // The scope has to exist and then be marked before the player counts the calls as the user's.
    // It lasts to the end of the test, so the refusals further down have other causes than a
    // missing gesture.
    CorePlayer::UserGestureScope gesture(&player);
    player.markUserGesture();
    // Kept so that the remote context can be put back after the application context has had its
    // turn.
    SecurityContext* remote = player.securityContexts().current();
    EXPECT_EQ(thrownBy([&] { native::lumen_net_navigateToURL(self, page, nullptr); }), nullptr);
    URLRequest* queued = player.urlRequests().head;
    ASSERT_NE(queued, nullptr);
    EXPECT_EQ(queued->url, "http://a.example/page.html");
    // A null window name is turned into "_blank".
    EXPECT_EQ(queued->target, "_blank");
    EXPECT_EQ(queued->flags, URLRequest::kGet);
    EXPECT_TRUE(queued->userInitiated);
    // Emptied so that the check at the end of the test speaks only of the calls that follow.
    player.urlRequests().clear();

    // A missing request and a request without a URL both count as a null parameter, 2007.
    EXPECT_EQ(errorOf([&] { native::lumen_net_navigateToURL(self, nullptr, nullptr); }), 2007);
    EXPECT_EQ(errorOf([&] { native::lumen_net_navigateToURL(self, request(nullptr), nullptr); }), 2007);
    // The blank in front is deliberate: the scheme is still recognised behind it, so padding the
    // URL does not get round the check.
    URLRequestObject* link = request(" asfunction:f,x");
    // Remote content never opens an "asfunction:" URL: its scheme is none of the user's; content that
    // may open any scheme is refused it as a networking URL.
    EXPECT_EQ(errorOf([&] { native::lumen_net_navigateToURL(self, link, nullptr); }), 2193);
    // Application content passes the scheme check that stopped the remote content, and so reaches
    // the later check, which answers with an error of its own.
    player.securityContexts().setCurrent(applicationContext());
    EXPECT_EQ(errorOf([&] { native::lumen_net_navigateToURL(self, link, nullptr); }), kErrorAsfunctionNetworking);
    player.securityContexts().setCurrent(remote);
    URLRequestObject* signedRequest = request("http://a.example/page.html");
    set(signedRequest->toAtom(), "digest", constant(std::string(64, '0').c_str()));
    // The request accepts a digest, but navigation cannot use one, so the refusal comes from this
    // call and not from the setter.
    EXPECT_EQ(errorOf([&] { native::lumen_net_navigateToURL(self, signedRequest, nullptr); }), kErrorDigestUnsupported);
    // A header beyond the simple ones, or a content type other than the three of a form.
    URLRequestObject* custom = request("http://a.example/page.html");
    mvmplus::Atom header
        = construct(mvmplus::api::ClassNumber::URLRequestHeader, { constant("X-Custom"), constant("1") });
    // The header goes into the array the request already holds, under the index written as the
    // property name "0".
    toplevel->setPublicProperty(toplevel->getPublicProperty(custom->toAtom(), "requestHeaders"), "0", header);
    // "X-Custom" is refused at once, even for the content's own host. "Accept", used in the policy
    // tests, lets the call return and waits for the target's policy instead.
    EXPECT_EQ(errorOf([&] { native::lumen_net_navigateToURL(self, custom, nullptr); }), kErrorSandboxNonSimpleHeaders);
    URLRequestObject* typed = request("http://a.example/page.html");
    set(typed->toAtom(), "contentType", constant("application/json"));
    EXPECT_EQ(errorOf([&] { native::lumen_net_navigateToURL(self, typed, core->internConstantString("_self")); }),
        kErrorSandboxNonSimpleHeaders);
    EXPECT_EQ(player.urlRequests().head, nullptr);
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// A transfer that records the URLs it opens and ends at once.
std::vector<std::string>* sentUrls = nullptr;
// Stands in for the network: opening it notes the request in the list sentUrls points to and
// reports completion straight away. The list must be set before a transfer opens, because open
// uses the pointer unchecked.
class SentTransfer final : public URLStreamTransfer {
public:
    using URLStreamTransfer::URLStreamTransfer;
    bool open(const URLStreamRequest& request) override
    {
        sentUrls->push_back(request.method + " " + request.url + " " + request.body);
        // Completion is reported from inside open, before it returns, and only if there is a
        // client to tell.
        if (URLStreamCallback* target = client())
            target->complete();
        return true;
    }
};

TEST_F(NavigationFunctions, SendToUrlSendsTheRequestAndDropsTheAnswer)
{
    std::vector<std::string> sent;
    // The lambda that makes the transfers captures nothing, so they find this list through the
    // namespace-level pointer.
    sentUrls = &sent;
    player.platformServices().urlStreamTransfer
        = [](ASyncPlayer* owner, URLStreamCallback* client) -> URLStreamTransfer* {
        return new SentTransfer(owner, client);
    };
    mvmplus::Atom self = receiver();
    URLRequestObject* ping = request("http://a.example/ping");
    set(ping->toAtom(), "method", constant("POST"));
    set(ping->toAtom(), "data", constant("n=1"));
    EXPECT_EQ(thrownBy([&] { native::lumen_net_sendToURL(self, ping); }), nullptr);
    // The messages are drained before the list is read, so that work the send left in the player's
    // queue is done.
    player.drainAsyncMessages(1000);
    EXPECT_EQ(sent, (std::vector<std::string> { "POST http://a.example/ping n=1" }));

    EXPECT_EQ(errorOf([&] { native::lumen_net_sendToURL(self, nullptr); }), 2007);
    URLRequestObject* custom = request("http://a.example/ping");
    mvmplus::Atom header
        = construct(mvmplus::api::ClassNumber::URLRequestHeader, { constant("X-Custom"), constant("1") });
    toplevel->setPublicProperty(toplevel->getPublicProperty(custom->toAtom(), "requestHeaders"), "0", header);
    EXPECT_EQ(errorOf([&] { native::lumen_net_sendToURL(self, custom); }), kErrorSandboxNonSimpleHeaders);
    player.drainAsyncMessages(1000);
    // Still the one entry from before: neither the null request nor the one with the custom header
    // opened a transfer.
    EXPECT_EQ(sent.size(), 1u);
    // The list is a local of this test, so the pointer must not outlive it.
    sentUrls = nullptr;
}

TEST_F(NavigationFunctions, SendToUrlSendsHeadersToAnotherSiteOnlyWhereItsPolicyLetsThem)
{
    std::vector<std::string> sent;
    sentUrls = &sent;
    // The sends are recorded; the policy files load in process.
    player.platformServices().urlStreamTransfer
        = [](ASyncPlayer* owner, URLStreamCallback* client) -> URLStreamTransfer* {
        // The client's type tells the two kinds of transfer apart. Requests made by the stream
        // object's client are recorded, and the rest, the policy files, are answered from the
        // in-memory URLs.
        if (dynamic_cast<URLStreamObjectClient*>(client))
            return new SentTransfer(owner, client);
        return new LocalURLStreamProvider(owner, client);
    };
    // The policy names the content's host, a.example, and the single header Accept. Only b.example
    // gets such a file; c.example has none.
    const std::string policy = "<cross-domain-policy><allow-http-request-headers-from domain=\"a.example\" "
                               "headers=\"Accept\"/></cross-domain-policy>";
    InMemoryUrls::put("http://b.example/crossdomain.xml", std::vector<uint8_t>(policy.begin(), policy.end()));
    mvmplus::Atom self = receiver();
    auto send = [&](const char* url, bool withHeader) {
        URLRequestObject* ping = request(url);
        if (withHeader) {
            mvmplus::Atom header = construct(
                mvmplus::api::ClassNumber::URLRequestHeader, { constant("Accept"), constant("text/plain") });
            set(get(ping->toAtom(), "requestHeaders"), "0", header);
        }
        // The call raises nothing in all three cases. A send that is later denied by policy just
        // never goes out, and the script gets no exception for it.
        EXPECT_EQ(thrownBy([&] { native::lumen_net_sendToURL(self, ping); }), nullptr) << url;
    };
    // Without custom headers a send needs no permission; with them it waits for the site's policy.
    send("http://c.example/plain", false);
    send("http://c.example/headers", true);
    send("http://b.example/headers", true);
    player.drainAsyncMessages(1000);
    // The policy files have not been serviced yet, so both sends with a header are still held
    // back.
    EXPECT_EQ(sent, (std::vector<std::string> { "GET http://c.example/plain " }));
    // Loading a policy takes several steps, each of which may leave messages for the next. Ten
    // rounds is a ceiling chosen to be ample, not an exact count.
    for (int i = 0; i < 10; ++i) {
        player.policyFiles().service();
        player.drainAsyncMessages(1000);
    }
    EXPECT_EQ(sent, (std::vector<std::string> { "GET http://c.example/plain ", "GET http://b.example/headers " }));
    // The in-memory URLs are reached through static functions, not through the player, so the
    // entry is taken out again for the tests that follow.
    InMemoryUrls::remove("http://b.example/crossdomain.xml");
    sentUrls = nullptr;
}

// The same over HTTP on loopback, through the libcurl provider: a send with custom headers to a site
// that grants them in its policy file goes out with them once the file has been read; to a site
// without one it never goes out.
TEST_F(NavigationFunctions, SendToUrlWithHeadersGoesOutOnLoopbackOnceThePolicyFileGrantsThem)
{
    // Returns the handler for one server. The flag is captured by value, so each handler keeps its
    // own; without a policy, the request for /crossdomain.xml falls through to the 404.
    auto serve = [](bool withPolicy) {
        return [withPolicy](const test::HttpRequestSeen& seen) {
            if (seen.target == "/crossdomain.xml" && withPolicy)
                return test::HttpReply::make(200,
                    "<cross-domain-policy><allow-http-request-headers-from domain=\"a.example\" "
                    "headers=\"Accept-Language\"/></cross-domain-policy>",
                    "Content-Type: text/x-cross-domain-policy\r\n");
            if (seen.target == "/ping")
                return test::HttpReply::make(200, "ok");
            return test::HttpReply::make(404, "");
        };
    };
    test::LoopbackHttpServer granting(serve(true));
    test::LoopbackHttpServer silent(serve(false));
    // The player is given this object's address, so it has to stay alive until releasePlayer at
    // the end of the test.
    ProxyServer proxies;
    useCurl(player, &proxies);
    mvmplus::Atom self = receiver();
    // Interned constants keep the text they are given: it lives as long as the test.
    const std::string urls[] = { granting.url("/ping"), silent.url("/ping") };
    for (const std::string& url : urls) {
        URLRequestObject* ping = request(url.c_str());
        mvmplus::Atom header
            = construct(mvmplus::api::ClassNumber::URLRequestHeader, { constant("Accept-Language"), constant("fr") });
        set(get(ping->toAtom(), "requestHeaders"), "0", header);
        EXPECT_EQ(thrownBy([&] { native::lumen_net_sendToURL(self, ping); }), nullptr);
    }
    // Picks the pings out of what a server has seen and returns their Accept-Language values, so
    // one comparison checks the number of pings and the header together. Requests for the policy
    // file are left out.
    auto pings = [](const test::LoopbackHttpServer& server) {
        std::vector<std::string> languages;
        for (const test::HttpRequestSeen& seen : server.requests()) {
            if (seen.target == "/ping")
                languages.push_back(seen.header("Accept-Language"));
        }
        return languages;
    };
    // Stops at the first ping. If none comes it gives up after 500 rounds, which is at least a
    // second of sleeping.
    for (int i = 0; i < 500 && pings(granting).empty(); ++i) {
        player.policyFiles().service();
        CurlURLStreamProvider::service(&player, 5);
        player.drainAsyncMessages(1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(pings(granting), std::vector<std::string> { "fr" });
    // A send that must not happen gives no signal to wait for, so the player is run for another 50
    // rounds to give a wrong one time to show.
    for (int i = 0; i < 50; ++i) {
        player.policyFiles().service();
        CurlURLStreamProvider::service(&player, 5);
        player.drainAsyncMessages(1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(pings(silent).empty());
    // Rules out an empty result for the wrong reason: the server was reached and asked, and still
    // got no ping.
    EXPECT_FALSE(silent.requests().empty()) << "its policy file was asked for";
    CurlURLStreamProvider::releasePlayer(&player);
}

TEST_F(NavigationFunctions, NavigationSchemesFollowTheSandboxKindAndTheUserAction)
{
    SecurityContextTable::Request local;
    local.version = 10;
    local.usesBytecodeVm = true;
    local.requestedKind = 1;
    // Case rows hold plain pointers to the two contexts, both of which come from the player's
    // table.
    SecurityContext* remote = player.securityContexts().current();
    SecurityContext* file = player.securityContexts().findOrCreate("file:///courses/m.swf", local);
    ASSERT_NE(file, nullptr);
    // Stops the test here if the file URL did not give the local-with-file sandbox, because the
    // last three rows rest on it.
    ASSERT_EQ(file->getSandboxType(), kSandboxLocalWithFile);
    struct Case {
        SecurityContext* context;
        const char* url;
        bool userAction;
        bool allowed;
    };
    for (const Case& each : {
             Case { remote, "http://b.example/", false, false },
             Case { remote, "http://b.example/", true, true },
             Case { remote, "HTTPS://b.example/", true, true },
             Case { remote, "mailto:someone@b.example", true, true },
             Case { remote, "ftp://b.example/", true, false },
             Case { remote, "file:///etc/passwd", true, false },
             // A relative URL is made absolute against the content first.
             Case { remote, "next.html", true, true },
             Case { file, "file:///courses/next.html", false, false },
             Case { file, "file:///courses/next.html", true, true },
             Case { file, "http://b.example/", true, false },
         })
        EXPECT_EQ(player.isSchemeAllowedForKind(each.url, each.context, each.userAction), each.allowed)
            << each.url << " " << each.context->getSandboxType() << " " << each.userAction;
    // Without a context nothing can be granted, so even an http URL with a user action is refused.
    EXPECT_FALSE(player.isSchemeAllowedForKind("http://b.example/", nullptr, true));
}

TEST_F(NavigationFunctions, TheUserActionLastsWhileItsEventIsHandled)
{
    EXPECT_FALSE(player.inUserGesture());
    {
        // The inner block ends the scope before the last check: its destructor is what takes the
        // mark away again.
        CorePlayer::UserGestureScope gesture(&player);
        player.markUserGesture();
        EXPECT_TRUE(player.inUserGesture());
    }
    EXPECT_FALSE(player.inUserGesture());
}

TEST_F(NavigationFunctions, NavigationWithHeadersWaitsForTheTargetSitesPolicy)
{
    // The policy files load in process.
    player.platformServices().urlStreamTransfer
        = [](ASyncPlayer* owner, URLStreamCallback* client) -> URLStreamTransfer* {
        return new LocalURLStreamProvider(owner, client);
    };
    const std::string policy = "<cross-domain-policy><allow-http-request-headers-from domain=\"a.example\" "
                               "headers=\"Accept\"/></cross-domain-policy>";
    InMemoryUrls::put("http://b.example/crossdomain.xml", std::vector<uint8_t>(policy.begin(), policy.end()));
    mvmplus::Atom self = receiver();
    // Without the gesture the calls would fail with 2193 before the headers were looked at.
    CorePlayer::UserGestureScope gesture(&player);
    player.markUserGesture();
    auto navigate = [&](const char* url, bool withHeader) {
        URLRequestObject* page = request(url);
        if (withHeader) {
            mvmplus::Atom header = construct(
                mvmplus::api::ClassNumber::URLRequestHeader, { constant("Accept"), constant("text/plain") });
            set(get(page->toAtom(), "requestHeaders"), "0", header);
        }
        // A navigation that has to wait returns normally, and so does one that the policy later
        // denies.
        EXPECT_EQ(thrownBy([&] { native::lumen_net_navigateToURL(self, page, nullptr); }), nullptr) << url;
    };
    // Follows the linked list from its head, so the URLs come out in queue order.
    auto queuedUrls = [&] {
        std::vector<std::string> urls;
        for (URLRequest* each = player.urlRequests().head; each; each = each->next)
            urls.push_back(each->url);
        return urls;
    };
    // Without headers beyond the content type a navigation is queued at once; with them it waits for
    // the site's policy, and only the site that grants the header gets it.
    navigate("http://c.example/plain", false);
    navigate("http://c.example/headers", true);
    navigate("http://b.example/headers", true);
    EXPECT_EQ(queuedUrls(), (std::vector<std::string> { "http://c.example/plain" }));
    for (int i = 0; i < 10; ++i) {
        player.policyFiles().service();
        player.drainAsyncMessages(1000);
    }
    // The navigation to c.example with a header is missing although it was asked for before the
    // one to b.example: a request without a grant does not hold up those behind it.
    EXPECT_EQ(queuedUrls(), (std::vector<std::string> { "http://c.example/plain", "http://b.example/headers" }));
    player.urlRequests().clear();
    InMemoryUrls::remove("http://b.example/crossdomain.xml");
}

} // namespace
} // namespace tapestry
