// The native side of the application's extension through the runtime's extension interface: its
// entry points and function table, alerts and their answers, the backup mark, the system version
// test, the network status by reachability flags, and arguments that are missing or mistyped.

#include "platform/ios/extension/ZORUtilsExtension.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tapestry {
namespace {

using Value = ExtensionValue;

// Installs a host made of test doubles, then runs the extension's initializer to obtain the two
// functions that every context here is built from. The host is set process-wide through setHost,
// not per context, so a test can replace it while a context lives.
class ZORUtilsNative : public ::testing::Test {
protected:
    ZORUtilsNative()
    {
        zorutils::Host host;
        host.alerts = &alerts;
        host.systemVersion = "9.3";
        // Reads the member at the time of the call, so a test changes the network by assigning
        // flags, without setting the host again.
        host.reachabilityFlags = [this] { return flags; };
        host.log = [this](const std::string& line) { logLines.push_back(line); };
        zorutils::setHost(host);
        auto initializer = reinterpret_cast<ExtInitializer>(
            findExtensionEntryPoint(zorutils::linkedEntryPoints(), "ExtInitializer"));
        EXPECT_NE(initializer, nullptr);
        // Starts as a non-null value so that the null check below proves the initializer wrote to
        // it.
        void* data = reinterpret_cast<void*>(1);
        initializer(&data, &contextInitializer, &contextFinalizer);
        EXPECT_EQ(data, nullptr);
    }
    // The host holds a pointer to alerts and lambdas that capture this fixture; replacing it keeps
    // them from being used once the fixture is gone.
    ~ZORUtilsNative() override { zorutils::setHost({}); }
    std::unique_ptr<ExtensionContextCore> newContext()
    {
        return std::make_unique<ExtensionContextCore>(values, contextInitializer, contextFinalizer, nullptr, "");
    }
    // Both button labels are passed whatever the count, so the count alone decides how many
    // buttons appear.
    std::vector<Value> alertArguments(int32_t count)
    {
        return { Value::ofString("Title"), Value::ofString("Message"), Value::ofInt(count), Value::ofString("OK"),
            Value::ofString("Retry") };
    }
    // Takes the pending events out of the context, so each call sees only what was posted since
    // the previous one. Every event must carry the given code; the levels come back in posting
    // order.
    static std::vector<std::string> levels(ExtensionContextCore& context, const char* code)
    {
        std::vector<std::string> out;
        for (const ExtensionStatusEvent& event : context.takeStatusEvents()) {
            EXPECT_EQ(event.code, code);
            out.push_back(event.level);
        }
        return out;
    }

    PlainExtensionValues values;
    ScriptedAlertHost alerts;
    uint32_t flags = 0;
    std::vector<std::string> logLines;
    ExtContextInitializer contextInitializer = nullptr;
    ExtContextFinalizer contextFinalizer = nullptr;
};

TEST_F(ZORUtilsNative, TheEntryPointsGiveTheFourFunctionsAndTheFinalizerFreesThem)
{
    EXPECT_NE(findExtensionEntryPoint(zorutils::linkedEntryPoints(), "ExtFinalizer"), nullptr);
    EXPECT_EQ(findExtensionEntryPoint(zorutils::linkedEntryPoints(), "ExtOther"), nullptr);
    // Compares the whole log, so it has to come before a context adds lines of its own.
    EXPECT_EQ(logLines, (std::vector<std::string> { "Entering ExtInitializer()", "Exiting ExtInitializer()" }));
    auto context = newContext();
    for (const char* name : { "ErrorMsg", "SetFolderDoNotBackUp", "IsDocumentsFolderSafe", "GetNetworkStatus" })
        EXPECT_TRUE(context->hasFunction(name)) << name;
    auto missing = values.call(*context, "PostBackground", { Value::ofString("data"), Value::ofString("url") });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), ExtensionContextCore::CallFailure::NoSuchFunction);
    context->dispose(); // the table is freed here: the sanitizer run finds a leak otherwise
    EXPECT_EQ(logLines.back(), "Exiting ContextFinalizer()");
    // The name is one the context knew before, so the failure comes from the disposal and not from
    // the lookup.
    auto disposed = values.call(*context, "GetNetworkStatus", {});
    ASSERT_FALSE(disposed);
    EXPECT_EQ(disposed.error(), ExtensionContextCore::CallFailure::Disposed);
}

