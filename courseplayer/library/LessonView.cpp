// iosLessonView: the course details card. It shows the course record it is given (the picture from
// the loader the course's tile left in the record), changes the record's favourite and offline marks
// and announces each change; it plays the course on a tap of its picture, downloads or deletes the
// offline copy, and opens the author's mail and website.

#include "courseplayer/library/AuthorLinks.h"
#include "courseplayer/library/ScreenSupport.h"
#include "generated/courseplayer/library/iosLessonView.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/DropShadowFilter.h"
#include "generated/api/ApiLibrary/Ids/File.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/courseplayer/library/Ids/iosDownloadLocal.h"
#include "generated/courseplayer/library/Ids/iosDownloadProgress.h"
#include "generated/courseplayer/library/Ids/iosFavorite.h"
#include "generated/courseplayer/library/Ids/iosLessonData.h"
#include "generated/courseplayer/library/Ids/iosLessonView.h"
#include "generated/courseplayer/library/Ids/iosRadioSlider.h"
#include "generated/courseplayer/library/Ids/qxIOSPathUtils.h"
#include "generated/courseplayer/library/Slots/iosLessonData.h"
#include "generated/courseplayer/library/Slots/iosLessonView.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include <algorithm>
#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::libscreen;
using tapestry::SpriteObject;

// Sizes are in points of the view's own coordinates. Some names ending in Top are gaps below the
// element above (title, description, slider), while kDownloadTop is a y position in the view.
// kAuthorBottom counts up from the lower edge, so the author line starts at 490 - 50 = 440.
// kImageLeft also serves as the right margin for the star, the progress bar and the right-aligned
// lines.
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
// An integer, so that centring the icon over the picture divides in whole points.
constexpr int32_t kPlayIconSize = 75;

// May be null before a record is assigned or after null is assigned; callers test it with
// isNothing before reading through it.
Atom record(MethodEnv* env, SpriteObject* self) { return slots<iosLessonViewInstanceSlots>(env, self)->m_oLessonData; }
// A text of the view's record, read through its getter (empty without a record or a text).
std::u16string recordText(MethodEnv* env, SpriteObject* self, const mvmplus::PropertyRef<LibraryTag, true, false>& text)
{
    Atom lesson = record(env, self);
    return isNothing(lesson) ? std::u16string() : units(textOrNull(env, get(env, text, lesson)));
}

// The label comes back without a parent, text, width or autosize setting. The caller adds these,
// because some lines grow with their text and others keep a fixed width.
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
    set(env, api::Member::DisplayObject_x, object, num(env, x));
    set(env, api::Member::DisplayObject_y, object, num(env, y));
}

// An invisible tap area over a text line, 24 points high, its box shifted by `top`.
void tapArea(MethodEnv* env, Atom area, Atom line, double top)
{
    // Redraw calls this for each new record, so the previous rectangle has to be cleared or the
    // old and new tap areas would add up.
    Atom g = graphicsOf(env, area);
    call(env, api::Member::Graphics_clear, g);
    // Zero alpha keeps the fill out of sight, yet a filled shape still receives clicks; without a
    // fill there would be nothing to tap.
    call(env, api::Member::Graphics_beginFill, g, num(env, 0xFF0000), num(env, 0));
    call(env, api::Member::Graphics_drawRect, g, num(env, 0), num(env, top),
        num(env, toNumber(get(env, api::Member::DisplayObject_width, line))), num(env, 24));
    call(env, api::Member::Graphics_endFill, g);
    set(env, api::Member::DisplayObject_x, area, num(env, toNumber(get(env, api::Member::DisplayObject_x, line))));
    set(env, api::Member::DisplayObject_y, area,
        num(env,
            toNumber(get(env, api::Member::DisplayObject_y, line))
                + (toNumber(get(env, api::Member::DisplayObject_height, area))
                      - toNumber(get(env, api::Member::DisplayObject_height, line)))
                    * -0.5));
}

