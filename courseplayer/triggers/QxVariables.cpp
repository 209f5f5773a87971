// Course variables: values held as text and read by type, the six operators of "adjustvar" with
// their 7-decimal rounding, and the manager that creates, finds, resets and resumes them.

#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/ResumeText.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/courseplayer/model/Ids/qdVariable.h"
#include "generated/courseplayer/model/Slots/qdVariable.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Ids/qxVariable.h"
#include "generated/courseplayer/triggers/Ids/qxVariableEvent.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxVariable.h"
#include "generated/courseplayer/triggers/Slots/qxVariableManager.h"
#include "generated/courseplayer/triggers/qxVariable.h"
#include "generated/courseplayer/triggers/qxVariableManager.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/vm/builtins/ArrayObject.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using tapestry::EventDispatcherObject;
using tapestry::triggers::createChunk;
using tapestry::triggers::decodeVariableText;
using tapestry::triggers::encodeVariableText;
using tapestry::triggers::readVariableResume;
using tapestry::triggers::RestoredValue;
using tapestry::triggers::RestoredVariables;
using tapestry::triggers::signedDigits;
using tapestry::triggers::unsignedDigits;
using tapestry::triggers::VariableKind;
namespace P = mvmplus::api::Member;

namespace {

qxVariableInstanceSlots* variableOf(MethodEnv* env, BaseObject* variable)
{
    return slots<qxVariableInstanceSlots>(env, variable);
}

std::u16string plainText(String* text) { return text ? units(text) : std::u16string(); }

std::u16string valueText(MethodEnv* env, BaseObject* variable)
{
    return plainText(variableOf(env, variable)->m_strValue);
}

void setValueText(MethodEnv* env, BaseObject* variable, const std::u16string& text)
{
    store(variable, &variableOf(env, variable)->m_strValue, newText(env, text));
}

void recomputeInitValue(MethodEnv* env, BaseObject* variable)
{
    auto* s = variableOf(env, variable);
    s->m_bInitValue = valueText(env, variable) == plainText(s->m_strInitValue);
}

// Math.round(x * 10^7) / 10^7 as decimal text.
std::u16string rounded(MethodEnv* env, double x)
{
    return numberText(env, tapestry::roundHalfUp(x * 10000000) / 10000000);
}

double N(MethodEnv* env, const std::u16string& text) { return toNumber(textAtom(env, text)); }

double xmlVersion(MethodEnv* env) { return statics<qxUtilsClassSlots>(env)->XMLVersion; }

} // namespace

// ---- qxVariable ----

void qxVariable_classInit(ClassClosure* self, MethodEnv* env)
{
    using S = qxVariableClassSlots;
    const std::pair<String * S::*, const char*> constants[]
        = { { &S::VAR_TYPE_NUMBER, "number" }, { &S::VAR_TYPE_STRING, "string" }, { &S::VAR_TYPE_BOOLEAN, "boolean" },
              { &S::OPERATOR_ADD, "add" }, { &S::OPERATOR_SUB, "sub" }, { &S::OPERATOR_MULT, "mult" },
              { &S::OPERATOR_DIV, "div" }, { &S::OPERATOR_SET, "set" }, { &S::OPERATOR_TOGGLE, "toggle" } };
    for (auto [constant, value] : constants)
        store(self, &(classSlots<S>(self)->*constant), newText(env, value));
}

// The declaration record: name, type, initial value and whether the value is resumed.
void qxVariable_constructor(EventDispatcherObject* self, Atom data, Atom owner, bool, MethodEnv* env)
{
    constructBase(env, self, {});
    auto* declaration = slotsOf<qdVariableInstanceSlots>(env, data);
    String* value = newText(env, plainText(declaration->value));
    auto* s = variableOf(env, self);
    s->m_bInitValue = true;
    store(self, &s->m_strInitValue, value);
    store(self, &s->m_strValue, value);
    store(self, &s->m_strType, newText(env, plainText(declaration->type)));
    store(self, &s->m_strId, newText(env, plainText(declaration->name)));
    s->m_nIndex = 0;
    store(self, &s->m_oObjectOwner, objectSlotValue(owner));
    store(self, &s->m_strFullId, newText(env, ""));
    s->m_bResume = declaration->resume;
}

bool qxVariable_Resume_get(EventDispatcherObject* self, MethodEnv* env) { return variableOf(env, self)->m_bResume; }

String* qxVariable_AbsoluteId_get(EventDispatcherObject* self, MethodEnv* env)
{
    auto* s = variableOf(env, self);
    if (plainText(s->m_strFullId).empty()) {
        std::u16string id
            = textOf(env, get(env, Member::qxIObject_AbsoluteId, s->m_oObjectOwner)) + u"." + plainText(s->m_strId);
        store(self, &s->m_strFullId, newText(env, id));
    }
    return s->m_strFullId;
}

void qxVariable_Reset(EventDispatcherObject* self, MethodEnv* env)
{
    auto* s = variableOf(env, self);
    if (s->m_bInitValue)
        return;
    store(self, &s->m_strValue, s->m_strInitValue);
    s->m_bInitValue = true;
}

