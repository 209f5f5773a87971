// Stage3D and the script side of Context3D: context requests, the per-tick service that makes
// contexts through the platform's factory, the layer's position and its viewport.

#include "runtime/api/natives/Stage3DObjects.h"

#include "generated/api/ApiLibrary/Context3D.h"
#include "generated/api/ApiLibrary/Ids/Context3D.h"
#include "generated/api/ApiLibrary/Ids/Stage3D.h"
#include "generated/api/ApiLibrary/Stage3D.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/api/natives/TextureVideo3DObject.h"
#include "runtime/gpu3d/Context3DState.h"
#include "runtime/gpu3d/NullContext3D.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerPlatformServices.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/render/bitmaps/Stage3DImage.h"
#include "runtime/stage/View.h"
#include "runtime/telemetry/TelemetryFront.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace tapestry {

using mvmplus::String;

namespace {

struct NamedCode {
    const char* name;
    int32_t code;
};

constexpr NamedCode kRenderModes[] = { { "auto", 0 }, { "software", 1 }, { "opengl", 2 }, { "directx9", 3 },
    { "directx10", 6 }, { "opengles2", 4 }, { "empty", 23 } };

// Profiles with the least player API level that offers them.
struct ProfileEntry {
    const char* name;
    int32_t code;
    int32_t apiLevel;
};
constexpr ProfileEntry kProfiles[]
    = { { "baseline", 1, 0 }, { "baselineConstrained", 0, 0 }, { "baselineExtended", 2, 30 },
          { "standardConstrained", 3, 42 }, { "standard", 4, 38 }, { "standardExtended", 5, 44 } };

// The code of the running content that clips a constrained layer to the stage.
constexpr uint32_t kClipConstrainedLayer = 0x400;

int32_t truncated(double value)
{
    if (std::isnan(value))
        return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

} // namespace

// ---- Stage3D ----

Stage3DObject::Stage3DObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
    , m_image(std::make_shared<Stage3DImage>())
{
}

Stage3DObject::~Stage3DObject()
{
    // The view may keep the slot's record a while: it shows nothing from now on.
    releaseOffscreen();
    m_image->setActive(false);
    if (PlayerMvmCore* vm = std::exchange(m_vm, nullptr))
        vm->removeTeardownListener(this);
    if (CorePlayer* player = std::exchange(m_player, nullptr))
        player->removeEventListener(this);
}

void Stage3DObject::coreTearsDown()
{
    releaseOffscreen();
    m_image->setActive(false);
    m_vm = nullptr;
    if (CorePlayer* player = std::exchange(m_player, nullptr))
        player->removeEventListener(this);
}

bool Stage3DObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        gc->markObject(m_context.get());
        gc->markObject(m_stage.get());
    }
    return EventDispatcherObject::gcTrace(gc, cursor);
}

Stage3DObject* Stage3DObject::create(PlayerToplevel* toplevel, StageObject* stage, int32_t index)
{
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::Stage3D);
    mvmplus::Atom argv[1] = { cls->toAtom() };
    mvmplus::Atom made = cls->constructWith(&mvmplus::ClassClosure::createNativeInstance<Stage3DObject>, 0, argv);
    auto* stage3D = static_cast<Stage3DObject*>(mvmplus::atomObject(made));
    stage3D->m_stage = stage;
    stage3D->m_index = index;
    stage3D->m_player = PlayerMvmCore::corePlayerFromObject(stage3D);
    stage3D->m_vm = dynamic_cast<PlayerMvmCore*>(stage3D->core());
    if (stage3D->m_player && stage3D->m_vm) {
        stage3D->m_player->addEventListener(stage3D);
        stage3D->m_vm->addTeardownListener(stage3D);
    } else {
        stage3D->m_player = nullptr;
        stage3D->m_vm = nullptr;
    }
    stage3D->registerInView(true);
    return stage3D;
}

int32_t Stage3DObject::renderModeCode(String* text)
{
    for (const NamedCode& entry : kRenderModes)
        if (text && text->equalsLatin1(entry.name))
            return entry.code;
    return -1;
}

