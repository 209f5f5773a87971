#include "runtime/vm/builtins/DictionaryClass.h"

#include "generated/builtin/BuiltinLibrary/Dictionary.h"
#include "runtime/vm/builtins/DictionaryObject.h"
#include "runtime/vm/core/Traits.h"

namespace mvmplus {

DictionaryClass::DictionaryClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    createObjectPrototype();
    ivtable()->traits()->setFlag(Traits::kIndirectDynamicTable);
}

namespace builtin::native {

void Dictionary_init(DictionaryObject* self, bool weakKeys) { self->init(weakKeys); }

} // namespace builtin::native

} // namespace mvmplus
