// Course variables: values held as text and read by type, the six operators of "adjustvar" with
// their 7-decimal rounding, and the manager that creates, finds, resets and resumes them.

#include "courseplayer/triggers/EngineBodies.h"
#include "courseplayer/triggers/ResumeText.h"
#include "generated/courseplayer/model/Ids/qdVariable.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Ids/qxVariable.h"
#include "generated/courseplayer/triggers/Ids/qxVariableEvent.h"
#include "generated/courseplayer/triggers/qxVariable.h"
#include "generated/courseplayer/triggers/qxVariableManager.h"
#include "runtime/foundation/containers/NumericRoutines.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;
using tapestry::EventDispatcherObject;

namespace {

std::u16string valueText(MethodEnv* env, BaseObject* variable)
{
    return textField(env, variable->toAtom(), "m_strValue");
}

void setValueText(MethodEnv* env, BaseObject* variable, const std::u16string& text)
{
    setField(env, variable, "m_strValue", textAtom(env, text));
}

void recomputeInitValue(MethodEnv* env, BaseObject* variable)
{
    bool initial = valueText(env, variable) == textField(env, variable->toAtom(), "m_strInitValue");
    setField(env, variable, "m_bInitValue", A(initial));
}

// Math.round(x * 10^7) / 10^7 as decimal text.
std::u16string rounded(MethodEnv* env, double x)
{
    return numberText(env, tapestry::roundHalfUp(x * 10000000) / 10000000);
}

double N(MethodEnv* env, const std::u16string& text) { return toNumber(textAtom(env, text)); }

double xmlVersion(MethodEnv* env)
{
    return toNumber(getProperty(env, courseClass(env, ClassNumber::qxUtils)->toAtom(), "XMLVersion"));
}

} // namespace

// ---- qxVariable ----

void qxVariable_classInit(ClassClosure* self, MethodEnv* env)
{
    const std::pair<const char*, const char*> constants[]
        = { { "VAR_TYPE_NUMBER", "number" }, { "VAR_TYPE_STRING", "string" }, { "VAR_TYPE_BOOLEAN", "boolean" },
              { "OPERATOR_ADD", "add" }, { "OPERATOR_SUB", "sub" }, { "OPERATOR_MULT", "mult" },
              { "OPERATOR_DIV", "div" }, { "OPERATOR_SET", "set" }, { "OPERATOR_TOGGLE", "toggle" } };
    for (auto [name, value] : constants)
        initConstant(env, self, name, textAtom(env, value));
}

void qxVariable_constructor(EventDispatcherObject* self, Atom data, Atom owner, bool, MethodEnv* env)
{
    constructBase(env, self, {});
    Atom value = textAtom(env, textField(env, data, "value"));
    setField(env, self, "m_bInitValue", trueAtom);
    setField(env, self, "m_strInitValue", value);
    setField(env, self, "m_strValue", value);
    setField(env, self, "m_strType", textAtom(env, textField(env, data, "type")));
    setField(env, self, "m_strId", textAtom(env, textField(env, data, "name")));
    setField(env, self, "m_nIndex", integerAtom(0));
    setField(env, self, "m_oObjectOwner", owner);
    setField(env, self, "m_strFullId", textAtom(env, ""));
    setField(env, self, "m_bResume", A(flag(env, data, "resume")));
}

bool qxVariable_Resume_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, self->toAtom(), "m_bResume");
}

String* qxVariable_AbsoluteId_get(EventDispatcherObject* self, MethodEnv* env)
{
    if (textField(env, self->toAtom(), "m_strFullId").empty()) {
        Atom owner = field(env, self, "m_oObjectOwner");
        std::u16string id
            = textOf(env, getProperty(env, owner, "AbsoluteId")) + u"." + textField(env, self->toAtom(), "m_strId");
        setField(env, self, "m_strFullId", textAtom(env, id));
    }
    return textOrNull(env, field(env, self, "m_strFullId"));
}

