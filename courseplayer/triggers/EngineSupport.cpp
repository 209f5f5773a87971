// What the engine's objects share: their children in the order they were added, the display
// geometry up to a slide and the debug trace (the kit's helpers are courseplayer/kit).

#include "courseplayer/triggers/EngineSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/ObjectFields.h"
#include "courseplayer/triggers/TriggerRoles.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Transform.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxObject.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"

#include <algorithm>

namespace tapestry::triggers {

using namespace mvmplus;
namespace C = mvmplus::courseplayer;
namespace P = mvmplus::api::Member;

// Goes through the static method of qxUtils instead of writing the line itself. The text atom is
// made on each call, whether or not anything reads the line.
void trace(MethodEnv* env, std::u16string_view message)
{
    kit::callStatic(env, C::Member::qxUtils_static_debug_trace, kit::textAtom(env, message));
}

// ---- the engine's windows ----

Atom managerCurrentWindow(MethodEnv* env, Atom windowManager)
{
    return atomIsObject(windowManager) ? kit::getAbove(env, windowManager, "CurrentWindow") : nullObjectAtom;
}

// Answers the null object in three cases: there is no window, the window is still waiting for a
// load, or its current slide is not an object. Callers therefore need just one check.
Atom managerSettledSlide(MethodEnv* env, Atom windowManager)
{
    Atom window = managerCurrentWindow(env, windowManager);
    // The object test must come first, since WaitingLoad can be read only from a real window.
    if (!atomIsObject(window) || atomToBoolean(kit::getAbove(env, window, "WaitingLoad")))
        return nullObjectAtom;
    Atom slide = kit::getAbove(env, window, "CurrentSlide");
    return atomIsObject(slide) ? slide : nullObjectAtom;
}

// ---- the fields every engine object keeps ----

namespace {
// Shared by the whole process and null until bindDisplayTwinFields runs.
ObjectFieldsOf s_displayTwinFields = nullptr;
} // namespace

void bindDisplayTwinFields(ObjectFieldsOf fieldsOf) { s_displayTwinFields = fieldsOf; }

// Gives one view of the shared fields for two kinds of object: a qxObject has them in its own
// slots, and anything else is passed to the bound function. That binding must be in place before
// the first object of the second kind arrives.
ObjectFields objectFields(MethodEnv* env, BaseObject* object)
{
    if (kit::isA(env, object->toAtom(), C::Type::qxObject))
        return objectFieldsIn(object, kit::slots<C::qxObjectInstanceSlots>(env, object));
    if (!s_displayTwinFields)
        fatalStop("the display twin's fields are used before the course's composition root bound them");
    return s_displayTwinFields(env, object);
}

// ---- children ----

namespace {

// The order the children were added in; made on the way when `make`.
Atom childOrderOf(MethodEnv* env, const ObjectFields& fields, bool make)
{
    // Without `make` the answer may be a null atom, so callers test it before reading a length.
    if (*fields.childOrder || !make)
        return kit::A(*fields.childOrder);
    Atom order = kit::newArray(env);
    kit::store(fields.owner, fields.childOrder, order);
    return order;
}

} // namespace

// Edits the order array only; the owner's map of children is left as it is.
void noteChildRemoved(MethodEnv* env, Atom owner, Atom child)
{
    Atom order = childOrderOf(env, objectFields(env, atomObject(owner)), false);
    // Runs backwards because a splice shifts the later items, which have been checked by then.
    // Removing a from [a, b, a] drops index 2, passes b, then drops index 0 and leaves [b].
    for (uint32_t i = atomIsObject(order) ? kit::lengthOf(env, order) : 0; i > 0; --i)
        if (kit::itemOf(env, order, i - 1) == child)
            kit::call(env, mvmplus::builtin::Member::Array_splice, order, kit::Ai(env, static_cast<int32_t>(i - 1)),
                kit::Ai(env, 1));
}

void noteChildAdded(MethodEnv* env, Atom owner, Atom child)
{
    // Removing first keeps a child from being listed twice and moves a child added again to the
    // end: adding a to [a, b] gives [b, a].
    noteChildRemoved(env, owner, child);
    Atom order = childOrderOf(env, objectFields(env, atomObject(owner)), true);
    kit::push(env, order, child);
}

// The map decides who is a child; the order array only decides the sequence. With order [b, a] and
// a map of a, b and c, the result is b, a, c.
std::vector<Atom> childrenInOrder(MethodEnv* env, Atom owner)
{
    std::vector<Atom> out;
    ObjectFields fields = objectFields(env, atomObject(owner));
    Atom children = *fields.listChildren;
    if (!atomIsObject(children))
        return out;
    Atom order = childOrderOf(env, fields, false);
    uint32_t count = atomIsObject(order) ? kit::lengthOf(env, order) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom child = kit::itemOf(env, order, i);
        String* id = mvmplus::atomToString(env->core(), kit::get(env, C::Member::qxIObject_Id, child));
        // Skips entries whose Id is gone from the map or now names another object.
        if (kit::hasDynamicProperty(env, children, id) && kit::dynamicProperty(env, children, id) == child)
            out.push_back(child);
    }
    // Children put in the map by other means follow, in the map's order.
    for (Atom name : kit::keysOf(env, children)) {
        Atom child = kit::dynamicProperty(env, children, mvmplus::atomToString(env->core(), name));
        if (std::find(out.begin(), out.end(), child) == out.end())
            out.push_back(child);
    }
    return out;
}

// Multiplies the matrices from `start` upwards, leaving out the slide's own. A point at x 10 in
// `start`, itself unmoved, under a parent scaled by 2 and placed at x 5, lands at 25. If `start`
// is the slide, the result is the identity; if no slide is above it, the walk ends at the last
// parent.
Atom matrixUpToSlide(MethodEnv* env, Atom start)
{
    Atom m = kit::construct(env, mvmplus::api::Type::Matrix);
    for (Atom d = start; !kit::isNothing(d)
         && !kit::isInstanceOf(env, d, tapestry::course::classFor(tapestry::course::TriggerRole::SlideBase));
         d = kit::get(env, P::DisplayObject_parent, d))
        kit::call(
            env, P::Matrix_concat, m, kit::get(env, P::Transform_matrix, kit::get(env, P::DisplayObject_transform, d)));
    return m;
}

} // namespace tapestry::triggers
