/*
 * Runs shader kernels on a register machine with four lanes per register. validShaderProgram
 * checks a program once when an interpreter copies it, and the opcode handlers then index
 * registers without further checks. run prepares cursors and constants, runRow repeats the program
 * group by group, and nextGroup and endOfRow move the cursors and coordinates on. Descriptor 0 is
 * the output; the others are inputs, read either by coordinates or as a stream. The two instance
 * adapters translate the public fields of a ShaderInstance into descriptors and coordinate state
 * before they call run.
 */
#include "runtime/render/shaders/ShaderInterpreter.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

namespace tapestry {

namespace {

// runRow handles the opcodes from 129 up itself, except kOpSelect, which goes to compute together
// with the arithmetic opcodes 0 to 61.
constexpr uint8_t kOpCopy = 0;
constexpr uint8_t kOpHeader = 129;
constexpr uint8_t kOpNextGroup = 130;
constexpr uint8_t kOpConstant = 131;
constexpr uint8_t kOpReadInput = 132;
constexpr uint8_t kOpInputX = 133;
constexpr uint8_t kOpInputY = 134;
constexpr uint8_t kOpWriteOutput = 135;
constexpr uint8_t kOpSelect = 136;
constexpr uint8_t kOpIf = 137;
constexpr uint8_t kOpElse = 138;
constexpr uint8_t kOpEnd = 139;

// The register file holds the program's own registers first, then seven state registers per input,
// then these constants. With a highest program register of 9, the states start at register 10 and
// the constants at 10 + kStateRegisters.
constexpr uint32_t kConstantRegisters = 8;
constexpr uint32_t kStateRegisters = 7 * ShaderInterpreter::kInputs;
constexpr float kConstants[kConstantRegisters] = { 0.003921569f, 256.0f, 255.0f, 1.0f, -1.0f, 0.5f, 3.0f, 8388608.0f };

// The operands an opcode reads or writes: bit 0 d, 1 s, 2 t, 3 u; d4: d names four registers.
struct Operands {
    bool d, s, t, u, d4;
};

// validShaderProgram checks exactly the operands named here, so an opcode added to compute must be
// listed here too. An opcode without an entry has unchecked register numbers, and compute has to
// return before it indexes with them.
Operands operandsOf(uint8_t op)
{
    if (op == kOpCopy || (op >= 11 && op <= 28) || op == 33 || op == 52 || op == 60 || op == 61)
        return { true, true, false, false, false };
    if ((op >= 1 && op <= 10) || (op >= 29 && op <= 32) || (op >= 48 && op <= 51) || (op >= 53 && op <= 59))
        return { true, true, true, false, false };
    switch (op) {
    case kOpConstant:
    case kOpInputX:
    case kOpInputY:
    // The s field of kOpIf is a nesting limit that runRow reads as a number, not a register, so it
    // is not reported as an operand.
    case kOpIf:
        return { true, false, false, false, false };
    case kOpReadInput:
        return { true, true, true, false, true };
    case kOpWriteOutput:
        return { true, false, false, false, true };
    case kOpSelect:
        return { true, true, true, true, false };
    default:
        return {};
    }
}

// Round half to even; NaN gives 0 and values beyond the int32 range its nearest limit.
int32_t roundToInt(float value)
{
    if (std::isnan(value))
        return 0;
    // 2^31 is exact as a float while INT32_MAX is not, hence the >= test here and the plain < at
    // the lower end, where -2^31 is still a valid result. Casting a float outside the range would
    // be undefined.
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value < -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(std::nearbyint(value));
}

float clampTo(float value, float high)
{
    // NaN goes to 0 with the rest of the values below the range.
    return value > 0.0f ? (value < high ? value : high) : 0.0f;
}

float viaDouble(double value) { return static_cast<float>(value); }

// NaN fails both comparisons and gives 0.
float signOf(float s) { return s < 0.0f ? -1.0f : (s > 0.0f ? 1.0f : 0.0f); }

} // namespace

// Packs the row step above bit 8, the channel count into bits 4 to 7 and the kind into the low
// four bits. A row step of 80 with 4 channels of kind 1 gives 80 * 256 + 64 + 1 = 20545. The shift
// is done unsigned so that a negative row step is well defined; the size is narrowed to 16 bits.
ShaderInputDescriptor ShaderInputDescriptor::of(
    uint8_t* pixels, int32_t kind, int32_t channels, int32_t rowBytes, int32_t width, int32_t height)
{
    ShaderInputDescriptor descriptor;
    descriptor.width = static_cast<int16_t>(width);
    descriptor.height = static_cast<int16_t>(height);
    descriptor.format = static_cast<int32_t>(
        static_cast<uint32_t>(rowBytes) << 8 | (static_cast<uint32_t>(channels) & 15) << 4 | (kind & 15));
    descriptor.pixels = pixels;
    return descriptor;
}

// Kind 1 stores four 16-bit channels and kind 2 one float per channel; other kinds take four
// bytes. run derives the readable extent from this, and sample its column addresses.
int32_t ShaderInputDescriptor::pixelBytes() const
{
    switch (kind()) {
    case 1:
        return 8;
    case 2:
        return std::max(channels(), 0) * 4;
    default:
        return 4;
    }
}

// Sets both the running coordinates and the row start, because endOfRow goes back to the row
// start. From x0 = 0.5 with a step of 1 the lanes get 0.5, 1.5, 2.5 and 3.5.
void ShaderInputState::startAt(float x0, float y0)
{
    for (int lane = 0; lane < 4; ++lane) {
        x.f[lane] = rowX.f[lane] = x0 + static_cast<float>(lane) * stepX();
        y.f[lane] = rowY.f[lane] = y0 + static_cast<float>(lane) * stepY();
    }
}

// Accepts a program only if runRow can execute it without leaving the register file or the
// condition stack. nestingDepth receives the deepest conditional nesting, which bounds that stack,
// and is left untouched when the program is rejected.
bool validShaderProgram(const std::vector<ShaderInstruction>& list, int32_t* nestingDepth)
{
    if (list.empty() || list[0].opcode != kOpHeader)
        return false;
    const ShaderInstruction& header = list[0];
    // header.d counts the records in use, the header included, so 0 is invalid and a value above
    // the list's size would read past its end. Records behind that count are neither checked nor
    // copied.
    if (header.d == 0 || header.d > list.size() || header.t > ShaderInterpreter::kMaxRegister)
        return false;
    // State and constant registers count as addressable, so a program can name them directly as
    // operands.
    const uint32_t registers = header.t + 1 + kStateRegisters + kConstantRegisters;
    int32_t depth = 0;
    int32_t deepest = 0;
    int32_t nextGroups = 0;
    for (uint32_t index = 1; index < header.d; ++index) {
        const ShaderInstruction& record = list[index];
        Operands operands = operandsOf(record.opcode);
        // An operand that names four registers needs d + 3 to be valid as well: with 200 registers
        // the last allowed d is 196.
        if (operands.d && record.d >= registers - (operands.d4 ? 3 : 0))
            return false;
        if ((operands.s && record.s >= registers) || (operands.t && record.t >= registers)
            || (operands.u && record.u >= registers))
            return false;
        switch (record.opcode) {
        case kOpInputX:
        case kOpInputY:
            if (record.input >= ShaderInterpreter::kInputs)
                return false;
            break;
        case kOpIf:
            deepest = std::max(deepest, ++depth);
            break;
        // An else outside a conditional would make runRow index the condition stack at -1.
        case kOpElse:
            if (depth == 0)
                return false;
            break;
        case kOpEnd:
            if (depth-- == 0)
                return false;
            break;
        case kOpNextGroup:
            // Inside a conditional this record would be executed once per lane and move the pixel
            // counter on several times for one group.
            if (depth != 0)
                return false;
            ++nextGroups;
            break;
        default:
            break;
        }
    }
    // runRow loops until the pixel counter reaches the width, and just this record moves the
    // counter. Without it the loop would not end; a second one would count a group twice.
    if (depth != 0 || nextGroups != 1)
        return false;
    if (nestingDepth)
        *nestingDepth = deepest;
    return true;
}

// Copies the used part of the program, so the caller's list need not outlive the interpreter. A
// rejected program leaves m_program empty and the register file at its smallest size, and run then
// returns without doing anything.
ShaderInterpreter::ShaderInterpreter(
    const std::vector<ShaderInstruction>& list, const std::array<ShaderInputDescriptor, 16>& inputs)
    : descriptors(inputs)
{
    uint32_t highest = 0;
    if (validShaderProgram(list, &m_nestingDepth)) {
        m_program.assign(list.begin(), list.begin() + list[0].d);
        highest = list[0].t;
    }
    m_registerBase = static_cast<int32_t>(highest + 1);
    m_storage.assign(highest + 1 + kStateRegisters + kConstantRegisters, ShaderRegister {});
    // Pixel centres lie at half coordinates, and this offset turns them into whole pixel
    // positions: sampling at 2.5 addresses pixel 2 with no blend weight.
    for (int32_t i = 0; i < kInputs; ++i)
        input(i).offsetX() = input(i).offsetY() = -0.5f;
    if (!hasProgram())
        return;
    for (uint32_t k = 0; k < kConstantRegisters; ++k)
        std::fill_n(m_storage[highest + 1 + kStateRegisters + k].f, 4, kConstants[k]);
}

ShaderInterpreter::~ShaderInterpreter()
{
    // Releases the per-thread instances from last to first.
    while (!m_instances.empty())
        m_instances.pop_back();
}

// Brings a per-thread instance up to date before handing it out: input state, descriptors and
// cursor flags are copied from this interpreter. The rest of a cursor is left alone because run
// computes it anew. An index without an instance gives null.
ShaderInterpreter* ShaderInterpreter::instanceFor(int32_t index)
{
    if (index == 0)
        return this;
    if (index < 1 || index > kThreadInstances || static_cast<size_t>(index) > m_instances.size())
        return nullptr;
    ShaderInterpreter* instance = m_instances[index - 1].get();
    std::copy_n(inputStates(), kInputs, instance->inputStates());
    for (int32_t i = 0; i < kInputs; ++i)
        instance->m_cursors[i].flags = m_cursors[i].flags;
    instance->descriptors = descriptors;
    return instance;
}

// The returned interpreter owns the per-thread ones, so pointers to them are valid just as long as
// it lives. Each of them copies the program and has its own registers.
std::unique_ptr<ShaderInterpreter> createShaderInterpreters(const ShaderKernel& kernel, bool perThread)
{
    auto first = std::make_unique<ShaderInterpreter>(kernel.instructions, kernel.inputs);
    if (perThread) {
        for (int32_t i = 0; i < ShaderInterpreter::kThreadInstances; ++i)
            first->m_instances.push_back(std::make_unique<ShaderInterpreter>(kernel.instructions, kernel.inputs));
    }
    return first;
}

// Descriptors, input states and cursor flags must be set before the call, since the cursors,
// bounds and group steps are derived from them here. A lane count outside 1 to 4 or an empty
// program does nothing.
void ShaderInterpreter::run(int32_t width, int32_t rows, int32_t lanes)
{
    if (lanes < 1 || lanes > 4 || !hasProgram())
        return;
    m_runWidth = width;
    m_runRows = rows;
    m_laneStart = 0;
    m_laneEnd = m_laneCount = lanes;
    ShaderInputState* states = inputStates();
    for (int32_t i = 0; i < m_inputCount; ++i) {
        const ShaderInputDescriptor& descriptor = descriptors[i];
        // The first descriptor without pixels ends the input list. Later reads from that index on
        // fail in readInput.
        if (!descriptor.pixels) {
            m_inputCount = i;
            break;
        }
        ShaderInputState& state = states[i];
        // The group step spans four columns even when fewer lanes run. runShaderBand uses fewer
        // lanes for a single last group per row, after which endOfRow restores the coordinates.
        state.groupSteps.f[0] = 4.0f * state.stepX();
        state.groupSteps.f[1] = 4.0f * state.stepY();
        ShaderInputCursor& cursor = m_cursors[i];
        cursor.cursor = descriptor.pixels;
        const int64_t rowBytes = descriptor.rowBytes();
        const int64_t height = std::max<int64_t>(descriptor.height, 0);
        const int64_t extent = height == 0 ? 0 : std::max<int64_t>(descriptor.width, 0) * descriptor.pixelBytes();
        const uintptr_t pixels = reinterpret_cast<uintptr_t>(descriptor.pixels);
        // Finds the address range of the stored pixels for either row direction. Three rows of 16
        // bytes with a row step of -16 give a span of -32, so the range runs from pixels - 32 to
        // pixels + 16. Loads and stores are checked against this range.
        const int64_t rowsSpan = height == 0 ? 0 : (height - 1) * rowBytes;
        cursor.low = rowsSpan < 0 ? pixels - static_cast<uintptr_t>(-rowsSpan) : pixels;
        cursor.high
            = (rowsSpan < 0 ? pixels : pixels + static_cast<uintptr_t>(rowsSpan)) + static_cast<uintptr_t>(extent);
        if (i == 0 || (cursor.flags & kStreamed)) {
            const int32_t channelBytes = descriptor.kind() == 1 ? 2 : (descriptor.kind() == 2 ? 4 : 1);
            const int32_t pixelStep = descriptor.channels() * channelBytes;
            // What is left to add once a row of width pixels has been walked. With a row step of
            // 80 and 8 pixels of 8 bytes, the cursor has moved 64 bytes and 16 remain.
            cursor.rowStep = static_cast<int32_t>(rowBytes - int64_t(pixelStep) * width);
            // A fixed input stays on one pixel, although its row step above is still computed from
            // the full pixel size.
            cursor.pixelStep = (cursor.flags & kFixed) ? 0 : pixelStep;
        } else {
            cursor.pixelStep = cursor.rowStep = 0;
        }
    }
    // Constants are spread over the four lanes once per run, whatever conditional surrounds them,
    // and runRow then passes over these records. A program that overwrites such a register
    // therefore keeps the new value for the rest of the run.
    for (const ShaderInstruction& record : m_program) {
        if (record.opcode == kOpConstant)
            std::fill_n(m_storage[record.d].u, 4, record.u);
    }
    beginRun();
    for (int32_t row = 0; row < rows; ++row) {
        // Cancelling takes effect between rows. The progress counter goes up when a row starts,
        // not when it is complete.
        if (cancel && *cancel)
            break;
        if (progress)
            ++*progress;
        runRow();
    }
    endRun();
}

// Executes the whole program once per group of lanes until the width is covered. Outside
// conditionals a record works on the group's lanes together; an outermost conditional is instead
// run through lane by lane, since the lanes may take different branches.
void ShaderInterpreter::runRow()
{
    // A row abandoned inside a conditional leaves nothing open for the next one.
    m_conditionDepth = 0;
    m_skip = 0;
    m_laneCursor = 0;
    m_laneStart = 0;
    m_laneEnd = m_laneCount;
    m_pixelCounter = 0;
    const size_t count = m_program.size();
    while (m_pixelCounter < m_runWidth) {
        for (size_t pc = 0; pc < count; ++pc) {
            const ShaderInstruction& record = m_program[pc];
            switch (record.opcode) {
            case kOpHeader:
            case kOpConstant:
                break;
            case kOpNextGroup:
                nextGroup();
                break;
            case kOpReadInput:
                // A read from an input that is not there abandons the row, without the cursor
                // moves of endOfRow.
                if (!readInput(record))
                    return;
                break;
            case kOpInputX:
            case kOpInputY:
                // Marked even while lanes are skipped, because nextGroup and endOfRow advance the
                // coordinates of marked inputs only, and a later group may take the branch that
                // needs them.
                m_cursors[record.input].flags |= kCoordinatesUsed;
                if (!m_skip) {
                    const ShaderInputState& state = inputStates()[record.input];
                    const ShaderRegister& lanes = record.opcode == kOpInputX ? state.x : state.y;
                    ShaderRegister& d = m_storage[record.d];
                    for (int32_t lane = m_laneStart; lane < m_laneEnd; ++lane)
                        d.u[lane] = lanes.u[lane];
                }
                break;
            case kOpWriteOutput:
                writeOutput(record);
                break;
            case kOpIf:
                if (m_conditionDepth == 0) {
                    // The stack is sized at the first conditional, by the smaller of the record's
                    // own limit and the nesting found by validation. Going deeper than that
                    // abandons the row below.
                    if (m_conditionCapacity < 0) {
                        m_conditionCapacity = static_cast<int32_t>(std::min<uint32_t>(record.s, m_nestingDepth));
                        m_conditions.resize(m_conditionCapacity);
                    }
                    // Narrows execution to one lane. The position of the conditional is remembered
                    // at lane 0, so that its end can jump back for the remaining lanes.
                    m_laneStart = m_laneCursor;
                    m_laneEnd = m_laneCursor + 1;
                    if (m_laneCursor == 0)
                        m_restart = pc;
                }
                if (m_conditionDepth >= m_conditionCapacity)
                    return;
                // Any non-zero integer enters the branch. The result is combined by OR, so a true
                // inner condition cannot switch execution back on inside a skipped outer branch.
                m_conditions[m_conditionDepth++].skip = m_storage[record.d].i[m_laneStart] == 0 ? 1 : 0;
                m_skip |= m_conditions[m_conditionDepth - 1].skip;
                break;
            case kOpElse:
                // Flips this level and rebuilds m_skip from the whole stack. If the outer level is
                // skipped, an inner else going from 1 to 0 still leaves m_skip at 1.
                m_conditions[m_conditionDepth - 1].skip ^= 1;
                m_skip = 0;
                for (int32_t level = 0; level < m_conditionDepth; ++level)
                    m_skip |= m_conditions[level].skip;
                break;
            case kOpEnd:
                m_conditions[--m_conditionDepth].skip = 0;
                m_skip = 0;
                for (int32_t level = 0; level < m_conditionDepth; ++level)
                    m_skip |= m_conditions[level].skip;
                if (m_conditionDepth == 0) {
                    // Four lanes pass through the conditional four times. The jump target is one
                    // lower because the loop increments pc, and that makes the kOpIf run again for
                    // the next lane. After the last lane the full group is active again.
                    if (++m_laneCursor < m_laneCount) {
                        pc = m_restart - 1;
                    } else {
                        m_laneCursor = 0;
                        m_laneStart = 0;
                        m_laneEnd = m_laneCount;
                    }
                }
                break;
            default:
                if (!m_skip)
                    compute(record);
                break;
            }
        }
    }
    endOfRow();
}

// Applies one arithmetic, comparison or select record to the active lanes. In two-operand records
// t is the left operand and s the right one: opcode 2 with t = 10 and s = 3 gives 7.
void ShaderInterpreter::compute(const ShaderInstruction& record)
{
    const uint8_t op = record.opcode;
    // Opcodes without an operation must leave here, because validation did not check their
    // register numbers.
    if ((op >= 34 && op <= 47) || op >= 62) {
        if (op != kOpSelect)
            return;
    }
    ShaderRegister& d = m_storage[record.d];
    const ShaderRegister& s = m_storage[record.s];
    // Where an opcode has no t or u, the reference is bound to s instead. The record's own field
    // is unchecked in that case and could lie outside the register file.
    const ShaderRegister& t = m_storage[op == kOpSelect || operandsOf(op).t ? record.t : record.s];
    const ShaderRegister& u = m_storage[op == kOpSelect ? record.u : record.s];
    const int32_t first = m_laneStart;
    const int32_t end = m_laneEnd;
    // One loop over the active lanes per operation; d may be s or t, each lane reads before it writes.
#define TAPESTRY_LANES(expression)                                                                                     \
    for (int32_t lane = first; lane < end; ++lane) {                                                                   \
        expression;                                                                                                    \
    }                                                                                                                  \
    break
#define FS s.f[lane]
#define FT t.f[lane]
    // The lane macro ends with a break that belongs to this switch, so no case falls into the
    // next. The float comparisons 29 to 32 and the integer ones 56 to 59 store 1 or 0 as integers.
    switch (op) {
    case 0:
        TAPESTRY_LANES(d.u[lane] = s.u[lane]);
    case 1:
        TAPESTRY_LANES(d.f[lane] = FT + FS);
    case 2:
        TAPESTRY_LANES(d.f[lane] = FT - FS);
    case 3:
        TAPESTRY_LANES(d.f[lane] = FT * FS);
    case 4:
        TAPESTRY_LANES(d.f[lane] = FT / FS);
    case 5:
        TAPESTRY_LANES(d.f[lane] = FT < FS ? FT : FS);
    case 6:
        TAPESTRY_LANES(d.f[lane] = FT > FS ? FT : FS);
    case 7:
        // A remainder that takes the sign of the divisor: t = -1 and s = 4 give -1 - 4 *
        // floor(-0.25) = 3.
        TAPESTRY_LANES(d.f[lane] = FT - FS * std::floor(FT / FS));
    case 8:
        TAPESTRY_LANES(d.f[lane] = viaDouble(std::pow(double(FT), double(FS))));
    case 9:
        // Gives 1 when both are equal, and also when either is NaN, since the comparison is then
        // false.
        TAPESTRY_LANES(d.f[lane] = FT < FS ? 0.0f : 1.0f);
    case 10:
        TAPESTRY_LANES(d.f[lane] = viaDouble(std::atan2(double(FT), double(FS))));
    case 11:
        TAPESTRY_LANES(d.u[lane] = s.u[lane] & 0x7FFFFFFFu);
    case 12:
        TAPESTRY_LANES(d.f[lane] = 1.0f / FS);
    case 13:
        TAPESTRY_LANES(d.f[lane] = viaDouble(std::sin(double(FS))));
    case 14:
        TAPESTRY_LANES(d.f[lane] = viaDouble(std::cos(double(FS))));
    case 15:
        TAPESTRY_LANES(d.f[lane] = viaDouble(std::tan(double(FS))));
    case 16:
        TAPESTRY_LANES(d.f[lane] = viaDouble(std::asin(double(FS))));
    case 17:
        TAPESTRY_LANES(d.f[lane] = viaDouble(std::acos(double(FS))));
    case 18:
        TAPESTRY_LANES(d.f[lane] = viaDouble(std::atan(double(FS))));
    case 19:
        TAPESTRY_LANES(d.f[lane] = signOf(FS));
    case 20:
        TAPESTRY_LANES(d.f[lane] = std::sqrt(FS));
    case 21:
        TAPESTRY_LANES(d.f[lane] = 1.0f / std::sqrt(FS));
    case 22:
        TAPESTRY_LANES(d.f[lane] = viaDouble(std::exp(double(FS))));
    case 23:
        TAPESTRY_LANES(d.f[lane] = viaDouble(std::pow(2.0, double(FS))));
    case 24:
        TAPESTRY_LANES(d.f[lane] = viaDouble(std::log(double(FS))));
    case 25:
        // Base-2 logarithm by dividing by the natural logarithm of 2; an input of 8 gives about 3.
        TAPESTRY_LANES(d.f[lane] = viaDouble(std::log(double(FS))) / 0.6931472f);
    case 26:
        TAPESTRY_LANES(d.f[lane] = std::floor(FS));
    case 27:
        TAPESTRY_LANES(d.f[lane] = std::ceil(FS));
    case 28:
        TAPESTRY_LANES(d.f[lane] = FS - std::floor(FS));
    case 29:
        TAPESTRY_LANES(d.i[lane] = FT == FS);
    case 30:
        TAPESTRY_LANES(d.i[lane] = FT != FS);
    case 31:
        TAPESTRY_LANES(d.i[lane] = FT < FS);
    case 32:
        TAPESTRY_LANES(d.i[lane] = FT <= FS);
    case 33:
        TAPESTRY_LANES(d.i[lane] = roundToInt(FS));
    case 48:
        // Addition, subtraction and multiplication use the unsigned view of the lanes, so overflow
        // wraps instead of being undefined.
        TAPESTRY_LANES(d.u[lane] = t.u[lane] + s.u[lane]);
    case 49:
        TAPESTRY_LANES(d.u[lane] = t.u[lane] - s.u[lane]);
    case 50:
        TAPESTRY_LANES(d.u[lane] = t.u[lane] * s.u[lane]);
    case 51:
        // Division by zero and INT32_MIN / -1 would trap or be undefined in C++; both give 0 here.
        TAPESTRY_LANES(
            d.i[lane] = (s.i[lane] == 0 || (s.i[lane] == -1 && t.i[lane] == INT32_MIN)) ? 0 : t.i[lane] / s.i[lane]);
    case 52:
        TAPESTRY_LANES(d.u[lane] = ~s.u[lane]);
    case 53:
        TAPESTRY_LANES(d.u[lane] = t.u[lane] | s.u[lane]);
    case 54:
        TAPESTRY_LANES(d.u[lane] = t.u[lane] & s.u[lane]);
    case 55:
        TAPESTRY_LANES(d.u[lane] = t.u[lane] ^ s.u[lane]);
    case 56:
        TAPESTRY_LANES(d.i[lane] = t.i[lane] == s.i[lane]);
    case 57:
        TAPESTRY_LANES(d.i[lane] = t.i[lane] != s.i[lane]);
    case 58:
        TAPESTRY_LANES(d.i[lane] = t.i[lane] < s.i[lane]);
    case 59:
        TAPESTRY_LANES(d.i[lane] = t.i[lane] <= s.i[lane]);
    case 60:
        TAPESTRY_LANES(d.f[lane] = static_cast<float>(s.i[lane]));
    case 61:
        // Reads d as well as writing it: the old value stays where s is non-zero and becomes 0
        // elsewhere.
        TAPESTRY_LANES(d.i[lane] = s.i[lane] == 0 ? 0 : d.i[lane]);
    case kOpSelect:
        // Tests for exactly 1, unlike kOpIf. A condition value of 2 enters a branch but selects u
        // here.
        TAPESTRY_LANES(d.i[lane] = s.i[lane] == 1 ? t.i[lane] : u.i[lane]);
    default:
        break;
    }
#undef FS
#undef FT
#undef TAPESTRY_LANES
}

namespace {

// Copies size bytes from address into out, the bytes outside [low, high) reading as zero.
void loadBounded(const uint8_t* address, size_t size, uintptr_t low, uintptr_t high, uint8_t* out)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    // Comparing the remaining distance with size avoids computing at + size, which could wrap at
    // the top of the address space.
    if (at >= low && at <= high && high - at >= size) {
        std::memcpy(out, address, size);
        return;
    }
    for (size_t k = 0; k < size; ++k) {
        const uintptr_t byte = at + k;
        out[k] = byte >= low && byte < high ? *reinterpret_cast<const uint8_t*>(byte) : 0;
    }
}

// Stores the bytes of value that fall inside [low, high).
void storeBounded(uint8_t* address, const void* value, size_t size, uintptr_t low, uintptr_t high)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    if (at >= low && at <= high && high - at >= size) {
        std::memcpy(address, value, size);
        return;
    }
    for (size_t k = 0; k < size; ++k) {
        const uintptr_t byte = at + k;
        if (byte >= low && byte < high)
            *reinterpret_cast<uint8_t*>(byte) = static_cast<const uint8_t*>(value)[k];
    }
}

