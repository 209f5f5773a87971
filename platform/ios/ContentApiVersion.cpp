/*
 * Reduces a descriptor's namespace and a movie's version to codes on one scale, so that the lower
 * can be taken. The namespace goes through an exact table look-up and the movie's version through
 * a formula; check joins them after applying the maximum version.
 */
#include "platform/ios/ContentApiVersion.h"

#include <algorithm>
#include <cstring>

namespace tapestry::ContentApiVersion {

const char* const kNamespaceBase = "urn:tapestry:application";

namespace {
struct NamespaceEntry {
    const char* version;
    int32_t code;
};

const NamespaceEntry kNamespaces[] = {
    { "1.0", 1 },
    { "1.1", 1 },
    { "1.5", 3 },
    { "1.5.1", 4 },
    { "1.5.2", 6 },
    { "1.5.3", 6 },
    { "2.0", 8 },
    { "2.5", 9 },
    { "2.6", 11 },
    { "2.7", 13 },
    { "3.0", 15 },
    { "3.1", 17 },
    { "3.2", 19 },
    { "3.3", 21 },
    { "3.4", 23 },
    { "3.5", 25 },
    { "3.6", 27 },
    { "3.7", 29 },
    { "3.8", 31 },
    { "3.9", 33 },
    { "4.0", 35 },
    { "13.0", 37 },
    { "14.0", 39 },
    { "15.0", 41 },
    { "16.0", 43 },
    { "17.0", 45 },
    { "18.0", 47 },
    { "19.0", 49 },
    { "20.0", 51 },
    { "21.0", 53 },
    { "22.0", 55 },
    { "23.0", 57 },
};
static_assert(sizeof(kNamespaces) / sizeof(kNamespaces[0]) == 32);
} // namespace

int32_t namespaceCode(const std::string& uri)
{
    size_t baseLength = std::strlen(kNamespaceBase);
    // The length test runs first: it guarantees a character after the slash and keeps the index at
    // baseLength inside the text.
    if (uri.size() <= baseLength + 1 || uri.compare(0, baseLength, kNamespaceBase) != 0 || uri[baseLength] != '/')
        return 1;
    std::string version = uri.substr(baseLength + 1);
    for (const NamespaceEntry& entry : kNamespaces) {
        // Compares text, not numbers, so "2" or "2.50" finds no entry and falls to code 1.
        if (version == entry.version)
            return entry.code;
    }
    return 1;
}

int32_t movieVersionCode(int32_t version)
{
    if (version <= 9)
        return 1;
    if (version >= 34)
        return 57;
    // Version 10 gives 9 and version 33 gives 55, one step of 2 below the cap of 57.
    return 2 * version - 11;
}

std::optional<int32_t> movieFileVersion(const uint8_t* bytes, size_t length)
{
    // The length is tested before any byte is read, so a null pointer with length 0 gives nothing.
    if (length < 4 || bytes[1] != 'W' || bytes[2] != 'S' || bytes[3] == 0)
        return std::nullopt;
    if (bytes[0] != 'F' && bytes[0] != 'C' && bytes[0] != 'Z')
        return std::nullopt;
    return bytes[3];
}

std::optional<int32_t> check(
    int32_t namespaceCodeValue, std::optional<int32_t> fileVersion, int32_t maxVersion, bool allowNewer)
{
    int32_t version = maxVersion;
    if (fileVersion) {
        version = *fileVersion;
        if (version > maxVersion) {
            if (!allowNewer)
                return std::nullopt;
            // With a maximum of 30, an allowed movie of version 32 counts as 30, which gives code
            // 49.
            version = maxVersion;
        }
    }
    // Either side can limit the result: namespace 23.0 (57) with a version 20 movie (29) gives 29.
    return std::min(namespaceCodeValue, movieVersionCode(version));
}

} // namespace tapestry::ContentApiVersion
