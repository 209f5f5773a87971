#pragma once

#include "platform/ios/runtime/CTExtensionDescriptor.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mvmplus {
class MvmCore;
}

namespace tapestry {

class ExtensionManager;
class NativeExtension;

// One extension to load: its id and the chosen platform entry's library, entry points, name and
// deployment flag.
struct ExtensionInfo {
    std::string extensionId;
    std::string nativeLibName;
    std::string initializerName;
    std::optional<std::string> finalizerName;
    std::string platformName;
    bool isAppDeployed = false;
};

// The native extensions the descriptor names, found in the application bundle: each id's folder
// under the extensions root holds META-INF/ONX/extension.xml and, for the chosen platform,
// META-INF/ONX/<platform>/library.swf (one folder name serves both). Ids and library names must be plain
// names (not empty, no '/' or '\', no ".."), and a folder or descriptor whose real path leaves its
// parent folder (through a link) is not read: such an extension is skipped like a missing one.
namespace NativeExtensions {

constexpr const char* kPlatformName = "iPhone-ARM";
constexpr const char* kDefaultPlatformName = "default";
// The folder of META-INF that holds an extension's descriptor and its platforms' script libraries.
constexpr const char* kExtensionMetaFolder = "ONX";

// resourcePath + "/META-INF/ORB/extensions".
std::string extensionsRoot(const std::string& resourcePath);
bool isPlainName(const std::string& name);
// The parsed descriptor of each id that has one (a later duplicate replaces the earlier entry).
std::map<std::string, std::unique_ptr<CTExtensionDescriptor>> discoverDescriptors(
    mvmplus::MvmCore* core, const std::string& root, const std::vector<std::string>& ids);
// For each id in order that has a descriptor: its "iPhone-ARM" entry, else its last "default" one;
// an id with neither, or whose chosen entry names a library that is not a plain name, is skipped.
std::vector<ExtensionInfo> choosePlatforms(
    mvmplus::MvmCore* core, const std::string& root, const std::vector<std::string>& ids);
// Loads an extension's library.swf (its whole file) as a movie of its own: false when it could not
// be loaded, and the extension is then not registered.
using LibraryLoader = std::function<bool(const ExtensionInfo& extension, const std::vector<uint8_t>& library)>;

// Loads one extension: when its folder is there and its platform's library.swf is a regular file
// inside the folder that starts like a movie file and, uncompressed, is as long as its header says,
// and no extension of its id is registered yet, the loader (when given) loads the library and the
// extension is registered with its folder's path and file URL. The new record, or null when nothing
// was registered.
NativeExtension* loadNativeExtension(const std::string& root, const ExtensionInfo& extension, ExtensionManager& manager,
    const LibraryLoader& loadLibrary = {});

// loadNativeExtension for each extension in order: the first extension of an id is the one kept (a
// later one's library is not loaded).
void registerExtensions(const std::string& root, const std::vector<ExtensionInfo>& extensions,
    ExtensionManager& manager, const LibraryLoader& loadLibrary = {});

} // namespace NativeExtensions

} // namespace tapestry
