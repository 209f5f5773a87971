#pragma once

#include "runtime/render/shaders/ShaderInstance.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

// One record of a compiled kernel's instruction list. The first record is the header (opcode 129):
// d holds the number of records (header included) and t the highest register number n.
struct ShaderInstruction {
    uint8_t opcode = 0;
    uint8_t mode = 0; // opcode 132: bit 0 bilinear, clear nearest
    uint8_t channelMask = 0; // opcodes 132, 135: bit 3 red, 2 green, 1 blue, 0 alpha
    uint8_t input = 0; // opcodes 132-134: input 0..15
    uint32_t d = 0;
    uint32_t s = 0;
    uint32_t t = 0;
    uint32_t u = 0;
};
static_assert(sizeof(ShaderInstruction) == 20);

// One of the 16 inputs of a kernel (input 0 is the output). format: bits 0-3 the pixel kind (0 bytes
// blue, green, red, alpha; 1 16-bit words in that order; 2 floats, red first), bits 4-7 the channel
// count (signed), bits 8-31 the row bytes (signed; negative for bottom-up rows, pixels then pointing
// at the last stored row). A null pixels pointer ends the inputs.
struct ShaderInputDescriptor {
    int16_t width = 0;
    int16_t height = 0;
    int32_t format = 0;
    uint8_t* pixels = nullptr;

    static ShaderInputDescriptor of(
        uint8_t* pixels, int32_t kind, int32_t channels, int32_t rowBytes, int32_t width, int32_t height);
    int32_t kind() const { return format & 15; }
    int32_t channels() const { return static_cast<int32_t>(static_cast<uint32_t>(format) << 24) >> 28; }
    int32_t rowBytes() const { return format >> 8; }
    // Bytes of one pixel as sampling addresses it: 4 for 8-bit channels, 8 for 16-bit, channels x 4
    // for floats.
    int32_t pixelBytes() const;
};

// A compiled kernel: its instruction list and its template of input descriptors. Shared by counted
// reference between the shader that holds it and every running instance.
struct ShaderKernel {
    std::vector<ShaderInstruction> instructions;
    std::array<ShaderInputDescriptor, 16> inputs {};
};
using CompiledShaderKernel = ShaderKernel;

// A shader as filters hold it: its kernel (null when none was loaded). The values of the kernel's
// parameters are part of the kernel: the compiler folds the values the shader's data holds when it
// compiles into the list's constant records, so an instance takes none of its own. Shared by
// counted reference.
struct Shader {
    std::shared_ptr<const ShaderKernel> kernel;
};

// Four 32-bit lanes, one per pixel of a group, read as float or int32 by the instruction.
union alignas(16) ShaderRegister {
    float f[4];
    int32_t i[4];
    uint32_t u[4];
};

// The running state of one input as the kernel addresses it: register n + 1 + 7i + k is block k.
// Block 6 is kept by the interpreter itself (see ShaderInputCursor); a kernel naming it reads and
// writes a register of no effect.
struct ShaderInputState {
    ShaderRegister x; // current x of each lane
    ShaderRegister y;
    ShaderRegister rowX; // coordinates of each lane at the start of the row
    ShaderRegister rowY;
    ShaderRegister steps; // stepX, stepY (lane to lane), rowStepX, rowStepY (row to row)
    ShaderRegister groupSteps; // groupStepX, groupStepY (set by the run), offsetX, offsetY
    ShaderRegister control;

    float& stepX() { return steps.f[0]; }
    float& stepY() { return steps.f[1]; }
    float& rowStepX() { return steps.f[2]; }
    float& rowStepY() { return steps.f[3]; }
    float& offsetX() { return groupSteps.f[2]; }
    float& offsetY() { return groupSteps.f[3]; }
    // Sets x = rowX and y = rowY to the coordinates of the first four pixels: lane j at (x0, y0) + j x step.
    void startAt(float x0, float y0);
};
static_assert(sizeof(ShaderInputState) == 7 * sizeof(ShaderRegister));

// Where an input is read or written: set up by each run, moved along rows; the bounds are the bytes
// its descriptor covers, outside which no read or write reaches.
struct ShaderInputCursor {
    uint8_t* cursor = nullptr;
    int32_t pixelStep = 0;
    int32_t rowStep = 0;
    uint32_t flags = 0;
    uintptr_t low = 0;
    uintptr_t high = 0;
};

