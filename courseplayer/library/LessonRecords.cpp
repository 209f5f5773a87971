// iosLessonData: the course record of one `project` element of the course list "viewed.xml", read
// from the element and written back as a new one; iosEvtSpringBoard and iosEvtCourseExplorer, the
// events that carry a record between the library's views.

#include "courseplayer/library/LessonRecords.h"
#include "courseplayer/library/LoaderSupport.h"
#include "courseplayer/triggers/EngineSupport.h"

#include "generated/api/ApiLibrary/Event.h"
#include "generated/courseplayer/library/Ids/iosEvtCourseExplorer.h"
#include "generated/courseplayer/library/Ids/iosEvtSpringBoard.h"
#include "generated/courseplayer/library/iosEvtCourseExplorer.h"
#include "generated/courseplayer/library/iosEvtSpringBoard.h"
#include "generated/courseplayer/library/iosLessonData.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/LoaderObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/Toplevel.h"

#include <cmath>

namespace tapestry::course {

using namespace tapestry::triggers;

std::u16string attributeText(MethodEnv* env, Atom xml, const char* name)
{
    return textOf(env, callMethod(env, xml, "attribute", { textAtom(env, name) }));
}

Atom firstChild(MethodEnv* env, Atom xml, const char* name)
{
    Atom list = callMethod(env, xml, "child", { textAtom(env, name) });
    if (toNumber(callMethod(env, list, "length")) < 1)
        return mvmplus::nullObjectAtom;
    return getPublicMember(env, list, newText(env, "0"));
}

Atom newXmlOf(MethodEnv* env, Atom text)
{
    return constructClass(
        env, static_cast<mvmplus::ClassClosure*>(mvmplus::atomObject(definition(env, "", "XML"))), { text });
}

} // namespace tapestry::course

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;
namespace course = tapestry::course;

namespace lessonRecords {

// The record's fields held in attributes of the `project` element, in the order they are read and
// written.
enum class Kind { Text, Flag, Unsigned, Signed, Time };
struct AttributeField {
    const char* attribute;
    const char* field;
    Kind kind;
};
constexpr AttributeField kAttributes[] = { { "id", "m_strId", Kind::Text }, { "courseid", "m_strCourseId", Kind::Text },
    { "thumburl", "m_strThumb", Kind::Text }, { "title", "m_strTitle", Kind::Text },
    { "datepublished", "m_strDatePublished", Kind::Text }, { "version", "m_strVersion", Kind::Text },
    { "lumendata", "m_strLumenData", Kind::Text }, { "html5data", "m_strHtml5Data", Kind::Text },
    { "mobiledata", "m_strMobileData", Kind::Text }, { "enabledownload", "m_bEnableDownload", Kind::Flag },
    { "duration", "m_strDuration", Kind::Text }, { "totalaudio", "m_nTotalAudio", Kind::Unsigned },
    { "totalvideo", "m_nTotalVideo", Kind::Unsigned }, { "url", "m_strUrl", Kind::Text },
    { "added", "m_nTimeAdded", Kind::Time }, { "lastviewed", "m_nLastViewed", Kind::Time },
    { "viewcount", "m_nViewCount", Kind::Signed }, { "favorite", "m_bFavorite", Kind::Flag },
    { "local", "m_bLocal", Kind::Flag }, { "tincan", "m_bTinCan", Kind::Flag } };

void toplevelNullError(MethodEnv* env) { env->toplevel()->throwTypeError(kErrorNullObjectAccess); }

std::u16string text(MethodEnv* env, BaseObject* self, const char* name) { return textField(env, self->toAtom(), name); }

// parseInt with the default radix, as the 32-bit integer the field holds (NaN gives 0).
int32_t parsedInteger(MethodEnv* env, const std::u16string& value)
{
    return mvmplus::doubleToInt32(parseIntOf(env, newText(env, value)));
}

} // namespace lessonRecords
using namespace lessonRecords;

void iosLessonData_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstant(env, self, "XML_TRUE", textAtom(env, "true"));
}

void iosLessonData_constructor(BaseObject* self, MethodEnv* env)
{
    for (const AttributeField& entry : kAttributes)
        setField(env, self, entry.field,
            entry.kind == Kind::Text       ? textAtom(env, "")
                : entry.kind == Kind::Flag ? falseAtom
                                           : Ai(env, 0));
    for (const char* name : { "m_strKeywords", "m_strDescription", "m_strAuthorName", "m_strAuthorEmail",
             "m_strAuthorWebsite", "m_strAppName", "m_strAppVersion" })
        setField(env, self, name, textAtom(env, ""));
    setField(env, self, "m_nXMLVersion", Ai(env, 0));
    setField(env, self, "m_ldrImage", nullObjectAtom);
    setField(env, self, "m_oThumbnailCache", nullObjectAtom);
}

