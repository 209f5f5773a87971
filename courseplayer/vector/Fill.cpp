// qxFill: a solid colour or the parallel lists of a gradient (colours, alphas, stops) with its type
// and rotation, made from constructor arguments or read from a course-data fill record.

#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/model/DataReading.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/courseplayer/model/Ids/qdColorStop.h"
#include "generated/courseplayer/model/Ids/qdFill.h"
#include "generated/courseplayer/model/Slots/qdColorStop.h"
#include "generated/courseplayer/model/Slots/qdFill.h"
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

namespace kit = tapestry::kit;
using tapestry::kit::storeObject;
using tapestry::kit::storeString;

qxFillInstanceSlots* courseFillSlots(BaseObject* self, MethodEnv* env)
{
    return tapestry::kit::slots<qxFillInstanceSlots>(env, self);
}

ArrayObject* newFillList(MethodEnv* env) { return static_cast<ArrayObject*>(atomObject(kit::newArray(env))); }

// The three lists are parallel: entry i of each describes the same gradient stop, so they are
// replaced together. New arrays are made instead of emptying the old ones, so a list that a getter
// handed out earlier keeps its content.
void freshFillLists(BaseObject* self, MethodEnv* env)
{
    storeObject(self, &courseFillSlots(self, env)->m_arrColors, newFillList(env));
    storeObject(self, &courseFillSlots(self, env)->m_arrAlphas, newFillList(env));
    storeObject(self, &courseFillSlots(self, env)->m_arrStops, newFillList(env));
}

// Turns a null list pointer into the null atom, which the getters below can test with isNothing.
Atom fillListAtom(ArrayObject* list) { return list ? list->toAtom() : nullObjectAtom; }

} // namespace

void script_qxFill_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxFill, ClassNumber::qxArt });
}

void qxFill_classInit(ClassClosure*, MethodEnv*) { }

// Takes a variable number of arguments. None leaves empty lists and rotation 0, one is a solid
// colour, and more are read as triples. For example (c1, 1, 0, c2, 0.5, 255) gives the colours c1
// and c2, the alphas 1 and 0.5, and the stops 0 and 255.
void qxFill_constructor(BaseObject* self, Atom* rest, uint32_t restCount, MethodEnv* env)
{
    qxFillInstanceSlots* f = courseFillSlots(self, env);
    f->m_nRotation = 0;
    f->m_nRadians = 0;
    storeString(self, &f->m_strType, env->core()->internConstantString("linear"));
    freshFillLists(self, env);
    if (restCount == 0)
        return;
    // Any fill made with arguments starts at 90 degrees, a solid one included. Going through the
    // setter keeps the radians in step with the degrees.
    qxFill_Rotation_set(self, 90, env);
    if (restCount == 1) {
        kit::push(env, fillListAtom(courseFillSlots(self, env)->m_arrColors), rest[0]);
        // A solid colour gets alpha 1 and stop 0, so that the three lists have the same length
        // here too.
        kit::push(env, fillListAtom(courseFillSlots(self, env)->m_arrAlphas), kit::num(env, 1));
        kit::push(env, fillListAtom(courseFillSlots(self, env)->m_arrStops), kit::num(env, 0));
        return;
    }
    // Triples of colour, alpha and stop; a member missing from the last triple is undefined.
    for (uint32_t i = 0; i < restCount; i += 3) {
        // Two arguments are already a triple with its stop missing: (c, 0.5) gives one colour with
        // alpha 0.5 and an undefined stop, not two colours.
        kit::push(env, fillListAtom(courseFillSlots(self, env)->m_arrColors), rest[i]);
        kit::push(env, fillListAtom(courseFillSlots(self, env)->m_arrAlphas),
            i + 1 < restCount ? rest[i + 1] : undefinedAtom);
        kit::push(
            env, fillListAtom(courseFillSlots(self, env)->m_arrStops), i + 2 < restCount ? rest[i + 2] : undefinedAtom);
    }
}

// The first colour stands for the whole fill, so for a gradient this is its first entry. A null or
// empty list reads as 0, the same value as black; a caller that must tell them apart has to look
// at the list.
int32_t qxFill_Color_get(BaseObject* self, MethodEnv* env)
{
    Atom colors = fillListAtom(courseFillSlots(self, env)->m_arrColors);
    if (kit::isNothing(colors) || kit::lengthOf(env, colors) == 0)
        return 0;
    return doubleToInt32(kit::toNumber(kit::itemOf(env, colors, 0)));
}