// One running instance of a compiled kernel: executes its instruction list once per group of up to
// four pixels of a row. An instance is used by one thread at a time.
class ShaderInterpreter : public ShaderInstance {
public:
    static constexpr int32_t kInputs = 16;
    static constexpr int32_t kThreadInstances = 16;
    static constexpr uint32_t kMaxRegister = 65535;
    // Input flags: coordinates used (advanced per group and row), streamed, fixed (a streamed input
    // whose cursor stays), cursor advancing per group.
    static constexpr uint32_t kCoordinatesUsed = 1u << 0;
    static constexpr uint32_t kStreamed = 1u << 1;
    static constexpr uint32_t kFixed = 1u << 2;
    static constexpr uint32_t kAdvancesPerGroup = 1u << 3;

    // An instance of the list with the template's descriptors. A list that is not a valid program
    // (see validShaderProgram) gives an instance whose runs do nothing.
    ShaderInterpreter(const std::vector<ShaderInstruction>& list, const std::array<ShaderInputDescriptor, 16>& inputs);
    ~ShaderInterpreter() override;

    bool hasProgram() const { return !m_program.empty(); }
    // Runs the program over rows x width pixels in groups of lanes (1 to 4) pixels; width should be
    // a multiple of lanes.
    void run(int32_t width, int32_t rows, int32_t lanes) override;

    // Index 0: this instance; 1 to 16: that per-thread instance, after copying this instance's input
    // states and descriptors into it; null for any other index or an instance that was not made.
    ShaderInterpreter* instanceFor(int32_t index);

    // The same instances as instanceFor without the copy: for a thread that runs its own instance
    // after the set-up was copied into it.
    ShaderInterpreter* threadInstance(int32_t index)
    {
        if (index == 0)
            return this;
        if (index < 1 || static_cast<size_t>(index) > m_instances.size())
            return nullptr;
        return m_instances[index - 1].get();
    }

    ShaderInputState& input(int32_t i) { return inputStates()[i]; }
    uint32_t& inputFlags(int32_t i) { return m_cursors[i].flags; }
    const ShaderInputCursor& inputCursor(int32_t i) const { return m_cursors[i]; }
    ShaderRegister& reg(uint32_t number) { return m_storage[number]; }
    int32_t registerBase() const { return m_registerBase; }
    int32_t inputCount() const { return m_inputCount; }

    std::array<ShaderInputDescriptor, 16> descriptors {};
    int32_t* progress = nullptr; // incremented once per row
    const uint8_t* cancel = nullptr; // non-zero stops the run before the next row

protected:
    virtual void beginRun() { }
    virtual void endRun() { }

private:
    friend std::unique_ptr<ShaderInterpreter> createShaderInterpreters(const ShaderKernel& kernel, bool perThread);

    struct Condition {
        int32_t skip;
    };

    ShaderInputState* inputStates() { return reinterpret_cast<ShaderInputState*>(&m_storage[m_registerBase]); }
    void runRow();
    bool readInput(const ShaderInstruction& record);
    void sample(const ShaderInstruction& record, int32_t lane);
    void streamedRead(const ShaderInstruction& record);
    void writeOutput(const ShaderInstruction& record);
    void nextGroup();
    void endOfRow();
    void compute(const ShaderInstruction& record);

    std::vector<ShaderInstruction> m_program;
    std::vector<ShaderRegister> m_storage; // registers 0..n, 16 input states, 8 constants
    std::array<ShaderInputCursor, 16> m_cursors {};
    int32_t m_registerBase = 0;
    int32_t m_inputCount = kInputs;
    int32_t m_runWidth = 0;
    int32_t m_runRows = 0;
    int32_t m_pixelCounter = 0;
    int32_t m_laneStart = 0;
    int32_t m_laneEnd = 0;
    int32_t m_laneCount = 0;
    int32_t m_laneCursor = 0;
    int32_t m_nestingDepth = 0; // deepest nesting of conditionals in the list
    std::vector<Condition> m_conditions;
    int32_t m_conditionCapacity = -1; // -1: the stack is made by the first conditional
    int32_t m_conditionDepth = 0;
    int32_t m_skip = 0;
    size_t m_restart = 0;
    std::vector<std::unique_ptr<ShaderInterpreter>> m_instances; // the per-thread instances (instance 0 only)
};

// Whether the list is a program an instance runs: a header (opcode 129) first whose record count
// is 1 to the list's length and whose highest register is at most kMaxRegister; every register
// an instruction names within the register file, the eight constants and the input states; input
// fields of 133 and 134 below 16; conditionals properly nested (no else or end outside an if, none
// left open); exactly one next-group instruction (130), outside every conditional. Any other list
// could run outside its registers or never finish a row.
bool validShaderProgram(const std::vector<ShaderInstruction>& list, int32_t* nestingDepth = nullptr);

