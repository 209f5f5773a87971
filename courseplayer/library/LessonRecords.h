#pragma once

#include "runtime/vm/base/Atom.h"

#include <string>
#include <string_view>

namespace mvmplus {
class MethodEnv;
}

// What the course library's records share: late-bound reads of the builtin XML (the course list's
// writer escapes its contents with tapestry::kit::markupEscaped, its attribute values with
// tapestry::kit::xmlAttributeText).
namespace tapestry::course {

// The text of attribute `name` of an XML value ("" when absent).
std::u16string attributeText(mvmplus::MethodEnv* env, mvmplus::Atom xml, const char* name);
// The first child element of that name, or null.
mvmplus::Atom firstChild(mvmplus::MethodEnv* env, mvmplus::Atom xml, const char* name);
// new XML(text).
mvmplus::Atom newXmlOf(mvmplus::MethodEnv* env, mvmplus::Atom text);

} // namespace tapestry::course