// Passes the address on without checking it. The click handlers therefore call it only with the
// value returned by mailAddress or websiteAddress, not with the raw text of the record.
void open(MethodEnv* env, const std::u16string& address)
{
    Atom request = construct(env, api::Type::URLRequest, textAtom(env, address));
    tapestry::kit::callFunction(env, tapestry::kit::definition(env, "lumen.net", "navigateToURL"), { request });
}

// The course picture, cropped to cover the picture area, from the tile's loader.
void drawPicture(MethodEnv* env, SpriteObject* self, Atom loader)
{
    // The picture is painted into this sprite's graphics as a bitmap fill. The loader is only
    // drawn from and keeps its own parent.
    Atom image = A(slots<iosLessonViewInstanceSlots>(env, self)->m_spImage);
    Atom g = graphicsOf(env, image);
    call(env, api::Member::Graphics_clear, g);
    // Device pixels per point. Bitmap and fill are made r times larger and the sprite is scaled by
    // 1/r at the end: on a retina screen 786 by 496 pixels are shown in 393 by 248 points.
    double r = retina(env) ? 2 : 1;
    double w = isNothing(loader) ? 0 : toNumber(get(env, api::Member::DisplayObject_width, loader));
    double h = isNothing(loader) ? 0 : toNumber(get(env, api::Member::DisplayObject_height, loader));
    // Created opaque with fill colour 0, so whatever the picture does not cover is black.
    Atom bitmap = construct(env, api::Type::BitmapData, Ai(env, toInt(r * kImageWidth)),
        Ai(env, toInt(r * kImageHeight)), mvmplus::falseAtom, num(env, 0));
    // A record whose picture has not arrived (or failed) shows a black picture area.
    if (w > 0 && h > 0) {
        // Taking the larger ratio makes the picture cover the area, with the excess cut off; the
        // smaller one would leave bars. A loader of 800 by 600 at scale 1 with r = 1 gives 248/600
        // = 0.413 and 393/800 = 0.491, so s is 0.491. The loader's own scale is multiplied in
        // because BitmapData.draw ignores the transform of its source.
        double s = r
            * std::max(kImageHeight / h * toNumber(get(env, api::Member::DisplayObject_scaleY, loader)),
                kImageWidth / w * toNumber(get(env, api::Member::DisplayObject_scaleX, loader)));
        // Half of the excess is moved off the left and top edges, truncated to whole pixels. The
        // 800 by 600 example becomes 393 by 294.75, so tx is 0 and ty is -23.
        double tx = -std::trunc((s * w - r * kImageWidth) * 0.5);
        double ty = -std::trunc((s * h - r * kImageHeight) * 0.5);
        Atom matrix = construct(env, api::Type::Matrix);
        call(env, api::Member::Matrix_scale, matrix, num(env, s), num(env, s));
        call(env, api::Member::Matrix_translate, matrix, num(env, tx), num(env, ty));
        // The three nulls leave colour transform, blend mode and clip rectangle at their defaults;
        // the last argument turns on smoothing for the scaled picture.
        call(env, api::Member::BitmapData_draw, bitmap, loader, matrix, mvmplus::nullObjectAtom,
            mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, mvmplus::trueAtom);
    }
    call(env, api::Member::Graphics_lineStyle, g, num(env, 1), num(env, 0), num(env, 1), mvmplus::falseAtom,
        textAtom(env, "normal"), mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, num(env, 3));
    call(env, api::Member::Graphics_drawRect, g, num(env, 0), num(env, 0), num(env, kImageWidth),
        num(env, kImageHeight));
    // No matrix and no repeat: the bitmap already has the size of the rectangle, so its pixels map
    // one to one before the sprite is scaled.
    call(env, api::Member::Graphics_beginBitmapFill, g, bitmap, mvmplus::nullObjectAtom, mvmplus::falseAtom,
        mvmplus::trueAtom);
    // The line style set above is still in force, so this rectangle gets the black border as well
    // as the picture.
    call(env, api::Member::Graphics_drawRect, g, num(env, 0), num(env, 0), num(env, r * kImageWidth),
        num(env, r * kImageHeight));
    call(env, api::Member::Graphics_endFill, g);
    set(env, api::Member::DisplayObject_scaleX, image, num(env, 1 / r));
    set(env, api::Member::DisplayObject_scaleY, image, num(env, 1 / r));
}

