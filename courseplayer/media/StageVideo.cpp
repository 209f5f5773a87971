// The stage video object: the class test of the video object's choice, construction and the
// course file road of its url, the box (the erase mask that opens a hole onto the plane once the
// slide is in, the poster frame with its border, picture and play or loading icon), the poster
// picture through the course's shared loaders, and the teardown.

#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/StageVideoSupport.h"
#include "generated/api/ApiLibrary/Ids/ApplicationDomain.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/Loader.h"
#include "generated/api/ApiLibrary/Ids/LoaderContext.h"
#include "generated/api/ApiLibrary/Ids/NetConnection.h"
#include "generated/api/ApiLibrary/Ids/NetStream.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/Video.h"
#include "generated/api/ApiLibrary/Slots/LoaderContext.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/library/Ids/ZORUtils.h"
#include "generated/courseplayer/library/Ids/qxILoader.h"
#include "generated/courseplayer/library/Ids/qxIOSLoader.h"
#include "generated/courseplayer/library/Ids/qxLoadManager.h"
#include "generated/courseplayer/media/Ids/qxStageVideo.h"
#include "generated/courseplayer/media/Ids/qxStageVideoManager.h"
#include "generated/courseplayer/media/Slots/qxStageVideo.h"
#include "generated/courseplayer/media/qxStageVideo.h"
#include "generated/courseplayer/model/Ids/qdVideoData.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace tapestry::media::stagevideo {

// The StageManager static is read afresh on each call and the result may be absent, so a caller
// tests it with present before using it, as UpdatePosterFrameIcon does.
Atom manager(MethodEnv* env) { return kit::statics<mvmplus::courseplayer::qxUtilsClassSlots>(env)->StageManager; }

// Goes through slotValue rather than the raw slot; the result is not present before a stream is
// stored and again after Destroy has put null there.
Atom netStream(MethodEnv* env, BaseObject* self)
{
    return kit::slotValue(self, &kit::slots<mvmplus::courseplayer::qxStageVideoInstanceSlots>(env, self)->m_oNetStream);
}

// Playback time of the current stream, or 0 when there is none, so a caller can't tell a missing
// stream from one standing at its start by this value alone.
double streamSeconds(MethodEnv* env, BaseObject* self)
{
    Atom stream = netStream(env, self);
    return present(stream) ? kit::toNumber(kit::get(env, mvmplus::api::Member::NetStream_time, stream)) : 0;
}

int32_t timerMs(MethodEnv* env)
{
    return mvmplus::atomToInt32(kit::callFunction(env, kit::definition(env, "lumen.utils", "getTimer"), {}));
}

// True only when three tests in a row fail to clear the video: its duration is 600000 or more, the
// action handler does not report local viewing, and bit 0 of the network status is off. The
// network is asked last, so short or locally viewed videos never reach that call.
bool heldOffWifi(MethodEnv* env, BaseObject* self)
{
    // The limit itself counts as long: 599999 returns false here, 600000 goes on to the next
    // tests.
    if (kit::slots<mvmplus::courseplayer::qxStageVideoInstanceSlots>(env, self)->m_nDuration < 600000)
        return false;
    Atom handler = kit::slotValue(
        self, &kit::slots<mvmplus::courseplayer::qxStageVideoInstanceSlots>(env, self)->m_oActionHandler);
    if (present(handler)
        && mvmplus::atomToBoolean(kit::get(env, mvmplus::courseplayer::Member::qxActionHandler_LocalViewing, handler)))
        return false;
    Atom utils = kit::courseClass(env, mvmplus::courseplayer::ClassNumber::qxUtils)->toAtom();
    int32_t status
        = mvmplus::atomToInt32(kit::call(env, mvmplus::courseplayer::Member::ZORUtils_GetNetworkStatus, utils));
    // Only the lowest bit decides: status 1 or 3 gives false, status 0 or 2 gives true.
    return (status & 1) == 0;
}

