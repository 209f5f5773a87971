#pragma once

namespace mvmplus {
class MvmCore;
class String;
} // namespace mvmplus

namespace tapestry {

class PlatformFileSystem;

// The platform layer's path queries, answered as VM strings.

// The application bundle's path (the bundle root).
mvmplus::String* bundlePathString(mvmplus::MvmCore* core);
// The file manager's current directory; null when it cannot be read.
mvmplus::String* currentDirectoryString(mvmplus::MvmCore* core, PlatformFileSystem& files);
// The user's Application Support folder (under the data root), made from its UTF-16 form; null when the
// path cannot be had or converted.
mvmplus::String* applicationSupportPathString(mvmplus::MvmCore* core, PlatformFileSystem& files);

// A new zero-terminated UTF-16 copy of UTF-8 text, in a block of the UTF-16 size + 2 bytes (free it
// with std::free). Null for null text, and for text that is not valid UTF-8 throughout.
char16_t* copyUtf16(const char* text);

} // namespace tapestry
