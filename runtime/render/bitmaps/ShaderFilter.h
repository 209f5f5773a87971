#pragma once

#include "runtime/foundation/memory/GCMember.h"
#include "runtime/render/bitmaps/BitmapFilter.h"

namespace tapestry {

class ShaderContext;
struct Shader;

// Runs a pixel-shader kernel over the output area: every output pixel is the kernel's result for
// the centre of its source pixel, with the source (bordered by one transparent pixel) as the
// kernel's input image 0. The output grows by the extensions. Without a shader kernel the filter
// fails and writes nothing.
class ShaderFilter final : public BitmapFilter {
public:
    // Output groups are this many pixels wide; a row's remainder runs as one narrower group.
    static constexpr int32_t kGroupWidth = 4;

    // context makes the kernel's running instances (null: none can run).
    explicit ShaderFilter(ShaderContext* context);
    ~ShaderFilter() override;

    int32_t apiClassCode() const override { return 0; }
    int32_t typeId() const override { return kShader; }
    const char* className() const override { return "lumen.filters.ShaderFilter"; }
    void outputBounds(const SRECT& bounds, const SRECT& sourceRect, SRECT& outRect, int32_t factor,
        const FilterScale& scale) const override;
    bool apply(PixelBuffer* source, const SRECT& sourceRect, PixelBuffer* destination, const SRECT& destRect,
        const SRECT& bounds, const FilterScale& scale, BackgroundThreadManager* pool) override;
    bool applyBand(const FilterJob& job) const override;
    // The extensions, the owner and the script shader; no compiled shader.
    std::unique_ptr<BitmapFilter> clone() const override;
    // The same owner.
    bool equals(const BitmapFilter& other) const override;
    tbgc::RCObject* scriptObject() const override { return m_scriptShader.get(); }
    // The script Shader the filter was given; copies of the record keep it, so that a filter read
    // back from a display object's list shows it again.
    void setScriptShader(tbgc::RCObject* shader) { m_scriptShader = shader; }

    const std::shared_ptr<Shader>& shader() const { return m_shader; }
    // Replaces the shader (the old one is dropped) and records the owner.
    void setShader(std::shared_ptr<Shader> shader, const void* owner);
    const void* owner() const { return m_owner; }

    // Pixels by which the output grows on each side (the API refuses negative values).
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;

private:
    // A shader with a kernel to run.
    bool hasKernel() const;

    const void* m_owner = nullptr;
    std::shared_ptr<Shader> m_shader;
    tbgc::GCMember<tbgc::RCObject> m_scriptShader;
    ShaderContext* m_context;
};

} // namespace tapestry
