#pragma once

#include "generated/api/ApiLibrary/Slots/LocaleID.h"
#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/globalization/Collation.h"
#include "runtime/api/natives/globalization/DateFormatting.h"
#include "runtime/api/natives/globalization/LocaleLayer.h"
#include "runtime/api/natives/globalization/NumberFormatting.h"
#include "runtime/vm/core/BaseObject.h"

#include <cmath>
#include <limits>
#include <memory>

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

class DateTimeFormatterClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.globalization::DateTimeFormatter: its locale bound for "calendar", its styles or pattern,
// and the status of its last operation.
class DateTimeFormatterObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;

    std::unique_ptr<DateTimeFormatterCore> formatter;
    GlobalizationStatus status = 0;
};

class NumberFormatterClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.globalization::NumberFormatter: a number core bound for "numberformat" and the status of
// its last operation.
class NumberFormatterObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;

    std::unique_ptr<NumberFormatterCore> formatter;
    GlobalizationStatus status = 0;
};

class CurrencyFormatterClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.globalization::CurrencyFormatter: a currency core bound for "numberformat" and the status
// of its last operation.
class CurrencyFormatterObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;

    std::unique_ptr<NumberFormatterCore> formatter;
    GlobalizationStatus status = 0;
};

class CollatorClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.globalization::Collator: its locale bound for "collation", its options and the status of
// its last operation.
class CollatorObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;

    std::unique_ptr<CollatorCore> collator;
    GlobalizationStatus status = 0;
};

class NumberParseResultClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.globalization::NumberParseResult: a parsed value and where it stood.
class NumberParseResultObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;

    double value = std::numeric_limits<double>::quiet_NaN();
    int32_t startIndex = 2147483647;
    int32_t endIndex = 2147483647;
};

class CurrencyParseResultClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.globalization::CurrencyParseResult: a parsed amount and its currency text (a counted
// reference; null until set).
class CurrencyParseResultObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    ~CurrencyParseResultObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    void setCurrencyString(mvmplus::String* text);
    mvmplus::String* currencyString() const { return m_currencyString; }

    double value = std::numeric_limits<double>::quiet_NaN();

private:
    mvmplus::String* m_currencyString = nullptr;
};

} // namespace tapestry::globalization
