// Slide asset preloading: the scheduler (qxAssetLoader), the files and links of one slide-map
// reference (qxSlideAssets) and one file (qxSlideAsset). Slides, slide draws, quizzes and the
// action handler are reached by their public names, so any object that answers them serves: an
// object counts as a slide when it has a preloading id.

#include "courseplayer/library/LoaderSupport.h"

#include "generated/courseplayer/library/Ids/qxIOSLoader.h"
#include "generated/courseplayer/library/Ids/qxSlideAsset.h"
#include "generated/courseplayer/library/Ids/qxSlideAssets.h"
#include "generated/courseplayer/library/qxAssetLoader.h"
#include "generated/courseplayer/library/qxSlideAsset.h"
#include "generated/courseplayer/library/qxSlideAssets.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;
namespace course = tapestry::course;

namespace {

constexpr int32_t kLoadLimit = 2;

int32_t intField(MethodEnv* env, Atom object, const char* name)
{
    return static_cast<int32_t>(toNumber(getProperty(env, object, name)));
}
bool endsWith(const std::u16string& text, const char16_t* tail)
{
    std::u16string end(tail);
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}
// A slide or slide draw of the preloading walk: an object with a preloading id.
bool isPreloadingObject(MethodEnv* env, Atom value)
{
    return atomIsObject(value) && !isNothing(value) && !isNothing(optionalMember(env, value, "PreloadingId"));
}
Atom newScope(MethodEnv* env, Atom handler)
{
    return construct(env, ClassNumber::qxScopeInfo, { handler, nullObjectAtom });
}
Atom slideById(MethodEnv* env, Atom handler, Atom id, bool report)
{
    return callMethod(env, handler, "GetSlideById", { id, newScope(env, handler), A(report) });
}
Atom loadManager(MethodEnv* env) { return course::publishedLoadManager(env); }

// The asset is finished without a load of its own.
void finishAsset(MethodEnv* env, BaseObject* self, Atom asset)
{
    setProperty(env, asset, "Loaded", trueAtom);
    setProperty(env, asset, "Loading", falseAtom);
    callMethod(env, self->toAtom(), "RemoveAsset", { asset });
}

void changeLoadCount(MethodEnv* env, BaseObject* self, int32_t delta)
{
    Atom scheduler = field(env, self, "m_oAssetLoader");
    if (isNothing(scheduler))
        return;
    setProperty(env, scheduler, "LoadCount", Ai(env, intField(env, scheduler, "LoadCount") + delta));
}

} // namespace

// ---- qxSlideAsset ----

void qxSlideAsset_classInit(ClassClosure*, MethodEnv*) { }

void qxSlideAsset_constructor(BaseObject* self, String* url, bool slideData, MethodEnv* env)
{
    setField(env, self, "m_strUrl", A(url));
    setField(env, self, "m_bLoaded", falseAtom);
    setField(env, self, "m_bLoading", falseAtom);
    setField(env, self, "m_bSlideData", A(slideData));
    setField(env, self, "m_oLoader", nullObjectAtom);
}

bool qxSlideAsset_IsSlideDataFile_get(BaseObject* self, MethodEnv* env)
{
    return flag(env, self->toAtom(), "m_bSlideData");
}
bool qxSlideAsset_Loaded_get(BaseObject* self, MethodEnv* env) { return flag(env, self->toAtom(), "m_bLoaded"); }
void qxSlideAsset_Loaded_set(BaseObject* self, bool value, MethodEnv* env)
{
    setField(env, self, "m_bLoaded", A(value));
}
bool qxSlideAsset_Loading_get(BaseObject* self, MethodEnv* env) { return flag(env, self->toAtom(), "m_bLoading"); }
void qxSlideAsset_Loading_set(BaseObject* self, bool value, MethodEnv* env)
{
    setField(env, self, "m_bLoading", A(value));
}
String* qxSlideAsset_Url_get(BaseObject* self, MethodEnv* env) { return textOrNull(env, field(env, self, "m_strUrl")); }
Atom qxSlideAsset_LoaderObj_get(BaseObject* self, MethodEnv* env) { return field(env, self, "m_oLoader"); }
void qxSlideAsset_LoaderObj_set(BaseObject* self, Atom value, MethodEnv* env)
{
    setField(env, self, "m_oLoader", value);
}

