// qxBulkImporter: registers every course of a downloaded course list in the library, one after the
// other, through each course's meta data, under a centred window with the course being processed and
// a progress bar; "evt_complete" when the list is exhausted or could not be loaded.

#include "courseplayer/library/CourseListText.h"
#include "courseplayer/library/ScreenSupport.h"
#include "generated/courseplayer/library/qxBulkImporter.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::libscreen;
using tapestry::SpriteObject;
namespace tr = tapestry::triggers;

constexpr double kWindowWidth = 500;
constexpr double kWindowHeight = 100;
constexpr double kBarWidth = kWindowWidth - 40;

Atom fileList(MethodEnv* env, SpriteObject* self) { return atomOf(env, self, "m_arrFileList"); }

void roundBar(MethodEnv* env, Atom g, double width, uint32_t top, uint32_t bottom)
{
    Atom fill = make(env, tapestry::course::LibraryRole::FrameFill,
        { num(env, top), num(env, 1), Ai(env, 0), num(env, bottom), num(env, 1), Ai(env, 255) });
    callMethod(env, roleClass(env, tapestry::course::LibraryRole::FrameArt), "StartFill",
        { g, num(env, 0), num(env, 0), num(env, kBarWidth), num(env, 10), fill });
    callMethod(env, g, "drawRoundRect", { num(env, 0), num(env, 0), num(env, width), num(env, 10), num(env, 10) });
    callMethod(env, g, "endFill");
}

} // namespace

void qxBulkImporter_classInit(ClassClosure* self, MethodEnv* env)
{
    tr::initConstant(env, self, "EVT_COMPLETE", textAtom(env, "evt_complete"));
}

void qxBulkImporter_constructor(SpriteObject* self, String* filename, MethodEnv* env)
{
    setAtom(env, self, "m_strFilename", textAtom(env, ""));
    setInt(env, self, "m_nCurLesson", 0);
    tr::constructBase(env, self, {});
    setAtom(env, self, "m_strFilename", filename ? A(filename) : textAtom(env, ""));
    screenTrace(env, u"Create Bulk Importer");
    Atom loader = make(env, "lumen.net", "URLLoader");
    setAtom(env, self, "m_urlLoader", loader);
    listen(env, loader, "ioError", self, "OnLessonListLoaded");
    listen(env, loader, "complete", self, "OnLessonListLoaded");
    // A list the sandbox refuses ends the import as one that cannot be loaded, instead of leaving it
    // waiting for an answer that never comes.
    listen(env, loader, "securityError", self, "OnLessonListLoaded");
    callMethod(env, loader, "load", { make(env, "lumen.net", "URLRequest", { atomOf(env, self, "m_strFilename") }) });
    qxBulkImporter_DrawWindow(self, env);
}

void qxBulkImporter_DrawWindow(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom bg = newShape(env);
    Atom g = graphicsOf(env, bg);
    callMethod(env, g, "beginFill", { num(env, 0xEEEEEE), num(env, 1) });
    callMethod(env, g, "drawRoundRect",
        { num(env, 0), num(env, 0), num(env, kWindowWidth), num(env, kWindowHeight), num(env, 5) });
    callMethod(env, g, "endFill");
    double x = (1024 - kWindowWidth) * 0.5;
    double y = (768 - kWindowHeight) * 0.5;
    setNumberAt(env, bg, "x", x);
    setNumberAt(env, bg, "y", y);
    setAtom(env, self, "m_shBg", bg);
    addChild(env, me, bg);

    Atom title = make(env, tapestry::course::LibraryRole::FrameText);
    setNumberAt(env, title, "width", kWindowWidth - 20);
    setNumberAt(env, title, "height", 80);
    setProperty(env, title, "ShrinkToFit", mvmplus::trueAtom);
    setProperty(env, title, "TextFill", solidFill(env, 0x3C4046));
    setProperty(env, title, "Bold", mvmplus::trueAtom);
    setProperty(env, title, "Size", Ai(env, 12));
    setProperty(env, title, "Text", textAtom(env, "Downloading Lesson List"));
    setAtom(env, self, "m_spTitle", title);
    addChild(env, me, title);
    setNumberAt(env, title, "x", x + 10);
    setNumberAt(env, title, "y", y + 10);

    Atom bar = newShape(env);
    setNumberAt(env, bar, "x", x + 20);
    setNumberAt(env, bar, "y", y + kWindowHeight - 30);
    setAtom(env, self, "m_shStatus", bar);
    addChild(env, me, bar);
    qxBulkImporter_UpdateStatus(self, 0, env);
}

