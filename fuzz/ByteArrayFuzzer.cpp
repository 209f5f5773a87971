// libFuzzer target: the byte array's readers of outside data. Every read kind runs at every
// position of the input, in both byte orders, and the input is uncompressed in each format. A
// read may only end in its value or its error; nothing may crash, hang or read out of bounds.
#include "FuzzSupport.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VmError.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace {

using namespace mvmplus;

// Runs one operation, ending quietly on the error it raises.
void attempt(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const VmError&) {
    }
}

void readEverywhere(ByteArrayBuffer& buffer, uint32_t endian)
{
    buffer.setEndian(endian);
    const std::function<void(ByteArrayBuffer&)> reads[] = {
        [](ByteArrayBuffer& b) { b.readBoolean(); },
        [](ByteArrayBuffer& b) { b.readU8(); },
        [](ByteArrayBuffer& b) { b.readU16(); },
        [](ByteArrayBuffer& b) { b.readU32(); },
        [](ByteArrayBuffer& b) { b.readFloatBits(); },
        [](ByteArrayBuffer& b) { b.readDouble(); },
        [](ByteArrayBuffer& b) { b.readUTF(); },
        [](ByteArrayBuffer& b) { b.readUTFBytes(b.bytesAvailable()); },
        [](ByteArrayBuffer& b) { b.readUTFBytes(b.bytesAvailable() + 1); },
    };
    uint32_t length = buffer.length();
    for (const auto& read : reads) {
        for (uint32_t position = 0; position <= length + 1; ++position) {
            buffer.setPosition(position);
            attempt([&] { read(buffer); });
        }
    }
}

void exercise(Toplevel* toplevel, const uint8_t* data, size_t size)
{
    if (size > 65536)
        return;
    auto count = static_cast<uint32_t>(size);
    ByteArrayBuffer buffer(toplevel);
    attempt([&] { buffer.write(data, count); });
    readEverywhere(buffer, DataIOBase::kBigEndian);
    readEverywhere(buffer, DataIOBase::kLittleEndian);

    for (auto algorithm :
        { ByteArrayBuffer::Algorithm::Zlib, ByteArrayBuffer::Algorithm::Deflate, ByteArrayBuffer::Algorithm::Lzma }) {
        ByteArrayBuffer packed(toplevel);
        attempt([&] { packed.write(data, count); });
        attempt([&] { packed.uncompress(algorithm); });
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::withFreshCore([&](MvmCore* core) {
        Toplevel toplevel(core);
        core->setCurrentToplevel(&toplevel);
        exercise(&toplevel, data, size);
        core->setCurrentToplevel(nullptr);
    });
    return 0;
}
