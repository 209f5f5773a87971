#include "runtime/api/natives/LoaderInfoObject.h"

#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/LoaderInfo.h"
#include "generated/api/ApiLibrary/LoaderInfo.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"

namespace tapestry {

using mvmplus::Atom;
using mvmplus::BaseObject;

namespace {

const char* mimeTypeOf(int32_t kind)
{
    switch (kind) {
    case kContentJpeg:
        return "image/jpeg";
    case kContentPng:
        return "image/png";
    case kContentGif:
        return "image/gif";
    case kContentJpegXr:
        return "image/jpegxr";
    case kContentVtf:
        return "image/vtf";
    default:
        return nullptr;
    }
}

} // namespace

LoaderInfoObject::LoaderInfoObject(mvmplus::VTable* vtable, BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
}

LoaderInfoObject::~LoaderInfoObject() { releaseHandle(); }

bool LoaderInfoObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        for (const auto* member : { &m_loader, &m_lastContent, &m_applicationDomain, &m_sharedEvents,
                 &m_uncaughtErrorEvents, &m_contextParameters })
            gc->markObject(member->get());
    }
    return EventDispatcherObject::gcTrace(gc, cursor);
}

LoaderInfoObject* LoaderInfoObject::fromAtom(Atom atom)
{
    return dynamic_cast<LoaderInfoObject*>(mvmplus::atomIsObject(atom) ? mvmplus::atomObject(atom) : nullptr);
}

LoaderInfoObject* LoaderInfoObject::create(mvmplus::Toplevel* toplevel)
{
    auto* player = static_cast<PlayerToplevel*>(toplevel);
    mvmplus::ClassClosure* cls = player->apiClass(mvmplus::api::ClassNumber::LoaderInfo);
    Atom argv[1] = { cls->toAtom() };
    return fromAtom(cls->constructWith(&mvmplus::ClassClosure::createNativeInstance<LoaderInfoObject>, 0, argv));
}

void LoaderInfoObject::makeSharedEvents()
{
    auto* player = static_cast<PlayerToplevel*>(toplevel());
    mvmplus::ClassClosure* cls = player->apiClass(mvmplus::api::ClassNumber::EventDispatcher);
    Atom argv[2] = { cls->toAtom(), mvmplus::nullObjectAtom };
    m_sharedEvents = mvmplus::atomObject(cls->construct(1, argv));
}

void LoaderInfoObject::releaseHandle()
{
    if (m_movieHandle)
        m_movieHandle->release();
    m_movieHandle = nullptr;
}

void LoaderInfoObject::bind(ScriptPlayerHandle* movieHandle, BaseObject* loader, BaseObject* content,
    BaseObject* applicationDomain, bool available)
{
    if (movieHandle)
        ++movieHandle->refCount;
    releaseHandle();
    m_movieHandle = movieHandle;
    m_loader = loader;
    m_lastContent = content;
    m_applicationDomain = applicationDomain;
    m_available = available;
    m_uncaughtErrorEvents = nullptr;
    if (available)
        update();
}

void LoaderInfoObject::reset()
{
    m_width = 0;
    m_height = 0;
    m_swfVersion = 0;
    m_marloweVersion = 0;
    m_frameRate = 0;
    m_available = false;
    m_contentType.clear();
    m_isSwf = false;
    m_applicationDomain = nullptr;
    releaseHandle();
    m_lastContent = nullptr;
    m_contextParameters = nullptr;
}

void LoaderInfoObject::dispatchInit()
{
    m_available = true;
    if (!m_movieHandle)
        return;
    update();
    dispatchSimpleEvent(core()->internConstantString("init"), false, false);
}

ScriptPlayer* LoaderInfoObject::contentMovie()
{
    if (m_movieHandle && m_movieHandle->movie)
        return m_movieHandle->movie;
    // The movie is gone: what remains is the content it left.
    releaseHandle();
    if (DisplayObject* content = m_lastContent ? DisplayObject::fromAtom(m_lastContent->toAtom()) : nullptr) {
        if (SObject* node = content->node())
            return node->movie();
    }
    return nullptr;
}

