/*
 * Finds, selects and registers the native extensions of an application bundle. Ids are first
 * turned into parsed descriptors, then each descriptor into one platform entry, and the resulting
 * list is loaded and registered in order with the extension manager. Folders, descriptors and
 * libraries all pass through the same containment check on real paths before they are used. An
 * extension that fails a step is left out without an error message, and the others go on.
 */
#include "platform/ios/runtime/NativeExtensions.h"

#include "runtime/foundation/platform/FileUrls.h"
#include "runtime/services/ExtensionManager.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tapestry::NativeExtensions {

namespace fs = std::filesystem;

namespace {

// The real path of child when it is a folder (or, with wantFile, a regular file) whose real path lies
// inside the real path of parent.
std::optional<fs::path> containedPath(const fs::path& parent, const fs::path& child, bool wantFile)
{
    std::error_code error;
    // Both paths are resolved through their links before they are compared, because a link inside
    // the parent could point elsewhere. canonical also fails for a path that does not exist, so a
    // missing file ends here as nothing.
    fs::path realParent = fs::canonical(parent, error);
    if (error)
        return std::nullopt;
    fs::path realChild = fs::canonical(child, error);
    if (error)
        return std::nullopt;
    fs::file_status status = fs::status(realChild, error);
    if (error || (wantFile ? !fs::is_regular_file(status) : !fs::is_directory(status)))
        return std::nullopt;
    // With parent /b/ext, a child resolving to /b/ext/one gives "one" and passes, while one
    // resolving to /b/other gives "../other" and is refused. Comparing path parts also keeps
    // /b/ext2 from counting as inside /b/ext, which a plain text prefix test would allow.
    fs::path relative = realChild.lexically_relative(realParent);
    if (relative.empty() || relative.native().starts_with(".."))
        return std::nullopt;
    return realChild;
}

// Whether the file starts as a movie file ("FWS", "CWS" or "ZWS", a version, a 32-bit length) and, when
// uncompressed, holds as many bytes as the length says.
bool looksLikeMovie(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char header[8] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header))
        return false;
    bool plain = header[0] == 'F';
    if ((!plain && header[0] != 'C' && header[0] != 'Z') || header[1] != 'W' || header[2] != 'S')
        return false;
    // The length is stored lowest byte first: bytes 16, 1, 0, 0 give 16 + 256 = 272. The top byte
    // is widened to unsigned before its shift, as a value of 128 or more would not fit a signed
    // int.
    uint32_t length = header[4] | (header[5] << 8) | (header[6] << 16) | (static_cast<uint32_t>(header[7]) << 24);
    std::error_code error;
    uintmax_t size = fs::file_size(path, error);
    // In a compressed movie the length counts the unpacked data, so it cannot be held against the
    // file size; only an "FWS" file is compared. Trailing bytes are accepted, and a length below
    // the 8 header bytes is refused for all kinds.
    return !error && (!plain || size >= length) && length >= 8;
}

std::optional<std::vector<uint8_t>> readWholeFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

std::optional<fs::path> extensionFolder(const std::string& root, const std::string& id)
{
    if (!isPlainName(id))
        return std::nullopt;
    return containedPath(root, fs::path(root) / id, false);
}

} // namespace

std::string extensionsRoot(const std::string& resourcePath) { return resourcePath + "/META-INF/ORB/extensions"; }

bool isPlainName(const std::string& name)
{
    // The explicit count of 3 keeps the NUL character in the searched set; without it the string
    // would end at the NUL. Two dots are refused anywhere, so "a..b" is not a plain name either.
    return !name.empty() && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos
        && name.find("..") == std::string::npos;
}

