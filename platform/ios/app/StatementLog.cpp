/*
 * Picks the statements out of outgoing requests and appends them to a file, one a line.
 * requestSent() filters each request through statementsOf() and writes what it yields. The first
 * write error is kept in m_failure, stops further writing and is handed out by finish(), which the
 * destructor also runs.
 */
#include "platform/ios/app/StatementLog.h"

#include "runtime/net/URLStream.h"
#include "runtime/player/UrlVariables.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace tapestry {

namespace {

// The path of a URL: what comes before its query or fragment.
std::string statementUrlPath(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

std::string onOneLine(std::string text)
{
    // Replaces byte for byte, so "\r\n" becomes two blanks and the length stays the same.
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

} // namespace

Result<std::unique_ptr<StatementLog>> StatementLog::create(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return Error { "cannot write the statement log " + path + ": " + std::strerror(errno), errno };
    return std::unique_ptr<StatementLog>(new StatementLog(path, file));
}

StatementLog::StatementLog(std::string path, std::FILE* file)
    : m_path(std::move(path))
    , m_file(file)
{
}

StatementLog::~StatementLog() { (void)finish(); }

std::vector<std::string> StatementLog::statementsOf(const URLStreamRequest& request, const std::string& method)
{
    constexpr std::string_view kResource = "/statements";
    const std::string path = statementUrlPath(request.url);
    // The size test comes first because the subtraction would wrap for a shorter path.
    // "/xapi/statements?method=PUT" matches once its query is cut; "/xapi/statements/" does not.
    if (path.size() < kResource.size()
        || path.compare(path.size() - kResource.size(), kResource.size(), kResource) != 0)
        return {};
    if ((method != "POST" && method != "PUT") || request.body.empty())
        return {};
    std::vector<std::string> statements;
    std::vector<std::pair<std::string, std::string>> fields;
    (void)decodeFormPairs(request.body, fields);
    // A form may hold several "content" fields; each one that is not empty becomes a statement of
    // its own.
    for (const auto& [name, value] : fields)
        if (name == "content" && !value.empty())
            statements.push_back(onOneLine(value));
    // Not the alternate form: the body is the statement.
    if (statements.empty() && (request.body[0] == '{' || request.body[0] == '['))
        statements.push_back(onOneLine(request.body));
    return statements;
}

void StatementLog::requestSent(const URLStreamRequest& request, const std::string& method)
{
    if (!m_file || !m_failure.empty())
        return;
    for (const std::string& statement : statementsOf(request, method)) {
        if (std::fputs(statement.c_str(), m_file) < 0 || std::fputc('\n', m_file) < 0 || std::fflush(m_file) != 0) {
            m_failure = "cannot write the statement log " + m_path + ": " + std::strerror(errno);
            return;
        }
        // Counts a statement only once its text, line break and flush have all succeeded.
        ++m_written;
    }
}

Status StatementLog::finish()
{
    // fclose can report an error of its own, but an earlier write error is kept in preference to
    // it.
    if (m_file && std::fclose(m_file) != 0 && m_failure.empty())
        m_failure = "cannot write the statement log " + m_path + ": " + std::strerror(errno);
    // The stream is gone even when fclose fails. Clearing the pointer lets finish() run again from
    // the destructor without closing twice, and makes a later requestSent() do nothing.
    m_file = nullptr;
    return m_failure.empty() ? Status {} : Status { Error { m_failure } };
}

} // namespace tapestry