void qxVariable_Reset(EventDispatcherObject* self, MethodEnv* env)
{
    if (flag(env, self->toAtom(), "m_bInitValue"))
        return;
    setField(env, self, "m_strValue", field(env, self, "m_strInitValue"));
    setField(env, self, "m_bInitValue", trueAtom);
}

Atom qxVariable_Value_get(EventDispatcherObject* self, MethodEnv* env)
{
    std::u16string type = textField(env, self->toAtom(), "m_strType");
    Atom text = field(env, self, "m_strValue");
    if (type == u"string")
        return text;
    if (type == u"boolean")
        return A(textOf(env, text) == u"true");
    if (type == u"number")
        return num(env, parseFloatOf(env, textOrNull(env, text)));
    return undefinedAtom;
}

void qxVariable_Value_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    setValueText(env, self, textOf(env, value));
    recomputeInitValue(env, self);
}

void qxVariable_NotifyValueChanged(EventDispatcherObject* self, MethodEnv* env)
{
    Atom event = construct(env, ClassNumber::qxVariableEvent,
        { textAtom(env, "qx_evt_var_changed"), self->toAtom(), falseAtom, falseAtom });
    callMethod(env, self->toAtom(), "dispatchEvent", { event });
}

String* qxVariable_Type_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strType"));
}
void qxVariable_Type_set(EventDispatcherObject* self, String* value, MethodEnv* env)
{
    setField(env, self, "m_strType", A(value));
}
String* qxVariable_Id_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strId"));
}
void qxVariable_Id_set(EventDispatcherObject* self, String* value, MethodEnv* env)
{
    setField(env, self, "m_strId", A(value));
}
bool qxVariable_InitValue_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, self->toAtom(), "m_bInitValue");
}
int32_t qxVariable_Index_get(EventDispatcherObject* self, MethodEnv* env)
{
    return atomToInt32(field(env, self, "m_nIndex"));
}
void qxVariable_Index_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    setField(env, self, "m_nIndex", Ai(env, value));
}

void qxVariable_AdjustVar(EventDispatcherObject* self, String* operator_, String* value, bool bSilent, MethodEnv* env)
{
    std::u16string type = textField(env, self->toAtom(), "m_strType");
    std::u16string current = valueText(env, self);
    std::u16string old = current;
    if (type == u"number" && std::isnan(parseIntOf(env, newText(env, old))))
        old = u"0";
    std::u16string op = units(operator_);
    std::u16string operand = value ? units(value) : u"null";
    std::u16string next = current;
    bool number = type == u"number";
    if (op == u"set") {
        if (!value)
            return;
        next = operand;
    } else if (op == u"toggle")
        next = current == u"true" ? u"false" : u"true";
    else if (op == u"add" && number)
        next = rounded(env, N(env, current) + N(env, operand));
    else if (op == u"add" && type == u"string")
        next = current + operand;
    else if (op == u"sub" && number)
        next = rounded(env, N(env, current) - N(env, operand));
    else if (op == u"mult" && number)
        next = rounded(env, N(env, current) * N(env, operand));
    else if (op == u"div" && number)
        next = rounded(env, N(env, current) / N(env, operand));
    else
        return;
    setValueText(env, self, next);
    if (next == old || bSilent)
        return;
    recomputeInitValue(env, self);
    callMethod(env, self->toAtom(), "NotifyValueChanged");
}

void qxVariable_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    setField(env, self, "m_oObjectOwner", nullObjectAtom);
}

// ---- qxVariableManager ----

void qxVariableManager_classInit(ClassClosure*, MethodEnv*) { }

void qxVariableManager_constructor(EventDispatcherObject* self, Atom data, Atom owner, MethodEnv* env)
{
    constructBase(env, self, {});
    setField(env, self, "m_vectVariableData", data);
    setField(env, self, "m_arrVariables", nullObjectAtom);
    setField(env, self, "m_listVariables", nullObjectAtom);
    setField(env, self, "m_bVariablesCreated", falseAtom);
    setField(env, self, "m_oObjectOwner", owner);
}