void qxSlideAsset_Destroy(BaseObject* self, MethodEnv* env)
{
    Atom loader = field(env, self, "m_oLoader");
    if (isInstanceOf(env, loader, ClassNumber::qxIOSLoader))
        callMethod(env, loader, "Release");
    setField(env, self, "m_oLoader", nullObjectAtom);
}

// ---- qxSlideAssets ----

void qxSlideAssets_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstant(env, self, "QUEUE_COUNT", Ai(env, 2));
    const char* texts[][2] = { { "TYPE_ACTION", "action" }, { "TYPE_SLIDE", "slide" },
        { "TYPE_SLIDEDRAW", "slidedraw" }, { "TYPE_SLIDEBANK", "slidebank" },
        { "NEXT_DRAW_SLIDE", "playnextdrawslide" }, { "NEXT_UNANSWERED", "nextunansweredslide" },
        { "NEXT_UNSUBMITTED", "nextunsubmittedslide" }, { "ASSET_LOAD_COMPLETE", "load_complete" } };
    for (const auto& pair : texts)
        initConstant(env, self, pair[0], textAtom(env, pair[1]));
}

void qxSlideAssets_constructor(BaseObject* self, Atom actionHandler, Atom assetLoader, Atom ref, MethodEnv* env)
{
    setField(env, self, "m_strId", textAtom(env, ""));
    setField(env, self, "m_strType", textAtom(env, ""));
    setField(env, self, "m_bAssetsLoaded", falseAtom);
    setField(env, self, "m_bHasVideo", falseAtom);
    setField(env, self, "m_oActionHandler", actionHandler);
    setField(env, self, "m_oAssetLoader", assetLoader);
    setField(env, self, "m_dataSlideMapRef", ref);
    setField(env, self, "m_arrAssets", newArray(env));
    setField(env, self, "m_arrLinks", newArray(env));
    callMethod(env, self->toAtom(), "InitData");
}

void qxSlideAssets_InitData(BaseObject* self, MethodEnv* env)
{
    Atom ref = field(env, self, "m_dataSlideMapRef");
    Atom handler = field(env, self, "m_oActionHandler");
    setField(env, self, "m_strId", getProperty(env, ref, "id"));
    setField(env, self, "m_strType", getProperty(env, ref, "type"));
    Atom assets = field(env, self, "m_arrAssets");
    Atom slide = slideById(env, handler, field(env, self, "m_strId"), false);
    if (isPreloadingObject(env, slide) && flag(env, slide, "HasExternalData"))
        push(env, assets,
            construct(env, ClassNumber::qxSlideAsset, { getProperty(env, slide, "SlideDataUrl"), trueAtom }));
    Atom listed = getProperty(env, ref, "assets");
    uint32_t count = isNothing(listed) ? 0 : lengthOf(env, listed);
    if (count == 0) {
        setField(env, self, "m_bAssetsLoaded", trueAtom);
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            std::u16string url = textOf(env, getProperty(env, itemOf(env, listed, i), "url"));
            if (endsWith(url, u".mp4"))
                setField(env, self, "m_bHasVideo", trueAtom);
            if (endsWith(url, u".flv") || endsWith(url, u".mp4") || endsWith(url, u".m3u8"))
                continue;
            push(env, assets, construct(env, ClassNumber::qxSlideAsset, { textAtom(env, url), falseAtom }));
        }
    }
    Atom links = getProperty(env, ref, "linksto");
    uint32_t linkCount = isNothing(links) ? 0 : lengthOf(env, links);
    Atom out = field(env, self, "m_arrLinks");
    for (uint32_t i = 0; i < linkCount; ++i) {
        Atom link = itemOf(env, links, i);
        std::u16string id = textField(env, link, "id");
        if (textField(env, link, "type") != u"action") {
            push(env, out, textAtom(env, id));
        } else if (id == u"playnextdrawslide") {
            push(env, out, textAtom(env, id));
        } else if (id == u"nextunansweredslide" || id == u"nextunsubmittedslide") {
            push(env, out, textAtom(env, id + u"." + textField(env, link, "data")));
        }
    }
}

bool qxSlideAssets_HasVideo_get(BaseObject* self, MethodEnv* env) { return flag(env, self->toAtom(), "m_bHasVideo"); }
String* qxSlideAssets_Id_get(BaseObject* self, MethodEnv* env) { return textOrNull(env, field(env, self, "m_strId")); }
String* qxSlideAssets_Type_get(BaseObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strType"));
}
bool qxSlideAssets_AssetsLoaded_get(BaseObject* self, MethodEnv* env)
{
    return flag(env, self->toAtom(), "m_bAssetsLoaded");
}

