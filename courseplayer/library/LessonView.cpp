// iosLessonView: the course details card. It shows the course record it is given (the picture from
// the loader the course's tile left in the record), changes the record's favourite and offline marks
// and announces each change; it plays the course on a tap of its picture, downloads or deletes the
// offline copy, and opens the author's mail and website.

#include "courseplayer/library/AuthorLinks.h"
#include "courseplayer/library/ScreenSupport.h"
#include "generated/courseplayer/library/iosLessonView.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

#include <algorithm>
#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::libscreen;
using tapestry::SpriteObject;
namespace tr = tapestry::triggers;

constexpr const char* kExplorer = "com.brightlane.ios.v2_0.explorer.v2_0";

constexpr double kViewWidth = 425;
constexpr double kViewHeight = 490;
constexpr double kImageWidth = 393;
constexpr double kImageHeight = 248;
constexpr double kImageTop = 15;
constexpr double kImageLeft = 15;
constexpr double kTitleTop = 12;
constexpr double kTextLeft = 12;
constexpr double kTitleRight = 70;
constexpr double kTitleHeight = 41;
constexpr double kDescriptionTop = 8;
constexpr double kDescriptionBottom = 30;
constexpr double kSliderTop = 2;
constexpr double kDownloadTop = 375;
constexpr double kAuthorBottom = 50;
constexpr int32_t kPlayIconSize = 75;

Atom record(MethodEnv* env, SpriteObject* self) { return atomOf(env, self, "m_oLessonData"); }
std::u16string recordText(MethodEnv* env, SpriteObject* self, const char* name)
{
    Atom lesson = record(env, self);
    return isNothing(lesson) ? std::u16string() : tr::textField(env, lesson, name);
}

Atom newLabel(MethodEnv* env, uint32_t colour, int32_t size, bool bold)
{
    Atom text = make(env, tapestry::course::LibraryRole::FrameText);
    setProperty(env, text, "Bold", A(bold));
    setProperty(env, text, "TextFill", solidFill(env, colour));
    setProperty(env, text, "ShadowFill", solidFill(env, 0xFFFFFF));
    setProperty(env, text, "Size", Ai(env, size));
    return text;
}

void place(MethodEnv* env, Atom object, double x, double y)
{
    setNumberAt(env, object, "x", x);
    setNumberAt(env, object, "y", y);
}

// An invisible tap area over a text line, 24 points high, its box shifted by `top`.
void tapArea(MethodEnv* env, Atom area, Atom line, double top)
{
    Atom g = graphicsOf(env, area);
    callMethod(env, g, "clear");
    callMethod(env, g, "beginFill", { num(env, 0xFF0000), num(env, 0) });
    callMethod(
        env, g, "drawRect", { num(env, 0), num(env, top), num(env, numberAt(env, line, "width")), num(env, 24) });
    callMethod(env, g, "endFill");
    setNumberAt(env, area, "x", numberAt(env, line, "x"));
    setNumberAt(env, area, "y",
        numberAt(env, line, "y") + (numberAt(env, area, "height") - numberAt(env, line, "height")) * -0.5);
}

void open(MethodEnv* env, const std::u16string& address)
{
    Atom request = make(env, "lumen.net", "URLRequest", { textAtom(env, address) });
    tr::callFunction(env, tr::definition(env, "lumen.net", "navigateToURL"), { request });
}