// The red, green, blue, alpha of a stored pixel of 8-bit or 16-bit channels (blue first), 0..255.
void channelsOf(const uint8_t* pixel, bool wide, int32_t out[4])
{
    if (wide) {
        uint16_t words[4];
        std::memcpy(words, pixel, sizeof(words));
        out[0] = words[2], out[1] = words[1], out[2] = words[0], out[3] = words[3];
    } else {
        out[0] = pixel[2], out[1] = pixel[1], out[2] = pixel[0], out[3] = pixel[3];
    }
}

// The floats delivered to the channels the mask selects, in red, green, blue, alpha order.
void deliverFloats(const float* values, int32_t available, uint8_t mask, ShaderRegister* d, int32_t lane)
{
    // Values are taken in sequence, not by channel position. With mask 9 and two values, the first
    // goes to d[0] and the second to d[3]; with one value, d[3] keeps what it had.
    int32_t next = 0;
    for (int32_t channel = 0; channel < 4 && next < available; ++channel) {
        if (mask & (8 >> channel))
            d[channel].f[lane] = values[next++];
    }
}

// Weight w runs from 0 to 255, so b itself is not reached: from 10 to 20 a weight of 128 gives 15
// and 255 gives 19. The shift rounds down, also for a falling slope.
int32_t lerp(int32_t a, int32_t b, int32_t w) { return a + ((w * (b - a)) >> 8); }

} // namespace

