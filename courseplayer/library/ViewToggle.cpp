// iosViewToggle: the two-segment switch between the whole library and the favourites: one full
// picture per selected segment, two invisible hit areas that take the taps.

#include "courseplayer/library/ScreenSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/courseplayer/library/Ids/iosViewToggle.h"
#include "generated/courseplayer/library/Slots/iosViewToggle.h"
#include "generated/courseplayer/library/iosViewToggle.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::libscreen;
using tapestry::SpriteObject;

constexpr uint32_t kTabCount = 2;
// The position in this table is the state number: 0 matches TAB_LIBRARY and 1 TAB_FAVORITES. The
// hit areas are created in the same order, so all three must change together.
constexpr const char* kStatePictures[kTabCount] = { "toggle_library_selected.png", "toggle_favorites_selected.png" };

// Shows or hides the picture of one state. A state outside the list is ignored. Hiding first
// checks the parent, because removeChild throws when the object is not a child of the container.
void showState(MethodEnv* env, SpriteObject* self, int32_t state, bool show)
{
    Atom states = A(slots<iosViewToggleInstanceSlots>(env, self)->m_vecStates);
    if (state < 0 || static_cast<uint32_t>(state) >= lengthOf(env, states))
        return;
    Atom picture = itemAt(env, states, static_cast<uint32_t>(state));
    if (show)
        addChild(env, self->toAtom(), picture);
    else if (get(env, api::Member::DisplayObject_parent, picture) == self->toAtom())
        call(env, api::Member::DisplayObjectContainer_removeChild, self->toAtom(), picture);
}

} // namespace

void iosViewToggle_classInit(ClassClosure* self, MethodEnv* env)
{
    using tapestry::kit::initConstant;
    storeCoerced(self, &classSlots<iosViewToggleClassSlots>(self)->TAB_LIBRARY, Ai(env, 0));
    storeCoerced(self, &classSlots<iosViewToggleClassSlots>(self)->TAB_FAVORITES, Ai(env, 1));
    storeString(self, &classSlots<iosViewToggleClassSlots>(self)->EVT_VIEW_CHANGE, newText(env, "evt_view_change"));
}

// The order matters: the size and both lists must exist before CreateButtons, which divides the
// width and appends to the button list.
void iosViewToggle_constructor(SpriteObject* self, MethodEnv* env)
{
    iosViewToggleInstanceSlots* f = slots<iosViewToggleInstanceSlots>(env, self);
    storeCoerced(self, &f->m_nWidth, Ai(env, 203));
    storeCoerced(self, &f->m_nHeight, Ai(env, 39));
    tapestry::kit::constructBase(env, self, {});
    store(self, &f->m_vecStates, newArray(env));
    store(self, &f->m_vecButtons, newArray(env));
    // A picture shown later lies above the hit areas, because addChild puts it on top. Mouse input
    // is therefore switched off for it and its children, so that taps pass through to the hit
    // areas.
    for (const char* name : kStatePictures) {
        Atom picture = make(env, tapestry::course::LibraryRole::FrameImage, { textAtom(env, name) });
        // The listener and the list entry are in place before LoadImage starts, so the loaded
        // event finds both.
        listen(env, picture, "ios_evt_loaded", self, Member::iosViewToggle_HandleImageLoaded);
        append(env, A(f->m_vecStates), picture);
        callMethod(env, picture, "LoadImage");
        set(env, api::Member::InteractiveObject_mouseEnabled, picture, mvmplus::falseAtom);
        set(env, api::Member::DisplayObjectContainer_mouseChildren, picture, mvmplus::falseAtom);
    }
    iosViewToggle_CreateButtons(self, env);
}

int32_t iosViewToggle_State_get(SpriteObject* self, MethodEnv* env)
{
    return mvmplus::atomToInt32(
        mvmplus::uintAtom(env->core(), slots<iosViewToggleInstanceSlots>(env, self)->m_nSelectedState));
}
// Reports the fixed 203 set in the constructor, not the extent of the children, so the size is the
// same before and after the pictures load. The height works alike with 39.
double iosViewToggle_width_get(SpriteObject* self, MethodEnv* env)
{
    return toNumber(mvmplus::uintAtom(env->core(), slots<iosViewToggleInstanceSlots>(env, self)->m_nWidth));
}
double iosViewToggle_height_get(SpriteObject* self, MethodEnv* env)
{
    return toNumber(mvmplus::uintAtom(env->core(), slots<iosViewToggleInstanceSlots>(env, self)->m_nHeight));
}

