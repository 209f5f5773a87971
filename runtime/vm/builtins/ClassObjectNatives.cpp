// The natives of the class objects of Class and ObjectEncoding.
#include "generated/builtin/BuiltinLibrary/Class.h"
#include "generated/builtin/BuiltinLibrary/ObjectEncoding.h"
#include "runtime/vm/builtins/ObjectEncodingClass.h"

namespace mvmplus::builtin::native {

Atom Class_prototype_get(ClassClosure* self) { return self->prototypeAtom(); }

BaseObject* ObjectEncoding_static_dynamicPropertyWriter_get(ObjectEncodingClass* self)
{
    return self->dynamicPropertyWriter();
}

void ObjectEncoding_static_dynamicPropertyWriter_set(ObjectEncodingClass* self, BaseObject* object)
{
    self->setDynamicPropertyWriter(object);
}

} // namespace mvmplus::builtin::native
