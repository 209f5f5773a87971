// The natives of lumen.text::StageText, its stage sprite StageTextImpl and StageTextInitOptions over
// the player's platform text: property checks and enumerations, the view port, attaching to a
// stage, dispose, and the events the platform text's reports become.

#include "runtime/api/natives/StageTextObject.h"

#include "generated/api/ApiLibrary/DisplayObject.h"
#include "generated/api/ApiLibrary/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/FocusEvent.h"
#include "generated/api/ApiLibrary/Ids/KeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/SoftKeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/StageTextImpl.h"
#include "generated/api/ApiLibrary/InteractiveObject.h"
#include "generated/api/ApiLibrary/Stage.h"
#include "generated/api/ApiLibrary/StageText.h"
#include "generated/api/ApiLibrary/StageTextImpl.h"
#include "generated/api/ApiLibrary/StageTextInitOptions.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/NativeViewSprites.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/IntervalMgr.h"
#include "runtime/player/PlayerEntry.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VTable.h"

#include <cmath>

namespace tapestry {

namespace {

int32_t stageTextEdge(double value) { return static_cast<int32_t>(std::trunc(value)); }

} // namespace

// ---- the stage sprite ----

StageTextObject* StageTextImplObject::owner() const { return static_cast<StageTextObject*>(ownerObject()); }

void StageTextImplObject::setOwner(StageTextObject* owner) { setOwnerObject(owner); }

void StageTextImplObject::updateNativeViewport()
{
    if (StageTextObject* text = owner(); text && text->platformText())
        text->platformText()->setViewPort(text->storedViewPort());
}

void StageTextImplObject::mouseFocusChangeDecided(bool prevented)
{
    if (StageTextObject* text = owner(); text && text->platformText())
        text->platformText()->setMouseFocusChangePrevented(prevented);
}

void StageTextImplObject::callScripted(uint32_t dispatchId)
{
    mvmplus::ExceptionFrame frame(core());
    try {
        mvmplus::Atom argv[1] = { toAtom() };
        vtable()->requireMethodEnv(dispatchId)->coerceEnter(0, argv);
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
    }
}

void StageTextImplObject::callAddFullScreenListeners()
{
    callScripted(mvmplus::api::Dispatch::StageTextImpl_addFullScreenListeners);
}

void StageTextImplObject::callRemoveFullScreenListeners()
{
    callScripted(mvmplus::api::Dispatch::StageTextImpl_removeFullScreenListeners);
}

// ---- the stage text ----

// A platform text disposed while it was reporting: deleted on the next timer service (or with the
// timer when the player ends first).
class StageTextObject::DeferredDelete final : public ScriptTimer {
public:
    DeferredDelete(PlatformStageText* text, CorePlayer* player)
        : ScriptTimer(0, false, player, nullptr, nullptr)
        , m_text(text)
    {
    }
    ~DeferredDelete() override { delete m_text; }
    void fire() override
    {
        delete m_text;
        m_text = nullptr;
        setDone();
    }

private:
    PlatformStageText* m_text;
};

StageTextObject::StageTextObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : NativeViewOwnerObject(vtable, delegate)
    , m_client(this)
{
}

StageTextObject::~StageTextObject()
{
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    const bool finalTeardown = gc->isDestroyingAllObjects();
    destroyPlatformText(!finalTeardown && nativeViewPlayerGoesOn(player()));
    for (double& edge : m_viewPortRect)
        edge = kStageTextUnsetEdge;
    releaseSprite(gc, finalTeardown);
}

void StageTextObject::endPlatformView() { destroyPlatformText(false); }

void StageTextObject::destroyPlatformText(bool detach)
{
    PlatformStageText* text = m_platformText;
    if (!text)
        return;
    m_platformText = nullptr;
    text->clearClient();
    if (detach)
        text->detachFromStage();
    if (m_reportDepth > 0 && player() && player()->intervals()) {
        double id = 0;
        if (player()->intervals()->addTimer(std::make_unique<DeferredDelete>(text, player()), id))
            return;
    }
    delete text;
}

void StageTextObject::init(StageTextInitOptionsObject* options)
{
    makeSprite(mvmplus::api::ClassNumber::StageTextImpl);
    StageTextImplObject* sprite = impl();
    sprite->setOwner(this);
    mvmplus::api::native::DisplayObject_width_set(sprite, 0);
    mvmplus::api::native::DisplayObject_height_set(sprite, 0);
    m_multiline = options && options->multiline;
    if (player())
        m_platformText = player()->createPlatformStageText(&m_client, m_multiline);
    if (!m_platformText)
        return;
    m_platformText->cache().locale = "en";
    m_platformText->cache().fontSize = 12;
    m_platformText->applyFont();
    setEditable(true);
}

void StageTextObject::requireLive()
{
    if (!m_platformText)
        PlayerToplevel::of(this)->throwPlayerError(mvmplus::kClassError, kErrorObjectDisposed, {});
}

void StageTextObject::setStageKeyboardRect(const WebViewPort& pixels)
{
    StageObject* current = stage();
    if (!current)
        return;
    auto* toplevel = PlayerToplevel::of(this);
    current->setSoftKeyboardRect(
        mvmplus::atomObject(toplevel->newRectangle(pixels.xmin, pixels.ymin, pixels.width(), pixels.height())));
}

WebViewPort StageTextObject::stageKeyboardRect() const
{
    StageObject* current = stage();
    if (!current)
        return {};
    auto* rect = static_cast<RectangleObject*>(current->softKeyboardRect());
    if (!rect)
        return {};
    const int32_t x = stageTextEdge(rect->m_slots.x);
    const int32_t y = stageTextEdge(rect->m_slots.y);
    return { x, x + stageTextEdge(rect->m_slots.width), y, y + stageTextEdge(rect->m_slots.height) };
}

void StageTextObject::detachFromStage(StageObject* current)
{
    StageTextImplObject* sprite = impl();
    sprite->callRemoveFullScreenListeners();
    if (m_platformText) {
        if ((m_client.compatibilityFlags() & kStageTextClearKeyboardRectFlag)
            && m_platformText->willDispatchSoftKeyboardDeactivateEvent())
            setStageKeyboardRect({});
        m_platformText->detachFromStage();
    }
    mvmplus::api::native::DisplayObjectContainer_removeChild(current, sprite);
}

void StageTextObject::setStage(StageObject* newStage)
{
    StageTextImplObject* sprite = impl();
    if (!sprite)
        return;
    StageObject* current = stage();
    if (newStage == current)
        return;
    if (current) {
        detachFromStage(current);
        if (!newStage) {
            sprite->setOwner(nullptr);
            return;
        }
    } else {
        sprite->setOwner(this);
    }
    mvmplus::api::native::DisplayObjectContainer_addChild(newStage, sprite);
    if (m_platformText)
        m_platformText->attachToStage();
    sprite->callAddFullScreenListeners();
}

void StageTextObject::dispose()
{
    // A disposed text hears nothing more, not even of its own detaching.
    if (m_platformText)
        m_platformText->clearClient();
    setStage(nullptr);
    destroyPlatformText(false);
    dropSprite();
}

void StageTextObject::setViewPort(RectangleObject* rectangle)
{
    if (!rectangle)
        toplevel()->throwArgumentError(mvmplus::kErrorNullParameter, "rect");
    const double x = rectangle->m_slots.x;
    const double y = rectangle->m_slots.y;
    const double width = rectangle->m_slots.width;
    const double height = rectangle->m_slots.height;
    if (int32_t error = stageTextViewPortCheck(x, y, width, height))
        toplevel()->throwArgumentError(error);
    const double edges[4] = { x, y, x + width, y + height };
    if (edges[0] == m_viewPortRect[0] && edges[1] == m_viewPortRect[1] && edges[2] == m_viewPortRect[2]
        && edges[3] == m_viewPortRect[3])
        return;
    for (int i = 0; i < 4; ++i)
        m_viewPortRect[i] = edges[i];
    m_platformText->setViewPort(storedViewPort());
}

WebViewPort StageTextObject::storedViewPort() const
{
    for (double edge : m_viewPortRect) {
        if (edge == kStageTextUnsetEdge)
            return {};
    }
    return { stageTextEdge(m_viewPortRect[0]), stageTextEdge(m_viewPortRect[2]), stageTextEdge(m_viewPortRect[1]),
        stageTextEdge(m_viewPortRect[3]) };
}

RectangleObject* StageTextObject::viewPort()
{
    auto* toplevel = PlayerToplevel::of(this);
    mvmplus::Atom made = toplevel->newRectangle(0, 0, 0, 0);
    auto* rect = static_cast<RectangleObject*>(mvmplus::atomObject(made));
    for (double edge : m_viewPortRect) {
        if (edge == kStageTextUnsetEdge)
            return rect;
    }
    rect->m_slots.x = m_viewPortRect[0];
    rect->m_slots.y = m_viewPortRect[1];
    rect->m_slots.width = m_viewPortRect[2] - m_viewPortRect[0];
    rect->m_slots.height = m_viewPortRect[3] - m_viewPortRect[1];
    return rect;
}

void StageTextObject::drawViewPortToBitmapData(BitmapDataObject* bitmap)
{
    if (!bitmap)
        toplevel()->throwArgumentError(mvmplus::kErrorNullParameter, "bitmap");
    requireLive();
    const SRECT bounds = bitmap->bounds();
    const double width = bounds.xmax - bounds.xmin;
    const double height = bounds.ymax - bounds.ymin;
    const double portWidth = m_viewPortRect[2] - m_viewPortRect[0];
    const double portHeight = m_viewPortRect[3] - m_viewPortRect[1];
    bool fits = width == portWidth && height == portHeight;
    if (!fits) {
        StageObject* current = stage();
        DisplayList* list = current ? current->stageDisplayList() : nullptr;
        if (list) {
            const double scale = list->scaleFactors().component(0);
            fits = width == portWidth * scale && height == portHeight * scale;
        }
    }
    if (!fits)
        toplevel()->throwArgumentError(mvmplus::kErrorInvalidParameter);
    BitmapDataSurface* surface = bitmap->surface();
    if (surface && !surface->pixels() && surface->pendingSource())
        surface->realizeFromSource();
    PixelBuffer* buffer = surface ? surface->pixels() : nullptr;
    // Only 32-bit pixels take the drawing; others are left as they are.
    if (!buffer || (buffer->pixelFormat() != PixelBuffer::kXRGB32 && buffer->pixelFormat() != PixelBuffer::kARGB32)
        || !buffer->lockPixels(nullptr, 0))
        return;
    const int32_t rows = buffer->height();
    const auto rowWords
        = static_cast<int32_t>(rows > 1 ? (buffer->row(1) - buffer->row(0)) / 4 : buffer->rowBytes() / 4);
    const bool drawn = m_platformText->drawViewPortToBitmapData(
        reinterpret_cast<uint32_t*>(buffer->row(0)), buffer->width(), rows, rowWords);
    buffer->unlockPixels(0);
    if (drawn)
        surface->markChanged(bitmap->bounds(), true);
}

void StageTextObject::assignFocus()
{
    StageObject* current = stage();
    if (!m_platformText->editable() || !current)
        return;
    mvmplus::api::native::Stage_focus_set(current, impl());
    m_platformText->beginEditing();
}

void StageTextObject::setEditable(bool on)
{
    m_platformText->setEditable(on);
    if (StageTextImplObject* sprite = impl())
        sprite->setFlag(StageTextImplObject::kEditableMirror, on);
}

void StageTextObject::displayStateChanged()
{
    StageObject* current = stage();
    if (!current || !m_platformText)
        return;
    mvmplus::String* state = mvmplus::api::native::Stage_displayState_get(current);
    m_platformText->setDisableInteraction(state && state->equalsLatin1("fullScreen"));
}

bool StageTextObject::runSoftKeyboardActivating()
{
    if (stage())
        setStageKeyboardRect({});
    return sendSoftKeyboardEvent("softKeyboardActivating", true, "contentTriggered");
}

void StageTextObject::runSoftKeyboardActivate(const WebViewPort& keyboard)
{
    if (stage())
        setStageKeyboardRect(keyboard);
    sendSoftKeyboardEvent("softKeyboardActivate", false, "contentTriggered");
}

void StageTextObject::runSoftKeyboardDeactivate(const char* triggerType)
{
    if (stage())
        setStageKeyboardRect({});
    sendSoftKeyboardEvent("softKeyboardDeactivate", false, triggerType ? triggerType : "contentTriggered");
}

void StageTextObject::nativeFocusOut()
{
    if (m_platformText)
        m_platformText->endEditing();
    sendFocusEvent("focusOut");
}

template <class Body> void StageTextObject::fromPlatform(Body&& body)
{
    auto* vm = dynamic_cast<PlayerMvmCore*>(core());
    if (!m_platformText || !player() || !vm || vm->isShuttingDown() || !isDispatchAllowed(vm))
        return;
    PlayerEntry entry(player(), false);
    ++m_reportDepth;
    struct Leave {
        int32_t& depth;
        ~Leave() { --depth; }
    } leave { m_reportDepth };
    entry.run(body);
}

void StageTextObject::sendFocusEvent(const char* type)
{
    mvmplus::MvmCore* vm = core();
    mvmplus::String* name = vm->internStringLatin1(type);
    if (!willTrigger(name))
        return;
    auto* toplevel = PlayerToplevel::of(this);
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::FocusEvent);
    mvmplus::Atom argv[8]
        = { cls->toAtom(), mvmplus::stringAtom(name), mvmplus::falseAtom, mvmplus::falseAtom, mvmplus::nullObjectAtom,
              mvmplus::falseAtom, mvmplus::integerAtom(0), mvmplus::stringAtom(vm->internStringLatin1("none")) };
    if (EventObject* event = EventObject::fromAtom(cls->construct(7, argv))) {
        toplevel->setPublicProperty(event->toAtom(), "isRelatedObjectInaccessible", mvmplus::trueAtom);
        dispatchEventFunction(event);
    }
}

