#pragma once

#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus {

// The class object of Dictionary: a plain prototype, and instances that keep their dynamic
// properties behind a holder table (DictionaryObject).
class DictionaryClass : public ClassClosure {
public:
    explicit DictionaryClass(VTable* classVTable);
};

} // namespace mvmplus