// Every stored field from one `project` element. An element without a `description` or `keywords`
// child reads that field as empty, so that the rest of the list still loads.
void iosLessonData_SetLessonXML(BaseObject* self, XMLObject* node, MethodEnv* env)
{
    if (!node)
        toplevelNullError(env);
    Atom xml = A(node);
    for (const AttributeField& entry : kAttributes) {
        std::u16string value = course::attributeText(env, xml, entry.attribute);
        switch (entry.kind) {
        case Kind::Text:
            setField(env, self, entry.field, textAtom(env, value));
            break;
        case Kind::Flag:
            setField(env, self, entry.field, A(value == u"true"));
            break;
        case Kind::Unsigned:
            setField(env, self, entry.field, num(env, static_cast<uint32_t>(parsedInteger(env, value))));
            break;
        case Kind::Signed:
            setField(env, self, entry.field, num(env, parsedInteger(env, value)));
            break;
        case Kind::Time:
            setField(env, self, entry.field, num(env, toNumber(textAtom(env, value))));
            break;
        }
    }
    static constexpr const char* kTextChildren[2][2]
        = { { "description", "m_strDescription" }, { "keywords", "m_strKeywords" } };
    for (const auto& child : kTextChildren) {
        Atom found = course::firstChild(env, xml, child[0]);
        setField(env, self, child[1], textAtom(env, isNothing(found) ? std::u16string() : textOf(env, found)));
    }
    Atom author = callMethod(env, xml, "child", { textAtom(env, "author") });
    setField(env, self, "m_strAuthorName", textAtom(env, course::attributeText(env, author, "name")));
    setField(env, self, "m_strAuthorEmail", textAtom(env, course::attributeText(env, author, "email")));
    setField(env, self, "m_strAuthorWebsite", textAtom(env, course::attributeText(env, author, "website")));
    Atom application = callMethod(env, xml, "child", { textAtom(env, "application") });
    setField(env, self, "m_strAppName", textAtom(env, course::attributeText(env, application, "name")));
    setField(env, self, "m_strAppVersion", textAtom(env, course::attributeText(env, application, "version")));
    std::u16string version = course::attributeText(env, application, "xmlversion");
    setField(env, self, "m_nXMLVersion", num(env, parseFloatOf(env, newText(env, version))));
}

XMLObject* iosLessonData_GetLessonXML(BaseObject* self, MethodEnv* env)
{
    std::u16string out = u"<project";
    for (const AttributeField& entry : kAttributes) {
        Atom value = field(env, self, entry.field);
        std::u16string written;
        switch (entry.kind) {
        case Kind::Text:
            written = xmlAttributeText(env, isNothing(value) ? u"" : textOf(env, value));
            break;
        case Kind::Flag:
            written = atomToBoolean(value) ? u"true" : u"false";
            break;
        case Kind::Unsigned:
        case Kind::Signed:
        case Kind::Time:
            written = numberText(env, toNumber(value));
            break;
        }
        out += u" " + u(entry.attribute) + u"=\"" + written + u"\"";
    }
    out += u">\r\n\t\t\t<description>" + markupEscaped(text(env, self, "m_strDescription"), { .quotes = false })
        + u"</description>\r\n\t\t\t<keywords>" + markupEscaped(text(env, self, "m_strKeywords"), { .quotes = false })
        + u"</keywords>\r\n\t\t\t<author name=\"" + xmlAttributeText(env, text(env, self, "m_strAuthorName"))
        + u"\" email=\"" + xmlAttributeText(env, text(env, self, "m_strAuthorEmail")) + u"\" website=\""
        + xmlAttributeText(env, text(env, self, "m_strAuthorWebsite")) + u"\"/>\r\n\t\t\t<application name=\""
        + xmlAttributeText(env, text(env, self, "m_strAppName")) + u"\" version=\""
        + xmlAttributeText(env, text(env, self, "m_strAppVersion")) + u"\" xmlversion=\""
        + numberText(env, toNumber(field(env, self, "m_nXMLVersion"))) + u"\"/>\r\n\t\t</project>";
    return objectOf<XMLObject>(course::newXmlOf(env, textAtom(env, out)));
}

