// The scripted half of lumen.external::ExternalInterface: call and addCallback (refused without a
// container), the incoming call and the marshalling of values as the bridge's XML and as script
// expressions.

#include "generated/api/ApiLibrary/ExternalInterface.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/ExternalInterfaceClass.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ErrorObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"

#include <string>

namespace mvmplus::api::compiled {

namespace {

using tapestry::ExternalInterfaceClass;

tapestry::PlayerToplevel* interfaceToplevel(ExternalInterfaceClass* self)
{
    return static_cast<tapestry::PlayerToplevel*>(self->toplevel());
}

std::string interfaceUtf8(String* text)
{
    if (!text)
        return "null";
    Utf8StringBuffer buffer(text);
    return std::string(buffer.data(), static_cast<size_t>(buffer.length()));
}

std::string interfaceText(ExternalInterfaceClass* self, Atom value)
{
    return interfaceUtf8(atomToString(self->core(), value));
}

// The five XML replacements, in this order.
std::string interfaceEscapeXml(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

bool interfaceIsInstance(ExternalInterfaceClass* self, uint32_t builtin, Atom value)
{
    return atomIsObject(value) && self->toplevel()->builtinClass(builtin)->isInstance(value);
}

bool interfaceIsFunction(ExternalInterfaceClass* self, Atom value)
{
    return atomIsObject(value) && self->toplevel()->isFunctionObject(atomObject(value));
}

bool hasOwnLength(ExternalInterfaceClass* self, Atom value)
{
    MvmCore* core = self->core();
    String* name = core->internConstantString("length");
    Multiname publicName(core->findPublicNamespace(), name);
    Toplevel* toplevel = self->toplevel();
    if (toplevel->getBinding(toplevel->traitsOfAtom(value), &publicName) != kBindNone)
        return true;
    return atomObject(value)->hasAtomProperty(stringAtom(name));
}

bool marshallsExceptions(ExternalInterfaceClass* self) { return self->m_slots.marshallExceptions; }

// The enumerable property names of the object and of its prototype chain, nearest first.
template <class Visit> void forEachEnumerable(BaseObject* object, Visit&& visit)
{
    for (BaseObject* level = object; level; level = level->delegate()) {
        for (int32_t index = level->nextNameIndex(0); index > 0; index = level->nextNameIndex(index))
            visit(level->nextName(index), level->nextValue(index));
    }
}

std::string toXml(ExternalInterfaceClass* self, Atom value);

std::string arrayToXml(ExternalInterfaceClass* self, Atom value)
{
    Toplevel* toplevel = self->toplevel();
    uint32_t length = atomToUint32(toplevel->getPublicProperty(value, "length"));
    std::string out = "<array>";
    for (uint32_t i = 0; i < length; ++i) {
        out += "<property id=\"" + std::to_string(i) + "\">";
        out += toXml(self, atomObject(value)->getUintProperty(i));
        out += "</property>";
    }
    return out + "</array>";
}

std::string toXml(ExternalInterfaceClass* self, Atom value)
{
    if (atomIsString(value))
        return "<string>" + interfaceEscapeXml(interfaceUtf8(atomString(value))) + "</string>";
    if (atomIsUndefined(value))
        return "<undefined/>";
    if (atomIsNumber(value))
        return "<number>" + interfaceText(self, value) + "</number>";
    if (atomIsNull(value))
        return "<null/>";
    if (atomIsBoolean(value))
        return value == trueAtom ? "<true/>" : "<false/>";
    if (!atomIsObject(value) || interfaceIsFunction(self, value))
        return "<null/>";
    if (hasOwnLength(self, value)) {
        if (!interfaceIsInstance(self, kClassArray, value))
            self->toplevel()->throwTypeError(kErrorTypeCoercionFailed, interfaceText(self, value), "Array");
        return arrayToXml(self, value);
    }
    Toplevel* toplevel = self->toplevel();
    if (interfaceIsInstance(self, kClassDate, value))
        return "<date>" + interfaceText(self, toplevel->getPublicProperty(value, "time")) + "</date>";
    if (marshallsExceptions(self) && interfaceIsInstance(self, kClassError, value))
        return "<exception>" + interfaceText(self, value) + "</exception>";
    std::string out = "<object>";
    forEachEnumerable(atomObject(value), [&](Atom name, Atom member) {
        out += "<property id=\"" + interfaceText(self, name) + "\">" + toXml(self, member) + "</property>";
    });
    return out + "</object>";
}

std::string interfaceQuoted(ExternalInterfaceClass* self, String* text)
{
    return interfaceUtf8(native::ExternalInterface_static__quotedStringFromString(self, text));
}

std::string toJs(ExternalInterfaceClass* self, Atom value)
{
    Toplevel* toplevel = self->toplevel();
    if (marshallsExceptions(self) && interfaceIsInstance(self, kClassError, value))
        return "throw "
            + interfaceUtf8(native::ExternalInterface_static__quotedStringFromError(
                self, static_cast<ErrorObject*>(atomObject(value))));
    if (atomIsString(value))
        return interfaceQuoted(self, atomString(value));
    if (atomIsNull(value))
        return "null";
    if (interfaceIsInstance(self, kClassDate, value))
        return "new Date (" + interfaceText(self, toplevel->getPublicProperty(value, "time")) + ")";
    if (interfaceIsInstance(self, kClassArray, value)) {
        uint32_t length = atomToUint32(toplevel->getPublicProperty(value, "length"));
        std::string out = "[";
        for (uint32_t i = 0; i < length; ++i)
            out += (i ? "," : "") + toJs(self, atomObject(value)->getUintProperty(i));
        return out + "]";
    }
    if (atomIsObject(value) && !interfaceIsFunction(self, value)) {
        ArrayObject* names = native::ExternalInterface_static__getPropNames(self, value);
        std::string out = "({";
        for (uint32_t i = 0; i < names->getLength(); ++i) {
            Atom name = names->getUintProperty(i);
            out += (i ? "," : "") + interfaceText(self, name) + ":"
                + toJs(
                    self, toplevel->getPublicProperty(value, interfaceUtf8(atomToString(self->core(), name)).c_str()));
        }
        return out + "})";
    }
    return interfaceText(self, value);
}

String* interfaceString(ExternalInterfaceClass* self, const std::string& text)
{
    return self->core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

[[noreturn]] void refuseWithoutContainer(ExternalInterfaceClass* self)
{
    interfaceToplevel(self)->throwPlayerError(kClassError, tapestry::kErrorExternalInterfaceUnavailable, {});
}

} // namespace

void ExternalInterface_constructor(BaseObject*, MethodEnv*) { }

Atom ExternalInterface_static_call(
    ExternalInterfaceClass* self, String* functionName, Atom* rest, uint32_t restCount, MethodEnv*)
{
    if (!native::ExternalInterface_static_available_get(self))
        refuseWithoutContainer(self);
    native::ExternalInterface_static__initJS(self);
    // With a container the expression and the request would be built here; this runtime's host has
    // none, so nothing gets this far.
    (void)functionName;
    (void)rest;
    (void)restCount;
    return nullObjectAtom;
}

void ExternalInterface_static_addCallback(
    ExternalInterfaceClass* self, String* functionName, FunctionObject* closure, MethodEnv*)
{
    if (!native::ExternalInterface_static_available_get(self))
        refuseWithoutContainer(self);
    native::ExternalInterface_static__initJS(self);
    native::ExternalInterface_static__addCallback(self, functionName, closure, closure == nullptr);
}

// An incoming call with plain arguments: the closure's result as a script expression. An error it
// throws becomes the answer when marshallExceptions is set, else it goes on.
String* ExternalInterface_static__callIn(
    ExternalInterfaceClass* self, FunctionObject* closure, String* request, ArrayObject* args, MethodEnv*)
{
    (void)request;
    Atom result = undefinedAtom;
    {
        ExceptionFrame frame(self->core());
        try {
            result = FunctionObject::applyWith(reinterpret_cast<BaseObject*>(closure), nullObjectAtom,
                args ? reinterpret_cast<BaseObject*>(args)->toAtom() : nullObjectAtom);
            frame.endTryFrame();
        } catch (Exception* thrown) {
            frame.beginCatchFrame();
            if (!marshallsExceptions(self))
                throw;
            result = thrown->atom();
        }
    }
    return interfaceString(self, toJs(self, result));
}

String* ExternalInterface_static__toXML(ExternalInterfaceClass* self, Atom value, MethodEnv*)
{
    return interfaceString(self, toXml(self, value));
}

String* ExternalInterface_static__argumentsToXML(ExternalInterfaceClass* self, ArrayObject* args, MethodEnv*)
{
    std::string out = "<arguments>";
    uint32_t length = args ? args->getLength() : 0;
    for (uint32_t i = 0; i < length; ++i)
        out += toXml(self, args->getUintProperty(i));
    return interfaceString(self, out + "</arguments>");
}

String* ExternalInterface_static__toJS(ExternalInterfaceClass* self, Atom value, MethodEnv*)
{
    return interfaceString(self, toJs(self, value));
}

} // namespace mvmplus::api::compiled
