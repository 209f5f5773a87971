// What the engine's objects share: their children in the order they were added, the display
// geometry up to a slide and the debug trace (the kit's helpers are courseplayer/kit).

#include "courseplayer/triggers/EngineSupport.h"
#include "courseplayer/triggers/TriggerRoles.h"

#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"

#include <algorithm>

namespace tapestry::triggers {

using namespace mvmplus;

void trace(MethodEnv* env, std::u16string_view message)
{
    ClassClosure* utils = courseClass(env, mvmplus::courseplayer::ClassNumber::qxUtils);
    callMethod(env, utils->toAtom(), "debug_trace", { textAtom(env, message) });
}

namespace {

Atom childOrderOf(MethodEnv* env, Atom owner, bool make)
{
    Atom order = optionalMember(env, owner, "m_arrChildOrder");
    if (atomIsObject(order) || !make || order == mvmplus::undefinedAtom)
        return atomIsObject(order) ? order : mvmplus::nullObjectAtom;
    order = newArray(env);
    setProperty(env, owner, "m_arrChildOrder", order);
    return order;
}

} // namespace

void noteChildRemoved(MethodEnv* env, Atom owner, Atom child)
{
    Atom order = childOrderOf(env, owner, false);
    for (uint32_t i = atomIsObject(order) ? lengthOf(env, order) : 0; i > 0; --i)
        if (itemOf(env, order, i - 1) == child)
            callMethod(env, order, "splice",
                { mvmplus::intAtom(env->core(), static_cast<int32_t>(i - 1)), mvmplus::intAtom(env->core(), 1) });
}

void noteChildAdded(MethodEnv* env, Atom owner, Atom child)
{
    noteChildRemoved(env, owner, child);
    Atom order = childOrderOf(env, owner, true);
    if (atomIsObject(order))
        push(env, order, child);
}

std::vector<Atom> childrenInOrder(MethodEnv* env, Atom owner)
{
    std::vector<Atom> out;
    Atom children = optionalMember(env, owner, "m_listChildren");
    if (!atomIsObject(children))
        return out;
    Atom order = childOrderOf(env, owner, false);
    uint32_t count = atomIsObject(order) ? lengthOf(env, order) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom child = itemOf(env, order, i);
        String* id = mvmplus::atomToString(env->core(), getProperty(env, child, "Id"));
        if (hasPublicMember(env, children, id) && getPublicMember(env, children, id) == child)
            out.push_back(child);
    }
    // Children put in the map by other means follow, in the map's order.
    for (Atom name : keysOf(env, children)) {
        Atom child = getPublicMember(env, children, mvmplus::atomToString(env->core(), name));
        if (std::find(out.begin(), out.end(), child) == out.end())
            out.push_back(child);
    }
    return out;
}

Atom matrixUpToSlide(MethodEnv* env, Atom start)
{
    auto* matrixClass
        = static_cast<mvmplus::ClassClosure*>(mvmplus::atomObject(definition(env, "lumen.geom", "Matrix")));
    Atom m = constructClass(env, matrixClass, {});
    for (Atom d = start;
         !isNothing(d) && !isInstanceOf(env, d, tapestry::course::classFor(tapestry::course::TriggerRole::SlideBase));
         d = getProperty(env, d, "parent"))
        callMethod(env, m, "concat", { getProperty(env, getProperty(env, d, "transform"), "matrix") });
    return m;
}

} // namespace tapestry::triggers
