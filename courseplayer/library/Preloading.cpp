// Slide asset preloading: the scheduler (qxAssetLoader), the files and links of one slide-map
// reference (qxSlideAssets) and one file (qxSlideAsset). Slides, slide draws, quizzes and the
// action handler are reached by their public names, so any object that answers them serves: an
// object counts as a slide when it has a preloading id.

#include "courseplayer/library/LoaderSupport.h"

#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/LoaderInfo.h"
#include "generated/api/ApiLibrary/Ids/NetStream.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/courseplayer/library/Ids/iosLessonData.h"
#include "generated/courseplayer/library/Ids/iosSpringPage.h"
#include "generated/courseplayer/library/Ids/qxAssetLoader.h"
#include "generated/courseplayer/library/Ids/qxDataLoader.h"
#include "generated/courseplayer/library/Ids/qxILoader.h"
#include "generated/courseplayer/library/Ids/qxIOSLoader.h"
#include "generated/courseplayer/library/Ids/qxLoadManager.h"
#include "generated/courseplayer/library/Ids/qxSlideAsset.h"
#include "generated/courseplayer/library/Ids/qxSlideAssets.h"
#include "generated/courseplayer/library/Ids/qxSwfLoader.h"
#include "generated/courseplayer/library/Slots/qxAssetLoader.h"
#include "generated/courseplayer/library/Slots/qxSlideAsset.h"
#include "generated/courseplayer/library/Slots/qxSlideAssets.h"
#include "generated/courseplayer/library/qxAssetLoader.h"
#include "generated/courseplayer/library/qxSlideAsset.h"
#include "generated/courseplayer/library/qxSlideAssets.h"
#include "generated/courseplayer/model/Ids/qdSlideMap.h"
#include "generated/courseplayer/model/Ids/qdSlideMapAsset.h"
#include "generated/courseplayer/model/Ids/qdSlideMapLink.h"
#include "generated/courseplayer/model/Ids/qdSlideMapRef.h"
#include "generated/courseplayer/model/Slots/qdSlideMap.h"
#include "generated/courseplayer/model/Slots/qdSlideMapLink.h"
#include "generated/courseplayer/model/Slots/qdSlideMapRef.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxObject.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;
using tapestry::triggers::trace;
namespace course = tapestry::course;

namespace {

// Limit on loads in flight, shared by the sets of one scheduler. LoadNextAsset starts nothing more
// at this count. Each started load adds one through changeLoadCount and its end must take one off;
// an ending that forgot to do so would occupy a place for good, and two of them would stop
// preloading.
constexpr int32_t kLoadLimit = 2;

// The cast cuts fractions towards zero, so 3.7 gives 3. The property has to hold a number that
// fits an int32_t.
int32_t intField(MethodEnv* env, Atom object, const char* name)
{
    return static_cast<int32_t>(toNumber(getProperty(env, object, name)));
}
// The length test comes first because the subtraction is unsigned and would wrap for a text
// shorter than the tail. The comparison is case-sensitive: "a.mp4" ends with ".mp4", "a.MP4" does
// not.
bool endsWith(const std::u16string& text, const char16_t* tail)
{
    std::u16string end(tail);
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}
// A slide or slide draw of the preloading walk: an object with a preloading id.
bool isPreloadingObject(MethodEnv* env, Atom value)
{
    // The order matters: the member lookup is reached only once the value is known to be an object
    // and not null.
    return atomIsObject(value) && !isNothing(value) && !isNothing(optionalMember(env, value, "PreloadingId"));
}
Atom newScope(MethodEnv* env, Atom handler)
{
    return construct(env, ClassNumber::qxScopeInfo, { handler, nullObjectAtom });
}
// Each lookup gets a fresh scope built on the handler. InitData passes false for `report` while it
// merely probes for a slide; GetLinks passes true when it follows a link.
Atom slideById(MethodEnv* env, Atom handler, Atom id, bool report)
{
    return call(env, Member::qxActionHandler_GetSlideById, handler, id, newScope(env, handler), A(report));
}
// Fetched at each use; the sets keep no reference to the manager.
Atom loadManager(MethodEnv* env) { return course::publishedLoadManager(env); }

// The asset is finished without a load of its own.
void finishAsset(MethodEnv* env, BaseObject* self, Atom asset)
{
    set(env, Member::qxSlideAsset_Loaded, asset, trueAtom);
    set(env, Member::qxSlideAsset_Loading, asset, falseAtom);
    // Must come after the flags, since it takes the asset out of the list and destroys it. The
    // load count stays as it is, because no load was counted for this asset.
    call(env, Member::qxSlideAssets_RemoveAsset, self->toAtom(), asset);
}

// Reads and rewrites the scheduler's LoadCount, the number its loops test. Once the set is
// destroyed it has no scheduler, and the change is dropped.
void changeLoadCount(MethodEnv* env, BaseObject* self, int32_t delta)
{
    Atom scheduler = slots<qxSlideAssetsInstanceSlots>(env, self)->m_oAssetLoader;
    if (isNothing(scheduler))
        return;
    set(env, Member::qxAssetLoader_LoadCount, scheduler,
        Ai(env, static_cast<int32_t>(toNumber(get(env, Member::qxAssetLoader_LoadCount, scheduler))) + delta));
}

} // namespace

// ---- qxSlideAsset ----

void qxSlideAsset_classInit(ClassClosure*, MethodEnv*) { }

// A new asset is neither loaded nor loading, which is the state GetNextAsset looks for. Loading
// marks a load in flight and Loaded a finished one; the owning qxSlideAssets moves the asset
// between these states.
void qxSlideAsset_constructor(BaseObject* self, String* url, bool slideData, MethodEnv* env)
{
    qxSlideAssetInstanceSlots* f = slots<qxSlideAssetInstanceSlots>(env, self);
    storeCoerced(self, &f->m_strUrl, A(url));
    f->m_bLoaded = false;
    f->m_bLoading = false;
    f->m_bSlideData = slideData;
    store(self, &f->m_oLoader, nullObjectAtom);
}

