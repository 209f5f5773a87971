// qxBulkImporter: registers every course of a downloaded course list in the library, one after the
// other, through each course's meta data, under a centred window with the course being processed and
// a progress bar; "evt_complete" when the list is exhausted or could not be loaded.

#include "courseplayer/library/CourseListText.h"
#include "courseplayer/library/ScreenSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/URLLoader.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/api/ApiLibrary/Slots/URLLoader.h"
#include "generated/courseplayer/library/Ids/iosMetaData.h"
#include "generated/courseplayer/library/Ids/qxBulkImporter.h"
#include "generated/courseplayer/library/Slots/qxBulkImporter.h"
#include "generated/courseplayer/library/qxBulkImporter.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::libscreen;
using tapestry::SpriteObject;

constexpr double kWindowWidth = 500;
constexpr double kWindowHeight = 100;
// Leaves 20 units on each side of the window, matching the x + 20 at which DrawWindow places the
// bar: 500 - 40 = 460.
constexpr double kBarWidth = kWindowWidth - 40;

Atom fileList(MethodEnv* env, SpriteObject* self)
{
    return A(slots<qxBulkImporterInstanceSlots>(env, self)->m_arrFileList);
}

// Draws one bar from the shape's own origin; the shape's position puts it in the window. StartFill
// gets the full kBarWidth whatever the width drawn, so the fill's extent does not shrink with a
// short progress bar.
void roundBar(MethodEnv* env, Atom g, double width, uint32_t top, uint32_t bottom)
{
    Atom fill = make(env, tapestry::course::LibraryRole::FrameFill,
        { num(env, top), num(env, 1), Ai(env, 0), num(env, bottom), num(env, 1), Ai(env, 255) });
    callMethod(env, roleClass(env, tapestry::course::LibraryRole::FrameArt), "StartFill",
        { g, num(env, 0), num(env, 0), num(env, kBarWidth), num(env, 10), fill });
    call(env, api::Member::Graphics_drawRoundRect, g, num(env, 0), num(env, 0), num(env, width), num(env, 10),
        num(env, 10));
    call(env, api::Member::Graphics_endFill, g);
}

} // namespace

void qxBulkImporter_classInit(ClassClosure* self, MethodEnv* env)
{
    tapestry::kit::storeString(
        self, &classSlots<qxBulkImporterClassSlots>(self)->EVT_COMPLETE, newText(env, "evt_complete"));
}

// Starts the list download and builds the window; everything after that runs from events. The
// filename slot holds an empty string before the base constructor runs and gets the real name
// afterwards, with null stored as empty text.
void qxBulkImporter_constructor(SpriteObject* self, String* filename, MethodEnv* env)
{
    qxBulkImporterInstanceSlots* f = slots<qxBulkImporterInstanceSlots>(env, self);
    storeString(self, &f->m_strFilename, newText(env, ""));
    f->m_nCurLesson = 0;
    tapestry::kit::constructBase(env, self, {});
    storeCoerced(self, &f->m_strFilename, filename ? A(filename) : textAtom(env, ""));
    screenTrace(env, u"Create Bulk Importer");
    Atom loader = construct(env, api::Type::URLLoader);
    storeCoerced(self, &f->m_urlLoader, loader);
    // The listeners go on before load is called, so no answer can be missed. All three outcomes
    // share one handler, which tells them apart by the event's type.
    listen(env, loader, "ioError", self, Member::qxBulkImporter_OnLessonListLoaded);
    listen(env, loader, "complete", self, Member::qxBulkImporter_OnLessonListLoaded);
    // A list the sandbox refuses ends the import as one that cannot be loaded, instead of leaving it
    // waiting for an answer that never comes.
    listen(env, loader, "securityError", self, Member::qxBulkImporter_OnLessonListLoaded);
    call(env, api::Member::URLLoader_load, loader, construct(env, api::Type::URLRequest, A(f->m_strFilename)));
    // Handling a loaded list writes to the title and the bar, so both must exist before that event
    // is handled.
    qxBulkImporter_DrawWindow(self, env);
}

