#pragma once

#include <cstdint>

namespace tapestry {

// How a running kernel sees one image: 16-bit width and height, the pitch word (the row step in
// bytes shifted left by 8 with kPitchLowByte in the low byte; the row step is negative for rows
// stored bottom-up) and the address of the first row (the last stored row for bottom-up storage).
struct ShaderImageDescriptor {
    static constexpr int32_t kPitchLowByte = 64;

    uint16_t width = 0;
    uint16_t height = 0;
    int32_t pitch = 0;
    uint8_t* base = nullptr;

    // The descriptor of width x height pixels whose rows start at firstRow, rowStep bytes apart.
    static ShaderImageDescriptor of(uint8_t* firstRow, int32_t rowStep, int32_t width, int32_t height)
    {
        return { static_cast<uint16_t>(width), static_cast<uint16_t>(height), rowStep * 256 + kPitchLowByte, firstRow };
    }
    // The row step in bytes.
    int32_t rowStep() const { return pitch >> 8; }
};

// One running instance of a pixel-shader kernel. A blend layer points destination, output and source
// at premultiplied span pixels (four 16-bit lanes each); the shader filter describes its output and
// its input image and gives the kernel coordinates of the four lanes of the first group. run executes
// the kernel; the kernel itself belongs to the shader engine.
class alignas(16) ShaderInstance {
public:
    // Flags bit: the source buffer holds one colour used for every pixel.
    static constexpr uint32_t kSingleSource = 1u << 2;

    ShaderInstance() = default;
    virtual ~ShaderInstance();
    ShaderInstance(const ShaderInstance&) = delete;
    ShaderInstance& operator=(const ShaderInstance&) = delete;

    // Runs the kernel over count pixels (columns) of rows rows, lanes pixels per group. A blend
    // layer's kernel reads the destination (the backdrop) and the source (the layer) and writes the
    // output; an image kernel writes outputImage from its base on, the lanes starting at laneX and
    // laneY and moving by step per column and per row.
    virtual void run(int32_t count, int32_t rows, int32_t lanes) = 0;

    void setSingleSource(bool single) { flags = single ? flags | kSingleSource : flags & ~kSingleSource; }
    bool singleSource() const { return flags & kSingleSource; }

    uint32_t flags = 0;
    void* destination = nullptr;
    void* output = nullptr;
    const void* source = nullptr;

    // Image kernels: the output image and input image 0.
    ShaderImageDescriptor outputImage;
    ShaderImageDescriptor inputImage;
    // The coordinate step: {x, y} per column (step[0], step[1]) and per row (step[2], step[3]).
    float step[4] = { 1.0f, 0.0f, 0.0f, 1.0f };
    // The kernel coordinates of the four lanes of the first group.
    float laneX[4] = {};
    float laneY[4] = {};
    // Added to a kernel coordinate to address input pixels (identity sampling transform).
    float inputOffset = 0.0f;
};

} // namespace tapestry
