// qxCondition: evaluates condition trees (groups, comparisons, text search, hit, state, variable
// and action-group tests, ancestry) in a scope, and renders a condition as readable text. Values
// compare by the VM's own operators. A statement is the record its element name makes, or an object
// made alike (its fields read by name).

#include "generated/courseplayer/triggers/qxCondition.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "courseplayer/triggers/TriggerRoles.h"
#include "generated/builtin/BuiltinLibrary/Ids/String.h"
#include "generated/courseplayer/model/Ids/qdActionGroupExists.h"
#include "generated/courseplayer/model/Ids/qdCompare.h"
#include "generated/courseplayer/model/Ids/qdConditionGroup.h"
#include "generated/courseplayer/model/Ids/qdContainsText.h"
#include "generated/courseplayer/model/Ids/qdDataBase.h"
#include "generated/courseplayer/model/Ids/qdHitTestPoint.h"
#include "generated/courseplayer/model/Ids/qdIsDescendant.h"
#include "generated/courseplayer/model/Ids/qdStateExists.h"
#include "generated/courseplayer/model/Ids/qdValueRef.h"
#include "generated/courseplayer/model/Ids/qdVarExists.h"
#include "generated/courseplayer/model/Slots/qdActionGroupExists.h"
#include "generated/courseplayer/model/Slots/qdCompare.h"
#include "generated/courseplayer/model/Slots/qdConditionGroup.h"
#include "generated/courseplayer/model/Slots/qdContainsText.h"
#include "generated/courseplayer/model/Slots/qdDataBase.h"
#include "generated/courseplayer/model/Slots/qdHitTestPoint.h"
#include "generated/courseplayer/model/Slots/qdIsDescendant.h"
#include "generated/courseplayer/model/Slots/qdStateExists.h"
#include "generated/courseplayer/model/Slots/qdValueRef.h"
#include "generated/courseplayer/model/Slots/qdVarExists.h"
#include "generated/courseplayer/triggers/Ids/qxCondition.h"
#include "generated/courseplayer/triggers/Ids/qxEventInfo.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxCondition.h"

#include <utility>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using tapestry::course::classFor;
using tapestry::course::TriggerRole;
using tapestry::triggers::trace;

