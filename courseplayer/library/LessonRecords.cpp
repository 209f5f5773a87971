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
#include "runtime/vm/builtins/xml/XmlNode.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/Toplevel.h"

#include "generated/api/ApiLibrary/Ids/DateTimeFormatter.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/builtin/BuiltinLibrary/Ids/Date.h"
#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "generated/courseplayer/library/Ids/iosLessonData.h"
#include "generated/courseplayer/library/Ids/iosLessonView.h"
#include "generated/courseplayer/library/Ids/qxDataLoader.h"
#include "generated/courseplayer/library/Slots/iosEvtCourseExplorer.h"
#include "generated/courseplayer/library/Slots/iosEvtSpringBoard.h"
#include "generated/courseplayer/library/Slots/iosLessonData.h"
#include <cmath>

namespace tapestry::course {

using namespace tapestry::kit;
using tapestry::triggers::trace;

// A missing attribute gives an empty text, because the lookup returns an empty list. The xml may
// also be the list that XML_child returns, as for "author" in SetLessonXML, so a missing child
// reads as empty in the same way.
std::u16string attributeText(MethodEnv* env, Atom xml, const char* name)
{
    return textOf(env, call(env, mvmplus::builtin::Member::XML_attribute, xml, textAtom(env, name)));
}

// Returns null when there is no such child, so that SetLessonXML can tell a missing element from
// one it has to walk through. Of several children with the name, the first counts.
Atom firstChild(MethodEnv* env, Atom xml, const char* name)
{
    Atom list = call(env, mvmplus::builtin::Member::XML_child, xml, textAtom(env, name));
    if (toNumber(call(env, mvmplus::builtin::Member::XML_length, list)) < 1)
        return mvmplus::nullObjectAtom;
    return dynamicProperty(env, list, "0");
}

// Parses the text and throws if it is not well-formed; parseCourseList wraps its call in attempt
// for that reason.
Atom newXmlOf(MethodEnv* env, Atom text) { return construct(env, mvmplus::builtin::Type::XML, text); }

} // namespace tapestry::course

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using tapestry::triggers::trace;
namespace course = tapestry::course;