// The course picture, cropped to cover the picture area, from the tile's loader.
void drawPicture(MethodEnv* env, SpriteObject* self, Atom loader)
{
    Atom image = atomOf(env, self, "m_spImage");
    Atom g = graphicsOf(env, image);
    callMethod(env, g, "clear");
    double r = retina(env) ? 2 : 1;
    double w = isNothing(loader) ? 0 : numberAt(env, loader, "width");
    double h = isNothing(loader) ? 0 : numberAt(env, loader, "height");
    Atom bitmap = make(env, "lumen.display", "BitmapData",
        { Ai(env, toInt(r * kImageWidth)), Ai(env, toInt(r * kImageHeight)), mvmplus::falseAtom, num(env, 0) });
    // A record whose picture has not arrived (or failed) shows a black picture area.
    if (w > 0 && h > 0) {
        double s = r
            * std::max(
                kImageHeight / h * numberAt(env, loader, "scaleY"), kImageWidth / w * numberAt(env, loader, "scaleX"));
        double tx = -std::trunc((s * w - r * kImageWidth) * 0.5);
        double ty = -std::trunc((s * h - r * kImageHeight) * 0.5);
        Atom matrix = make(env, "lumen.geom", "Matrix");
        callMethod(env, matrix, "scale", { num(env, s), num(env, s) });
        callMethod(env, matrix, "translate", { num(env, tx), num(env, ty) });
        callMethod(env, bitmap, "draw",
            { loader, matrix, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom,
                mvmplus::trueAtom });
    }
    callMethod(env, g, "lineStyle",
        { num(env, 1), num(env, 0), num(env, 1), mvmplus::falseAtom, textAtom(env, "normal"), mvmplus::nullObjectAtom,
            mvmplus::nullObjectAtom, num(env, 3) });
    callMethod(env, g, "drawRect", { num(env, 0), num(env, 0), num(env, kImageWidth), num(env, kImageHeight) });
    callMethod(env, g, "beginBitmapFill", { bitmap, mvmplus::nullObjectAtom, mvmplus::falseAtom, mvmplus::trueAtom });
    callMethod(env, g, "drawRect", { num(env, 0), num(env, 0), num(env, r * kImageWidth), num(env, r * kImageHeight) });
    callMethod(env, g, "endFill");
    setNumberAt(env, image, "scaleX", 1 / r);
    setNumberAt(env, image, "scaleY", 1 / r);
}

void rightAlign(MethodEnv* env, Atom text)
{
    setNumberAt(env, text, "x", kViewWidth - (kImageLeft + numberAt(env, text, "width")));
}

} // namespace

void iosLessonView_classInit(ClassClosure* self, MethodEnv* env)
{
    tr::initConstant(env, self, "EVT_SAVE_LESSON_DATA", textAtom(env, "evt_save_lesson_data"));
    tr::initConstant(env, self, "EVT_PLAY_LESSON", textAtom(env, "evt_play_lesson"));
}

