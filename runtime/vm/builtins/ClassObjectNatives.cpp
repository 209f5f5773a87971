// The natives of the class objects of Class and ObjectEncoding.
#include "runtime/vm/builtins/ObjectEncodingClass.h"
#include "runtime/vm/library/BuiltinLibrary/Class.h"
#include "runtime/vm/library/BuiltinLibrary/ObjectEncoding.h"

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