namespace lessonRecords {

// The record's fields held in attributes of the `project` element, in the order they are read and
// written.
enum class Kind { Text, Flag, Unsigned, Signed, Time };
// One row ties an attribute's name to a slot and to the conversion between them. The constructor,
// SetLessonXML and GetLessonXML walk the same table, so a new attribute needs one new row, and its
// kind must suit the type of the slot it is stored in.
struct AttributeField {
    const char* attribute;
    size_t field; // the offset of the field in iosLessonDataInstanceSlots
    Kind kind;
};
#define LESSON_FIELD(name) offsetof(iosLessonDataInstanceSlots, name)
// "lumendata" and "html5data" have no getter below, but they need their rows: the list is
// rewritten from the records alone, and a value not held here would be gone after the next save.
constexpr AttributeField kAttributes[] = { { "id", LESSON_FIELD(m_strId), Kind::Text },
    { "courseid", LESSON_FIELD(m_strCourseId), Kind::Text }, { "thumburl", LESSON_FIELD(m_strThumb), Kind::Text },
    { "title", LESSON_FIELD(m_strTitle), Kind::Text },
    { "datepublished", LESSON_FIELD(m_strDatePublished), Kind::Text },
    { "version", LESSON_FIELD(m_strVersion), Kind::Text }, { "lumendata", LESSON_FIELD(m_strLumenData), Kind::Text },
    { "html5data", LESSON_FIELD(m_strHtml5Data), Kind::Text },
    { "mobiledata", LESSON_FIELD(m_strMobileData), Kind::Text },
    { "enabledownload", LESSON_FIELD(m_bEnableDownload), Kind::Flag },
    { "duration", LESSON_FIELD(m_strDuration), Kind::Text },
    { "totalaudio", LESSON_FIELD(m_nTotalAudio), Kind::Unsigned },
    { "totalvideo", LESSON_FIELD(m_nTotalVideo), Kind::Unsigned }, { "url", LESSON_FIELD(m_strUrl), Kind::Text },
    { "added", LESSON_FIELD(m_nTimeAdded), Kind::Time }, { "lastviewed", LESSON_FIELD(m_nLastViewed), Kind::Time },
    { "viewcount", LESSON_FIELD(m_nViewCount), Kind::Signed }, { "favorite", LESSON_FIELD(m_bFavorite), Kind::Flag },
    { "local", LESSON_FIELD(m_bLocal), Kind::Flag }, { "tincan", LESSON_FIELD(m_bTinCan), Kind::Flag } };
#undef LESSON_FIELD

// The field of an entry in the record's slots.
void* fieldOf(iosLessonDataInstanceSlots* fields, size_t offset) { return reinterpret_cast<char*>(fields) + offset; }

// Throws and does not return, so SetLessonXML goes on only with a node.
void toplevelNullError(MethodEnv* env) { env->toplevel()->throwTypeError(kErrorNullObjectAccess); }

// parseInt with the default radix, as the 32-bit integer the field holds (NaN gives 0).
int32_t parsedInteger(MethodEnv* env, const std::u16string& value)
{
    return mvmplus::doubleToInt32(parseIntOf(env, newText(env, value)));
}

// The text content of an element: its text and CDATA in document order, whatever elements hold it
// (read without recursion). Markup inside a description is not the description.
std::u16string textContent(MethodEnv* env, Atom element)
{
    // Anything that is not an XML object with a node of its own falls back to its plain string
    // value.
    auto* object = atomIsObject(element) ? dynamic_cast<XMLObject*>(atomObject(element)) : nullptr;
    if (!object || !object->node())
        return textOf(env, element);
    std::u16string out;
    std::vector<mvmplus::XmlNode*> pending { object->node() };
    while (!pending.empty()) {
        mvmplus::XmlNode* node = pending.back();
        pending.pop_back();
        mvmplus::XmlNodeKind kind = node->kind();
        if (kind == mvmplus::kXmlText || kind == mvmplus::kXmlCData) {
            if (String* value = node->getValue())
                out += units(value);
            continue;
        }
        // The children are pushed last to first, so that the first one is popped next and the text
        // comes out in reading order. For "a<b>c</b>d" the stack receives d, b, a; a is taken,
        // then b, which pushes c, then c and d, giving "acd". A comment has no children and is no
        // text, so it adds nothing.
        for (uint32_t i = node->numChildren(); i > 0; --i) {
            if (mvmplus::XmlNode* child = node->childAt(i - 1))
                pending.push_back(child);
        }
    }
    return out;
}

} // namespace lessonRecords
using namespace lessonRecords;

void iosLessonData_classInit(ClassClosure* self, MethodEnv* env)
{
    storeString(self, &classSlots<iosLessonDataClassSlots>(self)->XML_TRUE, newText(env, "true"));
}

void iosLessonData_constructor(BaseObject* self, MethodEnv* env)
{
    iosLessonDataInstanceSlots* f = slots<iosLessonDataInstanceSlots>(env, self);
    // Gives each slot of the table a value of its type: empty text, false or 0. A record that was
    // never filled from an element can therefore be read and written like a loaded one.
    for (const AttributeField& entry : kAttributes)
        storeCoerced(self, fieldOf(f, entry.field),
            entry.kind == Kind::Text       ? textAtom(env, "")
                : entry.kind == Kind::Flag ? falseAtom
                                           : Ai(env, 0));
    // The slots from here on are not in the table, because their values come from child elements
    // or, like the two loaders, are not stored in the file at all. A new slot of this sort has to
    // be set here, read in SetLessonXML and written in GetLessonXML separately.
    storeString(self, &f->m_strKeywords, newText(env, ""));
    storeString(self, &f->m_strDescription, newText(env, ""));
    storeString(self, &f->m_strAuthorName, newText(env, ""));
    storeString(self, &f->m_strAuthorEmail, newText(env, ""));
    storeString(self, &f->m_strAuthorWebsite, newText(env, ""));
    storeString(self, &f->m_strAppName, newText(env, ""));
    storeString(self, &f->m_strAppVersion, newText(env, ""));
    f->m_nXMLVersion = 0;
    store(self, &f->m_ldrImage, nullObjectAtom);
    store(self, &f->m_oThumbnailCache, nullObjectAtom);
}