// False tells runRow to give up the row. A streamed read is dispatched before the skip test,
// because it has to mark its input as advancing even in a skipped branch.
bool ShaderInterpreter::readInput(const ShaderInstruction& record)
{
    if (record.input >= kInputs || record.input >= m_inputCount || !descriptors[record.input].pixels)
        return false;
    if (m_cursors[record.input].flags & kStreamed) {
        streamedRead(record);
        return true;
    }
    if (m_skip)
        return true;
    for (int32_t lane = m_laneStart; lane < m_laneEnd; ++lane)
        sample(record, lane);
    return true;
}

// Reads one lane's pixel at the coordinates in s and t, shifted by the input's offset. Without
// mode bit 0 the nearest pixel is taken, otherwise the four neighbours are blended. Coordinates
// outside the image are clamped to its edge, and an empty image leaves the registers as they are.
void ShaderInterpreter::sample(const ShaderInstruction& record, int32_t lane)
{
    const ShaderInputDescriptor& descriptor = descriptors[record.input];
    const ShaderInputCursor& bounds = m_cursors[record.input];
    ShaderInputState& state = inputStates()[record.input];
    ShaderRegister* d = &m_storage[record.d];
    const int32_t width = descriptor.width;
    const int32_t height = descriptor.height;
    if (width <= 0 || height <= 0)
        return;
    const int32_t kind = descriptor.kind();
    const int32_t pixelBytes = descriptor.pixelBytes();
    const int64_t rowBytes = descriptor.rowBytes();
    const float px = m_storage[record.s].f[lane] + state.offsetX();
    const float py = m_storage[record.t].f[lane] + state.offsetY();
    // The products are 64-bit and the row step is signed, so images stored bottom-up are addressed
    // by the same formula.
    auto at = [&](int32_t column, int32_t row) {
        return descriptor.pixels + row * rowBytes + int64_t(column) * pixelBytes;
    };
    const uint8_t mask = record.channelMask;
    // For float pixels the number of values read follows the mask, limited by the channels stored.
    const int32_t floats = kind == 2 ? std::min(descriptor.channels(), std::popcount(unsigned(mask & 15))) : 0;
    if (!(record.mode & 1)) {
        // Works in 1/256 pixel steps. With the usual offset of -0.5, a coordinate of 3.0 gives px
        // = 2.5, then 768 >> 8 = column 3.
        const int32_t column = std::clamp(roundToInt((px + 0.5f) * 256.0f) >> 8, 0, width - 1);
        const int32_t row = std::clamp(roundToInt((py + 0.5f) * 256.0f) >> 8, 0, height - 1);
        if (kind == 2) {
            float values[4] = {};
            loadBounded(at(column, row), size_t(std::max(floats, 0)) * 4, bounds.low, bounds.high,
                reinterpret_cast<uint8_t*>(values));
            deliverFloats(values, floats, mask, d, lane);
            return;
        }
        uint8_t pixel[8];
        loadBounded(at(column, row), kind == 1 ? 8 : 4, bounds.low, bounds.high, pixel);
        int32_t channels[4];
        channelsOf(pixel, kind == 1, channels);
        for (int32_t channel = 0; channel < 4; ++channel) {
            if (mask & (8 >> channel))
                d[channel].f[lane] = static_cast<float>(channels[channel]) * 0.003921569f;
        }
        return;
    }
    if (kind == 1)
        return;
    // The upper bits give the left or top pixel and the low eight bits the blend weight. A
    // coordinate of 3.0 gives px = 2.5 and fx = 640, so column 2 with weight 128, halfway to
    // column 3.
    const int32_t fx = std::max(roundToInt(px * 256.0f), 0);
    const int32_t fy = std::max(roundToInt(py * 256.0f), 0);
    const int32_t column = std::min(fx >> 8, width - 1);
    const int32_t row = std::min(fy >> 8, height - 1);
    // On the last column or row the neighbour is the pixel itself, so a leftover weight blends
    // equal values and changes nothing.
    const int32_t right = column == width - 1 ? column : column + 1;
    const int32_t below = row == height - 1 ? row : row + 1;
    const int32_t wx = fx & 255;
    const int32_t wy = fy & 255;
    if (kind == 2) {
        float corners[4][4] = {};
        const uint8_t* addresses[4] = { at(column, row), at(right, row), at(column, below), at(right, below) };
        for (int32_t k = 0; k < 4; ++k)
            loadBounded(addresses[k], size_t(std::max(floats, 0)) * 4, bounds.low, bounds.high,
                reinterpret_cast<uint8_t*>(corners[k]));
        const float gx = static_cast<float>(wx) / 256.0f;
        const float gy = static_cast<float>(wy) / 256.0f;
        float values[4];
        for (int32_t k = 0; k < 4; ++k) {
            const float top = corners[0][k] + gx * (corners[1][k] - corners[0][k]);
            const float bottom = corners[2][k] + gx * (corners[3][k] - corners[2][k]);
            values[k] = top + gy * (bottom - top);
        }
        deliverFloats(values, floats, mask, d, lane);
        return;
    }
    uint8_t pixels[4][4];
    loadBounded(at(column, row), 4, bounds.low, bounds.high, pixels[0]);
    loadBounded(at(right, row), 4, bounds.low, bounds.high, pixels[1]);
    loadBounded(at(column, below), 4, bounds.low, bounds.high, pixels[2]);
    loadBounded(at(right, below), 4, bounds.low, bounds.high, pixels[3]);
    // Maps red, green, blue, alpha to their byte positions in a pixel stored blue first.
    static constexpr int32_t kStored[4] = { 2, 1, 0, 3 };
    for (int32_t channel = 0; channel < 4; ++channel) {
        if (!(mask & (8 >> channel)))
            continue;
        const int32_t k = kStored[channel];
        const int32_t top = lerp(pixels[0][k], pixels[1][k], wx);
        const int32_t bottom = lerp(pixels[2][k], pixels[3][k], wx);
        d[channel].f[lane] = static_cast<float>(lerp(top, bottom, wy)) * 0.003921569f;
    }
}