// Reads the current width, so it must run after the text is set. A text 60 points wide lands at x
// = 425 - (15 + 60) = 350.
void rightAlign(MethodEnv* env, Atom text)
{
    set(env, api::Member::DisplayObject_x, text,
        num(env, kViewWidth - (kImageLeft + toNumber(get(env, api::Member::DisplayObject_width, text)))));
}

} // namespace

// The methods below dispatch these events by literal name, so the strings stored here and the
// literals in iosLessonView_UpdateViewData and iosLessonView_OnImageClicked must stay the same.
void iosLessonView_classInit(ClassClosure* self, MethodEnv* env)
{
    tapestry::kit::storeString(
        self, &classSlots<iosLessonViewClassSlots>(self)->EVT_SAVE_LESSON_DATA, newText(env, "evt_save_lesson_data"));
    tapestry::kit::storeString(
        self, &classSlots<iosLessonViewClassSlots>(self)->EVT_PLAY_LESSON, newText(env, "evt_play_lesson"));
}

// Builds the children once, without a record; texts, picture and tap areas are filled in by
// iosLessonView_Redraw. The order of the addChild calls is the stacking order, and several
// positions are computed from children placed earlier, so moving a block can change both layout
// and taps.
void iosLessonView_constructor(SpriteObject* self, MethodEnv* env)
{
    iosLessonViewInstanceSlots* f = slots<iosLessonViewInstanceSlots>(env, self);
    tapestry::kit::constructBase(env, self, {});
    Atom me = self->toAtom();
    Atom bg = newShape(env);
    Atom g = graphicsOf(env, bg);
    call(env, api::Member::Graphics_beginFill, g, num(env, 0xE8E9E5), num(env, 1));
    call(env, api::Member::Graphics_drawRoundRect, g, num(env, 0), num(env, 0), num(env, kViewWidth),
        num(env, kViewHeight), Ai(env, 8));
    call(env, api::Member::Graphics_endFill, g);
    // A shadow 3 points away at 90 degrees, straight down, black at 0.75 alpha with a blur of 14.
    // It is set on the background shape alone, so the texts and the picture cast none.
    Atom shadow = construct(env, api::Type::DropShadowFilter, num(env, 3), num(env, 90), num(env, 0), num(env, 0.75),
        num(env, 14), num(env, 14), num(env, 1), Ai(env, 2));
    // The array is filled before it is assigned, because the filters property works on copies:
    // appending to it afterwards would not change the shape.
    Atom filters = newArray(env);
    append(env, filters, shadow);
    set(env, api::Member::DisplayObject_filters, bg, filters);
    storeCoerced(self, &f->m_shBg, bg);
    addChild(env, me, bg);

    // Has no content, and so nothing to tap, until drawPicture first paints it.
    Atom image = newSprite(env);
    place(env, image, kImageLeft, kImageTop);
    storeCoerced(self, &f->m_spImage, image);
    listen(env, image, "click", self, Member::iosLessonView_OnImageClicked);
    addChild(env, me, image);

    // The title keeps a fixed box of 425 - 12 - 70 = 343 by 41 points, so long titles wrap and are
    // then truncated. The 70 points on the right leave room for the star. Its y is 15 + 248 + 12 =
    // 275.
    Atom title = make(env, tapestry::course::LibraryRole::FrameText);
    set(env, api::Member::DisplayObject_width, title, num(env, kViewWidth - kTextLeft - kTitleRight));
    set(env, api::Member::DisplayObject_height, title, num(env, kTitleHeight));
    setProperty(env, title, "Wrap", mvmplus::trueAtom);
    setProperty(env, title, "Bold", mvmplus::trueAtom);
    setProperty(env, title, "Autosize", mvmplus::falseAtom);
    setProperty(env, title, "Truncate", mvmplus::trueAtom);
    setProperty(env, title, "TextFill", solidFill(env, 0x3D3D3B));
    setProperty(env, title, "ShadowFill", solidFill(env, 0xFFFFFF));
    setProperty(env, title, "Size", Ai(env, 16));
    place(env, title, kTextLeft, kImageTop + kImageHeight + kTitleTop);
    storeCoerced(self, &f->m_spTitle, title);
    addChild(env, me, title);

    Atom star = construct(env, Type::iosFavorite);
    // The right edge of the star is 15 points from the view's edge, level with the top of the
    // title.
    place(env, star, kViewWidth - (toNumber(get(env, api::Member::DisplayObject_width, star)) + kImageLeft),
        toNumber(get(env, api::Member::DisplayObject_y, title)));
    storeCoerced(self, &f->m_spFavorites, star);
    listen(env, star, "updatestate", self, Member::iosLessonView_UpdateFavorite);
    addChild(env, me, star);

    // Only x and width are fixed here. The y position and height depend on how tall the title
    // turns out, so Redraw sets them.
    Atom scroll = make(env, tapestry::course::LibraryRole::TouchScroll, { mvmplus::nullObjectAtom });
    set(env, api::Member::DisplayObject_x, scroll, num(env, kTextLeft));
    set(env, api::Member::DisplayObject_width, scroll, num(env, kViewWidth - 2 * kTextLeft));
    storeCoerced(self, &f->m_spScrollDescription, scroll);
    Atom description = newLabel(env, 0x525252, 12, false);
    set(env, api::Member::DisplayObject_width, description, num(env, kViewWidth - 2 * kTextLeft));
    setProperty(env, description, "Wrap", mvmplus::trueAtom);
    // Wrapping at a fixed width while growing in height lets Redraw use the label's height as the
    // scroller's content height.
    setProperty(env, description, "Autosize", mvmplus::trueAtom);
    storeCoerced(self, &f->m_spDescription, description);
    // The text goes into the scroller's inner ScrollArea, not into the scroller itself, so that it
    // is the content that gets scrolled.
    addChild(env, getProperty(env, scroll, "ScrollArea"), description);
    addChild(env, me, scroll);

    Atom offline = newLabel(env, 0x3D3D3B, 12, true);
    setProperty(env, offline, "Autosize", mvmplus::trueAtom);
    // Set before the slider is placed, since the slider's y is taken from this label's height.
    setProperty(env, offline, "Text", textAtom(env, "Available Offline:"));
    place(env, offline, kTextLeft, kDownloadTop);
    storeCoerced(self, &f->m_spAvailableOffline, offline);
    addChild(env, me, offline);

    Atom slider = construct(env, Type::iosRadioSlider);
    place(env, slider, kTextLeft,
        toNumber(get(env, api::Member::DisplayObject_y, offline))
            + toNumber(get(env, api::Member::DisplayObject_height, offline)) + kSliderTop);
    storeCoerced(self, &f->m_spDownloadSlider, slider);
    listen(env, slider, "updatestate", self, Member::iosLessonView_OnDownloadLocal);
    addChild(env, me, slider);

    using S = iosLessonViewInstanceSlots;
    // Makes the author and website lines the same way, each with an empty sprite added above it to
    // take the taps. The sprites get their shape from tapArea in Redraw. The website's y of 460 is
    // provisional and is replaced below, once the author line's height can be read.
    for (auto [field, area, y] : { std::tuple { &S::m_spAuthor, &S::m_spAuthorClickArea, kViewHeight - kAuthorBottom },
             std::tuple { &S::m_spWebsite, &S::m_spWebsiteClickArea, kViewHeight - kAuthorBottom + 20 } }) {
        Atom line = newLabel(env, 0x0D79BE, 12, false);
        setProperty(env, line, "Truncate", mvmplus::trueAtom);
        set(env, api::Member::DisplayObject_width, line, num(env, 200));
        set(env, api::Member::DisplayObject_height, line, num(env, 20));
        place(env, line, kTextLeft, y);
        storeCoerced(self, &(f->*field), line);
        addChild(env, me, line);
        Atom tap = newSprite(env);
        storeCoerced(self, &(f->*area), tap);
        addChild(env, me, tap);
    }
    // A placeholder until the first record is drawn, when Redraw writes the name or empties the
    // line.
    setProperty(env, f->m_spAuthor, "Text", textAtom(env, "By: "));
    set(env, api::Member::DisplayObject_y, f->m_spWebsite,
        num(env,
            toNumber(get(env, api::Member::DisplayObject_y, f->m_spAuthor))
                + toNumber(get(env, api::Member::DisplayObject_height, f->m_spAuthor))));
    listen(env, A(f->m_spAuthorClickArea), "click", self, Member::iosLessonView_OnAuthorClicked);
    listen(env, A(f->m_spWebsiteClickArea), "click", self, Member::iosLessonView_OnWebsiteClicked);

    // Gets no x here: it is right-aligned, and its width is known only once Redraw has set the
    // text. The version line below also waits for its y, which comes from the height of this one.
    Atom duration = newLabel(env, 0x525252, 12, false);
    setProperty(env, duration, "Autosize", mvmplus::trueAtom);
    set(env, api::Member::DisplayObject_y, duration, num(env, kViewHeight - kAuthorBottom));
    storeCoerced(self, &f->m_spDuration, duration);
    addChild(env, me, duration);
    Atom version = newLabel(env, 0x525252, 12, false);
    setProperty(env, version, "Autosize", mvmplus::trueAtom);
    storeCoerced(self, &f->m_spVersion, version);
    addChild(env, me, version);

    Atom play = make(
        env, tapestry::course::LibraryRole::FrameImage, { textAtom(env, "play_overlay.png"), mvmplus::falseAtom });
    callMethod(env, play, "LoadImage");
    // The casts make both halvings integer divisions: x = 15 + 318 / 2 + 1 = 175 and y = 15 + 173
    // / 2 + 1 = 102, so the icon lies on whole points. Mouse input is then switched off on the
    // icon, so a tap on it reaches the picture sprite beneath, which has the click listener.
    place(env, play, kImageLeft + (static_cast<int32_t>(kImageWidth) - kPlayIconSize) / 2 + 1,
        kImageTop + (static_cast<int32_t>(kImageHeight) - kPlayIconSize) / 2 + 1);
    set(env, api::Member::DisplayObjectContainer_mouseChildren, play, mvmplus::falseAtom);
    set(env, api::Member::InteractiveObject_mouseEnabled, play, mvmplus::falseAtom);
    storeCoerced(self, &f->m_spPlayIcon, play);
    addChild(env, me, play);

    // Built and placed on the slider's row but not added to the view;
    // iosLessonView_OnDownloadLocal adds it for the time of a download and the two download
    // handlers remove it.
    Atom progress = construct(env, Type::iosDownloadProgress);
    place(env, progress, kViewWidth - (kImageLeft + toNumber(get(env, api::Member::DisplayObject_width, progress))),
        toNumber(get(env, api::Member::DisplayObject_y, slider)));
    storeCoerced(self, &f->m_spDownloadProgress, progress);
}

