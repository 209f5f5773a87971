#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The course player's own access to its two local folders: the resolution of a course-relative path
// below a folder, and the few whole-file operations that the queued file stream and the course file
// loader perform. Paths are platform paths in UTF-8.
namespace tapestry::course {

// folder + "/" + path, or nothing when the path could leave the folder or name the folder itself:
// an unset (empty) folder, an empty path, ".", a path that begins with "/", a ".." component
// (components are separated by "/"), or a NUL character. Nothing else is normalised; a "\" is kept
// as a character of the name.
std::optional<std::string> resolveBelow(std::string_view folder, std::string_view path);

// Whether anything (a file or a folder) exists at the path.
bool pathExists(const std::string& path);

// Reads a whole regular file; false when it cannot be opened or read (also for a folder).
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes);

// Creates (or empties) the file for writing, creating missing parent folders; false on failure.
bool createForWriting(const std::string& path);
// Appends bytes to a file created for writing; false on failure (short writes included).
bool appendToFile(const std::string& path, const uint8_t* bytes, size_t length);
// Opens an existing file, or creates it, without emptying it ("update" and "append" modes).
bool openForUpdate(const std::string& path);
// Deletes a file; false when nothing was deleted.
bool deleteFile(const std::string& path);

// The file URL of a platform path ("file://" and the path with the bytes outside the unreserved
// set and "/" percent-encoded).
std::string fileUrlOf(std::string_view path);
// The platform path a "file:" URL names ("file:///path" or "file://localhost/path", percent escapes
// decoded; a "%" without two hex digits stays as it is); nothing for another URL or host, or for a
// path that would hold a NUL.
std::optional<std::string> pathOfFileUrl(std::string_view url);

// Test hook: when set, every write fails after this many more bytes have been written (the write
// that crosses the limit writes its first part), as a full disk does. A negative value turns it off.
void setWriteLimitForTesting(long long bytes);

} // namespace tapestry::course