void qxBulkImporter_DrawWindow(SpriteObject* self, MethodEnv* env)
{
    qxBulkImporterInstanceSlots* f = slots<qxBulkImporterInstanceSlots>(env, self);
    Atom me = self->toAtom();
    Atom bg = newShape(env);
    Atom g = graphicsOf(env, bg);
    call(env, api::Member::Graphics_beginFill, g, num(env, 0xEEEEEE), num(env, 1));
    call(env, api::Member::Graphics_drawRoundRect, g, num(env, 0), num(env, 0), num(env, kWindowWidth),
        num(env, kWindowHeight), num(env, 5));
    call(env, api::Member::Graphics_endFill, g);
    // Centres the window on a 1024 by 768 area: x = (1024 - 500) / 2 = 262 and y = (768 - 100) / 2
    // = 334. The title and bar are children of self, not of the background, so their positions add
    // these offsets again.
    double x = (1024 - kWindowWidth) * 0.5;
    double y = (768 - kWindowHeight) * 0.5;
    set(env, api::Member::DisplayObject_x, bg, num(env, x));
    set(env, api::Member::DisplayObject_y, bg, num(env, y));
    storeCoerced(self, &f->m_shBg, bg);
    addChild(env, me, bg);

    Atom title = make(env, tapestry::course::LibraryRole::FrameText);
    set(env, api::Member::DisplayObject_width, title, num(env, kWindowWidth - 20));
    set(env, api::Member::DisplayObject_height, title, num(env, 80));
    setProperty(env, title, "ShrinkToFit", mvmplus::trueAtom);
    setProperty(env, title, "TextFill", solidFill(env, 0x3C4046));
    setProperty(env, title, "Bold", mvmplus::trueAtom);
    setProperty(env, title, "Size", Ai(env, 12));
    setProperty(env, title, "Text", textAtom(env, "Downloading Lesson List"));
    storeCoerced(self, &f->m_spTitle, title);
    addChild(env, me, title);
    set(env, api::Member::DisplayObject_x, title, num(env, x + 10));
    set(env, api::Member::DisplayObject_y, title, num(env, y + 10));

    // With y = 334 the bar starts at 404 and is 10 high, which leaves 20 units below it before the
    // window ends at 434.
    Atom bar = newShape(env);
    set(env, api::Member::DisplayObject_x, bar, num(env, x + 20));
    set(env, api::Member::DisplayObject_y, bar, num(env, y + kWindowHeight - 30));
    storeCoerced(self, &f->m_shStatus, bar);
    addChild(env, me, bar);
    // Paints the empty track, so the bar is visible while the list is still downloading.
    qxBulkImporter_UpdateStatus(self, 0, env);
}

// Redraws the bar from nothing: first the full-width track, then the progress over it. A fraction
// of 0.25 draws 460 * 0.25 = 115 units. The fraction is not clamped, so callers must keep it at or
// below 1.
void qxBulkImporter_UpdateStatus(SpriteObject* self, double fraction, MethodEnv* env)
{
    Atom g = graphicsOf(env, A(slots<qxBulkImporterInstanceSlots>(env, self)->m_shStatus));
    call(env, api::Member::Graphics_clear, g);
    roundBar(env, g, kBarWidth, 0xE6E8EA, 0xCFD3D7);
    // Zero draws only the track, and so does NaN, since it fails the comparison; ImportNextLesson
    // passes NaN for an empty list (0.0 / 0).
    if (fraction > 0)
        roundBar(env, g, kBarWidth * fraction, 0x0395EB, 0x0148E6);
}

// Takes whichever answer the loader gives first and removes all three listeners, so a later event
// from the same loader cannot start the import again. A null event is handled as a loaded list.
void qxBulkImporter_OnLessonListLoaded(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    qxBulkImporterInstanceSlots* f = slots<qxBulkImporterInstanceSlots>(env, self);
    Atom loader = A(f->m_urlLoader);
    unlisten(env, loader, "ioError", self, Member::qxBulkImporter_OnLessonListLoaded);
    unlisten(env, loader, "complete", self, Member::qxBulkImporter_OnLessonListLoaded);
    unlisten(env, loader, "securityError", self, Member::qxBulkImporter_OnLessonListLoaded);
    if (event
        && tapestry::kit::units(textOrNull(env, get(env, api::Member::Event_type, event->toAtom()))) != u"complete") {
        screenTrace(env, u"ERROR: Failed to load the file: " + tapestry::kit::textOf(env, A(f->m_strFilename)));
        // A failed download ends with the same event as a finished import; only the trace tells a
        // listener's maintainer which happened.
        dispatchEvent(env, self->toAtom(), plainEvent(env, "evt_complete"));
        return;
    }
    screenTrace(env, u"Lesson List Loaded");
    Atom data = slotsOf<api::URLLoaderInstanceSlots>(env, loader)->data;
    // textOf would turn missing data into the text "null", which would then be read as a course
    // line.
    std::u16string text = isNothing(data) ? std::u16string() : tapestry::kit::textOf(env, data);
    Atom list = newArray(env);
    Atom encode = tapestry::kit::definition(env, "", "encodeURI");
    // Entries are stored already encoded (a space as %20), so later steps and the error trace see
    // the encoded form.
    for (const std::u16string& line : tapestry::library::courseListLines(text))
        append(env, list, tapestry::kit::callFunction(env, encode, { textAtom(env, line) }));
    // ImportNextLesson reads the list back from this slot, so it has to be stored first.
    storeCoerced(self, &f->m_arrFileList, list);
    qxBulkImporter_ImportNextLesson(self, env);
}

