#pragma once

#include "runtime/foundation/memory/HeapStatus.h"
#include "runtime/foundation/platform/PlatformGlobals.h"
#include "runtime/player/RuntimeGlobals.h"
#include "runtime/player/RuntimeSettings.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tapestry {

class ASyncManager;
class AtomicSlotTable;
class BackgroundThreadManager;
class CharacterSetHandler;
class CorePlayer;
class CriticalSection;
class HashTable;
class LumenFileString;
class MicrophoneManager;
class PlayerEventListener;
class PlatformFileSystem;
class ProxyServer;
class SoundOutput;
class SpeakerManager;
class VirtualGlobals;
class CTGlobals;

// What a policy query needs to know of the security context it is asked for: the kind of the
// context's governing origin (5 is the application sandbox) and whether that origin is trusted.
struct GoverningOrigin {
    int32_t sandboxKind = 0;
    bool trusted = false;
};

// What the administrator's settings prohibit a caller's file transfers (each refusal is the
// FileReference error 2086). Local, trusted and application content is prohibited nothing.
struct FileTransferProhibitions {
    bool localRead = false; // LocalFileReadDisable
    bool uploadSetting = false; // FileUploadDisable alone
    bool downloadSetting = false; // FileDownloadDisable alone
    bool upload = false; // FileUploadDisable, the caller's host not in FileUploadEnabledDomain
    bool download = false; // FileDownloadDisable, the caller's host not in FileDownloadEnabledDomain
};

// What the globals' creator wires them to, each none by default: the makers of the process's sound
// output, of its lifecycle listener and of the platform's hook object, the set-up and teardown steps
// of other subsystems' process-wide state, and the glyph cache's step on every frame.
struct GlobalsServices {
    // Makes the process's sound output (the platform's device under the mixer) the first time a
    // player asks for it; the globals delete the output at teardown.
    SoundOutput* (*soundOutput)(CTGlobals& globals) = nullptr;
    // Makes the process's lifecycle listener when the globals are set up; the globals delete the
    // listener at teardown.
    PlayerEventListener* (*lifecycleListener)(CTGlobals& globals) = nullptr;
    // Makes the platform's hook object when the globals are set up (none: the base object).
    VirtualGlobals* (*virtualGlobals)(CTGlobals* globals) = nullptr;
    // Camera, microphones, speaker and proxy server: made at the set-up, destroyed at the teardown.
    void (*createDeviceManagers)(CTGlobals& globals) = nullptr;
    void (*destroyDeviceManagers)(CTGlobals& globals) = nullptr;
    // Released at the teardown: the text engine's global caches, the text's glyph cache context, the
    // platform's cached screen geometry, the globalization services, the sampler's and the memory
    // telemetry's globals.
    void (*releaseFontEngineCaches)(CTGlobals& globals) = nullptr;
    void (*releaseGlyphCache)(CTGlobals& globals) = nullptr;
    void (*releaseScreenGeometry)(CTGlobals& globals) = nullptr;
    void (*releaseLocaleServices)(CTGlobals& globals) = nullptr;
    void (*releaseSamplerGlobals)(CTGlobals& globals) = nullptr;
    // Called once a frame by every player with its clock at the start of the tick (the stamp and
    // purge of the text's glyph cache context).
    void (*glyphCacheFrameTick)(uint32_t nowMs) = nullptr;
};

// The process-wide runtime globals: the managers every player shares, the settings of the runtime
// configuration files, the table of live players and the platform's hook object. One exists per
// process, made by its creator. Players count references: the first acquire initialises everything
// (reading the configuration files), the last release tears it down again, and a later acquire starts
// over (reading the files again).
class CTGlobals final : public PlatformGlobals, private tbgc::OOMListener {
public:
    static constexpr const char* kDefaultSettingsHost = "settings.tapestry.test";

    explicit CTGlobals(const GlobalsServices& services = {});
    CTGlobals(const CTGlobals&) = delete;
    CTGlobals& operator=(const CTGlobals&) = delete;

    // The process's globals, or null.
    static CTGlobals* instance();

    // Creator. Records the start time; when these globals own the heap (ownsHeap), starts it with a
    // guard cookie from the random source (a failing source is a fatal stop); creates the globals'
    // lock and clears the out-of-memory state.
    void prepare(RandomByteSource source = nullptr);
    // Creator. The final destruction: tears down what references left behind, then, when EnableLeakFile
    // was set, writes the leak report, and destroys the heap when these globals own it. Returns the
    // bytes the heap still held (0 when it is not owned).
    static size_t destroy(CTGlobals* globals);
    bool ownsHeap = false;
    // Set by a creator whose launch is debug-capable, before the first player: only then is tb.cfg read.
    bool debugCapable = false;

