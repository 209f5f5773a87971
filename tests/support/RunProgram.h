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

// The program's exit status (or -1 when it could not run or did not exit), its standard error and,
// when output is given, its standard output.
inline int runProgram(
    const std::string& program, const std::vector<std::string>& arguments, std::string& errors, std::string* output)
{
    const std::string stem = "tapestry-program-" + std::to_string(::getpid());
    const std::filesystem::path errorFile = std::filesystem::temp_directory_path() / (stem + "-stderr");
    const std::filesystem::path outputFile = std::filesystem::temp_directory_path() / (stem + "-stdout");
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
        if (output && !std::freopen(outputFile.c_str(), "w", stdout))
            ::_exit(126);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    const auto take = [](const std::filesystem::path& file, std::string& text) {
        std::ifstream in(file);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        in.close();
        std::filesystem::remove(file);
    };
    take(errorFile, errors);
    if (output)
        take(outputFile, *output);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int runProgram(const std::string& program, const std::vector<std::string>& arguments, std::string& errors)
{
    return runProgram(program, arguments, errors, nullptr);
}

} // namespace tapestry::testing
