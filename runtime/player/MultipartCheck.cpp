/*
 * Decides whether a request body can go out without the script-access permission by reading it as
 * multipart text, using small byte-level regex helpers over the runtime's engine. The boundary is
 * taken from the content type and escaped, the delimiters in the body are checked, then the body
 * is split at them and the header lines of the pieces between are examined. The helpers report
 * compilation and engine errors as -1, and the multipart checks turn that into "permission
 * needed", so a new check has to treat -1 apart from 0.
 */
#include "runtime/player/MultipartCheck.h"

#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/vm/core/RegexEngine.h"

#include <climits>

namespace tapestry {

namespace {

constexpr int32_t kNoMatch = -1;

// The engine's option bits of the option letters; false for an unknown letter.
bool regexOptions(const char* letters, uint32_t& options)
{
    const mvmplus::RegexCodes& codes = mvmplus::regexCodes();
    options = 0;
    // Null letters count as no options, so only an unknown letter makes this fail.
    for (const char* p = letters ? letters : ""; *p; ++p) {
        switch (*p) {
        case 'i':
            options |= codes.caseless;
            break;
        case 'm':
            options |= codes.multiline;
            break;
        case 's':
            options |= codes.dotAll;
            break;
        case 'x':
            options |= codes.extended;
            break;
        default:
            return false;
        }
    }
    return true;
}

bool compilePattern(mvmplus::RegexEngine& engine, const std::string& pattern, const char* options)
{
    uint32_t bits = 0;
    if (pattern.empty() || !regexOptions(options, bits))
        return false;
    return engine.compile(nullptr, pattern.c_str(), static_cast<int32_t>(pattern.size()), bits);
}

// Runs the engine from start: 1 with a match, 0 without, -1 on an engine error.
int32_t runMatch(mvmplus::RegexEngine& engine, const char* subject, size_t length, size_t start,
    mvmplus::RegexMatch& match, int32_t& groups)
{
    // The casts to int32_t lose nothing because callers test the length with fitsEngine first and
    // never start beyond it.
    int32_t result = engine.exec(subject, static_cast<int32_t>(length), static_cast<int32_t>(start), 0, match);
    if (result == kNoMatch)
        return 0;
    // 0 (a vector too small for the groups) and the other negative answers are errors.
    if (result <= 0)
        return -1;
    // groups is written only on a match; it counts the whole match as group 0, so a pattern with
    // one captured group gives 2.
    groups = result;
    return 1;
}

bool fitsEngine(size_t length) { return length <= static_cast<size_t>(INT_MAX); }

} // namespace

// Constructor and destructor are defined here because the header only forward-declares the engine
// classes, and unique_ptr needs the complete types to delete them.
RegexMatchRecord::RegexMatchRecord() = default;
RegexMatchRecord::~RegexMatchRecord() = default;

int32_t RegexMatchRecord::matchStart() const { return m_groups > 0 ? m_match->start(0) : -1; }

int32_t regexMatch(
    const char* subject, size_t length, const std::string& pattern, const char* options, RegexMatchRecord& match)
{
    // Cleared before the early returns, so after a failed or empty match a reused record answers
    // -1 from matchStart and regexGroup instead of reporting the previous match.
    match.m_groups = 0;
    if (length == 0)
        return 0;
    if (!subject || !fitsEngine(length))
        return -1;
    match.m_engine = std::make_unique<mvmplus::RegexEngine>();
    match.m_match = std::make_unique<mvmplus::RegexMatch>();
    if (!compilePattern(*match.m_engine, pattern, options))
        return -1;
    int32_t groups = 0;
    int32_t result = runMatch(*match.m_engine, subject, length, 0, *match.m_match, groups);
    if (result <= 0)
        return result;
    match.m_groups = groups;
    return groups;
}

int32_t regexGroup(const char* subject, const RegexMatchRecord& match, int32_t n, std::string& out)
{
    out.clear();
    if (!subject || !match.m_match || n < 0 || n >= match.m_groups)
        return -1;
    // The record holds offsets, not text, so subject must be the same bytes that regexMatch was
    // given.
    int32_t length = mvmplus::RegexEngine::getSubstring(subject, *match.m_match, n, out);
    return length > 0 ? length : -1;
}

int32_t regexSplit(
    const char* subject, size_t length, const std::string& pattern, const char* options, std::vector<std::string>& out)
{
    out.clear();
    if (length == 0) {
        out.emplace_back();
        return 1;
    }
    if (!subject || !fitsEngine(length))
        return -1;
    mvmplus::RegexEngine engine;
    if (!compilePattern(engine, pattern, options))
        return -1;
    mvmplus::RegexMatch match;
    size_t pieceStart = 0;
    size_t searchFrom = 0;
    // The search may start at length itself, where an empty match is still possible; that match
    // moves searchFrom to length + 1 and ends the loop.
    while (searchFrom <= length) {
        int32_t groups = 0;
        int32_t result = runMatch(engine, subject, length, searchFrom, match, groups);
        if (result < 0)
            return -1;
        if (result == 0)
            break;
        size_t start = static_cast<size_t>(match.start(0));
        size_t end = static_cast<size_t>(match.end(0));
        // pieceStart stays where it is, so the byte stepped over remains part of the current
        // piece.
        if (end == start) {
            // An empty match splits nothing: look again one byte further.
            searchFrom = end + 1;
            continue;
        }
        out.emplace_back(subject + pieceStart, subject + start);
        pieceStart = end;
        searchFrom = end;
    }
    // The rest is added even when it is empty: "a,b," split at commas gives "a", "b" and "", a
    // count of 3.
    out.emplace_back(subject + pieceStart, subject + length);
    return static_cast<int32_t>(out.size());
}

int32_t regexReplaceAll(const char* subject, size_t length, const std::string& pattern, const char* options,
    const std::string& replacement, std::string& out)
{
    out.clear();
    if (length == 0)
        return 0;
    std::vector<std::string> pieces;
    int32_t count = regexSplit(subject, length, pattern, options, pieces);
    if (count < 0)
        return -1;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            out += replacement;
        out += pieces[i];
    }
    // There is one replacement fewer than there are pieces: "a,b,c" split at commas gives 3 pieces
    // and 2 replacements.
    return count - 1;
}

