// URLRequest's native half: the privilege of the code that makes a request, the options copied from
// the defaults, the header block, the load URL after useRedirectedURL, and the login credentials.

#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/api/ApiLibrary/Ids/URLRequestDefaults.h"
#include "generated/api/ApiLibrary/Ids/URLRequestHeader.h"
#include "generated/api/ApiLibrary/Objects/URLRequestDefaults.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/URLRequestObject.h"
#include "runtime/net/UrlResolution.h"
#include "runtime/player/PrivilegeHook.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/core/ClassManifest.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <memory>
#include <string>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace Ids = mvmplus::api::ClassNumber;

// The sandbox kind given to the constructor decides what a test's code may do. The context of that
// kind becomes the player's current one, and a request takes its privilege from the current
// context when it is constructed, so the context must be in place before request() is called.
class URLRequests : public test::PlayerCoreTest {
protected:
    explicit URLRequests(int32_t kind = kSandboxRemote)
    {
        const char* url = kind == kSandboxApplication ? "app:/main.mov" : "http://a.example/a.mov";
        origin.kind = kind;
        origin.url.set(kind == kSandboxApplication ? "app:/" : "http://a.example/");
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, url, 13, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(context.get());
    }
    // The player was handed a bare pointer to the context. This body runs before the members are
    // destroyed, so the pointer is cleared while the context still exists.
    ~URLRequests() override { player.securityContexts().setCurrent(nullptr); }

    Atom constant(const char* text) { return mvmplus::stringAtom(core->internConstantString(text)); }
    // Without a URL the constructor gets the null string atom rather than no argument. The object
    // goes through hold() because the caller keeps just a bare pointer, which does not protect it
    // from the reference-count reaper.
    URLRequestObject* request(const char* url = nullptr)
    {
        return static_cast<URLRequestObject*>(
            mvmplus::atomObject(hold(construct(Ids::URLRequest, { url ? constant(url) : mvmplus::nullStringAtom }))));
    }
    void set(Atom object, const char* name, Atom value) { toplevel->setPublicProperty(object, name, value); }
    // Gives the id of the error that the call raises, or -1 when it raises none.
    int32_t errorOf(const std::function<void()>& call) { return errorIdOf(thrownBy(call)); }
    // Replaces the request's headers by URLRequestHeader objects of the pairs.
    void setHeaders(URLRequestObject* made, std::initializer_list<std::pair<const char*, const char*>> pairs)
    {
        // Takes the request's present array, empties it through its length, fills it again and
        // stores it through the setter. The last step matters: storing the array is what makes the
        // request filter it and take out a User-Agent header.
        Atom list = get(made->toAtom(), "requestHeaders");
        set(list, "length", mvmplus::intAtom(core.get(), 0));
        uint32_t index = 0;
        for (const auto& [name, value] : pairs) {
            Atom header = construct(Ids::URLRequestHeader, { constant(name), constant(value) });
            toplevel->setPublicProperty(list, std::to_string(index++).c_str(), header);
        }
        set(made->toAtom(), "requestHeaders", list);
    }
    // The header block, or "error N" for the error it raises.
    std::string block(URLRequestObject* made, bool* contentTypeGiven = nullptr)
    {
        // Stays empty when the call raises an error and also when the request has no header block.
        // The exception is therefore looked at first, and a missing block reads "(none)" to keep
        // it apart from an empty text.
        std::optional<std::string> text;
        mvmplus::Exception* thrown = thrownBy([&] { text = made->buildHeaderText(contentTypeGiven); });
        if (thrown)
            return "error " + std::to_string(errorIdOf(thrown));
        return text ? *text : "(none)";
    }

    // Declared before the context that points to it, and filled before the context is made.
    // Members are destroyed in reverse order, so the context goes first and its origin outlives
    // it.
    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;
};

// Runs its tests as application code, whose requests are privileged: they may use methods such as
// PUT and may set a user agent.
class ApplicationURLRequests : public URLRequests {
protected:
    ApplicationURLRequests()
        : URLRequests(kSandboxApplication)
    {
    }
};

