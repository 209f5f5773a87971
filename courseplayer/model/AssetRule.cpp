// The accessors of the picture, video, movie, audio, web object, course sound and slide-map asset
// records: each answers the
// record's own value unless the course's asset list supplies it. The list supplies it when the
// record's asset index is 0 or more, the engine has an asset manager, the course data version is 4
// or more (not asked by the video's captions and the web object's thumbnail) and the list has an
// asset at that index. A list without an asset there leaves the record's own value, so one course
// with a short asset list does not fail every reader of the field. Setters store the own value: the
// asset, while it answers, still wins.

#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/model/DataReading.h"
#include "courseplayer/model/ModelRoles.h"
#include "generated/courseplayer/model/Ids/qdAsset.h"
#include "generated/courseplayer/model/Slots/qdAsset.h"
#include "generated/courseplayer/model/Slots/qdAudio.h"
#include "generated/courseplayer/model/Slots/qdAudioData.h"
#include "generated/courseplayer/model/Slots/qdGlobalAudio.h"
#include "generated/courseplayer/model/Slots/qdImageData.h"
#include "generated/courseplayer/model/Slots/qdSlideMapAsset.h"
#include "generated/courseplayer/model/Slots/qdSwfData.h"
#include "generated/courseplayer/model/Slots/qdVideoData.h"
#include "generated/courseplayer/model/Slots/qdWebObject.h"
#include "generated/courseplayer/model/qdAudio.h"
#include "generated/courseplayer/model/qdAudioData.h"
#include "generated/courseplayer/model/qdGlobalAudio.h"
#include "generated/courseplayer/model/qdImageData.h"
#include "generated/courseplayer/model/qdSlideMapAsset.h"
#include "generated/courseplayer/model/qdSwfData.h"
#include "generated/courseplayer/model/qdVideoData.h"
#include "generated/courseplayer/model/qdWebObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;
namespace model = tapestry::model;

namespace {

enum class Version { Asked, NotAsked };

// The asset that answers for a record with asset index `index`, or null. The engine's registry
// (its asset manager and data version) and the asset manager belong to the rooms above: their
// members go by their public names.
Atom answeringAsset(MethodEnv* env, int32_t index, Version version)
{
    if (index < 0)
        return nullObjectAtom;
    MethodFrame frame(env->core(), env);
    Atom registry = model::classOf(&frame, tapestry::course::classFor(tapestry::course::ModelRole::Registry))->toAtom();
    Atom manager = kit::getAbove(env, registry, "AssetManager");
    if (atomIsNullOrUndefined(manager))
        return nullObjectAtom;
    if (version == Version::Asked && !(atomToNumber(kit::getAbove(env, registry, "XMLVersion")) >= 4))
        return nullObjectAtom;
    Atom asset = kit::callAbove(env, manager, "GetAssetByIndex", { integerAtom(index) });
    return atomIsObject(asset) && !atomIsNullOrUndefined(asset) ? asset : nullObjectAtom;
}

// A field of the answering asset (a qdAsset, or an object made alike), or the record's own value
// without one.
using Asset = qdAssetInstanceSlots;
template <class T> String* textOf(MethodEnv* env, Atom asset, T Asset::*field, const char* name, String* own)
{
    return atomIsObject(asset) ? builtin::stringOf(env, kit::fieldOf(env, asset, field, name)) : own;
}
template <class T> int32_t intOf(MethodEnv* env, Atom asset, T Asset::*field, const char* name, int32_t own)
{
    return atomIsObject(asset) ? atomToInt32(kit::fieldOf(env, asset, field, name)) : own;
}

template <class Slots> Slots* slotsOf(BaseObject* self, MethodEnv* env)
{
    return model::instanceSlots<Slots>(self, env);
}

// A record's text or int field `field` answered from the asset at its `assetId` while the rule
// applies (the course data version asked), else its own value `own`.
template <class Slots, class T>
String* assetText(BaseObject* self, MethodEnv* env, T Asset::*field, const char* name, String* Slots::*own)
{
    auto* s = slotsOf<Slots>(self, env);
    return textOf(env, answeringAsset(env, s->assetId, Version::Asked), field, name, s->*own);
}
template <class Slots, class T>
int32_t assetInt(BaseObject* self, MethodEnv* env, T Asset::*field, const char* name, int32_t Slots::*own)
{
    auto* s = slotsOf<Slots>(self, env);
    return intOf(env, answeringAsset(env, s->assetId, Version::Asked), field, name, s->*own);
}

} // namespace

