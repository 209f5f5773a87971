/*
 * Renders VM values as UTF-8 text for messages and traces, and wraps that text into VM strings.
 * The append functions add to a caller's buffer, so that a longer message can be built without a
 * temporary for each piece. The MvmCore methods fill a local buffer through them, or take a
 * finished text, and turn it into a String in newStringFromText().
 */
#include "runtime/vm/core/DiagnosticText.h"

#include "runtime/vm/base/ErrorMessages.h"
#include "runtime/vm/base/NumberText.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Traits.h"

#include <charconv>

namespace mvmplus {

namespace {

String* newStringFromText(MvmCore* core, const std::string& text)
{
    // The length is passed explicitly, so the text needs no terminator.
    return core->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

std::string textOf(const String* string)
{
    std::string text;
    appendStringText(text, string);
    return text;
}

} // namespace

void appendAtomText(std::string& out, Atom atom)
{
    // Nulls are handled before the switch because a null can carry an object, string or namespace
    // tag, and the object case would then call format() through a null pointer.
    if (atomIsNull(atom)) {
        out += "null";
        return;
    }
    switch (atomKind(atom)) {
    case kAtomObject:
        atomObject(atom)->format(out);
        return;
    case kAtomString:
        out += '"';
        appendStringText(out, atomString(atom));
        out += '"';
        return;
    case kAtomNamespace:
        appendNamespaceText(out, atomNamespace(atom));
        return;
    case kAtomBoolean:
        out += atom == trueAtom ? "true" : "false";
        return;
    case kAtomInteger: {
        char digits[16];
        // std::to_chars writes no terminator; the end pointer it returns marks how much of the
        // buffer to append.
        out.append(digits, std::to_chars(digits, digits + sizeof digits, atomIntegerValue(atom)).ptr);
        return;
    }
    case kAtomDouble:
        out += doubleToString(atomDoubleValue(atom), NumberFormatMode::Shortest, 15).view();
        return;
    case kAtomUndefined:
    // An atom whose tag matches none of the cases also prints as undefined.
    default:
        out += "undefined";
        return;
    }
}

std::string atomText(Atom atom)
{
    std::string text;
    appendAtomText(text, atom);
    return text;
}

void appendNamespaceText(std::string& out, const Namespace* ns) { out += ns ? ns->print() : std::string("null"); }

void appendMethodText(std::string& out, MethodInfo* method)
{
    if (!method)
        return;
    String* name = method->getMethodName();
    if (!name) {
        out += "?()";
        return;
    }
    appendStringText(out, name);
    out += "()";
}

void appendTraitsText(std::string& out, const Traits* traits)
{
    if (!traits) {
        out += '*';
        return;
    }
    // A class object's traits are swapped for its instance traits, so the steps below print the
    // name scripts know. For a class C in namespace a.b this gives "class a.b.C", and its
    // instances give "a.b.C".
    if (traits->posKind() == TraitsPosKind::Class && traits->instanceTraits()) {
        out += "class ";
        traits = traits->instanceTraits();
    }
    if (!traits->name()) {
        out += "(null)";
        return;
    }
    // An empty URI is skipped along with its dot, so a type in such a namespace prints as "C" and
    // not ".C".
    if (const Namespace* ns = traits->ns(); ns && ns->uri() && ns->uri()->length() > 0) {
        appendStringText(out, ns->uri());
        out += '.';
    }
    appendStringText(out, traits->name());
}

String* MvmCore::formatMethod(MethodInfo* method)
{
    std::string text;
    appendMethodText(text, method);
    return newStringFromText(this, text);
}

String* MvmCore::formatTraits(const Traits* traits)
{
    std::string text;
    appendTraitsText(text, traits);
    return newStringFromText(this, text);
}

String* MvmCore::formatAtom(Atom atom)
{
    std::string text;
    appendAtomText(text, atom);
    return newStringFromText(this, text);
}

String* MvmCore::formatMultiname(const Multiname* multiname)
{
    if (!multiname)
        return emptyString();
    return newStringFromText(this, multiname->format(Multiname::Form::Full));
}

String* MvmCore::errorMessage(int32_t id)
{
    // The presence of a debugger is passed on as well as the language, so the text chosen for an
    // id can depend on both.
    return newStringFromText(this, errorMessageText(id, m_debugger != nullptr, languageIndex()));
}

String* MvmCore::formatErrorMessage(int32_t id, String* first, String* second, String* third)
{
    String* message = errorMessage(id);
    if (!message)
        return emptyString();
    // The template and its three arguments are converted to UTF-8, filled in there, and the result
    // becomes a new VM string.
    return newStringFromText(this, formatErrorTemplate(textOf(message), textOf(first), textOf(second), textOf(third)));
}

} // namespace mvmplus