BaseObject* qxSlideAssets_GetNextAsset(BaseObject* self, MethodEnv* env)
{
    Atom assets = field(env, self, "m_arrAssets");
    bool allLoaded = true;
    for (uint32_t i = 0; i < lengthOf(env, assets); ++i) {
        Atom asset = itemOf(env, assets, i);
        bool loaded = flag(env, asset, "Loaded");
        bool loading = flag(env, asset, "Loading");
        if (!loaded && !loading) {
            setField(env, self, "m_bAssetsLoaded", falseAtom);
            return objectOf<BaseObject>(asset);
        }
        if (!loaded)
            allLoaded = false;
    }
    if (allLoaded)
        setField(env, self, "m_bAssetsLoaded", trueAtom);
    return nullptr;
}

bool qxSlideAssets_LoadNextAsset(BaseObject* self, MethodEnv* env)
{
    Atom handler = field(env, self, "m_oActionHandler");
    if (flag(env, self->toAtom(), "m_bAssetsLoaded") || flag(env, handler, "LocalViewing"))
        return false;
    Atom asset = A(objectOf<BaseObject>(callMethod(env, self->toAtom(), "GetNextAsset")));
    if (isNothing(asset))
        return false;
    Atom url = getProperty(env, asset, "Url");
    ClassClosure* loaders = courseClass(env, ClassNumber::qxIOSLoader);
    if (mvmplus::atomToBoolean(callMethod(
            env, loaders->toAtom(), "IsFileLocal", { getProperty(env, handler, "ProjectId"), url, falseAtom }))) {
        finishAsset(env, self, asset);
        return true;
    }
    Atom manager = loadManager(env);
    Atom file = callMethod(env, manager, "GetLoader", { url, falseAtom });
    if (flag(env, file, "Loaded")) {
        finishAsset(env, self, asset);
        callMethod(env, manager, "ReleaseLoader", { file });
        return true;
    }
    changeLoadCount(env, self, 1);
    setProperty(env, asset, "Loading", trueAtom);
    setProperty(env, asset, "LoaderObj", file);
    Atom listener = course::ownMethod(env, self, "HandleLoadComplete");
    course::listen(env, file, "ioError", listener);
    course::listen(env, file, "complete", listener);
    if (!flag(env, file, "Loading"))
        callMethod(env, file, "Load");
    return true;
}

BaseObject* qxSlideAssets_FindAssetByLoader(BaseObject* self, Atom loader, MethodEnv* env)
{
    Atom assets = field(env, self, "m_arrAssets");
    if (isNothing(assets))
        return nullptr;
    for (uint32_t i = 0; i < lengthOf(env, assets); ++i) {
        Atom asset = itemOf(env, assets, i);
        if (getProperty(env, asset, "LoaderObj") == loader)
            return objectOf<BaseObject>(asset);
    }
    return nullptr;
}

void qxSlideAssets_HandleLoadComplete(BaseObject* self, EventObject* event, MethodEnv* env)
{
    Atom file = getProperty(env, A(event), "target");
    Atom asset = A(objectOf<BaseObject>(callMethod(env, self->toAtom(), "FindAssetByLoader", { file })));
    if (isNothing(asset))
        return;
    setProperty(env, asset, "Loaded", trueAtom);
    setProperty(env, asset, "Loading", falseAtom);
    Atom listener = course::ownMethod(env, self, "HandleLoadComplete");
    course::unlisten(env, file, "ioError", listener);
    course::unlisten(env, file, "complete", listener);
    if (course::isIOErrorEvent(env, A(event)))
        trace(env, u"ERROR: Cannot preload the file " + textField(env, asset, "Url"));
    callMethod(env, loadManager(env), "ReleaseLoader", { file });
    setProperty(env, asset, "LoaderObj", nullObjectAtom);
    callMethod(env, self->toAtom(), "RemoveAsset", { asset });
    changeLoadCount(env, self, -1);
    callMethod(env, self->toAtom(), "NotifyAssetLoadComplete");
}