// True from the start of a download until its failed or complete handler runs. The cancel branch
// does not clear it itself.
bool iosLessonView_Downloading_get(SpriteObject* self, MethodEnv* env)
{
    return (slots<iosLessonViewInstanceSlots>(env, self)->m_bDownloading != 0);
}
// Width and height report the fixed card size, whatever the shadow or the children would add to
// the measured bounds.
double iosLessonView_width_get(SpriteObject*, MethodEnv*) { return kViewWidth; }
double iosLessonView_height_get(SpriteObject*, MethodEnv*) { return kViewHeight; }
Atom iosLessonView_LessonData_get(SpriteObject* self, MethodEnv* env) { return record(env, self); }

void iosLessonView_LessonData_set(SpriteObject* self, Atom value, MethodEnv* env)
{
    // Compares identity, not contents. After changing fields of the record already shown,
    // assigning it again does nothing; iosLessonView_Redraw has to be called instead. Assigning
    // null stores null, but Redraw then returns early and the last drawn contents stay.
    if (value == record(env, self))
        return;
    storeCoerced(self, &slots<iosLessonViewInstanceSlots>(env, self)->m_oLessonData, value);
    iosLessonView_Redraw(self, env);
}

// Copies the whole record into the children. Each text is set before anything that measures it:
// the title decides where the description starts, the description decides the scroll length, and
// the duration line decides where the version line goes.
void iosLessonView_Redraw(SpriteObject* self, MethodEnv* env)
{
    iosLessonViewInstanceSlots* f = slots<iosLessonViewInstanceSlots>(env, self);
    Atom lesson = record(env, self);
    if (isNothing(lesson))
        return;
    drawPicture(env, self, A(slotsOf<iosLessonDataInstanceSlots>(env, lesson)->m_ldrImage));

    Atom title = f->m_spTitle;
    setProperty(env, title, "Text", get(env, Member::iosLessonData_Title, lesson));
    // The title box stays 41 high, but a short title lets the description move up. With a text
    // height of 20 the scroller starts at 20 + 275 + 8 = 303; from 41 upwards it starts at 324.
    // Its height is what remains down to 30 points above the slider.
    double d = std::min(kTitleHeight, static_cast<double>(toInt(numberAt(env, title, "TextHeight"))));
    Atom description = f->m_spDescription;
    setProperty(env, description, "Text", get(env, Member::iosLessonData_Description, lesson));
    Atom scroll = f->m_spScrollDescription;
    double top = d + toNumber(get(env, api::Member::DisplayObject_y, title)) + kDescriptionTop;
    set(env, api::Member::DisplayObject_y, scroll, num(env, top));
    set(env, api::Member::DisplayObject_height, scroll,
        num(env, toNumber(get(env, api::Member::DisplayObject_y, f->m_spDownloadSlider)) - (top + kDescriptionBottom)));
    // Must follow the new description text, as the label's height changes with it, and precede the
    // scroller's Redraw.
    setProperty(env, scroll, "ContentHeight",
        Ai(env, toInt(toNumber(get(env, api::Member::DisplayObject_height, description)))));
    callNamed(env, scroll, "Redraw"); // the frame's touch scroller (a role; its class is above this room)

    Atom author = f->m_spAuthor;
    std::u16string name = recordText(env, self, Member::iosLessonData_AuthorName);
    // Without a name the line is emptied, so that no bare "By: " is left standing.
    setProperty(env, author, "Text", textAtom(env, name.empty() ? u"" : u"By: " + name));
    Atom website = f->m_spWebsite;
    setProperty(env, website, "Text", textAtom(env, recordText(env, self, Member::iosLessonData_AuthorWebsite)));
    // Link blue is used only when the record has a mail address; otherwise the name is grey,
    // matching iosLessonView_OnAuthorClicked, which ignores taps without an address.
    setProperty(env, author, "TextFill",
        solidFill(env, recordText(env, self, Member::iosLessonData_AuthorEmail).empty() ? 0x525252 : 0x0D79BE));
    tapArea(env, A(f->m_spAuthorClickArea), author, -2);
    tapArea(env, A(f->m_spWebsiteClickArea), website, 2);

    Atom duration = f->m_spDuration;
    setProperty(env, duration, "Text", textAtom(env, recordText(env, self, Member::iosLessonData_Duration)));
    rightAlign(env, duration);
    std::u16string version = recordText(env, self, Member::iosLessonData_Version);
    std::u16string published = recordText(env, self, Member::iosLessonData_MonthYearPublished);
    Atom versionLine = f->m_spVersion;
    setProperty(env, versionLine, "Text",
        textAtom(env, version.empty() ? published : u"Version: " + version.substr(0, 10) + u" " + published));
    rightAlign(env, versionLine);
    set(env, api::Member::DisplayObject_y, versionLine,
        num(env,
            toNumber(get(env, api::Member::DisplayObject_y, duration))
                + toNumber(get(env, api::Member::DisplayObject_height, duration))));

    // A download is offered only if the record enables it and is not marked TinCan. Label and
    // slider are shown or hidden together.
    bool offered = mvmplus::atomToBoolean(get(env, Member::iosLessonData_EnableDownload, lesson))
        && !mvmplus::atomToBoolean(get(env, Member::iosLessonData_TinCan, lesson));
    set(env, api::Member::DisplayObject_visible, f->m_spAvailableOffline, A(offered));
    set(env, api::Member::DisplayObject_visible, f->m_spDownloadSlider, A(offered));
    set(env, Member::iosRadioSlider_Selected, f->m_spDownloadSlider,
        A(mvmplus::atomToBoolean(get(env, Member::iosLessonData_Local, lesson))));
    set(env, Member::iosFavorite_Selected, f->m_spFavorites,
        A(mvmplus::atomToBoolean(get(env, Member::iosLessonData_Favorite, lesson))));
    screenTrace(env, u"XML VERSION: " + tapestry::kit::textOf(env, get(env, Member::iosLessonData_XMLVersion, lesson)));
}

