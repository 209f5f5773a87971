#pragma once

#include "runtime/platform/Result.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

struct URLStreamRequest;

// The statement log of a run: every xAPI statement the course's reporting sends to its record store,
// one JSON text a line, in the order the requests leave. A statement leaves as a request to the
// store's "statements" resource: in the alternate request form (a POST whose form fields carry the
// statement in "content", beside the store's headers) or with the statement as the body. Only the
// statement is written, never the other fields (the form carries the store's authorization among
// them).
class StatementLog {
public:
    // Creates (or truncates) the file.
    static Result<std::unique_ptr<StatementLog>> create(const std::string& path);
    ~StatementLog();
    StatementLog(const StatementLog&) = delete;
    StatementLog& operator=(const StatementLog&) = delete;

    // The statements a request sent with the method carries: none unless its URL's path ends in
    // "/statements" and the method sends a body. Line breaks (whitespace between a JSON text's
    // tokens) become blanks, so each statement stays on one line.
    static std::vector<std::string> statementsOf(const URLStreamRequest& request, const std::string& method);
    // Writes the request's statements (each flushed at once, so the log is whole when the run stops).
    void requestSent(const URLStreamRequest& request, const std::string& method);
    // Closes the file; the first write error when there was one.
    Status finish();

    int32_t statementsWritten() const { return m_written; }

private:
    StatementLog(std::string path, std::FILE* file);

    std::string m_path;
    std::FILE* m_file = nullptr;
    int32_t m_written = 0;
    std::string m_failure;
};

} // namespace tapestry
