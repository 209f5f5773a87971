/*
 * Turns a variable path written relative to a timeline into one absolute text. The path is first
 * cut into segments, which are then walked in order over a copy of the base's names: some reset
 * the list or the level, some step up, and the rest are appended. A leading level name is
 * recognised by the same parser that serves direct callers, and UTF-16 names are narrowed before
 * they reach it. Nothing is kept between calls.
 */
#include "runtime/classic/VariablePath.h"

#include <cstring>

namespace tapestry {

namespace {

constexpr int32_t kGlobalLevel = 15999;
constexpr size_t kMaxNames = 256;
constexpr size_t kMaxSegment = 127;

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWith(const char* text, const char* prefix, bool caseSensitive)
{
    for (; *prefix; ++text, ++prefix) {
        if (!*text)
            return false;
        if (caseSensitive ? *text != *prefix : lowerAscii(*text) != lowerAscii(*prefix))
            return false;
    }
    return true;
}

bool sameName(const std::string& name, const char* word, bool caseSensitive)
{
    return name.size() == std::strlen(word) && startsWith(name.c_str(), word, caseSensitive);
}

} // namespace

std::vector<std::string> pathSegments(const char* text, bool dotSyntax, bool colonIsName)
{
    std::vector<std::string> parts;
    std::string part;
    auto finish = [&] {
        if (!part.empty())
            parts.push_back(part);
        part.clear();
    };
    for (const char* p = text; *p;) {
        char c = *p;
        if (c == '/') {
            finish();
            // From here on dots belong to names: with dot syntax on, "a.b/c.d" gives "a", "b" and
            // "c.d".
            dotSyntax = false;
            ++p;
            continue;
        }
        if (c == '.' && dotSyntax) {
            if (p[1] == '.') {
                // Both dots join the current segment, so "../x" gives ".." and "x", while "a..b"
                // stays one segment.
                part += "..";
                dotSyntax = false;
                p += 2;
            } else {
                finish();
                ++p;
            }
        } else if (c == ':' && p[1] != '/' && !colonIsName) {
            // A ':' right before '/' does not get here and stays in the segment: "_level0:/a"
            // gives "_level0:" and "a", and the lenient level parse ignores the colon.
            finish();
            ++p;
        } else {
            part += c;
            ++p;
        }
        if (part.size() >= kMaxSegment)
            finish();
    }
    finish();
    return parts;
}

int32_t parseLevelNumber(const char* name, bool lenient, bool caseSensitive)
{
    if (!name || !(startsWith(name, "_lumen", caseSensitive) || startsWith(name, "_level", caseSensitive)))
        return -1;
    // Both accepted prefixes are six characters long; a new one of another length would need its
    // own offset.
    const char* rest = name + 6;
    if (!lenient) {
        // The strict form only checks the shape here. "_level1.5" passes and still gives 1,
        // because the digit loop below stops at the '.'.
        const char* p = rest;
        if (*p == '-')
            ++p;
        bool dot = false;
        for (; (*p >= '0' && *p <= '9') || (*p == '.' && !dot); ++p)
            dot = dot || *p == '.';
        if (!(*p == 0 || (*p == '/' && p[1] == 0)))
            return -1;
    }
    bool negative = *rest == '-';
    if (negative)
        ++rest;
    int64_t value = 0;
    for (; *rest >= '0' && *rest <= '9'; ++rest) {
        value = value * 10 + (*rest - '0');
        // Saturates: a level number is a signed 32-bit value.
        if (value > INT32_MAX)
            value = INT32_MAX;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

int32_t parseLevelNumberWide(const char16_t* name, bool lenient, bool caseSensitive)
{
    if (!name)
        return -1;
    // Only ASCII takes part in a level name: every other unit reads as a byte that matches nothing.
    std::string narrow;
    // Cutting a unit down to its low byte instead would let U+0130 pass for the digit '0'.
    for (; *name; ++name)
        narrow += *name < 0x80 ? static_cast<char>(*name) : '\x7f';
    return parseLevelNumber(narrow.c_str(), lenient, caseSensitive);
}

std::string variablePathText(const TimelinePath& base, const char* text, const PathRules& rules)
{
    if (!text)
        text = "";
    const bool caseSensitive = rules.contentVersion >= 7;
    int32_t level = base.level;
    std::vector<std::string> names = base.names;
    if (names.size() > kMaxNames)
        names.resize(kMaxNames);
    const bool absolute = text[0] == '/';
    if (absolute)
        names.clear();
    // Dot syntax is off from the start for an absolute path, so "/a.b:x" has the clip name "a.b".
    std::vector<std::string> parts = pathSegments(text, !absolute && !rules.version4, false);
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        // A level name counts only as the first segment of a relative path; in "/_level1:x" it is
        // an ordinary clip name. A negative number also falls through to the name rules.
        int32_t number = i == 0 && !absolute ? parseLevelNumber(part.c_str(), true, caseSensitive) : -1;
        if (number >= 0) {
            level = number;
            names.clear();
        } else if (!rules.version4 && sameName(part, "_root", caseSensitive)) {
            // The level is kept: from a timeline on level 3, "_root.x" becomes "_level3:x".
            names.clear();
        } else if (rules.contentVersion > 5 && sameName(part, "_global", caseSensitive)) {
            level = kGlobalLevel;
            names.clear();
        } else if (part == ".." || (!rules.version4 && sameName(part, "_parent", caseSensitive))) {
            // Stepping up from the level's root has no effect.
            if (!names.empty())
                names.pop_back();
        } else if (names.size() < kMaxNames) {
            names.push_back(part);
        }
    }
    std::string result = level == kGlobalLevel ? "_global" : "_level" + std::to_string(level);
    for (size_t i = 0; i < names.size(); ++i) {
        // The last name is the variable and takes the ':'. From level 0 with names a and b,
        // "_parent.x" leaves a and x, giving "_level0/a:x".
        result += i + 1 == names.size() ? ':' : '/';
        result += names[i];
    }
    return result;
}

} // namespace tapestry
