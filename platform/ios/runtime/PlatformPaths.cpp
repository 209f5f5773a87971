/*
 * Turns platform paths into strings of the VM core the caller passes in. Two of the paths go to
 * the core as UTF-8 with an explicit byte count, while the storage root first passes through
 * copyUtf16 into a temporary block that is freed here. A failed file-system query or conversion
 * returns null before the core is asked for a string.
 */
#include "platform/ios/runtime/PlatformPaths.h"

#include "runtime/foundation/containers/LumenFileString.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/vm/base/UtfTranscoding.h"
#include "runtime/vm/core/MvmCore.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace tapestry {

char16_t* copyUtf16(const char* text)
{
    if (!text)
        return nullptr;
    size_t length = std::strlen(text);
    // UTF-8 never takes fewer bytes than UTF-16 takes units, so this cap keeps the int32_t casts
    // and the block size in range.
    if (length > size_t(std::numeric_limits<int32_t>::max() / 2))
        return nullptr;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    // The first pass only counts units to size the block: a two-byte "é" gives 1 unit and a block
    // of 4 bytes.
    int32_t units = mvmplus::utf8ToUtf16(bytes, int32_t(length), nullptr, 0, true);
    if (units < 0)
        return nullptr;
    auto* copy = static_cast<char16_t*>(std::malloc(size_t(units) * sizeof(char16_t) + 2));
    if (!copy)
        return nullptr;
    if (mvmplus::utf8ToUtf16(bytes, int32_t(length), copy, units, true) != units) {
        std::free(copy);
        return nullptr;
    }
    copy[units] = 0;
    return copy;
}

mvmplus::String* bundlePathString(mvmplus::MvmCore* core)
{
    std::string path = bundleRoot();
    return core->newStringUTF8(path.c_str(), int32_t(path.size()));
}

mvmplus::String* currentDirectoryString(mvmplus::MvmCore* core, PlatformFileSystem& files)
{
    LumenFileString path;
    if (!files.currentDirectory(&path))
        return nullptr;
    return core->newStringUTF8(path.utf8(), int32_t(path.text().size()));
}

mvmplus::String* applicationSupportPathString(mvmplus::MvmCore* core, PlatformFileSystem& files)
{
    LumenFileString path;
    if (!files.applicationStorageRoot(&path, nullptr))
        return nullptr;
    char16_t* units = copyUtf16(path.utf8());
    if (!units)
        return nullptr;
    mvmplus::String* string = core->newStringUTF16(units, -1);
    std::free(units);
    return string;
}

} // namespace tapestry
