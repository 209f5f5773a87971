// iosError: the course player's error and notice dialog. It fills in the title, message and buttons
// of its id, shows them as a system alert through the application's extension wrapper and, when the
// alert closes, opens the page of the pressed button for the few ids that have one, sends
// "error_closed" and lets go of the wrapper. Every waiting dialog listens to the same wrapper and
// takes any alert's close as its own: a second server error closes with the first one on screen.
// Each dialog is also recorded in Shown as {id, title, dialog} and traced as "ERROR: " + its title
// (+ ": " + the course title).

#include "courseplayer/library/LoaderSupport.h"
#include "generated/courseplayer/library/Ids/ZORUtils.h"
#include "generated/courseplayer/library/Ids/iosError.h"
#include "generated/courseplayer/library/iosError.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;

namespace {

constexpr int32_t kServerRetry = 8;

struct Dialog {
    int32_t id;
    const char16_t* title;
    const char16_t* before; // the message, or its text before the course's name
    const char16_t* after; // the text after the course's name; null when the message names none
    const char16_t* button1;
    const char16_t* button2; // null with one button
};

// "Coursewell" is the application's own name, spelled as it is everywhere.
constexpr Dialog kDialogs[] = {
    { 1, u"Update Required", u"You need a newer version of Coursewell to view ", u".", u"OK", u"Update Now" },
    { 2, u"Cannot Download Content", u"Coursewell cannot download ", u" because one or more files cannot be found.",
        u"Learn More", u"OK" },
    { 3, u"Cannot Save Content", u"Coursewell cannot save ", u" because there is not enough free space.", u"OK",
        nullptr },
    { 4, u"Connect to a Wi-Fi network", u"Connect to a Wi-Fi network to download this content.", nullptr, u"OK",
        nullptr },
    { 5, u"Connect to a Wi-Fi network", u"Connect to a Wi-Fi network to play this media.", nullptr, u"OK", nullptr },
    { 6, u"Cannot Access Content", u"Coursewell cannot access this content.", nullptr, u"Learn More", u"OK" },
    { 7, u"Update Available", u"A newer version of the Coursewell is available.", nullptr, u"Ignore", u"Update Now" },
    { 8, u"Unable to connect to the server", u"Please verify that your device can connect to the internet.", nullptr,
        u"Close", u"Retry" },
    { 9, u"Session has expired", u"Relaunch your course to view it.", nullptr, u"Close", nullptr },
    { 10, u"Cannot Launch Content", u"Configuration data is missing or incorrect. Please try again.", nullptr, u"Close",
        nullptr },
    { 11, u"Slide Locked", u"Navigation controls have been disabled for this slide.", nullptr, u"Close", nullptr },
};

const Dialog* dialogOf(int32_t id)
{
    for (const Dialog& d : kDialogs)
        if (d.id == id)
            return &d;
    return nullptr;
}

Atom dialogClass(MethodEnv* env) { return courseClass(env, ClassNumber::iosError)->toAtom(); }

int32_t dialogIntField(MethodEnv* env, BaseObject* self, const char* name)
{
    return static_cast<int32_t>(toNumber(field(env, self, name)));
}

Atom wrapperOf(MethodEnv* env, BaseObject* self) { return field(env, self, "m_oZORUtils"); }

void openPage(MethodEnv* env, const char* setting)
{
    Atom page = getProperty(env, dialogClass(env), setting);
    ClassClosure* requestClass = objectOf<ClassClosure>(definition(env, "lumen.net", "URLRequest"));
    Atom request = constructClass(env, requestClass, { page });
    callFunction(env, definition(env, "lumen.net", "navigateToURL"), { request });
}

void traceButton(MethodEnv* env, int32_t result, int32_t id)
{
    trace(env, u"BUTTON CLICKED: " + numberText(env, result) + u" : " + numberText(env, id));
}

} // namespace

void iosError_classInit(ClassClosure* self, MethodEnv* env)
{
    const char* names[] = { "ERR_UNKNOWN_VERSION", "ERR_DOWNLOAD_FAIL", "ERR_SAVE_FAIL", "ERR_DOWLOAD_CELLULAR",
        "ERR_MEDIA_CELLULAR", "ERR_DOWNLOAD_FORBIDDEN", "ERR_NOTIFY_UPDATE", "ERR_SERVER_COMM_RETRY",
        "ERR_SERVER_AUTH_EXPIRED", "ERR_TINCAN_LAUNCH", "ERR_NAVIGATION_LOCKED" };
    for (int32_t i = 0; i < 11; ++i)
        initConstant(env, self, names[i], Ai(env, i + 1));
    Atom cls = self->toAtom();
    setProperty(env, cls, "ServerErrorOpen", mvmplus::falseAtom);
    setProperty(env, cls, "StorePageIOS", textAtom(env, "https://apps.example.com/ios/coursewell"));
    setProperty(env, cls, "StorePageAndroid", textAtom(env, "https://apps.example.com/android/coursewell"));
    setProperty(
        env, cls, "HelpPageNoAccess", textAtom(env, "https://help.example.com/coursewell/cannot-access-content"));
    setProperty(env, cls, "HelpPageCannotDownload",
        textAtom(env, "https://help.example.com/coursewell/cannot-download-content"));
    setProperty(env, cls, "Shown", newArray(env));
}