int32_t Stage3DObject::profileCode(String* text)
{
    for (const ProfileEntry& entry : kProfiles)
        if (text && entry.apiLevel <= kApiLevel && text->equalsLatin1(entry.name))
            return entry.code;
    return -1;
}

int32_t Stage3DObject::selectProfile(int32_t mask, int32_t coreProfile)
{
    if (mask == 0)
        return coreProfile;
    if (coreProfile < 0)
        return -1;
    int32_t kept = mask & ((coreProfile >= 30 ? -1 : (2 << coreProfile) - 1));
    if (kept == 0)
        return -1;
    int32_t highest = 0;
    for (int32_t bit = 0; bit < 31; ++bit)
        if (kept & (1 << bit))
            highest = bit;
    return highest;
}

bool Stage3DObject::hasCreateListener() { return hasOwnListener(core()->internConstantString("context3DCreate")); }

int32_t Stage3DObject::lookUpRenderMode(String* text)
{
    if (!text)
        toplevel()->throwArgumentErrorNamed(mvmplus::kErrorNullParameter, "renderMode");
    int32_t code = renderModeCode(text);
    if (code < 0)
        toplevel()->throwArgumentErrorNamed(mvmplus::kErrorParameterNotAccepted, "renderMode");
    return code;
}

int32_t Stage3DObject::lookUpProfile(String* text, bool& known)
{
    int32_t code = profileCode(text);
    known = code >= 0;
    return code;
}

void Stage3DObject::requestContext3D(String* renderMode, String* profile)
{
    PlayerToplevel* top = PlayerToplevel::of(this);
    if (!hasCreateListener())
        top->throwPlayerError(mvmplus::kClassArgumentError, kErrorContext3DListenerMissing, {});
    int32_t mode = lookUpRenderMode(renderMode);
    int32_t profileValue = Context3DState::kBaseline;
    if (profile) {
        bool known = false;
        profileValue = lookUpProfile(profile, known);
        if (!known)
            toplevel()->throwArgumentErrorNamed(mvmplus::kErrorParameterNotAccepted, "profile");
    }
    uint32_t flags = core()->currentCompatibilityFlags();
    Capture3DSpan span(m_player);
    if (!m_requestPending) {
        m_requestedRenderMode = mode;
        m_requestedProfile = profileValue;
        m_requestFlags = flags;
        m_requestPending = true;
        dropContext(true);
    } else if (mode != m_requestedRenderMode || profileValue != m_requestedProfile || flags != m_requestFlags) {
        top->throwPlayerError(mvmplus::kClassArgumentError, kErrorRendererNotCreated, {});
    }
    m_retryCount = 0;
    m_profileMask = 0;
    if (span) {
        Capture3DRecord record(Call3D::RequestContext3D);
        span.report(
            record.unsignedInteger(static_cast<uint32_t>(mode)).unsignedInteger(static_cast<uint32_t>(profileValue)));
    }
}

void Stage3DObject::requestContext3DMatchingProfiles(mvmplus::BaseObject* profiles)
{
    PlayerToplevel* top = PlayerToplevel::of(this);
    if (m_requestPending)
        top->throwPlayerError(mvmplus::kClassArgumentError, kErrorRendererNotCreated, {});
    if (!hasCreateListener())
        top->throwPlayerError(mvmplus::kClassArgumentError, kErrorContext3DListenerMissing, {});
    auto* vector = dynamic_cast<mvmplus::TypedVectorObject*>(profiles);
    if (!vector)
        toplevel()->throwArgumentErrorNamed(mvmplus::kErrorInvalidArgumentValue, "profiles");
    int32_t mask = 0;
    for (uint32_t i = 0; i < vector->length(); ++i) {
        mvmplus::Atom element = vector->getAt(i);
        String* text = mvmplus::atomIsString(element) ? mvmplus::atomString(element) : nullptr;
        bool known = false;
        int32_t code = lookUpProfile(text, known);
        if (known)
            mask |= 1 << code;
    }
    if (mask == 0)
        toplevel()->throwArgumentErrorNamed(mvmplus::kErrorParameterNotAccepted, "profiles");
    m_profileMask = mask;
    m_requestedRenderMode = 0;
    m_requestedProfile = Context3DState::kAutomatic;
    m_requestFlags = core()->currentCompatibilityFlags();
    m_requestPending = true;
    dropContext(true);
    m_retryCount = 0;
}