    // Count a reference; the first runs the full initialisation.
    void acquire();
    // Drop a reference; the last runs the teardown.
    void release();
    int32_t referenceCount() const { return m_referenceCount.load(); }
    bool isInitialised() const { return m_referenceCount.load() > 0; }
    // How many full initialisations have read the configuration files.
    uint32_t configurationReads() const { return m_configurationReads; }

    ASyncManager& asyncManager() { return *m_asyncManager; }
    BackgroundThreadManager& backgroundThreads() { return *m_backgroundThreads; }
    RuntimeSettings& settings() { return m_settings; }
    VirtualGlobals* virtualGlobals() { return m_virtualGlobals; }
    // What the creator wired the globals to.
    const GlobalsServices& services() const { return m_services; }
    double startTime() const { return m_startTime; }

    // The test-automation configuration text (UTF-8): none at start, set by a test tool's host.
    const std::string& testAutomationConfiguration() const { return m_testAutomationConfiguration; }
    void setTestAutomationConfiguration(std::string text) { m_testAutomationConfiguration = std::move(text); }

    // The bundle directory the configuration files were read from.
    const std::string& bundlePath() const { return m_bundlePath; }
    // When the globals were set up, in milliseconds since 1970.
    double setupDateMs() const { return m_setupDateMs; }
    void setBundlePath(const std::string& path) { m_bundlePath = path; }
    // The table of character-set names, made on first use.
    CharacterSetHandler* getCharacterSetHandler();
    // The process's sound output, made on first use by the services' maker; null without one.
    SoundOutput* getSoundOutput();
    // The sound output when one was made, without making it.
    SoundOutput* soundOutputIfMade();
    // The process's proxy server (the platform's, made by the device managers' set-up step; none
    // without one), kept until the teardown.
    ProxyServer* proxyServer() const { return m_proxyServer.get(); }
    void setProxyServer(std::shared_ptr<ProxyServer> proxies) { m_proxyServer = std::move(proxies); }
    // The process's microphone devices and its speaker manager of stream sound outputs: made by the
    // device managers' set-up step, kept until their teardown step (none without them). The players'
    // capture devices share the microphone devices (CTPlatformFactory).
    const std::shared_ptr<MicrophoneManager>& microphoneManager() const { return m_microphoneManager; }
    void setMicrophoneManager(std::shared_ptr<MicrophoneManager> microphones)
    {
        m_microphoneManager = std::move(microphones);
    }
    SpeakerManager* speakerManager() const { return m_speakerManager; }
    void setSpeakerManager(SpeakerManager* speakers) { m_speakerManager = speakers; }
    // The enforced, initialised and locked flags of local-content security.
    bool* getLocalSecurityEnforcement() { return localSecurityEnforcement; }

    // Policy queries: the administrator's setting, except that content of the application sandbox or of
    // a trusted origin is never refused.
    bool isAVHardwareDisabled(const GoverningOrigin* origin = nullptr);
    bool isLocalContentRestricted(const GoverningOrigin* origin = nullptr);
    bool isFileUploadDisabled(const GoverningOrigin* origin = nullptr);
    bool isFileDownloadDisabled(const GoverningOrigin* origin = nullptr);
    bool isFullScreenDisabled(const GoverningOrigin* origin = nullptr);
    bool isFullScreenInteractiveDisabled(const GoverningOrigin* origin = nullptr);
    bool isDeviceFontEnumerationDisabled(const GoverningOrigin* origin = nullptr);
    // True when the host equals an entry of FileUploadEnabledDomain / FileDownloadEnabledDomain,
    // without regard to ASCII case.
    bool isUploadDomainEnabled(const char* host);
    // True when the host equals an entry of AVHardwareEnabledDomain (ASCII case ignored): camera and
    // microphone stay enabled for its content under AVHardwareDisable.
    bool isAVHardwareDomainEnabled(const char* host);
    bool isDownloadDomainEnabled(const char* host);
    // The prohibitions for code of the origin (null: none known, as remote) whose movie comes from
    // the host (null: none).
    FileTransferProhibitions fileTransferProhibitions(const GoverningOrigin* origin, const char* callerHost);
    // 3 when the file URL's path is trusted by the administrator's list or (with AllowUserLocalTrust)
    // the user's, else 0.
    int32_t isTrustedLocalPath(PlatformFileSystem& fs, const char* url);
    bool hasTrustSettings();
    // The trust lists; nothing in the runtime fills them.
    SettingList& administratorTrustPaths() { return m_administratorTrustPaths; }
    SettingList& userTrustPaths() { return m_userTrustPaths; }
    void setTrustSettingsPresent(bool present) { m_trustSettingsPresent = present; }
    bool trustSettingsConsulted() const { return m_trustSettingsConsulted; }
    bool debuggerDialogsSuppressed() const { return m_settings.suppressDebuggerExceptionDialogs; }