TEST_F(ZORUtilsNative, AlertsShowTheirButtonsAndAnswerThroughTheirOwnContext)
{
    auto context = newContext();
    struct Case {
        int32_t count;
        size_t buttons;
    };
    // Only a count of 2 gives two buttons; 0 and 3 fall back to one. The last button is pressed
    // each time, so the level is its index: "1" with two buttons, "0" with one.
    for (Case c : { Case { 2, 2 }, Case { 1, 1 }, Case { 0, 1 }, Case { 3, 1 } }) {
        (void)values.call(*context, "ErrorMsg", alertArguments(c.count));
        // One alert in every round also shows that the press of the round before removed its
        // alert.
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.shown[0].title, "Title");
        EXPECT_EQ(alerts.shown[0].message, "Message");
        EXPECT_EQ(alerts.shown[0].buttons.size(), c.buttons) << "count " << c.count;
        EXPECT_EQ(alerts.shown[0].buttons[0], "OK");
        EXPECT_TRUE(context->takeStatusEvents().empty()) << "nothing until a button is pressed";
        alerts.press(0, static_cast<int>(c.buttons) - 1);
        EXPECT_EQ(levels(*context, "EVT_ALERT_CLOSED"), (std::vector<std::string> { c.buttons == 2 ? "1" : "0" }));
    }

    // Two alerts open at once, shown by two contexts: each answers through its own.
    auto other = newContext();
    (void)values.call(*context, "ErrorMsg", alertArguments(2));
    (void)values.call(*other, "ErrorMsg", alertArguments(2));
    // The first press removes the first alert and the second moves up to index 0, so the next
    // press answers the other context's alert with button 0.
    alerts.press(0, 1);
    alerts.press(0, 0);
    EXPECT_EQ(levels(*context, "EVT_ALERT_CLOSED"), (std::vector<std::string> { "1" }));
    EXPECT_EQ(levels(*other, "EVT_ALERT_CLOSED"), (std::vector<std::string> { "0" }));

    // An alert whose context went away answers nowhere.
    (void)values.call(*other, "ErrorMsg", alertArguments(1));
    other.reset();
    // The press still finds the open alert, but its answer must not end up in the context that
    // remains.
    EXPECT_TRUE(alerts.press(0, 0));
    EXPECT_TRUE(context->takeStatusEvents().empty());
}

TEST_F(ZORUtilsNative, TheBackupMarkIsAUserAttributeOrMinusOneWhereRefused)
{
    char pattern[] = "/tmp/zor-backup-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    std::string folder = pattern;
    auto context = newContext();
    (void)values.call(*context, "SetFolderDoNotBackUp", { Value::ofString(folder) });
    std::vector<std::string> answer = levels(*context, "EVT_BACKUP_ATTR_RESULT");
    ASSERT_EQ(answer.size(), 1u);
    char value = 0;
    // Whether the folder takes user attributes depends on the file system, so both answers are
    // accepted, but the attribute itself must agree: one byte of value 1 after "0", nothing
    // readable after "-1".
    ssize_t read = ::getxattr(folder.c_str(), zorutils::kBackupAttribute, &value, 1);
    if (answer[0] == "0") {
        EXPECT_EQ(read, 1);
        EXPECT_EQ(value, 1);
    } else {
        EXPECT_EQ(answer[0], "-1") << "refused by this file system";
        EXPECT_LT(read, 0);
    }
    (void)values.call(*context, "SetFolderDoNotBackUp", { Value::ofString(folder + "/missing/folder") });
    EXPECT_EQ(levels(*context, "EVT_BACKUP_ATTR_RESULT"), (std::vector<std::string> { "-1" }));
    (void)values.call(*context, "SetFolderDoNotBackUp", {});
    EXPECT_EQ(levels(*context, "EVT_BACKUP_ATTR_RESULT"), (std::vector<std::string> { "-1" })) << "no path";
    std::filesystem::remove_all(folder);
}