bool qxSlideAsset_IsSlideDataFile_get(BaseObject* self, MethodEnv* env)
{
    return (slots<qxSlideAssetInstanceSlots>(env, self)->m_bSlideData != 0);
}
bool qxSlideAsset_Loaded_get(BaseObject* self, MethodEnv* env)
{
    return (slots<qxSlideAssetInstanceSlots>(env, self)->m_bLoaded != 0);
}
void qxSlideAsset_Loaded_set(BaseObject* self, bool value, MethodEnv* env)
{
    slots<qxSlideAssetInstanceSlots>(env, self)->m_bLoaded = value;
}
bool qxSlideAsset_Loading_get(BaseObject* self, MethodEnv* env)
{
    return (slots<qxSlideAssetInstanceSlots>(env, self)->m_bLoading != 0);
}
void qxSlideAsset_Loading_set(BaseObject* self, bool value, MethodEnv* env)
{
    slots<qxSlideAssetInstanceSlots>(env, self)->m_bLoading = value;
}
String* qxSlideAsset_Url_get(BaseObject* self, MethodEnv* env)
{
    return textOrNull(env, A(slots<qxSlideAssetInstanceSlots>(env, self)->m_strUrl));
}
Atom qxSlideAsset_LoaderObj_get(BaseObject* self, MethodEnv* env)
{
    return slots<qxSlideAssetInstanceSlots>(env, self)->m_oLoader;
}
// Holds the loader only while a load is in flight. FindAssetByLoader uses it as the key that leads
// from a loader's event back to the asset, so it must be set before the load starts and cleared
// when it ends.
void qxSlideAsset_LoaderObj_set(BaseObject* self, Atom value, MethodEnv* env)
{
    store(self, &slots<qxSlideAssetInstanceSlots>(env, self)->m_oLoader, value);
}

// Gives back a loader that is still held, as when a set is destroyed during a load. Clearing the
// reference makes a second call harmless to that loader.
void qxSlideAsset_Destroy(BaseObject* self, MethodEnv* env)
{
    qxSlideAssetInstanceSlots* f = slots<qxSlideAssetInstanceSlots>(env, self);
    Atom loader = f->m_oLoader;
    // Video resources can also end up in this slot, and only a qxIOSLoader has the Release called
    // here.
    if (isInstanceOf(env, loader, ClassNumber::qxIOSLoader))
        call(env, Member::qxIOSLoader_Release, loader);
    store(self, &f->m_oLoader, nullObjectAtom);
}

// ---- qxSlideAssets ----

void qxSlideAssets_classInit(ClassClosure* self, MethodEnv* env)
{
    classSlots<qxSlideAssetsClassSlots>(self)->QUEUE_COUNT = 2;
    // InitData and GetLinks compare with literals of the same spelling and do not read these
    // constants, so a value changed here has to be changed there as well.
    const char* texts[][2] = { { "TYPE_ACTION", "action" }, { "TYPE_SLIDE", "slide" },
        { "TYPE_SLIDEDRAW", "slidedraw" }, { "TYPE_SLIDEBANK", "slidebank" },
        { "NEXT_DRAW_SLIDE", "playnextdrawslide" }, { "NEXT_UNANSWERED", "nextunansweredslide" },
        { "NEXT_UNSUBMITTED", "nextunsubmittedslide" }, { "ASSET_LOAD_COMPLETE", "load_complete" } };
    for (const auto& pair : texts)
        initConstant(env, self, pair[0], textAtom(env, pair[1]));
}

void qxSlideAssets_constructor(BaseObject* self, Atom actionHandler, Atom assetLoader, Atom ref, MethodEnv* env)
{
    qxSlideAssetsInstanceSlots* f = slots<qxSlideAssetsInstanceSlots>(env, self);
    storeString(self, &f->m_strId, newText(env, ""));
    storeString(self, &f->m_strType, newText(env, ""));
    f->m_bAssetsLoaded = false;
    f->m_bHasVideo = false;
    storeCoerced(self, &f->m_oActionHandler, actionHandler);
    storeCoerced(self, &f->m_oAssetLoader, assetLoader);
    storeCoerced(self, &f->m_dataSlideMapRef, ref);
    store(self, &f->m_arrAssets, newArray(env));
    store(self, &f->m_arrLinks, newArray(env));
    // Must stay last: it reads the reference and the handler and appends to both arrays, all of
    // which are stored above.
    call(env, Member::qxSlideAssets_InitData, self->toAtom());
}

