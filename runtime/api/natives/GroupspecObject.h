#pragma once

#include "generated/api/ApiLibrary/Slots/GroupSpecifier.h"
#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/vm/core/BaseObject.h"

#include <cstdint>
#include <string_view>

namespace mvmplus {
class MvmCore;
class String;
} // namespace mvmplus

namespace tapestry {

class GroupspecClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.net::GroupSpecifier: the encoded options its script half builds, one string each.
class GroupspecObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    ~GroupspecObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    mvmplus::api::GroupSpecifierInstanceSlots m_slots {};
};

// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits (null when it could not be
// computed).
mvmplus::String* sha256Hex(mvmplus::MvmCore* core, const void* bytes, size_t length);

} // namespace tapestry