// Every stored field from one `project` element. An element without a `description` or `keywords`
// child reads that field as empty, so that the rest of the list still loads.
void iosLessonData_SetLessonXML(BaseObject* self, XMLObject* node, MethodEnv* env)
{
    iosLessonDataInstanceSlots* f = slots<iosLessonDataInstanceSlots>(env, self);
    if (!node)
        toplevelNullError(env);
    Atom xml = A(node);
    // Each row is stored whether or not the attribute exists, so filling a used record again
    // leaves no old value behind. The image loader and the thumbnail cache are not touched.
    for (const AttributeField& entry : kAttributes) {
        std::u16string value = course::attributeText(env, xml, entry.attribute);
        switch (entry.kind) {
        case Kind::Text:
            storeCoerced(self, fieldOf(f, entry.field), textAtom(env, value));
            break;
        case Kind::Flag:
            // Only the exact text "true" sets a flag; "TRUE", "1" and a missing attribute read as
            // false. GetLessonXML writes "true" and "false" to match.
            storeCoerced(self, fieldOf(f, entry.field), A(value == u"true"));
            break;
        case Kind::Unsigned:
            // The cast brings back values above the signed range: "3000000000" becomes -1294967296
            // as a signed 32-bit integer and 3000000000 again as an unsigned one.
            storeCoerced(self, fieldOf(f, entry.field), num(env, static_cast<uint32_t>(parsedInteger(env, value))));
            break;
        case Kind::Signed:
            storeCoerced(self, fieldOf(f, entry.field), num(env, parsedInteger(env, value)));
            break;
        case Kind::Time:
            // The whole text has to be a number here, unlike with parseInt: "12x" gives NaN, while
            // an empty or missing attribute gives 0. Times are kept as doubles, as milliseconds
            // since 1970 do not fit in 32 bits.
            storeCoerced(self, fieldOf(f, entry.field), num(env, toNumber(textAtom(env, value))));
            break;
        }
    }
    const std::pair<const char*, String**> textChildren[]
        = { { "description", &f->m_strDescription }, { "keywords", &f->m_strKeywords } };
    for (const auto& [child, slot] : textChildren) {
        Atom found = course::firstChild(env, xml, child);
        // The element's markup is dropped and its text kept, so a description that held tags is
        // written back by the next save as plain text.
        storeString(self, slot, newText(env, isNothing(found) ? std::u16string() : textContent(env, found)));
    }
    // The list is used directly, without firstChild: with no "author" element it is empty, and the
    // three attributes read as empty texts. "application" below works the same way.
    Atom author = call(env, builtin::Member::XML_child, xml, textAtom(env, "author"));
    storeString(self, &f->m_strAuthorName, newText(env, course::attributeText(env, author, "name")));
    storeString(self, &f->m_strAuthorEmail, newText(env, course::attributeText(env, author, "email")));
    storeString(self, &f->m_strAuthorWebsite, newText(env, course::attributeText(env, author, "website")));
    Atom application = call(env, builtin::Member::XML_child, xml, textAtom(env, "application"));
    storeString(self, &f->m_strAppName, newText(env, course::attributeText(env, application, "name")));
    storeString(self, &f->m_strAppVersion, newText(env, course::attributeText(env, application, "version")));
    std::u16string version = course::attributeText(env, application, "xmlversion");
    // Read as a fraction, so "1.5" stays 1.5. An absent version gives NaN, since parseFloat finds
    // no number in an empty text.
    f->m_nXMLVersion = parseFloatOf(env, newText(env, version));
}