// Turns the slide-map reference into two work lists: the files to preload, and the links as plain
// strings that GetLinks resolves later, when the state of draws and quizzes is known.
void qxSlideAssets_InitData(BaseObject* self, MethodEnv* env)
{
    qxSlideAssetsInstanceSlots* f = slots<qxSlideAssetsInstanceSlots>(env, self);
    Atom ref = f->m_dataSlideMapRef;
    Atom handler = f->m_oActionHandler;
    storeCoerced(self, &f->m_strId, A(slotsOf<qdSlideMapRefInstanceSlots>(env, ref)->id));
    storeCoerced(self, &f->m_strType, A(slotsOf<qdSlideMapRefInstanceSlots>(env, ref)->type));
    Atom assets = A(f->m_arrAssets);
    Atom slide = slideById(env, handler, A(f->m_strId), false);
    // The slide's own data file is pushed ahead of the listed files, and GetNextAsset searches
    // from the front, so it is offered first.
    if (isPreloadingObject(env, slide) && flag(env, slide, "HasExternalData"))
        push(env, assets,
            construct(env, ClassNumber::qxSlideAsset, { getProperty(env, slide, "SlideDataUrl"), trueAtom }));
    Atom listed = A(slotsOf<qdSlideMapRefInstanceSlots>(env, ref)->assets);
    uint32_t count = isNothing(listed) ? 0 : lengthOf(env, listed);
    if (count == 0) {
        f->m_bAssetsLoaded = true;
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            std::u16string url = textOf(env, get(env, Member::qdSlideMapAsset_url, itemOf(env, listed, i)));
            if (endsWith(url, u".mp4"))
                f->m_bHasVideo = true;
            // Videos are left out of the preloading list. A reference to clip.mp4 and photo.png
            // gives one asset, photo.png, and HasVideo true. If all the listed files are skipped,
            // the first GetNextAsset call on the empty list marks the set as loaded.
            if (endsWith(url, u".flv") || endsWith(url, u".mp4") || endsWith(url, u".m3u8"))
                continue;
            push(env, assets, construct(env, ClassNumber::qxSlideAsset, { textAtom(env, url), falseAtom }));
        }
    }
    Atom links = A(slotsOf<qdSlideMapRefInstanceSlots>(env, ref)->linksto);
    uint32_t linkCount = isNothing(links) ? 0 : lengthOf(env, links);
    Atom out = A(f->m_arrLinks);
    for (uint32_t i = 0; i < linkCount; ++i) {
        Atom link = itemOf(env, links, i);
        qdSlideMapLinkInstanceSlots* linkFields = slotsOf<qdSlideMapLinkInstanceSlots>(env, link);
        std::u16string id = units(linkFields->id);
        // Links to slides, draws and the like are kept by id. Of the actions only the three that
        // lead to another slide are kept; any other action id is dropped.
        if (units(linkFields->type) != u"action") {
            push(env, out, textAtom(env, id));
        } else if (id == u"playnextdrawslide") {
            push(env, out, textAtom(env, id));
        } else if (id == u"nextunansweredslide" || id == u"nextunsubmittedslide") {
            // Packs the action and its data into one string, for example
            // "nextunansweredslide.quiz1". GetLinks cuts it at the same place, so the separator
            // must stay one character long.
            push(env, out, textAtom(env, id + u"." + units(linkFields->data)));
        }
    }
}

bool qxSlideAssets_HasVideo_get(BaseObject* self, MethodEnv* env)
{
    return (slots<qxSlideAssetsInstanceSlots>(env, self)->m_bHasVideo != 0);
}
String* qxSlideAssets_Id_get(BaseObject* self, MethodEnv* env)
{
    return textOrNull(env, A(slots<qxSlideAssetsInstanceSlots>(env, self)->m_strId));
}
String* qxSlideAssets_Type_get(BaseObject* self, MethodEnv* env)
{
    return textOrNull(env, A(slots<qxSlideAssetsInstanceSlots>(env, self)->m_strType));
}
bool qxSlideAssets_AssetsLoaded_get(BaseObject* self, MethodEnv* env)
{
    return (slots<qxSlideAssetsInstanceSlots>(env, self)->m_bAssetsLoaded != 0);
}

// Returns the first asset that is neither loaded nor loading and keeps AssetsLoaded up to date on
// the way. Null can mean that the set is finished or that its remaining assets are still in
// flight; only the flag tells the two apart.
BaseObject* qxSlideAssets_GetNextAsset(BaseObject* self, MethodEnv* env)
{
    qxSlideAssetsInstanceSlots* f = slots<qxSlideAssetsInstanceSlots>(env, self);
    Atom assets = A(f->m_arrAssets);
    bool allLoaded = true;
    for (uint32_t i = 0; i < lengthOf(env, assets); ++i) {
        Atom asset = itemOf(env, assets, i);
        bool loaded = mvmplus::atomToBoolean(get(env, Member::qxILoader_Loaded, asset));
        bool loading = mvmplus::atomToBoolean(get(env, Member::qxILoader_Loading, asset));
        if (!loaded && !loading) {
            f->m_bAssetsLoaded = false;
            return objectOf<BaseObject>(asset);
        }
        // An asset in flight is not handed out again, but it keeps the set from counting as
        // loaded.
        if (!loaded)
            allLoaded = false;
    }
    // Also reached with an empty list, which is how a set ends up once RemoveAsset has taken out
    // its last asset.
    if (allLoaded)
        f->m_bAssetsLoaded = true;
    return nullptr;
}

// True means that an asset was dealt with, either started or finished without a load, and that the
// caller may ask again. False means that there is nothing to take now. The scheduler's loops rely
// on this: each true either removes an asset or marks it as loading, so repeated calls come to an
// end.
bool qxSlideAssets_LoadNextAsset(BaseObject* self, MethodEnv* env)
{
    qxSlideAssetsInstanceSlots* f = slots<qxSlideAssetsInstanceSlots>(env, self);
    Atom handler = f->m_oActionHandler;
    // While the handler reports local viewing the set hands out nothing, and AssetsLoaded stays as
    // it is.
    if ((f->m_bAssetsLoaded != 0) || mvmplus::atomToBoolean(get(env, Member::qxActionHandler_LocalViewing, handler)))
        return false;
    Atom asset = A(objectOf<BaseObject>(call(env, Member::qxSlideAssets_GetNextAsset, self->toAtom())));
    if (isNothing(asset))
        return false;
    Atom url = get(env, Member::iosLessonData_Url, asset);
    // A file that is already local needs no load. The count does not change, so the scheduler goes
    // straight on to the next asset.
    if (mvmplus::atomToBoolean(callStatic(env, Member::qxIOSLoader_static_IsFileLocal,
            get(env, Member::qxActionHandler_ProjectId, handler), url, falseAtom))) {
        finishAsset(env, self, asset);
        return true;
    }
    Atom manager = loadManager(env);
    Atom file = call(env, Member::qxLoadManager_GetLoader, manager, url, falseAtom);
    if (mvmplus::atomToBoolean(get(env, Member::qxILoader_Loaded, file))) {
        finishAsset(env, self, asset);
        // Pairs with GetLoader above. This loader was never stored in the asset, so destroying the
        // asset in finishAsset does not release it.
        call(env, Member::qxLoadManager_ReleaseLoader, manager, file);
        return true;
    }
    // The count, the flags, the loader reference and the listeners are all in place before Load.
    // An event sent during Load then finds its asset and lowers a count that has already been
    // raised.
    changeLoadCount(env, self, 1);
    set(env, Member::qxSlideAsset_Loading, asset, trueAtom);
    set(env, Member::qxSlideAsset_LoaderObj, asset, file);
    Atom listener = boundMethod(env, self, nullObjectAtom, Member::qxSlideAssets_HandleLoadComplete);
    course::listen(env, file, "ioError", listener);
    course::listen(env, file, "complete", listener);
    // The manager may hand out a loader that is already at work; then it is enough to listen for
    // its end.
    if (!mvmplus::atomToBoolean(get(env, Member::qxILoader_Loading, file)))
        call(env, Member::qxILoader_Load, file);
    return true;
}