void Stage3DObject::setX(double value)
{
    if (value == m_x)
        return;
    if (std::isnan(value) || value > kMostPosition || value < kLeastPosition)
        PlayerToplevel::of(this)->throwPlayerError(mvmplus::kClassArgumentError, mvmplus::kErrorIndexOutOfBounds, {});
    m_x = value;
    updateViewport();
    checkConstrainedBounds();
}

void Stage3DObject::setY(double value)
{
    if (value == m_y)
        return;
    if (std::isnan(value) || value > kMostPosition || value < kLeastPosition)
        PlayerToplevel::of(this)->throwPlayerError(mvmplus::kClassArgumentError, mvmplus::kErrorIndexOutOfBounds, {});
    m_y = value;
    updateViewport();
    checkConstrainedBounds();
}

void Stage3DObject::setVisible(bool value)
{
    if (value == m_visible)
        return;
    m_visible = value;
    updateViewport();
}

Context3DObject* Stage3DObject::context3D() const { return m_context.get(); }

Context3DCoreFactory* Stage3DObject::factory()
{
    return m_player ? m_player->platformServices().context3DCores : nullptr;
}

int32_t Stage3DObject::viewRenderMode()
{
    Context3DCoreFactory* cores = factory();
    return cores ? cores->viewRenderMode() : -1;
}

void Stage3DObject::stageBounds(int32_t bounds[4])
{
    DisplayList* list = m_stage ? m_stage->stageDisplayList() : nullptr;
    bounds[0] = 0;
    bounds[1] = 0;
    bounds[2] = list ? list->stageSize(true) : 0;
    bounds[3] = list ? list->stageSize(false) : 0;
}

StageObject* Stage3DObject::stage() const { return m_stage.get(); }

View* Stage3DObject::view() const
{
    PlayerDisplay* display = m_player ? m_player->stageDisplay() : nullptr;
    return display ? display->stageView() : nullptr;
}

void Stage3DObject::registerInView(bool take)
{
    View* shown = view();
    Stage3DImage* holder = shown ? shown->stage3DLayer(m_index) : nullptr;
    if (!shown || holder == m_image.get() || (holder && !take))
        return;
    shown->setStage3DLayer(m_index, m_image);
    applyPlacement();
}

void Stage3DObject::releaseOffscreen()
{
    if (m_offscreenBitmap) {
        m_offscreenBitmap = nullptr;
        m_image->setBitmap(nullptr);
    }
}

SRECT Stage3DObject::pixelRect() const
{
    const int32_t width = truncated(m_viewport[2] - m_viewport[0]);
    const int32_t height = truncated(m_viewport[3] - m_viewport[1]);
    double left = m_viewport[0];
    double top = m_viewport[1];
    DisplayList* list = m_stage ? m_stage->stageDisplayList() : nullptr;
    if (list) {
        // Stage points to twips, through the stage's transform to raster units, then to pixels.
        FloatPoint at { static_cast<float>(left * 20), static_cast<float>(top * 20) };
        FloatPoint mapped {};
        list->stageMatrix().transformPointFloat(at, mapped);
        const int32_t factor = std::max(1, DisplayList::getRasterScale(list));
        left = mapped.x / factor;
        top = mapped.y / factor;
    }
    const int32_t x = truncated(left);
    const int32_t y = truncated(top);
    return SRECT { x, x + std::max(width, 0), y, y + std::max(height, 0) };
}

