#pragma once

#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Values.h"

#include <string_view>
#include <vector>

// The kit's values, members and construction under the trigger engine's names, for the bodies that
// still reach them here (the kit is courseplayer/kit), and what the engine's objects share: their
// children in order, the display geometry up to a slide and the debug trace.
namespace tapestry::triggers {

using mvmplus::Atom;
using mvmplus::MethodEnv;
using mvmplus::String;

using kit::isNothing;
using kit::isText;
using kit::markupEscaped;
using kit::MarkupEscapes;
using kit::newText;
using kit::textAtom;
using kit::textOf;
using kit::u;
using kit::units;
using kit::xmlAttributeText;

using kit::lessOrEqual;
using kit::lessThan;
using kit::looseEquals;
using kit::num;
using kit::numberText;
using kit::parseFloatOf;
using kit::parseIntOf;
using kit::toNumber;

using kit::callFunction;
using kit::callMethod;
using kit::callVirtual;
using kit::declaredMember;
using kit::getProperty;
using kit::getPublicMember;
using kit::hasPublicMember;
using kit::keysOf;
using kit::optionalMember;
using kit::setProperty;
using kit::setPublicMember;

using kit::coerceToCourseClass;
using kit::construct;
using kit::constructBase;
using kit::constructClass;
using kit::courseClass;
using kit::definition;
using kit::definitionIfAny;
using kit::initConstant;
using kit::isInstanceOf;
using kit::itemOf;
using kit::lengthOf;
using kit::newArray;
using kit::newPlainObject;
using kit::push;
using kit::typedAs;

// ---- children ----
// A container's children by id (m_listChildren) enumerate in the map's hash order; the order they
// were added in is kept beside it (m_arrChildOrder) for the child list.
void noteChildAdded(MethodEnv* env, Atom owner, Atom child);
void noteChildRemoved(MethodEnv* env, Atom owner, Atom child);
// The children in the order they were added (each once, only those the map still holds under their id).
std::vector<Atom> childrenInOrder(MethodEnv* env, Atom owner);

// ---- display geometry ----
// A new Matrix: the transform matrices of `start` and of each ancestor above it, up to (not
// including) the first slide base, concatenated: it takes the object's coordinates into its slide's.
Atom matrixUpToSlide(MethodEnv* env, Atom start);

// ---- the engine's windows (a room above: their members go by their public names) ----
// The current window of a window manager; null without a manager.
Atom managerCurrentWindow(MethodEnv* env, Atom windowManager);
// The slide the current window shows, unless the window still loads one; null then, and without a
// window or a slide.
Atom managerSettledSlide(MethodEnv* env, Atom windowManager);

// ---- the debug trace ----
// qxUtils.debug_trace(message).
void trace(MethodEnv* env, std::u16string_view message);

} // namespace tapestry::triggers