// Accepts an absent display and one that has no parent, which lets Destroy and the icon switching
// call it without first checking what is on screen.
void removeFromParent(MethodEnv* env, Atom display)
{
    if (!present(display))
        return;
    Atom parent = kit::get(env, mvmplus::api::Member::DisplayObject_parent, display);
    if (present(parent))
        kit::call(env, mvmplus::api::Member::DisplayObjectContainer_removeChild, parent, display);
}

} // namespace tapestry::media::stagevideo

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace sv = tapestry::media::stagevideo;
using tapestry::SpriteObject;

Atom svNewSprite(MethodEnv* env) { return tapestry::media::newOf(env, "lumen.display", "Sprite"); }

Atom svIcon(MethodEnv* env, const char* name)
{
    return kit::callStatic(env, Member::qxUtils_static_CreateIcon, kit::textAtom(env, name));
}

Atom svGraphics(MethodEnv* env, Atom sprite) { return kit::get(env, api::Member::Sprite_graphics, sprite); }

void svRect(MethodEnv* env, Atom graphics, double x, double y, double w, double h)
{
    kit::call(env, api::Member::Graphics_drawRect, graphics, kit::num(env, x), kit::num(env, y), kit::num(env, w),
        kit::num(env, h));
}

// A missing slide owner counts as not in, so the mask then stays closed and CheckSlideIn goes on
// polling.
bool svSlideIn(MethodEnv* env, SpriteObject* self)
{
    Atom slide = kit::slotValue(self, &kit::slots<qxStageVideoInstanceSlots>(env, self)->m_oSlideOwner);
    return sv::present(slide) && atomToBoolean(kit::get(env, Member::qxSlideBase_SlideIn, slide));
}

// Visibility and blend mode change together. Open means the mask is shown with the erase blend, so
// its filled box takes away what is drawn beneath it; closed means hidden and back to normal, so
// the box never shows up as a black rectangle.
void svOpenHole(MethodEnv* env, SpriteObject* self, bool open)
{
    Atom mask = kit::slotValue(self, &kit::slots<qxStageVideoInstanceSlots>(env, self)->m_spMask);
    if (!sv::present(mask))
        return;
    kit::set(env, api::Member::DisplayObject_visible, mask, kit::A(open));
    kit::set(env, api::Member::DisplayObject_blendMode, mask, kit::textAtom(env, open ? "erase" : "normal"));
}

// Both switches are needed: the poster is a child of this object, so its click arrives only while
// mouseChildren is on, and the object stops taking the mouse itself only when mouseEnabled is off
// too.
void svMouse(MethodEnv* env, SpriteObject* self, bool on)
{
    kit::set(env, api::Member::InteractiveObject_mouseEnabled, self->toAtom(), kit::A(on));
    kit::set(env, api::Member::DisplayObjectContainer_mouseChildren, self->toAtom(), kit::A(on));
}

// Shrinks an icon that comes within 10 units of the box size and leaves a smaller one at scale 1;
// it never enlarges. With a box of 100 by 50 and an icon of 60 by 60, 60 exceeds 40, the height is
// the shorter side, and the scale becomes 40 / 60, about 0.67.
void svScaleIcon(MethodEnv* env, Atom icon, double w, double h)
{
    // Width and height are reported with the current scale applied, so the scale goes back to 1
    // before measuring. Otherwise a second redraw would measure the already reduced icon.
    kit::set(env, api::Member::DisplayObject_scaleX, icon, kit::num(env, 1));
    kit::set(env, api::Member::DisplayObject_scaleY, icon, kit::num(env, 1));
    double iw = kit::toNumber(kit::get(env, api::Member::DisplayObject_width, icon));
    double ih = kit::toNumber(kit::get(env, api::Member::DisplayObject_height, icon));
    if (!(ih > h - 10 || iw > w - 10))
        return;
    double scale = h < w ? (h - 10) / ih : (w - 10) / iw;
    kit::set(env, api::Member::DisplayObject_scaleX, icon, kit::num(env, scale));
    kit::set(env, api::Member::DisplayObject_scaleY, icon, kit::num(env, scale));
}

