#pragma once

#include "runtime/api/natives/globalization/LocaleLayer.h"

#include <unicode/locid.h>

namespace tapestry::globalization {

// The ICU locale a record carries (the room's own: ICU stays inside this folder).
struct PlatformLocale {
    icu::Locale locale;
};

} // namespace tapestry::globalization
