// qxSpriteBase: the transform of an engine sprite kept in its own fields and written to the platform
// as one matrix, rotation first, then the scales along the parent's axes, then the translation. The
// getters answer the stored values, never the platform's. Also the helpers the display base's bodies
// share (SpriteSupport.h).

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "generated/api/ApiLibrary/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Transform.h"
#include "generated/api/ApiLibrary/Slots/Matrix.h"
#include "generated/api/ApiLibrary/Sprite.h"
#include "generated/api/ApiLibrary/Transform.h"
#include "generated/courseplayer/engine/Ids/qxSpriteBase.h"
#include "generated/courseplayer/engine/Scripts.h"
#include "generated/courseplayer/engine/qxSpriteBase.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>
#include <vector>

namespace tapestry::engine {

namespace kit = tapestry::kit;

using namespace mvmplus;

courseplayer::qxSpriteInstanceSlots* spriteFields(BaseObject* self, MethodEnv* env)
{
    return kit::slots<courseplayer::qxSpriteInstanceSlots>(env, self);
}

courseplayer::qxSpriteBaseInstanceSlots* spriteBaseFields(BaseObject* self, MethodEnv* env)
{
    return kit::slots<courseplayer::qxSpriteBaseInstanceSlots>(env, self);
}

std::string utf8(String* text)
{
    // Null text becomes an empty string, so a caller of utf8 cannot tell a null from a text of no
    // characters.
    if (!text)
        return std::string();
    Utf8StringBuffer bytes(text);
    // The length comes from the buffer, not from a search for a terminating zero, so a zero
    // character inside the text survives. The bytes are copied because the buffer ends with this
    // function.
    return std::string(bytes.data(), static_cast<size_t>(bytes.length()));
}

void debugTrace(MethodEnv* env, const char* text)
{
    // The frame is entered before the string is made and stays open through the call; the by-name
    // helpers below open theirs first for the same span of work.
    MethodFrame frame(env->core(), env);
    // A length of -1 reads up to the terminating zero, so the text must be zero-terminated.
    kit::callStatic(
        env, courseplayer::Member::qxUtils_static_debug_trace, stringAtom(env->core()->newStringUTF8(text, -1)));
}

// ---- the by-entry and by-name forms, for the rooms above that still reach their members so ----

Atom callVirtual(MethodEnv* env, Atom receiver, uint32_t dispatchId, std::initializer_list<Atom> args)
{
    return kit::callVirtual(env, receiver, dispatchId, args);
}

Atom callBase(MethodEnv* env, BaseObject* self, uint32_t dispatchId, std::initializer_list<Atom> args)
{
    return kit::callBase(env, self, dispatchId, args);
}

namespace {

Multiname publicName(MethodEnv* env, const char* name)
{
    MvmCore* core = env->core();
    return Multiname(core->findPublicNamespace(), core->internConstantString(name));
}

} // namespace

Atom getPublic(MethodEnv* env, Atom receiver, const char* name)
{
    MethodFrame frame(env->core(), env);
    Multiname member = publicName(env, name);
    // The name is resolved at run time against the receiver's own vtable, so receivers of
    // unrelated classes can be read the same way as long as the member is public.
    return env->toplevel()->lookupGetProperty(receiver, &member, env->toplevel()->toVTable(receiver));
}

void setPublic(MethodEnv* env, Atom receiver, const char* name, Atom value)
{
    MethodFrame frame(env->core(), env);
    Multiname member = publicName(env, name);
    env->toplevel()->lookupSetProperty(receiver, &member, value, env->toplevel()->toVTable(receiver));
}

Atom callPublic(MethodEnv* env, Atom receiver, const char* name, std::initializer_list<Atom> args)
{
    MethodFrame frame(env->core(), env);
    Multiname method = publicName(env, name);
    // The receiver takes slot 0 and is left out of the count: two arguments make a vector of three
    // and a count of 2, and no arguments still leave the receiver in the vector with a count of 0.
    std::vector<Atom> argv { receiver };
    argv.insert(argv.end(), args);
    return env->toplevel()->callProperty(
        receiver, &method, static_cast<int32_t>(argv.size() - 1), argv.data(), env->toplevel()->toVTable(receiver));
}

ClassClosure* courseClass(MethodEnv* env, uint32_t number) { return kit::courseClass(env, number); }

ClassClosure* apiClass(MethodEnv* env, uint32_t number)
{
    // The cast is unchecked and relies on env belonging to a PlayerToplevel.
    return static_cast<tapestry::PlayerToplevel*>(env->toplevel())->apiClass(number);
}

} // namespace tapestry::engine

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

using tapestry::engine::spriteBaseFields;

void script_qxSprite_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxSpriteBase, ClassNumber::qxSprite });
}