// Reads the pixels at the cursor and ignores the coordinates in the record. The cursor itself is
// moved by nextGroup, so several reads within one group see the same pixels.
void ShaderInterpreter::streamedRead(const ShaderInstruction& record)
{
    ShaderInputCursor& cursor = m_cursors[record.input];
    // Set before the skip test: a group in which no lane takes the branch must still move the
    // cursor, or later groups would read pixels that lag behind the output.
    cursor.flags |= kAdvancesPerGroup;
    if (m_skip)
        return;
    const int32_t kind = descriptors[record.input].kind();
    ShaderRegister* d = &m_storage[record.d];
    for (int32_t lane = m_laneStart; lane < m_laneEnd; ++lane) {
        const uint8_t* pixel = cursor.cursor + int64_t(lane) * cursor.pixelStep;
        const uintptr_t at = reinterpret_cast<uintptr_t>(pixel);
        if (kind == 0 && at >= cursor.low && at <= cursor.high && cursor.high - at >= 4) {
            // The common case: a whole 8-bit pixel inside the input.
            static constexpr int32_t kStored[4] = { 2, 1, 0, 3 };
            for (int32_t channel = 0; channel < 4; ++channel) {
                if (record.channelMask & (8 >> channel))
                    d[channel].f[lane] = static_cast<float>(pixel[kStored[channel]]) * 0.003921569f;
            }
            continue;
        }
        float values[4];
        if (kind == 2) {
            loadBounded(pixel, sizeof(values), cursor.low, cursor.high, reinterpret_cast<uint8_t*>(values));
        } else {
            uint8_t bytes[8];
            loadBounded(pixel, kind == 1 ? 8 : 4, cursor.low, cursor.high, bytes);
            int32_t channels[4];
            channelsOf(bytes, kind == 1, channels);
            for (int32_t channel = 0; channel < 4; ++channel)
                values[channel] = static_cast<float>(channels[channel]) * 0.003921569f;
        }
        for (int32_t channel = 0; channel < 4; ++channel) {
            if (record.channelMask & (8 >> channel))
                d[channel].f[lane] = values[channel];
        }
    }
}