// ---- qdImageData: the own address is the mobile image when there is one ----
String* qdImageData_url_get(BaseObject* self, MethodEnv* env)
{
    auto* s = slotsOf<qdImageDataInstanceSlots>(self, env);
    String* own = s->_mobileimage && s->_mobileimage->length() > 0 ? s->_mobileimage : s->_url;
    return textOf(env, answeringAsset(env, s->assetId, Version::Asked), TAPESTRY_SLOT(Asset, mobileUrl), own);
}
int32_t qdImageData_width_get(BaseObject* self, MethodEnv* env)
{
    auto* s = slotsOf<qdImageDataInstanceSlots>(self, env);
    return intOf(env, answeringAsset(env, s->assetId, Version::Asked), TAPESTRY_SLOT(Asset, width), s->_width);
}
int32_t qdImageData_height_get(BaseObject* self, MethodEnv* env)
{
    auto* s = slotsOf<qdImageDataInstanceSlots>(self, env);
    return intOf(env, answeringAsset(env, s->assetId, Version::Asked), TAPESTRY_SLOT(Asset, height), s->_height);
}
String* qdImageData_type_get(BaseObject* self, MethodEnv* env)
{
    auto* s = slotsOf<qdImageDataInstanceSlots>(self, env);
    return textOf(env, answeringAsset(env, s->assetId, Version::Asked), TAPESTRY_SLOT(Asset, imageType), s->_type);
}

// ---- qdVideoData: the poster follows its own asset index ----
#define VIDEO_TEXT(name, index, field, own)                                                                            \
    String* qdVideoData_##name##_get(BaseObject* self, MethodEnv* env)                                                 \
    {                                                                                                                  \
        auto* s = slotsOf<qdVideoDataInstanceSlots>(self, env);                                                        \
        return textOf(env, answeringAsset(env, s->index, Version::Asked), TAPESTRY_SLOT(Asset, field), s->own);        \
    }                                                                                                                  \
    void qdVideoData_##name##_set(BaseObject* self, String* value, MethodEnv* env)                                     \
    {                                                                                                                  \
        model::storeString(self, &slotsOf<qdVideoDataInstanceSlots>(self, env)->own, value);                           \
    }
#define VIDEO_INT(name, field, own)                                                                                    \
    int32_t qdVideoData_##name##_get(BaseObject* self, MethodEnv* env)                                                 \
    {                                                                                                                  \
        auto* s = slotsOf<qdVideoDataInstanceSlots>(self, env);                                                        \
        return intOf(env, answeringAsset(env, s->assetId, Version::Asked), TAPESTRY_SLOT(Asset, field), s->own);       \
    }                                                                                                                  \
    void qdVideoData_##name##_set(BaseObject* self, int32_t value, MethodEnv* env)                                     \
    {                                                                                                                  \
        slotsOf<qdVideoDataInstanceSlots>(self, env)->own = value;                                                     \
    }
VIDEO_TEXT(url, assetId, mobileUrl, _url)
VIDEO_TEXT(poster, posterAssetId, mobileUrl, _poster)
VIDEO_TEXT(type, assetId, videoType, _type)
VIDEO_TEXT(mwversion, assetId, mwversion, _mwversion)
VIDEO_INT(width, width, _width)
VIDEO_INT(height, height, _height)
VIDEO_INT(framerate, framerate, _framerate)
VIDEO_INT(duration, duration, _duration)
#undef VIDEO_TEXT
#undef VIDEO_INT

String* qdVideoData_captions_get(BaseObject* self, MethodEnv* env)
{
    int32_t index = slotsOf<qdVideoDataInstanceSlots>(self, env)->assetId;
    return textOf(
        env, answeringAsset(env, index, Version::NotAsked), TAPESTRY_SLOT(Asset, captions), env->core()->emptyString());
}

