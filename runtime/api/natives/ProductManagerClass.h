#pragma once

#include "runtime/vm/core/ClassClosure.h"

namespace tapestry {

// The class object of vexor.utils::ProductManager: a plain prototype, dropped on destruction.
class ProductManagerClass final : public mvmplus::ClassClosure {
public:
    explicit ProductManagerClass(mvmplus::VTable* classVTable);
    ~ProductManagerClass() override;
};

// A ProductManager, as its class's instance creator makes it.
class ProductManagerObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
};

} // namespace tapestry