bool StageTextObject::sendSoftKeyboardEvent(const char* type, bool cancelable, const char* triggerType)
{
    mvmplus::MvmCore* vm = core();
    mvmplus::String* name = vm->internStringLatin1(type);
    if (!willTrigger(name))
        return false;
    auto* toplevel = PlayerToplevel::of(this);
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::SoftKeyboardEvent);
    mvmplus::Atom argv[6]
        = { cls->toAtom(), mvmplus::stringAtom(name), mvmplus::falseAtom, mvmplus::booleanAtom(cancelable),
              mvmplus::nullObjectAtom, mvmplus::stringAtom(vm->internStringLatin1(triggerType)) };
    EventObject* event = EventObject::fromAtom(cls->construct(5, argv));
    if (!event)
        return false;
    dispatchEventFunction(event);
    return event->isDefaultPrevented();
}

bool StageTextObject::sendKeyEvent(const char* type, bool cancelable, uint32_t charCode, uint32_t keyCode)
{
    mvmplus::MvmCore* vm = core();
    mvmplus::String* name = vm->internStringLatin1(type);
    if (!willTrigger(name))
        return false;
    auto* toplevel = PlayerToplevel::of(this);
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::KeyboardEvent);
    mvmplus::Atom argv[7] = { cls->toAtom(), mvmplus::stringAtom(name), mvmplus::falseAtom,
        mvmplus::booleanAtom(cancelable), mvmplus::integerAtom(static_cast<int32_t>(charCode)),
        mvmplus::integerAtom(static_cast<int32_t>(keyCode)), mvmplus::integerAtom(0) };
    EventObject* event = EventObject::fromAtom(cls->construct(6, argv));
    if (!event)
        return false;
    dispatchEventFunction(event);
    return event->isDefaultPrevented();
}