// One handler serves success and failure; it tells them apart by the loader's LoadError and not by
// the event, which is why LoadResource can also call it with a null event. Adding and removing
// share this list so that the two stay matched.
void svPosterListeners(MethodEnv* env, SpriteObject* self, Atom loader, bool on)
{
    for (const char* type : { "ioError", "complete" })
        if (on)
            sv::listenDirect(env, self, loader, type, Member::qxStageVideo_HandleImageDataLoaded);
        else
            sv::unlistenDirect(env, self, loader, type, Member::qxStageVideo_HandleImageDataLoaded);
}

// The events of a Loader's content come from its contentLoaderInfo, so the listeners go there and
// not on the decoder itself. Here the shared handler does look at the event's class to recognise a
// failure.
void svDecoderListeners(MethodEnv* env, SpriteObject* self, Atom decoder, bool on)
{
    Atom info = kit::get(env, api::Member::Loader_contentLoaderInfo, decoder);
    for (const char* type : { "complete", "ioError" })
        if (on)
            sv::listenDirect(env, self, info, type, Member::qxStageVideo_HandleImageLoadEvent);
        else
            sv::unlistenDirect(env, self, info, type, Member::qxStageVideo_HandleImageLoadEvent);
}

} // namespace

void qxStageVideo_classInit(ClassClosure*, MethodEnv*) { }

void qxStageVideo_constructor(
    SpriteObject* self, Atom handler, Atom data, Atom slide, Atom owner, bool presenter, MethodEnv* env)
{
    qxStageVideoInstanceSlots* fields = kit::slots<qxStageVideoInstanceSlots>(env, self);
    Atom me = self->toAtom();
    // This field and the hide rectangle are set before constructBase, so code run by the base
    // constructor already finds them filled.
    fields->m_nSeekOnReadyPosition = -1;
    // One unit square from x = -60 to -59, wholly left of the origin. Destroy hands it to the
    // manager as the view port when the plane is given up.
    kit::storeCoerced(self, &fields->m_rectHide,
        tapestry::media::newOf(env, "lumen.geom", "Rectangle",
            { kit::num(env, -60), kit::num(env, 0), kit::num(env, 1), kit::num(env, 1) }));
    kit::constructBase(env, self, {});
    kit::storeCoerced(self, &fields->m_oActionHandler, handler);
    kit::storeCoerced(self, &fields->m_dataVideoData, data);
    kit::storeCoerced(self, &fields->m_oSlideOwner, slide);
    kit::storeCoerced(self, &fields->m_oObjectOwner, owner);
    fields->m_bPresenterVideo = presenter;
    kit::storeCoerced(self, &fields->m_spMask, svNewSprite(env));
    Atom poster = svNewSprite(env);
    kit::storeCoerced(self, &fields->m_spPosterFrame, poster);
    // With mouseChildren off, a click on the icon or picture inside the frame is reported with the
    // poster itself as target, and one listener on the poster covers its whole area.
    kit::set(env, api::Member::DisplayObjectContainer_mouseChildren, poster, falseAtom);
    kit::set(env, api::Member::InteractiveObject_mouseEnabled, poster, trueAtom);
    sv::listenDirect(env, self, poster, "click", Member::qxStageVideo_PosterClicked);
    kit::storeCoerced(self, &fields->m_doIconPlay, svIcon(env, "icon_play_video"));
    kit::storeCoerced(self, &fields->m_doLoading, svIcon(env, "icon_loader_small"));
    svMouse(env, self, true);
    kit::call(env, api::Member::DisplayObjectContainer_addChild, me, poster);
    // Comes last because InitData reads m_dataVideoData, stored above, and fills in the size and
    // addresses that Redraw and LoadResource work from.
    kit::call(env, Member::qxStageVideo_InitData, me);
}

