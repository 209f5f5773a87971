/*
 * Shows modal alerts over a stage and stands between the input source and the receiver beneath it.
 * Alerts wait in a first-in, first-out queue, and the front one is on screen. Painting lays that
 * alert out in stage points and records its button frames, which later touches are tested against,
 * so a touch can hit a button only after a paint. While the queue holds an alert, touches, keys
 * and text stop here; when it is empty they pass to the receiver beneath, if there is one.
 */
#include "platform/ios/app/WindowAlert.h"

#include "platform/ios/view/TextControlPainter.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

namespace {

// The box's look in stage points: its width, margins, the title's and the message's sizes, the
// buttons' height and gap.
constexpr double kBoxWidth = 420, kMargin = 20, kTitleHeight = 28, kButtonHeight = 40, kGap = 12;
constexpr double kTitleSize = 18, kMessageSize = 15, kMessageLineHeight = 20;
// An average glyph's width at the message's size, for the box's height.
constexpr double kAverageGlyph = 7.5;

std::unique_ptr<host::HostTextEditor> control(bool multiline, const host::EditorRect& frame, const std::string& text,
    const char* font, double size, uint32_t color, uint32_t background)
{
    auto made = std::make_unique<host::HostTextEditor>(multiline, nullptr);
    made->typeUtf8(text);
    made->frame = frame;
    made->fontName = font;
    made->fontSize = size;
    made->color = color;
    made->backgroundColor = background;
    made->alignment = 1;
    made->editable = false;
    made->hidden = false;
    return made;
}

// The right and bottom edges are excluded, so rectangles that share an edge never both claim a
// point.
bool inside(const host::EditorRect& rect, double x, double y)
{
    return x >= rect.x && y >= rect.y && x < rect.x + rect.width && y < rect.y + rect.height;
}

} // namespace

WindowAlert::WindowAlert(HostInputReceiver* under, StagePoint stagePoint)
    : m_under(under)
    , m_stagePoint(std::move(stagePoint))
{
}

WindowAlert::~WindowAlert() = default;

void WindowAlert::show(const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
    AlertHost::Pressed pressed)
{
    // An empty button list becomes a single "OK", so a queued alert has at least one button;
    // layOut divides by that count and key subtracts one from it.
    m_queue.push_back(
        { title, message, buttons.empty() ? std::vector<std::string> { "OK" } : buttons, std::move(pressed) });
    // No layout matches a width of 0 on a real stage, so the next paint lays out again even at an
    // unchanged size.
    m_laidWidth = 0;
    if (m_changed)
        m_changed();
}

void WindowAlert::press(int32_t index)
{
    if (m_queue.empty())
        return;
    // The alert leaves the queue before its callback runs, so the callback can call show without
    // disturbing the alert being answered.
    Pending pressedAlert = std::move(m_queue.front());
    m_queue.erase(m_queue.begin());
    m_laidWidth = 0;
    // The old frames go at once; otherwise a touch arriving before the next paint could press a
    // button of the following alert at the old position.
    m_buttonFrames.clear();
    if (m_changed)
        m_changed();
    // An index outside the list counts as the first button.
    if (index < 0 || size_t(index) >= pressedAlert.buttons.size())
        index = 0;
    if (pressedAlert.pressed)
        pressedAlert.pressed(index);
}