int32_t regexEscape(const char* bytes, size_t length, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<uint8_t>(bytes[i]);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
            out += static_cast<char>(c);
        } else if (c >= ' ' && c <= '~') {
            out += '\\';
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hexDigitChar(c >> 4);
            out += hexDigitChar(c);
        }
    }
    return 1;
}

namespace {

// Whether the pattern matches: 1, 0, or -1 on an engine error.
int32_t matches(const std::string& subject, const std::string& pattern, const char* options)
{
    RegexMatchRecord record;
    int32_t result = regexMatch(subject.data(), subject.size(), pattern, options, record);
    // Folds the group count into 1. An empty subject answers 0 without the pattern being compiled.
    return result < 0 ? -1 : result > 0 ? 1 : 0;
}

// The header lines of one part between the delimiters: true when they cannot carry a file.
bool partPasses(const std::string& part)
{
    // A part that begins with CR LF has an empty header block, so it names no file and passes; an
    // engine error (-1) does not.
    int32_t bare = matches(part, R"( ^ \x0D\x0A )", "sx");
    if (bare != 0)
        return bare == 1;
    RegexMatchRecord record;
    // Group 1 takes the header lines up to the first blank line or the end of the part, including
    // the CR LF of the last header. The lazy +? keeps it from running on into the part's data.
    if (regexMatch(part.data(), part.size(), R"( ^ ( .+? \x0D\x0A )  ( \x0D\x0A | $ ) )", "sx", record) <= 0)
        return false;
    std::string block;
    if (regexGroup(part.data(), record, 1, block) < 0)
        return false;
    // A CR without its LF, or an LF without its CR, is refused because the line split below
    // recognizes only the pair.
    if (matches(block, R"( \x0D (?! \x0A) )", "sx") != 0 || matches(block, R"( (?<! \x0D) \x0A )", "sx") != 0)
        return false;
    // Folded headers are joined before the split, so a "filename" on a continuation line is seen
    // with the Content-Disposition it belongs to.
    std::string unfolded;
    if (regexReplaceAll(block.data(), block.size(), R"(  \x0D\x0A [\ \t]+ )", "sx", " ", unfolded) < 0)
        return false;
    if (matches(unfolded, R"( \x0D\x0A [^\:\x0D\x0A]+ \x0D\x0A )", "sx") != 0)
        return false;
    std::vector<std::string> lines;
    if (regexSplit(unfolded.data(), unfolded.size(), "\\x0D\\x0A", "s", lines) < 0)
        return false;
    for (const std::string& line : lines) {
        if (matches(line, "multipart", "i") != 0)
            return false;
        RegexMatchRecord disposition;
        int32_t found = regexMatch(
            line.data(), line.size(), R"( ^ \s* Content-Disposition \s* : \s* ( .* ) )", "ix", disposition);
        if (found < 0)
            return false;
        if (found > 0) {
            std::string value;
            // An empty value makes regexGroup answer -1 and leaves value empty, which then matches
            // nothing, so the line passes.
            regexGroup(line.data(), disposition, 1, value);
            if (matches(value, "filename", "i") != 0)
                return false;
        }
    }
    return true;
}

// The boundary named by the content type, or false when there is no valid one.
bool findBoundary(const char* contentType, std::string& boundary)
{
    const std::string type = contentType;
    RegexMatchRecord record;
    int32_t plain = regexMatch(type.data(), type.size(),
        R"( ; \s* boundary \s* = \s*  ( [\'\+\-\.0-9A-Z\_a-z]{1,70} )  ( ; | $ ) )", "ix", record);
    if (plain < 0)
        return false;
    // The quoted form is tried only when the plain one is absent, as it also allows spaces and
    // further punctuation. Both patterns capture the boundary as group 1 of the same record, so
    // the read below serves either.
    if (plain == 0) {
        int32_t quoted = regexMatch(type.data(), type.size(),
            R"( ; \s* boundary \s* = \s* " ( [\'\+\-\.0-9A-Z\_a-z\ \(\)\,\/\:\=\?]{1,70} ) " ( ; | $ ) )", "ix",
            record);
        if (quoted <= 0)
            return false;
    }
    // Requiring a length above 0 also guarantees that back() has a character to read.
    if (regexGroup(type.data(), record, 1, boundary) <= 0)
        return false;
    // A quoted boundary may not end in a space.
    return boundary.back() != ' ';
}

} // namespace

bool multipartBodyNeedsPermission(const char* contentType, const char* body, size_t length)
{
    if (length == 0)
        return false;
    if (!contentType || !*contentType || !body)
        return true;
    const std::string type = contentType;
    int32_t multipart = matches(type, "multipart", "i");
    // A type without "multipart" (0) needs no permission, while an engine error (-1) does.
    if (multipart != 1)
        return multipart < 0;
    std::string boundary;
    if (!findBoundary(contentType, boundary))
        return true;
    std::string escaped;
    regexEscape(boundary.data(), boundary.size(), escaped);
    const std::string text(body, length);

    RegexMatchRecord inside;
    // Looks for a delimiter preceded by a byte other than CR or LF, that is, one not at the start
    // of a line.
    int32_t midLine = regexMatch(text.data(), text.size(), " (?<= [^\\x0D\\x0A] ) -- " + escaped + " ", "sx", inside);
    if (midLine < 0)
        return true;
    if (midLine > 0) {
        // A boundary of dashes only may match inside the dashes of a delimiter at a line start.
        bool dashesOnly = boundary.find_first_not_of('-') == std::string::npos;
        // With the boundary "--", the closing line "------" after CR LF also matches from its
        // second dash. The three bytes before that match are CR, LF and a dash, which excuses it.
        // The at < 3 test keeps the subtraction from wrapping.
        int32_t at = inside.matchStart();
        if (!dashesOnly || at < 3 || text.compare(static_cast<size_t>(at) - 3, 3, "\r\n-") != 0)
            return true;
    }
    RegexMatchRecord trailing;
    int32_t after
        = regexMatch(text.data(), text.size(), " -- " + escaped + R"( ( [\ \t]* [^\x0D\x0A\ \t]+ ) )", "sx", trailing);
    if (after < 0)
        return true;
    // The only text accepted right after a delimiter is the "--" that closes the body. Blanks are
    // captured too, so " --" is refused.
    if (after > 0) {
        std::string closing;
        regexGroup(text.data(), trailing, 1, closing);
        if (closing != "--")
            return true;
    }
    // The test above stops at the first run of text after a delimiter, so text that follows the
    // closing "--" after blanks is looked for here.
    if (matches(text, " -- " + escaped + R"( -- [\ \t]* [^\x0D\x0A\ \t]+ )", "sx") != 0)
        return true;
    std::vector<std::string> pieces;
    // The match takes in the line breaks around a delimiter, so a piece starts directly at its
    // first header line. A body with one part gives three pieces: what precedes the first
    // delimiter, the part, and what follows the last. Fewer than 3 means no part, and -1 is caught
    // by the same test.
    int32_t count = regexSplit(text.data(), text.size(),
        " ( \\x0D\\x0A )?  -- " + escaped + R"(  ( -- )?  [\ \t]*  ( \x0D\x0A )? )", "sx", pieces);
    if (count < 3)
        return true;
    // The first and last pieces lie outside the delimiters and are not examined as parts.
    for (size_t i = 1; i + 1 < pieces.size(); ++i) {
        if (!partPasses(pieces[i]))
            return true;
    }
    return false;
}

} // namespace tapestry