TEST_F(URLRequests, RemoteCodeGetsNoPrivilegeAndTheDefaultOptions)
{
    URLRequestObject* made = request();
    EXPECT_FALSE(made->m_privileged);
    EXPECT_TRUE(made->m_followRedirects && made->m_manageCookies && made->m_useCache && made->m_authenticate);
    EXPECT_EQ(made->m_idleTimeout, 0);
    EXPECT_EQ(text(made->m_userAgent), defaultUserAgentText());
    EXPECT_NE(defaultUserAgentText().find("(iOS; U; en)"), std::string::npos);
    // A user-agent header stays among the headers: only privileged code may set the user agent.
    setHeaders(made, { { "user-AGENT", "custom" } });
    // The length stays 1 because the header is kept as an ordinary one; for privileged code it
    // would leave the list and become the user agent. Reading userAgent is refused here as well,
    // which is why the built-in text above is read from the field m_userAgent.
    EXPECT_EQ(number(get(made->toAtom(), "requestHeaders"), "length"), 1);
    EXPECT_EQ(errorOf([&] { get(made->toAtom(), "userAgent"); }), kErrorApplicationSandboxOnly);

    // Without any context the request is not privileged either.
    player.securityContexts().setCurrent(nullptr);
    EXPECT_FALSE(request()->m_privileged);
}

TEST_F(ApplicationURLRequests, ApplicationCodeIsPrivilegedAndCopiesTheDefaults)
{
    // The defaults are written straight into the class's slots, past the script setters and their
    // sandbox and range checks. The cast gives null if the class object has another type, hence
    // the assertion before the slots are used.
    auto* defaults
        = dynamic_cast<mvmplus::api::generated::URLRequestDefaultsClass*>(toplevel->apiClass(Ids::URLRequestDefaults));
    ASSERT_NE(defaults, nullptr);
    defaults->m_slots._followRedirects = 0;
    defaults->m_slots._useCache = 0;
    defaults->m_slots._idleTimeout = 2500;
    URLRequestObject* made = request("http://a.example/");
    EXPECT_TRUE(made->m_privileged);
    EXPECT_EQ(get(made->toAtom(), "followRedirects"), mvmplus::falseAtom);
    EXPECT_EQ(get(made->toAtom(), "useCache"), mvmplus::falseAtom);
    EXPECT_EQ(number(made->toAtom(), "idleTimeout"), 2500);
    // Later changes of the defaults do not reach the request.
    defaults->m_slots._followRedirects = 1;
    EXPECT_EQ(get(made->toAtom(), "followRedirects"), mvmplus::falseAtom);

    // Any method; the user agent from a header in any case; null restores the built-in one.
    set(made->toAtom(), "method", constant("PUT"));
    EXPECT_EQ(text(get(made->toAtom(), "method")), "PUT");
    // Two headers go in and one stays: User-Agent leaves the list and becomes the userAgent
    // property, so the length is 1 and the text is custom/1.
    setHeaders(made, { { "X-A", "1" }, { "User-Agent", "custom/1" } });
    EXPECT_EQ(number(get(made->toAtom(), "requestHeaders"), "length"), 1);
    EXPECT_EQ(text(get(made->toAtom(), "userAgent")), "custom/1");
    set(made->toAtom(), "userAgent", mvmplus::nullStringAtom);
    EXPECT_EQ(text(get(made->toAtom(), "userAgent")), defaultUserAgentText());
    // As the array's filter: an index without an element leaves the copy; the others keep their order.
    {
        Atom sparse = get(made->toAtom(), "requestHeaders");
        set(sparse, "length", mvmplus::intAtom(core.get(), 0));
        // Elements at 0 and 2 make the array's length 3 with a hole at 1. The copy drops the hole,
        // so its length is 2 and X-B moves from index 2 to index 1.
        toplevel->setPublicProperty(sparse, "0", construct(Ids::URLRequestHeader, { constant("X-A"), constant("1") }));
        toplevel->setPublicProperty(sparse, "2", construct(Ids::URLRequestHeader, { constant("X-B"), constant("2") }));
        set(made->toAtom(), "requestHeaders", sparse);
        Atom kept = get(made->toAtom(), "requestHeaders");
        EXPECT_EQ(number(kept, "length"), 2);
        EXPECT_EQ(text(get(get(kept, "1"), "name")), "X-B");
    }
    // A privileged PUT sends its data.
    set(made->toAtom(), "data", constant("x=1"));
    std::string body;
    EXPECT_TRUE(made->body(body));
    EXPECT_EQ(body, "x=1");
}

