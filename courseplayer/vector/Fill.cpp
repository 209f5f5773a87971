// qxFill: a solid colour or the parallel lists of a gradient (colours, alphas, stops) with its type
// and rotation, made from constructor arguments or read from a course-data fill record.

#include "courseplayer/model/DataReading.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "generated/courseplayer/vector/Scripts.h"
#include "generated/courseplayer/vector/Slots/qxFill.h"
#include "generated/courseplayer/vector/qxFill.h"
#include "runtime/api/natives/MatrixClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <limits>
#include <numbers>

namespace mvmplus::courseplayer::compiled {

namespace {

// The script's null-reference error (TypeError 1009).
constexpr int32_t kFillNullAccess = 1009;

namespace tr = tapestry::triggers;
using tapestry::model::instanceSlots;
using tapestry::model::storeObject;
using tapestry::model::storeString;

qxFillInstanceSlots* courseFillSlots(BaseObject* self, MethodEnv* env)
{
    return instanceSlots<qxFillInstanceSlots>(self, env);
}

ArrayObject* newFillList(MethodEnv* env) { return static_cast<ArrayObject*>(atomObject(tr::newArray(env))); }

void freshFillLists(BaseObject* self, MethodEnv* env)
{
    storeObject(self, &courseFillSlots(self, env)->m_arrColors, newFillList(env));
    storeObject(self, &courseFillSlots(self, env)->m_arrAlphas, newFillList(env));
    storeObject(self, &courseFillSlots(self, env)->m_arrStops, newFillList(env));
}

Atom fillListAtom(ArrayObject* list) { return list ? list->toAtom() : nullObjectAtom; }

// A public member of a record; a null or undefined record is the script's null-reference error.
Atom recordMember(MethodEnv* env, Atom record, const char* name)
{
    if (tr::isNothing(record))
        env->toplevel()->throwTypeError(kFillNullAccess);
    return tr::getProperty(env, record, name);
}

} // namespace

void script_qxFill_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxFill, ClassNumber::qxArt });
}

void qxFill_classInit(ClassClosure*, MethodEnv*) { }

void qxFill_constructor(BaseObject* self, Atom* rest, uint32_t restCount, MethodEnv* env)
{
    qxFillInstanceSlots* f = courseFillSlots(self, env);
    f->m_nRotation = 0;
    f->m_nRadians = 0;
    storeString(self, &f->m_strType, env->core()->internConstantString("linear"));
    freshFillLists(self, env);
    if (restCount == 0)
        return;
    qxFill_Rotation_set(self, 90, env);
    if (restCount == 1) {
        tr::push(env, fillListAtom(courseFillSlots(self, env)->m_arrColors), rest[0]);
        tr::push(env, fillListAtom(courseFillSlots(self, env)->m_arrAlphas), tr::num(env, 1));
        tr::push(env, fillListAtom(courseFillSlots(self, env)->m_arrStops), tr::num(env, 0));
        return;
    }
    // Triples of colour, alpha and stop; a member missing from the last triple is undefined.
    for (uint32_t i = 0; i < restCount; i += 3) {
        tr::push(env, fillListAtom(courseFillSlots(self, env)->m_arrColors), rest[i]);
        tr::push(env, fillListAtom(courseFillSlots(self, env)->m_arrAlphas),
            i + 1 < restCount ? rest[i + 1] : undefinedAtom);
        tr::push(
            env, fillListAtom(courseFillSlots(self, env)->m_arrStops), i + 2 < restCount ? rest[i + 2] : undefinedAtom);
    }
}

int32_t qxFill_Color_get(BaseObject* self, MethodEnv* env)
{
    Atom colors = fillListAtom(courseFillSlots(self, env)->m_arrColors);
    if (tr::isNothing(colors) || tr::lengthOf(env, colors) == 0)
        return 0;
    return doubleToInt32(tr::toNumber(tr::itemOf(env, colors, 0)));
}

double qxFill_Alpha_get(BaseObject* self, MethodEnv* env)
{
    Atom alphas = fillListAtom(courseFillSlots(self, env)->m_arrAlphas);
    if (tr::isNothing(alphas) || tr::lengthOf(env, alphas) == 0)
        return std::numeric_limits<double>::quiet_NaN();
    return tr::toNumber(tr::itemOf(env, alphas, 0));
}