namespace {

// A value from a kind and a text: a trigger parameter of the event record for "actparam", else
// what the scope makes of it. Without an event record a trigger parameter has no value.
Atom resolve(MethodEnv* env, Atom kind, Atom text, Atom scope, Atom eventInfo)
{
    // This kind is tested first because the scope is not asked about trigger parameters: the text
    // is then the parameter's name, looked up in the event record. Callers that pass a null event
    // record therefore get undefined for it.
    if (textOf(env, kind) == u"actparam")
        return atomIsObject(eventInfo) ? call(env, Member::qxEventInfo_GetValue, eventInfo, text) : undefinedAtom;
    return call(env, Member::qxScopeInfo_GetValue, scope, kind, text);
}

// The same from a value reference record; a missing record has no value.
Atom resolveRef(MethodEnv* env, Atom ref, Atom scope, Atom eventInfo)
{
    // The check comes before the field reads, so an absent reference ends as undefined and the
    // callers' textForm turns that into empty text.
    if (!atomIsObject(ref))
        return undefinedAtom;
    return resolve(env, fieldOf(env, ref, TAPESTRY_SLOT(qdValueRefInstanceSlots, type)),
        fieldOf(env, ref, TAPESTRY_SLOT(qdValueRefInstanceSlots, value)), scope, eventInfo);
}

// The text form of a value; a value without one (null or undefined) counts as the empty text.
std::u16string textForm(MethodEnv* env, Atom value) { return isNothing(value) ? std::u16string() : textOf(env, value); }

// Goes through the VM's own toLowerCase, so case folding here matches what a script would get for
// the same text.
std::u16string lower(MethodEnv* env, const std::u16string& text)
{
    return textOf(env, call(env, mvmplus::builtin::Member::String_toLowerCase, textAtom(env, text)));
}

Atom trimmed(MethodEnv* env, Atom text) { return callStatic(env, Member::qxUtils_static_Trim, text); }

// A statement is a record of the data model, or an object made alike with its fields.
std::u16string nodeNameOf(MethodEnv* env, Atom statement)
{
    return textOf(env, fieldOf(env, statement, TAPESTRY_SLOT(qdDataBaseInstanceSlots, nodeName)));
}

// The statement's two sides of a kind and a text each, resolved.
template <class S>
Atom side(MethodEnv* env, Atom statement, String* S::*kind, const char* kindName, String* S::*text,
    const char* textName, Atom scope, Atom eventInfo)
{
    // TAPESTRY_SLOT fills two parameters at once, the slot pointer and the field's name, so a
    // caller passes one macro for the kind and one for the text, in that order.
    return resolve(
        env, fieldOf(env, statement, kind, kindName), fieldOf(env, statement, text, textName), scope, eventInfo);
}

// Leads back into the dispatcher, which lets a group contain further groups; the recursion goes as
// deep as the data is nested.
bool evaluate(MethodEnv* env, ClassClosure* self, Atom statement, Atom scope, Atom eventInfo)
{
    return qxCondition_static_EvaluateStatement(self, statement, scope, eventInfo, env);
}

// A group's members in order until the result is settled: `stopOn` is the member result that
// settles it, `settled` the group's result then.
bool evaluateGroup(MethodEnv* env, ClassClosure* self, Atom group, Atom scope, Atom eventInfo, bool stopOn,
    bool settled, const char* article, const char* kind)
{
    // The four kinds differ only in stopOn and settled. For nand they are false and true: members
    // true, false stop at the second and give true, while true, true run to the end and give the
    // opposite, false.
    Atom members = fieldOf(env, group, TAPESTRY_SLOT(qdConditionGroupInstanceSlots, conditionstatements));
    // A missing member list counts as an empty one, so lengthOf is never asked about null or
    // undefined.
    uint32_t count = isNothing(members) ? 0 : lengthOf(env, members);
    // An empty group is false for every kind. Without this return the loop would be skipped and
    // the last line would make an empty "and" or "nor" true.
    if (count == 0) {
        trace(env, u"ERROR: Empty condition statements in " + u(article) + u" '" + u(kind) + u"' statement.");
        return false;
    }
    // Members after the settling one are not evaluated, so their lookups and traces do not happen
    // either. The order of members in the data therefore matters beyond the result.
    for (uint32_t i = 0; i < count; ++i)
        if (evaluate(env, self, itemOf(env, members, i), scope, eventInfo) == stopOn)
            return settled;
    return !settled;
}

// The object a reference value names, when it is a stage object (one that answers hit tests).
Atom stageObjectOf(MethodEnv* env, Atom reference, Atom scope)
{
    // A value that is not text, such as the undefined of a missing reference, is turned away
    // before the scope is asked.
    if (!isText(reference))
        return nullObjectAtom;
    Atom object = call(env, Member::qxScopeInfo_GetObjectByReference, scope, reference, trueAtom);
    // An object of another class ends as null just like an absent one, so callers need a single
    // atomIsObject test before they call methods on the result.
    if (!isInstanceOf(env, object, classFor(TriggerRole::StageObject)))
        return nullObjectAtom;
    return object;
}

// bError is handed on as the lookup's last argument: ActionGroupExists passes true, IsDescendant
// false.
Atom objectByReference(MethodEnv* env, Atom scope, const std::u16string& reference, bool bError)
{
    return call(env, Member::qxScopeInfo_GetObjectByReference, scope, textAtom(env, reference), A(bError));
}

} // namespace