// Accepts a video whose url ends in .mp4 or .m3u8, or whose type is exactly "mp4". The comparison
// is case sensitive, so "clip.MP4" passes only through its type.
bool qxStageVideo_static_CompatibleType(ClassClosure*, Atom data, MethodEnv* env)
{
    std::u16string url = kit::textOrEmpty(env, kit::getIfAny(env, Member::qdVideoData_url, data));
    // The extension runs from the last dot and includes it: "a.b.mp4" gives ".mp4", while
    // "a.mp4?x=1" gives ".mp4?x=1" and must rely on the type. Without a dot the last character is
    // taken, so "clip" gives "p", which matches nothing; the empty url is handled apart because
    // size() - 1 would wrap around.
    size_t dot = url.rfind(u'.');
    std::u16string extension
        = dot == std::u16string::npos ? (url.empty() ? u"" : url.substr(url.size() - 1)) : url.substr(dot);
    return extension == u".mp4" || kit::textOrEmpty(env, kit::getIfAny(env, Member::qdVideoData_type, data)) == u"mp4"
        || extension == u".m3u8";
}

// Answers true for .mp4 as well as .flv, and false for a null url, which must be caught before
// units reads the string. A .m3u8 address gets false here although CompatibleType accepts it.
bool qxStageVideo_static_IsFlv(ClassClosure*, String* url, MethodEnv*)
{
    if (!url)
        return false;
    std::u16string text = kit::units(url);
    return sv::endsWith4(text, u".flv") || sv::endsWith4(text, u".mp4");
}

// Instance entry to the same test. Passing a null class closure works because the static version
// does not use that parameter.
bool qxStageVideo__CompatibleType(SpriteObject*, Atom data, MethodEnv* env)
{
    return qxStageVideo_static_CompatibleType(nullptr, data, env);
}

// Turns the video data into the fields the other methods use. The data's own url is not kept as it
// stands: m_strFileName receives the resolved local or remote address.
void qxStageVideo_InitData(SpriteObject* self, MethodEnv* env)
{
    qxStageVideoInstanceSlots* fields = kit::slots<qxStageVideoInstanceSlots>(env, self);
    Atom data = kit::slotValue(self, &fields->m_dataVideoData);
    // This loader is used just to resolve the address; no load is started on it and it is not
    // stored. FileName has to be set before IsLocal and the url getters are asked, since it tells
    // the loader which file is meant.
    Atom loader = kit::construct(env, ClassNumber::qxIOSLoader, { kit::statics<qxUtilsClassSlots>(env)->LoadManager });
    kit::set(env, Member::qxIOSLoader_FileName, loader,
        kit::textAtom(env, kit::textOrEmpty(env, kit::getIfAny(env, Member::qdVideoData_url, data))));
    bool local = atomToBoolean(kit::call(env, Member::qxIOSLoader_IsLocal, loader));
    Atom url = kit::get(env, local ? Member::qxIOSLoader_IOSUrl : Member::qxIOSLoader_RemoteUrl, loader);
    // A missing address is stored as an empty string, whereas a missing poster below becomes a
    // null string. LoadResource treats null and empty posters alike.
    kit::storeCoerced(self, &fields->m_strFileName, kit::isNothing(url) ? kit::textAtom(env, "") : url);
    (fields->m_nDuration = sv::intOf(kit::getIfAny(env, Member::qdVideoData_duration, data)));
    // Width and height go into the base sprite's fields, from which Redraw takes the size of the
    // mask, the frame and the icon positions.
    auto* f = tapestry::engine::spriteFields(self, env);
    f->m_nWidth = sv::intOf(kit::getIfAny(env, Member::qdVideoData_width, data));
    f->m_nHeight = sv::intOf(kit::getIfAny(env, Member::qdVideoData_height, data));
    Atom poster = kit::getIfAny(env, Member::qdVideoData_poster, data);
    kit::storeCoerced(self, &fields->m_strPosterUrl, kit::isNothing(poster) ? nullStringAtom : poster);
}

Atom qxStageVideo_SlideOwner_get(SpriteObject* self, MethodEnv* env)
{
    return kit::slotValue(self, &kit::slots<qxStageVideoInstanceSlots>(env, self)->m_oSlideOwner);
}
// Returns the address resolved by InitData, which can differ from the url in the video data.
String* qxStageVideo_Url_get(SpriteObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, kit::slotValue(self, &kit::slots<qxStageVideoInstanceSlots>(env, self)->m_strFileName));
}