// Saves nothing itself: it only announces that the record changed. Callers must update the record
// first, so that a listener reading it finds the new values.
void iosLessonView_UpdateViewData(SpriteObject* self, MethodEnv* env)
{
    dispatchEvent(env, self->toAtom(), plainEvent(env, "evt_save_lesson_data"));
}

// Here the star is the source and the record the target, the reverse of Redraw.
void iosLessonView_UpdateFavorite(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom lesson = record(env, self);
    if (isNothing(lesson))
        return;
    set(env, Member::iosLessonData_Favorite, lesson,
        get(env, Member::iosFavorite_Selected, slots<iosLessonViewInstanceSlots>(env, self)->m_spFavorites));
    iosLessonView_UpdateViewData(self, env);
}

void iosLessonView_OnAuthorClicked(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // Links do nothing while a download runs; the picture tap and the website line follow the same
    // rule.
    if ((slots<iosLessonViewInstanceSlots>(env, self)->m_bDownloading != 0))
        return;
    std::u16string address = recordText(env, self, Member::iosLessonData_AuthorEmail);
    if (address.empty())
        return;
    // mailAddress returns the address to open, or nothing if it refuses the text. A refusal is
    // only traced, so the user sees no reaction.
    if (std::optional<std::u16string> mail = tapestry::library::mailAddress(address))
        open(env, *mail);
    else
        screenTrace(env, u"Author e-mail address refused: " + address);
}