Atom qxVariable_Value_get(EventDispatcherObject* self, MethodEnv* env)
{
    auto* s = variableOf(env, self);
    std::u16string type = plainText(s->m_strType);
    Atom text = A(s->m_strValue);
    if (type == u"string")
        return text;
    if (type == u"boolean")
        return A(textOf(env, text) == u"true");
    if (type == u"number")
        return num(env, parseFloatOf(env, s->m_strValue));
    return undefinedAtom;
}

void qxVariable_Value_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    setValueText(env, self, textOf(env, value));
    recomputeInitValue(env, self);
}

void qxVariable_NotifyValueChanged(EventDispatcherObject* self, MethodEnv* env)
{
    Atom event = construct(
        env, Type::qxVariableEvent, textAtom(env, "qx_evt_var_changed"), self->toAtom(), falseAtom, falseAtom);
    call(env, P::EventDispatcher_dispatchEvent, self->toAtom(), event);
}

String* qxVariable_Type_get(EventDispatcherObject* self, MethodEnv* env) { return variableOf(env, self)->m_strType; }
void qxVariable_Type_set(EventDispatcherObject* self, String* value, MethodEnv* env)
{
    store(self, &variableOf(env, self)->m_strType, value);
}
String* qxVariable_Id_get(EventDispatcherObject* self, MethodEnv* env) { return variableOf(env, self)->m_strId; }
void qxVariable_Id_set(EventDispatcherObject* self, String* value, MethodEnv* env)
{
    store(self, &variableOf(env, self)->m_strId, value);
}
bool qxVariable_InitValue_get(EventDispatcherObject* self, MethodEnv* env)
{
    return variableOf(env, self)->m_bInitValue;
}
int32_t qxVariable_Index_get(EventDispatcherObject* self, MethodEnv* env) { return variableOf(env, self)->m_nIndex; }
void qxVariable_Index_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    variableOf(env, self)->m_nIndex = value;
}

void qxVariable_AdjustVar(EventDispatcherObject* self, String* operator_, String* value, bool bSilent, MethodEnv* env)
{
    std::u16string type = plainText(variableOf(env, self)->m_strType);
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
    call(env, Member::qxVariable_NotifyValueChanged, self->toAtom());
}

void qxVariable_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    store(self, &variableOf(env, self)->m_oObjectOwner, nullObjectAtom);
}

// ---- qxVariableManager ----

namespace {

qxVariableManagerInstanceSlots* managerOf(MethodEnv* env, BaseObject* manager)
{
    return slots<qxVariableManagerInstanceSlots>(env, manager);
}

// The manager's variables: the list in order, and the map by id (the data names them).
void enter(MethodEnv* env, BaseObject* manager, Atom variable)
{
    auto* s = managerOf(env, manager);
    Atom list = A(s->m_arrVariables);
    set(env, Member::qxVariable_Index, variable, Ai(env, static_cast<int32_t>(lengthOf(env, list))));
    push(env, list, variable);
    setDynamicProperty(
        env, s->m_listVariables, atomToString(env->core(), get(env, Member::qxVariable_Id, variable)), variable);
}

// A variable's type, the empty text for none.
std::u16string typeOf(MethodEnv* env, Atom variable)
{
    Atom type = get(env, Member::qxVariable_Type, variable);
    return isNothing(type) ? std::u16string() : textOf(env, type);
}

// The list of the manager's variables as atoms (each a qxVariable, which the manager made).
Atom variableList(MethodEnv* env, BaseObject* manager) { return A(managerOf(env, manager)->m_arrVariables); }

void freshLists(MethodEnv* env, BaseObject* manager)
{
    auto* s = managerOf(env, manager);
    store(manager, &s->m_arrVariables, newArray(env));
    store(manager, &s->m_listVariables, newPlainObject(env));
}

} // namespace

void qxVariableManager_classInit(ClassClosure*, MethodEnv*) { }

void qxVariableManager_constructor(EventDispatcherObject* self, Atom data, Atom owner, MethodEnv* env)
{
    constructBase(env, self, {});
    auto* s = managerOf(env, self);
    store(self, &s->m_vectVariableData, objectSlotValue(data));
    store(self, &s->m_arrVariables, nullObjectAtom);
    store(self, &s->m_listVariables, nullObjectAtom);
    s->m_bVariablesCreated = false;
    store(self, &s->m_oObjectOwner, objectSlotValue(owner));
}

ArrayObject* qxVariableManager_GetVariableList(EventDispatcherObject* self, MethodEnv* env)
{
    return managerOf(env, self)->m_arrVariables;
}

void qxVariableManager_InitVariables(EventDispatcherObject* self, MethodEnv* env)
{
    auto* s = managerOf(env, self);
    if (s->m_bVariablesCreated)
        return;
    freshLists(env, self);
    Atom declarations = s->m_vectVariableData;
    uint32_t count = isNothing(declarations) ? 0 : lengthOf(env, declarations);
    for (uint32_t i = 0; i < count; ++i) {
        Atom variable = construct(
            env, Type::qxVariable, itemOf(env, declarations, i), managerOf(env, self)->m_oObjectOwner, trueAtom);
        enter(env, self, variable);
    }
    managerOf(env, self)->m_bVariablesCreated = true;
}