// Rebuilds the box from the current width and height and can run repeatedly, because mask and
// frame are cleared before they are drawn again. After Destroy the slots of the mask, frame and
// icons are empty, so each of those parts is skipped.
void qxStageVideo_Redraw(SpriteObject* self, MethodEnv* env)
{
    qxStageVideoInstanceSlots* fields = kit::slots<qxStageVideoInstanceSlots>(env, self);
    kit::callSuper(env, Member::qxStageVideo_Redraw, self);
    auto* f = tapestry::engine::spriteFields(self, env);
    double w = f->m_nWidth, h = f->m_nHeight;
    Atom mask = kit::slotValue(self, &fields->m_spMask);
    if (sv::present(mask)) {
        Atom g = svGraphics(env, mask);
        kit::call(env, api::Member::Graphics_clear, g);
        // The erase blend works by alpha, so the fill needs full alpha to cut the hole completely;
        // its colour does not appear.
        kit::call(env, api::Member::Graphics_beginFill, g, kit::Ai(env, 0), kit::num(env, 1));
        svRect(env, g, 0, 0, w, h);
        kit::call(env, api::Member::Graphics_endFill, g);
        // If the slide is still moving in, the hole stays shut and CheckSlideIn looks again on
        // each frame. If it is already in, the hole opens at once and no frame listener is added
        // here.
        bool in = svSlideIn(env, self);
        svOpenHole(env, self, in);
        if (!in)
            sv::onFrame(env, self, "enterFrame", Member::qxStageVideo_CheckSlideIn, true);
    }
    Atom poster = kit::slotValue(self, &fields->m_spPosterFrame);
    if (sv::present(poster)) {
        Atom g = svGraphics(env, poster);
        kit::call(env, api::Member::Graphics_clear, g);
        kit::call(env, api::Member::Graphics_lineStyle, g, kit::num(env, 2), kit::Ai(env, 0), kit::num(env, 1),
            falseAtom, kit::textAtom(env, "normal"), nullStringAtom, nullStringAtom, kit::num(env, 3));
        kit::call(env, api::Member::Graphics_beginFill, g, kit::Ai(env, 0xFFFFFF), kit::num(env, 1));
        svRect(env, g, 1, 1, w - 1, h - 1);
        kit::call(env, api::Member::Graphics_endFill, g);
    }
    // Both icons are placed with their origin at the middle of the box, for example at 320, 180
    // for 640 by 360. Only the play icon is then scaled to fit.
    for (Atom icon : { fields->m_doIconPlay, fields->m_doLoading }) {
        if (!sv::present(icon))
            continue;
        kit::set(env, api::Member::DisplayObject_x, icon, kit::num(env, w * 0.5));
        kit::set(env, api::Member::DisplayObject_y, icon, kit::num(env, h * 0.5));
    }
    Atom play = kit::slotValue(self, &fields->m_doIconPlay);
    if (sv::present(play))
        svScaleIcon(env, play, w, h);
    // Null stands in for the event, because UpdateStageVideo also serves as an exitFrame listener,
    // which Destroy takes off.
    kit::call(env, Member::qxStageVideo_UpdateStageVideo, self->toAtom(), nullObjectAtom);
    kit::call(env, Member::qxStageVideo_UpdatePosterFrameIcon, self->toAtom());
    // The mouse is switched on only while the poster is still on display. After RemovePoster a
    // redraw must leave it off, or the object would catch clicks again over the running video.
    if (sv::present(poster) && sv::present(kit::get(env, api::Member::DisplayObject_parent, poster)))
        svMouse(env, self, true);
}

// Runs on each frame until the slide is in, then removes itself and opens the hole once. It
// doesn't close the hole again; that choice is made anew only in Redraw.
void qxStageVideo_CheckSlideIn(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (!svSlideIn(env, self))
        return;
    sv::onFrame(env, self, "enterFrame", Member::qxStageVideo_CheckSlideIn, false);
    svOpenHole(env, self, true);
}

