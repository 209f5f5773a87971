#pragma once

#include "platform/host/app/AlertHost.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>

namespace tapestry {

// The alerts of the application's extension in a run of the program: each is written to the
// standard error ("tapestry: alert: TITLE: MESSAGE") and answered with the script's next alert
// answer, or with its first button when the script has none left; the caption pressed is written
// too ("tapestry: alert answered: CAPTION"). An alert shown before the frame of the script's next
// answer stays open until that frame.
class ProgramAlertHost final : public AlertHost {
public:
    // answers: how many alert lines the script holds.
    ProgramAlertHost(FILE* log, int32_t answers);

    void show(const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
        Pressed pressed) override;
    // The script's next answer has come: the open alert is answered with it, or the next one to show.
    void answer(int32_t button);
    // A run in a window shows its alerts there: the learner's click answers them.
    using Presenter = std::function<void(const std::string& title, const std::string& message,
        const std::vector<std::string>& buttons, Pressed pressed)>;
    void setPresenter(Presenter presenter) { m_presenter = std::move(presenter); }

private:
    void press(int32_t button);

    FILE* m_log;
    int32_t m_answersToCome;
    std::deque<int32_t> m_answers;
    // The alert waiting for the script's answer.
    std::optional<std::vector<std::string>> m_openButtons;
    Pressed m_pressed;
    Presenter m_presenter;
};

} // namespace tapestry
