#pragma once

#include "runtime/api/natives/ApiClassObject.h"

namespace tapestry {

// The class object of vexor.utils::ProductManager: a plain prototype, dropped on destruction.
class ProductManagerClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A ProductManager, as its class's instance creator makes it.
class ProductManagerObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
};

} // namespace tapestry
