#pragma once

#include <cstdint>

namespace tapestry {

// One running instance of a pixel-shader kernel, as a blend layer drives it: the caller points the
// buffers at its pixels (premultiplied span pixels, four 16-bit lanes each) and runs the kernel over
// them. The kernel itself belongs to the shader engine.
class ShaderInstance {
public:
    // Flags bit: the source buffer holds one colour used for every pixel.
    static constexpr uint32_t kSingleSource = 1u << 2;

    ShaderInstance() = default;
    virtual ~ShaderInstance();
    ShaderInstance(const ShaderInstance&) = delete;
    ShaderInstance& operator=(const ShaderInstance&) = delete;

    // Runs the kernel over count pixels of rows rows, lanes pixels per group; the kernel reads the
    // destination (the backdrop) and the source (the layer) and writes the output.
    virtual void run(int32_t count, int32_t rows, int32_t lanes) = 0;

    void setSingleSource(bool single) { flags = single ? flags | kSingleSource : flags & ~kSingleSource; }
    bool singleSource() const { return flags & kSingleSource; }

    uint32_t flags = 0;
    void* destination = nullptr;
    void* output = nullptr;
    const void* source = nullptr;
};

} // namespace tapestry
