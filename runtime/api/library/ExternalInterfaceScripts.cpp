// The scripted half of lumen.external::ExternalInterface: call and addCallback (refused without a
// container), the incoming call, the marshalling of values as the bridge's XML and as script
// expressions, and the values of the container's XML answers.

#include "generated/api/ApiLibrary/ExternalInterface.h"
#include "generated/api/ApiLibrary/Ids/Capabilities.h"
#include "generated/api/ApiLibrary/Ids/ExternalInterface.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/library/ExternalCallbacks.h"
#include "runtime/api/natives/ExternalInterfaceClass.h"
#include "runtime/platform/TelemetrySpan.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ErrorObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/builtins/XMLClass.h"
#include "runtime/vm/builtins/xml/XmlNode.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"

#include <initializer_list>
#include <string>
#include <vector>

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
        return "<string>" + tapestry::escapeExternalXml(interfaceUtf8(atomString(value))) + "</string>";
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

// ---- the container's XML as values ----

Atom constructBuiltin(ExternalInterfaceClass* self, uint32_t number, std::initializer_list<Atom> arguments)
{
    ClassClosure* cls = self->toplevel()->builtinClass(number);
    std::vector<Atom> argv { cls->toAtom() };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return cls->construct(static_cast<int32_t>(arguments.size()), argv.data());
}

std::string nodeName(const XmlNode* node)
{
    String* name = node->kind() == kXmlElement ? node->localName() : nullptr;
    return name ? interfaceUtf8(name) : std::string();
}

// The text of an element's text and CDATA children.
std::string nodeText(const XmlNode* node)
{
    std::string text;
    for (uint32_t i = 0; i < node->numChildren(); ++i) {
        XmlNode* child = node->childAt(i);
        if (child && (child->kind() & (kXmlText | kXmlCData)) && child->getValue())
            text += interfaceUtf8(child->getValue());
    }
    return text;
}

XmlNode* firstElement(const XmlNode* node)
{
    for (uint32_t i = 0; i < node->numChildren(); ++i) {
        XmlNode* child = node->childAt(i);
        if (child && child->kind() == kXmlElement)
            return child;
    }
    return nullptr;
}

std::string attributeOf(const XmlNode* node, const char* name)
{
    for (uint32_t i = 0; i < node->numAttributes(); ++i) {
        XmlNode* attribute = node->attributeAt(i);
        if (attribute && attribute->localName() && interfaceUtf8(attribute->localName()) == name)
            return attribute->getValue() ? interfaceUtf8(attribute->getValue()) : std::string();
    }
    return {};
}

Atom interfaceStringAtom(ExternalInterfaceClass* self, const std::string& text)
{
    return stringAtom(self->core()->newStringUTF8(text.data(), static_cast<int32_t>(text.size())));
}

Atom fromXml(ExternalInterfaceClass* self, const XmlNode* node);

// A "property" element's value: its first element child (undefined without one).
Atom propertyValue(ExternalInterfaceClass* self, const XmlNode* property)
{
    XmlNode* content = firstElement(property);
    return content ? fromXml(self, content) : undefinedAtom;
}

Atom fromXml(ExternalInterfaceClass* self, const XmlNode* node)
{
    MvmCore* core = self->core();
    std::string name = nodeName(node);
    if (name == "number")
        return numberAtom(core, atomToNumber(interfaceStringAtom(self, nodeText(node))));
    if (name == "string")
        return interfaceStringAtom(self, nodeText(node));
    if (name == "false" || name == "true")
        return name == "true" ? trueAtom : falseAtom;
    if (name == "null")
        return nullObjectAtom;
    if (name == "date")
        return constructBuiltin(
            self, kClassDate, { numberAtom(core, atomToNumber(interfaceStringAtom(self, nodeText(node)))) });
    if (name == "object" || name == "array") {
        Atom made = name == "object" ? constructBuiltin(self, kClassObject, {})
                                     : ArrayClass::of(self->toplevel())->newArrayWithCapacity(0)->toAtom();
        for (uint32_t i = 0; i < node->numChildren(); ++i) {
            XmlNode* child = node->childAt(i);
            if (!child || child->kind() != kXmlElement)
                continue;
            Atom key = interfaceStringAtom(self, attributeOf(child, "id"));
            atomObject(made)->setAtomProperty(key, propertyValue(self, child));
        }
        return made;
    }
    if (name == "arguments") {
        ArrayObject* list = ArrayClass::of(self->toplevel())->newArrayWithCapacity(0);
        for (uint32_t i = 0; i < node->numChildren(); ++i) {
            XmlNode* child = node->childAt(i);
            if (child && child->kind() == kXmlElement)
                list->push(fromXml(self, child));
        }
        return list->toAtom();
    }
    if (name == "class") {
        auto* toplevel = static_cast<tapestry::PlayerToplevel*>(self->toplevel());
        return toplevel->getDefinitionByName(atomString(interfaceStringAtom(self, nodeText(node))));
    }
    if (name == "exception") {
        if (marshallsExceptions(self))
            core->throwAtom(constructBuiltin(self, kClassError, { interfaceStringAtom(self, nodeText(node)) }));
        return undefinedAtom;
    }
    return undefinedAtom;
}

