#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/core/BaseObject.h"

#include <cstdint>

namespace mvmplus {
class String;
} // namespace mvmplus

namespace tapestry {

class ShaderClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};
class ShaderDataClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};
class ShaderInputClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};
class ShaderParameterClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A ShaderData: the byte code it was made from is checked and not kept (nothing decodes it), so it
// gets no parameter or input properties.
class ShaderDataObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
};

// A Shader: its data and the precision its kernel is compiled with.
class ShaderObject final : public mvmplus::BaseObject {
public:
    enum Precision : uint8_t { kFull = 0, kFast = 1 };

    using BaseObject::BaseObject;
    ~ShaderObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    tbgc::GCMember<ShaderDataObject> m_data;
    uint8_t m_precision = kFull;
};

// A kernel parameter as a decoder would describe it: its type name, its value and its index.
class ShaderParameterObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    ~ShaderParameterObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    tbgc::GCMember<mvmplus::String> m_type;
    tbgc::GCMember<mvmplus::BaseObject> m_value;
    int32_t m_index = 0;
};

// A kernel input: the BitmapData, ByteArray or Vector.<Number> it reads, its size, channels and
// index.
class ShaderInputObject final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    ~ShaderInputObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    tbgc::GCMember<mvmplus::BaseObject> m_input;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_channels = 0;
    int32_t m_index = 0;
};

} // namespace tapestry
