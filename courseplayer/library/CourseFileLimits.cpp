// The size limits of course files by kind.

#include "courseplayer/library/CourseFileLimits.h"

#include <algorithm>
#include <cctype>

namespace tapestry::course {

uint64_t CourseFileLimits::of(CourseFileKind kind) const
{
    // Data leaves the switch for the return at the end, which also gives a value outside the enum
    // the data limit.
    switch (kind) {
    case CourseFileKind::Picture:
        return picture;
    case CourseFileKind::Media:
        return media;
    case CourseFileKind::Data:
        break;
    }
    return data;
}

CourseFileLimits& courseFileLimits()
{
    // One object for the whole program, handed out by reference: a changed limit applies to every
    // later reader.
    static CourseFileLimits limits;
    return limits;
}

CourseFileKind courseFileKind(std::u16string_view name)
{
    // Cut first, since a query may hold dots or slashes: "a/pic.PNG?v=1.2" becomes "a/pic.PNG" and
    // counts as a picture. With neither mark, both finds give npos and the name stays whole.
    name = name.substr(0, std::min(name.find(u'?'), name.find(u'#')));
    size_t dot = name.rfind(u'.');
    size_t slash = name.rfind(u'/');
    // In "v1.2/notes" the last dot belongs to the folder, so there is no extension.
    if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash))
        return CourseFileKind::Data;
    std::string extension;
    for (char16_t unit : name.substr(dot + 1))
        extension.push_back(unit < 128 ? static_cast<char>(std::tolower(static_cast<int>(unit))) : '?');
    for (const char* picture : { "png", "jpg", "jpeg", "gif", "bmp", "jxr", "wdp", "hdp" }) {
        if (extension == picture)
            return CourseFileKind::Picture;
    }
    for (const char* media : { "mp3", "mp4", "m4a", "m4v", "f4v", "flv", "mov", "swf", "wav", "aac" }) {
        if (extension == media)
            return CourseFileKind::Media;
    }
    return CourseFileKind::Data;
}

const char* courseFileKindName(CourseFileKind kind)
{
    switch (kind) {
    case CourseFileKind::Picture:
        return "picture";
    case CourseFileKind::Media:
        return "media";
    case CourseFileKind::Data:
        break;
    }
    return "course data";
}

} // namespace tapestry::course
