#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tapestry::course {

// folder + "/" + path, or nothing when the path could leave the folder or name the folder itself:
// an unset (empty) folder, an empty path, ".", a path that begins with "/", a ".." component
// (components are separated by "/"), or a NUL character. Nothing else is normalised; a "\" is kept
// as a character of the name.
std::optional<std::string> resolveBelow(std::string_view folder, std::string_view path);

// Whether `path`, with every link resolved, lies below `folder` (links resolved too), so that
// neither a link nor a linked folder inside the folder leads out of it. A path that does not exist
// yet counts by the deepest part of it that does (a link there that leads nowhere counts as leading
// out). A folder that does not exist holds nothing that could lead out: true.
bool realPathStaysBelow(const std::string& folder, const std::string& path);

// Whether a course file's URL names a file on this device (a plain absolute path or a file URL)
// below the course folder's URL that leads out of that folder by a link (realPathStaysBelow). False
// for URLs of the network or of other schemes.
bool localFileLeavesFolder(const std::string& folderUrl, const std::string& fileUrl);

// Whether the file of a course folder on this device (its URL a plain absolute path or a file URL)
// stands above its local copy at copyPath: the folder is the author's working copy, so its file wins
// when it is newer than the copy or differs from it in size. False for URLs of the network or of
// other schemes (a served course keeps its local copy) and when either file cannot be read.
bool folderFileSupersedesCopy(const std::string& fileUrl, const std::string& copyPath);

} // namespace tapestry::course