// The container is not used: the system alert needs no parent.
void iosError_constructor(
    tapestry::SpriteObject* self, tapestry::DisplayObjectContainer*, int32_t id, String* title, MethodEnv* env)
{
    setField(env, self, "m_strTitle", textAtom(env, ""));
    setField(env, self, "m_strMessage", textAtom(env, ""));
    setField(env, self, "m_strProjectTitle", textAtom(env, "the content"));
    setField(env, self, "m_nErrorId", Ai(env, -1));
    setField(env, self, "m_nBtnCount", Ai(env, 1));
    setField(env, self, "m_strButton1", textAtom(env, "OK"));
    setField(env, self, "m_strButton2", textAtom(env, ""));
    setField(env, self, "m_nBtnSelected", Ai(env, -1));
    setField(env, self, "m_oZORUtils", mvmplus::nullObjectAtom);
    constructBase(env, self, {});
    setField(env, self, "m_nErrorId", Ai(env, id));

    std::u16string course = title ? units(title) : std::u16string();
    if (!course.empty())
        setField(env, self, "m_strProjectTitle", textAtom(env, u"'" + course + u"'"));
    if (const Dialog* d = dialogOf(id)) {
        std::u16string message = d->before;
        if (d->after)
            message += textField(env, self->toAtom(), "m_strProjectTitle") + d->after;
        setField(env, self, "m_strTitle", textAtom(env, d->title));
        setField(env, self, "m_strMessage", textAtom(env, message));
        setField(env, self, "m_nBtnCount", Ai(env, d->button2 ? 2 : 1));
        setField(env, self, "m_strButton1", textAtom(env, d->button1));
        if (d->button2)
            setField(env, self, "m_strButton2", textAtom(env, d->button2));
    }

    Atom record = newPlainObject(env);
    setProperty(env, record, "id", Ai(env, id));
    setProperty(env, record, "title", textAtom(env, course));
    setProperty(env, record, "dialog", self->toAtom());
    push(env, getProperty(env, dialogClass(env), "Shown"), record);
    std::u16string heading = textField(env, self->toAtom(), "m_strTitle");
    std::u16string line = u"ERROR: " + (heading.empty() ? std::u16string(u"Error") : heading);
    if (!course.empty())
        line += u": " + course;
    trace(env, line);

    // The application's one wrapper; without it (no extension) no alert can be shown.
    Atom wrapper = getProperty(env, courseClass(env, ClassNumber::qxUtils)->toAtom(), "ZORUtilsRef");
    if (!isInstanceOf(env, wrapper, ClassNumber::ZORUtils)) {
        trace(env, u"ERROR: no alert can be shown without the application's extension");
        return;
    }
    setField(env, self, "m_oZORUtils", wrapper);
    Atom closed = tapestry::course::ownMethod(env, self, "OnAlertClosed");
    if (id == kServerRetry && flag(env, dialogClass(env), "ServerErrorOpen")) {
        tapestry::course::listen(env, wrapper, "EVT_ALERT_CLOSED", closed);
        return;
    }
    if (id == kServerRetry)
        setProperty(env, dialogClass(env), "ServerErrorOpen", mvmplus::trueAtom);
    tapestry::course::listen(env, wrapper, "EVT_ALERT_CLOSED", closed);
    callMethod(env, wrapper, "ErrorMsg",
        { field(env, self, "m_strTitle"), field(env, self, "m_strMessage"), field(env, self, "m_nBtnCount"),
            field(env, self, "m_strButton1"), field(env, self, "m_strButton2") });
}

int32_t iosError_ErrorId_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return dialogIntField(env, self, "m_nErrorId");
}

int32_t iosError_SelectedButton_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return dialogIntField(env, self, "m_nBtnSelected");
}

void iosError_OnAlertClosed(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    int32_t result = event ? static_cast<int32_t>(toNumber(getProperty(env, event->toAtom(), "Result"))) : -1;
    trace(env, u"Error Closed: " + numberText(env, result));
    setField(env, self, "m_nBtnSelected", Ai(env, result));
    int32_t id = dialogIntField(env, self, "m_nErrorId");
    if (id == kServerRetry)
        setProperty(env, dialogClass(env), "ServerErrorOpen", mvmplus::falseAtom);
    if (result == 1) {
        if (id == 7 || id == 1) {
            bool ios = flag(env, courseClass(env, ClassNumber::qxUtils)->toAtom(), "IsIOS");
            openPage(env, ios ? "StorePageIOS" : "StorePageAndroid");
        } else {
            traceButton(env, result, id);
        }
    } else if (result == 0) {
        if (id == 6)
            openPage(env, "HelpPageNoAccess");
        else if (id == 2)
            openPage(env, "HelpPageCannotDownload");
        else
            traceButton(env, result, id);
    }
    tapestry::course::dispatch(env, self->toAtom(), tapestry::course::newEvent(env, "error_closed"));
    callMethod(env, self->toAtom(), "Destroy");
}

void iosError_Destroy(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom wrapper = wrapperOf(env, self);
    if (!isNothing(wrapper))
        tapestry::course::unlisten(
            env, wrapper, "EVT_ALERT_CLOSED", tapestry::course::ownMethod(env, self, "OnAlertClosed"));
    setField(env, self, "m_oZORUtils", mvmplus::nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
