#pragma once

#include "runtime/vm/builtins/DataInput.h"
#include "runtime/vm/builtins/DataOutput.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace tapestry {

// A script data stream into a byte vector of its own, as the VM's AMF writer writes into it.
class ByteVectorOutput final : public mvmplus::DataOutput {
public:
    explicit ByteVectorOutput(mvmplus::Toplevel* toplevel)
        : m_toplevel(toplevel)
    {
    }
    mvmplus::Toplevel* toplevel() const override { return m_toplevel; }
    void write(const void* source, uint32_t count) override
    {
        const auto* bytes = static_cast<const uint8_t*>(source);
        m_bytes.insert(m_bytes.end(), bytes, bytes + count);
    }
    std::vector<uint8_t>& bytes() { return m_bytes; }

private:
    mvmplus::Toplevel* m_toplevel;
    std::vector<uint8_t> m_bytes;
};

// A script data stream over borrowed bytes; reading past their end is EOFError 2030.
class ByteVectorInput final : public mvmplus::DataInput {
public:
    ByteVectorInput(mvmplus::Toplevel* toplevel, const uint8_t* bytes, size_t length)
        : m_toplevel(toplevel)
        , m_bytes(bytes)
        , m_length(length)
    {
    }
    mvmplus::Toplevel* toplevel() const override { return m_toplevel; }
    uint32_t bytesAvailable() const override { return static_cast<uint32_t>(m_length - m_position); }
    void read(void* destination, uint32_t count) override
    {
        if (count > bytesAvailable())
            mvmplus::throwEndOfFile(*this);
        std::memcpy(destination, m_bytes + m_position, count);
        m_position += count;
    }

private:
    mvmplus::Toplevel* m_toplevel;
    const uint8_t* m_bytes;
    size_t m_length;
    size_t m_position = 0;
};

} // namespace tapestry