// Counts loaded pictures and goes on only at the second one. It then stops listening, shows the
// selected picture and announces that the switch is ready, in that order, so a listener already
// finds the picture in place. No view change is sent from here.
void iosViewToggle_HandleImageLoaded(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    iosViewToggleInstanceSlots* f = slots<iosViewToggleInstanceSlots>(env, self);
    storeCoerced(
        self, &f->m_nLoadCount, Ai(env, mvmplus::atomToInt32(mvmplus::uintAtom(env->core(), f->m_nLoadCount)) + 1));
    if (mvmplus::atomToInt32(mvmplus::uintAtom(env->core(), f->m_nLoadCount)) != static_cast<int32_t>(kTabCount))
        return;
    Atom states = A(f->m_vecStates);
    for (uint32_t i = 0; i < lengthOf(env, states); ++i)
        unlisten(env, itemAt(env, states, i), "ios_evt_loaded", self, Member::iosViewToggle_HandleImageLoaded);
    showState(env, self, mvmplus::atomToInt32(mvmplus::uintAtom(env->core(), f->m_nSelectedState)), true);
    dispatchEvent(env, self->toAtom(), frameEvent(env, "ios_evt_ready"));
}

// Brings the picture in line with the selected state. Going from 0 to 1 removes picture 0, adds
// picture 1 and sends one change event; a tap on the segment already selected ends at the
// comparison.
void iosViewToggle_UpdateState(SpriteObject* self, MethodEnv* env)
{
    iosViewToggleInstanceSlots* f = slots<iosViewToggleInstanceSlots>(env, self);
    int32_t last = mvmplus::atomToInt32(mvmplus::uintAtom(env->core(), f->m_nLastState));
    int32_t selected = mvmplus::atomToInt32(mvmplus::uintAtom(env->core(), f->m_nSelectedState));
    if (last == selected)
        return;
    showState(env, self, last, false);
    showState(env, self, selected, true);
    // Stored before the event goes out, so a listener that leads back into this method finds both
    // states equal and causes no second event.
    storeCoerced(self, &f->m_nLastState, Ai(env, selected));
    dispatchEvent(env, self->toAtom(), plainEvent(env, "evt_view_change"));
}

void iosViewToggle_CreateButtons(SpriteObject* self, MethodEnv* env)
{
    iosViewToggleInstanceSlots* f = slots<iosViewToggleInstanceSlots>(env, self);
    // 203 / 2 gives segments 101.5 wide, placed at x 0 and 101.5.
    double segment = toNumber(mvmplus::uintAtom(env->core(), f->m_nWidth)) / kTabCount;
    for (uint32_t i = 0; i < kTabCount; ++i) {
        Atom button = newSprite(env);
        // A sprite without drawing has no area to hit. A fully transparent fill still receives
        // clicks, so the red never shows.
        fillRect(env, button, 0xFF0000, 0, 0, 0, segment, toNumber(mvmplus::uintAtom(env->core(), f->m_nHeight)));
        set(env, api::Member::DisplayObject_x, button, num(env, i * segment));
        listen(env, button, "click", self, Member::iosViewToggle_HandleButtonSelected);
        addChild(env, self->toAtom(), button);
        append(env, A(f->m_vecButtons), button);
    }
}

void iosViewToggle_HandleButtonSelected(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    iosViewToggleInstanceSlots* f = slots<iosViewToggleInstanceSlots>(env, self);
    if (!event)
        return;
    // The position of the tapped hit area in the list is the new state. A target that is not in
    // the list gives a negative number and changes nothing.
    int32_t at = indexIn(env, A(f->m_vecButtons), get(env, api::Member::Event_target, event->toAtom()));
    if (at < 0)
        return;
    // The selection must be stored first, because UpdateState takes no argument and compares this
    // field with the last state.
    storeCoerced(self, &f->m_nSelectedState, Ai(env, at));
    iosViewToggle_UpdateState(self, env);
}

} // namespace mvmplus::courseplayer::compiled
