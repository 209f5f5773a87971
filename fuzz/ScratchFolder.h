#pragma once

// A folder of the fuzz process's own for the files a target writes ("PREFIX-XXXXXX" in the system's
// temporary folder), removed with everything in it when the process exits (libFuzzer ends its runs
// with exit).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tapestry::fuzz {

inline std::string scratchFolder(const std::string& prefix)
{
    static auto* made = new std::vector<std::string>;
    static const bool removedAtExit = [] {
        std::atexit([] {
            for (const std::string& folder : *made) {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            }
        });
        return true;
    }();
    (void)removedAtExit;
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("fuzz: the scratch folder cannot be made");
        std::abort();
    }
    made->push_back(pattern);
    return pattern;
}

} // namespace tapestry::fuzz
