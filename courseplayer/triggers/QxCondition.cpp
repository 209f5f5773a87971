// qxCondition: evaluates condition trees (groups, comparisons, text search, hit, state, variable
// and action-group tests, ancestry) in a scope, and renders a condition as readable text. Values
// compare by the VM's own operators.

#include "generated/courseplayer/triggers/qxCondition.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;

namespace {

// A value from a kind and a text: a trigger parameter of the event record for "actparam", else
// what the scope makes of it. Without an event record a trigger parameter has no value.
Atom resolve(MethodEnv* env, Atom kind, Atom text, Atom scope, Atom eventInfo)
{
    if (textOf(env, kind) == u"actparam")
        return atomIsObject(eventInfo) ? callMethod(env, eventInfo, "GetValue", { text }) : undefinedAtom;
    return callMethod(env, scope, "GetValue", { kind, text });
}

// The same from a value reference record; a missing record has no value.
Atom resolveRef(MethodEnv* env, Atom ref, Atom scope, Atom eventInfo)
{
    if (!atomIsObject(ref))
        return undefinedAtom;
    return resolve(env, getProperty(env, ref, "type"), getProperty(env, ref, "value"), scope, eventInfo);
}

// The text form of a value; a value without one (null or undefined) counts as the empty text.
std::u16string textForm(MethodEnv* env, Atom value) { return isNothing(value) ? std::u16string() : textOf(env, value); }

std::u16string lower(MethodEnv* env, const std::u16string& text)
{
    return textOf(env, callMethod(env, textAtom(env, text), "toLowerCase"));
}

Atom trimmed(MethodEnv* env, Atom text)
{
    return callMethod(env, courseClass(env, ClassNumber::qxUtils)->toAtom(), "Trim", { text });
}

bool evaluate(MethodEnv* env, ClassClosure* self, Atom statement, Atom scope, Atom eventInfo)
{
    return qxCondition_static_EvaluateStatement(self, statement, scope, eventInfo, env);
}

// A group's members in order until the result is settled: `stopOn` is the member result that
// settles it, `settled` the group's result then.
bool evaluateGroup(MethodEnv* env, ClassClosure* self, Atom group, Atom scope, Atom eventInfo, bool stopOn,
    bool settled, const char* article, const char* kind)
{
    Atom members = getProperty(env, group, "conditionstatements");
    uint32_t count = isNothing(members) ? 0 : lengthOf(env, members);
    if (count == 0) {
        trace(env, u"ERROR: Empty condition statements in " + u(article) + u" '" + u(kind) + u"' statement.");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (evaluate(env, self, itemOf(env, members, i), scope, eventInfo) == stopOn)
            return settled;
    return !settled;
}

// The object a reference value names, when it is a stage object (one that answers hit tests).
Atom stageObjectOf(MethodEnv* env, Atom reference, Atom scope)
{
    if (!isText(reference))
        return nullObjectAtom;
    Atom object = callMethod(env, scope, "GetObjectByReference", { reference, trueAtom });
    if (!atomIsObject(object) || optionalMember(env, object, "HitTestSlidePoint") == undefinedAtom)
        return nullObjectAtom;
    return object;
}

} // namespace

void qxCondition_classInit(ClassClosure* self, MethodEnv* env)
{
    const std::pair<const char*, const char*> constants[]
        = { { "TYPE_ACTION_PARAM", "actparam" }, { "STATEMENT_AND", "and" }, { "STATEMENT_OR", "or" },
              { "STATEMENT_NOR", "nor" }, { "STATEMENT_NAND", "nand" }, { "STATEMENT_COMPARE", "compare" },
              { "STATEMENT_HITTESTPOINT", "hittestpoint" }, { "STATEMENT_HASSLIDETEXT", "hasslidetext" },
              { "STATEMENT_IS_DESCENDANT", "isdescendant" }, { "STATEMENT_VAR_EXISTS", "varexists" },
              { "STATEMENT_STATE_EXISTS", "stateexists" }, { "STATEMENT_ACTIONGROUP_EXISTS", "actiongroupexists" },
              { "STATEMENT_CONTAINS_TEXT", "containstext" }, { "CORRECT_RESPONSE", "Correct Response" } };
    for (auto [name, value] : constants)
        initConstant(env, self, name, textAtom(env, value));
    Atom phrases = newPlainObject(env);
    const std::pair<const char*, const char*> table[] = { { "and", " and " }, { "or", " or " },
        { "lt", " is less than " }, { "gt", " is greater than " }, { "lte", " is less than or equal to " },
        { "gte", " is greater than or equal to " }, { "eq", " is equal to " }, { "iceq", " is equal to " },
        { "noteq", " is not equal to " }, { "icneq", " is not equal to " } };
    for (auto [key, phrase] : table)
        setProperty(env, phrases, key, textAtom(env, phrase));
    setProperty(env, self->toAtom(), "m_oCondStrings", phrases);
}

void qxCondition_constructor(BaseObject*, MethodEnv*) { }

bool qxCondition_static_EvaluateStatement(
    ClassClosure* self, Atom statement, Atom scope, Atom eventInfo, MethodEnv* env)
{
    std::u16string kind = textOf(env, getProperty(env, statement, "nodeName"));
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
    trace(env, u"UNKNONWN CONDITIONAL STATEMENT: " + kind);
    return false;
}

bool qxCondition_static_EvaluateAnd(ClassClosure* self, Atom group, Atom scope, Atom eventInfo, MethodEnv* env)
{
    return evaluateGroup(env, self, group, scope, eventInfo, false, false, "an", "and");
}

bool qxCondition_static_EvaluateOr(ClassClosure* self, Atom group, Atom scope, Atom eventInfo, MethodEnv* env)
{
    return evaluateGroup(env, self, group, scope, eventInfo, true, true, "an", "or");
}

bool qxCondition_static_EvaluateNand(ClassClosure* self, Atom group, Atom scope, Atom eventInfo, MethodEnv* env)
{
    return evaluateGroup(env, self, group, scope, eventInfo, false, true, "a", "nand");
}

bool qxCondition_static_EvaluateNor(ClassClosure* self, Atom group, Atom scope, Atom eventInfo, MethodEnv* env)
{
    return evaluateGroup(env, self, group, scope, eventInfo, true, false, "a", "nor");
}

bool qxCondition_static_EvaluateCompare(ClassClosure*, Atom statement, Atom scope, Atom eventInfo, MethodEnv* env)
{
    Atom a
        = resolve(env, getProperty(env, statement, "typea"), getProperty(env, statement, "valuea"), scope, eventInfo);
    Atom b
        = resolve(env, getProperty(env, statement, "typeb"), getProperty(env, statement, "valueb"), scope, eventInfo);
    if (isText(a) && isText(b)) {
        a = trimmed(env, a);
        b = trimmed(env, b);
    }
    std::u16string op = textOf(env, getProperty(env, statement, "operator"));
    if (op == u"lt")
        return tapestry::triggers::lessThan(a, b);
    if (op == u"gt")
        return tapestry::triggers::lessThan(b, a);
    if (op == u"lte")
        return lessOrEqual(a, b);
    if (op == u"gte")
        return lessOrEqual(b, a);
    if (op == u"eq") {
        if (!looseEquals(env, a, b))
            return false;
        // An empty text never equals a number, although abstract equality makes it 0.
        bool number = atomIsNumber(a) || atomIsNumber(b);
        return !(number && (textForm(env, a).empty() || textForm(env, b).empty()));
    }
    if (op == u"noteq")
        return !looseEquals(env, a, b);
    if (op == u"iceq" || op == u"icneq") {
        bool equal = lower(env, textForm(env, a)) == lower(env, textForm(env, b));
        return op == u"iceq" ? equal : !equal;
    }
    return false;
}

bool qxCondition_static_ContainsText(ClassClosure*, Atom statement, Atom scope, MethodEnv* env)
{
    std::u16string target
        = textForm(env, resolveRef(env, getProperty(env, statement, "targetref"), scope, nullObjectAtom));
    std::u16string search
        = textForm(env, resolveRef(env, getProperty(env, statement, "searchref"), scope, nullObjectAtom));
    if (!flag(env, statement, "casesensitive")) {
        target = lower(env, target);
        search = lower(env, search);
    }
    return target.find(search) != std::u16string::npos;
}

bool qxCondition_static_HitTestPoint(ClassClosure*, Atom statement, Atom scope, Atom eventInfo, MethodEnv* env)
{
    Atom object = stageObjectOf(env, resolveRef(env, getProperty(env, statement, "objref"), scope, eventInfo), scope);
    if (!atomIsObject(object))
        return false;
    int32_t x = doubleToInt32(toNumber(resolveRef(env, getProperty(env, statement, "xpos"), scope, eventInfo)));
    int32_t y = doubleToInt32(toNumber(resolveRef(env, getProperty(env, statement, "ypos"), scope, eventInfo)));
    return atomToBoolean(callMethod(env, object, "HitTestSlidePoint", { Ai(env, x), Ai(env, y) }));
}

bool qxCondition_static_StateExists(ClassClosure*, Atom statement, Atom scope, MethodEnv* env)
{
    Atom object
        = stageObjectOf(env, resolveRef(env, getProperty(env, statement, "objref"), scope, nullObjectAtom), scope);
    if (!atomIsObject(object))
        return false;
    Atom state = resolveRef(env, getProperty(env, statement, "stateref"), scope, nullObjectAtom);
    Atom name = isText(state) ? state : nullStringAtom;
    bool stateObject = optionalMember(env, object, "ContainsActionState") != undefinedAtom;
    return atomToBoolean(callMethod(env, object, stateObject ? "ContainsActionState" : "ContainsState", { name }));
}

bool qxCondition_static_VariableExists(ClassClosure*, Atom statement, Atom scope, MethodEnv* env)
{
    Atom value = resolve(
        env, getProperty(env, statement, "type"), getProperty(env, statement, "value"), scope, nullObjectAtom);
    Atom variable = callMethod(env, scope, "GetVariable", { textAtom(env, textForm(env, value)), falseAtom });
    return atomIsObject(variable);
}

bool qxCondition_static_ActionGroupExists(ClassClosure*, Atom statement, Atom scope, MethodEnv* env)
{
    Atom value = resolve(
        env, getProperty(env, statement, "type"), getProperty(env, statement, "value"), scope, nullObjectAtom);
    std::u16string reference = textForm(env, value);
    size_t dot = reference.rfind(u'.');
    std::u16string group = dot == std::u16string::npos ? reference : reference.substr(dot + 1);
    Atom owner = dot != std::u16string::npos && dot > 0
        ? callMethod(env, scope, "GetObjectByReference", { textAtom(env, reference.substr(0, dot)), trueAtom })
        : getProperty(env, scope, "Origin");
    return atomIsObject(owner) && atomToBoolean(callMethod(env, owner, "ActionGroupExists", { textAtom(env, group) }));
}

bool qxCondition_static_IsDescendant(ClassClosure*, Atom statement, Atom scope, Atom eventInfo, MethodEnv* env)
{
    auto idOf = [&](const char* type, const char* target) {
        Atom reference
            = resolve(env, getProperty(env, statement, type), getProperty(env, statement, target), scope, eventInfo);
        Atom object
            = callMethod(env, scope, "GetObjectByReference", { textAtom(env, textForm(env, reference)), falseAtom });
        return atomIsObject(object) ? textOf(env, getProperty(env, object, "AbsoluteId")) : std::u16string();
    };
    std::u16string a = idOf("typea", "targeta");
    std::u16string b = idOf("typeb", "targetb");
    return a.find(b) != std::u16string::npos;
}

String* qxCondition_static_GetConditionString(ClassClosure* self, Atom statement, Atom scope, MethodEnv* env)
{
    std::u16string kind = textOf(env, getProperty(env, statement, "nodeName"));
    Atom phrases = getProperty(env, self->toAtom(), "m_oCondStrings");
    if (kind == u"and" || kind == u"or") {
        Atom members = getProperty(env, statement, "conditionstatements");
        uint32_t count = isNothing(members) ? 0 : lengthOf(env, members);
        std::u16string text;
        for (uint32_t i = 0; i < count; ++i) {
            if (i)
                text += textOf(env, getPublicMember(env, phrases, newText(env, kind)));
            text += units(qxCondition_static_GetConditionString(self, itemOf(env, members, i), scope, env));
        }
        return newText(env, text);
    }
    if (kind == u"compare") {
        String* op = textOrNull(env, getProperty(env, statement, "operator"));
        Atom phrase = op && hasPublicMember(env, phrases, op) ? getPublicMember(env, phrases, op) : undefinedAtom;
        auto side = [&](const char* type, const char* value) {
            return units(qxCondition_static_GetValueString(self, textOrNull(env, getProperty(env, statement, type)),
                textOrNull(env, getProperty(env, statement, value)), scope, env));
        };
        return newText(env, side("typea", "valuea") + textOf(env, phrase) + side("typeb", "valueb"));
    }
    return newText(env, u"");
}

String* qxCondition_static_GetValueString(ClassClosure*, String* kind, String* value, Atom scope, MethodEnv* env)
{
    if (units(kind) == u"property")
        return newText(env, "Correct Response");
    return newText(env, textOf(env, callMethod(env, scope, "GetValue", { A(kind), A(value) })));
}

} // namespace mvmplus::courseplayer::compiled
