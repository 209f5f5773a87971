#pragma once

// Runs a program of the build as a child process, for tests of what it prints and its exit status.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tapestry::testing {

// The program's exit status (or -1 when it could not run or did not exit) and its standard error.
inline int runProgram(const std::string& program, const std::vector<std::string>& arguments, std::string& errors)
{
    std::filesystem::path errorFile
        = std::filesystem::temp_directory_path() / ("tapestry-program-stderr-" + std::to_string(::getpid()));
    pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        std::vector<char*> argv;
        std::string path = program;
        argv.push_back(path.data());
        std::vector<std::string> copies = arguments;
        for (std::string& argument : copies)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (!std::freopen(errorFile.c_str(), "w", stderr))
            ::_exit(126);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    std::ifstream in(errorFile);
    errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::filesystem::remove(errorFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace tapestry::testing