ArrayObject* qxFill_Colors_get(BaseObject* self, MethodEnv* env) { return courseFillSlots(self, env)->m_arrColors; }

void qxFill_Colors_set(BaseObject* self, ArrayObject* value, MethodEnv* env)
{
    storeObject(self, &courseFillSlots(self, env)->m_arrColors, value);
}

ArrayObject* qxFill_Alphas_get(BaseObject* self, MethodEnv* env) { return courseFillSlots(self, env)->m_arrAlphas; }

void qxFill_Alphas_set(BaseObject* self, ArrayObject* value, MethodEnv* env)
{
    storeObject(self, &courseFillSlots(self, env)->m_arrAlphas, value);
}

ArrayObject* qxFill_Stops_get(BaseObject* self, MethodEnv* env) { return courseFillSlots(self, env)->m_arrStops; }

void qxFill_Stops_set(BaseObject* self, ArrayObject* value, MethodEnv* env)
{
    storeObject(self, &courseFillSlots(self, env)->m_arrStops, value);
}

int32_t qxFill_Rotation_get(BaseObject* self, MethodEnv* env) { return courseFillSlots(self, env)->m_nRotation; }

void qxFill_Rotation_set(BaseObject* self, int32_t value, MethodEnv* env)
{
    courseFillSlots(self, env)->m_nRotation = value;
    courseFillSlots(self, env)->m_nRadians = value * std::numbers::pi * 2 / 360;
}

String* qxFill_Type_get(BaseObject* self, MethodEnv* env) { return courseFillSlots(self, env)->m_strType; }

void qxFill_Type_set(BaseObject* self, String* value, MethodEnv* env)
{
    storeString(self, &courseFillSlots(self, env)->m_strType, value);
}

tapestry::MatrixObject* qxFill_GetMatrix(
    BaseObject* self, double x, double y, double width, double height, MethodEnv* env)
{
    Atom matrix = tr::constructClass(
        env, static_cast<ClassClosure*>(atomObject(tr::definition(env, "lumen.geom", "Matrix"))), {});
    // The box's position comes last in the gradient box.
    tr::callMethod(env, matrix, "createGradientBox",
        { tr::num(env, width), tr::num(env, height), tr::num(env, courseFillSlots(self, env)->m_nRadians),
            tr::num(env, x), tr::num(env, y) });
    return static_cast<tapestry::MatrixObject*>(atomObject(matrix));
}

void qxFill_SetFillData(BaseObject* self, Atom fill, MethodEnv* env)
{
    Atom type = recordMember(env, fill, "type");
    Atom rotation = recordMember(env, fill, "rotation");
    Atom colors = recordMember(env, fill, "colors");
    storeString(self, &courseFillSlots(self, env)->m_strType,
        tr::isNothing(type) ? nullptr : tr::newText(env, tr::textOf(env, type)));
    qxFill_Rotation_set(self, doubleToInt32(tr::toNumber(rotation)), env);
    freshFillLists(self, env);
    if (tr::isNothing(colors))
        env->toplevel()->throwTypeError(kFillNullAccess);
    uint32_t count = tr::lengthOf(env, colors);
    for (uint32_t i = 0; i < count; ++i) {
        Atom stop = tr::itemOf(env, colors, i);
        // The colour text by the script's number conversion: decimal, or hexadecimal after "0x".
        Atom rgb = recordMember(env, stop, "rgb");
        double colour = tr::isNothing(rgb) ? 0 : tapestry::model::readNumber(tr::newText(env, tr::textOf(env, rgb)));
        double alpha = tr::toNumber(recordMember(env, stop, "alpha")) / 100;
        int32_t ratio = doubleToInt32(tr::toNumber(recordMember(env, stop, "stop")));
        tr::push(
            env, fillListAtom(courseFillSlots(self, env)->m_arrColors), intAtom(env->core(), doubleToInt32(colour)));
        tr::push(env, fillListAtom(courseFillSlots(self, env)->m_arrAlphas), tr::num(env, alpha));
        tr::push(env, fillListAtom(courseFillSlots(self, env)->m_arrStops), intAtom(env->core(), ratio));
    }
}

} // namespace mvmplus::courseplayer::compiled