void iosLessonView_constructor(SpriteObject* self, MethodEnv* env)
{
    tr::constructBase(env, self, {});
    Atom me = self->toAtom();
    Atom bg = newShape(env);
    Atom g = graphicsOf(env, bg);
    callMethod(env, g, "beginFill", { num(env, 0xE8E9E5), num(env, 1) });
    callMethod(
        env, g, "drawRoundRect", { num(env, 0), num(env, 0), num(env, kViewWidth), num(env, kViewHeight), Ai(env, 8) });
    callMethod(env, g, "endFill");
    Atom shadow = make(env, "lumen.filters", "DropShadowFilter",
        { num(env, 3), num(env, 90), num(env, 0), num(env, 0.75), num(env, 14), num(env, 14), num(env, 1),
            Ai(env, 2) });
    Atom filters = newArray(env);
    append(env, filters, shadow);
    setProperty(env, bg, "filters", filters);
    setAtom(env, self, "m_shBg", bg);
    addChild(env, me, bg);

    Atom image = newSprite(env);
    place(env, image, kImageLeft, kImageTop);
    setAtom(env, self, "m_spImage", image);
    listen(env, image, "click", self, "OnImageClicked");
    addChild(env, me, image);

    Atom title = make(env, tapestry::course::LibraryRole::FrameText);
    setNumberAt(env, title, "width", kViewWidth - kTextLeft - kTitleRight);
    setNumberAt(env, title, "height", kTitleHeight);
    setProperty(env, title, "Wrap", mvmplus::trueAtom);
    setProperty(env, title, "Bold", mvmplus::trueAtom);
    setProperty(env, title, "Autosize", mvmplus::falseAtom);
    setProperty(env, title, "Truncate", mvmplus::trueAtom);
    setProperty(env, title, "TextFill", solidFill(env, 0x3D3D3B));
    setProperty(env, title, "ShadowFill", solidFill(env, 0xFFFFFF));
    setProperty(env, title, "Size", Ai(env, 16));
    place(env, title, kTextLeft, kImageTop + kImageHeight + kTitleTop);
    setAtom(env, self, "m_spTitle", title);
    addChild(env, me, title);

    Atom star = make(env, kExplorer, "iosFavorite");
    place(env, star, kViewWidth - (numberAt(env, star, "width") + kImageLeft), numberAt(env, title, "y"));
    setAtom(env, self, "m_spFavorites", star);
    listen(env, star, "updatestate", self, "UpdateFavorite");
    addChild(env, me, star);

    Atom scroll = make(env, tapestry::course::LibraryRole::TouchScroll, { mvmplus::nullObjectAtom });
    setNumberAt(env, scroll, "x", kTextLeft);
    setNumberAt(env, scroll, "width", kViewWidth - 2 * kTextLeft);
    setAtom(env, self, "m_spScrollDescription", scroll);
    Atom description = newLabel(env, 0x525252, 12, false);
    setNumberAt(env, description, "width", kViewWidth - 2 * kTextLeft);
    setProperty(env, description, "Wrap", mvmplus::trueAtom);
    setProperty(env, description, "Autosize", mvmplus::trueAtom);
    setAtom(env, self, "m_spDescription", description);
    addChild(env, getProperty(env, scroll, "ScrollArea"), description);
    addChild(env, me, scroll);

    Atom offline = newLabel(env, 0x3D3D3B, 12, true);
    setProperty(env, offline, "Autosize", mvmplus::trueAtom);
    setProperty(env, offline, "Text", textAtom(env, "Available Offline:"));
    place(env, offline, kTextLeft, kDownloadTop);
    setAtom(env, self, "m_spAvailableOffline", offline);
    addChild(env, me, offline);

    Atom slider = make(env, kExplorer, "iosRadioSlider");
    place(env, slider, kTextLeft, numberAt(env, offline, "y") + numberAt(env, offline, "height") + kSliderTop);
    setAtom(env, self, "m_spDownloadSlider", slider);
    listen(env, slider, "updatestate", self, "OnDownloadLocal");
    addChild(env, me, slider);

    for (auto [field, area, y] : { std::tuple { "m_spAuthor", "m_spAuthorClickArea", kViewHeight - kAuthorBottom },
             std::tuple { "m_spWebsite", "m_spWebsiteClickArea", kViewHeight - kAuthorBottom + 20 } }) {
        Atom line = newLabel(env, 0x0D79BE, 12, false);
        setProperty(env, line, "Truncate", mvmplus::trueAtom);
        setNumberAt(env, line, "width", 200);
        setNumberAt(env, line, "height", 20);
        place(env, line, kTextLeft, y);
        setAtom(env, self, field, line);
        addChild(env, me, line);
        Atom tap = newSprite(env);
        setAtom(env, self, area, tap);
        addChild(env, me, tap);
    }
    setProperty(env, atomOf(env, self, "m_spAuthor"), "Text", textAtom(env, "By: "));
    setNumberAt(env, atomOf(env, self, "m_spWebsite"), "y",
        numberAt(env, atomOf(env, self, "m_spAuthor"), "y") + numberAt(env, atomOf(env, self, "m_spAuthor"), "height"));
    listen(env, atomOf(env, self, "m_spAuthorClickArea"), "click", self, "OnAuthorClicked");
    listen(env, atomOf(env, self, "m_spWebsiteClickArea"), "click", self, "OnWebsiteClicked");

    Atom duration = newLabel(env, 0x525252, 12, false);
    setProperty(env, duration, "Autosize", mvmplus::trueAtom);
    setNumberAt(env, duration, "y", kViewHeight - kAuthorBottom);
    setAtom(env, self, "m_spDuration", duration);
    addChild(env, me, duration);
    Atom version = newLabel(env, 0x525252, 12, false);
    setProperty(env, version, "Autosize", mvmplus::trueAtom);
    setAtom(env, self, "m_spVersion", version);
    addChild(env, me, version);

    Atom play = make(
        env, tapestry::course::LibraryRole::FrameImage, { textAtom(env, "play_overlay.png"), mvmplus::falseAtom });
    callMethod(env, play, "LoadImage");
    place(env, play, kImageLeft + (static_cast<int32_t>(kImageWidth) - kPlayIconSize) / 2 + 1,
        kImageTop + (static_cast<int32_t>(kImageHeight) - kPlayIconSize) / 2 + 1);
    setProperty(env, play, "mouseChildren", mvmplus::falseAtom);
    setProperty(env, play, "mouseEnabled", mvmplus::falseAtom);
    setAtom(env, self, "m_spPlayIcon", play);
    addChild(env, me, play);

    Atom progress = make(env, kExplorer, "iosDownloadProgress");
    place(env, progress, kViewWidth - (kImageLeft + numberAt(env, progress, "width")), numberAt(env, slider, "y"));
    setAtom(env, self, "m_spDownloadProgress", progress);
}