void qxCondition_classInit(ClassClosure* self, MethodEnv* env)
{
    using S = qxConditionClassSlots;
    // These slots hold the names as class constants. The evaluation code compares against literals
    // of its own, so a changed name has to be changed there as well.
    const std::pair<String * S::*, const char*> constants[]
        = { { &S::TYPE_ACTION_PARAM, "actparam" }, { &S::STATEMENT_AND, "and" }, { &S::STATEMENT_OR, "or" },
              { &S::STATEMENT_NOR, "nor" }, { &S::STATEMENT_NAND, "nand" }, { &S::STATEMENT_COMPARE, "compare" },
              { &S::STATEMENT_HITTESTPOINT, "hittestpoint" }, { &S::STATEMENT_HASSLIDETEXT, "hasslidetext" },
              { &S::STATEMENT_IS_DESCENDANT, "isdescendant" }, { &S::STATEMENT_VAR_EXISTS, "varexists" },
              { &S::STATEMENT_STATE_EXISTS, "stateexists" }, { &S::STATEMENT_ACTIONGROUP_EXISTS, "actiongroupexists" },
              { &S::STATEMENT_CONTAINS_TEXT, "containstext" }, { &S::CORRECT_RESPONSE, "Correct Response" } };
    S* statics = classSlots<S>(self);
    for (auto [constant, value] : constants)
        store(self, &(statics->*constant), newText(env, value));
    // The phrases of the operators, by the operator names of the data.
    Atom phrases = newPlainObject(env);
    // Each phrase carries its own spaces, because GetConditionString joins the parts with no
    // separator. The case-insensitive operators share the wording of the plain ones, so the
    // rendered text does not tell them apart.
    const std::pair<const char*, const char*> table[] = { { "and", " and " }, { "or", " or " },
        { "lt", " is less than " }, { "gt", " is greater than " }, { "lte", " is less than or equal to " },
        { "gte", " is greater than or equal to " }, { "eq", " is equal to " }, { "iceq", " is equal to " },
        { "noteq", " is not equal to " }, { "icneq", " is not equal to " } };
    for (auto [key, phrase] : table)
        setDynamicProperty(env, phrases, key, textAtom(env, phrase));
    store(self, &statics->m_oCondStrings, phrases);
}

void qxCondition_constructor(BaseObject*, MethodEnv*) { }

// Names are matched exactly, including case: "and" is a group, "And" falls through to the trace at
// the end. Groups come back here for each member they evaluate.
bool qxCondition_static_EvaluateStatement(
    ClassClosure* self, Atom statement, Atom scope, Atom eventInfo, MethodEnv* env)
{
    std::u16string kind = nodeNameOf(env, statement);
    if (kind == u"nand")
        return qxCondition_static_EvaluateNand(self, statement, scope, eventInfo, env);
    if (kind == u"and")
        return qxCondition_static_EvaluateAnd(self, statement, scope, eventInfo, env);
    if (kind == u"nor")
        return qxCondition_static_EvaluateNor(self, statement, scope, eventInfo, env);
    if (kind == u"or")
        return qxCondition_static_EvaluateOr(self, statement, scope, eventInfo, env);
    if (kind == u"compare")
        return qxCondition_static_EvaluateCompare(self, statement, scope, eventInfo, env);
    if (kind == u"hittestpoint")
        return qxCondition_static_HitTestPoint(self, statement, scope, eventInfo, env);
    // This test and the variable, state and action-group tests below get no event record, so a
    // reference of kind "actparam" has no value in them. Hit, compare and ancestry tests do
    // receive it.
    if (kind == u"containstext")
        return qxCondition_static_ContainsText(self, statement, scope, env);
    if (kind == u"isdescendant")
        return qxCondition_static_IsDescendant(self, statement, scope, eventInfo, env);
    if (kind == u"varexists")
        return qxCondition_static_VariableExists(self, statement, scope, env);
    if (kind == u"stateexists")
        return qxCondition_static_StateExists(self, statement, scope, env);
    if (kind == u"actiongroupexists")
        return qxCondition_static_ActionGroupExists(self, statement, scope, env);
    // An unknown kind is traced and counts as false, which its parent group then uses like any
    // other result: in an "and" it makes the group false, in a "nand" it makes it true.
    trace(env, u"UNKNONWN CONDITIONAL STATEMENT: " + kind);
    return false;
}

// Stops at the first false member; reaching the end means that all were true.
bool qxCondition_static_EvaluateAnd(ClassClosure* self, Atom group, Atom scope, Atom eventInfo, MethodEnv* env)
{
    return evaluateGroup(env, self, group, scope, eventInfo, false, false, "an", "and");
}

// Stops at the first true member; reaching the end means that none was true.
bool qxCondition_static_EvaluateOr(ClassClosure* self, Atom group, Atom scope, Atom eventInfo, MethodEnv* env)
{
    return evaluateGroup(env, self, group, scope, eventInfo, true, true, "an", "or");
}

