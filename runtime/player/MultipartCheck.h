#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mvmplus {
class RegexEngine;
class RegexMatch;
} // namespace mvmplus

namespace tapestry {

// Byte-level regular expressions over the runtime's engine (the one the process selected). Options
// are letters: i caseless, m multiline, s dot matches newline, x extended; any other letter fails the
// compilation. Subjects are bytes of the given length (not UTF-8 checked).

// The compiled pattern and the last successful match of regexMatch.
class RegexMatchRecord {
public:
    RegexMatchRecord();
    ~RegexMatchRecord();
    RegexMatchRecord(const RegexMatchRecord&) = delete;
    RegexMatchRecord& operator=(const RegexMatchRecord&) = delete;
    // The byte offset of the last match, -1 without one.
    int32_t matchStart() const;

private:
    friend int32_t regexMatch(const char*, size_t, const std::string&, const char*, RegexMatchRecord&);
    friend int32_t regexGroup(const char*, const RegexMatchRecord&, int32_t, std::string&);
    std::unique_ptr<mvmplus::RegexEngine> m_engine;
    std::unique_ptr<mvmplus::RegexMatch> m_match;
    int32_t m_groups = 0;
};

// 0 for length 0 or no match; -1 for a missing subject, an empty pattern, a failed compilation or an
// engine error; else the number of captured substrings (the whole match included).
int32_t regexMatch(
    const char* subject, size_t length, const std::string& pattern, const char* options, RegexMatchRecord& match);
// Group n of the last match into out: its length, or -1 without a match or for an empty group.
int32_t regexGroup(const char* subject, const RegexMatchRecord& match, int32_t n, std::string& out);
// The pieces between the matches, the rest after the last one included: their count, or -1 on an
// error. Length 0 yields one empty piece. An empty match moves on by one byte.
int32_t regexSplit(
    const char* subject, size_t length, const std::string& pattern, const char* options, std::vector<std::string>& out);
// The pieces of regexSplit joined by the replacement: the number of replacements, or -1 on an error.
// Length 0 empties out and answers 0.
int32_t regexReplaceAll(const char* subject, size_t length, const std::string& pattern, const char* options,
    const std::string& replacement, std::string& out);
// Every byte but A-Z, a-z, 0-9 and '_' escaped for a pattern: printable ASCII with a backslash,
// others as "\x" and two upper-case hexadecimal digits. Answers 1.
int32_t regexEscape(const char* bytes, size_t length, std::string& out);

// Whether a request body needs the script-access permission: a multipart/form-data body that may
// carry a file (a part with a file name, a nested multipart part) or is not well formed does; a body
// of another content type does not. Fails closed: a missing boundary or an engine error answers 1.
bool multipartBodyNeedsPermission(const char* contentType, const char* body, size_t length);

} // namespace tapestry