void Stage3DObject::invalidate()
{
    DisplayList* list = m_stage ? m_stage->stageDisplayList() : nullptr;
    SRECT rect = pixelRect();
    if (!list || rect.xmin >= rect.xmax || rect.ymin >= rect.ymax)
        return;
    rect.scaleBy(DisplayList::getRasterScale(list));
    list->invalidateRect(rect);
}

bool Stage3DObject::hasContent() const
{
    Context3DObject* context = m_context.get();
    Context3DState* state = context ? context->state() : nullptr;
    return state && !context->disposed() && context->backBufferConfigured() && state->backBufferWidth() > 0
        && state->backBufferHeight() > 0 && m_presentedCleared;
}

void Stage3DObject::applyPlacement()
{
    const SRECT rect = pixelRect();
    m_image->setRect(rect);
    m_image->setActive(m_visible && hasContent());
    // A back end that draws into the screen places its layer there.
    Context3DObject* context = m_context.get();
    Context3DState* state = context && !context->disposed() ? context->state() : nullptr;
    if (state && context->backBufferConfigured())
        state->placeLayer(m_visible ? rect : SRECT { 0, 0, 0, 0 });
}

const DisplayScale* Stage3DObject::stageScale() const
{
    DisplayList* list = m_stage ? m_stage->stageDisplayList() : nullptr;
    return list ? &list->scaleFactors() : nullptr;
}

void Stage3DObject::updateViewport()
{
    double next[4] = { m_x, m_y, m_x, m_y };
    Context3DObject* context = m_context.get();
    Context3DState* state = context ? context->state() : nullptr;
    if (m_visible && state && !context->disposed() && state->backBufferWidth() > 0 && state->backBufferHeight() > 0) {
        double width = state->backBufferWidth();
        double height = state->backBufferHeight();
        // A back buffer scaled otherwise than the stage covers the stage's share of it.
        const DisplayScale* stage = stageScale();
        if (stage && stage->differs(context->viewScale()) && context->viewScale().pixelScale > 0) {
            const double ratio = static_cast<double>(stage->pixelScale) / context->viewScale().pixelScale;
            width *= ratio;
            height *= ratio;
        }
        next[2] = m_x + width;
        next[3] = m_y + height;
        if ((core()->currentCompatibilityFlags() & kClipConstrainedLayer)
            && state->profile() == Context3DState::kBaselineConstrained) {
            int32_t stage[4];
            stageBounds(stage);
            int32_t edges[4] = { truncated(next[0]), truncated(next[1]), truncated(next[2]), truncated(next[3]) };
            bool inside = edges[0] >= stage[0] && edges[1] >= stage[1] && edges[2] <= stage[2] && edges[3] <= stage[3];
            if (!inside) {
                next[0] = std::max(edges[0], stage[0]);
                next[1] = std::max(edges[1], stage[1]);
                next[2] = std::min(edges[2], stage[2]);
                next[3] = std::min(edges[3], stage[3]);
            }
        }
    }
    if (!std::equal(next, next + 4, m_viewport)) {
        invalidate();
        std::copy(next, next + 4, m_viewport);
        invalidate();
    }
    applyPlacement();
}

void Stage3DObject::checkConstrainedBounds()
{
    Context3DObject* context = m_context.get();
    Context3DState* state = context ? context->state() : nullptr;
    if (!state || context->disposed() || state->profile() != Context3DState::kBaselineConstrained || !m_visible)
        return;
    for (double edge : m_viewport)
        if (edge == kInvalidEdge)
            return;
    if (m_viewport[0] > m_viewport[2] || m_viewport[1] > m_viewport[3])
        return;
    int32_t stage[4];
    stageBounds(stage);
    int32_t edges[4]
        = { truncated(m_viewport[0]), truncated(m_viewport[1]), truncated(m_viewport[2]), truncated(m_viewport[3]) };
    if (edges[0] >= stage[0] && edges[1] >= stage[1] && edges[2] <= stage[2] && edges[3] <= stage[3])
        return;
    std::string texts[8];
    for (int i = 0; i < 4; ++i) {
        texts[i] = std::to_string(edges[i]);
        texts[4 + i] = std::to_string(stage[i]);
    }
    PlayerToplevel::of(this)->throwPlayerError(mvmplus::kClassError, kErrorContext3DOutsideStage,
        { texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str(), texts[4].c_str(), texts[5].c_str(),
            texts[6].c_str(), texts[7].c_str() });
}

