// libFuzzer target: the shader kernel interpreter over instruction lists a kernel compiler could
// hand it. Layout: byte 0 bit 0 set = repair the list into a valid program (header, registers folded
// into the register file, conditionals nested, one next-group instruction at the end) so that the
// run reaches every instruction, clear = the records as they are (the validator's side); bytes 1-3
// the run width (1..64), rows (1..8) and lanes (0..5, out of range included); then for inputs 0-2
// four bytes each (kind, channel count, width, height; input 2 also streamed or fixed); then
// 20-byte instruction records. Every buffer has exactly the bytes its descriptor covers, so any
// read or write outside them is a sanitizer finding; every run must end.
#include "runtime/render/shaders/ShaderInterpreter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using tapestry::ShaderInputDescriptor;
using tapestry::ShaderInstruction;
using tapestry::ShaderInterpreter;

constexpr size_t kPrefix = 4 + 3 * 4;

std::vector<ShaderInstruction> repaired(std::vector<ShaderInstruction> list, uint32_t highest)
{
    const uint32_t registers = highest + 1 + 7 * 16 + 8;
    std::vector<ShaderInstruction> out;
    out.push_back({ 129, 0, 0, 0, 0, 0, highest, 0 });
    int32_t depth = 0;
    for (ShaderInstruction record : list) {
        record.d %= registers - 3;
        record.s %= registers;
        record.t %= registers;
        record.u = record.opcode == 131 ? record.u : record.u % registers;
        if (record.opcode == 133 || record.opcode == 134)
            record.input &= 15;
        if (record.opcode == 129 || record.opcode == 130
            || ((record.opcode == 138 || record.opcode == 139) && depth == 0))
            continue;
        if (record.opcode == 137)
            ++depth;
        if (record.opcode == 139)
            --depth;
        out.push_back(record);
    }
    for (; depth > 0; --depth)
        out.push_back({ 139, 0, 0, 0, 0, 0, 0, 0 });
    out.push_back({ 130, 0, 0, 0, 0, 0, 0, 0 });
    out[0].d = static_cast<uint32_t>(out.size());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kPrefix || size > 4096)
        return 0;
    const bool repair = data[0] & 1;
    const int32_t width = 1 + data[1] % 64;
    const int32_t rows = 1 + data[2] % 8;
    const int32_t lanes = data[3] % 6;

    std::vector<ShaderInstruction> list((size - kPrefix) / sizeof(ShaderInstruction));
    if (!list.empty())
        std::memcpy(list.data(), data + kPrefix, list.size() * sizeof(ShaderInstruction));
    if (repair)
        list = repaired(std::move(list), list.empty() ? 3 : list[0].t % 64);

    tapestry::ShaderKernel kernel;
    kernel.instructions = list;
    std::vector<std::vector<uint8_t>> buffers(3);
    for (int32_t i = 0; i < 3; ++i) {
        const uint8_t* spec = data + 4 + 4 * i;
        const int32_t kind = spec[0] % 4;
        const int32_t channels = static_cast<int8_t>(spec[1] << 4) >> 4;
        const int32_t w = i == 0 ? width : spec[2] % 17;
        const int32_t h = i == 0 ? rows : spec[3] % 9;
        ShaderInputDescriptor probe = ShaderInputDescriptor::of(nullptr, kind, channels, 0, w, h);
        const int32_t rowBytes = w * probe.pixelBytes();
        buffers[i].resize(size_t(std::max(rowBytes * h, 0)));
        for (size_t k = 0; k < buffers[i].size(); ++k)
            buffers[i][k] = static_cast<uint8_t>(k * 37 + i);
        // A buffer of no bytes still needs an address for the input to count.
        uint8_t* pixels = buffers[i].empty() ? reinterpret_cast<uint8_t*>(&buffers) : buffers[i].data();
        const bool bottomUp = spec[3] & 0x80;
        if (bottomUp && h > 0)
            pixels += int64_t(h - 1) * rowBytes;
        kernel.inputs[i] = ShaderInputDescriptor::of(pixels, kind, channels, bottomUp ? -rowBytes : rowBytes, w, h);
        if (buffers[i].empty())
            kernel.inputs[i].width = kernel.inputs[i].height = 0;
    }
    std::unique_ptr<ShaderInterpreter> interpreter = tapestry::createShaderInterpreters(kernel, data[0] & 2);
    ShaderInterpreter* instance = interpreter->instanceFor((data[0] >> 2) & 31);
    if (!instance)
        instance = interpreter.get();
    for (int32_t i = 0; i < 3; ++i) {
        tapestry::ShaderInputState& state = instance->input(i);
        state.stepX() = 1.0f;
        state.rowStepY() = 1.0f;
        state.startAt(static_cast<float>(static_cast<int8_t>(data[4 + 4 * i + 2])) + 0.5f, 0.5f);
    }
    instance->inputFlags(2) = (data[4 + 11] & 0x40) ? ShaderInterpreter::kStreamed : 0u;
    instance->inputFlags(2) |= (data[4 + 11] & 0x20) ? ShaderInterpreter::kFixed : 0u;
    int32_t progress = 0;
    instance->progress = &progress;
    instance->run(width, rows, lanes);
    instance->run(width, rows, lanes);
    return 0;
}