void qxSpriteBase_classInit(ClassClosure* self, MethodEnv*)
{
    // Degrees to radians: 180 gives 3.1415922, a hair under pi. UpdateMatrix and the geometry code
    // carry the same factor as literals of their own and do not read this slot, so a change here
    // has to be made there too.
    kit::classSlots<qxSpriteBaseClassSlots>(self)->DEGREE_MULTIPLIER = 0.01745329;
}

void qxSpriteBase_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    qxSpriteBaseInstanceSlots* f = spriteBaseFields(self, env);
    // The fields get their identity values before the platform constructor runs, so a getter or
    // setter reached during construction finds scales of 1. No matrix is written here, since a new
    // display object already starts with an identity matrix.
    f->m_nMatrixRotation = 0;
    f->m_nMatrixScaleX = 1;
    f->m_nMatrixScaleY = 1;
    f->m_nMatrixX = 0;
    f->m_nMatrixY = 0;
    mvmplus::api::compiled::Sprite_constructor(self, env);
}

double qxSpriteBase_x_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return spriteBaseFields(self, env)->m_nMatrixX;
}
double qxSpriteBase_y_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return spriteBaseFields(self, env)->m_nMatrixY;
}
double qxSpriteBase_scaleX_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return spriteBaseFields(self, env)->m_nMatrixScaleX;
}
double qxSpriteBase_scaleY_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return spriteBaseFields(self, env)->m_nMatrixScaleY;
}
// The matrix could not give this value back: rotation 0 with scales -1 and -1 yields practically
// the same matrix as rotation 180 with scales 1 and 1. The angle is not normalized either, so 450
// is answered as 450 although it draws like 90.
double qxSpriteBase_rotation_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return spriteBaseFields(self, env)->m_nMatrixRotation;
}

namespace {

void storeAndUpdate(
    tapestry::SpriteObject* self, MethodEnv* env, double qxSpriteBaseInstanceSlots::*field, double value)
{
    // The field has to be stored before the call, because UpdateMatrix takes no value and rereads
    // the five fields. There is no test for an unchanged value: setting x, y, both scales and the
    // rotation in turn builds and writes five matrices.
    spriteBaseFields(self, env)->*field = value;
    kit::callWithFrame(env, Member::qxSpriteBase_UpdateMatrix, self->toAtom());
}

} // namespace

void qxSpriteBase_x_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    storeAndUpdate(self, env, &qxSpriteBaseInstanceSlots::m_nMatrixX, value);
}
void qxSpriteBase_y_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    storeAndUpdate(self, env, &qxSpriteBaseInstanceSlots::m_nMatrixY, value);
}
void qxSpriteBase_scaleX_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    storeAndUpdate(self, env, &qxSpriteBaseInstanceSlots::m_nMatrixScaleX, value);
}
void qxSpriteBase_scaleY_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    storeAndUpdate(self, env, &qxSpriteBaseInstanceSlots::m_nMatrixScaleY, value);
}
void qxSpriteBase_rotation_set(tapestry::SpriteObject* self, double value, MethodEnv* env)
{
    storeAndUpdate(self, env, &qxSpriteBaseInstanceSlots::m_nMatrixRotation, value);
}

// identity, rotate(r × 0.01745329), scale(sx, sy), translate(x, y): the scale acts after the
// rotation, along the parent's axes.
void qxSpriteBase_UpdateMatrix(tapestry::SpriteObject* self, MethodEnv* env)
{
    qxSpriteBaseInstanceSlots* f = spriteBaseFields(self, env);
    double radians = f->m_nMatrixRotation * 0.01745329;
    double cosine = std::cos(radians);
    double sine = std::sin(radians);
    // At rotation 90 with scales 2 and 3 this gives a = 0, b = 3, c = -2, d = 0, nearly: the local
    // x axis now points down the parent and is stretched by scaleY. Pairing b with scaleX instead
    // would scale along the sprite's own axes.
    double a = cosine * f->m_nMatrixScaleX;
    double b = sine * f->m_nMatrixScaleY;
    double c = -sine * f->m_nMatrixScaleX;
    double d = cosine * f->m_nMatrixScaleY;
    double tx = f->m_nMatrixX;
    double ty = f->m_nMatrixY;
    MvmCore* core = env->core();
    Atom matrix = kit::construct(env, api::Type::Matrix, numberAtom(core, a), numberAtom(core, b), numberAtom(core, c),
        numberAtom(core, d), numberAtom(core, tx), numberAtom(core, ty));
    Atom transform = kit::getWithFrame(env, api::Member::DisplayObject_transform, self->toAtom());
    // The new matrix takes effect by being assigned to the transform. Going through x, y, rotation
    // or the scales instead would lead back here, as their setters call this method.
    kit::setWithFrame(env, api::Member::Transform_matrix, transform, matrix);
}

} // namespace mvmplus::courseplayer::compiled