namespace {

void enter(MethodEnv* env, BaseObject* manager, Atom variable)
{
    Atom list = field(env, manager, "m_arrVariables");
    setProperty(env, variable, "Index", integerAtom(static_cast<int32_t>(lengthOf(env, list))));
    push(env, list, variable);
    setPublicMember(env, field(env, manager, "m_listVariables"),
        atomToString(env->core(), getProperty(env, variable, "Id")), variable);
}

} // namespace

ArrayObject* qxVariableManager_GetVariableList(EventDispatcherObject* self, MethodEnv* env)
{
    return objectOf<ArrayObject>(field(env, self, "m_arrVariables"));
}

void qxVariableManager_InitVariables(EventDispatcherObject* self, MethodEnv* env)
{
    if (flag(env, self->toAtom(), "m_bVariablesCreated"))
        return;
    setField(env, self, "m_arrVariables", newArray(env));
    setField(env, self, "m_listVariables", newPlainObject(env));
    Atom declarations = field(env, self, "m_vectVariableData");
    uint32_t count = isNothing(declarations) ? 0 : lengthOf(env, declarations);
    for (uint32_t i = 0; i < count; ++i) {
        Atom variable = construct(env, ClassNumber::qxVariable,
            { itemOf(env, declarations, i), field(env, self, "m_oObjectOwner"), trueAtom });
        enter(env, self, variable);
    }
    setField(env, self, "m_bVariablesCreated", trueAtom);
}

void qxVariableManager_ResetVariables(EventDispatcherObject* self, MethodEnv* env)
{
    Atom list = field(env, self, "m_arrVariables");
    uint32_t count = lengthOf(env, list);
    for (uint32_t i = 0; i < count; ++i)
        callMethod(env, itemOf(env, list, i), "Reset");
}

namespace {

Atom newDeclaration(MethodEnv* env, String* name, String* type, String* value, bool resume)
{
    Atom data = construct(env, ClassNumber::qdVariable, {});
    setProperty(env, data, "name", A(name));
    setProperty(env, data, "type", A(type));
    setProperty(env, data, "value", A(value));
    setProperty(env, data, "resume", A(resume));
    return data;
}

} // namespace

EventDispatcherObject* addVariableOfClass(EventDispatcherObject* self, uint32_t number, String* name, String* type,
    String* value, bool resume, MethodEnv* env)
{
    if (isNothing(field(env, self, "m_arrVariables"))) {
        setField(env, self, "m_arrVariables", newArray(env));
        setField(env, self, "m_listVariables", newPlainObject(env));
    }
    Atom data = newDeclaration(env, name, type, value, resume);
    Atom variable = construct(env, number, { data, field(env, self, "m_oObjectOwner"), trueAtom });
    enter(env, self, variable);
    return objectOf<EventDispatcherObject>(variable);
}

EventDispatcherObject* qxVariableManager_AddVariable(
    EventDispatcherObject* self, String* name, String* type, String* value, bool resume, MethodEnv* env)
{
    return addVariableOfClass(self, ClassNumber::qxVariable, name, type, value, resume, env);
}

EventDispatcherObject* qxVariableManager_GetVariable(EventDispatcherObject* self, String* name, MethodEnv* env)
{
    Atom map = field(env, self, "m_listVariables");
    String* key = name ? name : newText(env, "null");
    if (!hasPublicMember(env, map, key))
        return nullptr;
    return objectOf<EventDispatcherObject>(getPublicMember(env, map, key));
}