bool iosLessonView_Downloading_get(SpriteObject* self, MethodEnv* env) { return flagOf(env, self, "m_bDownloading"); }
double iosLessonView_width_get(SpriteObject*, MethodEnv*) { return kViewWidth; }
double iosLessonView_height_get(SpriteObject*, MethodEnv*) { return kViewHeight; }
Atom iosLessonView_LessonData_get(SpriteObject* self, MethodEnv* env) { return record(env, self); }

void iosLessonView_LessonData_set(SpriteObject* self, Atom value, MethodEnv* env)
{
    if (value == record(env, self))
        return;
    setAtom(env, self, "m_oLessonData", value);
    iosLessonView_Redraw(self, env);
}

void iosLessonView_Redraw(SpriteObject* self, MethodEnv* env)
{
    Atom lesson = record(env, self);
    if (isNothing(lesson))
        return;
    drawPicture(env, self, getProperty(env, lesson, "m_ldrImage"));

    Atom title = atomOf(env, self, "m_spTitle");
    setProperty(env, title, "Text", getProperty(env, lesson, "Title"));
    double d = std::min(kTitleHeight, static_cast<double>(toInt(numberAt(env, title, "TextHeight"))));
    Atom description = atomOf(env, self, "m_spDescription");
    setProperty(env, description, "Text", getProperty(env, lesson, "Description"));
    Atom scroll = atomOf(env, self, "m_spScrollDescription");
    double top = d + numberAt(env, title, "y") + kDescriptionTop;
    setNumberAt(env, scroll, "y", top);
    setNumberAt(env, scroll, "height",
        numberAt(env, atomOf(env, self, "m_spDownloadSlider"), "y") - (top + kDescriptionBottom));
    setProperty(env, scroll, "ContentHeight", Ai(env, toInt(numberAt(env, description, "height"))));
    callMethod(env, scroll, "Redraw");

    Atom author = atomOf(env, self, "m_spAuthor");
    std::u16string name = recordText(env, self, "AuthorName");
    setProperty(env, author, "Text", textAtom(env, name.empty() ? u"" : u"By: " + name));
    Atom website = atomOf(env, self, "m_spWebsite");
    setProperty(env, website, "Text", textAtom(env, recordText(env, self, "AuthorWebsite")));
    setProperty(
        env, author, "TextFill", solidFill(env, recordText(env, self, "AuthorEmail").empty() ? 0x525252 : 0x0D79BE));
    tapArea(env, atomOf(env, self, "m_spAuthorClickArea"), author, -2);
    tapArea(env, atomOf(env, self, "m_spWebsiteClickArea"), website, 2);

    Atom duration = atomOf(env, self, "m_spDuration");
    setProperty(env, duration, "Text", textAtom(env, recordText(env, self, "Duration")));
    rightAlign(env, duration);
    std::u16string version = recordText(env, self, "Version");
    std::u16string published = recordText(env, self, "MonthYearPublished");
    Atom versionLine = atomOf(env, self, "m_spVersion");
    setProperty(env, versionLine, "Text",
        textAtom(env, version.empty() ? published : u"Version: " + version.substr(0, 10) + u" " + published));
    rightAlign(env, versionLine);
    setNumberAt(env, versionLine, "y", numberAt(env, duration, "y") + numberAt(env, duration, "height"));

    bool offered = tr::flag(env, lesson, "EnableDownload") && !tr::flag(env, lesson, "TinCan");
    setProperty(env, atomOf(env, self, "m_spAvailableOffline"), "visible", A(offered));
    setProperty(env, atomOf(env, self, "m_spDownloadSlider"), "visible", A(offered));
    setProperty(env, atomOf(env, self, "m_spDownloadSlider"), "Selected", A(tr::flag(env, lesson, "Local")));
    setProperty(env, atomOf(env, self, "m_spFavorites"), "Selected", A(tr::flag(env, lesson, "Favorite")));
    screenTrace(env, u"XML VERSION: " + tr::textOf(env, getProperty(env, lesson, "XMLVersion")));
}