// Instance 0 of a kernel, with the 16 per-thread instances when perThread is set (shader fills and
// blend shaders: one per raster thread); destroying it destroys them, per-thread instances first.
std::unique_ptr<ShaderInterpreter> createShaderInterpreters(const ShaderKernel& kernel, bool perThread);

// Runs the kernel over rows [firstRow, endRow) of a grid width pixels wide, the way a shader job's
// worker runs its band: the output (input 0) is the grid whose row 0 starts at output, rowBytes
// apart, its pixels of the kind and channel count given (kind 0: bytes blue, green, red, alpha; kind
// 2: channels floats). The lanes sit at pixel centres (column + 0.5, row + 0.5) and move one pixel
// a lane and one row a row; the columns run in groups of four, then in one narrower group for the
// one to three columns left over. The kernel's other inputs are those of its template.
void runShaderBand(const ShaderKernel& kernel, uint8_t* output, int32_t kind, int32_t channels, int32_t rowBytes,
    int32_t width, int32_t firstRow, int32_t endRow);
// The rows of band index of count bands over height rows: [index x height / count, (index + 1) x
// height / count), the first row in first and the end in second.
struct ShaderBand {
    int32_t first;
    int32_t end;
};
ShaderBand shaderBandOf(int32_t index, int32_t count, int32_t height);

// A kernel as a layer's blend shader runs it: one instance for each render thread (0 the painting
// thread, i + 1 band worker i) over the kernel's 17 interpreters. Each takes the blend form of
// ShaderInstance: the output span is the kernel's input 0, the backdrop (destination) its input 1 and
// the layer (source; with the single-source flag one colour for every pixel) its input 2, all read
// in step with the output, every pixel four 16-bit lanes blue, green, red, alpha of 0 to 255
// (premultiplied). The kernel's lanes start at (0.5, 0.5) and move one pixel a lane.
class BlendShaderInstances {
public:
    static constexpr int32_t kInstances = ShaderInterpreter::kThreadInstances + 1;

    explicit BlendShaderInstances(const ShaderKernel& kernel);
    ~BlendShaderInstances();
    BlendShaderInstances(const BlendShaderInstances&) = delete;
    BlendShaderInstances& operator=(const BlendShaderInstances&) = delete;

    // The instance of render thread index; null outside 0 to 16.
    ShaderInstance* instance(int32_t index) const;

private:
    std::unique_ptr<ShaderInterpreter> m_interpreters;
    std::array<std::unique_ptr<ShaderInstance>, kInstances> m_instances;
};

// The host context of the shader interpreters: it makes running instances of a kernel.
class ShaderContext {
public:
    virtual ~ShaderContext();
    // A running instance of the shader's kernel; null when none can be made.
    virtual std::unique_ptr<ShaderInstance> createInstance(const Shader& shader);
};

// The context that runs kernels through the interpreter. Its instances take the image form of
// ShaderInstance (the shader filter's): the output image is input 0, whose lanes start at laneX and
// laneY and move by step; the input image is input 1, sampled at a kernel coordinate plus
// inputOffset. The blend form (destination, output and source spans) gives them no output.
class InterpreterShaderContext final : public ShaderContext {
public:
    std::unique_ptr<ShaderInstance> createInstance(const Shader& shader) override;
    // The context of the player's shader filters.
    static InterpreterShaderContext* shared();
};

// The kernel compiler: the kernel of a script shader's data at a version and precision (0 full, 1
// fast), with the values of the data's parameters as they are at the call folded into its constants
// (each caller compiles when it takes the shader: a filter's prepare, a fill's command, a job's start,
// a blend shader's store). Shader byte code is not decoded in this build, so no kernel results unless a compiler was
// installed with setShaderKernelCompiler.
std::shared_ptr<const ShaderKernel> compileShaderKernel(const void* shaderData, int32_t version, int32_t precision);
using ShaderKernelCompiler
    = std::shared_ptr<const ShaderKernel> (*)(const void* shaderData, int32_t version, int32_t precision);
// Installs the compiler compileShaderKernel answers with (null: none, no kernel). Set before any
// thread compiles; the tests hand their hand-built kernels to the callers through it.
void setShaderKernelCompiler(ShaderKernelCompiler compiler);

// A running instance of the shader's kernel; null when the shader has no kernel, there is no context
// or the instance cannot be made.
std::unique_ptr<ShaderInstance> createShaderInterpreter(ShaderContext* context, const Shader& shader);

} // namespace tapestry