// Compares the loader by identity. Idle assets hold null here, so callers must pass a real loader,
// or the first idle asset would match.
BaseObject* qxSlideAssets_FindAssetByLoader(BaseObject* self, Atom loader, MethodEnv* env)
{
    Atom assets = A(slots<qxSlideAssetsInstanceSlots>(env, self)->m_arrAssets);
    // Destroy sets the list to null, so an event that arrives later finds no asset and its handler
    // returns.
    if (isNothing(assets))
        return nullptr;
    for (uint32_t i = 0; i < lengthOf(env, assets); ++i) {
        Atom asset = itemOf(env, assets, i);
        if (get(env, Member::qxSwfLoader_LoaderObj, asset) == loader)
            return objectOf<BaseObject>(asset);
    }
    return nullptr;
}

// Ends a load on both "complete" and "ioError". A failed file is marked as loaded too and removed,
// so it is reported once, not tried again, and does not hold up the rest of the set.
void qxSlideAssets_HandleLoadComplete(BaseObject* self, EventObject* event, MethodEnv* env)
{
    Atom file = get(env, api::Member::Event_target, A(event));
    Atom asset = A(objectOf<BaseObject>(call(env, Member::qxSlideAssets_FindAssetByLoader, self->toAtom(), file)));
    if (isNothing(asset))
        return;
    set(env, Member::qxSlideAsset_Loaded, asset, trueAtom);
    set(env, Member::qxSlideAsset_Loading, asset, falseAtom);
    // Binds the same method to the same set as LoadNextAsset did, so that it names the listener
    // registered there.
    Atom listener = boundMethod(env, self, nullObjectAtom, Member::qxSlideAssets_HandleLoadComplete);
    course::unlisten(env, file, "ioError", listener);
    course::unlisten(env, file, "complete", listener);
    if (course::isIOErrorEvent(env, A(event)))
        trace(env,
            u"ERROR: Cannot preload the file " + units(textOrNull(env, get(env, Member::iosLessonData_Url, asset))));
    // The loader goes back to the manager here, and the asset's reference is cleared before
    // RemoveAsset. Otherwise the asset's Destroy would release the same loader a second time.
    call(env, Member::qxLoadManager_ReleaseLoader, loadManager(env), file);
    set(env, Member::qxSlideAsset_LoaderObj, asset, nullObjectAtom);
    call(env, Member::qxSlideAssets_RemoveAsset, self->toAtom(), asset);
    // Lowered before the notification, because the scheduler compares this count with its limit to
    // decide whether the next load may start, and takes zero as the sign that all is done.
    changeLoadCount(env, self, -1);
    call(env, Member::qxSlideAssets_NotifyAssetLoadComplete, self->toAtom());
}

void qxSlideAssets_RemoveAsset(BaseObject* self, BaseObject* asset, MethodEnv* env)
{
    Atom assets = A(slots<qxSlideAssetsInstanceSlots>(env, self)->m_arrAssets);
    Atom index = call(env, builtin::Member::Array_indexOf, assets, A(asset));
    // indexOf gives -1 for an asset that is not in the list, and splice would count that from the
    // end and remove the last asset instead.
    if (toNumber(index) >= 0)
        call(env, builtin::Member::Array_splice, assets, index, Ai(env, 1));
    // Runs whether or not the asset was in the list, so the asset must not be used after this
    // call.
    if (asset)
        call(env, Member::qxDataLoader_Destroy, A(asset));
}

// Hands control back to the scheduler, which may call LoadNextAsset on this same set before
// returning. Callers therefore do this last, when the flags and the count are settled.
void qxSlideAssets_NotifyAssetLoadComplete(BaseObject* self, MethodEnv* env)
{
    Atom scheduler = slots<qxSlideAssetsInstanceSlots>(env, self)->m_oAssetLoader;
    if (!isNothing(scheduler))
        call(env, Member::qxAssetLoader_AssetLoaded, scheduler);
}

// The callbacks from here to FlvConnectionReady do nothing. Stopping is a flag of qxAssetLoader,
// so StopLoading on a single set leaves its loads running.
void qxSlideAssets_StopLoading(BaseObject*, MethodEnv*) { }
void qxSlideAssets_OnMetaData(BaseObject*, Atom, Atom, MethodEnv*) { }
void qxSlideAssets_ConnectSuccess(BaseObject*, Atom, MethodEnv*) { }
void qxSlideAssets_PlayStop(BaseObject*, Atom, MethodEnv*) { }
void qxSlideAssets_BufferFull(BaseObject*, Atom, MethodEnv*) { }
void qxSlideAssets_SeekNotify(BaseObject*, Atom, MethodEnv*) { }
void qxSlideAssets_FlvConnectionReady(BaseObject*, Atom, MethodEnv*) { }

// Pauses a stream as soon as it starts to play, since a preloaded video is not meant to run yet. A
// resource without a stream is ignored.
void qxSlideAssets_PlayStart(BaseObject*, Atom resource, MethodEnv* env)
{
    Atom stream = optionalMember(env, resource, "Stream");
    if (!isNothing(stream))
        call(env, api::Member::NetStream_pause, stream);
}