void iosLessonView_OnWebsiteClicked(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if ((slots<iosLessonViewInstanceSlots>(env, self)->m_bDownloading != 0))
        return;
    std::u16string address = recordText(env, self, Member::iosLessonData_AuthorWebsite);
    if (address.empty())
        return;
    // As with the mail address, only the value returned by websiteAddress is opened, and a refused
    // text ends up in the trace.
    if (std::optional<std::u16string> page = tapestry::library::websiteAddress(address))
        open(env, *page);
    else
        screenTrace(env, u"Author website refused: " + address);
}

// Handles both directions of the slider. Switched on, it starts a download unless the record is
// already local; switched off, it cancels a running download or, if there is none, deletes the
// offline copy.
void iosLessonView_OnDownloadLocal(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    iosLessonViewInstanceSlots* f = slots<iosLessonViewInstanceSlots>(env, self);
    Atom lesson = record(env, self);
    if (isNothing(lesson))
        return;
    Atom me = self->toAtom();
    if (mvmplus::atomToBoolean(get(env, Member::iosRadioSlider_Selected, f->m_spDownloadSlider))) {
        // A record already marked local needs no second download.
        if (mvmplus::atomToBoolean(get(env, Member::iosLessonData_Local, lesson)))
            return;
        // Set before StartDownload, because a handler that ran during that call would clear the
        // flag, and setting it afterwards would leave the view stuck in the downloading state.
        f->m_bDownloading = true;
        Atom bar = f->m_spDownloadProgress;
        // The same bar serves every download, so it is reset before it appears again.
        call(env, Member::iosDownloadProgress_UpdateProgress, bar, num(env, 0));
        addChild(env, me, bar);
        Atom download = construct(env, Type::iosDownloadLocal, get(env, Member::iosLessonData_Url, lesson), bar, me);
        // Kept in a slot so that a later switch-off can reach this download and cancel it.
        storeCoerced(self, &f->m_spDownloadLocal, download);
        // Both listeners are attached before the start, so an outcome reported at once is not
        // missed.
        listen(env, download, "download_failed", self, Member::iosLessonView_HandleDownloadFailed);
        listen(env, download, "download_complete", self, Member::iosLessonView_HandleDownloadComplete);
        call(env, Member::iosDownloadLocal_StartDownload, download);
        return;
    }
    // Cancelling leaves the record and its folder alone and sends no save event from here.
    if (f->m_bDownloading) {
        call(env, Member::iosDownloadLocal_CancelDownload, f->m_spDownloadLocal);
        return;
    }
    // The folder is found from the record's id. If it does not exist the deletion is skipped, but
    // the mark is still cleared. `true` deletes the folder along with its contents; the mark is
    // cleared afterwards, so a deletion that throws leaves it set.
    Atom folder = callStatic(env, Member::qxIOSPathUtils_static_ResolveDocPath, get(env, Member::qxIObject_Id, lesson));
    if (!isNothing(folder) && mvmplus::atomToBoolean(get(env, api::Member::File_exists, folder)))
        call(env, api::Member::File_deleteDirectory, folder, mvmplus::trueAtom);
    set(env, Member::iosLessonData_Local, lesson, mvmplus::falseAtom);
    iosLessonView_UpdateViewData(self, env);
}