void LoaderInfoObject::update()
{
    ScriptPlayer* movie = contentMovie();
    if (!movie)
        return;
    if (movie->contentKind() == kContentMovie) {
        m_contentType = "application/x-thunderly-lumen";
        m_isSwf = true;
        m_swfVersion = movie->getVersion();
        m_marloweVersion = (movie->fileAttributes() & ScriptPlayer::kAttributeBytecode) ? 3 : 2;
        // Only the maxima of the frame rectangle count, in whole pixels.
        m_width = movie->frameRect().xmax / 20;
        m_height = movie->frameRect().ymax / 20;
        m_frameRate = movie->frameRate();
        return;
    }
    const char* mime = mimeTypeOf(movie->contentKind());
    if (!mime)
        return;
    if (DisplayObject* content = m_lastContent ? DisplayObject::fromAtom(m_lastContent->toAtom()) : nullptr) {
        m_width = content->getNumericProperty(DisplayObject::kWidth);
        m_height = content->getNumericProperty(DisplayObject::kHeight);
    }
    m_contentType = mime;
    m_isSwf = false;
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::LoaderInfoObject;

namespace {

// The information must be there (Error 2099) and, for movie properties, be a movie's (2098).
void requireInformation(LoaderInfoObject* self, bool movieOnly)
{
    auto* toplevel = static_cast<tapestry::PlayerToplevel*>(self->toplevel());
    if (!self->isAvailable() || !self->contentMovie())
        toplevel->throwPlayerError(kClassError, tapestry::kErrorLoadedObjectIncomplete, {});
    if (movieOnly && !self->isSwf())
        toplevel->throwPlayerError(kClassError, tapestry::kErrorLoadedObjectNotMovie, {});
}

} // namespace

String* LoaderInfo_url_get(LoaderInfoObject* self)
{
    tapestry::ScriptPlayer* movie = self->contentMovie();
    return movie ? self->core()->newStringUTF8(movie->url().url(), -1) : nullptr;
}

uint32_t LoaderInfo_bytesLoaded_get(LoaderInfoObject* self)
{
    tapestry::ScriptPlayer* movie = self->contentMovie();
    return movie ? static_cast<uint32_t>(movie->totalReceived()) : 0;
}

uint32_t LoaderInfo_bytesTotal_get(LoaderInfoObject* self)
{
    tapestry::ScriptPlayer* movie = self->contentMovie();
    return movie && movie->bytesTotal() > 0 ? static_cast<uint32_t>(movie->bytesTotal()) : 0;
}

uint32_t LoaderInfo_swfVersion_get(LoaderInfoObject* self)
{
    requireInformation(self, true);
    return static_cast<uint32_t>(self->swfVersion());
}

uint32_t LoaderInfo_marloweVersion_get(LoaderInfoObject* self)
{
    requireInformation(self, true);
    return static_cast<uint32_t>(self->marloweVersion());
}

double LoaderInfo_frameRate_get(LoaderInfoObject* self)
{
    requireInformation(self, true);
    return self->frameRate();
}

int32_t LoaderInfo_width_get(LoaderInfoObject* self)
{
    requireInformation(self, false);
    return static_cast<int32_t>(self->width());
}

int32_t LoaderInfo_height_get(LoaderInfoObject* self)
{
    requireInformation(self, false);
    return static_cast<int32_t>(self->height());
}

String* LoaderInfo_contentType_get(LoaderInfoObject* self)
{
    return self->contentType().empty() ? nullptr : self->core()->internConstantString(self->contentType().c_str());
}

tapestry::EventDispatcherObject* LoaderInfo_sharedEvents_get(LoaderInfoObject* self)
{
    return static_cast<tapestry::EventDispatcherObject*>(self->m_sharedEvents.get());
}

// The loader's context parameters (content version 11 and later); the movie's own parameters are
// not built yet, so without context parameters there are none.
Atom LoaderInfo__getArgs(LoaderInfoObject* self)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    if (self->m_contextParameters && player && player->getContentVersion() >= 11)
        return self->m_contextParameters->toAtom();
    return undefinedAtom;
}

tapestry::EventDispatcherObject* LoaderInfo__getUncaughtErrorEvents(LoaderInfoObject* self)
{
    return static_cast<tapestry::EventDispatcherObject*>(self->m_uncaughtErrorEvents.get());
}

void LoaderInfo__setUncaughtErrorEvents(LoaderInfoObject* self, Atom value)
{
    self->m_uncaughtErrorEvents = atomIsObject(value) ? atomObject(value) : nullptr;
}

} // namespace mvmplus::api::native