void Stage3DObject::presented(bool firstFrame)
{
    Context3DObject* context = m_context.get();
    Context3DState* state = context ? context->state() : nullptr;
    if (!state || context->backBufferWidth() == 0 || context->backBufferHeight() == 0)
        return;
    // The back end answers 1 once its device is lost.
    if (state->backEndQuery() == 1) {
        context->dispose(true);
        return;
    }
    if (state->presentedClearedFrame())
        m_presentedCleared = true;
    updateViewport();
    if (!m_visible)
        return;
    const bool previous = m_presentedDirectly;
    m_presentedDirectly = state->presentToScreen();
    if (m_presentedDirectly) {
        releaseOffscreen();
        applyPlacement();
        if (previous && !firstFrame)
            return;
    } else {
        const int32_t width = state->backBufferWidth();
        const int32_t height = state->backBufferHeight();
        // A copy of the back buffer's size; a size change replaces it.
        if (!m_offscreenBitmap || m_offscreenBitmap->width() != width || m_offscreenBitmap->height() != height) {
            auto bitmap = std::make_unique<BitmapBits>();
            if (!bitmap->allocate(5, width, height, nullptr, false, true)) {
                releaseOffscreen();
                applyPlacement();
                return;
            }
            bitmap->setHasAlpha(true);
            m_offscreenBitmap = bitmap.get();
            m_image->setBitmap(std::move(bitmap));
        }
        if (state->drawToBitmapData(m_offscreenBitmap)) {
            // Premultiplied: no colour channel above alpha.
            m_offscreenBitmap->lockBits(0);
            if (uint8_t* pixels = m_offscreenBitmap->getPixels()) {
                for (int32_t row = 0; row < height; ++row) {
                    uint8_t* pixel = pixels + static_cast<ptrdiff_t>(row) * m_offscreenBitmap->rowBytes();
                    for (int32_t i = 0; i < width; ++i, pixel += 4)
                        pixel[3] = std::max({ pixel[3], pixel[0], pixel[1], pixel[2] });
                }
            }
            m_offscreenBitmap->unlockBits();
        }
        m_image->imageChanged();
        applyPlacement();
    }
    invalidate();
}

void Stage3DObject::backBufferChanged()
{
    updateViewport();
    checkConstrainedBounds();
}

void Stage3DObject::dropContext(bool recreate)
{
    if (Context3DObject* context = m_context.get())
        context->dispose(recreate);
    m_context = nullptr;
}

void Stage3DObject::contextLost(bool recreate)
{
    m_context = nullptr;
    m_presentedCleared = false;
    m_presentedDirectly = true;
    releaseOffscreen();
    updateViewport();
    if (recreate && hasCreateListener())
        m_requestPending = true;
}

void Stage3DObject::failRequest()
{
    m_requestPending = false;
    dispatchErrorEvent(core()->internConstantString("error"), false, false,
        core()->newStringLatin1("Context3D not available."), kErrorContext3DUnavailable);
}

