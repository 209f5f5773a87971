// The variable text of a text object or of a shape's text block: the template cut into literal and
// value pieces, the reference records, their listeners and the joined HTML.

#include "courseplayer/objects/VariableText.h"

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxVariable.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>
#include <vector>

namespace tapestry::objects {

namespace {

namespace so = tapestry::stageobjects;
namespace M = mvmplus::courseplayer::Member;
using mvmplus::BaseObject;
using mvmplus::MethodEnv;
using so::present;

// listenToVariable passes this name both when it adds and when it removes the listener. If the two
// differed, a dropped template would go on being notified.
const char* const kVariableChanged = "qx_evt_var_changed";

// A value as the text shows it: numbers to two decimals, halves up.
Atom formatted(MethodEnv* env, Atom value, bool number)
{
    if (!number)
        return value;
    double v = kit::toNumber(value);
    // Halves go towards positive infinity, not away from zero: 0.125 becomes 0.13, while -0.125
    // becomes -0.12.
    return kit::num(env, std::floor(v * 100 + 0.5) / 100);
}

// Whether the value is rounded depends on the variable's declared Type, not on what it holds now,
// so a "number" variable holding text is still converted to a number.
Atom variableValue(MethodEnv* env, Atom variable)
{
    Atom value = kit::get(env, M::qxVariable_Value, variable);
    return formatted(env, value, so::textOf(env, kit::get(env, M::qxVariable_Type, variable)) == u"number");
}

// A property has no declared type to consult here, so the value itself decides: only an actual
// number is rounded, and anything else is passed on unchanged.
Atom propertyValue(MethodEnv* env, Atom object, Atom name)
{
    Atom value = kit::call(env, M::qxIObject_GetProperty, object, name);
    return formatted(env, value, mvmplus::atomIsNumber(value));
}

// A reference record is a plain object of the text's own: its parts by name.
Atom part(MethodEnv* env, Atom record, const char* name) { return kit::dynamicProperty(env, record, name); }
void setPart(MethodEnv* env, Atom record, const char* name, Atom value)
{
    kit::setDynamicProperty(env, record, name, value);
}
std::u16string textPart(MethodEnv* env, Atom record, const char* name)
{
    return so::textOf(env, part(env, record, name));
}

// Puts one value into every slot that a record's reference occupies in the template. Each splice
// removes one piece and inserts one, so the array keeps its length and the positions stored in all
// the records stay valid.
void writePieces(MethodEnv* env, BaseObject* self, const VariableTextMembers& members, Atom record, Atom value)
{
    Atom pieces = kit::A(*members.pieces(env, self));
    Atom indexes = part(env, record, "arrIndexes");
    // Converted once before the loop, so every occurrence of the reference shows the same text.
    Atom shown = kit::textAtom(env, kit::textOf(env, value));
    uint32_t count = kit::lengthOf(env, indexes);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = mvmplus::atomToUint32(kit::itemOf(env, indexes, i));
        if (at < kit::lengthOf(env, pieces))
            kit::call(env, mvmplus::builtin::Member::Array_splice, pieces, kit::Ai(env, static_cast<int32_t>(at)),
                kit::Ai(env, 1), shown);
    }
}

// The record's Type decides which of its parts exist: a variable record has Variable, a property
// record has oObject and strPropName. Reading the wrong pair would find nothing.
Atom recordValue(MethodEnv* env, Atom record)
{
    if (textPart(env, record, "Type") == u"variable")
        return variableValue(env, part(env, record, "Variable"));
    return propertyValue(env, part(env, record, "oObject"), part(env, record, "strPropName"));
}

// Matches the reference exactly as written, with its "&" and ";", so two spellings get two
// records. Answers null when the template has not used this spelling so far.
Atom findRecord(MethodEnv* env, Atom records, const std::u16string& reference)
{
    uint32_t count = kit::lengthOf(env, records);
    for (uint32_t i = 0; i < count; ++i) {
        Atom record = kit::itemOf(env, records, i);
        if (textPart(env, record, "Replace") == reference)
            return record;
    }
    return mvmplus::nullObjectAtom;
}

// Hands back the record list and its length together. Before the first parse there is no list and
// the count is 0, so the loops of the callers don't run and never touch the absent list.
uint32_t recordCount(MethodEnv* env, BaseObject* self, const VariableTextMembers& members, Atom* records)
{
    *records = kit::A(*members.records(env, self));
    return present(*records) ? kit::lengthOf(env, *records) : 0;
}

// The text's handler, bound once in its handler cache.
template <class Handler>
Atom handlerOf(MethodEnv* env, BaseObject* self, const VariableTextMembers& members, const Handler& handler)
{
    // Adding and removing listeners both fetch the handler here, so a removal passes the same
    // cached closure that was registered.
    return kit::boundMethod(env, self, *members.handlerCache(env, self), handler);
}

void listenToVariable(MethodEnv* env, BaseObject* self, const VariableTextMembers& members, Atom variable, bool add)
{
    Atom handler = handlerOf(env, self, members, members.variableChanged);
    if (add)
        kit::call(env, M::qxSprite_AddListener, self->toAtom(), variable, kit::textAtom(env, kVariableChanged), handler,
            kit::Ai(env, 0));
    else
        kit::call(
            env, M::qxSprite_RemoveListener, self->toAtom(), variable, kit::textAtom(env, kVariableChanged), handler);
}

} // namespace

