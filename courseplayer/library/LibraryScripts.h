#pragma once

#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/core/AtomMakers.h"

// The kit's helpers (courseplayer/kit) under the course library's names: texts as UTF-16 units,
// and late-bound access to public members, definitions and calls in the running method's toplevel.
namespace tapestry::library {

using kit::A;
using kit::callFunction;
using kit::callMethod;
using kit::constructBase;
using kit::definition;
using kit::field;
using kit::getProperty;
using kit::getPublicMember;
using kit::hasPublicMember;
using kit::isNothing;
using kit::itemOf;
using kit::lengthOf;
using kit::newArray;
using kit::newPlainObject;
using kit::newText;
using kit::num;
using kit::parseFloatOf;
using kit::push;
using kit::setField;
using kit::setProperty;
using kit::setPublicMember;
using kit::startsWith;
using kit::textAtom;
using kit::textField;
using kit::textOf;
using kit::toNumber;
using kit::units;
using triggers::trace;

using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::ClassClosure;
using mvmplus::falseAtom;
using mvmplus::MethodEnv;
using mvmplus::nullObjectAtom;
using mvmplus::String;
using mvmplus::trueAtom;

} // namespace tapestry::library
