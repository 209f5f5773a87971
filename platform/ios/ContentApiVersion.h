#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tapestry {

// The content API version of an application: the smaller of the code of its descriptor's namespace
// and the code of its root movie's version.
namespace ContentApiVersion {

// The base of the recognised descriptor namespaces; a namespace is the base, "/" and a version.
extern const char* const kNamespaceBase;

// The code of a descriptor namespace URI; 1 for an unknown one.
int32_t namespaceCode(const std::string& uri);
// The code of a movie version: 1 up to version 9, 2v - 11 from 10 to 33, 57 from 34 on.
int32_t movieVersionCode(int32_t version);
// The version byte of a movie file's first bytes ("FWS", "CWS" or "ZWS" and a non-zero version), or
// nothing when they are not a movie's.
std::optional<int32_t> movieFileVersion(const uint8_t* bytes, size_t length);

// The content API version for a namespace code and a root movie's version (nothing when its file
// could not be read or was not a movie: the maximum is used). Nothing when the movie is newer than the
// maximum and newer movies are not allowed.
std::optional<int32_t> check(
    int32_t namespaceCode, std::optional<int32_t> fileVersion, int32_t maxVersion, bool allowNewer);

} // namespace ContentApiVersion

} // namespace tapestry