TEST_F(ZORUtilsNative, TheDocumentsFolderIsSafeFromSystemVersion501)
{
    auto context = newContext();
    struct Case {
        const char* version;
        const char* level;
    };
    // The parts compare as numbers: as text, "10.0" would sort before "5.0.1". "5.0" lacks the
    // third part and counts as older, and an empty version is not safe.
    for (Case c :
        { Case { "5.0.1", "true" }, Case { "5.0", "false" }, Case { "4.3.5", "false" }, Case { "5.1", "true" },
            Case { "10.0", "true" }, Case { "5.0.10", "true" }, Case { "9.3", "true" }, Case { "", "false" } }) {
        // Replaces the whole host while the context lives, so the version must be read at each
        // call. No reachability function is set, as this loop doesn't ask for the network status.
        zorutils::Host host;
        host.alerts = &alerts;
        host.systemVersion = c.version;
        host.log = [](const std::string&) {};
        zorutils::setHost(host);
        (void)values.call(*context, "IsDocumentsFolderSafe", {});
        EXPECT_EQ(levels(*context, "EVT_DOCUMENTS_SAFE_RESULT"), (std::vector<std::string> { c.level })) << c.version;
    }
}

TEST_F(ZORUtilsNative, TheNetworkStatusFollowsTheReachabilityFlags)
{
    auto context = newContext();
    struct Case {
        uint32_t flags;
        int32_t status;
    };
    // Without 0x2 the status is 0, even with 0x40000 set. With 0x2 it is 1, or 2 when 0x40000 is
    // added. Adding 0x4 brings it down to 0, 0x20 beside it restores 1, and 0x10 on top gives 0
    // again.
    for (Case c : { Case { 0x40002, 2 }, Case { 0x2, 1 }, Case { 0x6, 0 }, Case { 0x26, 1 }, Case { 0x36, 0 },
             Case { 0x0, 0 }, Case { 0x40000, 0 } }) {
        flags = c.flags;
        auto result = values.call(*context, "GetNetworkStatus", {});
        ASSERT_TRUE(result);
        ASSERT_EQ(result->kind, Value::Kind::Int);
        EXPECT_EQ(result->number, c.status) << std::hex << c.flags;
    }
    // Belongs to the last case of the loop, 0x40000, so reordering the cases would change this
    // line.
    EXPECT_EQ(logLines.back(), "Reachability Flag Status: W- ------- networkStatusForFlags");
    flags = 0x2;
    (void)values.call(*context, "GetNetworkStatus", {});
    EXPECT_EQ(logLines.back(), "Reachability Flag Status: -R ------- networkStatusForFlags");
}

TEST_F(ZORUtilsNative, ArgumentsAreNeverReadPastTheArrayAndMistypedOnesReadEmpty)
{
    auto context = newContext();
    (void)values.call(*context, "ErrorMsg", {});
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, "");
    // Even without arguments the alert keeps one button, with an empty label, so it can still be
    // closed.
    EXPECT_EQ(alerts.shown[0].buttons, (std::vector<std::string> { "" }));
    alerts.press(0, 0);
    (void)values.call(
        *context, "ErrorMsg", { Value::ofInt(7), Value::ofString("m"), Value::ofString("2"), Value::ofString("A") });
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, "") << "a number is no text";
    EXPECT_EQ(alerts.shown[0].buttons, (std::vector<std::string> { "A" })) << "a text is no count";
    alerts.press(0, 0);
    // The events of both presses were left pending and are taken together here.
    EXPECT_EQ(levels(*context, "EVT_ALERT_CLOSED"), (std::vector<std::string> { "0", "0" }));

    // Outside a call the interface refuses to make objects or read handles.
    ExtObject object = nullptr;
    EXPECT_EQ(ExtInt32ToObject(1, &object), EXT_NO_CALL);
    int32_t number = 0;
    // The handle is made from a real value, so the refusal is due to no call being in progress.
    EXPECT_EQ(ExtObjectToInt32(values.make(Value::ofInt(3)), &number), EXT_NO_CALL);
    EXPECT_EQ(ExtPostStatusEvent(nullptr, reinterpret_cast<const uint8_t*>("c"), reinterpret_cast<const uint8_t*>("l")),
        EXT_BAD_ARGUMENT);
}

} // namespace
} // namespace tapestry
