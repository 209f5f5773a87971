#pragma once

#include "platform/host/app/AlertHost.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tapestry {

// Runs the main run loop for up to the milliseconds while a prompt waits.
using PromptSpin = std::function<void(int32_t ms)>;

// The prompt for the debugger's host: the alert "Lumen Debugger" with Cancel and OK. The host's alert
// windows have no text field, so the entered text is the given answer (the --debug-host setting, or
// what a scripted alert host stands for). OK with a text gives the text; Cancel, or OK with an empty
// text, gives none.
std::optional<std::string> promptForDebuggerHostText(
    AlertHost& alerts, const std::string& answer, const PromptSpin& spin);

// The wait for a debugger to connect to the listening port (7936 for 0): the waiting alert counts the
// seconds down from 60 and tries to accept once a second; Cancel ends the wait, the time running out
// shows the not-connected alert, a port that cannot be listened on the listen-error alert.
class RemoteDebuggingAlert {
public:
    static constexpr int32_t kDefaultPort = 7936;
    static constexpr int32_t kTimeOutSeconds = 60;

    RemoteDebuggingAlert();
    ~RemoteDebuggingAlert();
    RemoteDebuggingAlert(const RemoteDebuggingAlert&) = delete;
    RemoteDebuggingAlert& operator=(const RemoteDebuggingAlert&) = delete;

    RemoteDebuggingAlert& setHost(const std::string& host, int32_t port);
    // The accepted descriptor, or -1.
    int acceptConnectionOrTimeOut(AlertHost& alerts, const PromptSpin& spin);
    // The timer's tick, once a second.
    void moveProgressBar();

    int32_t port() const { return m_port; }
    int32_t timeOut() const { return m_timeOut; }
    // The waiting texts in the order they were shown (the host's alerts cannot change their text).
    const std::vector<std::string>& waitingTexts() const { return m_texts; }
    static std::string waitingText(int32_t seconds);

private:
    bool createSocket();
    void closeListener();

    std::string m_host;
    int32_t m_port = kDefaultPort;
    int32_t m_timeOut = kTimeOutSeconds;
    bool m_timerValid = false;
    int m_socket = -1;
    int m_acceptSocket = -1;
    // Set by the alert's button, which may be pressed after this object is gone.
    std::shared_ptr<bool> m_buttonClicked;
    std::vector<std::string> m_texts;
};

void showListenErrorAlert(AlertHost& alerts, int32_t port, const PromptSpin& spin);
void showNotConnectedAlert(AlertHost& alerts, const PromptSpin& spin);

} // namespace tapestry
