#include "platform/ios/runtime/ORBRuntime.h"

#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/ContentApiVersion.h"
#include "platform/ios/runtime/CTPlayer.h"
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/net/UrlResolution.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"

#include <filesystem>
#include <fstream>

namespace tapestry {

ORBRuntime::ORBRuntime()
    : m_gc(new tbgc::GC(tbgc::GCHeap::instance(), tbgc::GCConfig()))
    , m_scope(std::make_unique<tbgc::GCEnterScope>(m_gc))
{
}

ORBRuntime::~ORBRuntime()
{
    m_toplevel = nullptr;
    m_core.reset();
    m_player.reset();
    m_registry.reset();
    m_entered = false;
    m_scope->unlockWithoutEdgeWork();
    m_scope.reset();
    delete m_gc;
}

ORBRuntime& ORBRuntime::instance()
{
    static ORBRuntime runtime;
    return runtime;
}

void ORBRuntime::start(const std::string& currentDirectory, const std::string& contentFolder, bool debug)
{
    if (m_player)
        return;
    installApiLibrary();
    m_registry = std::make_unique<ASyncManager>();
    m_player = std::make_unique<CTPlayer>(m_registry.get(), m_gc);
    m_debug = debug;
    m_maxMovieVersion = kDefaultMaxMovieVersion;
    m_core = std::make_unique<PlayerMvmCore>(m_player.get(), debug);
    m_toplevel = m_core->createPlayerToplevel();
    m_startDirectory = currentDirectory;
    m_contentFolder = contentFolder;
    m_entered = true;
}

bool ORBRuntime::appUrlPath(const std::string& root, const std::string& url, std::string& path)
{
    return UrlResolution::pathUnderRoot(url, "app", root, path);
}

ORBRuntime::EnterResult ORBRuntime::enterVM(CTAppDescriptor& descriptor)
{
    EnterResult result;
    if (!m_entered) {
        result.message = "the runtime was not started";
        return result;
    }
    const std::string& content = descriptor.initialWindowContent();
    bool remote = content.compare(0, 7, "http://") == 0;
    result.rootUrl = remote ? content : "app:/" + content;

    m_maxMovieVersion = descriptor.maxSWFMajorVersion();
    int32_t namespaceCode = ContentApiVersion::namespaceCode(descriptor.namespaceURI());
    std::optional<int32_t> fileVersion;
    std::string path;
    if (!remote) {
        if (!appUrlPath(m_contentFolder, result.rootUrl, path)) {
            result.message = "the root movie " + result.rootUrl + " is outside the application folder";
            return result;
        }
        std::ifstream file(path, std::ios::binary);
        uint8_t head[4] = {};
        if (file.read(reinterpret_cast<char*>(head), 4))
            fileVersion = ContentApiVersion::movieFileVersion(head, 4);
    }
    std::optional<int32_t> apiVersion
        = ContentApiVersion::check(namespaceCode, fileVersion, m_maxMovieVersion, m_allowNewerMovies);
    if (!apiVersion) {
        result.errorId = kVersionTooNewError;
        result.message = "Error #3311: the root movie's version " + std::to_string(fileVersion.value_or(0))
            + " is newer than the highest accepted version " + std::to_string(m_maxMovieVersion);
        return result;
    }
    if (*apiVersion < m_player->apiVersion())
        m_player->setApiVersion(*apiVersion);
    result.apiVersion = m_player->apiVersion();

    if (remote) {
        result.message = "cannot load " + result.rootUrl + ": loading a root movie over the network is not built yet";
        return result;
    }
    if (!std::filesystem::is_regular_file(path)) {
        result.message = "cannot open the root movie " + path;
        return result;
    }
    if (!fileVersion) {
        result.message = path + " is not a movie file";
        return result;
    }
    result.message = "cannot play " + path + ": playing a root movie is not built yet";
    return result;
}

void ORBRuntime::exitWithCode(int32_t code)
{
    m_exitCode = code;
    m_exitRequested = true;
    m_inSystemInitiatedExitSequence = false;
}

void ORBRuntime::windowClosed(bool otherWindowsOpen, bool autoExit, const std::function<bool()>& dispatchExiting)
{
    if (otherWindowsOpen || !autoExit)
        return;
    bool prevented = dispatchExiting && dispatchExiting();
    if (prevented)
        cancelExit();
    else
        exitWithCode(0);
}

} // namespace tapestry