double qxFill_Alpha_get(BaseObject* self, MethodEnv* env)
{
    Atom alphas = fillListAtom(courseFillSlots(self, env)->m_arrAlphas);
    // Without entries the answer is not a number, unlike the colour's 0, so a comparison with it
    // is false and arithmetic with it stays not a number.
    if (kit::isNothing(alphas) || kit::lengthOf(env, alphas) == 0)
        return std::numeric_limits<double>::quiet_NaN();
    return kit::toNumber(kit::itemOf(env, alphas, 0));
}

// Hands out the stored list itself. A caller that adds or removes entries changes this fill and
// has to do the same to the alphas and stops.
ArrayObject* qxFill_Colors_get(BaseObject* self, MethodEnv* env) { return courseFillSlots(self, env)->m_arrColors; }

void qxFill_Colors_set(BaseObject* self, ArrayObject* value, MethodEnv* env)
{
    // Replaces one list only. The other two stay as they are, and nothing here compares the
    // lengths, so a caller that changes the number of entries sets all three.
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
    // Degrees to radians: 90 becomes about 1.5708. The product is taken in floating point from the
    // first factor on, so a large angle does not overflow. The angle is not reduced to one turn:
    // 450 stays 450 and becomes about 7.854.
    courseFillSlots(self, env)->m_nRadians = value * std::numbers::pi * 2 / 360;
}

String* qxFill_Type_get(BaseObject* self, MethodEnv* env) { return courseFillSlots(self, env)->m_strType; }

void qxFill_Type_set(BaseObject* self, String* value, MethodEnv* env)
{
    storeString(self, &courseFillSlots(self, env)->m_strType, value);
}

// Builds a new matrix at each call from the box given and the stored radians, so a later change of
// rotation does not reach a matrix already handed out.
tapestry::MatrixObject* qxFill_GetMatrix(
    BaseObject* self, double x, double y, double width, double height, MethodEnv* env)
{
    Atom matrix = kit::construct(env, mvmplus::api::Type::Matrix);
    // The box's position comes last in the gradient box.
    kit::call(env, mvmplus::api::Member::Matrix_createGradientBox, matrix, kit::num(env, width), kit::num(env, height),
        kit::num(env, courseFillSlots(self, env)->m_nRadians), kit::num(env, x), kit::num(env, y));
    return static_cast<tapestry::MatrixObject*>(atomObject(matrix));
}

// Overwrites the whole fill from a record. Type and rotation are set and the lists emptied before
// the colours are looked at, so when the colours are null the error leaves the new type and
// rotation with three empty lists.
void qxFill_SetFillData(BaseObject* self, Atom fill, MethodEnv* env)
{
    // A null record is the script's null-reference error.
    qdFillInstanceSlots* record = kit::slotsOf<qdFillInstanceSlots>(env, fill);
    // A record without a type stores null here; the constructor's "linear" is not put back.
    storeString(self, &courseFillSlots(self, env)->m_strType,
        record->type ? kit::newText(env, kit::units(record->type)) : nullptr);
    qxFill_Rotation_set(self, record->rotation, env);
    // Without fresh lists, a second call would append its stops to those of the first.
    freshFillLists(self, env);
    Atom colors = kit::A(record->colors);
    if (kit::isNothing(colors))
        env->toplevel()->throwTypeError(kFillNullAccess);
    uint32_t count = kit::lengthOf(env, colors);
    for (uint32_t i = 0; i < count; ++i) {
        qdColorStopInstanceSlots* stop = kit::slotsOf<qdColorStopInstanceSlots>(env, kit::itemOf(env, colors, i));
        // The colour text by the script's number conversion: decimal, or hexadecimal after "0x".
        double colour = stop->rgb ? tapestry::model::readNumber(stop->rgb) : 0;
        // The record holds alpha in percent and the fill holds a fraction: 50 becomes 0.5. The
        // divisor is a floating-point number, so the fraction is kept even when the record's value
        // is whole.
        double alpha = stop->alpha / 100.0;
        // The stop is passed on without scaling, unlike alpha.
        int32_t ratio = stop->stop;
        kit::push(
            env, fillListAtom(courseFillSlots(self, env)->m_arrColors), intAtom(env->core(), doubleToInt32(colour)));
        // Each pass adds exactly one entry to each list, which keeps the indexes parallel.
        kit::push(env, fillListAtom(courseFillSlots(self, env)->m_arrAlphas), kit::num(env, alpha));
        kit::push(env, fillListAtom(courseFillSlots(self, env)->m_arrStops), intAtom(env->core(), ratio));
    }
}

} // namespace mvmplus::courseplayer::compiled