void Stage3DObject::service()
{
    // Another layer took the view's slot: this one's context goes (and is requested again).
    if (m_image->replaced()) {
        m_image->setReplaced(false);
        m_image->setActive(false);
        if (Context3DObject* context = m_context.get())
            context->dispose(true);
    } else {
        // A view made after the layer shows it from now on (an empty slot only).
        registerInView(false);
    }
    if (Context3DObject* context = m_context.get())
        context->serviceUploads();
    if (m_requestPending) {
        Context3DCoreFactory* cores = factory();
        int32_t mode = m_requestedRenderMode;
        if (!cores || !cores->allowsHardware() || (cores->viewRenderMode() != 2 && cores->viewRenderMode() != 3)) {
            m_requestedRenderMode = 1;
            mode = 1;
        }
        std::unique_ptr<Context3DState> made;
        Context3DCoreFactory::Answer answer
            = cores ? cores->createCore(mode, m_requestedProfile, m_index, made) : Context3DCoreFactory::kNone;
        if (answer == Context3DCoreFactory::kRetryLater) {
            ++m_retryCount;
            return;
        }
        m_retryCount = 0;
        if (answer != Context3DCoreFactory::kCore || !made) {
            failRequest();
            return;
        }
        bool ready = made->initialise();
        if (ready) {
            int32_t chosen = selectProfile(m_profileMask, made->profile());
            made->setProfile(chosen);
            ready = chosen >= 0;
        }
        if (!ready) {
            made.reset();
            failRequest();
            return;
        }
        m_context = Context3DObject::create(PlayerToplevel::of(this), this, std::move(made), m_requestFlags);
        m_requestPending = false;
        dispatchSimpleEvent(core()->internConstantString("context3DCreate"), false, false);
        updateViewport();
        invalidate();
        applyPlacement();
    }
    // Asynchronous texture uploads are not made (every upload completes in its call): nothing to poll.
    if (Context3DObject* context = m_context.get())
        context->drainNewVideoTextures();
}

// ---- Context3D ----

Context3DObject::Context3DObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
}

Context3DObject::~Context3DObject()
{
    // The resources outlive the core: their script objects release them.
    if (m_core)
        m_core->detachAllResources();
}

bool Context3DObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        gc->markObject(m_stage3D.get());
        gc->markObject(m_driverInfoText.get());
        for (const tbgc::GCMember<TextureVideo3DObject>& texture : m_newVideoTextures)
            gc->markObject(texture.get());
        for (const auto& texture : m_pendingTextures)
            gc->markObject(texture.get());
    }
    return EventDispatcherObject::gcTrace(gc, cursor);
}

Context3DObject* Context3DObject::create(
    PlayerToplevel* toplevel, Stage3DObject* owner, std::unique_ptr<Context3DState> core, uint32_t flags)
{
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::Context3D);
    mvmplus::Atom argv[1] = { cls->toAtom() };
    mvmplus::Atom made = cls->constructWith(&mvmplus::ClassClosure::createNativeInstance<Context3DObject>, 0, argv);
    auto* context = static_cast<Context3DObject*>(mvmplus::atomObject(made));
    Context3DState::CodeContext code;
    code.compatibilityFlags = flags;
    core->bindCodeContext(code);
    context->m_core = std::move(core);
    context->m_stage3D = owner;
    context->m_capture.attach(context);
    // A new context tells a running telemetry stream which driver it got.
    CorePlayer* player = context->capturePlayer();
    if (TelemetryFront* front = player ? player->telemetryFront() : nullptr; front && front->isActive())
        front->emitTextMetric(".platform.3d.driverinfo", context->coreDriverInfo().c_str());
    return context;
}

void Context3DObject::dispose(bool recreate)
{
    for (const auto& texture : m_pendingTextures)
        texture->waitForWorker();
    if (m_core) {
        m_core->drain();
        m_core->detachAllResources();
    }
    m_disposed = true;
    int32_t profile = m_core ? m_core->profile() : Context3DState::kBaseline;
    m_core = std::make_unique<NullContext3D>(true, profile);
    if (!m_core->initialise())
        PlayerToplevel::of(this)->throwPlayerError(mvmplus::kClassError, kErrorStage3DOperationFailed, {});
    if (Stage3DObject* owner = m_stage3D.get()) {
        m_stage3D = nullptr;
        owner->contextLost(recreate);
    }
}

void Context3DObject::addNewVideoTexture(TextureVideo3DObject* texture) { m_newVideoTextures.emplace_back(texture); }

