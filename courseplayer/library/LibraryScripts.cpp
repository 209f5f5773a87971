// The course stand-ins' shared helpers: texts as UTF-16 units and late-bound member access.

#include "courseplayer/library/LibraryScripts.h"

#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/StackAtoms.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VTable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tapestry::library {

using namespace mvmplus;

// Thin helpers over the runtime: the member accessors turn an object into an atom and go through
// the same late-bound property calls, and the number helpers leave the conversion to the VM or to
// strtod.
bool startsWith(const std::u16string& text, const char16_t* prefix) { return text.rfind(prefix, 0) == 0; }

double toNumberOf(Atom value) { return atomToNumber(value); }

double parseFloatOf(MethodEnv*, String* text)
{
    // Each unit outside ASCII becomes one "?", where strtod stops, so a number followed by such a
    // character still gives its leading part.
    std::string ascii;
    for (char16_t c : units(text))
        ascii.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    const char* start = ascii.c_str();
    char* end = nullptr;
    double value = std::strtod(start, &end);
    // strtod leaves end at start when it read no number, so "abc" gives NaN and not 0.
    return end == start ? std::nan("") : value;
}

Atom field(MethodEnv* env, const BaseObject* self, const char* name) { return getProperty(env, self->toAtom(), name); }

void setField(MethodEnv* env, const BaseObject* self, const char* name, Atom value)
{
    setProperty(env, self->toAtom(), name, value);
}

std::u16string textField(MethodEnv* env, Atom object, const char* name)
{
    Atom value = getProperty(env, object, name);
    return isNothing(value) ? std::u16string() : textOf(env, value);
}

} // namespace tapestry::library