void qxSlideAssets_LoadError(BaseObject* self, Atom resource, MethodEnv* env)
{
    call(env, Member::qxSlideAssets_DoFlvLoadComplete, self->toAtom(), resource, trueAtom);
}
void qxSlideAssets_FlvLoadComplete(BaseObject* self, Atom resource, MethodEnv* env)
{
    call(env, Member::qxSlideAssets_DoFlvLoadComplete, self->toAtom(), resource, falseAtom);
}

// Common end of a video load, good or failed. Unlike HandleLoadComplete it leaves the asset in the
// list, marked as loaded, so GetNextAsset passes over it.
void qxSlideAssets_DoFlvLoadComplete(BaseObject* self, Atom resource, bool error, MethodEnv* env)
{
    Atom asset = A(objectOf<BaseObject>(call(env, Member::qxSlideAssets_FindAssetByLoader, self->toAtom(), resource)));
    // An unknown resource leaves the count alone. As the first call clears the asset's loader, a
    // second report for the same resource ends here and cannot lower the count twice.
    if (isNothing(asset))
        return;
    set(env, Member::qxSlideAsset_Loaded, asset, trueAtom);
    set(env, Member::qxSlideAsset_Loading, asset, falseAtom);
    set(env, Member::qxSlideAsset_LoaderObj, asset, nullObjectAtom);
    std::u16string url = units(textOrNull(env, get(env, Member::iosLessonData_Url, asset)));
    trace(env, error ? u"ERROR: Cannot preload the file " + url : u"Asset Loaded: " + url);
    // Done after the asset has let go of the resource, so a callback made during the destruction
    // finds no asset to finish again.
    course::attempt(env, [&] { call(env, Member::qxDataLoader_Destroy, resource); });
    changeLoadCount(env, self, -1);
    call(env, Member::qxSlideAssets_NotifyAssetLoadComplete, self->toAtom());
}

// Unlike an error, a lost connection does not mark the asset as loaded. It returns to the waiting
// state, and the notification at the end may start it again at once.
void qxSlideAssets_ConnectionLost(BaseObject* self, Atom resource, MethodEnv* env)
{
    Atom asset = A(objectOf<BaseObject>(call(env, Member::qxSlideAssets_FindAssetByLoader, self->toAtom(), resource)));
    if (isNothing(asset)) {
        trace(env, u"ERROR: ConnectionLost Cannot find asset");
        return;
    }
    set(env, Member::qxSlideAsset_Loading, asset, falseAtom);
    set(env, Member::qxSlideAsset_LoaderObj, asset, nullObjectAtom);
    changeLoadCount(env, self, -1);
    call(env, Member::qxSlideAssets_NotifyAssetLoadComplete, self->toAtom());
}

// Resolves the stored links as seen from the object `from`, anew on each call, because the
// position in a draw and the state of a quiz change while the course runs. The result may name an
// object twice; AddNextSlides filters that. Links that lead nowhere are left out.
ArrayObject* qxSlideAssets_GetLinks(BaseObject* self, Atom from, MethodEnv* env)
{
    qxSlideAssetsInstanceSlots* f = slots<qxSlideAssetsInstanceSlots>(env, self);
    Atom out = newArray(env);
    Atom handler = f->m_oActionHandler;
    Atom links = A(f->m_arrLinks);
    uint32_t count = isNothing(links) ? 0 : lengthOf(env, links);
    for (uint32_t i = 0; i < count; ++i) {
        std::u16string link = textOf(env, itemOf(env, links, i));
        if (link == u"playnextdrawslide") {
            // The next slide of a draw has a meaning only for a slide that belongs to one; for
            // anything else the link is skipped.
            Atom draw = isPreloadingObject(env, from) ? optionalMember(env, from, "SlideDraw") : undefinedAtom;
            if (isNothing(draw))
                continue;
            int32_t index = intField(env, from, "DrawIndex");
            // With a SlideCount of 5, index 3 is below 4 and gives the slide at index 4. Index 4
            // is the last, so the draw itself is returned and its own links can be followed from
            // there.
            if (index < intField(env, draw, "SlideCount") - 1)
                push(env, out, callMethod(env, draw, "GetSlideAtIndex", { Ai(env, index + 1) }));
            else
                push(env, out, draw);
        } else if (startsWith(link, u"nextunansweredslide") || startsWith(link, u"nextunsubmittedslide")) {
            bool unanswered = startsWith(link, u"nextunansweredslide");
            // The extra one skips the dot. "nextunansweredslide" has 19 characters, so the prefix
            // is 20 and "nextunansweredslide.quiz1" yields "quiz1".
            size_t prefix = std::u16string(unanswered ? u"nextunansweredslide" : u"nextunsubmittedslide").size() + 1;
            // The size test protects substr, which throws when the start lies beyond the end of
            // the string.
            Atom quiz = call(env, Member::qxActionHandler_GetQuiz, handler,
                textAtom(env, link.size() > prefix ? link.substr(prefix) : u""));
            if (isNothing(quiz))
                continue;
            // The quiz (a room above this one) by the names of its methods.
            Atom next = callNamed(
                env, quiz, unanswered ? "GetNextUnansweredSlide" : "GetNextUnsubmittedSlide", { from, trueAtom });
            if (!isNothing(next))
                push(env, out, next);
        } else {
            Atom slide = slideById(env, handler, textAtom(env, link), true);
            // The walk reads the preloading id of each object it gets, so a result without one is
            // dropped here.
            if (isPreloadingObject(env, slide))
                push(env, out, slide);
        }
    }
    return objectOf<ArrayObject>(out);
}