std::map<std::string, std::unique_ptr<CTExtensionDescriptor>> discoverDescriptors(
    mvmplus::MvmCore* core, const std::string& root, const std::vector<std::string>& ids)
{
    std::map<std::string, std::unique_ptr<CTExtensionDescriptor>> found;
    for (const std::string& id : ids) {
        std::optional<fs::path> folder = extensionFolder(root, id);
        if (!folder)
            continue;
        std::optional<fs::path> file
            = containedPath(*folder, *folder / "META-INF" / kExtensionMetaFolder / "extension.xml", true);
        if (!file)
            continue;
        // A descriptor that yields no object adds no entry, so choosePlatforms later passes over
        // its id.
        if (std::unique_ptr<CTExtensionDescriptor> descriptor
            = CTExtensionDescriptor::initWithContentsOfFile(core, file->string()))
            found[id] = std::move(descriptor);
    }
    return found;
}

std::vector<ExtensionInfo> choosePlatforms(
    mvmplus::MvmCore* core, const std::string& root, const std::vector<std::string>& ids)
{
    std::map<std::string, std::unique_ptr<CTExtensionDescriptor>> descriptors = discoverDescriptors(core, root, ids);
    std::vector<ExtensionInfo> chosen;
    for (const std::string& id : ids) {
        auto found = descriptors.find(id);
        if (found == descriptors.end())
            continue;
        const CTExtensionPlatform* entry = nullptr;
        const CTExtensionPlatform* fallback = nullptr;
        // An exact platform match ends the search, while a default entry is only remembered, as an
        // exact one may still follow. For default, iPhone-ARM the second is chosen; for default,
        // default the last.
        for (const CTExtensionPlatform& platform : found->second->platformInfoArray()) {
            if (platform.platformName == kPlatformName) {
                entry = &platform;
                break;
            }
            if (platform.platformName == kDefaultPlatformName)
                fallback = &platform;
        }
        if (!entry)
            entry = fallback;
        if (!entry || !isPlainName(entry->nativeLibrary))
            continue;
        chosen.push_back({ id, entry->nativeLibrary, entry->initializerName, entry->finalizerName, entry->platformName,
            entry->extIsAppDeployed });
    }
    return chosen;
}

NativeExtension* loadNativeExtension(const std::string& root, const ExtensionInfo& extension, ExtensionManager& manager,
    const LibraryLoader& loadLibrary)
{
    std::optional<fs::path> folder = extensionFolder(root, extension.extensionId);
    if (!folder)
        return nullptr;
    std::optional<fs::path> library = containedPath(
        *folder, *folder / "META-INF" / kExtensionMetaFolder / extension.platformName / "library.swf", true);
    // The id is looked up before the loader runs, so a duplicate's code never gets loaded beside
    // that of the extension already registered.
    if (!library || !looksLikeMovie(*library) || manager.findExtension(extension.extensionId))
        return nullptr;
    if (loadLibrary) {
        std::optional<std::vector<uint8_t>> bytes = readWholeFile(*library);
        if (!bytes || !loadLibrary(extension, *bytes))
            return nullptr;
    }
    ExtensionRegistration registration;
    registration.extensionId = extension.extensionId;
    registration.folderPath = (fs::path(root) / extension.extensionId).string();
    // A raw '#' or '?' in the path would begin the fragment or query of the URL, so these are
    // escaped. The closing slash makes it a folder URL against which relative names resolve.
    registration.folderUrl = "file://" + percentEscape(registration.folderPath, "#?") + "/";
    registration.platformName = extension.platformName;
    registration.appDeployed = extension.isAppDeployed;
    registration.libraryName = extension.nativeLibName;
    registration.initializerName = extension.initializerName;
    registration.finalizerName = extension.finalizerName;
    if (!manager.registerExtension(std::move(registration)))
        return nullptr;
    return manager.findExtension(extension.extensionId);
}

void registerExtensions(const std::string& root, const std::vector<ExtensionInfo>& extensions,
    ExtensionManager& manager, const LibraryLoader& loadLibrary)
{
    // The result is dropped on purpose of the loop's independence: a null for one extension does
    // not stop those after it.
    for (const ExtensionInfo& extension : extensions)
        loadNativeExtension(root, extension, manager, loadLibrary);
}

} // namespace tapestry::NativeExtensions