void qxSlideAssets_RemoveAsset(BaseObject* self, BaseObject* asset, MethodEnv* env)
{
    Atom assets = field(env, self, "m_arrAssets");
    Atom index = callMethod(env, assets, "indexOf", { A(asset) });
    if (toNumber(index) >= 0)
        callMethod(env, assets, "splice", { index, Ai(env, 1) });
    if (asset)
        callMethod(env, A(asset), "Destroy");
}

void qxSlideAssets_NotifyAssetLoadComplete(BaseObject* self, MethodEnv* env)
{
    Atom scheduler = field(env, self, "m_oAssetLoader");
    if (!isNothing(scheduler))
        callMethod(env, scheduler, "AssetLoaded");
}

void qxSlideAssets_StopLoading(BaseObject*, MethodEnv*) { }
void qxSlideAssets_OnMetaData(BaseObject*, Atom, Atom, MethodEnv*) { }
void qxSlideAssets_ConnectSuccess(BaseObject*, Atom, MethodEnv*) { }
void qxSlideAssets_PlayStop(BaseObject*, Atom, MethodEnv*) { }
void qxSlideAssets_BufferFull(BaseObject*, Atom, MethodEnv*) { }
void qxSlideAssets_SeekNotify(BaseObject*, Atom, MethodEnv*) { }
void qxSlideAssets_FlvConnectionReady(BaseObject*, Atom, MethodEnv*) { }

void qxSlideAssets_PlayStart(BaseObject*, Atom resource, MethodEnv* env)
{
    Atom stream = optionalMember(env, resource, "Stream");
    if (!isNothing(stream))
        callMethod(env, stream, "pause");
}

void qxSlideAssets_LoadError(BaseObject* self, Atom resource, MethodEnv* env)
{
    callMethod(env, self->toAtom(), "DoFlvLoadComplete", { resource, trueAtom });
}
void qxSlideAssets_FlvLoadComplete(BaseObject* self, Atom resource, MethodEnv* env)
{
    callMethod(env, self->toAtom(), "DoFlvLoadComplete", { resource, falseAtom });
}

void qxSlideAssets_DoFlvLoadComplete(BaseObject* self, Atom resource, bool error, MethodEnv* env)
{
    Atom asset = A(objectOf<BaseObject>(callMethod(env, self->toAtom(), "FindAssetByLoader", { resource })));
    if (isNothing(asset))
        return;
    setProperty(env, asset, "Loaded", trueAtom);
    setProperty(env, asset, "Loading", falseAtom);
    setProperty(env, asset, "LoaderObj", nullObjectAtom);
    std::u16string url = textField(env, asset, "Url");
    trace(env, error ? u"ERROR: Cannot preload the file " + url : u"Asset Loaded: " + url);
    course::attempt(env, [&] { callMethod(env, resource, "Destroy"); });
    changeLoadCount(env, self, -1);
    callMethod(env, self->toAtom(), "NotifyAssetLoadComplete");
}

void qxSlideAssets_ConnectionLost(BaseObject* self, Atom resource, MethodEnv* env)
{
    Atom asset = A(objectOf<BaseObject>(callMethod(env, self->toAtom(), "FindAssetByLoader", { resource })));
    if (isNothing(asset)) {
        trace(env, u"ERROR: ConnectionLost Cannot find asset");
        return;
    }
    setProperty(env, asset, "Loading", falseAtom);
    setProperty(env, asset, "LoaderObj", nullObjectAtom);
    changeLoadCount(env, self, -1);
    callMethod(env, self->toAtom(), "NotifyAssetLoadComplete");
}