// Stops where "and" does, at the first false member, but answers true there.
bool qxCondition_static_EvaluateNand(ClassClosure* self, Atom group, Atom scope, Atom eventInfo, MethodEnv* env)
{
    return evaluateGroup(env, self, group, scope, eventInfo, false, true, "a", "nand");
}

// Stops where "or" does, at the first true member, but answers false there. Members false, false
// reach the end and give true.
bool qxCondition_static_EvaluateNor(ClassClosure* self, Atom group, Atom scope, Atom eventInfo, MethodEnv* env)
{
    return evaluateGroup(env, self, group, scope, eventInfo, true, false, "a", "nor");
}

// Both sides are resolved before the operator is read, so both lookups take place even when the
// operator turns out to be unknown.
bool qxCondition_static_EvaluateCompare(ClassClosure*, Atom statement, Atom scope, Atom eventInfo, MethodEnv* env)
{
    using S = qdCompareInstanceSlots;
    Atom a = side(env, statement, TAPESTRY_SLOT(S, typea), TAPESTRY_SLOT(S, valuea), scope, eventInfo);
    Atom b = side(env, statement, TAPESTRY_SLOT(S, typeb), TAPESTRY_SLOT(S, valueb), scope, eventInfo);
    // Trimming needs text on both sides. Text against a number is left as it is, and the VM's
    // operator does the conversion.
    if (isText(a) && isText(b)) {
        a = trimmed(env, a);
        b = trimmed(env, b);
    }
    std::u16string op = textOf(env, fieldOf(env, statement, &S::operator_, "operator"));
    if (op == u"lt")
        return tapestry::kit::lessThan(a, b);
    // Greater-than is less-than with the sides swapped. The "or equal" forms have their own call
    // rather than a negation: with a side that is not a number, less-than is false both ways, and
    // negating it would give true.
    if (op == u"gt")
        return tapestry::kit::lessThan(b, a);
    if (op == u"lte")
        return lessOrEqual(a, b);
    if (op == u"gte")
        return lessOrEqual(b, a);
    if (op == u"eq") {
        // Loose equality is necessary but not sufficient; the empty-text rule below can only turn
        // a true into a false.
        if (!looseEquals(env, a, b))
            return false;
        // An empty text never equals a number, although abstract equality makes it 0.
        bool number = atomIsNumber(a) || atomIsNumber(b);
        // Empty text against 0 passes the loose test, but one side is a number and the other's
        // text form is empty, so the result is false. "0" against 0 has two non-empty forms and
        // stays true.
        return !(number && (textForm(env, a).empty() || textForm(env, b).empty()));
    }
    // Plain negation of loose equality, without the empty-text rule of "eq": for empty text
    // against 0, both operators answer false.
    if (op == u"noteq")
        return !looseEquals(env, a, b);
    if (op == u"iceq" || op == u"icneq") {
        // Compares text forms, not values: the number 5 equals the text "5", and null or undefined
        // equals empty text.
        bool equal = lower(env, textForm(env, a)) == lower(env, textForm(env, b));
        return op == u"iceq" ? equal : !equal;
    }
    // A missing or unknown operator makes the comparison false, with no trace.
    return false;
}

bool qxCondition_static_ContainsText(ClassClosure*, Atom statement, Atom scope, MethodEnv* env)
{
    using S = qdContainsTextInstanceSlots;
    // The null event record makes an "actparam" reference undefined, and textForm turns that into
    // empty text, as it does for a missing reference.
    std::u16string target
        = textForm(env, resolveRef(env, fieldOf(env, statement, TAPESTRY_SLOT(S, targetref)), scope, nullObjectAtom));
    std::u16string search
        = textForm(env, resolveRef(env, fieldOf(env, statement, TAPESTRY_SLOT(S, searchref)), scope, nullObjectAtom));
    // Both texts have to be lowered together; lowering only one would lose matches that contain
    // capitals. A flag that converts to false selects the case-insensitive search.
    if (!atomToBoolean(fieldOf(env, statement, TAPESTRY_SLOT(S, casesensitive)))) {
        target = lower(env, target);
        search = lower(env, search);
    }
    // Empty search text is found at position 0 of any target, even an empty one, so the condition
    // is then true.
    return target.find(search) != std::u16string::npos;
}

