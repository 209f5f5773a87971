#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tapestry {

// A timeline as variable paths start from it: its level number and the instance names of the clips
// from the level's root down to it.
struct TimelinePath {
    int32_t level = 0;
    std::vector<std::string> names;
};

// The rules a path is read by: those of the code that names it.
struct PathRules {
    // Content version 7 and later compares names case-sensitively.
    int32_t contentVersion = 7;
    // Code following the rules of content version 4: no dot syntax, no "_root" or "_parent".
    bool version4 = false;
};

// The level number a name gives ("_level" or "_lumen", then an optional '-' and decimal digits), or
// -1 when it is not a level name. Lenient: anything may follow the digits (no digits give 0); strict:
// only the end of the name or a final '/', after digits and at most one '.'.
int32_t parseLevelNumber(const char* name, bool lenient, bool caseSensitive);
// The same for UTF-16 text (NUL-terminated); a unit outside ASCII is never part of a level name.
int32_t parseLevelNumberWide(const char16_t* name, bool lenient, bool caseSensitive);

// Cuts a path into its segments: '/' always separates (and ends dot syntax for the rest of the
// path), a single '.' separates in dot syntax (two in a row stay in the name and end dot syntax),
// ':' not followed by '/' separates unless colonIsName (a ':' at the start of a segment is skipped),
// and a segment ends after 127 characters (the rest starts the next one).
std::vector<std::string> pathSegments(const char* text, bool dotSyntax, bool colonIsName);

// The absolute form of a "path:name" text relative to a timeline, as text fields bind to variables:
// "_levelN/a/b:name" ("_global:name" for globals). A leading '/' starts from the level's root; level
// names, "_root", "_global", ".." and "_parent" move as they do in target paths; '/', '.' (in dot
// syntax) and ':' separate the parts. At most 256 names are kept and each part holds at most 127
// characters.
std::string variablePathText(const TimelinePath& base, const char* text, const PathRules& rules);

} // namespace tapestry
