// The stand-in of the course library's error dialog: it records its id and title, stands in its
// container, and answers the button chosen once its user has closed it. Each dialog is recorded in
// Shown as {id, title} and traced as "ERROR: " + its heading (+ ": " + the title).

#include "courseplayer/library/LoaderSupport.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/iosError.h"
#include "generated/courseplayer/CoursePlayerLibrary/library/iosError.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;

void iosError_classInit(ClassClosure* self, MethodEnv* env)
{
    const char* names[] = { "ERR_UNKNOWN_VERSION", "ERR_DOWNLOAD_FAIL", "ERR_SAVE_FAIL", "ERR_DOWLOAD_CELLULAR",
        "ERR_MEDIA_CELLULAR", "ERR_DOWNLOAD_FORBIDDEN", "ERR_NOTIFY_UPDATE", "ERR_SERVER_COMM_RETRY",
        "ERR_SERVER_AUTH_EXPIRED", "ERR_TINCAN_LAUNCH", "ERR_NAVIGATION_LOCKED" };
    for (int32_t i = 0; i < 11; ++i)
        initConstant(env, self, names[i], Ai(env, i + 1));
    setProperty(env, self->toAtom(), "Shown", newArray(env));
}

namespace {

// The heading of a dialog by its id.
std::u16string headingOf(int32_t id)
{
    static const struct {
        int32_t id;
        const char16_t* text;
    } kHeadings[] = { { 1, u"Update Required" }, { 2, u"Cannot Download Content" }, { 6, u"Cannot Access Content" },
        { 10, u"Cannot Launch Content" } };
    for (const auto& entry : kHeadings)
        if (entry.id == id)
            return entry.text;
    return u"Error";
}

} // namespace

void iosError_constructor(tapestry::SpriteObject* self, tapestry::DisplayObjectContainer* container, int32_t id,
    String* title, MethodEnv* env)
{
    setField(env, self, "m_nErrorId", Ai(env, id));
    setField(env, self, "m_strTitle", title ? A(title) : textAtom(env, ""));
    setField(env, self, "m_nSelectedButton", Ai(env, -1));
    constructBase(env, self, {});
    Atom record = newPlainObject(env);
    setProperty(env, record, "id", Ai(env, id));
    setProperty(env, record, "title", title ? A(title) : textAtom(env, ""));
    push(env, getProperty(env, courseClass(env, ClassNumber::iosError)->toAtom(), "Shown"), record);
    std::u16string line = u"ERROR: " + headingOf(id);
    if (title && !units(title).empty())
        line += u": " + units(title);
    trace(env, line);
    if (container)
        callMethod(env, A(container), "addChild", { self->toAtom() });
}

int32_t iosError_ErrorId_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return static_cast<int32_t>(toNumber(field(env, self, "m_nErrorId")));
}

int32_t iosError_SelectedButton_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return static_cast<int32_t>(toNumber(field(env, self, "m_nSelectedButton")));
}

void iosError_SelectedButton_set(tapestry::SpriteObject* self, int32_t value, MethodEnv* env)
{
    setField(env, self, "m_nSelectedButton", Ai(env, value));
}

} // namespace mvmplus::courseplayer::compiled