TEST_F(URLRequests, TheHeaderBlockIsCheckedAndLimited)
{
    URLRequestObject* made = request("http://a.example/");
    // Starts as true so that the check below shows the call writing false: the content type in the
    // block is the default one, not one that the request was given.
    bool given = true;
    EXPECT_EQ(block(made, &given), "application/x-www-form-urlencoded");
    EXPECT_FALSE(given);
    setHeaders(made, { { "X-A", "1" }, { "X-B", "2" } });
    // The block begins with the bare content type value, and the headers follow in reverse: X-A
    // was stored first and comes last. headerText() gives the same content as lines, with the name
    // Content-Type in front and a line break after the last one.
    EXPECT_EQ(block(made), "application/x-www-form-urlencoded\r\nX-B: 2\r\nX-A: 1");
    EXPECT_EQ(made->headerText(), "Content-Type: application/x-www-form-urlencoded\r\nX-B: 2\r\nX-A: 1\r\n");
    // Names that differ just in case count as one header: the first spelling, X-A, stays, and the
    // later value, 2, wins.
    setHeaders(made, { { "X-A", "1" }, { "x-a", "2" } });
    EXPECT_EQ(block(made), "application/x-www-form-urlencoded\r\nX-A: 2");
    // An empty value is sent as two quotes.
    setHeaders(made, { { "X-A", "" } });
    EXPECT_EQ(block(made), "application/x-www-form-urlencoded\r\nX-A: \"\"");
    set(made->toAtom(), "contentType", constant("text/xml"));
    EXPECT_EQ(block(made, &given), "text/xml\r\nX-A: \"\"");
    EXPECT_TRUE(given);

    const std::string refused = "error " + std::to_string(kErrorRequestHeaderRefused);
    // A blocked name is recognised with an underscore in place of the hyphen, and the sec- prefix
    // in either case. A colon is refused because it would end the name early in the header line.
    for (const char* name : { "Content_Length", "Sec-Fetch-Mode", "sec-x", "Referer", "X:Y" }) {
        setHeaders(made, { { name, "1" } });
        EXPECT_EQ(block(made), refused) << name;
    }
    // A line break in a value would start a new line in the block, and with it another header. The
    // content type is part of the same block, so a line break there is refused too, even beside an
    // ordinary header.
    setHeaders(made, { { "X-A", "line\nfeed" } });
    EXPECT_EQ(block(made), refused);
    set(made->toAtom(), "contentType", constant("text/xml\r\nX: 1"));
    setHeaders(made, { { "X-A", "1" } });
    EXPECT_EQ(block(made), refused);
    set(made->toAtom(), "contentType", mvmplus::nullStringAtom);

    // The limit: 8191 bytes pass, one more is refused.
    const std::string fixed = "application/x-www-form-urlencoded\r\nX-Long: ";
    // The fixed part is 33 bytes of content type, 2 of line break and 8 for the name X-Long with
    // its colon and space, 43 in all, so the value gets 8191 - 43 = 8148 bytes. The sum holds
    // because the content type was set back to null before.
    std::string value(8191 - fixed.size(), 'v');
    setHeaders(made, { { "X-Long", value.c_str() } });
    EXPECT_EQ(block(made).size(), 8191u);
    value += 'v';
    setHeaders(made, { { "X-Long", value.c_str() } });
    EXPECT_EQ(block(made), "error " + std::to_string(kErrorRequestHeadersTooLong));

    set(made->toAtom(), "requestHeaders", mvmplus::nullObjectAtom);
    // A null header list means no block at all, not even the content type, whereas the empty list
    // at the start of the test still gave one.
    EXPECT_EQ(block(made), "(none)");
    EXPECT_EQ(made->headerText(), "");
}

