// iosError: the course player's error and notice dialog. It fills in the title, message and buttons
// of its id, shows them as a system alert through the application's extension wrapper and, when the
// alert closes, opens the page of the pressed button for the few ids that have one, sends
// "error_closed" and lets go of the wrapper. Every waiting dialog listens to the same wrapper and
// takes any alert's close as its own: a second server error closes with the first one on screen.
// Each dialog is also recorded in Shown as {id, title, dialog} and traced as "ERROR: " + its title
// (+ ": " + the course title).

#include "courseplayer/library/LoaderSupport.h"
#include "generated/api/ApiLibrary/Ids/StageWebView.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/courseplayer/library/Ids/IZORUtils.h"
#include "generated/courseplayer/library/Ids/ZOREvtUtils.h"
#include "generated/courseplayer/library/Ids/ZORUtils.h"
#include "generated/courseplayer/library/Ids/iosError.h"
#include "generated/courseplayer/library/Slots/iosError.h"
#include "generated/courseplayer/library/iosError.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using tapestry::triggers::trace;

namespace {

// Matches ERR_SERVER_COMM_RETRY. This is the one id that shares a single alert: while one is on
// screen, further dialogs with it wait on that alert instead of opening their own.
constexpr int32_t kServerRetry = 8;

// One row of the dialog table. The texts point to string literals, so nothing is owned or freed.
// The constructor reads before, title and button1 without a null check, so each row must give
// them; only after and button2 may be null.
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

// Searches the table by the id field, not by position, so the order of the rows doesn't matter.
// Returns null for an id without a row, and the constructor then keeps its default texts.
const Dialog* dialogOf(int32_t id)
{
    for (const Dialog& d : kDialogs)
        if (d.id == id)
            return &d;
    return nullptr;
}

Atom wrapperOf(MethodEnv* env, BaseObject* self) { return A(slots<iosErrorInstanceSlots>(env, self)->m_oZORUtils); }

void openPage(MethodEnv* env, String* setting)
{
    Atom page = A(setting);
    Atom request = construct(env, api::Type::URLRequest, page);
    callFunction(env, definition(env, "lumen.net", "navigateToURL"), { request });
}

// Logs a press that opens no page, such as Retry on id 8, which gives "BUTTON CLICKED: 1 : 8".
void traceButton(MethodEnv* env, int32_t result, int32_t id)
{
    trace(env, u"BUTTON CLICKED: " + numberText(env, result) + u" : " + numberText(env, id));
}

} // namespace

void iosError_classInit(ClassClosure* self, MethodEnv* env)
{
    using S = iosErrorClassSlots;
    // The position in this list decides each constant's value: the first becomes 1 and
    // ERR_SERVER_COMM_RETRY, at index 7, becomes 8. These values must agree with the ids in
    // kDialogs, so add new names at the end, and raise the array's loop bound with them.
    int32_t S::*const ids[] = { &S::ERR_UNKNOWN_VERSION, &S::ERR_DOWNLOAD_FAIL, &S::ERR_SAVE_FAIL,
        &S::ERR_DOWLOAD_CELLULAR, &S::ERR_MEDIA_CELLULAR, &S::ERR_DOWNLOAD_FORBIDDEN, &S::ERR_NOTIFY_UPDATE,
        &S::ERR_SERVER_COMM_RETRY, &S::ERR_SERVER_AUTH_EXPIRED, &S::ERR_TINCAN_LAUNCH, &S::ERR_NAVIGATION_LOCKED };
    S* statics = classSlots<S>(self);
    for (int32_t i = 0; i < 11; ++i)
        statics->*ids[i] = i + 1;
    // Shared by all dialogs: true from just before a server error alert is requested until a
    // dialog with that id handles a close.
    statics->ServerErrorOpen = false;
    storeString(self, &statics->StorePageIOS, newText(env, "https://apps.example.com/ios/coursewell"));
    storeString(self, &statics->StorePageAndroid, newText(env, "https://apps.example.com/android/coursewell"));
    storeString(
        self, &statics->HelpPageNoAccess, newText(env, "https://help.example.com/coursewell/cannot-access-content"));
    storeString(self, &statics->HelpPageCannotDownload,
        newText(env, "https://help.example.com/coursewell/cannot-download-content"));
    store(self, &statics->Shown, newArray(env));
}

