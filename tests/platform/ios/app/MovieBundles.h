#pragma once

// Bundles of movies the program tests build, and the sample script library's reference stub that
// their movies carry.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tapestry::testing {

// The reference stub of the sample script library, which the tapestry program compiles in (the
// test program names its file as TAPESTRY_SAMPLE_STUB).
inline std::vector<uint8_t> sampleLibraryStub()
{
    std::ifstream in(TAPESTRY_SAMPLE_STUB, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A bundle NAME.app in the folder whose root movie is NAME.swf holding the movie.
inline std::filesystem::path writeMovieBundle(
    const std::filesystem::path& folder, const std::string& name, const std::vector<uint8_t>& movie)
{
    const std::filesystem::path bundle = folder / (name + ".app");
    std::filesystem::create_directories(bundle);
    std::ofstream(bundle / "Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
    <key>CFBundleIdentifier</key>
    <string>org.tapestry.)" << name << R"(</string>
    <key>CTInitialWindowContent</key>
    <string>)" << name << R"(.swf</string>
    <key>CTNamespaceURI</key>
    <string>urn:tapestry:application/23.0</string>
</dict>
</plist>
)";
    std::ofstream(bundle / (name + ".swf"), std::ios::binary)
        .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
    return bundle;
}

} // namespace tapestry::testing
