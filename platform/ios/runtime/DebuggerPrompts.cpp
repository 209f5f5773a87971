/*
 * Shows the alerts of the debugger connection and blocks on each one by calling the given spin
 * function until a button or a tick ends the wait. RemoteDebuggingAlert expects setHost before
 * acceptConnectionOrTimeOut, which opens the listener, shows the waiting alert and calls
 * moveProgressBar after each spin. The ticks count down, poll for a connection and close the
 * listener once the wait is over.
 */
#include "platform/ios/runtime/DebuggerPrompts.h"

#include "runtime/foundation/platform/ListenSocket.h"
#include "runtime/foundation/platform/SocketAddress.h"

#include <cstdio>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

namespace tapestry {

namespace {

// Shows a one-button alert and runs the loop a second at a time until it is pressed.
void showAndWait(AlertHost& alerts, const std::string& title, const std::string& message, const PromptSpin& spin)
{
    auto clicked = std::make_shared<bool>(false);
    alerts.show(title, message, { "Continue" }, [clicked](int) { *clicked = true; });
    // There is no time limit here: spin has to let the alert deliver its press, or the loop never
    // ends.
    while (!*clicked)
        spin(1000);
}

} // namespace

std::optional<std::string> promptForDebuggerHostText(
    AlertHost& alerts, const std::string& answer, const PromptSpin& spin)
{
    // 0 open, 1 OK, 2 Cancel.
    auto buttonState = std::make_shared<int>(0);
    // The callback gets the index in the button list: 0 is Cancel and becomes state 2, 1 is OK and
    // becomes state 1.
    alerts.show(
        "Lumen Debugger", "\n\n", { "Cancel", "OK" }, [buttonState](int index) { *buttonState = index == 0 ? 2 : 1; });
    while (*buttonState == 0)
        spin(500);
    if (*buttonState != 1 || answer.empty())
        return std::nullopt;
    return answer;
}

RemoteDebuggingAlert::RemoteDebuggingAlert()
    : m_buttonClicked(std::make_shared<bool>(false))
{
}

RemoteDebuggingAlert::~RemoteDebuggingAlert() { closeListener(); }

// Needed before each new wait, because acceptConnectionOrTimeOut resets neither the countdown nor
// the Cancel flag.
RemoteDebuggingAlert& RemoteDebuggingAlert::setHost(const std::string& host, int32_t port)
{
    m_host = host;
    m_port = port == 0 ? kDefaultPort : port;
    m_timeOut = kTimeOutSeconds;
    m_timerValid = false;
    m_acceptSocket = -1;
    closeListener();
    *m_buttonClicked = false;
    return *this;
}

std::string RemoteDebuggingAlert::waitingText(int32_t seconds)
{
    char text[160];
    std::snprintf(text, sizeof text,
        "The ORB application is waiting for the debugger to make a connection. This may take upto %d seconds.",
        int(seconds));
    return text;
}

bool RemoteDebuggingAlert::createSocket()
{
    AddressInfoHolder holder;
    // AI_NUMERICHOST admits numeric addresses only, so no name lookup can stall the prompt.
    addrinfo* entry = resolveAddress(
        holder, m_host.c_str(), m_port, AI_PASSIVE | AI_NUMERICHOST, AF_UNSPEC, SOCK_STREAM, IPPROTO_TCP);
    ListenSocket listener;
    if (!entry || !listenSocketBind(listener, entry)) {
        listener.close();
        return false;
    }
    // A blocking accept would hold up the run loop, and with it the Cancel button, until a
    // debugger connected.
    const int flags = ::fcntl(listener.fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(listener.fd, F_SETFL, flags | O_NONBLOCK) != 0 || !listenSocketListen(listener, 1)) {
        listener.close();
        return false;
    }
    m_socket = listener.fd;
    return true;
}

void RemoteDebuggingAlert::closeListener()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}

int RemoteDebuggingAlert::acceptConnectionOrTimeOut(AlertHost& alerts, const PromptSpin& spin)
{
    if (!createSocket()) {
        showListenErrorAlert(alerts, m_port, spin);
        return -1;
    }
    m_texts.push_back(waitingText(m_timeOut));
    std::shared_ptr<bool> clicked = m_buttonClicked;
    alerts.show("Vexor ORB: Waiting for Connection", m_texts.back(), { "Cancel" }, [clicked](int) { *clicked = true; });
    m_timerValid = true;
    while (m_timerValid && !*m_buttonClicked) {
        spin(1000);
        // Cancel is checked again after the spin, so a press during it prevents one more tick from
        // accepting a connection.
        if (*m_buttonClicked)
            break;
        moveProgressBar();
    }
    if (*m_buttonClicked) {
        // Cancel: the wait ends without a further alert.
        m_timerValid = false;
        closeListener();
    }
    if (m_timeOut <= 0 && m_acceptSocket < 0)
        showNotConnectedAlert(alerts, spin);
    // The accepted descriptor is the caller's to close; the destructor closes just the listener.
    return m_acceptSocket;
}

// From 60, the ticks with n = 60 down to 2 each try one accept, which makes 59 tries; the tick
// with n = 1 sets the count to 0 and closes the listener without trying.
void RemoteDebuggingAlert::moveProgressBar()
{
    const int32_t n = m_timeOut;
    m_timeOut = n - 1;
    if (n < 2) {
        m_timerValid = false;
        closeListener();
        return;
    }
    m_texts.push_back(waitingText(n - 1));
    if (m_socket < 0) {
        m_timerValid = false;
        return;
    }
    ListenSocket listener;
    listener.fd = m_socket;
    const int accepted = listenSocketAccept(listener);
    listener.fd = -1;
    // Nobody has connected yet, so the timer stays valid and the next tick tries again.
    if (accepted < 0) {
        m_acceptSocket = -1;
        return;
    }
    m_acceptSocket = accepted;
    m_timerValid = false;
    closeListener();
}

void showListenErrorAlert(AlertHost& alerts, int32_t port, const PromptSpin& spin)
{
    char message[160];
    std::snprintf(message, sizeof message,
        "The ORB application was unable to listen on the port %d. Please use another port.", int(port));
    showAndWait(alerts, "Vexor ORB: Listening for Port.", message, spin);
}

void showNotConnectedAlert(AlertHost& alerts, const PromptSpin& spin)
{
    showAndWait(alerts, "Vexor ORB", "Unable to connect to the debugger.", spin);
}

} // namespace tapestry