// Gives up the references and releases the loaders still in use. The set must not be asked for
// assets or links of its handler afterwards, as the handler and both lists are null.
void qxSlideAssets_Destroy(BaseObject* self, MethodEnv* env)
{
    qxSlideAssetsInstanceSlots* f = slots<qxSlideAssetsInstanceSlots>(env, self);
    store(self, &f->m_dataSlideMapRef, nullObjectAtom);
    // Cleared before the assets are destroyed, so nothing that happens during their release can
    // change the scheduler's count or make it start new loads.
    store(self, &f->m_oAssetLoader, nullObjectAtom);
    Atom assets = A(f->m_arrAssets);
    // The list is null after the first call, so a second one passes over the loop.
    if (!isNothing(assets))
        for (uint32_t i = 0; i < lengthOf(env, assets); ++i)
            call(env, Member::qxDataLoader_Destroy, itemOf(env, assets, i));
    store(self, &f->m_arrAssets, nullObjectAtom);
    store(self, &f->m_arrLinks, nullObjectAtom);
    store(self, &f->m_oActionHandler, nullObjectAtom);
}

// ---- qxAssetLoader ----

void qxAssetLoader_classInit(ClassClosure* self, MethodEnv* env)
{
    storeString(self, &classSlots<qxAssetLoaderClassSlots>(self)->TYPE_SLIDE_BANK, newText(env, "slidebank"));
    storeString(self, &classSlots<qxAssetLoaderClassSlots>(self)->TYPE_SLIDE_DRAW, newText(env, "slidedraw"));
}

void qxAssetLoader_constructor(EventDispatcherObject* self, Atom actionHandler, Atom slideMap, String*, MethodEnv* env)
{
    qxAssetLoaderInstanceSlots* f = slots<qxAssetLoaderInstanceSlots>(env, self);
    // The loops in LoadNextAsset test the constant and not this slot, so changing the slot alone
    // does not alter the limit.
    f->LOAD_COUNT = kLoadLimit;
    f->m_nLoadCount = 0;
    // Holds only for a scheduler without a slide map; InitData replaces it with the map's own
    // queue size.
    f->m_nQueueSize = 3;
    store(self, &f->m_dataSlideMap, nullObjectAtom);
    store(self, &f->m_oActionHandler, nullObjectAtom);
    store(self, &f->m_oLastSlide, nullObjectAtom);
    store(self, &f->m_oCurrentSlide, nullObjectAtom);
    store(self, &f->m_arrLoadOrder, nullObjectAtom);
    storeString(self, &f->m_strCurrentSlideId, newText(env, ""));
    store(self, &f->m_listSlideAssets, newPlainObject(env));
    f->m_nCurrentIndex = 0;
    f->m_bStopLoading = false;
    f->m_bAllAssetsLoaded = false;
    f->m_bStopSlideQueue = false;
    f->m_nNextSlideIndex = 0;
    store(self, &f->m_arrSlideQueue, newArray(env));
    constructBase(env, self, {});
    storeCoerced(self, &f->m_oActionHandler, actionHandler);
    storeCoerced(self, &f->m_dataSlideMap, slideMap);
    // Comes after both references are stored, as InitData reads them. Without a map the list of
    // sets stays empty and there is nothing to preload.
    if (!isNothing(slideMap))
        call(env, Member::qxAssetLoader_InitData, self->toAtom());
}

// Builds one qxSlideAssets for each reference of the map and files it under its id, the key by
// which setOf finds it. A later reference with the same id replaces the earlier one.
void qxAssetLoader_InitData(EventDispatcherObject* self, MethodEnv* env)
{
    qxAssetLoaderInstanceSlots* f = slots<qxAssetLoaderInstanceSlots>(env, self);
    Atom map = f->m_dataSlideMap;
    Atom handler = f->m_oActionHandler;
    Atom sets = f->m_listSlideAssets;
    Atom refs = A(slotsOf<qdSlideMapInstanceSlots>(env, map)->slidemaprefs);
    uint32_t count = isNothing(refs) ? 0 : lengthOf(env, refs);
    for (uint32_t i = 0; i < count; ++i) {
        // The set receives this scheduler while the scheduler is still being constructed. That
        // works because the set's constructor only stores it; no load starts before StartLoading.
        Atom set = construct(env, ClassNumber::qxSlideAssets, { handler, self->toAtom(), itemOf(env, refs, i) });
        Atom id = get(env, Member::qxIObject_Id, set);
        setDynamicProperty(env, sets, atomToString(env->core(), id), set);
        if (units(textOrNull(env, get(env, Member::qxSlideAssets_Type, set))) == u"slidedraw") {
            // A draw can change its slides, and with them the links that the load order was built
            // from, so the scheduler listens for its update. If the draw cannot be found, its set
            // is still kept.
            Atom draw = call(env, Member::qxObject_GetObjectByReference, handler, id, trueAtom);
            if (!isNothing(draw))
                course::listen(env, draw, "qx_slidedraw_update",
                    boundMethod(env, self, nullObjectAtom, Member::qxAssetLoader_UpdateDraw));
        }
    }
    f->m_nQueueSize = slotsOf<qdSlideMapInstanceSlots>(env, map)->queuesize;
}

namespace {
// An id that is null or has no set gives undefined, and the callers treat this as an object with
// nothing to preload.
Atom setOf(MethodEnv* env, BaseObject* self, Atom id)
{
    if (isNothing(id))
        return undefinedAtom;
    Atom sets = slots<qxAssetLoaderInstanceSlots>(env, self)->m_listSlideAssets;
    String* key = atomToString(env->core(), id);
    return hasDynamicProperty(env, sets, key) ? dynamicProperty(env, sets, key) : undefinedAtom;
}
} // namespace

bool qxAssetLoader_ContainsVideo(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom set = setOf(env, self, A(id));
    return !isNothing(set) && mvmplus::atomToBoolean(get(env, Member::qxSlideAssets_HasVideo, set));
}

// False also covers an id without a set, so it does not prove that a load is still to come.
bool qxAssetLoader_SlideAssetsLoaded(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom set = setOf(env, self, A(id));
    return !isNothing(set) && mvmplus::atomToBoolean(get(env, Member::qxSlideAssets_AssetsLoaded, set));
}