void Context3DObject::drainNewVideoTextures()
{
    // A listener may make more textures: those wait for the next service.
    std::vector<tbgc::GCMember<TextureVideo3DObject>> drained;
    drained.swap(m_newVideoTextures);
    for (const tbgc::GCMember<TextureVideo3DObject>& texture : drained)
        if (texture)
            texture->notifyRenderState(0, TextureVideo3DObject::kUnknownColourSpace);
}

String* Context3DObject::driverInfo()
{
    if (m_disposed || !m_core) {
        if (m_driverInfoKind != 2) {
            m_driverInfoKind = 2;
            m_driverInfoText = core()->newStringLatin1("Disposed");
        }
        return m_driverInfoText.get();
    }
    if (m_driverInfoKind != 1) {
        const std::string text = coreDriverInfo();
        m_driverInfoKind = 1;
        m_driverInfoText = core()->newStringUTF8(text.c_str(), static_cast<int32_t>(text.size()));
    }
    return m_driverInfoText.get();
}

std::string Context3DObject::coreDriverInfo() const
{
    std::string text;
    m_core->driverInfo(text);
    int32_t mode = m_stage3D ? m_stage3D->viewRenderMode() : -1;
    if (mode == 0 || mode == 1 || mode == 4 || mode == 5) {
        text += " (Embedded)";
    } else if (mode == 2 || mode == 3) {
        static const char* const kSuffixes[] = { " (Baseline Constrained)", "", " (Baseline Extended)",
            " (Standard Constrained)", " (Standard)", " (Standard Extended)" };
        int32_t profile = m_core->profile();
        if (profile >= 0 && profile <= 5)
            text += kSuffixes[profile];
    }
    return text;
}

String* Context3DObject::profileName()
{
    static const char* const kNames[] = { "baselineConstrained", "baseline", "baselineExtended", "standardConstrained",
        "standard", "standardExtended" };
    int32_t profile = m_core ? m_core->profile() : -1;
    if (profile < 0 || profile > 5)
        return nullptr;
    return core()->internConstantString(kNames[profile]);
}

int32_t Context3DObject::backBufferWidth() const
{
    return m_disposed || !m_core || !m_backBufferConfigured ? 0 : m_core->backBufferWidth();
}

int32_t Context3DObject::backBufferHeight() const
{
    return m_disposed || !m_core || !m_backBufferConfigured ? 0 : m_core->backBufferHeight();
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::Context3DObject;
using tapestry::Stage3DObject;

Context3DObject* Stage3D_context3D_get(Stage3DObject* self) { return self->context3D(); }
void Stage3D_requestContext3D(Stage3DObject* self, String* renderMode, String* profile)
{
    self->requestContext3D(renderMode, profile);
}
void Stage3D_requestContext3DMatchingProfiles(Stage3DObject* self, BaseObject* profiles)
{
    self->requestContext3DMatchingProfiles(profiles);
}
double Stage3D_x_get(Stage3DObject* self) { return self->x(); }
void Stage3D_x_set(Stage3DObject* self, double value) { self->setX(value); }
double Stage3D_y_get(Stage3DObject* self) { return self->y(); }
void Stage3D_y_set(Stage3DObject* self, double value) { self->setY(value); }
bool Stage3D_visible_get(Stage3DObject* self) { return self->visible(); }
void Stage3D_visible_set(Stage3DObject* self, bool value) { self->setVisible(value); }

String* Context3D_driverInfo_get(Context3DObject* self) { return self->driverInfo(); }
void Context3D_dispose(Context3DObject* self, bool recreate) { self->dispose(recreate); }
bool Context3D_enableErrorChecking_get(Context3DObject* self) { return self->errorChecking(); }
void Context3D_enableErrorChecking_set(Context3DObject* self, bool on) { self->setErrorChecking(on); }
String* Context3D_profile_get(Context3DObject* self) { return self->profileName(); }
int32_t Context3D_backBufferWidth_get(Context3DObject* self) { return self->backBufferWidth(); }
int32_t Context3D_backBufferHeight_get(Context3DObject* self) { return self->backBufferHeight(); }

} // namespace mvmplus::api::native