ArrayObject* qxSlideAssets_GetLinks(BaseObject* self, Atom from, MethodEnv* env)
{
    Atom out = newArray(env);
    Atom handler = field(env, self, "m_oActionHandler");
    Atom links = field(env, self, "m_arrLinks");
    uint32_t count = isNothing(links) ? 0 : lengthOf(env, links);
    for (uint32_t i = 0; i < count; ++i) {
        std::u16string link = textOf(env, itemOf(env, links, i));
        if (link == u"playnextdrawslide") {
            Atom draw = isPreloadingObject(env, from) ? optionalMember(env, from, "SlideDraw") : undefinedAtom;
            if (isNothing(draw))
                continue;
            int32_t index = intField(env, from, "DrawIndex");
            if (index < intField(env, draw, "SlideCount") - 1)
                push(env, out, callMethod(env, draw, "GetSlideAtIndex", { Ai(env, index + 1) }));
            else
                push(env, out, draw);
        } else if (startsWith(link, u"nextunansweredslide") || startsWith(link, u"nextunsubmittedslide")) {
            bool unanswered = startsWith(link, u"nextunansweredslide");
            size_t prefix = std::u16string(unanswered ? u"nextunansweredslide" : u"nextunsubmittedslide").size() + 1;
            Atom quiz = callMethod(
                env, handler, "GetQuiz", { textAtom(env, link.size() > prefix ? link.substr(prefix) : u"") });
            if (isNothing(quiz))
                continue;
            Atom next = callMethod(
                env, quiz, unanswered ? "GetNextUnansweredSlide" : "GetNextUnsubmittedSlide", { from, trueAtom });
            if (!isNothing(next))
                push(env, out, next);
        } else {
            Atom slide = slideById(env, handler, textAtom(env, link), true);
            if (isPreloadingObject(env, slide))
                push(env, out, slide);
        }
    }
    return objectOf<ArrayObject>(out);
}

void qxSlideAssets_Destroy(BaseObject* self, MethodEnv* env)
{
    setField(env, self, "m_dataSlideMapRef", nullObjectAtom);
    setField(env, self, "m_oAssetLoader", nullObjectAtom);
    Atom assets = field(env, self, "m_arrAssets");
    if (!isNothing(assets))
        for (uint32_t i = 0; i < lengthOf(env, assets); ++i)
            callMethod(env, itemOf(env, assets, i), "Destroy");
    setField(env, self, "m_arrAssets", nullObjectAtom);
    setField(env, self, "m_arrLinks", nullObjectAtom);
    setField(env, self, "m_oActionHandler", nullObjectAtom);
}

// ---- qxAssetLoader ----

void qxAssetLoader_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstant(env, self, "TYPE_SLIDE_BANK", textAtom(env, "slidebank"));
    initConstant(env, self, "TYPE_SLIDE_DRAW", textAtom(env, "slidedraw"));
}

void qxAssetLoader_constructor(EventDispatcherObject* self, Atom actionHandler, Atom slideMap, String*, MethodEnv* env)
{
    setField(env, self, "LOAD_COUNT", Ai(env, kLoadLimit));
    setField(env, self, "m_nLoadCount", Ai(env, 0));
    setField(env, self, "m_nQueueSize", Ai(env, 3));
    for (const char* name :
        { "m_dataSlideMap", "m_oActionHandler", "m_oLastSlide", "m_oCurrentSlide", "m_arrLoadOrder" })
        setField(env, self, name, nullObjectAtom);
    setField(env, self, "m_strCurrentSlideId", textAtom(env, ""));
    setField(env, self, "m_listSlideAssets", newPlainObject(env));
    setField(env, self, "m_nCurrentIndex", Ai(env, 0));
    for (const char* name : { "m_bStopLoading", "m_bAllAssetsLoaded", "m_bStopSlideQueue" })
        setField(env, self, name, falseAtom);
    setField(env, self, "m_nNextSlideIndex", Ai(env, 0));
    setField(env, self, "m_arrSlideQueue", newArray(env));
    constructBase(env, self, {});
    setField(env, self, "m_oActionHandler", actionHandler);
    setField(env, self, "m_dataSlideMap", slideMap);
    if (!isNothing(slideMap))
        callMethod(env, self->toAtom(), "InitData");
}

void qxAssetLoader_InitData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom map = field(env, self, "m_dataSlideMap");
    Atom handler = field(env, self, "m_oActionHandler");
    Atom sets = field(env, self, "m_listSlideAssets");
    Atom refs = getProperty(env, map, "slidemaprefs");
    uint32_t count = isNothing(refs) ? 0 : lengthOf(env, refs);
    for (uint32_t i = 0; i < count; ++i) {
        Atom set = construct(env, ClassNumber::qxSlideAssets, { handler, self->toAtom(), itemOf(env, refs, i) });
        Atom id = getProperty(env, set, "Id");
        setPublicMember(env, sets, atomToString(env->core(), id), set);
        if (textField(env, set, "Type") == u"slidedraw") {
            Atom draw = callMethod(env, handler, "GetObjectByReference", { id, trueAtom });
            if (!isNothing(draw))
                course::listen(env, draw, "qx_slidedraw_update", course::ownMethod(env, self, "UpdateDraw"));
        }
    }
    setField(env, self, "m_nQueueSize", getProperty(env, map, "queuesize"));
}