// Walks the records and undoes the one listener each of them stands for. The records and pieces
// themselves stay, so the joined text can still be read afterwards.
void dropSubscriptions(MethodEnv* env, BaseObject* self, const VariableTextMembers& members)
{
    Atom records;
    uint32_t count = recordCount(env, self, members, &records);
    for (uint32_t i = 0; i < count; ++i) {
        Atom record = kit::itemOf(env, records, i);
        if (textPart(env, record, "Type") == u"variable")
            listenToVariable(env, self, members, part(env, record, "Variable"), false);
        else
            kit::call(env, M::qxIObject_RemovePropertyListener, part(env, record, "oObject"),
                part(env, record, "strPropName"), handlerOf(env, self, members, members.propertyChanged));
    }
}

void parseTemplate(MethodEnv* env, BaseObject* self, const VariableTextMembers& members, const std::u16string& source,
    Atom context, const std::u16string& contextId)
{
    // Must come before the new arrays are stored: the old records are the only note of what the
    // text listens to, and replacing them first would leave those listeners attached.
    dropSubscriptions(env, self, members);
    Atom pieces = kit::newArray(env);
    Atom records = kit::newArray(env);
    // Stored while still empty. The pushes below go to the same arrays through the local atoms, so
    // the members fill up as the scan proceeds.
    kit::store(self, members.pieces(env, self), pieces);
    kit::store(self, members.records(env, self), records);
    // Two copies advance side by side: `scan` has "&amp;" turned into "&" and is searched for
    // references, while `remainder` keeps the source as written and supplies the literal pieces.
    std::u16string remainder = source;
    std::u16string scan = remainder;
    // Searching on from at + 1 skips the "&" just written, so "&amp;amp;" becomes "&amp;" and is
    // not reduced a second time.
    for (size_t at = scan.find(u"&amp;"); at != std::u16string::npos; at = scan.find(u"&amp;", at + 1))
        scan.replace(at, 5, u"&");

    // A reference the scan found but the source does not hold as written (an escaped "&" before a
    // name) cuts nothing.
    auto appendPiece = [&](Atom record, Atom value) {
        std::u16string reference = textPart(env, record, "Replace");
        size_t at = remainder.find(reference);
        if (at == std::u16string::npos)
            return;
        kit::push(env, pieces, kit::textAtom(env, remainder.substr(0, at)));
        // Taken after the literal is pushed and before the value is, so the length is the value's
        // own position. For "Hi &Score;!" with Score 7 the pieces end as "Hi ", "7", "!" and
        // arrIndexes holds 1.
        kit::push(env, part(env, record, "arrIndexes"), kit::Ai(env, static_cast<int32_t>(kit::lengthOf(env, pieces))));
        kit::push(env, pieces, value);
        // Cutting through the end of the reference lets a repeat of the same reference find its
        // next occurrence instead of this one.
        remainder.erase(0, at + reference.size());
    };

    bool hasContext = present(context);
    for (;;) {
        size_t amp = scan.find(u'&');
        if (amp == std::u16string::npos) {
            // The tail is pushed even when empty, so a source without any reference yields exactly
            // one piece, the whole source.
            kit::push(env, pieces, kit::textAtom(env, remainder));
            break;
        }
        size_t space = scan.find(u' ', amp);
        size_t semi = scan.find(u';', amp);
        // A space before the semicolon means an ordinary ampersand: in "A & B;" the space at 3
        // precedes the semicolon at 5, so only the text through "&" is skipped and the search goes
        // on.
        bool reference = semi != std::u16string::npos && (space == std::u16string::npos || semi < space);
        if (!reference) {
            scan.erase(0, amp + 1);
            continue;
        }
        std::u16string ref = scan.substr(amp, semi - amp + 1);
        scan.erase(0, semi + 1);
        // Reached when the source held "&amp;amp;"; it is an escaped entity and stays literal in
        // the remainder.
        if (ref == u"&amp;")
            continue;
        // A reference used before reuses its record: it gains another index but no second
        // listener.
        Atom record = findRecord(env, records, ref);
        // The semicolon lies after the "&", so ref has at least two characters and the subtraction
        // cannot wrap; "&;" gives an empty name.
        std::u16string name = ref.substr(1, ref.size() - 2);
        // A "$" anywhere in the name marks a property; without one the name is looked up as a
        // variable.
        if (name.find(u'$') == std::u16string::npos) {
            Atom variable = hasContext
                ? kit::call(env, M::qxIObject_GetVariable, context, kit::textAtom(env, name), mvmplus::trueAtom)
                : mvmplus::nullObjectAtom;
            // An unknown name is left uncut in the remainder and so appears as literal text. This
            // is also how an entity such as "&nbsp;" survives when no variable has that name.
            if (!present(variable))
                continue;
            if (!present(record)) {
                record = kit::newPlainObject(env);
                setPart(env, record, "Variable", variable);
                setPart(env, record, "Replace", kit::textAtom(env, ref));
                setPart(env, record, "arrIndexes", kit::newArray(env));
                setPart(env, record, "Type", kit::textAtom(env, "variable"));
                kit::push(env, records, record);
                listenToVariable(env, self, members, variable, true);
            }
            appendPiece(record, variableValue(env, variable));
            continue;
        }
        // The last dot separates object from property, so "Group.Rect1.$x" gives the object
        // "Group.Rect1" and, past the two characters ".$", the property "x". The min keeps the
        // start inside the name when it ends in a dot, where substr would otherwise throw.
        size_t dot = name.rfind(u'.');
        std::u16string objectRef = dot == std::u16string::npos ? u"" : name.substr(0, dot);
        std::u16string property = dot == std::u16string::npos ? name : name.substr(std::min(name.size(), dot + 2));
        if (!present(record)) {
            Atom object = !hasContext         ? mvmplus::nullObjectAtom
                : dot == std::u16string::npos ? context
                                              : kit::call(env, M::qxIObject_GetObjectByReference, context,
                                                  kit::textAtom(env, objectRef), mvmplus::trueAtom);
            if (!present(object)) {
                tapestry::triggers::trace(
                    env, u"ERROR: Could not find the object '" + objectRef + u"' in the context " + contextId);
                continue;
            }
            // Registered once per record, with the same object and name that the record keeps,
            // because dropSubscriptions removes the listener by those two parts.
            kit::call(env, M::qxIObject_AddPropertyListener, object, kit::textAtom(env, property),
                handlerOf(env, self, members, members.propertyChanged));
            record = kit::newPlainObject(env);
            setPart(env, record, "oObject", object);
            setPart(env, record, "strPropName", kit::textAtom(env, property));
            setPart(env, record, "Replace", kit::textAtom(env, ref));
            setPart(env, record, "arrIndexes", kit::newArray(env));
            setPart(env, record, "Type", kit::textAtom(env, "property"));
            kit::push(env, records, record);
        }
        // Read back from the record because a repeated reference skips the object lookup above.
        Atom object = part(env, record, "oObject");
        Atom value = propertyValue(env, object, part(env, record, "strPropName"));
        appendPiece(record, kit::textAtom(env, kit::textOf(env, value)));
    }
}

