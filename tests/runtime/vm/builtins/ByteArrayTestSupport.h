/*
 * Gives the byte array tests a booted fixture that makes and owns buffers, reads their contents
 * back as vectors and turns a thrown error into its id.
 */
#pragma once

#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "tests/runtime/vm/core/BuiltinBlockSupport.h"

#include <functional>
#include <memory>
#include <vector>

namespace mvmplus::test {

// A booted test library with byte buffers made in its toplevel and their bytes read back.
class ByteArrayTest : public BuiltinBlockTest {
protected:
    ByteArrayTest() { boot(); }

    // Fills the buffer through write, then rewinds it so a test starts reading at 0. With no bytes
    // nothing is written, and the buffer stays without a block.
    ByteArrayBuffer& buffer(std::vector<uint8_t> bytes = {})
    {
        m_buffers.push_back(std::make_unique<ByteArrayBuffer>(toplevel));
        ByteArrayBuffer& made = *m_buffers.back();
        if (!bytes.empty()) {
            made.write(bytes.data(), static_cast<uint32_t>(bytes.size()));
            made.setPosition(0);
        }
        return made;
    }
    static std::vector<uint8_t> bytesOf(const ByteArrayBuffer& buffer)
    {
        return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.length());
    }
    int32_t errorIdOfCall(const std::function<void()>& call) { return errorIdOf(thrownBy(call)); }
    String* string(const char* text) { return core->newStringUTF8(text, static_cast<int32_t>(std::strlen(text))); }

    // Held by pointer so that references returned by buffer() stay valid when the vector
    // reallocates.
    std::vector<std::unique_ptr<ByteArrayBuffer>> m_buffers;
};

} // namespace mvmplus::test