// Stores the whole group and moves the output cursor past it. Neither m_skip nor the active lane
// range is consulted here.
void ShaderInterpreter::writeOutput(const ShaderInstruction& record)
{
    const ShaderInputDescriptor& descriptor = descriptors[0];
    ShaderInputCursor& output = m_cursors[0];
    const int32_t kind = descriptor.kind();
    const uint8_t mask = record.channelMask;
    ShaderRegister* d = &m_storage[record.d];
    for (int32_t lane = 0; lane < m_laneCount; ++lane) {
        if (kind == 2) {
            const int32_t channels = std::max(descriptor.channels(), 0);
            // The channel count is packed in four bits, so 15 floats are enough. Channels that are
            // not selected, or lie beyond the fourth, are written as 0; selected ones are stored
            // without clamping.
            float values[15] = {};
            for (int32_t j = 0; j < channels && j < 4; ++j)
                values[j] = (mask & (8 >> j)) ? d[j].f[lane] : 0.0f;
            storeBounded(output.cursor, values, size_t(channels) * 4, output.low, output.high);
            output.cursor += channels * 4;
            continue;
        }
        if (kind != 0 && kind != 1)
            return;
        float alpha = 1.0f;
        uint16_t stored[4] = { 0, 0, 0, 255 };
        if (mask & 1) {
            // Alpha is settled first because it is the upper limit for the colours below.
            alpha = clampTo(d[3].f[lane], 1.0f);
            stored[3] = static_cast<uint16_t>(roundToInt(alpha * 255.0f));
        } else {
            // Without an alpha channel in the mask the pixel is opaque, and the register is set to
            // match for records that read it later.
            d[3].f[lane] = 1.0f;
        }
        for (int32_t channel = 0; channel < 3; ++channel) {
            // Limiting a colour to alpha keeps the pixel premultiplied: alpha 0.5 with red 0.8
            // stores 128 for both. Channels are stored blue first, and one that is not selected
            // stays 0.
            if (mask & (8 >> channel))
                stored[2 - channel] = static_cast<uint16_t>(roundToInt(clampTo(d[channel].f[lane], alpha) * 255.0f));
        }
        if (kind == 1) {
            const uintptr_t at = reinterpret_cast<uintptr_t>(output.cursor);
            if (at >= output.low && at <= output.high && output.high - at >= 8)
                std::memcpy(output.cursor, stored, 8);
            else
                storeBounded(output.cursor, stored, sizeof(stored), output.low, output.high);
            output.cursor += 8;
        } else {
            const uint8_t bytes[4] = { uint8_t(stored[0]), uint8_t(stored[1]), uint8_t(stored[2]), uint8_t(stored[3]) };
            const uintptr_t at = reinterpret_cast<uintptr_t>(output.cursor);
            if (at >= output.low && at <= output.high && output.high - at >= 4)
                std::memcpy(output.cursor, bytes, 4);
            else
                storeBounded(output.cursor, bytes, sizeof(bytes), output.low, output.high);
            output.cursor += 4;
        }
    }
}

