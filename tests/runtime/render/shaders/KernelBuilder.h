/*
 * Builds shader programs in memory by appending one record per instruction, in call order, to a
 * list that opens with a header record. The appending methods return the builder, so calls chain.
 * list() and kernel() work on copies, so a builder can be extended and read again.
 */
#pragma once

#include "runtime/render/shaders/ShaderInterpreter.h"

#include <bit>
#include <cstdint>
#include <vector>

namespace tapestry::test {

// Assembles instruction lists for the tests: registers 0..highest, the header first, the record
// count filled in by kernel().
class KernelBuilder {
public:
    explicit KernelBuilder(uint32_t highest)
        : m_highest(highest)
    {
        m_list.push_back({ 129, 0, 0, 0, 0, 0, highest, 0 });
    }

    // Register numbers of the inputs' states and of the constants.
    uint32_t inputX(uint32_t input) const { return m_highest + 1 + 7 * input; }
    uint32_t inputY(uint32_t input) const { return inputX(input) + 1; }
    // Each input takes 7 registers after the highest plain one, and the constants start after room
    // for 16 inputs (1 + 7 * 16 = 113). With highest 9, inputX(1) is 17 and constant(0) is 122.
    uint32_t constant(uint32_t k) const { return m_highest + 113 + k; }

    KernelBuilder& op(uint8_t opcode, uint32_t d, uint32_t s = 0, uint32_t t = 0, uint32_t u = 0)
    {
        m_list.push_back({ opcode, 0, 0, 0, d, s, t, u });
        return *this;
    }
    // Unlike the one-argument overload, which only answers a register number, this appends a
    // record. The float travels as its bit pattern: 1.0f is stored as 0x3f800000.
    KernelBuilder& constant(uint32_t d, float value) { return op(131, d, 0, 0, std::bit_cast<uint32_t>(value)); }
    KernelBuilder& intConstant(uint32_t d, int32_t value) { return op(131, d, 0, 0, static_cast<uint32_t>(value)); }
    KernelBuilder& coordinates(uint8_t input, uint32_t dx, uint32_t dy)
    {
        m_list.push_back({ 133, 0, 0, input, dx, 0, 0, 0 });
        m_list.push_back({ 134, 0, 0, input, dy, 0, 0, 0 });
        return *this;
    }
    KernelBuilder& x(uint8_t input, uint32_t d)
    {
        m_list.push_back({ 133, 0, 0, input, d, 0, 0, 0 });
        return *this;
    }
    KernelBuilder& read(uint8_t input, uint32_t d, uint32_t x, uint32_t y, bool bilinear = false, uint8_t mask = 15)
    {
        m_list.push_back({ 132, uint8_t(bilinear ? 1 : 0), mask, input, d, x, y, 0 });
        return *this;
    }
    KernelBuilder& write(uint32_t d, uint8_t mask = 15)
    {
        m_list.push_back({ 135, 0, mask, 0, d, 0, 0, 0 });
        return *this;
    }
    KernelBuilder& nextGroup() { return op(130, 0); }
    // The condition's register goes in the d field and the depth in s, unlike op's usual
    // destination-first use.
    KernelBuilder& ifLane(uint32_t condition, uint32_t depth = 1) { return op(137, condition, depth); }
    KernelBuilder& elseLane() { return op(138, 0); }
    KernelBuilder& end() { return op(139, 0); }

    std::vector<ShaderInstruction> list() const
    {
        std::vector<ShaderInstruction> list = m_list;
        // The count includes the header itself: two instructions give 3.
        list[0].d = static_cast<uint32_t>(list.size());
        return list;
    }
    ShaderKernel kernel() const
    {
        ShaderKernel kernel;
        kernel.instructions = list();
        return kernel;
    }

private:
    uint32_t m_highest;
    std::vector<ShaderInstruction> m_list;
};

} // namespace tapestry::test