// Needs a non-empty queue, since it reads the front alert. The work is skipped while the stage
// size matches the last layout.
void WindowAlert::layOut(double stageWidth, double stageHeight)
{
    if (m_laidWidth == stageWidth && m_laidHeight == stageHeight)
        return;
    m_laidWidth = stageWidth;
    m_laidHeight = stageHeight;
    m_controls.clear();
    m_buttonFrames.clear();
    const Pending& alert = m_queue.front();
    const double width = std::min(kBoxWidth, stageWidth - 2 * kMargin);
    const double textWidth = width - 2 * kMargin;
    // At least one glyph per line keeps the division below valid on a very narrow stage.
    const double perLine = std::max(1.0, std::floor(textWidth / kAverageGlyph));
    // The length is in bytes and one spare line is added: on an 800-point-wide stage the text is
    // 380 wide, giving 50 per line, so 120 bytes make 3 + 1 = 4 lines and a message height of 88.
    const double lines = std::max(1.0, std::ceil(double(alert.message.size()) / perLine) + 1);
    const double messageHeight = lines * kMessageLineHeight + 8;
    const double height = kMargin + kTitleHeight + kGap + messageHeight + kGap + kButtonHeight + kMargin;
    const double left = (stageWidth - width) / 2;
    // A box taller than the stage starts at the top edge, keeping its title in view.
    const double top = std::max(0.0, (stageHeight - height) / 2);
    // The shade, the box, the title and the message.
    m_controls.push_back(control(true, { 0, 0, stageWidth, stageHeight }, "", "Helvetica", 12, 0, 0x80000000));
    auto box = control(true, { left, top, width, height }, "", "Helvetica", 12, 0, 0xFFF4F4F2);
    box->borderWidth = 1;
    box->borderColor = 0xFF9A9A9A;
    m_controls.push_back(std::move(box));
    m_controls.push_back(control(false, { left + kMargin, top + kMargin, textWidth, kTitleHeight }, alert.title,
        "Helvetica-Bold", kTitleSize, 0xFF000000, 0));
    m_controls.push_back(
        control(true, { left + kMargin, top + kMargin + kTitleHeight + kGap, textWidth, messageHeight }, alert.message,
            "Helvetica", kMessageSize, 0xFF222222, 0));
    // The buttons side by side across the box's foot.
    const double count = double(alert.buttons.size());
    // Gaps lie only between buttons: two buttons in 380 points get (380 - 12) / 2 = 184 each.
    const double buttonWidth = (textWidth - kGap * (count - 1)) / count;
    for (size_t i = 0; i < alert.buttons.size(); ++i) {
        const host::EditorRect frame { left + kMargin + double(i) * (buttonWidth + kGap),
            top + height - kMargin - kButtonHeight, buttonWidth, kButtonHeight };
        auto button = control(false, frame, alert.buttons[i], "Helvetica-Bold", kMessageSize, 0xFFFFFFFF, 0xFF2F6DB5);
        button->borderWidth = 1;
        button->borderColor = 0xFF1F4F8A;
        m_controls.push_back(std::move(button));
        // Kept in button order, so a frame's index is the index given to press.
        m_buttonFrames.push_back(frame);
    }
}

void WindowAlert::paint(uint32_t* pixels, int32_t width, int32_t height, int32_t rowWords, double scale)
{
    if (m_queue.empty() || scale <= 0)
        return;
    // Pixels divided by scale give stage points, the unit of the whole layout.
    layOut(width / scale, height / scale);
    std::vector<host::HostTextEditor*> controls;
    for (const auto& made : m_controls)
        controls.push_back(made.get());
    paintTextControls(pixels, width, height, rowWords, controls.data(), int32_t(controls.size()), scale);
}

void WindowAlert::touch(const HostTouch& touch, int32_t touchesDown)
{
    if (m_queue.empty()) {
        if (m_under)
            m_under->touch(touch, touchesDown);
        return;
    }
    double x = 0, y = 0;
    // Only a finished touch can press a button, and its position must first convert to stage
    // points.
    if (touch.phase != HostTouch::Phase::Ended || !m_stagePoint || !m_stagePoint(touch.x, touch.y, x, y))
        return;
    for (size_t i = 0; i < m_buttonFrames.size(); ++i) {
        if (inside(m_buttonFrames[i], x, y)) {
            press(int32_t(i));
            return;
        }
    }
}

void WindowAlert::key(const HostKey& key)
{
    if (m_queue.empty()) {
        if (m_under)
            m_under->key(key);
        return;
    }
    // Enter (and the keypad's) presses the last button, Escape the first.
    if (!key.down)
        return;
    // With a single button both keys give index 0.
    if (key.code == 40 || key.code == 88)
        press(int32_t(m_queue.front().buttons.size()) - 1);
    else if (key.code == 41)
        press(0);
}

void WindowAlert::text(const std::string& utf8)
{
    if (m_queue.empty() && m_under)
        m_under->text(utf8);
}

} // namespace tapestry
