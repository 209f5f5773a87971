// libFuzzer target: the resume text readers over arbitrary text, as resume data comes back from the
// device's store or a record store. Input layout: byte 0 picks the data version (bit 0: 3, else 2)
// and, in its upper bits, how many variables a manager holds; byte 1 gives their types, two bits
// each (boolean, number, string, other) for up to four, repeated; the rest is the text, two bytes a
// UTF-16 unit when bit 1 of byte 0 is set, else one byte a unit. The text is read as a chain of
// chunks (the instances of qxChunk), as a variable manager's resume text (SetResumeData) and decoded
// (DecodeString). Every input must end in values: no crash, no read outside the text, no hang; a
// chunk's consumed part and remainder make up the text, and what the writers write reads back.
#include "courseplayer/triggers/ResumeText.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace tapestry::triggers;

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    double version = (data[0] & 1) ? 3 : 2;
    bool wide = data[0] & 2;
    size_t variables = data[0] >> 2;
    std::vector<VariableKind> kinds;
    for (size_t i = 0; i < variables; ++i)
        kinds.push_back(static_cast<VariableKind>((data[1] >> (2 * (i % 4))) & 3));
    std::u16string text;
    for (size_t i = 2; i < size; i += wide ? 2 : 1)
        text.push_back(wide && i + 1 < size ? static_cast<char16_t>(data[i] | (data[i + 1] << 8)) : data[i]);

    // A chain of chunks: every read consumes at least its header, so the chain ends.
    std::u16string rest = text;
    while (!rest.empty()) {
        Chunk chunk = readChunk(rest);
        check(chunk.chunkData + chunk.remainder == rest);
        check(chunk.chunkData.size() >= 1 && chunk.data.size() <= chunk.chunkData.size());
        rest = chunk.remainder;
    }

    RestoredVariables restored = readVariableResume(text, kinds, version);
    check(text.empty() || restored.values.size() == kinds.size());
    check(restored.remainder.size() <= text.size());

    std::u16string decoded = decodeVariableText(text, version);
    check(decodeVariableText(encodeVariableText(text, version), version) == text);
    check(readChunk(createChunk(decoded)).data == decoded);

    // Numbers of the text's first bytes written and read back.
    int32_t n = static_cast<int32_t>(data[0] | (data[1] << 8) | (size > 2 ? data[2] << 16 : 0)
        | (size > 3 ? static_cast<uint32_t>(data[3]) << 24 : 0));
    check(signedValue(signedDigits(n)) == n);
    if (n >= 0)
        check(unsignedValue(unsignedDigits(n)) == n);
    return 0;
}