// Shows either the loading or the play icon in the frame, according to m_bLoading. Calling it
// again is harmless: adding a child that is already there just moves it to the front, above the
// poster picture.
void qxStageVideo_UpdatePosterFrameIcon(SpriteObject* self, MethodEnv* env)
{
    qxStageVideoInstanceSlots* fields = kit::slots<qxStageVideoInstanceSlots>(env, self);
    Atom poster = kit::slotValue(self, &fields->m_spPosterFrame);
    Atom play = kit::slotValue(self, &fields->m_doIconPlay);
    Atom loading = kit::slotValue(self, &fields->m_doLoading);
    if (!sv::present(poster))
        return;
    if (fields->m_bLoading) {
        // The loading icon appears only if the manager reports a stage video as available. The
        // play icon is removed in either case, so a loading poster may carry no icon.
        Atom found = sv::manager(env);
        if (sv::present(loading) && sv::present(found)
            && atomToBoolean(kit::get(env, Member::qxStageVideoManager_StageVideoAvailable, found)))
            kit::call(env, api::Member::DisplayObjectContainer_addChild, poster, loading);
        sv::removeFromParent(env, play);
    } else {
        if (sv::present(play))
            kit::call(env, api::Member::DisplayObjectContainer_addChild, poster, play);
        sv::removeFromParent(env, loading);
    }
}

// Starts the poster and the stream side by side. m_bImageReady is set straight away when there is
// no poster address or no loader can be had; otherwise it waits for the picture handlers.
void qxStageVideo_LoadResource(SpriteObject* self, MethodEnv* env)
{
    qxStageVideoInstanceSlots* fields = kit::slots<qxStageVideoInstanceSlots>(env, self);
    Atom url = kit::slotValue(self, &fields->m_strPosterUrl);
    if (kit::isNothing(url) || kit::textOf(env, url).empty()) {
        fields->m_bImageReady = true;
    } else {
        Atom loadManager = kit::statics<qxUtilsClassSlots>(env)->LoadManager;
        Atom loader = sv::present(loadManager)
            ? kit::call(env, Member::qxLoadManager_GetLoader, loadManager, url, falseAtom)
            : nullObjectAtom;
        kit::storeCoerced(self, &fields->m_iosLoader, loader);
        if (!sv::present(loader)) {
            // No loader means no event will ever arrive, so the picture is marked ready here
            // instead of leaving the video waiting.
            fields->m_bImageReady = true;
        } else if (atomToBoolean(kit::get(env, Member::qxILoader_Loaded, loader))) {
            // A shared loader may have finished already for someone else and would send no further
            // event, so the handler is called directly.
            kit::call(env, Member::qxStageVideo_HandleImageDataLoaded, self->toAtom(), nullObjectAtom);
        } else {
            // Listeners go on before Load, so an event sent during that call is not missed. Load
            // is skipped if the shared loader is already busy; its result still reaches this
            // object through the listeners.
            svPosterListeners(env, self, loader, true);
            if (!atomToBoolean(kit::get(env, Member::qxILoader_Loading, loader)))
                kit::call(env, Member::qxILoader_Load, loader);
        }
    }
    // Called on every path through this method, so a slow or failed poster doesn't delay the start
    // of the stream.
    kit::call(env, Member::qxStageVideo_InitStreamingVideo, self->toAtom(), falseAtom);
}

// Second step of the poster: the raw bytes have arrived or failed. On success a display Loader
// decodes them, and m_bImageReady stays unset until HandleImageLoadEvent hears the outcome.
void qxStageVideo_HandleImageDataLoaded(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    qxStageVideoInstanceSlots* fields = kit::slots<qxStageVideoInstanceSlots>(env, self);
    Atom loader = kit::slotValue(self, &fields->m_iosLoader);
    // Destroy empties this slot, so a late call ends here.
    if (!sv::present(loader))
        return;
    svPosterListeners(env, self, loader, false);
    if (atomToBoolean(kit::get(env, Member::qxIOSLoader_LoadError, loader))) {
        tapestry::triggers::trace(env, u"ERROR: Could not load image");
        // A failed download counts as ready too, so the video goes on without a picture.
        fields->m_bImageReady = true;
        kit::call(env, Member::qxStageVideo_SetReady, self->toAtom());
        return;
    }
    Atom decoder = tapestry::media::newOf(env, "lumen.display", "Loader");
    kit::storeCoerced(self, &fields->m_ldrImage, decoder);
    // Decoding finishes later by event, so the listeners must be in place before loadBytes.
    svDecoderListeners(env, self, decoder, true);
    Atom context = tapestry::media::newOf(env, "lumen.system", "LoaderContext",
        { falseAtom, kit::getStatic(env, api::Member::ApplicationDomain_static_currentDomain) });
    // Must be set before the context is passed to loadBytes. It makes the decoder refuse content
    // that carries executable code, since only a picture is wanted.
    kit::slotsOf<mvmplus::api::LoaderContextInstanceSlots>(env, context)->allowCodeImport = false;
    kit::call(
        env, api::Member::Loader_loadBytes, decoder, kit::get(env, Member::qxIOSLoader_ByteData, loader), context);
}