namespace {
Atom setOf(MethodEnv* env, BaseObject* self, Atom id)
{
    if (isNothing(id))
        return undefinedAtom;
    Atom sets = field(env, self, "m_listSlideAssets");
    String* key = atomToString(env->core(), id);
    return hasPublicMember(env, sets, key) ? getPublicMember(env, sets, key) : undefinedAtom;
}
} // namespace

bool qxAssetLoader_ContainsVideo(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom set = setOf(env, self, A(id));
    return !isNothing(set) && flag(env, set, "HasVideo");
}

bool qxAssetLoader_SlideAssetsLoaded(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom set = setOf(env, self, A(id));
    return !isNothing(set) && flag(env, set, "AssetsLoaded");
}

int32_t qxAssetLoader_LoadCount_get(EventDispatcherObject* self, MethodEnv* env)
{
    return intField(env, self->toAtom(), "m_nLoadCount");
}
void qxAssetLoader_LoadCount_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    setField(env, self, "m_nLoadCount", Ai(env, value));
}

void qxAssetLoader_BuildLoadOrder(EventDispatcherObject* self, MethodEnv* env)
{
    if (flag(env, self->toAtom(), "m_bAllAssetsLoaded"))
        return;
    Atom current = field(env, self, "m_oCurrentSlide");
    Atom visited = newPlainObject(env);
    Atom order = newArray(env);
    push(env, order, getProperty(env, current, "PreloadingId"));
    setPublicMember(env, visited, atomToString(env->core(), getProperty(env, current, "AbsoluteId")), trueAtom);
    std::vector<Atom> queue { current };
    Atom held = newArray(env); // keeps the queued objects reachable while the walk allocates
    push(env, held, current);
    for (size_t at = 0; at < queue.size(); ++at) {
        Atom next = callMethod(env, self->toAtom(), "AddNextSlides", { queue[at], visited, order });
        for (uint32_t i = 0; i < lengthOf(env, next); ++i) {
            queue.push_back(itemOf(env, next, i));
            push(env, held, queue.back());
        }
    }
    setField(env, self, "m_arrLoadOrder", order);
    setField(env, self, "m_nCurrentIndex", Ai(env, 0));
}

ArrayObject* qxAssetLoader_AddNextSlides(
    EventDispatcherObject* self, Atom object, Atom visited, ArrayObject* order, MethodEnv* env)
{
    Atom out = newArray(env);
    Atom set = setOf(env, self, getProperty(env, object, "PreloadingId"));
    if (isNothing(set))
        return objectOf<ArrayObject>(out);
    Atom links = callMethod(env, set, "GetLinks", { object });
    for (uint32_t i = 0; i < lengthOf(env, links); ++i) {
        Atom linked = itemOf(env, links, i);
        String* key = atomToString(env->core(), getProperty(env, linked, "AbsoluteId"));
        if (hasPublicMember(env, visited, key))
            continue;
        setPublicMember(env, visited, key, trueAtom);
        push(env, A(order), getProperty(env, linked, "PreloadingId"));
        push(env, out, linked);
    }
    return objectOf<ArrayObject>(out);
}

void qxAssetLoader_UpdateDraw(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    setField(env, self, "m_bAllAssetsLoaded", falseAtom);
    setField(env, self, "m_strCurrentSlideId", textAtom(env, ""));
    Atom current = field(env, self, "m_oCurrentSlide");
    if (!isNothing(current)) {
        callMethod(env, self->toAtom(), "SetCurrentSlide", { current });
        callMethod(env, self->toAtom(), "QueueSlides");
    }
}

void qxAssetLoader_LoadNextAsset(EventDispatcherObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    auto count = [&] { return intField(env, me, "m_nLoadCount"); };
    Atom order = field(env, self, "m_arrLoadOrder");
    while (!isNothing(order) && count() < kLoadLimit
        && intField(env, me, "m_nCurrentIndex") < static_cast<int32_t>(lengthOf(env, order))) {
        int32_t index = intField(env, me, "m_nCurrentIndex");
        Atom set = setOf(env, self, itemOf(env, order, static_cast<uint32_t>(index)));
        bool more = !isNothing(set);
        while (more && count() < kLoadLimit)
            more = mvmplus::atomToBoolean(callMethod(env, set, "LoadNextAsset"));
        if (!more)
            setField(env, self, "m_nCurrentIndex", Ai(env, index + 1));
    }
    if (count() >= kLoadLimit)
        return;
    Atom sets = field(env, self, "m_listSlideAssets");
    for (Atom key : keysOf(env, sets)) {
        Atom set = getPublicMember(env, sets, atomToString(env->core(), key));
        while (count() < kLoadLimit && mvmplus::atomToBoolean(callMethod(env, set, "LoadNextAsset"))) { }
        if (count() >= kLoadLimit)
            return;
    }
}