// ---- qdSwfData ----
String* qdSwfData_url_get(BaseObject* self, MethodEnv* env)
{
    return assetText(self, env, TAPESTRY_SLOT(Asset, mobileUrl), &qdSwfDataInstanceSlots::_url);
}
String* qdSwfData_mwversion_get(BaseObject* self, MethodEnv* env)
{
    return assetText(self, env, TAPESTRY_SLOT(Asset, mwversion), &qdSwfDataInstanceSlots::_mwversion);
}
int32_t qdSwfData_width_get(BaseObject* self, MethodEnv* env)
{
    return assetInt(self, env, TAPESTRY_SLOT(Asset, width), &qdSwfDataInstanceSlots::_width);
}
int32_t qdSwfData_height_get(BaseObject* self, MethodEnv* env)
{
    return assetInt(self, env, TAPESTRY_SLOT(Asset, height), &qdSwfDataInstanceSlots::_height);
}

// ---- qdAudioData ----
String* qdAudioData_url_get(BaseObject* self, MethodEnv* env)
{
    return assetText(self, env, TAPESTRY_SLOT(Asset, mobileUrl), &qdAudioDataInstanceSlots::_url);
}
int32_t qdAudioData_duration_get(BaseObject* self, MethodEnv* env)
{
    return assetInt(self, env, TAPESTRY_SLOT(Asset, duration), &qdAudioDataInstanceSlots::_duration);
}

// ---- qdAudio, qdGlobalAudio: a sound of a slide and of the global library; captions come only
// from the asset list ----
String* qdAudio_url_get(BaseObject* self, MethodEnv* env)
{
    return assetText(self, env, TAPESTRY_SLOT(Asset, mobileUrl), &qdAudioInstanceSlots::_url);
}
int32_t qdAudio_duration_get(BaseObject* self, MethodEnv* env)
{
    return assetInt(self, env, TAPESTRY_SLOT(Asset, duration), &qdAudioInstanceSlots::_duration);
}
String* qdAudio_captions_get(BaseObject* self, MethodEnv* env)
{
    int32_t index = slotsOf<qdAudioInstanceSlots>(self, env)->assetId;
    return textOf(
        env, answeringAsset(env, index, Version::NotAsked), TAPESTRY_SLOT(Asset, captions), env->core()->emptyString());
}
String* qdGlobalAudio_url_get(BaseObject* self, MethodEnv* env)
{
    return assetText(self, env, TAPESTRY_SLOT(Asset, mobileUrl), &qdGlobalAudioInstanceSlots::_url);
}
int32_t qdGlobalAudio_duration_get(BaseObject* self, MethodEnv* env)
{
    return assetInt(self, env, TAPESTRY_SLOT(Asset, duration), &qdGlobalAudioInstanceSlots::_duration);
}

// ---- qdSlideMapAsset: its own value is the mobile address ----
String* qdSlideMapAsset_url_get(BaseObject* self, MethodEnv* env)
{
    return assetText(self, env, TAPESTRY_SLOT(Asset, mobileUrl), &qdSlideMapAssetInstanceSlots::_mobileurl);
}

// ---- qdWebObject ----
String* qdWebObject_thumb_get(BaseObject* self, MethodEnv* env)
{
    auto* s = slotsOf<qdWebObjectInstanceSlots>(self, env);
    return textOf(
        env, answeringAsset(env, s->thumbAssetId, Version::NotAsked), TAPESTRY_SLOT(Asset, mobileUrl), s->_thumb);
}

// An asset read without "lumenUrl" stays in the list as read; the debug trace names it.
void qdAsset_stepUndefinedUrl(MethodFrame* frame, BaseObject* self, XMLObject*)
{
    auto* asset = model::instanceSlots<qdAssetInstanceSlots>(self, frame->env());
    if (asset->lumenUrl && asset->lumenUrl->length() > 0)
        return;
    model::debugTrace(frame, "ERROR: the URL for asset '" + std::to_string(asset->id) + "' is not defined");
}

} // namespace mvmplus::courseplayer::compiled
