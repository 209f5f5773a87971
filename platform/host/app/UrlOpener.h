#pragma once

#include "runtime/platform/Result.h"

#include <string>

namespace tapestry {

// Opens URLs outside the application with a configured program: the program runs with the URL as its
// only argument, started directly (never through a shell) and not waited for. Without a program
// nothing is opened. A URL that begins with "-" is refused, so that it cannot pass for an option.
class UrlOpener {
public:
    // The environment variable that names the program.
    static constexpr const char* kProgramVariable = "TAPESTRY_URL_OPENER";

    explicit UrlOpener(std::string program)
        : m_program(std::move(program))
    {
    }
    static UrlOpener fromEnvironment();

    const std::string& program() const { return m_program; }
    // Starts the program with the URL, or says why it was not started.
    Status open(const std::string& url) const;

private:
    std::string m_program;
};

} // namespace tapestry
