// The natives of lumen.display::Shader, ShaderData and ShaderInput beside their plain accessors
// (ApiFieldAccessors.cpp): the precision names, the byte-code check, and the kinds of value a kernel
// input takes. Byte code is accepted and not decoded.

#include "runtime/api/natives/ShaderObjects.h"

#include "generated/api/ApiLibrary/Shader.h"
#include "generated/api/ApiLibrary/ShaderData.h"
#include "generated/api/ApiLibrary/ShaderInput.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

namespace tapestry {

ShaderObject::~ShaderObject() { m_data = nullptr; }

bool ShaderObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(m_data.get());
    return BaseObject::gcTrace(gc, cursor);
}

ShaderParameterObject::~ShaderParameterObject()
{
    m_type = nullptr;
    m_value = nullptr;
}

bool ShaderParameterObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        gc->markObject(m_type.get());
        gc->markObject(m_value.get());
    }
    return BaseObject::gcTrace(gc, cursor);
}

ShaderInputObject::~ShaderInputObject() { m_input = nullptr; }

bool ShaderInputObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(m_input.get());
    return BaseObject::gcTrace(gc, cursor);
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::ShaderDataObject;
using tapestry::ShaderInputObject;
using tapestry::ShaderObject;

String* Shader_precisionHint_get(ShaderObject* self)
{
    return self->core()->internConstantString(self->m_precision == ShaderObject::kFast ? "fast" : "full");
}

// "full" or "fast"; anything else, null included, raises ArgumentError 2004.
void Shader_precisionHint_set(ShaderObject* self, String* p)
{
    if (p && p->equalsLatin1("full"))
        self->m_precision = ShaderObject::kFull;
    else if (p && p->equalsLatin1("fast"))
        self->m_precision = ShaderObject::kFast;
    else
        self->toplevel()->throwArgumentError(kErrorInvalidParameter);
}

// The byte code must be there; nothing of it is kept.
void ShaderData__setByteCode(ShaderDataObject* self, ByteArrayObject* code)
{
    if (!code)
        self->toplevel()->throwNullArgument("byteCode");
}

Atom ShaderInput_input_get(ShaderInputObject* self) { return self->m_input ? self->m_input->toAtom() : nullObjectAtom; }

// A BitmapData, a ByteArray or a Vector.<Number>; anything else, null included, raises
// ArgumentError 2004.
void ShaderInput_input_set(ShaderInputObject* self, Atom input)
{
    BaseObject* object = atomIsObject(input) ? atomObject(input) : nullptr;
    bool accepted = object
        && (dynamic_cast<tapestry::BitmapDataObject*>(object) || dynamic_cast<ByteArrayObject*>(object)
            || dynamic_cast<DoubleVectorObject*>(object));
    if (!accepted)
        self->toplevel()->throwArgumentError(kErrorInvalidParameter);
    self->m_input = object;
}

} // namespace mvmplus::api::native