int32_t qxAssetLoader_LoadCount_get(EventDispatcherObject* self, MethodEnv* env)
{
    return slots<qxAssetLoaderInstanceSlots>(env, self)->m_nLoadCount;
}
// Written by the sets through changeLoadCount as loads start and end, not by the scheduler's own
// loops.
void qxAssetLoader_LoadCount_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    slots<qxAssetLoaderInstanceSlots>(env, self)->m_nLoadCount = value;
}

// Walks the links breadth first from the current slide, so that what is fewest steps away is
// loaded first. If s1 links to s2 and s3, and s2 links to s4, the order is s1, s2, s3, s4. A
// current slide must be set, unless all assets are loaded and the walk is skipped.
void qxAssetLoader_BuildLoadOrder(EventDispatcherObject* self, MethodEnv* env)
{
    qxAssetLoaderInstanceSlots* f = slots<qxAssetLoaderInstanceSlots>(env, self);
    if (f->m_bAllAssetsLoaded)
        return;
    Atom current = f->m_oCurrentSlide;
    Atom visited = newPlainObject(env);
    Atom order = newArray(env);
    // Two ids are in play: the order holds preloading ids, which are the keys of the sets, while
    // `visited` holds absolute ids, which tell the objects apart.
    push(env, order, getProperty(env, current, "PreloadingId"));
    setDynamicProperty(
        env, visited, atomToString(env->core(), get(env, Member::qxIObject_AbsoluteId, current)), trueAtom);
    std::vector<Atom> queue { current };
    Atom held = newArray(env); // keeps the queued objects reachable while the walk allocates
    push(env, held, current);
    // Goes by index because the loop appends to the vector it reads, and growing it would
    // invalidate iterators.
    for (size_t at = 0; at < queue.size(); ++at) {
        Atom next = call(env, Member::qxAssetLoader_AddNextSlides, self->toAtom(), queue[at], visited, order);
        for (uint32_t i = 0; i < lengthOf(env, next); ++i) {
            queue.push_back(itemOf(env, next, i));
            push(env, held, queue.back());
        }
    }
    storeCoerced(self, &f->m_arrLoadOrder, order);
    // A new order is worked from its front. Assets already loaded or in flight are passed over by
    // their sets, so nothing is fetched twice by starting again.
    f->m_nCurrentIndex = 0;
}

// One step of the walk: appends the unseen neighbours of `object` to the order and returns them
// for the queue.
ArrayObject* qxAssetLoader_AddNextSlides(
    EventDispatcherObject* self, Atom object, Atom visited, ArrayObject* order, MethodEnv* env)
{
    Atom out = newArray(env);
    Atom set = setOf(env, self, getProperty(env, object, "PreloadingId"));
    if (isNothing(set))
        return objectOf<ArrayObject>(out);
    Atom links = call(env, Member::qxSlideAssets_GetLinks, set, object);
    for (uint32_t i = 0; i < lengthOf(env, links); ++i) {
        Atom linked = itemOf(env, links, i);
        String* key = atomToString(env->core(), get(env, Member::qxIObject_AbsoluteId, linked));
        if (hasDynamicProperty(env, visited, key))
            continue;
        // Marked when found and not when expanded, so an object linked from two places is queued
        // once and a circle of links comes to an end.
        setDynamicProperty(env, visited, key, trueAtom);
        push(env, A(order), getProperty(env, linked, "PreloadingId"));
        push(env, out, linked);
    }
    return objectOf<ArrayObject>(out);
}

void qxAssetLoader_UpdateDraw(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    qxAssetLoaderInstanceSlots* f = slots<qxAssetLoaderInstanceSlots>(env, self);
    // BuildLoadOrder returns at once while this flag is set, so it is cleared first; the changed
    // draw may bring in assets not seen before.
    f->m_bAllAssetsLoaded = false;
    // SetCurrentSlide ignores a slide whose id equals the stored one. The id is reset so that the
    // same slide can be passed in again and its order rebuilt.
    storeString(self, &f->m_strCurrentSlideId, newText(env, ""));
    Atom current = f->m_oCurrentSlide;
    if (!isNothing(current)) {
        call(env, Member::qxAssetLoader_SetCurrentSlide, self->toAtom(), current);
        // Needed after SetCurrentSlide, which holds the queue back; this call lifts the hold and
        // starts loading.
        call(env, Member::qxAssetLoader_QueueSlides, self->toAtom());
    }
}

// Fills the free places in two passes: first along the load order of the current slide, then over
// all the sets, so spare capacity goes to the rest of the course.
void qxAssetLoader_LoadNextAsset(EventDispatcherObject* self, MethodEnv* env)
{
    qxAssetLoaderInstanceSlots* f = slots<qxAssetLoaderInstanceSlots>(env, self);
    // Reads the slot afresh each time, since the sets change the count during the calls below.
    auto count = [&] { return f->m_nLoadCount; };
    Atom order = A(f->m_arrLoadOrder);
    while (
        !isNothing(order) && count() < kLoadLimit && f->m_nCurrentIndex < static_cast<int32_t>(lengthOf(env, order))) {
        int32_t index = f->m_nCurrentIndex;
        Atom set = setOf(env, self, itemOf(env, order, static_cast<uint32_t>(index)));
        // An id without a set counts as finished, so the index moves past it.
        bool more = !isNothing(set);
        while (more && count() < kLoadLimit)
            more = mvmplus::atomToBoolean(call(env, Member::qxSlideAssets_LoadNextAsset, set));
        // The index moves on only when the set has no more to give. With three files and a limit
        // of two, two are started and the index stays; when one ends, the next call comes back to
        // this set for the third.
        if (!more)
            f->m_nCurrentIndex = index + 1;
    }
    if (count() >= kLoadLimit)
        return;
    Atom sets = f->m_listSlideAssets;
    for (Atom key : keysOf(env, sets)) {
        Atom set = dynamicProperty(env, sets, atomToString(env->core(), key));
        // Both tests are needed: an asset that is already local returns true without raising the
        // count, while a started one brings the limit nearer.
        while (count() < kLoadLimit && mvmplus::atomToBoolean(call(env, Member::qxSlideAssets_LoadNextAsset, set))) { }
        if (count() >= kLoadLimit)
            return;
    }
}