// Works from the existing records without reading the template again, so names are not looked up
// anew and no listeners change.
void updateAllValues(MethodEnv* env, BaseObject* self, const VariableTextMembers& members)
{
    Atom records;
    uint32_t count = recordCount(env, self, members, &records);
    for (uint32_t i = 0; i < count; ++i) {
        Atom record = kit::itemOf(env, records, i);
        writePieces(env, self, members, record, recordValue(env, record));
    }
}

bool variableChanged(MethodEnv* env, BaseObject* self, const VariableTextMembers& members, Atom variable)
{
    Atom records;
    uint32_t count = recordCount(env, self, members, &records);
    for (uint32_t i = 0; i < count; ++i) {
        Atom record = kit::itemOf(env, records, i);
        // Compared by identity: the variable must be the very object found while parsing, not
        // another of the same name.
        if (textPart(env, record, "Type") == u"variable" && part(env, record, "Variable") == variable) {
            writePieces(env, self, members, record, variableValue(env, variable));
            return true;
        }
    }
    return false;
}

// A null name is compared as the empty string. The value is read again from the object rather than
// taken from the notification.
bool propertyChanged(
    MethodEnv* env, BaseObject* self, const VariableTextMembers& members, Atom object, mvmplus::String* name)
{
    std::u16string wanted = name ? kit::units(name) : u"";
    Atom records;
    uint32_t count = recordCount(env, self, members, &records);
    for (uint32_t i = 0; i < count; ++i) {
        Atom record = kit::itemOf(env, records, i);
        if (part(env, record, "oObject") == object && textPart(env, record, "strPropName") == wanted) {
            writePieces(env, self, members, record, propertyValue(env, object, kit::A(name)));
            return true;
        }
    }
    return false;
}

