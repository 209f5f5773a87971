#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How large a course file may be. The course file loader holds a file whole in memory (and inflates
// a gzip file whole), so a server or a damaged copy could otherwise ask for more than a phone holds:
// a body past its kind's limit ends the load with the load's error, as does a gzip file that inflates
// past the inflation limit.
namespace tapestry::course {

// Pictures (the course's and the library's thumbnails), media held whole (sounds, movies), and
// everything else: course data (XML, its gzip files, captions, fonts, vector data).
enum class CourseFileKind { Data, Picture, Media };

struct CourseFileLimits {
    // The largest course seen is a few MB of data; 16 MB of XML take the builder seconds and some
    // hundred MB, still within what a phone holds.
    uint64_t data = 16u << 20;
    // A picture of a few thousand pixels a side, as a PNG of little compression.
    uint64_t picture = 32u << 20;
    // An hour of narration at 128 kbit/s is about 58 MB.
    uint64_t media = 128u << 20;
    // What a gzip course file may inflate to: the data limit, since the inflated text is the data.
    uint64_t inflated = 16u << 20;

    uint64_t of(CourseFileKind kind) const;
};

// The limits in force (the defaults above); tests set smaller ones. The script thread only.
CourseFileLimits& courseFileLimits();

// The kind of a course file by the extension of its name (a course-relative path or a URL; a query
// or fragment is not part of the name).
CourseFileKind courseFileKind(std::u16string_view name);
// "course data", "picture", "media": the kind in words, for a trace.
const char* courseFileKindName(CourseFileKind kind);

} // namespace tapestry::course