void qxAssetLoader_AssetLoaded(EventDispatcherObject* self, MethodEnv* env)
{
    if (flag(env, self->toAtom(), "m_bStopLoading") || flag(env, self->toAtom(), "m_bAllAssetsLoaded"))
        return;
    callMethod(env, self->toAtom(), "LoadNextAsset");
    if (intField(env, self->toAtom(), "m_nLoadCount") == 0)
        setField(env, self, "m_bAllAssetsLoaded", trueAtom);
}

void qxAssetLoader_StopLoading(EventDispatcherObject* self, MethodEnv* env)
{
    setField(env, self, "m_bStopLoading", trueAtom);
}

void qxAssetLoader_StartLoading(EventDispatcherObject* self, MethodEnv* env)
{
    setField(env, self, "m_bStopLoading", falseAtom);
    if (!flag(env, self->toAtom(), "m_bAllAssetsLoaded"))
        callMethod(env, self->toAtom(), "LoadNextAsset");
}

void qxAssetLoader_SetCurrentSlide(EventDispatcherObject* self, Atom slide, MethodEnv* env)
{
    if (textField(env, slide, "AbsoluteId") == textField(env, self->toAtom(), "m_strCurrentSlideId"))
        return;
    setField(env, self, "m_bStopSlideQueue", trueAtom);
    setField(env, self, "m_oLastSlide", field(env, self, "m_oCurrentSlide"));
    setField(env, self, "m_oCurrentSlide", slide);
    bool ready = flag(env, slide, "ObjectReady");
    setField(env, self, "m_strCurrentSlideId", getProperty(env, slide, "AbsoluteId"));
    callMethod(env, self->toAtom(), "BuildLoadOrder");
    course::listen(
        env, slide, ready ? "qx_slide_transition_in" : "qx_object_ready", course::ownMethod(env, self, "SlideReady"));
}

void qxAssetLoader_SlideReady(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    course::unlisten(
        env, getProperty(env, A(event), "target"), "qx_object_ready", course::ownMethod(env, self, "SlideReady"));
    if (!flag(env, self->toAtom(), "m_bStopSlideQueue"))
        callMethod(env, self->toAtom(), "StartLoading");
}

void qxAssetLoader_QueueSlides(EventDispatcherObject* self, MethodEnv* env)
{
    setField(env, self, "m_bStopSlideQueue", falseAtom);
    if (field(env, self, "m_oLastSlide") != field(env, self, "m_oCurrentSlide"))
        setField(env, self, "m_oLastSlide", nullObjectAtom);
    callMethod(env, self->toAtom(), "StartLoading");
}

// The objects linked from the current slide by the set of `object`'s preloading id. Slide draws are
// kept as they are: replacing them by their own links could walk a cycle of draws for ever.
ArrayObject* qxAssetLoader_BuildNextSlideList(EventDispatcherObject* self, Atom object, MethodEnv* env)
{
    Atom set = setOf(env, self, getProperty(env, object, "PreloadingId"));
    if (isNothing(set))
        return objectOf<ArrayObject>(newArray(env));
    return objectOf<ArrayObject>(callMethod(env, set, "GetLinks", { field(env, self, "m_oCurrentSlide") }));
}

void qxAssetLoader_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    setField(env, self, "m_dataSlideMap", nullObjectAtom);
    setField(env, self, "m_oActionHandler", nullObjectAtom);
    setField(env, self, "m_oCurrentSlide", nullObjectAtom);
    Atom sets = field(env, self, "m_listSlideAssets");
    for (Atom key : keysOf(env, sets))
        callMethod(env, getPublicMember(env, sets, atomToString(env->core(), key)), "Destroy");
    setField(env, self, "m_arrLoadOrder", nullObjectAtom);
    setField(env, self, "m_arrSlideQueue", nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
