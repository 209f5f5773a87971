#pragma once

#include "runtime/services/FileObject.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tapestry {

// The path arithmetic of File that its compiled script half runs: normalising, resolving against a
// File (a protected root, the redline, clamps or drops the flags), relative paths, and the "file:",
// "app:" and "app-storage:" URL forms. Paths use "/".
namespace FilePaths {

// "/" and the pieces of path, then of components, with "." and empty pieces skipped and ".." removing
// the last piece (for components, with keepRoot, never below the pieces of path).
std::string normalizePath(
    const std::string& path, const std::vector<std::string>* components = nullptr, bool keepRoot = false);
bool pathIsRelative(const std::string& path);
// /a/b is a prefix of /a/b and /a/b/c, not of /a/bc.
bool pathHasPrefix(const std::string& path, const std::string& prefix);
// Whether the text starts with "file:", "app:" or "app-storage:" (any case).
bool pathIsUrl(const std::string& text);
std::vector<std::string> split(const std::string& text, char separator);

// The script's setFileInfo: a zero redline of a local-store, temporary or application file becomes
// the path's length; the flags gain the programmatic bit.
void setFileInfo(FileObject& file, const std::string& path, uint32_t flags, uint32_t redline);
// The flags as the script half passed them (the record adds bits 0 to 3).
uint32_t scriptFlags(const FileObject& file);

// Resolves the pieces against the File into target (IllegalOperationError 2037 without a path).
FileStatus resolveComponents(
    const FileObject& file, const std::vector<std::string>& components, FileObject& target, bool keepRoot = false);
// Null path: ArgumentError 2007 "path". Relative: resolved against the File; absolute: a new path.
FileResult<std::unique_ptr<FileObject>> resolvePath(const FileObject& file, const std::string* path);
// Null for the root.
FileResult<std::unique_ptr<FileObject>> parent(const FileObject& file);
// Null: ArgumentError 2007 "path"; empty or relative: 2004. Flags and redline are dropped.
FileStatus setNativePath(FileObject& file, const std::string* path);
// No relative path from one to the other: nullopt.
FileResult<std::optional<std::string>> getRelativePath(const FileObject& file, const FileObject* ref, bool useDotDot);

// The two roots of the application's URL forms.
struct UrlRoots {
    const FileObject* applicationDirectory = nullptr;
    const FileObject* applicationStorageDirectory = nullptr;
    PlatformFileSystem* files = nullptr;
    uint32_t compatibilityFlags = 0;
    // Read only once the URL's scheme names them and the text is well formed (reading the storage
    // directory the first time makes it), when the pointers above are not given.
    std::function<const FileObject*()> readApplicationDirectory;
    std::function<const FileObject*()> readApplicationStorageDirectory;
};
// Malformed text, another scheme, a foreign authority or a path part without "/": ArgumentError
// 2004 (the File unchanged).
FileStatus setUrl(FileObject& file, const std::string& url, const UrlRoots& roots);
FileResult<std::string> url(const FileObject& file, const UrlRoots& roots);

} // namespace FilePaths

} // namespace tapestry