String* qxVariableManager_GetResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom list = field(env, self, "m_arrVariables");
    uint32_t count = lengthOf(env, list);
    double version = xmlVersion(env);
    std::u16string flags;
    std::u16string chunks;
    int32_t digit = 0;
    int32_t bits = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom variable = itemOf(env, list, i);
        if (!flag(env, variable, "Resume"))
            continue;
        std::u16string type = textField(env, variable, "Type");
        if (type == u"boolean") {
            if (atomToBoolean(getProperty(env, variable, "Value")))
                digit |= 1 << bits;
            if (++bits == 6) {
                flags += unsignedDigits(digit);
                digit = 0;
                bits = 0;
            }
        } else if (type == u"number")
            chunks += createChunk(signedDigits(atomToInt32(getProperty(env, variable, "Value"))));
        else if (type == u"string") {
            if (version >= 3 && flag(env, variable, "InitValue"))
                chunks += createChunk(u"^");
            else
                chunks += createChunk(encodeVariableText(textField(env, variable, "m_strValue"), version));
        }
    }
    if (bits > 0)
        flags += unsignedDigits(digit);
    return newText(env, createChunk(flags) + chunks);
}

String* qxVariableManager_SetResumeData(EventDispatcherObject* self, String* text, MethodEnv* env)
{
    Atom list = field(env, self, "m_arrVariables");
    uint32_t count = lengthOf(env, list);
    std::vector<Atom> resumed;
    std::vector<VariableKind> kinds;
    for (uint32_t i = 0; i < count; ++i) {
        Atom variable = itemOf(env, list, i);
        if (!flag(env, variable, "Resume"))
            continue;
        std::u16string type = textField(env, variable, "Type");
        resumed.push_back(variable);
        kinds.push_back(type == u"boolean" ? VariableKind::Boolean
                : type == u"number"        ? VariableKind::Number
                : type == u"string"        ? VariableKind::String
                                           : VariableKind::Other);
    }
    std::u16string source = units(text);
    if (source.empty())
        return newText(env, u"");
    RestoredVariables restored = readVariableResume(source, kinds, xmlVersion(env));
    for (size_t i = 0; i < restored.values.size(); ++i) {
        const RestoredValue& value = restored.values[i];
        switch (value.kind) {
        case RestoredValue::Kind::Boolean:
            setProperty(env, resumed[i], "Value", A(value.flag));
            break;
        case RestoredValue::Kind::Number:
            setProperty(env, resumed[i], "Value", Ai(env, value.number));
            break;
        case RestoredValue::Kind::Text:
            setProperty(env, resumed[i], "Value", textAtom(env, value.text));
            break;
        case RestoredValue::Kind::Reset:
            callMethod(env, resumed[i], "Reset");
            break;
        case RestoredValue::Kind::None:
            break;
        }
    }
    return newText(env, restored.remainder);
}

String* qxVariableManager_EncodeString(EventDispatcherObject*, String* text, MethodEnv* env)
{
    return newText(env, encodeVariableText(units(text), xmlVersion(env)));
}

String* qxVariableManager_DecodeString(EventDispatcherObject*, String* text, MethodEnv* env)
{
    return newText(env, decodeVariableText(units(text), xmlVersion(env)));
}

bool qxVariableManager_StoreResume(EventDispatcherObject* self, MethodEnv* env)
{
    Atom list = field(env, self, "m_arrVariables");
    uint32_t count = lengthOf(env, list);
    for (uint32_t i = 0; i < count; ++i)
        if (!flag(env, itemOf(env, list, i), "InitValue"))
            return true;
    return false;
}

void qxVariableManager_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    setField(env, self, "m_vectVariableData", nullObjectAtom);
    Atom list = field(env, self, "m_arrVariables");
    uint32_t count = lengthOf(env, list);
    for (uint32_t i = 0; i < count; ++i) {
        callMethod(env, itemOf(env, list, i), "Destroy");
        atomObject(list)->setUintProperty(i, nullObjectAtom);
    }
    setField(env, self, "m_arrVariables", nullObjectAtom);
    setField(env, self, "m_listVariables", nullObjectAtom);
    setField(env, self, "m_oObjectOwner", nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