std::u16string joinedHtml(MethodEnv* env, BaseObject* self, const VariableTextMembers& members)
{
    Atom pieces = kit::A(*members.pieces(env, self));
    uint32_t pieceCount = present(pieces) ? kit::lengthOf(env, pieces) : 0;
    // The pieces don't say which kind they are, so the records' indexes are first gathered into
    // flags. Only flagged pieces are escaped; escaping the literals too would show the template's
    // tags as text.
    std::vector<bool> valuePiece(pieceCount, false);
    Atom records;
    uint32_t count = recordCount(env, self, members, &records);
    for (uint32_t r = 0; r < count; ++r) {
        Atom indexes = part(env, kit::itemOf(env, records, r), "arrIndexes");
        uint32_t n = kit::lengthOf(env, indexes);
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t at = mvmplus::atomToUint32(kit::itemOf(env, indexes, k));
            if (at < pieceCount)
                valuePiece[at] = true;
        }
    }
    std::u16string html;
    for (uint32_t i = 0; i < pieceCount; ++i) {
        std::u16string piece = kit::textOf(env, kit::itemOf(env, pieces, i));
        html += valuePiece[i] ? kit::markupEscaped(piece) : piece;
    }
    return html;
}

// Names are matched exactly, in lower case. The pointer refers into `reactions`, so it must not
// outlive that structure.
const LinkReactions::Reaction* linkReaction(const LinkReactions& reactions, std::u16string_view eventName)
{
    return eventName == u"onlinkrelease"       ? &reactions.release
        : eventName == u"onlinkpress"          ? &reactions.press
        : eventName == u"onlinkrollover"       ? &reactions.rollOver
        : eventName == u"onlinkrollout"        ? &reactions.rollOut
        : eventName == u"onlinkreleaseoutside" ? &reactions.releaseOutside
                                               : nullptr;
}

} // namespace tapestry::objects