void qxVariableManager_ResetVariables(EventDispatcherObject* self, MethodEnv* env)
{
    Atom list = variableList(env, self);
    uint32_t count = lengthOf(env, list);
    for (uint32_t i = 0; i < count; ++i)
        call(env, Member::qxVariable_Reset, itemOf(env, list, i));
}

namespace {

Atom newDeclaration(MethodEnv* env, String* name, String* type, String* value, bool resume)
{
    Atom data = construct(env, Type::qdVariable);
    BaseObject* record = atomObject(data);
    auto* s = slotsOf<qdVariableInstanceSlots>(env, data);
    store(record, &s->name, name);
    store(record, &s->type, type);
    store(record, &s->value, value);
    s->resume = resume;
    return data;
}

} // namespace

EventDispatcherObject* addVariableOfClass(EventDispatcherObject* self, uint32_t number, String* name, String* type,
    String* value, bool resume, MethodEnv* env)
{
    if (!managerOf(env, self)->m_arrVariables)
        freshLists(env, self);
    Atom data = newDeclaration(env, name, type, value, resume);
    Atom variable = construct(env, number, { data, managerOf(env, self)->m_oObjectOwner, trueAtom });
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
    Atom map = managerOf(env, self)->m_listVariables;
    String* key = name ? name : newText(env, "null");
    if (!hasDynamicProperty(env, map, key))
        return nullptr;
    return objectOf<EventDispatcherObject>(dynamicProperty(env, map, key));
}

String* qxVariableManager_GetResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom list = variableList(env, self);
    uint32_t count = lengthOf(env, list);
    double version = xmlVersion(env);
    std::u16string flags;
    std::u16string chunks;
    int32_t digit = 0;
    int32_t bits = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom variable = itemOf(env, list, i);
        if (!atomToBoolean(get(env, Member::qxVariable_Resume, variable)))
            continue;
        std::u16string type = typeOf(env, variable);
        if (type == u"boolean") {
            if (atomToBoolean(get(env, Member::qxVariable_Value, variable)))
                digit |= 1 << bits;
            if (++bits == 6) {
                flags += unsignedDigits(digit);
                digit = 0;
                bits = 0;
            }
        } else if (type == u"number")
            chunks += createChunk(signedDigits(atomToInt32(get(env, Member::qxVariable_Value, variable))));
        else if (type == u"string") {
            if (version >= 3 && atomToBoolean(get(env, Member::qxVariable_InitValue, variable)))
                chunks += createChunk(u"^");
            else
                chunks += createChunk(encodeVariableText(
                    plainText(slotsOf<qxVariableInstanceSlots>(env, variable)->m_strValue), version));
        }
    }
    if (bits > 0)
        flags += unsignedDigits(digit);
    return newText(env, createChunk(flags) + chunks);
}

String* qxVariableManager_SetResumeData(EventDispatcherObject* self, String* text, MethodEnv* env)
{
    Atom list = variableList(env, self);
    uint32_t count = lengthOf(env, list);
    std::vector<Atom> resumed;
    std::vector<VariableKind> kinds;
    for (uint32_t i = 0; i < count; ++i) {
        Atom variable = itemOf(env, list, i);
        if (!atomToBoolean(get(env, Member::qxVariable_Resume, variable)))
            continue;
        std::u16string type = typeOf(env, variable);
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
            set(env, Member::qxVariable_Value, resumed[i], A(value.flag));
            break;
        case RestoredValue::Kind::Number:
            set(env, Member::qxVariable_Value, resumed[i], Ai(env, value.number));
            break;
        case RestoredValue::Kind::Text:
            set(env, Member::qxVariable_Value, resumed[i], textAtom(env, value.text));
            break;
        case RestoredValue::Kind::Reset:
            call(env, Member::qxVariable_Reset, resumed[i]);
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
    Atom list = variableList(env, self);
    uint32_t count = lengthOf(env, list);
    for (uint32_t i = 0; i < count; ++i)
        if (!atomToBoolean(get(env, Member::qxVariable_InitValue, itemOf(env, list, i))))
            return true;
    return false;
}

void qxVariableManager_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    auto* s = managerOf(env, self);
    store(self, &s->m_vectVariableData, nullObjectAtom);
    Atom list = A(s->m_arrVariables);
    uint32_t count = lengthOf(env, list);
    for (uint32_t i = 0; i < count; ++i) {
        call(env, Member::qxVariable_Destroy, itemOf(env, list, i));
        atomObject(list)->setUintProperty(i, nullObjectAtom);
    }
    s = managerOf(env, self);
    store(self, &s->m_arrVariables, nullObjectAtom);
    store(self, &s->m_listVariables, nullObjectAtom);
    store(self, &s->m_oObjectOwner, nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
