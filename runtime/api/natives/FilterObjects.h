#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/ShaderObjects.h"
#include "runtime/render/bitmaps/BlurFilter.h"
#include "runtime/render/bitmaps/ColorMatrixFilter.h"
#include "runtime/render/bitmaps/ConvolutionFilter.h"
#include "runtime/render/bitmaps/DisplacementMapFilter.h"
#include "runtime/render/bitmaps/DropShadowFilter.h"
#include "runtime/render/bitmaps/ShaderFilter.h"
#include "runtime/vm/core/BaseObject.h"

#include <memory>

namespace tapestry {

class PlayerToplevel;

class BitmapFilterClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};
class BevelFilterClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};
class BlurFilterClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};
class ColorMatrixFilterClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};
class DropShadowFilterClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};
class GlowFilterClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};
class GradientBevelFilterClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};
class GradientGlowFilterClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};
class ConvolutionFilterClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};
class DisplacementMapFilterClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};
class ShaderFilterClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// The native part of a lumen.filters filter: the record that carries its parameters (the object
// that bounds and applies the effect). The properties of the script class read and write the record
// with the clamps of the filter natives.
class BitmapFilterObject : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;

    static BitmapFilterObject* fromAtom(mvmplus::Atom atom);
    // The record; null for the abstract base.
    virtual BitmapFilter* record() { return nullptr; }
    // Runs before the filter is applied; only a filter with work to do there overrides it.
    virtual BitmapFilterObject* prepare() { return this; }
    // Takes a copy of the parameters of from, a record of this object's kind; false (nothing
    // copied) for a record of another kind.
    virtual bool copyParameters(const BitmapFilter& from)
    {
        (void)from;
        return false;
    }
};

// The parameters of one record copied into another of its kind (the drop-shadow family shares one).
void copyRecord(const BlurFilter& from, BlurFilter& to);
void copyRecord(const DropShadowFilter& from, DropShadowFilter& to);
void copyRecord(const ColorMatrixFilter& from, ColorMatrixFilter& to);
void copyRecord(const ConvolutionFilter& from, ConvolutionFilter& to);
void copyRecord(const DisplacementMapFilter& from, DisplacementMapFilter& to);

template <class Record> class FilterObjectOf : public BitmapFilterObject {
public:
    using BitmapFilterObject::BitmapFilterObject;
    Record* record() override { return &m_record; }
    Record& parameters() { return m_record; }
    bool copyParameters(const BitmapFilter& from) override
    {
        if (from.typeId() != m_record.typeId())
            return false;
        copyRecord(static_cast<const Record&>(from), m_record);
        return true;
    }

private:
    Record m_record;
};

class BlurFilterObject final : public FilterObjectOf<BlurFilter> {
public:
    using FilterObjectOf::FilterObjectOf;
};
class DropShadowFilterObject final : public FilterObjectOf<DropShadowFilter> {
public:
    using FilterObjectOf::FilterObjectOf;
};
class GlowFilterObject final : public FilterObjectOf<GlowFilter> {
public:
    using FilterObjectOf::FilterObjectOf;
};
class BevelFilterObject final : public FilterObjectOf<BevelFilter> {
public:
    using FilterObjectOf::FilterObjectOf;
};
class ColorMatrixFilterObject final : public FilterObjectOf<ColorMatrixFilter> {
public:
    using FilterObjectOf::FilterObjectOf;
    // Set while a matrix set runs (a coefficient's conversion may run script that sets it again).
    bool settingMatrix = false;
};

// The gradient filters' common native: a gradient record with its bevel flag set (GradientBevelFilter)
// or clear (GradientGlowFilter).
class GradientFilterObject : public BitmapFilterObject {
public:
    GradientFilterObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate, bool bevel)
        : BitmapFilterObject(vtable, delegate)
        , m_record(bevel)
    {
    }
    GradientFilter* record() override { return &m_record; }
    GradientFilter& parameters() { return m_record; }
    bool copyParameters(const BitmapFilter& from) override;

private:
    GradientFilter m_record;
};
class GradientBevelFilterObject final : public GradientFilterObject {
public:
    GradientBevelFilterObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
        : GradientFilterObject(vtable, delegate, true)
    {
    }
};
class GradientGlowFilterObject final : public GradientFilterObject {
public:
    GradientGlowFilterObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
        : GradientFilterObject(vtable, delegate, false)
    {
    }
};
class ConvolutionFilterObject final : public FilterObjectOf<ConvolutionFilter> {
public:
    using FilterObjectOf::FilterObjectOf;
    // Set while a matrix set runs; matrixX and matrixY are left alone meanwhile.
    bool settingMatrix = false;
};
// The record holds a counted reference to its map's surface, released with the object.
class DisplacementMapFilterObject final : public FilterObjectOf<DisplacementMapFilter> {
public:
    using FilterObjectOf::FilterObjectOf;
};
// The shader filter: a shader-filter record holding the Shader (null at first), the extensions and,
// once prepared, the compiled kernel. The player has no shader-interpreter context of its own here
// (no kernel runs), so the record is made without one.
class ShaderFilterObject final : public BitmapFilterObject {
public:
    ShaderFilterObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    ShaderFilter* record() override { return &m_record; }
    ShaderFilter& parameters() { return m_record; }
    ShaderObject* shader() const { return static_cast<ShaderObject*>(m_record.scriptObject()); }
    // TypeError 2007 for null, ArgumentError 2171 for a shader without data; else stored.
    void setShader(ShaderObject* shader);
    // ArgumentError 2171 without a shader with data; ArgumentError 2004 when its kernel does not
    // compile; else the kernel is stored in the record with the shader.
    BitmapFilterObject* prepare() override;
    // The extensions, then the Shader through the setter (ArgumentError 2171 for one whose data has
    // gone meanwhile).
    bool copyParameters(const BitmapFilter& from) override;

private:
    ShaderFilter m_record;
};

// A player's toplevel as filter records make their script objects in it: the class of the record's
// name constructed with its defaults, then given a copy of the record's parameters.
class FilterScriptMaker final : public FilterScriptToplevel {
public:
    explicit FilterScriptMaker(PlayerToplevel* toplevel)
        : m_toplevel(toplevel)
    {
    }
    tbgc::RCObject* newFilterObject(const char* className, const BitmapFilter& filter) override;

private:
    PlayerToplevel* m_toplevel;
};

// The record's script object made in the toplevel of anyObject, or null for a kind whose class
// keeps no record.
mvmplus::Atom filterObjectFromRecord(mvmplus::BaseObject* anyObject, const BitmapFilter& record);

} // namespace tapestry