TEST_F(ApplicationURLRequests, PrivilegedRequestsMaySendBlockedNamesButNotBadText)
{
    URLRequestObject* made = request("http://a.example/");
    setHeaders(made, { { "Content_Length", "5" }, { "Sec-Fetch-Mode", "cors" } });
    // The privilege lifts the refusal of names, not the check of the text, so the line feed below
    // is still refused.
    EXPECT_EQ(block(made), "application/x-www-form-urlencoded\r\nSec-Fetch-Mode: cors\r\nContent_Length: 5");
    setHeaders(made, { { "X-A", "line\nfeed" } });
    EXPECT_EQ(block(made), "error " + std::to_string(kErrorRequestHeaderRefused));
}

TEST_F(URLRequests, UseRedirectedUrlMovesTheLoadUrl)
{
    URLRequestObject* source = request("http://a.example/start/a.xml");
    URLRequestObject* made = request("http://a.example/dir/file.txt?q=1");
    const Atom sourceAtom = source->toAtom();
    auto redirect = [&](std::vector<Atom> arguments) { callMethod(made->toAtom(), "useRedirectedURL", arguments); };
    EXPECT_EQ(errorOf([&] { redirect({ sourceAtom }); }), kErrorCallOutOfSequence);

    // Set by hand in place of a load. Without a response URL the source has nothing to hand over,
    // which is the error checked above.
    source->m_responseUrl = "https://b.example/moved/deep/a.xml?x=/y";
    redirect({ sourceAtom, mvmplus::trueAtom });
    EXPECT_EQ(made->loadUrl(), "https://b.example/moved/deep/file.txt?q=1");
    // A null source goes back to the request's own URL.
    redirect({ mvmplus::nullObjectAtom });
    EXPECT_EQ(made->loadUrl(), "http://a.example/dir/file.txt?q=1");
    // The site only: the scheme stays the request's when only one of the two is plain HTTP.
    redirect({ sourceAtom, mvmplus::falseAtom });
    EXPECT_EQ(made->loadUrl(), "http://b.example/dir/file.txt?q=1");
    redirect({ mvmplus::nullObjectAtom });
    redirect({ sourceAtom, mvmplus::falseAtom, constant("dir"), constant("other") });
    EXPECT_EQ(made->loadUrl(), "http://b.example/other/file.txt?q=1");

    URLRequestObject* empty = request();
    EXPECT_EQ(errorOf([&] { callMethod(empty->toAtom(), "useRedirectedURL", { sourceAtom }); }), 2007);
}

TEST_F(URLRequests, CredentialsComeFromTheRequestOrTheStoreByHostAndPort)
{
    // The store is an object whose property names are host texts, with the port added where an
    // entry is for one port. Its values are objects with the properties user and pw.
    mvmplus::BaseObject* store = core->loginCredentials(toplevel);
    auto entry = [&](const char* user, const char* password) {
        Atom made = hold(toplevel->objectClass()->newInstance());
        set(made, "user", constant(user));
        set(made, "pw", constant(password));
        return made;
    };
    set(store->toAtom(), "host.example", entry("plain", "secret"));
    set(store->toAtom(), "host.example:8443", entry("ported", "other"));
    set(store->toAtom(), "blank.example", entry("", "unused"));
    URLRequestObject* made = request("http://host.example/");
    struct Case {
        const char* url;
        const char* user;
    };
    const Case cases[] = {
        { "http://host.example/", "plain" },
        { "https://host.example/", "plain" },
        { "http://host.example:8080/", nullptr },
        { "https://host.example:8443/", "ported" },
        { "http://other.example/", nullptr },
        { "http://blank.example/", nullptr },
    };
    for (const Case& c : cases) {
        // Both outputs start filled, which shows that a lookup without a result empties them
        // instead of leaving old credentials in place.
        std::string user = "stale";
        std::string password = "stale";
        UrlResolution url(c.url);
        EXPECT_EQ(made->getStoredCredentials(url, user, password), c.user != nullptr) << c.url;
        EXPECT_EQ(user, c.user ? c.user : "") << c.url;
        if (!c.user) {
            EXPECT_EQ(password, "") << c.url;
        }
    }
    std::string user;
    std::string password;
    EXPECT_FALSE(made->getOwnCredentials(user, password));
    made->m_user = core->internConstantString("own");
    made->m_password = core->internConstantString("pw");
    EXPECT_TRUE(made->getOwnCredentials(user, password));
    EXPECT_EQ(user + "/" + password, "own/pw");
    made->m_user = nullptr;
    made->m_password = nullptr;
}

