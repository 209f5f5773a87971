#pragma once

#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"

// The kit's shorthands under the trigger engine's names (courseplayer/kit): atoms of typed values
// and back, and the public fields of engine objects by name.
namespace tapestry::triggers {

using mvmplus::ArrayObject;
using mvmplus::BaseObject;
using mvmplus::ClassClosure;
using mvmplus::FunctionObject;

using kit::A;
using kit::Ai;
using kit::objectOf;
using kit::textOrNull;

using kit::field;
using kit::flag;
using kit::setField;
using kit::textField;

using kit::Split;
using kit::splitFirst;
using kit::splitLast;
using kit::startsWith;

} // namespace tapestry::triggers