void iosLessonView_UpdateViewData(SpriteObject* self, MethodEnv* env)
{
    dispatchEvent(env, self->toAtom(), plainEvent(env, "evt_save_lesson_data"));
}

void iosLessonView_UpdateFavorite(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom lesson = record(env, self);
    if (isNothing(lesson))
        return;
    setProperty(env, lesson, "Favorite", getProperty(env, atomOf(env, self, "m_spFavorites"), "Selected"));
    iosLessonView_UpdateViewData(self, env);
}

void iosLessonView_OnAuthorClicked(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (flagOf(env, self, "m_bDownloading"))
        return;
    std::u16string address = recordText(env, self, "AuthorEmail");
    if (address.empty())
        return;
    if (std::optional<std::u16string> mail = tapestry::library::mailAddress(address))
        open(env, *mail);
    else
        screenTrace(env, u"Author e-mail address refused: " + address);
}

void iosLessonView_OnWebsiteClicked(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (flagOf(env, self, "m_bDownloading"))
        return;
    std::u16string address = recordText(env, self, "AuthorWebsite");
    if (address.empty())
        return;
    if (std::optional<std::u16string> page = tapestry::library::websiteAddress(address))
        open(env, *page);
    else
        screenTrace(env, u"Author website refused: " + address);
}

void iosLessonView_OnDownloadLocal(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom lesson = record(env, self);
    if (isNothing(lesson))
        return;
    Atom me = self->toAtom();
    if (tr::flag(env, atomOf(env, self, "m_spDownloadSlider"), "Selected")) {
        if (tr::flag(env, lesson, "Local"))
            return;
        setFlag(env, self, "m_bDownloading", true);
        Atom bar = atomOf(env, self, "m_spDownloadProgress");
        callMethod(env, bar, "UpdateProgress", { num(env, 0) });
        addChild(env, me, bar);
        Atom download = make(env, kExplorer, "iosDownloadLocal", { getProperty(env, lesson, "Url"), bar, me });
        setAtom(env, self, "m_spDownloadLocal", download);
        listen(env, download, "download_failed", self, "HandleDownloadFailed");
        listen(env, download, "download_complete", self, "HandleDownloadComplete");
        callMethod(env, download, "StartDownload");
        return;
    }
    if (flagOf(env, self, "m_bDownloading")) {
        callMethod(env, atomOf(env, self, "m_spDownloadLocal"), "CancelDownload");
        return;
    }
    Atom paths = tr::definition(env, "com.brightlane.qx.v3_0.loaders.ios", "qxIOSPathUtils");
    Atom folder = callMethod(env, paths, "ResolveDocPath", { getProperty(env, lesson, "Id") });
    if (!isNothing(folder) && tr::flag(env, folder, "exists"))
        callMethod(env, folder, "deleteDirectory", { mvmplus::trueAtom });
    setProperty(env, lesson, "Local", mvmplus::falseAtom);
    iosLessonView_UpdateViewData(self, env);
}

void iosLessonView_HandleDownloadFailed(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    removeFromParent(env, atomOf(env, self, "m_spDownloadProgress"));
    setProperty(env, atomOf(env, self, "m_spDownloadSlider"), "Selected", mvmplus::falseAtom);
    setFlag(env, self, "m_bDownloading", false);
}

void iosLessonView_HandleDownloadComplete(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    removeFromParent(env, atomOf(env, self, "m_spDownloadProgress"));
    Atom lesson = record(env, self);
    if (!isNothing(lesson))
        setProperty(env, lesson, "Local", mvmplus::trueAtom);
    setFlag(env, self, "m_bDownloading", false);
    iosLessonView_UpdateViewData(self, env);
}

void iosLessonView_OnImageClicked(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (!flagOf(env, self, "m_bDownloading"))
        dispatchEvent(env, self->toAtom(), plainEvent(env, "evt_play_lesson"));
}

} // namespace mvmplus::courseplayer::compiled
