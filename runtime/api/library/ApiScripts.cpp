// The initialisers of the platform API library's scripts and the compiled bodies of its plain
// value classes.

#include "generated/api/ApiLibrary/ColorTransform.h"
#include "generated/api/ApiLibrary/Ids/ColorTransform.h"
#include "generated/api/ApiLibrary/Ids/InvalidSWFError.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/PrintJob.h"
#include "generated/api/ApiLibrary/Ids/ProductManager.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/ScriptTimeoutError.h"
#include "generated/api/ApiLibrary/Ids/StackOverflowError.h"
#include "generated/api/ApiLibrary/Matrix.h"
#include "generated/api/ApiLibrary/Rectangle.h"
#include "generated/api/ApiLibraryScripts.h"
#include "runtime/api/natives/ApiErrorClasses.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <initializer_list>
#include <utility>

namespace mvmplus::api {

namespace {

// Stores each named Number into the public slot of that name.
void storeNumbers(BaseObject* self, MethodEnv* env, std::initializer_list<std::pair<const char*, double>> values)
{
    MethodFrame frame(env->core(), env);
    for (const auto& [name, value] : values)
        builtin::setPublicProperty(&frame, self->toAtom(), name, numberAtom(env->core(), value));
}

} // namespace

namespace compiled {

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

void script2_init(Atom self, MethodEnv* env) { builtin::defineClasses(self, env, { ClassNumber::ProductManager }); }

void script3_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(
        self, env, { ClassNumber::Point, ClassNumber::Rectangle, ClassNumber::Matrix, ClassNumber::ColorTransform });
}

void Rectangle_constructor(BaseObject* self, double x, double y, double width, double height, MethodEnv* env)
{
    storeNumbers(self, env, { { "x", x }, { "y", y }, { "width", width }, { "height", height } });
}

void Rectangle_classInit(ClassClosure*, MethodEnv*) { }

void Matrix_constructor(BaseObject* self, double a, double b, double c, double d, double tx, double ty, MethodEnv* env)
{
    storeNumbers(self, env, { { "a", a }, { "b", b }, { "c", c }, { "d", d }, { "tx", tx }, { "ty", ty } });
}

void Matrix_classInit(ClassClosure*, MethodEnv*) { }

void ColorTransform_constructor(BaseObject* self, double redMultiplier, double greenMultiplier, double blueMultiplier,
    double alphaMultiplier, double redOffset, double greenOffset, double blueOffset, double alphaOffset, MethodEnv* env)
{
    storeNumbers(self, env,
        { { "redMultiplier", redMultiplier }, { "greenMultiplier", greenMultiplier },
            { "blueMultiplier", blueMultiplier }, { "alphaMultiplier", alphaMultiplier }, { "redOffset", redOffset },
            { "greenOffset", greenOffset }, { "blueOffset", blueOffset }, { "alphaOffset", alphaOffset } });
}

void ColorTransform_classInit(ClassClosure*, MethodEnv*) { }

} // namespace compiled

} // namespace mvmplus::api
