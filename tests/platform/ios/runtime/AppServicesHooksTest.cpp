// The application-services hooks: rights by sandbox, app: and app-storage: URLs to file URLs and
// relative references against them, the directories and the storage key.

#include "platform/ios/runtime/AppServicesHooks.h"
#include "platform/ios/runtime/CTPlayer.h"
#include "platform/ios/runtime/ORBRuntime.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/services/NativeApplicationObject.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tapestry {
namespace {

// Members are destroyed in reverse order, so the hooks go first, then the origins, the runtime and
// last the heap. The contexts a test makes are its own locals and are gone before any of these.
class AppServicesHooksTest : public ::testing::Test {
protected:
    AppServicesHooksTest()
    {
        // The runtime is started and given its identity before the hooks are built, because their
        // constructor takes the application object and its security context from it.
        runtime.start("/", "/apps/My.app", false);
        runtime.setApplicationIdentity("com.example.my", "");
        runtime.application()->setApplicationVersion("1.2");
        runtime.application()->setApplicationDirectory(std::make_unique<FileObject>("/apps/My.app"));
        // The support folder is passed with its trailing slash, and the storage and runtime
        // folders expected below still have a single slash at that place.
        hooks = std::make_unique<AppServicesHooks>(
            runtime.application(), runtime.applicationSecurityContext(), "/apps/My.app", "/data/Application Support/");
    }
    // A context of the sandbox kind for content at the URL.
    std::unique_ptr<SecurityContext> context(int32_t kind, const char* url)
    {
        // The context receives a bare pointer, so the fixture keeps the origin alive. Holding each
        // one by unique_ptr keeps its address fixed when a later call makes the vector grow.
        origins.push_back(std::make_unique<SecurityOrigin>());
        SecurityOrigin* origin = origins.back().get();
        origin->kind = kind;
        origin->url.set(url);
        return std::make_unique<SecurityContext>(
            &runtime.player()->securityContexts(), runtime.applicationMovie(), url, 23, 1, false, origin, origin);
    }