// The record was not changed by the attempt, so no save event is sent. Clearing the flag makes the
// picture and the links respond again.
void iosLessonView_HandleDownloadFailed(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    iosLessonViewInstanceSlots* f = slots<iosLessonViewInstanceSlots>(env, self);
    removeFromParent(env, f->m_spDownloadProgress);
    set(env, Member::iosFavorite_Selected, f->m_spDownloadSlider, mvmplus::falseAtom);
    f->m_bDownloading = false;
}

void iosLessonView_HandleDownloadComplete(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    iosLessonViewInstanceSlots* f = slots<iosLessonViewInstanceSlots>(env, self);
    removeFromParent(env, f->m_spDownloadProgress);
    Atom lesson = record(env, self);
    // Without a record there is nothing to mark, but the flag is still cleared and the event still
    // sent.
    if (!isNothing(lesson))
        set(env, Member::iosLessonData_Local, lesson, mvmplus::trueAtom);
    // Cleared before the announcement, so a listener that reads Downloading during the event
    // already gets false.
    f->m_bDownloading = false;
    iosLessonView_UpdateViewData(self, env);
}

// Only announces the wish to play; starting the course is left to whoever listens. During a
// download the tap is ignored.
void iosLessonView_OnImageClicked(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (!(slots<iosLessonViewInstanceSlots>(env, self)->m_bDownloading != 0))
        dispatchEvent(env, self->toAtom(), plainEvent(env, "evt_play_lesson"));
}

} // namespace mvmplus::courseplayer::compiled