// Last step of the poster. Success and failure both end by setting m_bImageReady and calling
// SetReady; they differ in whether a picture is put into the frame.
void qxStageVideo_HandleImageLoadEvent(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    qxStageVideoInstanceSlots* fields = kit::slots<qxStageVideoInstanceSlots>(env, self);
    Atom decoder = kit::slotValue(self, &fields->m_ldrImage);
    if (sv::present(decoder))
        svDecoderListeners(env, self, decoder, false);
    Atom ioError = kit::definition(env, "lumen.events", "IOErrorEvent");
    // Both event types arrive here, so the event's class marks the failure. A null event is
    // treated as success.
    if (event && kit::objectOf<ClassClosure>(ioError)->isInstance(event->toAtom())) {
        tapestry::triggers::trace(env, u"ERROR: Could not create poster image");
    } else if (sv::present(decoder)) {
        Atom content = kit::get(env, api::Member::Loader_content, decoder);
        Atom bitmap = kit::definition(env, "lumen.display", "Bitmap");
        if (sv::present(content) && kit::objectOf<ClassClosure>(bitmap)->isInstance(content))
            kit::set(env, api::Member::Video_smoothing, content, trueAtom);
        Atom poster = kit::slotValue(self, &fields->m_spPosterFrame);
        // The decoder itself becomes the child, with the picture inside it. It therefore has to
        // stay in m_ldrImage, where Destroy finds it and takes it off.
        if (sv::present(poster))
            kit::call(env, api::Member::DisplayObjectContainer_addChild, poster, decoder);
    }
    fields->m_bImageReady = true;
    kit::call(env, Member::qxStageVideo_SetReady, self->toAtom());
}

// Takes the frame off the display but keeps it in its slot. Its missing parent is what tells
// Redraw not to switch the mouse back on.
void qxStageVideo_RemovePoster(SpriteObject* self, MethodEnv* env)
{
    svMouse(env, self, false);
    sv::removeFromParent(env, kit::slotValue(self, &kit::slots<qxStageVideoInstanceSlots>(env, self)->m_spPosterFrame));
}