Atom iosLessonData_ThumbnailCache_get(BaseObject* self, MethodEnv* env)
{
    return field(env, self, "m_oThumbnailCache");
}
void iosLessonData_ThumbnailCache_set(BaseObject* self, Atom value, MethodEnv* env)
{
    setField(env, self, "m_oThumbnailCache", value);
}
tapestry::LoaderObject* iosLessonData_ImageLoader_get(BaseObject* self, MethodEnv* env)
{
    return objectOf<tapestry::LoaderObject>(field(env, self, "m_ldrImage"));
}
void iosLessonData_ImageLoader_set(BaseObject* self, tapestry::LoaderObject* value, MethodEnv* env)
{
    setField(env, self, "m_ldrImage", A(value));
}

#define LESSON_TEXT(Name, Field)                                                                                       \
    String* iosLessonData_##Name##_get(BaseObject* self, MethodEnv* env)                                               \
    {                                                                                                                  \
        return textOrNull(env, field(env, self, Field));                                                               \
    }
#define LESSON_FLAG(Name, Field)                                                                                       \
    bool iosLessonData_##Name##_get(BaseObject* self, MethodEnv* env) { return atomToBoolean(field(env, self, Field)); }
#define LESSON_NUMBER(Name, Field, Type)                                                                               \
    Type iosLessonData_##Name##_get(BaseObject* self, MethodEnv* env)                                                  \
    {                                                                                                                  \
        return static_cast<Type>(toNumber(field(env, self, Field)));                                                   \
    }

LESSON_TEXT(Id, "m_strId")
LESSON_TEXT(CourseId, "m_strCourseId")
LESSON_TEXT(ThumbUrl, "m_strThumb")
LESSON_TEXT(Title, "m_strTitle")
LESSON_TEXT(DatePublished, "m_strDatePublished")
LESSON_TEXT(Version, "m_strVersion")
LESSON_TEXT(MobileData, "m_strMobileData")
LESSON_FLAG(EnableDownload, "m_bEnableDownload")
LESSON_TEXT(Duration, "m_strDuration")
LESSON_NUMBER(TotalAudio, "m_nTotalAudio", uint32_t)
LESSON_NUMBER(TotalVideo, "m_nTotalVideo", uint32_t)
LESSON_TEXT(Url, "m_strUrl")
LESSON_NUMBER(TimeAdded, "m_nTimeAdded", double)
LESSON_NUMBER(LastViewed, "m_nLastViewed", double)
LESSON_NUMBER(ViewCount, "m_nViewCount", int32_t)
LESSON_FLAG(Favorite, "m_bFavorite")
LESSON_FLAG(Local, "m_bLocal")
LESSON_FLAG(TinCan, "m_bTinCan")
LESSON_TEXT(Description, "m_strDescription")
LESSON_TEXT(Keywords, "m_strKeywords")
LESSON_TEXT(AuthorName, "m_strAuthorName")
LESSON_TEXT(AuthorEmail, "m_strAuthorEmail")
LESSON_TEXT(AuthorWebsite, "m_strAuthorWebsite")
LESSON_TEXT(AppName, "m_strAppName")
LESSON_TEXT(AppVersion, "m_strAppVersion")
LESSON_NUMBER(XMLVersion, "m_nXMLVersion", double)

#undef LESSON_TEXT
#undef LESSON_FLAG
#undef LESSON_NUMBER

void iosLessonData_Favorite_set(BaseObject* self, bool value, MethodEnv* env)
{
    setField(env, self, "m_bFavorite", A(value));
}
void iosLessonData_Local_set(BaseObject* self, bool value, MethodEnv* env)
{
    setField(env, self, "m_bLocal", A(value));
}

// The month and year of publication, "(MMMM y)" in the default locale: the date's first two "-"
// become "/" and its first "T" a space before Date.parse reads it.
String* iosLessonData_MonthYearPublished_get(BaseObject* self, MethodEnv* env)
{
    std::u16string date = text(env, self, "m_strDatePublished");
    for (int i = 0; i < 2; ++i)
        if (size_t at = date.find(u'-'); at != std::u16string::npos)
            date[at] = u'/';
    if (size_t at = date.find(u'T'); at != std::u16string::npos)
        date[at] = u' ';
    Atom dateClass = definition(env, "", "Date");
    Atom time = callMethod(env, dateClass, "parse", { textAtom(env, date) });
    Atom when = constructClass(env, static_cast<ClassClosure*>(atomObject(dateClass)), { time });
    Atom formatter = constructClass(env,
        static_cast<ClassClosure*>(atomObject(definition(env, "lumen.globalization", "DateTimeFormatter"))),
        { textAtom(env, "i-default"), textAtom(env, "long"), textAtom(env, "long") });
    callMethod(env, formatter, "setDateTimePattern", { textAtom(env, "(MMMM y)") });
    return textOrNull(env, callMethod(env, formatter, "format", { when }));
}

