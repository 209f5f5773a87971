/*
 * Drives the debugger host prompt and the wait for a debugger connection with scripted alerts and
 * loopback sockets. Both block in a loop that calls back with a number of milliseconds to wait,
 * and the test's callback uses that moment to press a button or connect. The prompt returns the
 * entered text or nothing, the wait a connected descriptor or -1.
 */
#include "platform/ios/runtime/DebuggerPrompts.h"
#include "tests/support/DebuggerTestClient.h"
#include "tests/support/SocketTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace tapestry {
namespace {

// Presses the first alert with the title (when one is open) with the button.
bool pressAlert(ScriptedAlertHost& alerts, const std::string& title, int button)
{
    for (size_t i = 0; i < alerts.shown.size(); ++i) {
        if (alerts.shown[i].title == title)
            return alerts.press(i, button);
    }
    return false;
}

int32_t unusedPort()
{
    LoopbackListener gone;
    return gone.port;
}

} // namespace

TEST(DebuggerPrompts, TheHostPromptGivesTheEnteredTextOnlyWithOk)
{
    struct Case {
        const char* answer;
        int button;
        std::optional<std::string> result;
    };
    // The button is an index into the alert's list: 0 is "Cancel" and 1 is "OK". An empty text
    // gives no result even with "OK".
    const Case cases[] = {
        { "10.0.0.2", 1, std::string("10.0.0.2") },
        { "", 1, std::nullopt },
        { "10.0.0.2", 0, std::nullopt },
    };
    for (const Case& c : cases) {
        ScriptedAlertHost alerts;
        int spins = 0;
        auto result = promptForDebuggerHostText(alerts, c.answer, [&](int32_t ms) {
            EXPECT_EQ(ms, 500);
            ASSERT_EQ(alerts.shown.size(), 1u);
            EXPECT_EQ(alerts.shown[0].title, "Lumen Debugger");
            EXPECT_EQ(alerts.shown[0].buttons, (std::vector<std::string> { "Cancel", "OK" }));
            // The first spin leaves the alert open, so the prompt has to wait a second time before
            // it gets its answer.
            if (++spins == 2)
                alerts.press(0, c.button);
        });
        EXPECT_EQ(result, c.result) << c.answer << " " << c.button;
        EXPECT_EQ(spins, 2);
    }
}

TEST(DebuggerPrompts, TheWaitCountsDownAndEndsInTheNotConnectedAlert)
{
    // Port 0 selects the default port.
    EXPECT_EQ(RemoteDebuggingAlert().setHost("127.0.0.1", 0).port(), 7936);

    ScriptedAlertHost alerts;
    RemoteDebuggingAlert wait;
    const int32_t port = unusedPort();
    wait.setHost("127.0.0.1", port);
    int notConnected = 0;
    int spins = 0;
    int fd = wait.acceptConnectionOrTimeOut(alerts, [&](int32_t ms) {
        EXPECT_EQ(ms, 1000);
        ++spins;
        if (pressAlert(alerts, "Vexor ORB", 0))
            ++notConnected;
    });
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(notConnected, 1);
    EXPECT_EQ(wait.timeOut(), 0);
    const std::vector<std::string>& texts = wait.waitingTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), RemoteDebuggingAlert::waitingText(60));
    // The texts go down by one second at a time: entry 0 shows 60 and entry 58 shows 2.
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(texts[i], RemoteDebuggingAlert::waitingText(int32_t(60 - i)));
    // The loop above would also pass for a short list, so this makes sure the countdown got as far
    // as 2.
    EXPECT_NE(std::find(texts.begin(), texts.end(), RemoteDebuggingAlert::waitingText(2)), texts.end());
    EXPECT_EQ(spins, 61) << "sixty ticks, then the not-connected alert's wait";
    test::DebuggerTestClient late;
    EXPECT_FALSE(late.connect(port)) << "the listening socket closed at the last tick";
}

TEST(DebuggerPrompts, AConnectionAtTheFirstTickEndsTheWait)
{
    ScriptedAlertHost alerts;
    RemoteDebuggingAlert wait;
    const int32_t port = unusedPort();
    wait.setHost("127.0.0.1", port);
    test::DebuggerTestClient debugger;
    int spins = 0;
    // Connects inside the first callback, so the wait ends before a second tick and the alert
    // still shows 60.
    int fd = wait.acceptConnectionOrTimeOut(alerts, [&](int32_t) {
        if (++spins == 1) {
            EXPECT_TRUE(debugger.connect(port));
        }
    });
    // Stops the test on failure, so that the write and the close below never get -1.
    ASSERT_GE(fd, 0);
    EXPECT_EQ(spins, 1);
    ASSERT_EQ(alerts.shown.size(), 1u) << "only the waiting alert";
    EXPECT_EQ(alerts.shown[0].title, "Vexor ORB: Waiting for Connection");
    EXPECT_EQ(alerts.shown[0].message, RemoteDebuggingAlert::waitingText(60));
    // Writing a byte shows that the descriptor is an open connection.
    EXPECT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
}

TEST(DebuggerPrompts, CancelEndsTheWaitAndABusyPortShowsTheListenError)
{
    ScriptedAlertHost alerts;
    RemoteDebuggingAlert wait;
    const int32_t port = unusedPort();
    wait.setHost("127.0.0.1", port);
    int spins = 0;
    // Presses "Cancel" at the third tick, and the spin count shows that no further tick follows.
    int fd = wait.acceptConnectionOrTimeOut(alerts, [&](int32_t) {
        if (++spins == 3)
            pressAlert(alerts, "Vexor ORB: Waiting for Connection", 0);
    });
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(spins, 3);
    EXPECT_TRUE(alerts.shown.empty()) << "no further alert after Cancel";

    // Holds its port while it is in scope, so listening on the same port fails.
    LoopbackListener busy;
    RemoteDebuggingAlert refused;
    refused.setHost("127.0.0.1", busy.port);
    std::string message;
    fd = refused.acceptConnectionOrTimeOut(alerts, [&](int32_t) {
        if (!alerts.shown.empty()) {
            // Copied before the press, because a pressed alert leaves the shown list.
            message = alerts.shown[0].message;
            EXPECT_EQ(alerts.shown[0].title, "Vexor ORB: Listening for Port.");
            EXPECT_EQ(alerts.shown[0].buttons, std::vector<std::string> { "Continue" });
            alerts.press(0, 0);
        }
    });
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(message,
        "The ORB application was unable to listen on the port " + std::to_string(busy.port)
            + ". Please use another port.");
}

} // namespace tapestry
