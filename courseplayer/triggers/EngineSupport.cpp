// The engine's shared helpers: texts as UTF-16 units, the VM's conversions and operators, and
// late-bound access to the members of engine objects.

#include "courseplayer/triggers/EngineSupport.h"
#include "courseplayer/triggers/TriggerRoles.h"

#include "courseplayer/model/DataReading.h"
#include "generated/builtin/BuiltinLibraryScripts.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/StackAtoms.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotObjects.h"
#include "runtime/vm/support/AotPropertyAccess.h"

#include <algorithm>

namespace tapestry::triggers {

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

std::u16string xmlAttributeText(MethodEnv* env, std::u16string_view text)
{
    return units(env->core()->escapeAttributeValue(textAtom(env, text)));
}

std::u16string markupEscaped(std::u16string_view text, MarkupEscapes escapes)
{
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c == u'&')
            out += u"&amp;";
        else if (c == u'<')
            out += u"&lt;";
        else if (c == u'>')
            out += u"&gt;";
        else if (c == u'"' && escapes.quotes)
            out += u"&quot;";
        else if (c == u'\'' && escapes.apostrophes)
            out += u"&apos;";
        else
            out += c;
    }
    return out;
}

std::u16string u(const char* ascii)
{
    std::u16string out;
    for (; *ascii; ++ascii)
        out.push_back(static_cast<unsigned char>(*ascii));
    return out;
}

bool isText(Atom value) { return atomIsString(value); }

bool isNothing(Atom value) { return atomIsNullOrUndefined(value); }

Atom num(MethodEnv* env, double value) { return mvmplus::numberAtom(env->core(), value); }

double toNumber(Atom value) { return atomToNumber(value); }

double parseFloatOf(MethodEnv*, String* text) { return builtin::native::global_parseFloat(undefinedAtom, text); }

double parseIntOf(MethodEnv*, String* text) { return builtin::native::global_parseInt(undefinedAtom, text, 0); }

std::u16string numberText(MethodEnv* env, double value) { return textOf(env, num(env, value)); }

bool looseEquals(MethodEnv* env, Atom a, Atom b) { return atomsEqual(env->core(), a, b) == trueAtom; }

bool lessThan(Atom a, Atom b) { return mvmplus::lessThan(a, b) == trueAtom; }

bool lessOrEqual(Atom a, Atom b) { return mvmplus::lessThan(b, a) == falseAtom; }

Atom getProperty(MethodEnv* env, Atom object, const char* name)
{
    return env->toplevel()->getPublicProperty(object, name);
}