void iosLessonData_Destroy(BaseObject* self, MethodEnv* env)
{
    setField(env, self, "m_ldrImage", nullObjectAtom);
    Atom thumb = field(env, self, "m_oThumbnailCache");
    if (!isNothing(thumb)) {
        callMethod(env, thumb, "Destroy");
        setField(env, self, "m_oThumbnailCache", nullObjectAtom);
    }
}

// ---- the two events ----

namespace lessonRecords {

String* labelled(tapestry::EventObject* self, const char* label, MethodEnv* env)
{
    MvmCore* core = env->core();
    Atom names[4] = { stringAtom(core->internConstantString("type")), stringAtom(core->internConstantString("bubbles")),
        stringAtom(core->internConstantString("cancelable")), stringAtom(core->internConstantString("eventPhase")) };
    return mvmplus::api::compiled::Event_formatToString(self, core->internConstantString(label), names, 4, env);
}

} // namespace lessonRecords
using namespace lessonRecords;

void iosEvtCourseExplorer_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstant(env, self, "EVT_PLAY_COURSE", textAtom(env, "ios_play_course"));
    initConstant(env, self, "EVT_EXPLORER_READY", textAtom(env, "ios_explorer_ready"));
}

void iosEvtCourseExplorer_constructor(
    tapestry::EventObject* self, String* type, BaseObject* lessonData, bool bubbles, bool cancelable, MethodEnv* env)
{
    setField(env, self, "m_oLessonData", A(lessonData));
    mvmplus::api::compiled::Event_constructor(self, type, bubbles, cancelable, env);
}

tapestry::EventObject* iosEvtCourseExplorer_clone(tapestry::EventObject* self, MethodEnv* env)
{
    return objectOf<tapestry::EventObject>(constructClass(env, courseClass(env, ClassNumber::iosEvtCourseExplorer),
        { getProperty(env, self->toAtom(), "type"), field(env, self, "m_oLessonData"),
            getProperty(env, self->toAtom(), "bubbles"), getProperty(env, self->toAtom(), "cancelable") }));
}

String* iosEvtCourseExplorer_toString(tapestry::EventObject* self, MethodEnv* env)
{
    return labelled(self, "iosEvtCourseExplorer", env);
}

BaseObject* iosEvtCourseExplorer_LessonData_get(tapestry::EventObject* self, MethodEnv* env)
{
    return objectOf<BaseObject>(field(env, self, "m_oLessonData"));
}

void iosEvtSpringBoard_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstant(env, self, "EVT_LESSON_SELECTED", textAtom(env, "evt_lesson_selected"));
    initConstant(env, self, "EVT_DELETE_LESSON", textAtom(env, "evt_delete_lesson"));
}

void iosEvtSpringBoard_constructor(
    tapestry::EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env)
{
    setField(env, self, "m_oLessonData", nullObjectAtom);
    mvmplus::api::compiled::Event_constructor(self, type, bubbles, cancelable, env);
}

tapestry::EventObject* iosEvtSpringBoard_clone(tapestry::EventObject* self, MethodEnv* env)
{
    Atom copy = constructClass(env, courseClass(env, ClassNumber::iosEvtSpringBoard),
        { getProperty(env, self->toAtom(), "type"), getProperty(env, self->toAtom(), "bubbles"),
            getProperty(env, self->toAtom(), "cancelable") });
    setProperty(env, copy, "LessonData", field(env, self, "m_oLessonData"));
    return objectOf<tapestry::EventObject>(copy);
}

String* iosEvtSpringBoard_toString(tapestry::EventObject* self, MethodEnv* env)
{
    return labelled(self, "iosEvtSpringBoard", env);
}

BaseObject* iosEvtSpringBoard_LessonData_get(tapestry::EventObject* self, MethodEnv* env)
{
    return objectOf<BaseObject>(field(env, self, "m_oLessonData"));
}

void iosEvtSpringBoard_LessonData_set(tapestry::EventObject* self, BaseObject* value, MethodEnv* env)
{
    setField(env, self, "m_oLessonData", A(value));
}

} // namespace mvmplus::courseplayer::compiled