// Takes the next usable entry and starts loading its meta data. The three meta handlers call this
// again, so courses are requested one after another and a failed one does not stop the rest.
void qxBulkImporter_ImportNextLesson(SpriteObject* self, MethodEnv* env)
{
    qxBulkImporterInstanceSlots* f = slots<qxBulkImporterInstanceSlots>(env, self);
    Atom list = fileList(env, self);
    uint32_t entries = lengthOf(env, list);
    int32_t current = f->m_nCurLesson;
    // Shows the entries taken before this call: with 4 entries and m_nCurLesson at 2, the bar
    // stands at half, 230 units.
    qxBulkImporter_UpdateStatus(self, static_cast<double>(current) / entries, env);
    std::u16string url;
    // An entry for which courseFolderUrl returns an empty text is passed over within the same
    // call. If that happens up to the end of the list, url stays empty and no load is started.
    while (url.empty() && current >= 0 && static_cast<uint32_t>(current) < entries) {
        url = tapestry::kit::textOf(env, itemAt(env, list, static_cast<uint32_t>(current)));
        ++current;
        // The counter moves past the entry before its load begins, so a handler that calls back
        // resumes with the following one.
        f->m_nCurLesson = current;
        url = tapestry::library::courseFolderUrl(url);
    }
    setProperty(
        env, f->m_spTitle, "Text", textAtom(env, u"Downloading: '" + tapestry::library::lastPathSegment(url) + u"'"));
    if (!url.empty()) {
        // Each course gets a new object with its own listeners, which go on before LoadMetaData is
        // called; the slot then refers to the latest one only.
        Atom meta = construct(env, Type::iosMetaData);
        storeCoerced(self, &f->m_iosMetaData, meta);
        listen(env, meta, "complete", self, Member::qxBulkImporter_OnMetaLoaded);
        listen(env, meta, "ioError", self, Member::qxBulkImporter_OnMetaError);
        listen(env, meta, "unknown_version", self, Member::qxBulkImporter_OnUnknownVersion);
        call(env, Member::iosMetaData_LoadMetaData, meta, textAtom(env, url), mvmplus::falseAtom, textAtom(env, ""),
            textAtom(env, ""));
    }
    if (static_cast<uint32_t>(f->m_nCurLesson) >= entries)
        dispatchEvent(env, self->toAtom(), plainEvent(env, "evt_complete"));
}

void qxBulkImporter_OnMetaLoaded(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    qxBulkImporter_ImportNextLesson(self, env);
}

void qxBulkImporter_OnMetaError(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // The counter already points past the course that failed: at 3, the entry to report is index
    // 2. The range check below leaves the name empty instead of reading outside the list.
    int32_t index = slots<qxBulkImporterInstanceSlots>(env, self)->m_nCurLesson - 1;
    Atom list = fileList(env, self);
    std::u16string entry = index >= 0 && static_cast<uint32_t>(index) < lengthOf(env, list)
        ? tapestry::kit::textOf(env, itemAt(env, list, index))
        : u"";
    screenTrace(env, u"ERROR: Could not load the file '" + entry + u"'.");
    qxBulkImporter_ImportNextLesson(self, env);
}

// Skips the course just as a load error does, but the trace does not name the entry.
void qxBulkImporter_OnUnknownVersion(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    screenTrace(env, u"ERROR: Unknown version");
    qxBulkImporter_ImportNextLesson(self, env);
}

} // namespace mvmplus::courseplayer::compiled
