#pragma once

#include "runtime/vm/core/ClassClosure.h"

namespace tapestry {

// The class object of lumen.ui::Mouse: a plain class object (its statics reach the player's pointer
// settings and cursor support through the player); no instances.
class MouseClass final : public mvmplus::ClassClosure {
public:
    explicit MouseClass(mvmplus::VTable* classVTable);
    ~MouseClass() override;
};

// The class object of lumen.ui::Multitouch: a plain class object over the player's touch answers; no
// instances.
class MultitouchClass final : public mvmplus::ClassClosure {
public:
    explicit MultitouchClass(mvmplus::VTable* classVTable);
    ~MultitouchClass() override;
};

} // namespace tapestry