// Takes everything down once. Listeners come off before the object they watch is released or
// closed, so no late event reaches a half dismantled video.
void qxStageVideo_Destroy(SpriteObject* self, MethodEnv* env)
{
    qxStageVideoInstanceSlots* fields = kit::slots<qxStageVideoInstanceSlots>(env, self);
    if (fields->m_bDestroyed)
        return;
    // Set before the work begins, so a call that comes back in during teardown returns at once.
    fields->m_bDestroyed = true;
    // The frame handlers are removed without asking which of them are registered, since that
    // depends on how far the video had got.
    sv::onFrame(env, self, "enterFrame", Member::qxStageVideo_MonitorVideo, false);
    sv::onFrame(env, self, "enterFrame", Member::qxStageVideo_UpdateSeekReady, false);
    sv::onFrame(env, self, "enterFrame", Member::qxStageVideo_CheckSlideIn, false);
    sv::onFrame(env, self, "exitFrame", Member::qxStageVideo_UpdateStageVideo, false);
    Atom poster = kit::slotValue(self, &fields->m_spPosterFrame);
    if (sv::present(poster))
        sv::unlistenDirect(env, self, poster, "click", Member::qxStageVideo_PosterClicked);
    Atom loader = kit::slotValue(self, &fields->m_iosLoader);
    if (sv::present(loader)) {
        // The loader is shared and may outlive this object, so its listeners go before it is
        // handed back to the load manager. This is the counterpart of GetLoader in LoadResource.
        svPosterListeners(env, self, loader, false);
        Atom loads = kit::statics<qxUtilsClassSlots>(env)->LoadManager;
        if (sv::present(loads))
            kit::call(env, Member::qxLoadManager_ReleaseLoader, loads, loader);
        kit::storeCoerced(self, &fields->m_iosLoader, nullObjectAtom);
    }
    Atom decoder = kit::slotValue(self, &fields->m_ldrImage);
    if (sv::present(decoder)) {
        svDecoderListeners(env, self, decoder, false);
        sv::removeFromParent(env, decoder);
        kit::storeCoerced(self, &fields->m_ldrImage, nullObjectAtom);
    }
    // Only the listeners go at this point; the connection is closed further down, after the stream
    // that runs over it.
    Atom connection = kit::slotValue(self, &fields->m_oNetConnection);
    if (sv::present(connection)) {
        sv::unlistenDirect(env, self, connection, "netStatus", Member::qxStageVideo_onNetStatus);
        sv::unlistenDirect(env, self, connection, "securityError", Member::qxStageVideo_onSecurityErrorHandler);
    }
    Atom plane = kit::slotValue(self, &fields->m_oStageVideo);
    if (sv::present(plane)) {
        // The view port moves to the off-screen rectangle first, while the plane is still held,
        // and then the stream is detached from it.
        sv::callManager(env, Member::qxStageVideoManager_UpdateViewPort, kit::slotValue(self, &fields->m_rectHide));
        kit::call(env, api::Member::Video_attachNetStream, plane, nullObjectAtom);
        kit::storeCoerced(self, &fields->m_oStageVideo, nullObjectAtom);
    }
    Atom stream = sv::netStream(env, self);
    if (sv::present(stream)) {
        // Closing a stream can itself raise a status event, so the listeners are removed before
        // close.
        sv::unlistenDirect(env, self, stream, "netStatus", Member::qxStageVideo_OnNetStreamStatus);
        sv::unlistenDirect(env, self, stream, "ioError", Member::qxStageVideo_OnNetStreamError);
        sv::unlistenDirect(env, self, stream, "asyncError", Member::qxStageVideo_OnNetStreamAsyncError);
        kit::call(env, api::Member::NetStream_close, stream);
        kit::storeCoerced(self, &fields->m_oNetStream, nullObjectAtom);
    }
    if (sv::present(connection)) {
        kit::call(env, api::Member::NetConnection_close, connection);
        kit::storeCoerced(self, &fields->m_oNetConnection, nullObjectAtom);
    }
    Atom mask = kit::slotValue(self, &fields->m_spMask);
    if (sv::present(mask) && sv::present(kit::get(env, api::Member::DisplayObject_parent, mask))) {
        sv::removeFromParent(env, mask);
        kit::call(env, api::Member::Graphics_clear, svGraphics(env, mask));
    }
    qxStageVideoInstanceSlots* shown = fields;
    // The displays must leave their parents before clearSlots empties the slots, because
    // afterwards there is no reference left to remove them by.
    for (Atom display : { kit::slotValue(self, &shown->m_spPosterFrame), shown->m_doIconPlay, shown->m_doLoading })
        sv::removeFromParent(env, display);
    clearSlots(self, { &shown->m_spMask, &shown->m_spPosterFrame, &shown->m_doIconPlay, &shown->m_doLoading });
    shown->m_bCreated = shown->m_bLoaded = shown->m_bPlaying = false;
    fields->m_bSuspended = true;
    // The manager is told after the plane, stream and connection have been let go, so nothing here
    // still uses the stage video when it is released. The base class teardown follows last.
    sv::callManager(env, Member::qxStageVideoManager_ReleaseStageVideo, self->toAtom());
    kit::callSuper(env, Member::qxStageVideo_Destroy, self);
}

} // namespace mvmplus::courseplayer::compiled