bool qxCondition_static_HitTestPoint(ClassClosure*, Atom statement, Atom scope, Atom eventInfo, MethodEnv* env)
{
    using S = qdHitTestPointInstanceSlots;
    Atom object = stageObjectOf(
        env, resolveRef(env, fieldOf(env, statement, TAPESTRY_SLOT(S, objref)), scope, eventInfo), scope);
    // Without a stage object there is nothing to test, and the coordinates are not resolved at
    // all.
    if (!atomIsObject(object))
        return false;
    // A reference resolves to a value of any type, so it is made a number first and then an int32;
    // fractions do not reach the hit test.
    int32_t x
        = doubleToInt32(toNumber(resolveRef(env, fieldOf(env, statement, TAPESTRY_SLOT(S, xpos)), scope, eventInfo)));
    int32_t y
        = doubleToInt32(toNumber(resolveRef(env, fieldOf(env, statement, TAPESTRY_SLOT(S, ypos)), scope, eventInfo)));
    return atomToBoolean(callAbove(env, object, "HitTestSlidePoint", { Ai(env, x), Ai(env, y) }));
}

bool qxCondition_static_StateExists(ClassClosure*, Atom statement, Atom scope, MethodEnv* env)
{
    using S = qdStateExistsInstanceSlots;
    Atom object = stageObjectOf(
        env, resolveRef(env, fieldOf(env, statement, TAPESTRY_SLOT(S, objref)), scope, nullObjectAtom), scope);
    // This return keeps the calls below from running on null; a reference to something other than
    // a stage object means the state does not exist.
    if (!atomIsObject(object))
        return false;
    Atom found = resolveRef(env, fieldOf(env, statement, TAPESTRY_SLOT(S, stateref)), scope, nullObjectAtom);
    // A state name that is not text is passed on as a null string. The object is still asked, so
    // it decides what a null name means.
    Atom name = isText(found) ? found : nullStringAtom;
    // A state object answers for its action states, any other stage object for its states.
    if (isInstanceOf(env, object, classFor(TriggerRole::StateObject)))
        return atomToBoolean(callAbove(env, object, "ContainsActionState", { name }));
    return atomToBoolean(callAbove(env, object, "ContainsState", { name }));
}

bool qxCondition_static_VariableExists(ClassClosure*, Atom statement, Atom scope, MethodEnv* env)
{
    using S = qdVarExistsInstanceSlots;
    Atom value = side(env, statement, TAPESTRY_SLOT(S, type), TAPESTRY_SLOT(S, value), scope, nullObjectAtom);
    // A value without a text form is looked up under the empty name. Only whether an object comes
    // back counts, so a variable that holds false, 0 or empty text still exists.
    Atom variable = call(env, Member::qxScopeInfo_GetVariable, scope, textAtom(env, textForm(env, value)), falseAtom);
    return atomIsObject(variable);
}

bool qxCondition_static_ActionGroupExists(ClassClosure*, Atom statement, Atom scope, MethodEnv* env)
{
    using S = qdActionGroupExistsInstanceSlots;
    Atom value = side(env, statement, TAPESTRY_SLOT(S, type), TAPESTRY_SLOT(S, value), scope, nullObjectAtom);
    std::u16string reference = textForm(env, value);
    // Splits at the last dot, because the owner's reference may contain dots itself: "a.b.go"
    // gives owner "a.b" and group "go".
    size_t dot = reference.rfind(u'.');
    std::u16string group = dot == std::u16string::npos ? reference : reference.substr(dot + 1);
    // With no dot, or with the dot in first place, no owner is named and the scope's origin is
    // used: "go" and ".go" both ask the origin for the group "go".
    Atom owner = dot != std::u16string::npos && dot > 0 ? objectByReference(env, scope, reference.substr(0, dot), true)
                                                        : get(env, Member::qxScopeInfo_Origin, scope);
    // The owner is checked first, so an unresolved reference gives false and the method is not
    // called on it.
    return atomIsObject(owner)
        && atomToBoolean(call(env, Member::qxIObject_ActionGroupExists, owner, textAtom(env, group)));
}

