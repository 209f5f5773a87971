#pragma once

#include "generated/api/ApiLibrary/Slots/LocaleID.h"
#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/globalization/LocaleLayer.h"
#include "runtime/vm/core/BaseObject.h"

namespace tapestry::globalization {

// Holds the class's DEFAULT.
class LocaleIDClass final : public ApiSlotsClassObject<mvmplus::api::LocaleIDClassSlots> {
public:
    using ApiSlotsClassObject::ApiSlotsClassObject;
};

// A lumen.globalization::LocaleID: one parsed identifier (never bound or resolved) and the status
// of its last operation.
class LocaleIDObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;

    LocaleIdRecordPtr record;
    GlobalizationStatus status = 0;
};

class StringToolsClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.globalization::StringTools: its locale bound for the service "collation" and the status
// of its last operation.
class StringToolsObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;

    LocaleBinding binding;
    GlobalizationStatus status = 0;
};

} // namespace tapestry::globalization