// Runs inside the program loop at conditional depth 0, and the pixel counter it advances is what
// ends the row.
void ShaderInterpreter::nextGroup()
{
    m_pixelCounter += m_laneCount;
    ShaderInputState* states = inputStates();
    for (int32_t i = 0; i < m_inputCount; ++i) {
        ShaderInputCursor& cursor = m_cursors[i];
        // Concerns the inputs that streamedRead has marked; the output cursor is moved by
        // writeOutput.
        if (cursor.flags & kAdvancesPerGroup)
            cursor.cursor += int64_t(m_laneCount) * cursor.pixelStep;
        if (!(cursor.flags & kCoordinatesUsed))
            continue;
        ShaderInputState& state = states[i];
        for (int32_t lane = 0; lane < m_laneCount; ++lane) {
            state.x.f[lane] += state.groupSteps.f[0];
            // A streamed input keeps its y within a row, since endOfRow adds the row step to y
            // directly and does not restore it.
            if (!(cursor.flags & kStreamed))
                state.y.f[lane] += state.groupSteps.f[1];
        }
    }
}

// Moves the cursors over the rest of the row step and the coordinates to the start of the next
// row. Coordinates read by position restart from rowX and rowY, so the additions made along a row
// do not accumulate from row to row.
void ShaderInterpreter::endOfRow()
{
    ShaderInputState* states = inputStates();
    for (int32_t i = 0; i < m_inputCount; ++i) {
        ShaderInputCursor& cursor = m_cursors[i];
        const bool streamed = cursor.flags & kStreamed;
        if (i == 0 || streamed)
            cursor.cursor += cursor.rowStep;
        if (!(cursor.flags & kCoordinatesUsed))
            continue;
        ShaderInputState& state = states[i];
        for (int32_t lane = 0; lane < 4; ++lane) {
            if (streamed) {
                state.x.f[lane] = state.rowX.f[lane];
                state.y.f[lane] += state.rowStepY();
            } else {
                state.rowX.f[lane] += state.rowStepX();
                state.rowY.f[lane] += state.rowStepY();
                state.x.f[lane] = state.rowX.f[lane];
                state.y.f[lane] = state.rowY.f[lane];
            }
        }
    }
}