void setProperty(MethodEnv* env, Atom object, const char* name, Atom value)
{
    env->toplevel()->setPublicProperty(object, name, value);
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

Atom callVirtual(MethodEnv* env, Atom receiver, uint32_t dispatchId, std::initializer_list<Atom> arguments)
{
    MethodFrame frame(env->core(), env);
    StackAtoms argv(env->core()->gc(), arguments.size() + 1);
    argv[0] = receiver;
    std::copy(arguments.begin(), arguments.end(), argv.data() + 1);
    return env->toplevel()
        ->toVTable(receiver)
        ->requireMethodEnv(dispatchId)
        ->coerceEnter(static_cast<int32_t>(arguments.size()), argv.data());
}

Atom declaredMember(MethodEnv* env, mvmplus::BaseObject* self, uint32_t classNumber, const char* name)
{
    MethodFrame frame(env->core(), env);
    mvmplus::Traits* traits = env->method()->pool()->getClassTraits(classNumber)->instanceTraits();
    Multiname member = mvmplus::builtin::declaredName(env->core(), traits, name);
    return env->toplevel()->lookupGetProperty(self->toAtom(), &member, self->vtable());
}

Atom callFunction(MethodEnv* env, Atom function)
{
    if (!atomIsObject(function))
        callMethod(env, function, "call");
    Atom argv[1] = { nullObjectAtom };
    return atomObject(function)->call(0, argv);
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

std::vector<Atom> keysOf(MethodEnv* env, Atom object)
{
    std::vector<Atom> names;
    if (!atomIsObject(object))
        return names;
    for (int32_t index = nextIndex(env, object, 0); index > 0; index = nextIndex(env, object, index))
        names.push_back(nextName(env, object, index));
    return names;
}

Atom optionalMember(MethodEnv* env, Atom object, const char* name)
{
    if (!atomIsObject(object))
        return undefinedAtom;
    String* key = env->core()->internStringLatin1(name);
    return hasPublicMember(env, object, key) ? getPublicMember(env, object, key) : undefinedAtom;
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

ClassClosure* courseClass(MethodEnv* env, uint32_t number)
{
    MethodFrame frame(env->core(), env);
    return model::classOf(&frame, number);
}

Atom constructClass(MethodEnv* env, ClassClosure* cls, std::initializer_list<Atom> arguments)
{
    StackAtoms argv(env->core()->gc(), arguments.size() + 1);
    argv[0] = cls->toAtom();
    std::copy(arguments.begin(), arguments.end(), argv.data() + 1);
    return cls->construct(static_cast<int32_t>(arguments.size()), argv.data());
}

Atom construct(MethodEnv* env, uint32_t number, std::initializer_list<Atom> arguments)
{
    return constructClass(env, courseClass(env, number), arguments);
}

bool isInstanceOf(MethodEnv* env, Atom value, uint32_t number)
{
    return atomIsObject(value) && courseClass(env, number)->isInstance(value);
}

BaseObject* coerceToCourseClass(MethodEnv* env, Atom value, uint32_t number)
{
    if (atomIsNullOrUndefined(value))
        return nullptr;
    return atomObject(courseClass(env, number)->coerceToInstanceType(value));
}

Atom definition(MethodEnv* env, const char* package, const char* name)
{
    MvmCore* core = env->core();
    Namespace* ns = core->newNamespace(core->internStringLatin1(package), Namespace::kPublic);
    Multiname key(ns, core->internStringLatin1(name));
    BaseObject* global = findDefinition(env, &key);
    return env->toplevel()->lookupGetProperty(global->toAtom(), &key, global->vtable());
}

Atom definitionIfAny(MethodEnv* env, const char* package, const char* name)
{
    MvmCore* core = env->core();
    ExceptionFrame frame(core);
    try {
        Atom found = definition(env, package, name);
        frame.endTryFrame();
        return found;
    } catch (Exception*) {
        frame.beginCatchFrame();
        return undefinedAtom;
    }
}

Atom typedAs(MethodEnv* env, Atom object, const char* package, const char* name)
{
    if (!atomIsObject(object))
        return nullObjectAtom;
    Atom type = definitionIfAny(env, package, name);
    if (!atomIsObject(type))
        return nullObjectAtom;
    return static_cast<ClassClosure*>(atomObject(type))->isInstance(object) ? object : nullObjectAtom;
}

Atom newArray(MethodEnv* env)
{
    auto* cls = static_cast<ArrayClass*>(env->toplevel()->builtinClass(kClassArray));
    return cls->newArrayWithCapacity(0)->toAtom();
}

Atom newPlainObject(MethodEnv* env)
{
    ClassClosure* cls = env->toplevel()->builtinClass(kClassObject);
    return constructClass(env, cls, {});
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
        env->toplevel()->getPublicProperty(list, "length"); // raises the null-reference error
    return atomObject(list)->getUintProperty(index);
}

void constructBase(MethodEnv* env, BaseObject* self, std::initializer_list<Atom> arguments)
{
    StackAtoms argv(env->core()->gc(), arguments.size() + 1);
    argv[0] = self->toAtom();
    std::copy(arguments.begin(), arguments.end(), argv.data() + 1);
    env->vtable()->base()->init()->coerceEnter(static_cast<int32_t>(arguments.size()), argv.data());
}

void initConstant(MethodEnv* env, ClassClosure* cls, const char* name, Atom value)
{
    MethodFrame frame(env->core(), env);
    Multiname key = builtin::publicName(env, name);
    aotInitProperty(&frame, &key, cls->toAtom(), value);
}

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