void StageTextObject::sendPlainEvent(const char* type)
{
    mvmplus::String* name = core()->internStringLatin1(type);
    if (willTrigger(name))
        dispatchSimpleEvent(name, false, false);
}

// ---- the platform text's reports ----

void StageTextObject::Client::focusIn(bool began)
{
    if (!began)
        return;
    m_owner->fromPlatform([&] {
        StageTextImplObject* sprite = m_owner->impl();
        StageObject* current = m_owner->stage();
        DisplayList* list = current ? current->stageDisplayList() : nullptr;
        if (sprite && list && list->focusedObject != sprite->node()) {
            mvmplus::api::native::InteractiveObject_softKeyboardInputAreaOfInterest_set(sprite, m_owner->viewPort());
            mvmplus::api::native::Stage_focus_set(current, sprite);
        }
        m_owner->sendFocusEvent("focusIn");
    });
}

void StageTextObject::Client::change()
{
    m_owner->fromPlatform([&] { m_owner->sendPlainEvent("change"); });
}

bool StageTextObject::Client::softKeyboardActivating()
{
    bool prevented = false;
    m_owner->fromPlatform([&] { prevented = m_owner->runSoftKeyboardActivating(); });
    return prevented;
}

void StageTextObject::Client::softKeyboardActivate(const WebViewPort& keyboard)
{
    m_owner->fromPlatform([&] { m_owner->runSoftKeyboardActivate(keyboard); });
}