// Renders the rows from firstRow up to endRow into their place in the full output. An interpreter
// is built per call, so two bands share no registers. Coordinates start at the band's real row,
// for example y = 5.5 for firstRow 5, which makes the bands fit together.
void runShaderBand(const ShaderKernel& kernel, uint8_t* output, int32_t kind, int32_t channels, int32_t rowBytes,
    int32_t width, int32_t firstRow, int32_t endRow)
{
    if (!output || endRow <= firstRow || width <= 0)
        return;
    std::unique_ptr<ShaderInterpreter> interpreter = createShaderInterpreters(kernel, false);
    const int32_t rows = endRow - firstRow;
    const int32_t pixelBytes = kind == 2 ? std::max(channels, 0) * 4 : (kind == 1 ? 8 : 4);
    uint8_t* first = output + int64_t { firstRow } * rowBytes;
    // Replaces the output descriptor and the coordinates on each call, so the second run is
    // independent of where the first one left its cursor.
    auto runColumns = [&](int32_t column, int32_t count, int32_t lanes) {
        interpreter->descriptors[0]
            = ShaderInputDescriptor::of(first + int64_t { column } * pixelBytes, kind, channels, rowBytes, count, rows);
        ShaderInputState& state = interpreter->input(0);
        state.stepX() = 1.0f;
        state.stepY() = 0.0f;
        state.rowStepX() = 0.0f;
        state.rowStepY() = 1.0f;
        state.startAt(static_cast<float>(column) + 0.5f, static_cast<float>(firstRow) + 0.5f);
        interpreter->run(count, rows, lanes);
    };
    // The number of lanes must divide the columns of a run, otherwise the last group would write
    // past the row. A width of 10 becomes 8 columns in groups of four and then 2 columns in one
    // group of two.
    const int32_t grouped = width & ~3;
    if (grouped)
        runColumns(0, grouped, 4);
    if (const int32_t rest = width - grouped)
        runColumns(grouped, rest, rest);
}

// Neighbouring bands meet without gap or overlap because one band's end is computed like the next
// one's start. Height 10 in 3 bands gives 0 to 3, 3 to 6 and 6 to 10. The product is 64-bit so
// that it cannot overflow.
ShaderBand shaderBandOf(int32_t index, int32_t count, int32_t height)
{
    if (count <= 0 || index < 0 || index >= count || height <= 0)
        return { 0, 0 };
    return { static_cast<int32_t>(int64_t { index } * height / count),
        static_cast<int32_t>(int64_t { index + 1 } * height / count) };
}

ShaderContext::~ShaderContext() = default;

std::unique_ptr<ShaderInstance> ShaderContext::createInstance(const Shader&)
{
    // The base context runs no kernel; the hosts that run kernels derive from it.
    return nullptr;
}

