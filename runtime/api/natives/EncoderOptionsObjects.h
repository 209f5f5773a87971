#pragma once

#include "generated/api/ApiLibrary/Slots/JPEGEncoderOptions.h"
#include "generated/api/ApiLibrary/Slots/JPEGXREncoderOptions.h"
#include "generated/api/ApiLibrary/Slots/PNGEncoderOptions.h"
#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/vm/core/BaseObject.h"

namespace tapestry {

// The class objects of the encoder options of lumen.display::BitmapData.encode: plain prototypes, no
// static slots; scanned.
class JPEGEncoderOptionsClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

class JPEGXREncoderOptionsClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

class PNGEncoderOptionsClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// The encoder options: each holds its public variables as typed slots, which the constructor stores
// and `BitmapData.encode` reads; scanned.
class JPEGEncoderOptionsObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;

    mvmplus::api::JPEGEncoderOptionsInstanceSlots m_slots {};
};

class JPEGXREncoderOptionsObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    ~JPEGXREncoderOptionsObject() override;

    mvmplus::api::JPEGXREncoderOptionsInstanceSlots m_slots {};
};

class PNGEncoderOptionsObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;

    mvmplus::api::PNGEncoderOptionsInstanceSlots m_slots {};
};

} // namespace tapestry
