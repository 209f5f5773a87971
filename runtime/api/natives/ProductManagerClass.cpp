#include "runtime/api/natives/ProductManagerClass.h"

#include "generated/api/ApiLibrary/ProductManager.h"

namespace tapestry {

ProductManagerClass::ProductManagerClass(mvmplus::VTable* classVTable)
    : ClassClosure(classVTable)
{
    createObjectPrototype();
}

ProductManagerClass::~ProductManagerClass() { setPrototype(nullptr); }

} // namespace tapestry

namespace mvmplus::api::compiled {

void ProductManager_constructor(tapestry::ProductManagerObject*, String*, MethodEnv*) { }

void ProductManager_classInit(tapestry::ProductManagerClass*, MethodEnv*) { }

} // namespace mvmplus::api::compiled