// Builds the element as text and parses it, the reverse of SetLessonXML. Because the text is
// parsed again, each value taken from a text field has to be escaped first: a bare "<" or a quote
// in a title would end the attribute or make the parse throw, and with it the save.
XMLObject* iosLessonData_GetLessonXML(BaseObject* self, MethodEnv* env)
{
    iosLessonDataInstanceSlots* f = slots<iosLessonDataInstanceSlots>(env, self);
    std::u16string out = u"<project";
    for (const AttributeField& entry : kAttributes) {
        Atom value = slotValue(self, fieldOf(f, entry.field));
        std::u16string written;
        switch (entry.kind) {
        case Kind::Text:
            // A null text is written as an empty attribute, not as the word "null".
            written = xmlAttributeText(env, isNothing(value) ? u"" : textOf(env, value));
            break;
        case Kind::Flag:
            written = atomToBoolean(value) ? u"true" : u"false";
            break;
        case Kind::Unsigned:
        case Kind::Signed:
        case Kind::Time:
            // Numbers of the three kinds go out in one way, as toNumber already gives the value of
            // the slot whatever its type; the kinds differ only when they are read.
            written = numberText(env, toNumber(value));
            break;
        }
        out += u" " + u(entry.attribute) + u"=\"" + written + u"\"";
    }
    // Quotes may stay as they are in element content, while the attributes go through
    // xmlAttributeText, since a quote would end them. The line breaks and tabs stand between the
    // elements and not inside "description" or "keywords", so they do not grow into the stored
    // texts from save to save.
    out += u">\r\n\t\t\t<description>" + markupEscaped(units(f->m_strDescription), { .quotes = false })
        + u"</description>\r\n\t\t\t<keywords>" + markupEscaped(units(f->m_strKeywords), { .quotes = false })
        + u"</keywords>\r\n\t\t\t<author name=\"" + xmlAttributeText(env, units(f->m_strAuthorName)) + u"\" email=\""
        + xmlAttributeText(env, units(f->m_strAuthorEmail)) + u"\" website=\""
        + xmlAttributeText(env, units(f->m_strAuthorWebsite)) + u"\"/>\r\n\t\t\t<application name=\""
        + xmlAttributeText(env, units(f->m_strAppName)) + u"\" version=\""
        + xmlAttributeText(env, units(f->m_strAppVersion)) + u"\" xmlversion=\"" + numberText(env, f->m_nXMLVersion)
        + u"\"/>\r\n\t\t</project>";
    return objectOf<XMLObject>(course::newXmlOf(env, textAtom(env, out)));
}

Atom iosLessonData_ThumbnailCache_get(BaseObject* self, MethodEnv* env)
{
    return slots<iosLessonDataInstanceSlots>(env, self)->m_oThumbnailCache;
}
// The value has to be a qxDataLoader or null, because the record's Destroy calls
// qxDataLoader_Destroy on what it finds here. The setter just replaces the reference and does not
// destroy a loader held before.
void iosLessonData_ThumbnailCache_set(BaseObject* self, Atom value, MethodEnv* env)
{
    storeCoerced(self, &slots<iosLessonDataInstanceSlots>(env, self)->m_oThumbnailCache, value);
}
tapestry::LoaderObject* iosLessonData_ImageLoader_get(BaseObject* self, MethodEnv* env)
{
    return objectOf<tapestry::LoaderObject>(A(slots<iosLessonDataInstanceSlots>(env, self)->m_ldrImage));
}
void iosLessonData_ImageLoader_set(BaseObject* self, tapestry::LoaderObject* value, MethodEnv* env)
{
    storeCoerced(self, &slots<iosLessonDataInstanceSlots>(env, self)->m_ldrImage, A(value));
}

// The three macros below differ in the conversion from slot to result: a text is returned as it
// is, a flag is compared with 0, a number is cast to the type named in the list. They are
// undefined again after the list.
#define LESSON_TEXT(Name, Field)                                                                                       \
    String* iosLessonData_##Name##_get(BaseObject* self, MethodEnv* env)                                               \
    {                                                                                                                  \
        return slots<iosLessonDataInstanceSlots>(env, self)->Field;                                                    \
    }
#define LESSON_FLAG(Name, Field)                                                                                       \
    bool iosLessonData_##Name##_get(BaseObject* self, MethodEnv* env)                                                  \
    {                                                                                                                  \
        return slots<iosLessonDataInstanceSlots>(env, self)->Field != 0;                                               \
    }
#define LESSON_NUMBER(Name, Field, Type)                                                                               \
    Type iosLessonData_##Name##_get(BaseObject* self, MethodEnv* env)                                                  \
    {                                                                                                                  \
        return static_cast<Type>(slots<iosLessonDataInstanceSlots>(env, self)->Field);                                 \
    }

