#pragma once

#include "runtime/services/PlatformWebView.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tapestry {

// Error ids of native text input.
inline constexpr int32_t kStageTextDisposed = 3694;
// The edge value of a stage text's view port while none is set: the empty-rectangle marker as a
// double.
inline constexpr double kStageTextUnsetEdge = 134217727.0;
inline constexpr int32_t kStageTextUnsetPort = 0x7ffffff;

// The compatibility bits native text input reads.
inline constexpr uint32_t kStageTextVisibleFlag = 0x100000;
inline constexpr uint32_t kStageTextStrictMaxCharsFlag = 0x800000;
inline constexpr uint32_t kStageTextClearKeyboardRectFlag = 0x2000000;
inline constexpr uint32_t kStageTextSelectAllFlag = 0x8000000;
inline constexpr uint32_t kStageTextAlwaysDeactivateFlag = 0x80000000;

// The enumerated string properties of a stage text, with their names, stored codes and the
// platform control's values.
enum class StageTextChoice : int32_t { kReturnKeyLabel, kTextAlign, kSoftKeyboardType, kAutoCapitalize };

// The stored code of a name (compared exactly); none for a name outside the table.
std::optional<int32_t> stageTextChoiceCode(StageTextChoice choice, std::string_view name);
// The name of a stored code; a code outside the table reads as the table's fallback ("default",
// "start" or "none").
const char* stageTextChoiceName(StageTextChoice choice, int32_t code);
// The platform control's value of a stored code (the fallback's for a code outside the table).
int32_t stageTextSystemValue(StageTextChoice choice, int32_t code);
// The clear button's mode: "never" 0, "whileEditing" 1, "unlessEditing" 2, "always" 3, anything
// else 1.
int32_t stageTextClearButtonMode(std::string_view name);

// The view-port setter's checks of a script rectangle: 0, 2004 for a value that is not finite, lies
// on the unset marker or gives a negative size, 2006 for an edge outside -8192 to 8191.
int32_t stageTextViewPortCheck(double x, double y, double width, double height);

// The property values a stage text keeps for its control.
struct StageTextCache {
    enum Flag : uint32_t {
        kAutoCorrect = 1u << 2,
        kBorder = 1u << 3,
        kBackground = 1u << 4,
        kBold = 1u << 5,
        kItalic = 1u << 6,
        kVisible = 1u << 7,
    };
    uint32_t flags = 0;
    int32_t maxChars = 0;
    int32_t softKeyboardType = 0;
    int32_t autoCapitalize = 0;
    int32_t returnKeyLabel = 0;
    uint32_t backgroundColor = 0xFFFFFFFF;
    uint32_t borderColor = 0xFF000000;
    uint32_t color = 0xFF000000;
    int32_t textAlign = 4;
    std::optional<std::string> fontFamily;
    std::optional<std::string> locale;
    int32_t fontSize = 0;

    bool has(Flag flag) const { return (flags & flag) != 0; }
    void set(Flag flag, bool on) { flags = on ? (flags | flag) : (flags & ~static_cast<uint32_t>(flag)); }
};

// What a platform text control tells the script object it stands for. Each call becomes script
// events (inside the player's entry bracket).
class CoreStageTextClient {
public:
    virtual ~CoreStageTextClient() = default;
    // Editing began (true) or ended (false).
    virtual void focusIn(bool began) = 0;
    virtual void change() = 0;
    // Before editing begins; true when script prevented it.
    virtual bool softKeyboardActivating() = 0;
    // The keyboard is shown; its rectangle in device pixels.
    virtual void softKeyboardActivate(const WebViewPort& keyboard) = 0;
    // The keyboard went: "userTriggered" or "contentTriggered" (null stands for the latter).
    virtual void softKeyboardDeactivate(const char* triggerType) = 0;
    // A key of the control ("keyDown" when down); true when script prevented it.
    virtual bool keyEvent(uint32_t charCode, uint32_t keyCode, bool down) = 0;
    // The control was placed.
    virtual void complete() = 0;
    // The running content's compatibility flags.
    virtual uint32_t compatibilityFlags() = 0;
};

// The platform side of one stage text: the property values (its cache), the restrict string, the
// view port and the stage's last scale, and the control it drives. Platform code: no operation
// throws.
class PlatformStageText {
public:
    explicit PlatformStageText(CoreStageTextClient* client)
        : m_client(client)
    {
    }
    virtual ~PlatformStageText() = default;
    PlatformStageText(const PlatformStageText&) = delete;
    PlatformStageText& operator=(const PlatformStageText&) = delete;

    CoreStageTextClient* client() const { return m_client; }
    void clearClient() { m_client = nullptr; }
    StageTextCache& cache() { return m_cache; }
    const StageTextCache& cache() const { return m_cache; }
    // The view port in stage pixels, each edge kStageTextUnsetPort until one is placed.
    const WebViewPort& viewPort() const { return m_viewPort; }
    double stageScale() const { return m_stageScale; }
    bool hasRestrict() const { return m_hasRestrict; }
    const std::u16string& restrictText() const { return m_restrictText; }
    bool mouseFocusChangePrevented() const { return m_mouseFocusChangePrevented; }
    void setMouseFocusChangePrevented(bool on) { m_mouseFocusChangePrevented = on; }

    // A new restrict string (null: none); the control takes a new filter.
    void setRestrict(const std::u16string* text);

    virtual bool editable() = 0;
    virtual void setEditable(bool on) = 0;
    virtual std::u16string text() = 0;
    virtual void setText(const std::u16string& text) = 0;
    virtual void setClearButton(const std::string& mode) = 0;
    // The font, size and colour again from the cache and the stage's scale.
    virtual void applyFont() = 0;
    virtual bool displayAsPassword() = 0;
    virtual void setDisplayAsPassword(bool on) = 0;
    // The stored code of an enumerated property was set: the control takes its value.
    virtual void applyChoice(StageTextChoice choice) = 0;
    virtual void setAutoCorrect(bool on) = 0;
    virtual void setVisible(bool on) = 0;
    virtual void beginEditing() = 0;
    virtual void endEditing() = 0;
    virtual void setSelection(int32_t anchor, int32_t active) = 0;
    virtual int32_t selectionStart() = 0;
    virtual int32_t selectionEnd() = 0;
    // Stores the view port and places the control over the stage (the client hears "complete").
    virtual void setViewPort(const WebViewPort& port) = 0;
    virtual void attachToStage() = 0;
    virtual void detachFromStage() = 0;
    virtual bool willDispatchSoftKeyboardDeactivateEvent() = 0;
    virtual void setDisableInteraction(bool on) = 0;
    // Draws the control over 32-bit pixels (0xAARRGGBB premultiplied, rows top first, rowWords
    // words from one row to the next) of the view port's size or it times the scale the caller
    // checked; false when nothing could be drawn.
    virtual bool drawViewPortToBitmapData(uint32_t* pixels, int32_t width, int32_t height, int32_t rowWords) = 0;

protected:
    // The control's filter follows the restrict string.
    virtual void restrictChanged() = 0;
    void storeViewPort(const WebViewPort& port) { m_viewPort = port; }
    void setStageScale(double scale) { m_stageScale = scale; }

private:
    CoreStageTextClient* m_client;
    StageTextCache m_cache;
    WebViewPort m_viewPort { kStageTextUnsetPort, kStageTextUnsetPort, kStageTextUnsetPort, kStageTextUnsetPort };
    double m_stageScale = 1.0;
    std::u16string m_restrictText;
    bool m_hasRestrict = false;
    bool m_mouseFocusChangePrevented = false;
};

} // namespace tapestry