namespace {

// Stored with release and loaded with acquire, so a thread that sees the function also sees what
// was written before it was installed.
std::atomic<ShaderKernelCompiler> s_compiler { nullptr };

// A shader filter's instance over the interpreter.
class ImageKernelInstance final : public ShaderInstance {
public:
    // The interpreter copies the program and descriptors, so the kernel may go away after
    // construction.
    explicit ImageKernelInstance(const ShaderKernel& kernel)
        : m_interpreter(createShaderInterpreters(kernel, false))
    {
    }
    void run(int32_t count, int32_t rows, int32_t lanes) override
    {
        ShaderInterpreter& interpreter = *m_interpreter;
        interpreter.descriptors[0] = ShaderInputDescriptor::of(
            outputImage.base, 0, 4, outputImage.rowStep(), outputImage.width, outputImage.height);
        interpreter.descriptors[1] = ShaderInputDescriptor::of(
            inputImage.base, 0, 4, inputImage.rowStep(), inputImage.width, inputImage.height);
        ShaderInputState& output = interpreter.input(0);
        output.stepX() = step[0];
        output.stepY() = step[1];
        output.rowStepX() = step[2];
        output.rowStepY() = step[3];
        // The caller supplies finished lane coordinates, so startAt is not used. Both the running
        // and the row-start registers need them, because endOfRow continues from the row start.
        std::copy_n(laneX, 4, output.x.f);
        std::copy_n(laneX, 4, output.rowX.f);
        std::copy_n(laneY, 4, output.y.f);
        std::copy_n(laneY, 4, output.rowY.f);
        ShaderInputState& input = interpreter.input(1);
        // inputOffset already holds the half-pixel step from kernel coordinates to input pixels.
        input.offsetX() = input.offsetY() = inputOffset;
        interpreter.run(count, rows, lanes);
    }

private:
    std::unique_ptr<ShaderInterpreter> m_interpreter;
};

// A blend shader's instance over one of the kernel's interpreters.
class BlendKernelInstance final : public ShaderInstance {
public:
    // Borrows the interpreter; BlendShaderInstances owns it and destroys its adapters first.
    explicit BlendKernelInstance(ShaderInterpreter* interpreter)
        : m_interpreter(interpreter)
    {
    }
    void run(int32_t count, int32_t rows, int32_t lanes) override
    {
        if (!m_interpreter || !output || !destination || !source || count <= 0)
            return;
        ShaderInterpreter& interpreter = *m_interpreter;
        // Spans are tightly packed with 8 bytes per pixel, so a row ends where the next begins and
        // the cursor's row step works out to 0. That also keeps a single-colour source on its one
        // pixel from row to row.
        const int32_t spanBytes = count * 8;
        const bool single = singleSource();
        interpreter.descriptors[0]
            = ShaderInputDescriptor::of(static_cast<uint8_t*>(output), 1, 4, spanBytes, count, rows);
        interpreter.descriptors[1]
            = ShaderInputDescriptor::of(static_cast<uint8_t*>(destination), 1, 4, spanBytes, count, rows);
        // The interpreter only reads its inputs.
        interpreter.descriptors[2]
            = ShaderInputDescriptor::of(const_cast<uint8_t*>(static_cast<const uint8_t*>(source)), 1, 4, spanBytes,
                single ? 1 : count, single ? 1 : rows);
        uint32_t& backdrop = interpreter.inputFlags(1);
        // An instance is used for many spans, so both flags are set afresh: a kFixed left over
        // from a single-colour layer would repeat its first pixel across a full one.
        backdrop = (backdrop & ~ShaderInterpreter::kFixed) | ShaderInterpreter::kStreamed;
        uint32_t& layer = interpreter.inputFlags(2);
        layer = (layer & ~ShaderInterpreter::kFixed) | ShaderInterpreter::kStreamed
            | (single ? ShaderInterpreter::kFixed : 0);
        ShaderInputState& state = interpreter.input(0);
        state.stepX() = 1.0f;
        state.stepY() = 0.0f;
        state.rowStepX() = 0.0f;
        state.rowStepY() = 1.0f;
        state.startAt(0.5f, 0.5f);
        interpreter.run(count, rows, lanes);
    }

private:
    ShaderInterpreter* m_interpreter;
};

} // namespace

// Checks the program beforehand, so that the caller gets null instead of an instance that would
// draw nothing.
std::unique_ptr<ShaderInstance> InterpreterShaderContext::createInstance(const Shader& shader)
{
    if (!shader.kernel || !validShaderProgram(shader.kernel->instructions))
        return nullptr;
    return std::make_unique<ImageKernelInstance>(*shader.kernel);
}

InterpreterShaderContext* InterpreterShaderContext::shared()
{
    static InterpreterShaderContext context;
    return &context;
}

// Builds one adapter per thread instance of a shared interpreter set. The adapters hold plain
// pointers into m_interpreters, which must therefore exist first.
BlendShaderInstances::BlendShaderInstances(const ShaderKernel& kernel)
    : m_interpreters(createShaderInterpreters(kernel, true))
{
    for (int32_t i = 0; i < kInstances; ++i)
        m_instances[i] = std::make_unique<BlendKernelInstance>(m_interpreters->threadInstance(i));
}

BlendShaderInstances::~BlendShaderInstances()
{
    // The adapters go before the interpreters they run.
    for (auto& instance : m_instances)
        instance.reset();
}

ShaderInstance* BlendShaderInstances::instance(int32_t index) const
{
    return index >= 0 && index < kInstances ? m_instances[index].get() : nullptr;
}

// Gives null until a compiler has been installed with setShaderKernelCompiler.
std::shared_ptr<const ShaderKernel> compileShaderKernel(const void* shaderData, int32_t version, int32_t precision)
{
    ShaderKernelCompiler compiler = s_compiler.load(std::memory_order_acquire);
    return compiler ? compiler(shaderData, version, precision) : nullptr;
}

void setShaderKernelCompiler(ShaderKernelCompiler compiler) { s_compiler.store(compiler, std::memory_order_release); }

// Null means that no kernel can run here: no context, a shader without a kernel, or a context that
// declines to make an instance.
std::unique_ptr<ShaderInstance> createShaderInterpreter(ShaderContext* context, const Shader& shader)
{
    if (!context || !shader.kernel)
        return nullptr;
    return context->createInstance(shader);
}

} // namespace tapestry
