/*
 * Turns paths and URLs into File records and back, by text alone except where a platform URL
 * helper is called. Paths are split at "/", rebuilt by normalizePath and stored with flags and a
 * redline, the length of the leading part that forms a protected root. Relative resolving, parent
 * and the "app:" and "app-storage:" forms of setUrl all go through resolveComponents, which keeps
 * the result inside that root or drops the protection. Absolute paths and "file:" URLs go through
 * setNativePath and carry no root. A refusal returns before the target is changed.
 */
#include "runtime/services/FilePaths.h"

#include "runtime/foundation/platform/FileUrls.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tapestry {
namespace FilePaths {

namespace {

constexpr uint32_t kProgrammatic = FileObject::kPermissionProgrammatic;
constexpr uint32_t kLocalStore = FileObject::kPermissionLocalStore;
constexpr uint32_t kTemp = FileObject::kPermissionTemp;
constexpr uint32_t kAppResource = FileObject::kPermissionAppResource;

FileError invalidParam() { return FileError(FileError::Argument, 2004); }

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Applies one piece to the list that normalizePath builds. A ".." may not shorten the list below
// floor: with the list a, b and floor 2 it does nothing, with floor 0 it removes b. A ".." too
// many disappears without an error.
void addPiece(std::vector<std::string>& list, const std::string& piece, size_t floor)
{
    if (piece.empty() || piece == ".")
        return;
    if (piece == "..") {
        if (list.size() > floor)
            list.pop_back();
        return;
    }
    list.push_back(piece);
}

// Standard URI component encoding: everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ) is escaped.
std::string encodeComponent(const std::string& piece)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : piece) {
        if (std::isalnum(c) || std::strchr("-_.!~*'()", c))
            out += static_cast<char>(c);
        else {
            // Works on bytes, so a space (0x20) becomes "%20" and a character of several UTF-8
            // bytes becomes several escapes.
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

// Keeps empty pieces: "/a/b" gives "", "a", "b", and an empty text gives one empty piece.
// getRelativePath counts on the leading empty piece of an absolute path, while addPiece drops such
// pieces.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return pieces;
        start = end + 1;
    }
}

std::string normalizePath(const std::string& path, const std::vector<std::string>* components, bool keepRoot)
{
    std::vector<std::string> list;
    for (const std::string& piece : split(path, '/'))
        addPiece(list, piece, 0);
    // The floor is taken after path itself is reduced, so its own ".." still work and only those
    // of components stop at it.
    size_t floor = keepRoot ? list.size() : 0;
    if (components) {
        for (const std::string& piece : *components)
            addPiece(list, piece, floor);
    }
    std::string result = "/";
    for (size_t i = 0; i < list.size(); ++i)
        result += (i ? "/" : "") + list[i];
    return result;
}

bool pathIsRelative(const std::string& path) { return path.empty() || path[0] != '/'; }

bool pathHasPrefix(const std::string& path, const std::string& prefix)
{
    if (path.size() < prefix.size())
        return false;
    if (path.size() == prefix.size())
        return path == prefix;
    if (path.compare(0, prefix.size(), prefix) != 0)
        return false;
    // The prefix must end at a piece border: either it ends in "/" itself, as the root does, or
    // the next character of path is one.
    return (!prefix.empty() && prefix.back() == '/') || path[prefix.size()] == '/';
}

bool pathIsUrl(const std::string& text)
{
    std::string head = lower(text.substr(0, 12));
    return head.rfind("file:", 0) == 0 || head.rfind("app:", 0) == 0 || head.rfind("app-storage:", 0) == 0;
}

void setFileInfo(FileObject& file, const std::string& path, uint32_t flags, uint32_t redline)
{
    if (redline == 0 && (flags & (kLocalStore | kTemp | kAppResource)))
        redline = static_cast<uint32_t>(path.size());
    file.setFileInfo(path, static_cast<int32_t>(flags | kProgrammatic), static_cast<int32_t>(redline));
}

uint32_t scriptFlags(const FileObject& file) { return file.flags() & ~7u; }

FileStatus resolveComponents(
    const FileObject& file, const std::vector<std::string>& components, FileObject& target, bool keepRoot)
{
    if (!file.hasPath())
        return FileError(FileError::IllegalOperation, 2037);
    const std::string& base = file.nativePath();
    std::string resolved = normalizePath(base, &components, keepRoot);
    auto redline = static_cast<uint32_t>(file.redline());
    uint32_t flags = scriptFlags(file);
    // The first redline characters of the base are its root. With base "/data/store/a", redline 11
    // and two "..", the result "/data" leaves the root "/data/store": a local-store or application
    // file is clamped to "/data/store", while a temporary one becomes plain "/data" without its
    // special flag or a redline.
    if (redline != 0) {
        std::string root = base.substr(0, std::min<size_t>(redline, base.size()));
        if (!pathHasPrefix(resolved, root)) {
            if (flags & (kLocalStore | kAppResource)) {
                resolved = root;
            } else {
                flags = kProgrammatic;
                redline = 0;
            }
        }
    }
    setFileInfo(target, resolved, flags, redline);
    return {};
}

FileResult<std::unique_ptr<FileObject>> resolvePath(const FileObject& file, const std::string* path)
{
    if (!path)
        return FileError(FileError::Argument, 2007, "path");
    auto target = std::make_unique<FileObject>();
    if (pathIsRelative(*path))
        TAPESTRY_TRY(resolveComponents(file, split(*path, '/'), *target));
    else
        TAPESTRY_TRY(setNativePath(*target, path));
    return target;
}

FileResult<std::unique_ptr<FileObject>> parent(const FileObject& file)
{
    auto target = std::make_unique<FileObject>();
    TAPESTRY_TRY(resolveComponents(file, { ".." }, *target));
    // A ".." changes nothing at "/" and also nothing at a protected root that resolveComponents
    // clamps to, so both end the walk upwards.
    if (target->nativePath() == file.nativePath())
        return std::unique_ptr<FileObject>();
    return target;
}

FileStatus setNativePath(FileObject& file, const std::string* path)
{
    if (!path)
        return FileError(FileError::Argument, 2007, "path");
    if (path->empty() || pathIsRelative(*path))
        return invalidParam();
    file.setFileInfo(normalizePath(*path), static_cast<int32_t>(kProgrammatic), 0);
    return {};
}

FileResult<std::optional<std::string>> getRelativePath(const FileObject& file, const FileObject* ref, bool useDotDot)
{
    if (!ref)
        return FileError(FileError::Argument, 2007, "ref");
    if (!file.hasPath() || !ref->hasPath())
        return FileError(FileError::IllegalOperation, 2037);
    if (((file.flags() ^ ref->flags()) & (kLocalStore | kAppResource)) != 0)
        return std::nullopt;
    auto pieces = [](const std::string& path) {
        std::vector<std::string> list = split(path, '/');
        if (list.size() == 1 && list[0].empty())
            list.clear();
        return list;
    };
    std::vector<std::string> mine = pieces(file.nativePath()), theirs = pieces(ref->nativePath());
    if (!useDotDot && theirs.size() < mine.size())
        return std::nullopt;
    size_t i = 0;
    while (i < mine.size() && i < theirs.size() && mine[i] == theirs[i])
        ++i;
    std::vector<std::string> out;
    // With file "/a/b" and ref "/a/c/d" the common pieces are "" and "a", so i is 2: one ".." for
    // b, then c and d, giving "../c/d". Without useDotDot all of file's pieces must match, so ref
    // is the same path or lies below it.
    if (useDotDot) {
        if (i == 0)
            return std::nullopt;
        // Sharing no more than the first folder is not enough below /mnt or /Volumes: "/mnt/x" and
        // "/mnt/y" stop at i = 2 and get no relative path.
        if ((i == 1 || i == 2) && !pathIsRelative(file.nativePath()) && mine.size() > 1
            && (mine[1] == "mnt" || mine[1] == "Volumes"))
            return std::nullopt;
        for (size_t k = i; k < mine.size(); ++k)
            out.push_back("..");
    } else if (i != mine.size()) {
        return std::nullopt;
    }
    for (size_t k = i; k < theirs.size(); ++k)
        out.push_back(theirs[k]);
    // Equal paths give an empty string, which is an answer and not nullopt; url relies on the
    // difference.
    std::string joined;
    for (size_t k = 0; k < out.size(); ++k)
        joined += (k ? "/" : "") + out[k];
    return joined;
}

FileStatus setUrl(FileObject& file, const std::string& text, const UrlRoots& roots)
{
    // ^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)...
    size_t at = 0;
    size_t colon = text.find_first_of(":/?#");
    // The first of these characters has to be the colon: in "/a:b" the "/" comes first, so there
    // is no scheme.
    if (colon == std::string::npos || colon == 0 || text[colon] != ':')
        return invalidParam();
    std::string scheme = lower(text.substr(0, colon));
    at = colon + 1;
    if (text.compare(at, 2, "//") == 0) {
        size_t end = text.find_first_of("/?#", at + 2);
        std::string authority = text.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
        if (!authority.empty() && authority != "localhost")
            return invalidParam();
        at = end == std::string::npos ? text.size() : end;
    }
    size_t pathEnd = text.find_first_of("?#", at);
    std::string pathPart = text.substr(at, pathEnd == std::string::npos ? std::string::npos : pathEnd - at);
    if (pathPart.empty() || pathPart[0] != '/')
        return invalidParam();
    if (scheme == "file") {
        std::string path = TAPESTRY_TRY(FileStatics::pathFromUrl("file://" + pathPart, roots.compatibilityFlags));
        return setNativePath(file, &path);
    }
    const FileObject* base = nullptr;
    if (scheme == "app-storage")
        base = roots.applicationStorageDirectory    ? roots.applicationStorageDirectory
            : roots.readApplicationStorageDirectory ? roots.readApplicationStorageDirectory()
                                                    : nullptr;
    else if (scheme == "app")
        base = roots.applicationDirectory    ? roots.applicationDirectory
            : roots.readApplicationDirectory ? roots.readApplicationDirectory()
                                             : nullptr;
    if (!base)
        return invalidParam();
    // Decoding comes before splitting, so separators and dots that were escaped take part in the
    // resolving, and keepRoot stops them at the base: "app:/../x" gives x inside the application
    // directory.
    return resolveComponents(*base, split(percentDecode(pathPart), '/'), file, true);
}

FileResult<std::string> url(const FileObject& file, const UrlRoots& roots)
{
    if (!file.hasPath())
        return FileError(FileError::IllegalOperation, 2037);
    const FileObject* base = nullptr;
    const char* scheme = nullptr;
    if (file.flags() & kLocalStore) {
        base = roots.applicationStorageDirectory;
        scheme = "app-storage:";
    } else if (file.flags() & kAppResource) {
        base = roots.applicationDirectory;
        scheme = "app:";
    }
    if (base) {
        // The base must carry the same storage flag as the file, or getRelativePath finds no path
        // and the result is 2037, as it is for a file outside the base.
        std::optional<std::string> relative = TAPESTRY_TRY(getRelativePath(*base, &file, false));
        if (!relative)
            return FileError(FileError::IllegalOperation, 2037);
        std::string out = scheme;
        if (relative->empty())
            return out + "/";
        for (const std::string& piece : split(*relative, '/'))
            out += "/" + encodeComponent(piece);
        return out;
    }
    std::string text
        = TAPESTRY_TRY(FileStatics::urlFromPath(*roots.files, file.nativePath(), roots.compatibilityFlags));
    if (text == "file:")
        return std::string("file:///");
    if (lower(text.substr(0, 17)) == "file://localhost/")
        text = "file:///" + text.substr(17);
    return text;
}

} // namespace FilePaths
} // namespace tapestry
