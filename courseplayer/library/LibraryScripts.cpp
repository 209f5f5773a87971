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

std::u16string units(String* text)
{
    std::u16string out;
    if (!text)
        return out;
    out.reserve(static_cast<size_t>(text->length()));
    for (int32_t i = 0; i < text->length(); ++i)
        out.push_back(text->charCodeAtUnchecked(i));
    return out;
}

std::u16string textOf(MethodEnv* env, Atom value) { return units(atomToString(env->core(), value)); }

String* newText(MethodEnv* env, std::u16string_view text)
{
    return env->core()->newStringUTF16(text.data(), static_cast<int32_t>(text.size()));
}

String* newText(MethodEnv* env, const char* ascii) { return env->core()->newStringLatin1(ascii); }

Atom textAtom(MethodEnv* env, std::u16string_view text) { return stringAtom(newText(env, text)); }

Atom textAtom(MethodEnv* env, const char* ascii) { return stringAtom(newText(env, ascii)); }

bool isNothing(Atom value) { return atomIsNullOrUndefined(value); }

bool startsWith(const std::u16string& text, const char16_t* prefix) { return text.rfind(prefix, 0) == 0; }

Atom num(MethodEnv* env, double value) { return mvmplus::numberAtom(env->core(), value); }

double toNumberOf(Atom value) { return atomToNumber(value); }

double parseFloatOf(MethodEnv*, String* text)
{
    std::string ascii;
    for (char16_t c : units(text))
        ascii.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    const char* start = ascii.c_str();
    char* end = nullptr;
    double value = std::strtod(start, &end);
    return end == start ? std::nan("") : value;
}

Atom getProperty(MethodEnv* env, Atom object, const char* name)
{
    return env->toplevel()->getPublicProperty(object, name);
}

void setProperty(MethodEnv* env, Atom object, const char* name, Atom value)
{
    env->toplevel()->setPublicProperty(object, name, value);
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

Atom callMethod(MethodEnv* env, Atom receiver, const char* name, std::initializer_list<Atom> arguments)
{
    MvmCore* core = env->core();
    StackAtoms argv(core->gc(), arguments.size() + 1);
    argv[0] = receiver;
    std::copy(arguments.begin(), arguments.end(), argv.data() + 1);
    Multiname method(core->findPublicNamespace(), core->internStringLatin1(name));
    Toplevel* top = env->toplevel();
    return top->callProperty(
        receiver, &method, static_cast<int32_t>(arguments.size()), argv.data(), top->toVTable(receiver));
}

Atom callFunction(MethodEnv* env, Atom function, std::initializer_list<Atom> arguments)
{
    if (!atomIsObject(function))
        callMethod(env, function, "call");
    StackAtoms argv(env->core()->gc(), arguments.size() + 1);
    argv[0] = nullObjectAtom;
    std::copy(arguments.begin(), arguments.end(), argv.data() + 1);
    return atomObject(function)->call(static_cast<int32_t>(arguments.size()), argv.data());
}

bool hasPublicMember(MethodEnv* env, Atom object, String* name)
{
    MvmCore* core = env->core();
    Multiname key(core->findPublicNamespace(), core->internString(name));
    Toplevel* top = env->toplevel();
    return top->hasProperty(object, &key, top->toVTable(object));
}

Atom getPublicMember(MethodEnv* env, Atom object, String* name)
{
    MvmCore* core = env->core();
    Multiname key(core->findPublicNamespace(), core->internString(name));
    Toplevel* top = env->toplevel();
    return top->lookupGetProperty(object, &key, top->toVTable(object));
}

void setPublicMember(MethodEnv* env, Atom object, String* name, Atom value)
{
    MvmCore* core = env->core();
    Multiname key(core->findPublicNamespace(), core->internString(name));
    Toplevel* top = env->toplevel();
    top->lookupSetProperty(object, &key, value, top->toVTable(object));
}

Atom definition(MethodEnv* env, const char* package, const char* name)
{
    MvmCore* core = env->core();
    Namespace* ns = core->newNamespace(core->internStringLatin1(package), Namespace::kPublic);
    Multiname key(ns, core->internStringLatin1(name));
    BaseObject* global = findDefinition(env, &key);
    return env->toplevel()->lookupGetProperty(global->toAtom(), &key, global->vtable());
}

Atom newArray(MethodEnv* env)
{
    ClassClosure* cls = env->toplevel()->builtinClass(kClassArray);
    Atom argv[1] = { cls->toAtom() };
    return cls->construct(0, argv);
}

Atom newPlainObject(MethodEnv* env)
{
    ClassClosure* cls = env->toplevel()->builtinClass(kClassObject);
    Atom argv[1] = { cls->toAtom() };
    return cls->construct(0, argv);
}

void push(MethodEnv* env, Atom array, Atom value) { callMethod(env, array, "push", { value }); }

uint32_t lengthOf(MethodEnv* env, Atom list)
{
    if (!atomIsObject(list))
        getProperty(env, list, "length"); // raises the null-reference error
    return atomObject(list)->getLength();
}

Atom itemOf(MethodEnv* env, Atom list, uint32_t index)
{
    if (!atomIsObject(list))
        getProperty(env, list, "length");
    return atomObject(list)->getUintProperty(index);
}

void constructBase(MethodEnv* env, BaseObject* self, std::initializer_list<Atom> arguments)
{
    StackAtoms argv(env->core()->gc(), arguments.size() + 1);
    argv[0] = self->toAtom();
    std::copy(arguments.begin(), arguments.end(), argv.data() + 1);
    env->vtable()->base()->init()->coerceEnter(static_cast<int32_t>(arguments.size()), argv.data());
}

void trace(MethodEnv* env, std::u16string_view message)
{
    callMethod(
        env, definition(env, "com.brightlane.qx.v3_0.core", "qxUtils"), "debug_trace", { textAtom(env, message) });
}

} // namespace tapestry::library