    tbgc::test::ScopedHeap heap;
    ORBRuntime runtime;
    std::vector<std::unique_ptr<SecurityOrigin>> origins;
    std::unique_ptr<AppServicesHooks> hooks;
};

TEST_F(AppServicesHooksTest, RightsBySandbox)
{
    std::unique_ptr<SecurityContext> application = context(kSandboxApplication, "app:/main.swf");
    std::unique_ptr<SecurityContext> runtimeCode = context(kSandboxRuntime, "app:/lib.swf");
    std::unique_ptr<SecurityContext> remote = context(kSandboxRemote, "http://example.com/a.swf");
    // An empty answer grants the right; a refusal returns the name of the right that was refused.
    // The application sandbox has fileWrite and screen but not clipboardRead, which the runtime
    // sandbox does have.
    EXPECT_EQ(hooks->checkRight("fileWrite", application.get()), std::nullopt);
    EXPECT_EQ(hooks->checkRight("screen", application.get()), std::nullopt);
    EXPECT_EQ(hooks->checkRight("clipboardRead", application.get()), "clipboardRead");
    EXPECT_EQ(hooks->checkRight("clipboardRead", runtimeCode.get()), std::nullopt);
    EXPECT_EQ(hooks->checkRight("window", runtimeCode.get()), std::nullopt);
    EXPECT_EQ(hooks->checkRight("file", remote.get()), "file");
    // Without a context the right is refused, just as for remote content.
    EXPECT_EQ(hooks->checkRight("file", nullptr), "file");
    // The trust flag lets the application object's own context through, and no other.
    hooks->setTrustApplicationContext(true);
    EXPECT_TRUE(hooks->trustApplicationContext());
    EXPECT_EQ(hooks->checkRight("clipboardRead", runtime.applicationSecurityContext()), std::nullopt);
    EXPECT_EQ(hooks->checkRight("file", remote.get()), "file");
}

TEST_F(AppServicesHooksTest, AppUrlsBecomeFileUrlsInsideTheirFolders)
{
    EXPECT_TRUE(AppServicesHooks::matchesAppUrl("APP:/x"));
    EXPECT_TRUE(AppServicesHooks::matchesAppUrl("App-Storage:/x"));
    // The scheme is matched in any letter case, but a slash must follow the colon, so "app:x" is
    // no app URL.
    EXPECT_FALSE(AppServicesHooks::matchesAppUrl("app:x"));
    EXPECT_FALSE(AppServicesHooks::matchesAppUrl("http://x/"));
    EXPECT_EQ(hooks->appUrlToFileUrl("APP:/media/a b.mp3"), "file:///apps/My.app/media/a%20b.mp3");
    // The storage root is the support folder, the application id and "Local Store". The "."
    // segment is dropped and the spaces of the root are escaped as well.
    EXPECT_EQ(hooks->appUrlToFileUrl("app-storage:/notes/./n.txt"),
        "file:///data/Application%20Support/com.example.my/Local%20Store/notes/n.txt");
    // A ".." that would climb above the root fails the whole conversion; it is not cut back to the
    // root.
    EXPECT_EQ(hooks->appUrlToFileUrl("app:/../secret"), std::nullopt);
    EXPECT_EQ(hooks->appUrlToFileUrl("file:///etc/passwd"), std::nullopt);
}

TEST_F(AppServicesHooksTest, RelativeReferencesResolveAgainstAppUrls)
{
    // A leading slash replaces the whole path of the base, and only the scheme is kept.
    EXPECT_EQ(hooks->resolveAgainstAppUrl("/b/c.png", "app:/x/y.swf"), "app:/b/c.png");
    // The base loses its last segment, "e.xml", before the reference is appended; the query stays
    // attached.
    EXPECT_EQ(hooks->resolveAgainstAppUrl("c.png?v=2", "app-storage:/d/e.xml"), "app-storage:/d/c.png?v=2");
    // Dropping "z.swf" leaves /x/y/, ".." leaves /x/, and the rest gives /x/up/c.png. The scheme
    // comes back in lower case although the base had it in capitals.
    EXPECT_EQ(hooks->resolveAgainstAppUrl("../up/c.png", "APP:/x/y/z.swf"), "app:/x/up/c.png");
    // No answer means that the pair is not for these hooks: here the reference has a scheme of its
    // own, and in the next case the base is no app URL.
    EXPECT_EQ(hooks->resolveAgainstAppUrl("http://e.com/c.png", "app:/x/y.swf"), std::nullopt);
    EXPECT_EQ(hooks->resolveAgainstAppUrl("c.png", "http://e.com/y.swf"), std::nullopt);
    // The base has one folder, /x/, so the second ".." would leave the root.
    EXPECT_EQ(hooks->resolveAgainstAppUrl("../../c.png", "app:/x/y.swf"), std::nullopt);
}

TEST_F(AppServicesHooksTest, IdentityDirectoriesAndTheStorageKey)
{
    EXPECT_EQ(hooks->applicationId(), "com.example.my");
    EXPECT_EQ(hooks->applicationVersion(), "1.2");
    EXPECT_EQ(hooks->publisherId(), "");
    EXPECT_EQ(hooks->applicationDirectoryPath(), "/apps/My.app");
    EXPECT_EQ(hooks->runtimeSupportFolder(), "/data/Application Support/Vexor/ORB");
    EXPECT_EQ(hooks->storageRoot(), "/data/Application Support/com.example.my/Local Store");
    EXPECT_EQ(hooks->applicationKey(), std::nullopt);
    // One byte over the limit. The id of 212 bytes below passes the check and gets the "not
    // available" answer instead, as no key is kept here.
    std::string longId(213, 'a');
    EXPECT_EQ(AppServicesHooks::applicationKeyLength(longId.c_str(), ""), AppServicesHooks::kInvalidApplicationId);
    EXPECT_EQ(
        AppServicesHooks::applicationKeyLength(std::string(212, 'a').c_str(), ""), AppServicesHooks::kKeyNotAvailable);
    EXPECT_EQ(AppServicesHooks::applicationKeyLength("my_app", ""), AppServicesHooks::kInvalidApplicationId);
    EXPECT_EQ(AppServicesHooks::applicationKeyLength("", ""), AppServicesHooks::kInvalidApplicationId);
    // A publisher id that passes has 40 hexadecimal digits and then ".1", 42 characters together;
    // "ABC.1" has the ending but too few digits.
    std::string publisher = std::string(40, 'A') + ".1";
    EXPECT_EQ(AppServicesHooks::applicationKeyLength("a.b", publisher.c_str()), AppServicesHooks::kKeyNotAvailable);
    EXPECT_EQ(AppServicesHooks::applicationKeyLength("a.b", "ABC.1"), AppServicesHooks::kInvalidPublisherId);
}

} // namespace
} // namespace tapestry