// These are getters only. Favorite and Local also have setters, written out after the list; here
// the other values come from the constructor and SetLessonXML.
LESSON_TEXT(Id, m_strId)
LESSON_TEXT(CourseId, m_strCourseId)
LESSON_TEXT(ThumbUrl, m_strThumb)
LESSON_TEXT(Title, m_strTitle)
LESSON_TEXT(DatePublished, m_strDatePublished)
LESSON_TEXT(Version, m_strVersion)
LESSON_TEXT(MobileData, m_strMobileData)
LESSON_FLAG(EnableDownload, m_bEnableDownload)
LESSON_TEXT(Duration, m_strDuration)
LESSON_NUMBER(TotalAudio, m_nTotalAudio, uint32_t)
LESSON_NUMBER(TotalVideo, m_nTotalVideo, uint32_t)
LESSON_TEXT(Url, m_strUrl)
LESSON_NUMBER(TimeAdded, m_nTimeAdded, double)
LESSON_NUMBER(LastViewed, m_nLastViewed, double)
LESSON_NUMBER(ViewCount, m_nViewCount, int32_t)
LESSON_FLAG(Favorite, m_bFavorite)
LESSON_FLAG(Local, m_bLocal)
LESSON_FLAG(TinCan, m_bTinCan)
LESSON_TEXT(Description, m_strDescription)
LESSON_TEXT(Keywords, m_strKeywords)
LESSON_TEXT(AuthorName, m_strAuthorName)
LESSON_TEXT(AuthorEmail, m_strAuthorEmail)
LESSON_TEXT(AuthorWebsite, m_strAuthorWebsite)
LESSON_TEXT(AppName, m_strAppName)
LESSON_TEXT(AppVersion, m_strAppVersion)
LESSON_NUMBER(XMLVersion, m_nXMLVersion, double)

#undef LESSON_TEXT
#undef LESSON_FLAG
#undef LESSON_NUMBER

void iosLessonData_Favorite_set(BaseObject* self, bool value, MethodEnv* env)
{
    // Changes the record in memory. The file follows when the manager's SaveLessonData runs, so
    // the caller has to ask for that.
    slots<iosLessonDataInstanceSlots>(env, self)->m_bFavorite = value;
}
void iosLessonData_Local_set(BaseObject* self, bool value, MethodEnv* env)
{
    slots<iosLessonDataInstanceSlots>(env, self)->m_bLocal = value;
}

// The month and year of publication, "(MMMM y)" in the default locale: the date's first two "-"
// become "/" and its first "T" a space before Date.parse reads it.
String* iosLessonData_MonthYearPublished_get(BaseObject* self, MethodEnv* env)
{
    std::u16string date = units(slots<iosLessonDataInstanceSlots>(env, self)->m_strDatePublished);
    // Each pass replaces the first "-" still left, so two passes turn "2014-03-05T10:20:30" into
    // "2014/03/05T10:20:30", and the "T" then becomes a space. A later "-", such as the sign of a
    // time zone offset, must stay. A date with fewer dashes passes through unchanged.
    for (int i = 0; i < 2; ++i)
        if (size_t at = date.find(u'-'); at != std::u16string::npos)
            date[at] = u'/';
    if (size_t at = date.find(u'T'); at != std::u16string::npos)
        date[at] = u' ';

    Atom time = callStatic(env, builtin::Member::Date_static_parse, textAtom(env, date));
    Atom when = construct(env, builtin::Type::Date, time);
    Atom formatter = construct(
        env, api::Type::DateTimeFormatter, textAtom(env, "i-default"), textAtom(env, "long"), textAtom(env, "long"));
    // The pattern takes the place of the two "long" styles, which are there because a style is
    // passed to the constructor. The date above comes out as "(March 2014)" in an English locale,
    // parentheses included.
    call(env, api::Member::DateTimeFormatter_setDateTimePattern, formatter, textAtom(env, "(MMMM y)"));
    return textOrNull(env, call(env, api::Member::DateTimeFormatter_format, formatter, when));
}

// Lets go of the two loaders; the texts and numbers stay readable. The image loader is just
// released, while the thumbnail cache is destroyed first. Clearing the slot afterwards makes a
// second call do nothing.
void iosLessonData_Destroy(BaseObject* self, MethodEnv* env)
{
    iosLessonDataInstanceSlots* f = slots<iosLessonDataInstanceSlots>(env, self);
    store(self, &f->m_ldrImage, nullObjectAtom);
    Atom thumb = f->m_oThumbnailCache;
    if (!isNothing(thumb)) {
        call(env, Member::qxDataLoader_Destroy, thumb);
        store(self, &f->m_oThumbnailCache, nullObjectAtom);
    }
}

// ---- the two events ----