// The container is not used: the system alert needs no parent.
void iosError_constructor(
    tapestry::SpriteObject* self, tapestry::DisplayObjectContainer*, int32_t id, String* title, MethodEnv* env)
{
    iosErrorInstanceSlots* f = slots<iosErrorInstanceSlots>(env, self);
    // These defaults are what an id without a table row ends up showing: an empty title and
    // message and a single OK button.
    storeString(self, &f->m_strTitle, newText(env, ""));
    storeString(self, &f->m_strMessage, newText(env, ""));
    storeString(self, &f->m_strProjectTitle, newText(env, "the content"));
    f->m_nErrorId = -1;
    f->m_nBtnCount = 1;
    storeString(self, &f->m_strButton1, newText(env, "OK"));
    storeString(self, &f->m_strButton2, newText(env, ""));
    f->m_nBtnSelected = -1;
    storeCoerced(self, &f->m_oZORUtils, mvmplus::nullObjectAtom);
    // The base constructor runs with the defaults already in place, while the error id is still
    // -1; the real id is stored only afterwards.
    constructBase(env, self, {});
    f->m_nErrorId = id;

    // A null title and an empty one are treated alike, and the message then says "the content".
    // For id 3, the title Safety gives "Coursewell cannot save 'Safety' because there is not
    // enough free space."
    std::u16string course = title ? units(title) : std::u16string();
    if (!course.empty())
        storeString(self, &f->m_strProjectTitle, newText(env, u"'" + course + u"'"));
    if (const Dialog* d = dialogOf(id)) {
        std::u16string message = d->before;
        if (d->after)
            message += units(f->m_strProjectTitle) + d->after;
        storeString(self, &f->m_strTitle, newText(env, d->title));
        storeString(self, &f->m_strMessage, newText(env, message));
        f->m_nBtnCount = d->button2 ? 2 : 1;
        storeString(self, &f->m_strButton1, newText(env, d->button1));
        if (d->button2)
            storeString(self, &f->m_strButton2, newText(env, d->button2));
    }

    // The record is made before the wrapper is checked, so a dialog whose alert can't be shown is
    // still listed and traced.
    Atom record = newPlainObject(env);
    setDynamicProperty(env, record, "id", Ai(env, id));
    // This is the course's title without the added quotes, not the dialog's heading; it is empty
    // when no title was given.
    setDynamicProperty(env, record, "title", textAtom(env, course));
    setDynamicProperty(env, record, "dialog", self->toAtom());
    push(env, A(statics<iosErrorClassSlots>(env)->Shown), record);
    std::u16string heading = units(f->m_strTitle);
    // For id 9 and the course Safety the line reads "ERROR: Session has expired: Safety". An id
    // without a table row has no heading and is traced as "Error".
    std::u16string line = u"ERROR: " + (heading.empty() ? std::u16string(u"Error") : heading);
    if (!course.empty())
        line += u": " + course;
    trace(env, line);

    // The application's one wrapper; without it (no extension) no alert can be shown.
    Atom wrapper = statics<qxUtilsClassSlots>(env)->ZORUtilsRef;
    // This check comes before ServerErrorOpen is set. Otherwise the flag would stay true with no
    // alert to close, and later server errors would wait without showing anything.
    if (!isInstanceOf(env, wrapper, ClassNumber::ZORUtils)) {
        trace(env, u"ERROR: no alert can be shown without the application's extension");
        return;
    }
    storeCoerced(self, &f->m_oZORUtils, wrapper);
    Atom closed = boundMethod(env, self, nullObjectAtom, Member::iosError_OnAlertClosed);
    // An alert for this error is already up, so this dialog only listens for the close and doesn't
    // ask for another alert.
    if (id == kServerRetry && statics<iosErrorClassSlots>(env)->ServerErrorOpen) {
        tapestry::course::listen(env, wrapper, "EVT_ALERT_CLOSED", closed);
        return;
    }
    if (id == kServerRetry)
        statics<iosErrorClassSlots>(env)->ServerErrorOpen = true;
    // Listening starts before the alert is requested, so a close reported during that call is not
    // missed.
    tapestry::course::listen(env, wrapper, "EVT_ALERT_CLOSED", closed);
    call(env, Member::IZORUtils_ErrorMsg, wrapper, A(f->m_strTitle), A(f->m_strMessage), Ai(env, f->m_nBtnCount),
        A(f->m_strButton1), A(f->m_strButton2));
}