// Called by a set whenever one of its loads has ended; this is what keeps preloading going from
// one file to the next.
void qxAssetLoader_AssetLoaded(EventDispatcherObject* self, MethodEnv* env)
{
    qxAssetLoaderInstanceSlots* f = slots<qxAssetLoaderInstanceSlots>(env, self);
    // After StopLoading the loads in flight still end and lower the count, but no new ones take
    // their place.
    if ((f->m_bStopLoading != 0) || (f->m_bAllAssetsLoaded != 0))
        return;
    call(env, Member::qxAssetLoader_LoadNextAsset, self->toAtom());
    // Checked after the attempt to start more. A count of zero then means that nothing is in
    // flight and nothing could be started. The flag stays set until UpdateDraw clears it.
    if (f->m_nLoadCount == 0)
        f->m_bAllAssetsLoaded = true;
}

void qxAssetLoader_StopLoading(EventDispatcherObject* self, MethodEnv* env)
{
    slots<qxAssetLoaderInstanceSlots>(env, self)->m_bStopLoading = true;
}

// Lifts the stop and fills the free places at once. Calling it while loads are running is fine,
// because LoadNextAsset keeps to the limit.
void qxAssetLoader_StartLoading(EventDispatcherObject* self, MethodEnv* env)
{
    qxAssetLoaderInstanceSlots* f = slots<qxAssetLoaderInstanceSlots>(env, self);
    f->m_bStopLoading = false;
    if (!(f->m_bAllAssetsLoaded != 0))
        call(env, Member::qxAssetLoader_LoadNextAsset, self->toAtom());
}

// Makes `slide` the centre of the load order but starts no load itself. Loading resumes when
// QueueSlides is called.
void qxAssetLoader_SetCurrentSlide(EventDispatcherObject* self, Atom slide, MethodEnv* env)
{
    qxAssetLoaderInstanceSlots* f = slots<qxAssetLoaderInstanceSlots>(env, self);
    // The same slide again changes nothing, so the order is not rebuilt and no further listener is
    // added.
    if (units(textOrNull(env, get(env, Member::qxIObject_AbsoluteId, slide))) == units(f->m_strCurrentSlideId))
        return;
    // Holds back SlideReady until QueueSlides clears the flag, so an early event from the new
    // slide does not restart loading.
    f->m_bStopSlideQueue = true;
    storeCoerced(self, &f->m_oLastSlide, f->m_oCurrentSlide);
    storeCoerced(self, &f->m_oCurrentSlide, slide);
    bool ready = mvmplus::atomToBoolean(get(env, Member::qxIObject_ObjectReady, slide));
    storeCoerced(self, &f->m_strCurrentSlideId, get(env, Member::qxIObject_AbsoluteId, slide));
    call(env, Member::qxAssetLoader_BuildLoadOrder, self->toAtom());
    // A slide that is ready already is awaited by its transition, any other by its ready event;
    // both lead to SlideReady.
    course::listen(env, slide, ready ? "qx_slide_transition_in" : "qx_object_ready",
        boundMethod(env, self, nullObjectAtom, Member::qxAssetLoader_SlideReady));
}

void qxAssetLoader_SlideReady(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    course::unlisten(env, get(env, api::Member::Event_target, A(event)), "qx_object_ready",
        boundMethod(env, self, nullObjectAtom, Member::qxAssetLoader_SlideReady));
    // While the hold is on, the event is let go without loss, since QueueSlides starts the loading
    // itself.
    if (!(slots<qxAssetLoaderInstanceSlots>(env, self)->m_bStopSlideQueue != 0))
        call(env, Member::qxAssetLoader_StartLoading, self->toAtom());
}

void qxAssetLoader_QueueSlides(EventDispatcherObject* self, MethodEnv* env)
{
    qxAssetLoaderInstanceSlots* f = slots<qxAssetLoaderInstanceSlots>(env, self);
    f->m_bStopSlideQueue = false;
    // The previous slide is let go once the new one is in place. After UpdateDraw both references
    // are the same slide, and it is left as it is.
    if (f->m_oLastSlide != f->m_oCurrentSlide)
        store(self, &f->m_oLastSlide, nullObjectAtom);
    call(env, Member::qxAssetLoader_StartLoading, self->toAtom());
}

// The objects linked from the current slide by the set of `object`'s preloading id. Slide draws are
// kept as they are: replacing them by their own links could walk a cycle of draws for ever.
ArrayObject* qxAssetLoader_BuildNextSlideList(EventDispatcherObject* self, Atom object, MethodEnv* env)
{
    Atom set = setOf(env, self, getProperty(env, object, "PreloadingId"));
    // Returns an empty array and not null, so callers can loop over the result without a test.
    if (isNothing(set))
        return objectOf<ArrayObject>(newArray(env));
    return objectOf<ArrayObject>(
        call(env, Member::qxSlideAssets_GetLinks, set, slots<qxAssetLoaderInstanceSlots>(env, self)->m_oCurrentSlide));
}

void qxAssetLoader_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    qxAssetLoaderInstanceSlots* f = slots<qxAssetLoaderInstanceSlots>(env, self);
    store(self, &f->m_dataSlideMap, nullObjectAtom);
    store(self, &f->m_oActionHandler, nullObjectAtom);
    store(self, &f->m_oCurrentSlide, nullObjectAtom);
    // Each set drops its reference to this scheduler before it releases its loaders, so no count
    // change or notification comes back during the loop.
    Atom sets = f->m_listSlideAssets;
    for (Atom key : keysOf(env, sets))
        call(env, Member::qxDataLoader_Destroy, dynamicProperty(env, sets, atomToString(env->core(), key)));
    store(self, &f->m_arrLoadOrder, nullObjectAtom);
    store(self, &f->m_arrSlideQueue, nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
