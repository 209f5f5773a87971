// iosViewToggle: the two-segment switch between the whole library and the favourites: one full
// picture per selected segment, two invisible hit areas that take the taps.

#include "courseplayer/library/ScreenSupport.h"
#include "generated/courseplayer/library/iosViewToggle.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::libscreen;
using tapestry::SpriteObject;

constexpr uint32_t kTabCount = 2;
constexpr const char* kStatePictures[kTabCount] = { "toggle_library_selected.png", "toggle_favorites_selected.png" };

void showState(MethodEnv* env, SpriteObject* self, int32_t state, bool show)
{
    Atom states = atomOf(env, self, "m_vecStates");
    if (state < 0 || static_cast<uint32_t>(state) >= lengthOf(env, states))
        return;
    Atom picture = itemAt(env, states, static_cast<uint32_t>(state));
    if (show)
        addChild(env, self->toAtom(), picture);
    else if (getProperty(env, picture, "parent") == self->toAtom())
        callMethod(env, self->toAtom(), "removeChild", { picture });
}

} // namespace

void iosViewToggle_classInit(ClassClosure* self, MethodEnv* env)
{
    using tapestry::triggers::initConstant;
    initConstant(env, self, "TAB_LIBRARY", Ai(env, 0));
    initConstant(env, self, "TAB_FAVORITES", Ai(env, 1));
    initConstant(env, self, "EVT_VIEW_CHANGE", textAtom(env, "evt_view_change"));
}

void iosViewToggle_constructor(SpriteObject* self, MethodEnv* env)
{
    setInt(env, self, "m_nWidth", 203);
    setInt(env, self, "m_nHeight", 39);
    tapestry::triggers::constructBase(env, self, {});
    setAtom(env, self, "m_vecStates", newArray(env));
    setAtom(env, self, "m_vecButtons", newArray(env));
    for (const char* name : kStatePictures) {
        Atom picture = make(env, tapestry::course::LibraryRole::FrameImage, { textAtom(env, name) });
        listen(env, picture, "ios_evt_loaded", self, "HandleImageLoaded");
        append(env, atomOf(env, self, "m_vecStates"), picture);
        callMethod(env, picture, "LoadImage");
        setProperty(env, picture, "mouseEnabled", mvmplus::falseAtom);
        setProperty(env, picture, "mouseChildren", mvmplus::falseAtom);
    }
    iosViewToggle_CreateButtons(self, env);
}

int32_t iosViewToggle_State_get(SpriteObject* self, MethodEnv* env) { return intOf(env, self, "m_nSelectedState"); }
double iosViewToggle_width_get(SpriteObject* self, MethodEnv* env) { return numberOf(env, self, "m_nWidth"); }
double iosViewToggle_height_get(SpriteObject* self, MethodEnv* env) { return numberOf(env, self, "m_nHeight"); }

void iosViewToggle_HandleImageLoaded(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    setInt(env, self, "m_nLoadCount", intOf(env, self, "m_nLoadCount") + 1);
    if (intOf(env, self, "m_nLoadCount") != static_cast<int32_t>(kTabCount))
        return;
    Atom states = atomOf(env, self, "m_vecStates");
    for (uint32_t i = 0; i < lengthOf(env, states); ++i)
        unlisten(env, itemAt(env, states, i), "ios_evt_loaded", self, "HandleImageLoaded");
    showState(env, self, intOf(env, self, "m_nSelectedState"), true);
    dispatchEvent(env, self->toAtom(), frameEvent(env, "ios_evt_ready"));
}

void iosViewToggle_UpdateState(SpriteObject* self, MethodEnv* env)
{
    int32_t last = intOf(env, self, "m_nLastState");
    int32_t selected = intOf(env, self, "m_nSelectedState");
    if (last == selected)
        return;
    showState(env, self, last, false);
    showState(env, self, selected, true);
    setInt(env, self, "m_nLastState", selected);
    dispatchEvent(env, self->toAtom(), plainEvent(env, "evt_view_change"));
}

void iosViewToggle_CreateButtons(SpriteObject* self, MethodEnv* env)
{
    double segment = numberOf(env, self, "m_nWidth") / kTabCount;
    for (uint32_t i = 0; i < kTabCount; ++i) {
        Atom button = newSprite(env);
        fillRect(env, button, 0xFF0000, 0, 0, 0, segment, numberOf(env, self, "m_nHeight"));
        setNumberAt(env, button, "x", i * segment);
        listen(env, button, "click", self, "HandleButtonSelected");
        addChild(env, self->toAtom(), button);
        append(env, atomOf(env, self, "m_vecButtons"), button);
    }
}

void iosViewToggle_HandleButtonSelected(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (!event)
        return;
    int32_t at = indexIn(env, atomOf(env, self, "m_vecButtons"), getProperty(env, event->toAtom(), "target"));
    if (at < 0)
        return;
    setInt(env, self, "m_nSelectedState", at);
    iosViewToggle_UpdateState(self, env);
}

} // namespace mvmplus::courseplayer::compiled
