#pragma once

// Reference sound from an outside decoder in tests: the 16-bit samples a command writes to its
// standard output.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tapestry::test {

// Runs `command` and reads what it writes as native-endian 16-bit samples; empty when it cannot run.
inline std::vector<int16_t> samplesFromCommand(const std::string& command)
{
    std::vector<int16_t> samples;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return samples;
    int16_t chunk[4096];
    for (size_t n; (n = std::fread(chunk, 2, 4096, pipe)) > 0;)
        samples.insert(samples.end(), chunk, chunk + n);
    ::pclose(pipe);
    return samples;
}

} // namespace tapestry::test
