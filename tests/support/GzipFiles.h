#pragma once

// A course file kept as gzip (the sample course's data, sample_content/course.xml.gz) read and
// written as its text, for tests that edit a copied course.

#include <zlib.h>

#include <filesystem>
#include <string>

namespace tapestry::testing {

// The inflated text of the gzip file; empty when it cannot be read.
inline std::string readGzipFile(const std::filesystem::path& path)
{
    std::string text;
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file)
        return text;
    char chunk[16384];
    for (int count; (count = gzread(file, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(count));
    gzclose(file);
    return text;
}

// Replaces the file with the gzip file of the text; false when it cannot be written.
inline bool writeGzipFile(const std::filesystem::path& path, const std::string& text)
{
    gzFile file = gzopen(path.c_str(), "wb9");
    if (!file)
        return false;
    bool written = text.empty() || gzwrite(file, text.data(), static_cast<unsigned>(text.size())) > 0;
    return gzclose(file) == Z_OK && written;
}

} // namespace tapestry::testing