namespace lessonRecords {

// Shared by the toString of both events: the label is followed by the four standard properties and
// their values. The count passed with the names has to match the array. The course record does not
// appear in the text.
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
    storeString(
        self, &classSlots<iosEvtCourseExplorerClassSlots>(self)->EVT_PLAY_COURSE, newText(env, "ios_play_course"));
    storeString(self, &classSlots<iosEvtCourseExplorerClassSlots>(self)->EVT_EXPLORER_READY,
        newText(env, "ios_explorer_ready"));
}

// The record is handed in here and has no setter on this event, whereas iosEvtSpringBoard starts
// with null and gets its record through LessonData after construction.
void iosEvtCourseExplorer_constructor(
    tapestry::EventObject* self, String* type, BaseObject* lessonData, bool bubbles, bool cancelable, MethodEnv* env)
{
    storeCoerced(self, &slots<iosEvtCourseExplorerInstanceSlots>(env, self)->m_oLessonData, A(lessonData));
    mvmplus::api::compiled::Event_constructor(self, type, bubbles, cancelable, env);
}

// The dispatcher calls clone when an event already dispatched is dispatched again. Without this
// override the second event would be a plain Event without the record. The copy refers to the same
// record, not to a duplicate of it.
tapestry::EventObject* iosEvtCourseExplorer_clone(tapestry::EventObject* self, MethodEnv* env)
{
    return objectOf<tapestry::EventObject>(construct(env, Type::iosEvtCourseExplorer,
        get(env, api::Member::Event_type, self->toAtom()),
        A(slots<iosEvtCourseExplorerInstanceSlots>(env, self)->m_oLessonData),
        get(env, api::Member::Event_bubbles, self->toAtom()), get(env, api::Member::Event_cancelable, self->toAtom())));
}

String* iosEvtCourseExplorer_toString(tapestry::EventObject* self, MethodEnv* env)
{
    return labelled(self, "iosEvtCourseExplorer", env);
}

BaseObject* iosEvtCourseExplorer_LessonData_get(tapestry::EventObject* self, MethodEnv* env)
{
    return objectOf<BaseObject>(A(slots<iosEvtCourseExplorerInstanceSlots>(env, self)->m_oLessonData));
}

void iosEvtSpringBoard_classInit(ClassClosure* self, MethodEnv* env)
{
    storeString(
        self, &classSlots<iosEvtSpringBoardClassSlots>(self)->EVT_LESSON_SELECTED, newText(env, "evt_lesson_selected"));
    storeString(
        self, &classSlots<iosEvtSpringBoardClassSlots>(self)->EVT_DELETE_LESSON, newText(env, "evt_delete_lesson"));
}

void iosEvtSpringBoard_constructor(
    tapestry::EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env)
{
    store(self, &slots<iosEvtSpringBoardInstanceSlots>(env, self)->m_oLessonData, nullObjectAtom);
    mvmplus::api::compiled::Event_constructor(self, type, bubbles, cancelable, env);
}

tapestry::EventObject* iosEvtSpringBoard_clone(tapestry::EventObject* self, MethodEnv* env)
{
    // The constructor of this event takes no record, so the copy is made with null and the record
    // is set on it before it is returned; leaving that step out would lose the course when the
    // event is sent on.
    Atom copy = construct(env, Type::iosEvtSpringBoard, get(env, api::Member::Event_type, self->toAtom()),
        get(env, api::Member::Event_bubbles, self->toAtom()), get(env, api::Member::Event_cancelable, self->toAtom()));
    set(env, Member::iosLessonView_LessonData, copy,
        A(slots<iosEvtSpringBoardInstanceSlots>(env, self)->m_oLessonData));
    return objectOf<tapestry::EventObject>(copy);
}

String* iosEvtSpringBoard_toString(tapestry::EventObject* self, MethodEnv* env)
{
    return labelled(self, "iosEvtSpringBoard", env);
}

// Gives null until a record has been set, so the sender has to set LessonData before it dispatches
// the event.
BaseObject* iosEvtSpringBoard_LessonData_get(tapestry::EventObject* self, MethodEnv* env)
{
    return objectOf<BaseObject>(A(slots<iosEvtSpringBoardInstanceSlots>(env, self)->m_oLessonData));
}

void iosEvtSpringBoard_LessonData_set(tapestry::EventObject* self, BaseObject* value, MethodEnv* env)
{
    storeCoerced(self, &slots<iosEvtSpringBoardInstanceSlots>(env, self)->m_oLessonData, A(value));
}

} // namespace mvmplus::courseplayer::compiled
