// The compiled bodies of ByteArray (lumen.utils): thin forwarders to its natives, and the class
// initialiser that gives the prototype a toJSON answering "ByteArray"; and those of
// CompressionAlgorithm, whose class initialiser sets its three name constants.

#include "generated/builtin/BuiltinLibrary/ByteArray.h"
#include "generated/builtin/BuiltinLibrary/CompressionAlgorithm.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/CompressionAlgorithmClass.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotPropertyAccess.h"

namespace mvmplus::builtin::compiled {

namespace {

// The text is interned, so asking again for the same name gives the same string rather than a new
// one.
String* algorithmName(MethodEnv* env, const char* name) { return env->core()->internConstantString(name); }

} // namespace

void ByteArray_constructor(ByteArrayObject*, MethodEnv*) { }

// Unlike the initialisers of Boolean, Namespace and Date, this one sets no class length; toJSON is
// the one function it stores, and it must be in place before dontEnumPrototype.
void ByteArray_classInit(ByteArrayClass* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    Atom prototype = readPrototype(&frame, self);
    setPrototypeFunction(&frame, self, prototype, MethodId::ByteArray_classInit_prototype_toJSON, { "toJSON" });
    dontEnumPrototype(&frame, prototype);
}

// Receiver and key are both ignored, so the answer is the same whatever bytes the array holds, and
// a receiver of another type raises nothing.
Atom ByteArray_classInit_prototype_toJSON(Atom, String*, MethodEnv* env)
{
    return stringAtom(env->core()->internConstantString("ByteArray"));
}

void ByteArray_compress(ByteArrayObject* self, String* algorithm, MethodEnv* env)
{
    // The frame is not passed on; it matters by its lifetime, which covers the native call. The
    // other forwarders here do the same.
    MethodFrame frame(env->core(), env);
    native::ByteArray__compress(self, algorithm);
}

void ByteArray_uncompress(ByteArrayObject* self, String* algorithm, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    native::ByteArray__uncompress(self, algorithm);
}

// Shorthand for compress with "deflate", the same text that CompressionAlgorithm.DEFLATE holds.
void ByteArray_deflate(ByteArrayObject* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    native::ByteArray__compress(self, algorithmName(env, "deflate"));
}

void ByteArray_inflate(ByteArrayObject* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    // The name is "deflate" here too: it selects the format, while the choice of native selects
    // the direction. Both shorthands must use one name for a round trip to work.
    native::ByteArray__uncompress(self, algorithmName(env, "deflate"));
}

String* ByteArray_toString(ByteArrayObject* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    return native::ByteArray__toString(self);
}

void CompressionAlgorithm_constructor(CompressionAlgorithmObject*, MethodEnv*) { }

void CompressionAlgorithm_classInit(CompressionAlgorithmClass* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    // Pairs of constant name and value. The first must match a property declared on the class, the
    // second is the algorithm name that script passes to compress and uncompress.
    const char* const constants[][2] = { { "ZLIB", "zlib" }, { "DEFLATE", "deflate" }, { "LZMA", "lzma" } };
    for (const auto& [name, value] : constants) {
        Multiname slot = declaredName(env->core(), self->traits(), name);
        // Initialising, not setting, is what allows a constant to be written; an ordinary set on a
        // constant is an error.
        aotInitProperty(&frame, &slot, self->toAtom(), stringAtom(algorithmName(env, value)));
    }
}

} // namespace mvmplus::builtin::compiled
