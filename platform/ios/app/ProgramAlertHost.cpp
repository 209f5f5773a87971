/*
 * Logs each alert, then hands it to the presenter when one is set, or settles it from the script.
 * Alerts and script answers may come in either order: an early answer queues in m_answers, while
 * an early alert waits in m_openButtons with its handler in m_pressed until answer() closes it
 * through press().
 */
#include "platform/ios/app/ProgramAlertHost.h"

namespace tapestry {

ProgramAlertHost::ProgramAlertHost(FILE* log, int32_t answers)
    : m_log(log)
    , m_answersToCome(answers)
{
}

void ProgramAlertHost::show(
    const std::string& title, const std::string& message, const std::vector<std::string>& buttons, Pressed pressed)
{
    std::fprintf(m_log, "tapestry: alert: %s: %s\n", title.c_str(), message.c_str());
    if (m_presenter) {
        m_presenter(title, message, buttons, [this, buttons, pressed = std::move(pressed)](int index) {
            if (index >= 0 && size_t(index) < buttons.size())
                std::fprintf(m_log, "tapestry: alert answered: %s\n", buttons[size_t(index)].c_str());
            if (pressed)
                pressed(index);
        });
        return;
    }
    if (m_openButtons) {
        // A second alert while one waits: the first is answered with its first button.
        press(0);
    }
    m_openButtons = buttons;
    m_pressed = std::move(pressed);
    if (!m_answers.empty()) {
        const int32_t button = m_answers.front();
        m_answers.pop_front();
        // No answer is queued and none is still to come, so no later script answer would close
        // this alert.
        press(button);
    } else if (m_answersToCome == 0) {
        press(0);
    }
}

void ProgramAlertHost::answer(int32_t button)
{
    if (m_answersToCome > 0)
        --m_answersToCome;
    if (m_openButtons)
        press(button);
    else
        m_answers.push_back(button);
}

void ProgramAlertHost::press(int32_t button)
{
    // The members are emptied before the handler runs, so a handler that shows another alert finds
    // none open and its new state is not wiped afterwards.
    const std::vector<std::string> buttons = std::move(*m_openButtons);
    m_openButtons.reset();
    // Answer 1 to an alert with a single button falls back to button 0.
    if (button < 0 || size_t(button) >= buttons.size())
        button = 0;
    std::fprintf(
        m_log, "tapestry: alert answered: %s\n", buttons.empty() ? "(no button)" : buttons[size_t(button)].c_str());
    Pressed pressed = std::move(m_pressed);
    m_pressed = nullptr;
    if (pressed)
        pressed(button);
}

} // namespace tapestry
