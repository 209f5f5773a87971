#pragma once

#include "runtime/api/natives/ApiClassObject.h"

namespace tapestry {

// The class object of lumen.ui::Mouse: a plain class object (its statics reach the player's pointer
// settings and cursor support through the player); no instances.
class MouseClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// The class object of lumen.ui::Multitouch: a plain class object over the player's touch answers; no
// instances.
class MultitouchClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

} // namespace tapestry