// The answer parsed as XML, with whitespace kept when `keepWhitespace` (the previous setting is put
// back, also when the text is no XML and the parser's error goes on).
XmlNode* parseAnswer(ExternalInterfaceClass* self, const std::string& text, bool keepWhitespace)
{
    auto* xml = static_cast<XMLClass*>(self->toplevel()->builtinClass(kClassXML));
    uint8_t saved = xml->settings().flags;
    if (keepWhitespace)
        xml->settings().flags &= uint8_t(~XmlSettings::kIgnoreWhitespace);
    XmlNode* node = nullptr;
    {
        ExceptionFrame frame(self->core());
        try {
            node = xml->parseNode(interfaceStringAtom(self, text));
            frame.endTryFrame();
        } catch (Exception*) {
            frame.beginCatchFrame();
            xml->settings().flags = saved;
            throw;
        }
    }
    xml->settings().flags = saved;
    return node;
}

// The runtime's major version is above 9: the second field of Capabilities.version split at blanks
// and commas.
bool majorVersionAboveNine(ExternalInterfaceClass* self)
{
    Toplevel* toplevel = self->toplevel();
    ClassClosure* capabilities = static_cast<tapestry::PlayerToplevel*>(toplevel)->apiClass(ClassNumber::Capabilities);
    std::string version = interfaceText(self, toplevel->getPublicProperty(capabilities->toAtom(), "version"));
    std::vector<std::string> fields(1);
    for (char c : version) {
        if (c == ' ' || c == ',')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields.size() > 1 && std::atoi(fields[1].c_str()) > 9;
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
    std::string target;
    if (native::ExternalInterface_static_activeX_get(self)) {
        if (String* id = native::ExternalInterface_static_objectID_get(self))
            target = interfaceUtf8(id);
    }
    std::string name = interfaceUtf8(functionName);
    std::string arguments;
    std::string argumentsXml = "<arguments>";
    for (uint32_t i = 0; i < restCount; ++i) {
        arguments += (i ? "," : "") + toJs(self, rest[i]);
        argumentsXml += toXml(self, rest[i]);
    }
    argumentsXml += "</arguments>";
    std::string setReturn = "document.getElementById(\"" + target + "\").SetReturnValue(";
    std::string failed = marshallsExceptions(self) ? "\"<exception>\" + e + \"</exception>\"" : "\"<undefined/>\"";
    std::string expression = "try { ";
    if (!target.empty())
        expression += setReturn;
    expression += "__lumen__toXML(" + name + "(" + arguments + ")) ";
    if (!target.empty())
        expression += ")";
    expression += "; } catch (e) { ";
    expression += target.empty() ? failed + ";" : setReturn + failed + ");";
    expression += " }";
    String* answer = native::ExternalInterface_static__evalJS(self, interfaceString(self, expression));
    if (!answer) {
        std::string request = "<invoke name=\"" + name + "\" returntype=\"xml\">" + argumentsXml + "</invoke>";
        answer = native::ExternalInterface_static__callOut(self, interfaceString(self, request));
    }
    if (!answer)
        return nullObjectAtom;
    XmlNode* node = parseAnswer(self, interfaceUtf8(answer), majorVersionAboveNine(self));
    return node ? fromXml(self, node) : undefinedAtom;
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
    // Plain arguments are answered with a script expression; an XML request with XML, or with a
    // script expression when it asks for "javascript".
    bool asScript = args != nullptr;
    Atom list = args ? reinterpret_cast<BaseObject*>(args)->toAtom() : nullObjectAtom;
    if (!args) {
        XmlNode* invoke = parseAnswer(self, request ? interfaceUtf8(request) : std::string(), true);
        asScript = invoke && attributeOf(invoke, "returntype") == "javascript";
        list = ArrayClass::of(self->toplevel())->newArrayWithCapacity(0)->toAtom();
        for (uint32_t i = 0; invoke && i < invoke->numChildren(); ++i) {
            XmlNode* child = invoke->childAt(i);
            if (child && nodeName(child) == "arguments") {
                list = fromXml(self, child);
                break;
            }
        }
    }
    Atom result = undefinedAtom;
    {
        ExceptionFrame frame(self->core());
        try {
            result = FunctionObject::applyWith(reinterpret_cast<BaseObject*>(closure), nullObjectAtom, list);
            frame.endTryFrame();
        } catch (Exception* thrown) {
            frame.beginCatchFrame();
            if (!marshallsExceptions(self))
                throw;
            result = thrown->atom();
        }
    }
    return interfaceString(self, asScript ? toJs(self, result) : toXml(self, result));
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

namespace tapestry {

std::optional<std::string> callExternalCallback(
    mvmplus::Toplevel* toplevel, const std::string& name, const std::string& request)
{
    auto* first = static_cast<ExternalInterfaceClass*>(
        static_cast<PlayerToplevel*>(toplevel)->apiClass(mvmplus::api::ClassNumber::ExternalInterface));
    // The player's callback of the name, in the toplevel of the code that added it.
    for (ExternalInterfaceClass* self : playerExternalInterfaces(first)) {
        for (const ExternalInterfaceClass::Callback& callback : self->callbacks) {
            if (callback.name != name || !callback.closure)
                continue;
            TelemetrySpan span(self->core()->telemetry(), ".mw.externalinterfacecallback");
            mvmplus::String* answer = mvmplus::api::compiled::ExternalInterface_static__callIn(self,
                reinterpret_cast<mvmplus::FunctionObject*>(callback.closure.get()),
                self->core()->newStringUTF8(request.data(), static_cast<int32_t>(request.size())), nullptr, nullptr);
            if (!answer)
                return std::string();
            mvmplus::Utf8StringBuffer text(answer);
            return std::string(text.data(), static_cast<size_t>(text.length()));
        }
    }
    return std::nullopt;
}

std::string escapeExternalXml(const std::string& text)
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

} // namespace tapestry