void qxBulkImporter_UpdateStatus(SpriteObject* self, double fraction, MethodEnv* env)
{
    Atom g = graphicsOf(env, atomOf(env, self, "m_shStatus"));
    callMethod(env, g, "clear");
    roundBar(env, g, kBarWidth, 0xE6E8EA, 0xCFD3D7);
    if (fraction > 0)
        roundBar(env, g, kBarWidth * fraction, 0x0395EB, 0x0148E6);
}

void qxBulkImporter_OnLessonListLoaded(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom loader = atomOf(env, self, "m_urlLoader");
    unlisten(env, loader, "ioError", self, "OnLessonListLoaded");
    unlisten(env, loader, "complete", self, "OnLessonListLoaded");
    unlisten(env, loader, "securityError", self, "OnLessonListLoaded");
    if (event && tr::textField(env, event->toAtom(), "type") != u"complete") {
        screenTrace(env, u"ERROR: Failed to load the file: " + tr::textOf(env, atomOf(env, self, "m_strFilename")));
        dispatchEvent(env, self->toAtom(), plainEvent(env, "evt_complete"));
        return;
    }
    screenTrace(env, u"Lesson List Loaded");
    Atom data = getProperty(env, loader, "data");
    std::u16string text = isNothing(data) ? std::u16string() : tr::textOf(env, data);
    Atom list = newArray(env);
    Atom encode = tr::definition(env, "", "encodeURI");
    for (const std::u16string& line : tapestry::library::courseListLines(text))
        append(env, list, tr::callFunction(env, encode, { textAtom(env, line) }));
    setAtom(env, self, "m_arrFileList", list);
    qxBulkImporter_ImportNextLesson(self, env);
}

void qxBulkImporter_ImportNextLesson(SpriteObject* self, MethodEnv* env)
{
    Atom list = fileList(env, self);
    uint32_t entries = lengthOf(env, list);
    int32_t current = intOf(env, self, "m_nCurLesson");
    qxBulkImporter_UpdateStatus(self, static_cast<double>(current) / entries, env);
    std::u16string url;
    while (url.empty() && current >= 0 && static_cast<uint32_t>(current) < entries) {
        url = tr::textOf(env, itemAt(env, list, static_cast<uint32_t>(current)));
        ++current;
        setInt(env, self, "m_nCurLesson", current);
        url = tapestry::library::courseFolderUrl(url);
    }
    setProperty(env, atomOf(env, self, "m_spTitle"), "Text",
        textAtom(env, u"Downloading: '" + tapestry::library::lastPathSegment(url) + u"'"));
    if (!url.empty()) {
        Atom meta = make(env, "com.brightlane.ios.v2_0.utils", "iosMetaData");
        setAtom(env, self, "m_iosMetaData", meta);
        listen(env, meta, "complete", self, "OnMetaLoaded");
        listen(env, meta, "ioError", self, "OnMetaError");
        listen(env, meta, "unknown_version", self, "OnUnknownVersion");
        callMethod(env, meta, "LoadMetaData",
            { textAtom(env, url), mvmplus::falseAtom, textAtom(env, ""), textAtom(env, "") });
    }
    if (static_cast<uint32_t>(intOf(env, self, "m_nCurLesson")) >= entries)
        dispatchEvent(env, self->toAtom(), plainEvent(env, "evt_complete"));
}

void qxBulkImporter_OnMetaLoaded(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    qxBulkImporter_ImportNextLesson(self, env);
}

void qxBulkImporter_OnMetaError(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    int32_t index = intOf(env, self, "m_nCurLesson") - 1;
    Atom list = fileList(env, self);
    std::u16string entry = index >= 0 && static_cast<uint32_t>(index) < lengthOf(env, list)
        ? tr::textOf(env, itemAt(env, list, index))
        : u"";
    screenTrace(env, u"ERROR: Could not load the file '" + entry + u"'.");
    qxBulkImporter_ImportNextLesson(self, env);
}

void qxBulkImporter_OnUnknownVersion(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    screenTrace(env, u"ERROR: Unknown version");
    qxBulkImporter_ImportNextLesson(self, env);
}

} // namespace mvmplus::courseplayer::compiled