bool qxCondition_static_IsDescendant(ClassClosure*, Atom statement, Atom scope, Atom eventInfo, MethodEnv* env)
{
    using S = qdIsDescendantInstanceSlots;
    auto idOf = [&](String* S::*type, const char* typeName, String* S::*target, const char* targetName) {
        // The event record is passed on here, so either side may name its object through a trigger
        // parameter.
        Atom reference = side(env, statement, type, typeName, target, targetName, scope, eventInfo);
        Atom object = objectByReference(env, scope, textForm(env, reference), false);
        return atomIsObject(object) ? textOf(env, get(env, Member::qxIObject_AbsoluteId, object)) : std::u16string();
    };
    std::u16string a = idOf(TAPESTRY_SLOT(S, typea), TAPESTRY_SLOT(S, targeta));
    std::u16string b = idOf(TAPESTRY_SLOT(S, typeb), TAPESTRY_SLOT(S, targetb));
    return a.find(b) != std::u16string::npos;
}

// Only "and", "or" and "compare" have a readable form. Groups call this method for each member and
// join the results; a nested group's text is inserted without brackets.
String* qxCondition_static_GetConditionString(ClassClosure* self, Atom statement, Atom scope, MethodEnv* env)
{
    std::u16string kind = nodeNameOf(env, statement);
    Atom phrases = classSlots<qxConditionClassSlots>(self)->m_oCondStrings;
    if (kind == u"and" || kind == u"or") {
        Atom members = fieldOf(env, statement, TAPESTRY_SLOT(qdConditionGroupInstanceSlots, conditionstatements));
        uint32_t count = isNothing(members) ? 0 : lengthOf(env, members);
        std::u16string text;
        for (uint32_t i = 0; i < count; ++i) {
            // The phrase goes before every member but the first, so three members get two phrases
            // and a single member gets none. It depends on the position alone, so a member that
            // renders as empty text still has its phrase.
            if (i)
                text += textOf(env, dynamicProperty(env, phrases, newText(env, kind)));
            text += units(qxCondition_static_GetConditionString(self, itemOf(env, members, i), scope, env));
        }
        return newText(env, text);
    }
    if (kind == u"compare") {
        using S = qdCompareInstanceSlots;
        String* op = textOrNull(env, fieldOf(env, statement, &S::operator_, "operator"));
        // The operator is tested for null before it serves as a key, and for presence before it is
        // read.
        Atom phrase = op && hasDynamicProperty(env, phrases, op) ? dynamicProperty(env, phrases, op) : undefinedAtom;
        // Both sides go through GetValueString, so the text shows the values at the time of the
        // call, not the references in the data.
        auto valueString = [&](String* S::*type, const char* typeName, String* S::*value, const char* valueName) {
            return units(
                qxCondition_static_GetValueString(self, textOrNull(env, fieldOf(env, statement, type, typeName)),
                    textOrNull(env, fieldOf(env, statement, value, valueName)), scope, env));
        };
        // Sides with the values 3 and 5 and the operator "lt" give "3 is less than 5"; the spaces
        // come from the phrase.
        return newText(env,
            valueString(TAPESTRY_SLOT(S, typea), TAPESTRY_SLOT(S, valuea)) + textOf(env, phrase)
                + valueString(TAPESTRY_SLOT(S, typeb), TAPESTRY_SLOT(S, valueb)));
    }
    // Other kinds, including "nand" and "nor", render as empty text rather than null, so the
    // recursive call above can append the result directly.
    return newText(env, u"");
}

String* qxCondition_static_GetValueString(ClassClosure*, String* kind, String* value, Atom scope, MethodEnv* env)
{
    // A value of this kind gets a fixed label, and the scope is not asked for it.
    if (units(kind) == u"property")
        return newText(env, "Correct Response");
    // Asks the scope directly instead of going through resolve, since no event record is available
    // here; "actparam" is therefore passed to the scope like any other kind.
    return newText(env, textOf(env, call(env, Member::qxScopeInfo_GetValue, scope, A(kind), A(value))));
}

} // namespace mvmplus::courseplayer::compiled
