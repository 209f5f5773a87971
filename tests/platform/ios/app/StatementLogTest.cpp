// The statement log: the statements of requests to a record store's "statements" resource, in the
// alternate request form or as a body, one a line; nothing of other requests, and never the form's
// other fields (the store's authorization among them).

#include "platform/ios/app/StatementLog.h"

#include "runtime/net/URLStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace tapestry {
namespace {

URLStreamRequest statementRequest(const std::string& url, const std::string& body)
{
    URLStreamRequest request;
    request.url = url;
    request.method = "POST";
    request.body = body;
    return request;
}

TEST(StatementLog, TheStatementsOfARequestAreItsContentOnly)
{
    using Strings = std::vector<std::string>;
    const std::string store = "https://127.0.0.1:8443/xapi/";
    const struct {
        std::string url;
        std::string method;
        std::string body;
        Strings statements;
    } cases[] = {
        // The alternate form: the statement in "content", beside the id and the store's headers.
        { store + "statements?method=PUT", "POST",
            "statementId=1a&content=%7B%22verb%22%3A%7B%22id%22%3A%22x%22%7D%7D&Authorization=Basic%20c2VjcmV0"
            "&X-Experience-API-Version=1.0.0",
            { R"({"verb":{"id":"x"}})" } },
        { store + "statements?method=POST", "POST", "content=%5B%7B%7D%2C%7B%7D%5D", { "[{},{}]" } },
        // The statement as the body; line breaks between tokens become blanks.
        { store + "statements", "PUT", "{\"a\":\n1}", { "{\"a\": 1}" } },
        { store + "statements#x", "POST", "[{}]", { "[{}]" } },
        // Not a statement: another resource, a read, a form without content, an empty body.
        { store + "activities/state?method=PUT", "POST", "content=%7B%7D", {} },
        { store + "statementsX?method=PUT", "POST", "content=%7B%7D", {} },
        { store + "statements?method=GET", "GET", "content=%7B%7D", {} },
        { store + "statements?method=PUT", "POST", "statementId=1&Authorization=Basic%20c2VjcmV0", {} },
        { store + "statements?method=PUT", "POST", "", {} },
        { "https://host/statements/more", "POST", "{}", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatementLog::statementsOf(statementRequest(c.url, c.body), c.method), c.statements)
            << c.url << " " << c.body;
}

TEST(StatementLog, EachStatementIsALineInTheOrderTheRequestsLeave)
{
    const std::filesystem::path path
        = std::filesystem::temp_directory_path() / ("tapestry-statements-" + std::to_string(::getpid()) + ".jsonl");
    Result<std::unique_ptr<StatementLog>> made = StatementLog::create(path.string());
    ASSERT_TRUE(made.ok()) << made.error().message;
    std::unique_ptr<StatementLog> log = made.releaseValue();
    const std::string url = "https://127.0.0.1/xapi/statements?method=PUT";
    log->requestSent(statementRequest(url, "content=%7B%22n%22%3A1%7D&Authorization=Basic%20c2VjcmV0"), "POST");
    log->requestSent(statementRequest("https://127.0.0.1/xapi/activities/state?method=GET", "stateId=s"), "POST");
    log->requestSent(statementRequest(url, "content=%7B%22n%22%3A2%7D"), "POST");
    EXPECT_EQ(log->statementsWritten(), 2);
    // Each is written as it leaves: the log is whole before it is closed.
    std::ifstream early(path);
    std::string text((std::istreambuf_iterator<char>(early)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "{\"n\":1}\n{\"n\":2}\n");
    EXPECT_EQ(text.find("c2VjcmV0"), std::string::npos) << "the authorization is not logged";
    EXPECT_TRUE(log->finish().ok());
    std::filesystem::remove(path);

    Result<std::unique_ptr<StatementLog>> refused = StatementLog::create("/nonexistent/folder/statements.jsonl");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message,
        "cannot write the statement log /nonexistent/folder/statements.jsonl: No such file or directory");
}

} // namespace
} // namespace tapestry
