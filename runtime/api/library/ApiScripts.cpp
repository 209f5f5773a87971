// The initialisers of the platform API library's scripts and the compiled bodies of its classes
// whose class initialisers libgen does not write.

#include "generated/api/ApiLibrary/BlendMode.h"
#include "generated/api/ApiLibrary/Clipboard.h"
#include "generated/api/ApiLibrary/ColorTransform.h"
#include "generated/api/ApiLibrary/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Clipboard.h"
#include "generated/api/ApiLibrary/Ids/CustomActions.h"
#include "generated/api/ApiLibrary/Ids/InvalidSWFError.h"
#include "generated/api/ApiLibrary/Ids/PrintJob.h"
#include "generated/api/ApiLibrary/Ids/ProductManager.h"
#include "generated/api/ApiLibrary/Ids/ScriptTimeoutError.h"
#include "generated/api/ApiLibrary/Ids/StackOverflowError.h"
#include "generated/api/ApiLibrary/Ids/XMLUI.h"
#include "generated/api/ApiLibrary/Matrix.h"
#include "generated/api/ApiLibrary/Objects/ColorTransform.h"
#include "generated/api/ApiLibrary/Objects/Matrix.h"
#include "generated/api/ApiLibrary/Objects/Rectangle.h"
#include "generated/api/ApiLibrary/Point.h"
#include "generated/api/ApiLibrary/PrintJob.h"
#include "generated/api/ApiLibrary/ProductManager.h"
#include "generated/api/ApiLibrary/Rectangle.h"
#include "generated/api/ApiLibraryScripts.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/PrintJobClass.h"
#include "runtime/api/natives/ProductManagerClass.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>
#include <utility>

namespace mvmplus::api::compiled {

// The errors, each prototype named after its class.
void script0_init(Atom self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    BaseObject* global = atomObject(self);
    const std::pair<uint32_t, const char*> errors[] = {
        { ClassNumber::StackOverflowError, "StackOverflowError" },
        { ClassNumber::ScriptTimeoutError, "ScriptTimeoutError" },
        { ClassNumber::InvalidSWFError, "InvalidSWFError" },
    };
    for (const auto& [number, name] : errors)
        builtin::setPrototypeString(&frame, builtin::defineClass(&frame, global, number), "name", name);
}

void script1_init(Atom self, MethodEnv* env) { builtin::defineClasses(self, env, { ClassNumber::PrintJob }); }

void script2_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::CustomActions, ClassNumber::ProductManager, ClassNumber::XMLUI });
}

void script3_init(Atom self, MethodEnv* env) { builtin::defineClasses(self, env, { ClassNumber::Clipboard }); }

void PrintJob_constructor(tapestry::PrintJobObject*, MethodEnv*) { }

void PrintJob_classInit(tapestry::PrintJobClass*, MethodEnv*) { }

void ProductManager_constructor(tapestry::ProductManagerObject*, String*, bool, MethodEnv*) { }

void ProductManager_classInit(tapestry::ProductManagerClass*, MethodEnv*) { }

void Clipboard_constructor(BaseObject*, MethodEnv*) { }

// An enumeration: its instances have no members of their own.
void BlendMode_constructor(BaseObject*, MethodEnv*) { }

// Run only for the instances the display objects make.
void Graphics_constructor(GraphicsObject*, MethodEnv*) { }

void Point_constructor(tapestry::PointObject* self, double x, double y, MethodEnv*)
{
    self->m_slots.x = x;
    self->m_slots.y = y;
}

void Point_classInit(tapestry::PointClass*, MethodEnv*) { }

// The distance between two points; a null point is TypeError 2007 naming its parameter.
double Point_static_distance(
    tapestry::PointClass*, tapestry::PointObject* pt1, tapestry::PointObject* pt2, MethodEnv* env)
{
    if (!pt1)
        env->toplevel()->throwNullArgument("pt1");
    if (!pt2)
        env->toplevel()->throwNullArgument("pt2");
    return std::hypot(pt1->m_slots.x - pt2->m_slots.x, pt1->m_slots.y - pt2->m_slots.y);
}

void Rectangle_constructor(
    generated::RectangleObject* self, double x, double y, double width, double height, MethodEnv*)
{
    self->m_slots.x = x;
    self->m_slots.y = y;
    self->m_slots.width = width;
    self->m_slots.height = height;
}

void Matrix_constructor(
    generated::MatrixObject* self, double a, double b, double c, double d, double tx, double ty, MethodEnv*)
{
    self->m_slots = { a, b, c, d, tx, ty };
}

void ColorTransform_constructor(generated::ColorTransformObject* self, double redMultiplier, double greenMultiplier,
    double blueMultiplier, double alphaMultiplier, double redOffset, double greenOffset, double blueOffset,
    double alphaOffset, MethodEnv*)
{
    self->m_slots = { redMultiplier, greenMultiplier, blueMultiplier, alphaMultiplier, redOffset, greenOffset,
        blueOffset, alphaOffset };
}

} // namespace mvmplus::api::compiled