void StageTextObject::Client::softKeyboardDeactivate(const char* triggerType)
{
    m_owner->fromPlatform([&] { m_owner->runSoftKeyboardDeactivate(triggerType); });
}

bool StageTextObject::Client::keyEvent(uint32_t charCode, uint32_t keyCode, bool down)
{
    bool prevented = false;
    m_owner->fromPlatform(
        [&] { prevented = m_owner->sendKeyEvent(down ? "keyDown" : "keyUp", down, charCode, keyCode); });
    return prevented;
}

void StageTextObject::Client::complete()
{
    m_owner->fromPlatform([&] { m_owner->sendPlainEvent("complete"); });
}

uint32_t StageTextObject::Client::compatibilityFlags() { return m_owner->core()->currentCompatibilityFlags(); }

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::StageTextCache;
using tapestry::StageTextChoice;
using tapestry::StageTextObject;

namespace {

std::string stageTextUtf8(String* value)
{
    Utf8StringBuffer bytes(value);
    return std::string(bytes.data(), static_cast<size_t>(bytes.length()));
}

std::u16string stageTextUtf16(String* value)
{
    Utf16StringBuffer units(value);
    return std::u16string(units.data(), static_cast<size_t>(units.length()));
}

String* stageTextString(StageTextObject* self, const std::string& text)
{
    return self->core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

tapestry::PlatformStageText* liveStageText(StageTextObject* self)
{
    self->requireLive();
    return self->platformText();
}

// An enumerated property: the stored code of the value, else ArgumentError 2008 naming it.
int32_t stageTextChoiceOf(StageTextObject* self, StageTextChoice choice, String* value, const char* property)
{
    std::optional<int32_t> code
        = value ? tapestry::stageTextChoiceCode(choice, stageTextUtf8(value)) : std::optional<int32_t>();
    if (!code)
        self->toplevel()->throwArgumentError(kErrorParameterNotAccepted, property);
    return *code;
}

String* stageTextChoiceString(StageTextObject* self, StageTextChoice choice, int32_t code)
{
    return self->core()->internStringLatin1(tapestry::stageTextChoiceName(choice, code));
}

// "normal" or the style's name; ArgumentError 2008 naming the property otherwise.
bool stageTextStyleOf(StageTextObject* self, String* value, const char* styled, const char* property)
{
    if (value && value->equalsLatin1("normal"))
        return false;
    if (value && value->equalsLatin1(styled))
        return true;
    self->toplevel()->throwArgumentError(kErrorParameterNotAccepted, property);
}

} // namespace

bool StageTextInitOptions_multiline_get(tapestry::StageTextInitOptionsObject* self) { return self->multiline; }

void StageTextInitOptions_multiline_set(tapestry::StageTextInitOptionsObject* self, bool value)
{
    self->multiline = value;
}

void StageText_init(StageTextObject* self, tapestry::StageTextInitOptionsObject* initOptions)
{
    self->init(initOptions);
}

bool StageText_editable_get(StageTextObject* self) { return liveStageText(self)->editable(); }

void StageText_editable_set(StageTextObject* self, bool value)
{
    self->requireLive();
    self->setEditable(value);
}

String* StageText_text_get(StageTextObject* self)
{
    std::u16string text = liveStageText(self)->text();
    return self->core()->newStringUTF16(text.data(), static_cast<int32_t>(text.size()));
}

void StageText_text_set(StageTextObject* self, String* value) { liveStageText(self)->setText(stageTextUtf16(value)); }

void StageText_clearButtonMode_set(StageTextObject* self, String* value)
{
    tapestry::PlatformStageText* text = liveStageText(self);
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    if (player && player->apiLevel() > 55)
        text->setClearButton(stageTextUtf8(value));
}

String* StageText_fontFamily_get(StageTextObject* self)
{
    const std::optional<std::string>& family = liveStageText(self)->cache().fontFamily;
    return family ? stageTextString(self, *family) : nullptr;
}

void StageText_fontFamily_set(StageTextObject* self, String* value)
{
    tapestry::PlatformStageText* text = liveStageText(self);
    text->cache().fontFamily = value ? std::optional<std::string>(stageTextUtf8(value)) : std::nullopt;
    text->applyFont();
}

int32_t StageText_fontSize_get(StageTextObject* self) { return liveStageText(self)->cache().fontSize; }

void StageText_fontSize_set(StageTextObject* self, int32_t value)
{
    tapestry::PlatformStageText* text = liveStageText(self);
    text->cache().fontSize = value;
    text->applyFont();
}

uint32_t StageText_color_get(StageTextObject* self) { return liveStageText(self)->cache().color & 0xFFFFFF; }

void StageText_color_set(StageTextObject* self, uint32_t value)
{
    tapestry::PlatformStageText* text = liveStageText(self);
    text->cache().color = value | 0xFF000000;
    text->applyFont();
}

String* StageText_fontWeight_get(StageTextObject* self)
{
    return self->core()->internStringLatin1(
        liveStageText(self)->cache().has(StageTextCache::kBold) ? "bold" : "normal");
}

void StageText_fontWeight_set(StageTextObject* self, String* value)
{
    tapestry::PlatformStageText* text = liveStageText(self);
    text->cache().set(StageTextCache::kBold, stageTextStyleOf(self, value, "bold", "fontWeight"));
    text->applyFont();
}

String* StageText_fontPosture_get(StageTextObject* self)
{
    return self->core()->internStringLatin1(
        liveStageText(self)->cache().has(StageTextCache::kItalic) ? "italic" : "normal");
}

void StageText_fontPosture_set(StageTextObject* self, String* value)
{
    tapestry::PlatformStageText* text = liveStageText(self);
    text->cache().set(StageTextCache::kItalic, stageTextStyleOf(self, value, "italic", "fontPosture"));
    text->applyFont();
}

bool StageText_displayAsPassword_get(StageTextObject* self) { return liveStageText(self)->displayAsPassword(); }

void StageText_displayAsPassword_set(StageTextObject* self, bool value)
{
    liveStageText(self)->setDisplayAsPassword(value);
}

int32_t StageText_maxChars_get(StageTextObject* self) { return liveStageText(self)->cache().maxChars; }

void StageText_maxChars_set(StageTextObject* self, int32_t value) { liveStageText(self)->cache().maxChars = value; }

bool StageText_multiline_get(StageTextObject* self) { return self->multiline(); }

String* StageText_restrict_get(StageTextObject* self)
{
    tapestry::PlatformStageText* text = liveStageText(self);
    if (!text->hasRestrict())
        return nullptr;
    const std::u16string& restrict = text->restrictText();
    return self->core()->newStringUTF16(restrict.data(), static_cast<int32_t>(restrict.size()));
}

void StageText_restrict_set(StageTextObject* self, String* value)
{
    tapestry::PlatformStageText* text = liveStageText(self);
    if (!value) {
        text->setRestrict(nullptr);
        return;
    }
    std::u16string units = stageTextUtf16(value);
    text->setRestrict(&units);
}

#define STAGE_TEXT_CHOICE_NATIVES(Property, choice, field)                                                             \
    String* StageText_##Property##_get(StageTextObject* self)                                                          \
    {                                                                                                                  \
        return stageTextChoiceString(self, choice, liveStageText(self)->cache().field);                                \
    }                                                                                                                  \
    void StageText_##Property##_set(StageTextObject* self, String* value)                                              \
    {                                                                                                                  \
        tapestry::PlatformStageText* text = liveStageText(self);                                                       \
        text->cache().field = stageTextChoiceOf(self, choice, value, #Property);                                       \
        text->applyChoice(choice);                                                                                     \
    }

STAGE_TEXT_CHOICE_NATIVES(returnKeyLabel, StageTextChoice::kReturnKeyLabel, returnKeyLabel)
STAGE_TEXT_CHOICE_NATIVES(textAlign, StageTextChoice::kTextAlign, textAlign)
STAGE_TEXT_CHOICE_NATIVES(softKeyboardType, StageTextChoice::kSoftKeyboardType, softKeyboardType)
STAGE_TEXT_CHOICE_NATIVES(autoCapitalize, StageTextChoice::kAutoCapitalize, autoCapitalize)

#undef STAGE_TEXT_CHOICE_NATIVES

bool StageText_autoCorrect_get(StageTextObject* self)
{
    return liveStageText(self)->cache().has(StageTextCache::kAutoCorrect);
}

void StageText_autoCorrect_set(StageTextObject* self, bool value)
{
    tapestry::PlatformStageText* text = liveStageText(self);
    text->cache().set(StageTextCache::kAutoCorrect, value);
    text->setAutoCorrect(value);
}

String* StageText_locale_get(StageTextObject* self)
{
    const std::optional<std::string>& locale = liveStageText(self)->cache().locale;
    return locale ? stageTextString(self, *locale) : nullptr;
}

void StageText_locale_set(StageTextObject* self, String* value)
{
    liveStageText(self)->cache().locale = value ? std::optional<std::string>(stageTextUtf8(value)) : std::nullopt;
}

void StageText_assignFocus(StageTextObject* self)
{
    self->requireLive();
    self->assignFocus();
}

void StageText_selectRange(StageTextObject* self, int32_t anchorIndex, int32_t activeIndex)
{
    liveStageText(self)->setSelection(anchorIndex, activeIndex);
}

int32_t StageText_selectionActiveIndex_get(StageTextObject* self) { return liveStageText(self)->selectionEnd(); }

int32_t StageText_selectionAnchorIndex_get(StageTextObject* self) { return liveStageText(self)->selectionStart(); }

tapestry::StageObject* StageText_stage_get(StageTextObject* self) { return self->stage(); }

void StageText_stage_set(StageTextObject* self, tapestry::StageObject* value)
{
    self->requireLive();
    self->setStage(value);
}

tapestry::RectangleObject* StageText_viewPort_get(StageTextObject* self) { return self->viewPort(); }

void StageText_viewPort_set(StageTextObject* self, tapestry::RectangleObject* value)
{
    self->requireLive();
    self->setViewPort(value);
}

void StageText_drawViewPortToBitmapData(StageTextObject* self, tapestry::BitmapDataObject* bitmap)
{
    self->requireLive();
    self->drawViewPortToBitmapData(bitmap);
}

void StageText_dispose(StageTextObject* self)
{
    self->requireLive();
    self->dispose();
}

bool StageText_visible_get(StageTextObject* self) { return liveStageText(self)->cache().has(StageTextCache::kVisible); }

void StageText_visible_set(StageTextObject* self, bool value)
{
    tapestry::PlatformStageText* text = liveStageText(self);
    text->cache().set(StageTextCache::kVisible, value);
    text->setVisible(value);
}

void StageTextImpl_onNativeFocusOut(tapestry::StageTextImplObject* self)
{
    if (StageTextObject* owner = self->owner())
        owner->nativeFocusOut();
}

void StageTextImpl_onNativeSoftKeyboardActivate(tapestry::StageTextImplObject* self)
{
    if (StageTextObject* owner = self->owner())
        owner->runSoftKeyboardActivate(owner->stageKeyboardRect());
}

bool StageTextImpl_onNativeSoftKeyboardActivating(tapestry::StageTextImplObject* self)
{
    StageTextObject* owner = self->owner();
    return owner && owner->runSoftKeyboardActivating();
}

void StageTextImpl_onNativeSoftKeyboardDeactivate(tapestry::StageTextImplObject* self, String* triggerType)
{
    if (StageTextObject* owner = self->owner()) {
        std::string trigger = triggerType ? stageTextUtf8(triggerType) : std::string();
        owner->runSoftKeyboardDeactivate(triggerType ? trigger.c_str() : nullptr);
    }
}

void StageTextImpl_onNativeDisplayStateChangeForStage(tapestry::StageTextImplObject* self)
{
    if (StageTextObject* owner = self->owner())
        owner->displayStateChanged();
}

} // namespace mvmplus::api::native