TEST(PrivilegeHook, RuntimeCodeHoldsAllApplicationCodeItsListAndOtherCodeNone)
{
    struct Case {
        int32_t kind;
        const char* privilege;
        bool held;
    };
    // The URLs are the same for every row, so the kind and the name alone decide. Names are
    // compared with case: application code holds httpAll but not httpall.
    const Case cases[] = {
        { kSandboxRuntime, "fileWriteResource", true },
        { kSandboxApplication, "httpAll", true },
        { kSandboxApplication, "fileTemp", true },
        { kSandboxApplication, "screen", true },
        { kSandboxApplication, "fileWriteResource", false },
        { kSandboxApplication, "httpall", false },
        { kSandboxLocalTrusted, "httpAll", false },
        { kSandboxRemote, "httpAll", false },
    };
    const PrivilegeHook hook;
    for (const Case& c : cases) {
        SecurityOrigin origin;
        origin.kind = c.kind;
        origin.url.set("app:/");
        SecurityContext context(nullptr, nullptr, "app:/main.mov", 13, 1, false, &origin, &origin);
        EXPECT_EQ(hook.allows(c.privilege, &context), c.held) << c.kind << " " << c.privilege;
    }
    EXPECT_FALSE(hook.allows("httpAll", nullptr));
}

// A worker player's hook with the worker's domain flag gives the application object's own code every
// privilege, whatever its sandbox; other code keeps the phone's rule.
TEST(PrivilegeHook, AWorkersHookWithItsFlagAllowsTheApplicationObjectsOwnCode)
{
    SecurityOrigin remote;
    remote.kind = kSandboxRemote;
    remote.url.set("http://a.example/");
    SecurityContext own(nullptr, nullptr, "http://a.example/w.mov", 13, 1, false, &remote, &remote);
    SecurityContext other(nullptr, nullptr, "http://a.example/o.mov", 13, 1, false, &remote, &remote);
    // Both parts are needed: the flag helps just the context passed with it, and that same context
    // gets nothing from a hook without the flag. The two contexts share one origin, so the origin
    // cannot explain the different answers.
    const PrivilegeHook flagged(true, &own);
    const PrivilegeHook unflagged(false, &own);
    EXPECT_TRUE(flagged.allows("fileWriteResource", &own));
    EXPECT_TRUE(flagged.allows("httpAll", &own));
    EXPECT_FALSE(flagged.allows("httpAll", &other));
    EXPECT_FALSE(unflagged.allows("httpAll", &own));
    EXPECT_FALSE(flagged.allows("httpAll", nullptr));
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// The script half's checks: the method's token pattern, then the native's privilege rule; the digest.
TEST_F(URLRequests, MethodsAndDigestsAreCheckedBeforeTheyAreStored)
{
    URLRequestObject* made = request();
    EXPECT_EQ(text(get(made->toAtom(), "method")), "GET");
    EXPECT_EQ(number(get(made->toAtom(), "requestHeaders"), "length"), 0);
    EXPECT_EQ(get(made->toAtom(), "url"), mvmplus::nullStringAtom);
    struct Case {
        Atom method;
        int32_t error; // 0: stored
    };
    // PUT and Post are well-formed tokens and pass the pattern, then the native refuses them to
    // code without privilege. A trailing space, an empty text or brackets already fail the
    // pattern, with another error.
    const Case cases[] = {
        { constant("get"), 0 },
        { constant("POST"), 0 },
        { constant("PUT"), mvmplus::kErrorParameterNotAccepted },
        { constant("Post"), mvmplus::kErrorParameterNotAccepted },
        { constant("GET "), mvmplus::kErrorInvalidParameter },
        { constant(""), mvmplus::kErrorInvalidParameter },
        { constant("a(b)"), mvmplus::kErrorInvalidParameter },
        { mvmplus::nullStringAtom, mvmplus::kErrorNullParameter },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(text(each.method));
        EXPECT_EQ(errorOf([&] { set(made->toAtom(), "method", each.method); }), each.error ? each.error : -1);
    }
    // The rows share one request. The last accepted method was POST, so the refused rows after it
    // left the stored one alone.
    EXPECT_EQ(text(get(made->toAtom(), "method")), "POST");
    // The first digest is one digit short of 64; the second has 64 characters, but g is not a
    // hexadecimal digit. Neither is stored, so the property is still null.
    EXPECT_EQ(
        errorOf([&] { set(made->toAtom(), "digest", constant(std::string(63, 'a').c_str())); }), kErrorInvalidDigest);
    EXPECT_EQ(errorOf([&] { set(made->toAtom(), "digest", constant((std::string(63, 'a') + "g").c_str())); }),
        kErrorInvalidDigest);
    EXPECT_EQ(get(made->toAtom(), "digest"), mvmplus::nullStringAtom);
}

// Every member of URLRequestDefaults is refused outside the application sandbox, the negative
// timeout's range check included.
TEST_F(URLRequests, TheDefaultsAreRefusedOutsideTheApplicationSandbox)
{
    Atom defaults = toplevel->apiClass(Ids::URLRequestDefaults)->toAtom();
    // The value -1 is out of range too, so this error shows that the sandbox is checked first.
    // Application code gets the range error for the same value.
    EXPECT_EQ(errorOf([&] { set(defaults, "idleTimeout", mvmplus::numberAtom(core.get(), -1)); }),
        kErrorApplicationSandboxOnly);
    EXPECT_EQ(errorOf([&] { get(defaults, "useCache"); }), kErrorApplicationSandboxOnly);
    EXPECT_EQ(errorOf([&] { get(defaults, "userAgent"); }), kErrorApplicationSandboxOnly);
}

TEST_F(ApplicationURLRequests, TheDefaultsReachRequestsMadeAfterwards)
{
    Atom defaults = toplevel->apiClass(Ids::URLRequestDefaults)->toAtom();
    EXPECT_EQ(errorOf([&] { set(defaults, "idleTimeout", mvmplus::numberAtom(core.get(), -1)); }),
        mvmplus::kErrorIndexOutOfBounds);
    EXPECT_EQ(number(defaults, "idleTimeout"), 0);
    // Made before the changes below, so it keeps the cache on, while a request made after them has
    // it off and a timeout of 1500.
    URLRequestObject* before = request();
    set(defaults, "useCache", mvmplus::falseAtom);
    set(defaults, "idleTimeout", mvmplus::numberAtom(core.get(), 1500));
    EXPECT_EQ(get(defaults, "useCache"), mvmplus::falseAtom);
    URLRequestObject* after = request();
    EXPECT_TRUE(before->m_useCache);
    EXPECT_FALSE(after->m_useCache);
    EXPECT_EQ(after->m_idleTimeout, 1500);
    // An empty agent: the getter gives the default one, a new request carries the empty text.
    EXPECT_EQ(text(get(defaults, "userAgent")), defaultUserAgentText());
    set(defaults, "userAgent", constant(""));
    EXPECT_EQ(text(get(defaults, "userAgent")), defaultUserAgentText());
    EXPECT_EQ(text(get(request()->toAtom(), "userAgent")), "");
    set(defaults, "userAgent", mvmplus::nullStringAtom);
    set(defaults, "useCache", mvmplus::trueAtom);
    set(defaults, "idleTimeout", mvmplus::numberAtom(core.get(), 0));

    // Credentials by host as written: the store answers the request's load of that host.
    callStatic(Ids::URLRequestDefaults, "setLoginCredentialsForHost",
        { constant("a.example"), constant("ann"), constant("pw1") });
    callStatic(Ids::URLRequestDefaults, "setLoginCredentialsForHost",
        { constant("a.example"), constant("ann"), constant("pw2") });
    UrlResolution url("http://a.example/x");
    std::string user, password;
    EXPECT_TRUE(request("http://a.example/x")->getStoredCredentials(url, user, password));
    EXPECT_EQ(user + ":" + password, "ann:pw2");
}

} // namespace
} // namespace tapestry