int32_t iosError_ErrorId_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return slots<iosErrorInstanceSlots>(env, self)->m_nErrorId;
}

// Is -1 until the alert closes, then 0 for the first button and 1 for the second. For id 8, 0 is
// Close and 1 is Retry.
int32_t iosError_SelectedButton_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return slots<iosErrorInstanceSlots>(env, self)->m_nBtnSelected;
}

void iosError_OnAlertClosed(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    iosErrorInstanceSlots* f = slots<iosErrorInstanceSlots>(env, self);
    // A missing event counts as -1, which opens no page, but the dialog still reports that it
    // closed and releases the wrapper.
    int32_t result = event ? static_cast<int32_t>(toNumber(get(env, Member::ZOREvtUtils_Result, event->toAtom()))) : -1;
    trace(env, u"Error Closed: " + numberText(env, result));
    // Stored before "error_closed" is sent, so that its listeners can read which button was
    // pressed.
    f->m_nBtnSelected = result;
    int32_t id = f->m_nErrorId;
    // Cleared before "error_closed" goes out, so a listener that reacts by creating a new server
    // error dialog gets a real alert.
    if (id == kServerRetry)
        statics<iosErrorClassSlots>(env)->ServerErrorOpen = false;
    // Results are button positions, so this branch depends on the table: "Update Now" is the
    // second button of ids 1 and 7. Swapping labels in a row would make the wrong button open the
    // page.
    if (result == 1) {
        if (id == 7 || id == 1) {
            bool ios = statics<qxUtilsClassSlots>(env)->IsIOS != 0;
            iosErrorClassSlots* pages = statics<iosErrorClassSlots>(env);
            openPage(env, ios ? pages->StorePageIOS : pages->StorePageAndroid);
        } else {
            traceButton(env, result, id);
        }
    } else if (result == 0) {
        // The first button of ids 6 and 2 is "Learn More", which leads to a help page of its own
        // for each.
        if (id == 6)
            openPage(env, statics<iosErrorClassSlots>(env)->HelpPageNoAccess);
        else if (id == 2)
            openPage(env, statics<iosErrorClassSlots>(env)->HelpPageCannotDownload);
        else
            traceButton(env, result, id);
    }
    tapestry::course::dispatch(env, self->toAtom(), tapestry::course::newEvent(env, "error_closed"));
    call(env, Member::iosError_Destroy, self->toAtom());
}

// Stops listening and drops the wrapper; it doesn't close an alert that is on screen. A second
// call finds the wrapper null and removes nothing. The error id and the selected button stay
// readable afterwards.
void iosError_Destroy(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom wrapper = wrapperOf(env, self);
    if (!isNothing(wrapper))
        tapestry::course::unlisten(
            env, wrapper, "EVT_ALERT_CLOSED", boundMethod(env, self, nullObjectAtom, Member::iosError_OnAlertClosed));
    storeCoerced(self, &slots<iosErrorInstanceSlots>(env, self)->m_oZORUtils, mvmplus::nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
