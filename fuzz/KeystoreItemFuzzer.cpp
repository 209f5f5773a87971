// Reads: one item file of the encrypted local store, opened with a fixed key under a fixed item
// name (and under the name the first input bytes give): the header, the sealed body and its tag,
// and, when a seal made by the store itself is given, the plain text's flags, hash length, hash and
// data. Every input ends in an item or a refusal; never a crash, a read outside the input or a hang.
#include "platform/host/keystore/FileItemStore.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const uint8_t key[32] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
        24, 25, 26, 27, 28, 29, 30, 31, 32 };
    tapestry::ElsBytes file(data, data + size);
    tapestry::Result<tapestry::ElsItem> item = tapestry::FileItemStore::openItem(key, "config", file);
    if (item && item->storedHash.size() > 255)
        __builtin_trap();
    size_t nameLength = size ? data[0] % 16 : 0;
    std::string name(reinterpret_cast<const char*>(data), nameLength <= size ? nameLength : 0);
    (void)tapestry::FileItemStore::openItem(key, name, file);
    return 0;
}