    // The live players: the player's constructor registers it, its destructor unregisters it.
    bool registerPlayer(CorePlayer* player);
    void unregisterPlayer(CorePlayer* player);
    bool isLivePlayer(CorePlayer* player);
    uint32_t livePlayerCount();
    // The published footprints of the live players other than except, summed, in KB.
    uint64_t otherPlayersFootprintKB(const CorePlayer* except);
    // The process's lifecycle listener (none without the services' maker).
    PlayerEventListener* lifecycleListener() const { return m_lifecycleListener; }
    // Recomputes how busy the process is: 1 while any live player runs (is not paused), 2 while
    // every live player is paused, 0 without live players.
    void updateProcessActivity();
    int32_t processActivityLevel() const { return m_processActivity.load(); }
    // Recomputes what the running players demand: 1 when a live player that is not paused has video
    // demand, else 2 when one has sound demand, else 0 (handed to the platform, which keeps it).
    void updatePlayerActivity();
    int32_t playerDemandLevel() const { return m_playerDemand.load(); }

    bool outOfMemory() const { return m_outOfMemory.load(); }
    void setOutOfMemory() { m_outOfMemory.store(true); }
    // Under memory pressure, asks the heap to give free memory back to the system.
    void releaseHeapMemory();

    // The native extensions' shared table: the first call creates the lock and a table of 127 buckets
    // and stores them in the owner's cells; later calls do nothing.
    void installExtensionTable(HashTable** tableCell, CriticalSection** lockCell);
    // Stores the second table when none is stored yet.
    void setExtensionTable2(HashTable* table);
    void dropExtensionTables();

private:
    ~CTGlobals();

    void statusChanged(tbgc::HeapStatus from, tbgc::HeapStatus to) override;
    void initialise();
    void tearDown();
    // Runs a step of the services when it is wired.
    void runStep(void (*step)(CTGlobals&));
    bool policySetting(bool setting, const GoverningOrigin* origin) const;

    const GlobalsServices m_services;
    std::atomic<int32_t> m_referenceCount { 0 };
    TMutex m_globalsLock;
    uint32_t m_configurationReads = 0;
    double m_startTime = 0;

    ASyncManager* m_asyncManager = nullptr;
    BackgroundThreadManager* m_backgroundThreads = nullptr;
    VirtualGlobals* m_virtualGlobals = nullptr;
    bool m_ownsVirtualGlobals = false;
    std::unique_ptr<AtomicSlotTable> m_livePlayers;
    bool m_listeningToHeap = false;
    std::atomic<bool> m_outOfMemory { false };
    PlayerEventListener* m_lifecycleListener = nullptr;
    std::atomic<int32_t> m_processActivity { 0 };
    std::atomic<int32_t> m_playerDemand { 0 };

    RuntimeSettings m_settings;
    // EnableLeakFile outlives the teardown: the final destruction reads it.
    bool m_writeLeakFile = false;
    std::string m_bundlePath;
    double m_setupDateMs = 0;
    std::string m_testAutomationConfiguration;
    SettingList m_administratorTrustPaths;
    SettingList m_userTrustPaths;
    bool m_trustSettingsConsulted = false;
    bool m_trustSettingsPresent = false;
    CharacterSetHandler* m_characterSets = nullptr;
    SoundOutput* m_soundOutput = nullptr;
    std::shared_ptr<ProxyServer> m_proxyServer;
    std::shared_ptr<MicrophoneManager> m_microphoneManager;
    SpeakerManager* m_speakerManager = nullptr;

    HashTable** m_extensionTableCell = nullptr;
    CriticalSection** m_extensionLockCell = nullptr;
    HashTable* m_extensionTable = nullptr;
    TMutex* m_extensionLock = nullptr;
    HashTable* m_extensionTable2 = nullptr;
};

// 3 when the path equals an entry of the list, or an entry is a proper prefix of it followed by '/';
// else 0.
int32_t matchTrustPathList(const char* path, const SettingList& list);

// Canonicalises the path through the file system until it no longer changes, for at most 30 passes;
// true (with the result in path) when it settled.
bool resolvePathFixpoint(PlatformFileSystem& fs, LumenFileString* path);

} // namespace tapestry
