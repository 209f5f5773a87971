// The static natives of lumen.ui::Mouse and lumen.ui::Multitouch: the pointer's visibility and
// cursor name (a device without cursor support has none and ignores a new one), and the touch input
// the device delivers with the mode scripts choose between raw touch points, gestures and neither.

#include "runtime/api/natives/PointerInputClasses.h"

#include "generated/api/ApiLibrary/Mouse.h"
#include "generated/api/ApiLibrary/Multitouch.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/DisplayListManager.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerPlatformFactory.h"
#include "runtime/player/PlayerPlatformHooks.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <array>
#include <string>

namespace mvmplus::api::native {

namespace {

tapestry::CorePlayer* playerOfClass(ClassClosure* cls) { return tapestry::PlayerMvmCore::corePlayerFromClass(cls); }

// Cursor names by the number the player keeps.
constexpr std::array<const char*, 5> kCursorNames = { "auto", "arrow", "button", "hand", "ibeam" };
// Input mode names by the player's mode.
constexpr std::array<const char*, 3> kInputModeNames = { "none", "touchPoint", "gesture" };
// The player's capability bits.
constexpr uint32_t kTouchCapability = 1;
constexpr uint32_t kGestureCapability = 2;

template <size_t N> int32_t indexOfName(const std::array<const char*, N>& names, String* name)
{
    for (size_t i = 0; i < N; ++i) {
        if (name->equalsLatin1(names[i]))
            return static_cast<int32_t>(i);
    }
    return -1;
}

// The player's mouse cursor, made by its platform factory (null without a player).
tapestry::MouseCursorService* cursorOf(ClassClosure* cls)
{
    tapestry::CorePlayer* player = playerOfClass(cls);
    return player ? &player->mouseCursor() : nullptr;
}

bool supportsCursor(ClassClosure* cls)
{
    tapestry::MouseCursorService* cursor = cursorOf(cls);
    return cursor && cursor->supportsCursor();
}

std::string textOf(String* text)
{
    if (!text)
        return {};
    Utf8StringBuffer bytes(text);
    return std::string(bytes.data(), static_cast<size_t>(bytes.length()));
}

// Whether the main player reports the capability.
bool hasTouchCapability(ClassClosure* cls, uint32_t bit)
{
    tapestry::CorePlayer* player = playerOfClass(cls);
    return player && player->isPrimary() && (player->getSupportedTouchModes() & bit);
}

} // namespace

void Mouse_static_hide(tapestry::MouseClass* self)
{
    if (tapestry::CorePlayer* player = playerOfClass(self))
        player->pointerSettings().mouseHidden = true;
}

void Mouse_static_show(tapestry::MouseClass* self)
{
    if (tapestry::CorePlayer* player = playerOfClass(self))
        player->pointerSettings().mouseHidden = false;
}

bool Mouse_static_supportsCursor_get(tapestry::MouseClass* self) { return supportsCursor(self); }

String* Mouse_static_cursor_get(tapestry::MouseClass* self)
{
    if (!supportsCursor(self))
        return nullptr;
    int32_t& cursor = playerOfClass(self)->pointerSettings().cursor;
    if (cursor < 0 || cursor >= static_cast<int32_t>(kCursorNames.size()))
        cursor = 0;
    return self->core()->internConstantString(kCursorNames[static_cast<size_t>(cursor)]);
}

void Mouse_static_cursor_set(tapestry::MouseClass* self, String* value)
{
    if (!supportsCursor(self))
        return;
    if (!value)
        self->toplevel()->throwArgumentError(kErrorNullParameter, "cursor");
    int32_t index = indexOfName(kCursorNames, value);
    if (index < 0)
        self->toplevel()->throwArgumentError(kErrorParameterNotAccepted, "cursor");
    tapestry::CorePlayer* player = playerOfClass(self);
    player->pointerSettings().cursor = index;
    // Every window host of the player works out its cursor again.
    tapestry::DisplayListIterator lists(player->displayListManager(), true);
    while (tapestry::DisplayList* list = lists.next())
        list->host()->updateCursor();
}

void Mouse_static_registerCursor(tapestry::MouseClass* self, String* name, tapestry::MouseCursorDataObject*)
{
    if (tapestry::MouseCursorService* cursor = cursorOf(self))
        cursor->registerCursor(textOf(name));
}

void Mouse_static_unregisterCursor(tapestry::MouseClass* self, String* name)
{
    if (tapestry::MouseCursorService* cursor = cursorOf(self))
        cursor->unregisterCursor(textOf(name));
}

bool Mouse_static_supportsNativeCursor_get(tapestry::MouseClass* self)
{
    tapestry::MouseCursorService* cursor = cursorOf(self);
    return cursor && cursor->supportsNativeCursor();
}

String* Multitouch_static_inputMode_get(tapestry::MultitouchClass* self)
{
    tapestry::CorePlayer* player = playerOfClass(self);
    int32_t mode = player ? player->getInputMode() : 0;
    if (mode < 0 || mode >= static_cast<int32_t>(kInputModeNames.size()))
        self->toplevel()->throwArgumentError(kErrorParameterNotAccepted, "inputMode");
    return self->core()->internConstantString(kInputModeNames[static_cast<size_t>(mode)]);
}

// The player first leaves every mode and then takes the new one, which it may refuse (leaving "none").
void Multitouch_static_inputMode_set(tapestry::MultitouchClass* self, String* value)
{
    if (!value)
        self->toplevel()->throwTypeError(kErrorNullParameter, "inputMode");
    int32_t mode = indexOfName(kInputModeNames, value);
    if (mode < 0)
        self->toplevel()->throwArgumentError(kErrorParameterNotAccepted, "inputMode");
    tapestry::CorePlayer* player = playerOfClass(self);
    if (!player || player->getInputMode() == mode)
        return;
    player->setInputMode(0);
    player->setInputMode(mode);
}

bool Multitouch_static_supportsTouchEvents_get(tapestry::MultitouchClass* self)
{
    return hasTouchCapability(self, kTouchCapability);
}

bool Multitouch_static_supportsGestureEvents_get(tapestry::MultitouchClass* self)
{
    return hasTouchCapability(self, kGestureCapability);
}

// A new vector of the player's gesture names, made on first request when the player has gestures;
// null when there is no list or it is empty.
BaseObject* Multitouch_static_supportedGestures_get(tapestry::MultitouchClass* self)
{
    tapestry::CorePlayer* player = playerOfClass(self);
    if (!player)
        return nullptr;
    if (!player->gestureList() && (player->getSupportedTouchModes() & kGestureCapability))
        player->platform().initGestureList();
    const auto& names = player->gestureList();
    if (!names || names->empty())
        return nullptr;
    Toplevel* toplevel = self->toplevel();
    TypedVectorObject* vector
        = newVectorOfLength(toplevel, toplevel->builtinClass(kClassString), static_cast<uint32_t>(names->size()));
    for (size_t i = 0; i < names->size(); ++i)
        vector->setAt(static_cast<uint32_t>(i), stringAtom(self->core()->newStringUTF8((*names)[i].c_str(), -1)));
    return vector;
}

int32_t Multitouch_static_maxTouchPoints_get(tapestry::MultitouchClass* self)
{
    tapestry::CorePlayer* player = playerOfClass(self);
    return player ? player->platform().getMaxTouchPoints() : 0;
}

bool Multitouch_static_mapTouchToMouse_get(tapestry::MultitouchClass* self)
{
    tapestry::CorePlayer* player = playerOfClass(self);
    return player && player->pointerSettings().mapTouchToMouse;
}

void Multitouch_static_mapTouchToMouse_set(tapestry::MultitouchClass* self, bool value)
{
    if (tapestry::CorePlayer* player = playerOfClass(self))
        player->pointerSettings().mapTouchToMouse = value;
}

} // namespace mvmplus::api::native
