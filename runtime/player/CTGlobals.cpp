/*
 * Brings the process-wide state up and down by reference count and answers the questions players
 * ask of it. After construction and prepare, the first acquire runs initialise, which builds the
 * managers, resets the settings and reads the configuration; the last release runs tearDown, and
 * destroy deletes the object and, when owned, the heap. Changes to the count happen under
 * m_globalsLock; the player table has s_livePlayersLock, which may be taken inside the first but
 * not the other way round. The policy queries combine the loaded settings with the caller's
 * origin, and the activity methods walk the live players to publish a level.
 */
#include "runtime/player/CTGlobals.h"

#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/containers/HashTable.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/GCHeapConfig.h"
#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/foundation/platform/RandomBytes.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/player/AtomicSlotTable.h"
#include "runtime/player/CharacterSetHandler.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/LogMessage.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/RuntimeConfig.h"
#include "runtime/player/TraceLog.h"
#include "runtime/player/VirtualGlobals.h"
#include "runtime/telemetry/TelemetryConfig.h"
#include "runtime/vm/core/RegexEngine.h"

#include <atomic>
#include <cstring>

namespace tapestry {

namespace {

constexpr int32_t kApplicationSandbox = 5;
// This is also the default of GoverningOrigin::sandboxKind, so an origin that was not filled in
// counts as remote.
constexpr int32_t kRemoteSandbox = 0;
constexpr int32_t kTrusted = 3;
constexpr int32_t kExtensionTableBuckets = 127;
constexpr int kMaxCanonicalPasses = 30;

std::atomic<CTGlobals*> s_instance { nullptr };

// The live-player table's lock, made at process load; a leaf: nothing else is taken while it is held.
TMutex s_livePlayersLock;

bool hostInList(const char* host, const SettingList& list)
{
    if (!host)
        return false;
    for (const std::string& entry : list) {
        if (equalsNoCase(host, entry.c_str()))
            return true;
    }
    return false;
}

} // namespace

CTGlobals::CTGlobals(const GlobalsServices& services)
    : m_services(services)
{
    m_setupDateMs = mvmplus::platformGetDate();
    // The pointer is published before prepare has set up m_globalsLock, so a non-null instance()
    // does not yet mean that acquire may be called.
    s_instance.store(this);
}

CTGlobals::~CTGlobals()
{
    CTGlobals* self = this;
    // Cleared only if it still names this object, so globals created later stay reachable when
    // older ones are deleted.
    s_instance.compare_exchange_strong(self, nullptr);
    releaseCompanionTelemetryConfig();
}

CTGlobals* CTGlobals::instance() { return s_instance.load(); }

void CTGlobals::prepare(RandomByteSource source)
{
    m_startTime = currentTimeMs();
    // A heap that already exists is kept as it is, and the random source is then not called.
    if (ownsHeap && !tbgc::GCHeap::instance()) {
        tbgc::GCHeapConfig config;
        if (!(source ? source : fillPseudoRandomBytes)(&config.guardCookie, sizeof(config.guardCookie)))
            mvmplus::fatalStop("no random bytes for the guard cookie");
        tbgc::GCHeap::init(config);
    }
    m_globalsLock.init();
    m_livePlayers.reset();
    m_outOfMemory.store(false);
    m_settings.heapSoftLimitPages = 0;
    m_settings.heapHardLimitPages = 0;
}

size_t CTGlobals::destroy(CTGlobals* globals)
{
    if (!globals)
        return 0;
    {
        // The inner scope makes the guard unlock before the delete below destroys m_globalsLock
        // with the object.
        CriticalSectionGuard guard(&globals->m_globalsLock);
        // The count is zeroed whatever it was: with 3 references left the teardown runs once, and
        // with 0 it is skipped because there is nothing left to tear down.
        if (globals->m_referenceCount.exchange(0) > 0)
            globals->tearDown();
    }
    // Both flags are copied because the object is gone when they are used. tearDown fills in
    // m_writeLeakFile, so it is read only after that step.
    bool writeLeakFile = globals->m_writeLeakFile;
    bool ownsHeap = globals->ownsHeap;
    delete globals;
    if (!ownsHeap || !tbgc::GCHeap::instance())
        return 0;
    size_t leaked = tbgc::GCHeap::destroy();
    if (writeLeakFile) {
        PlatformFileSystem fs;
        writeLeakReport(fs, leaked);
    }
    return leaked;
}

void CTGlobals::acquire()
{
    CriticalSectionGuard guard(&m_globalsLock);
    // The count is still 0 while initialise runs, so service steps called from it see
    // isInitialised() as false. Other threads calling acquire wait at the lock until the set-up is
    // complete.
    if (m_referenceCount.load() == 0)
        initialise();
    m_referenceCount.fetch_add(1);
}

void CTGlobals::release()
{
    CriticalSectionGuard guard(&m_globalsLock);
    int32_t count = m_referenceCount.load();
    if (count <= 0)
        return;
    // The count reaches 0 before the teardown starts, so its steps already see isInitialised() as
    // false.
    m_referenceCount.store(count - 1);
    if (count == 1)
        tearDown();
}

void CTGlobals::runStep(void (*step)(CTGlobals&))
{
    if (step)
        step(*this);
}

// The first reference, with the globals' lock held.
void CTGlobals::initialise()
{
    m_asyncManager = new ASyncManager;
    {
        CriticalSectionGuard guard(&s_livePlayersLock);
        m_livePlayers = std::make_unique<AtomicSlotTable>();
    }
    if (tbgc::GCHeap* heap = tbgc::GCHeap::instance()) {
        heap->addOOMListener(this);
        // Remembers that the listener was really added, so tearDown does not try to remove it from
        // a heap it never joined.
        m_listeningToHeap = true;
    }
    m_backgroundThreads = new BackgroundThreadManager;
    runStep(m_services.createDeviceManagers);

    // Defaults come back before the files are read, so a value from an earlier initialisation does
    // not survive when the files no longer set it.
    m_settings = RuntimeSettings {};
    m_settings.settingsPlayerUrl = std::string("https://") + kDefaultSettingsHost + "/lumenplayer/";
    m_settings.settingsUrl = std::string("https://") + kDefaultSettingsHost;
    // Enforced, initialised, locked.
    if (!localSecurityEnforcement[1]) {
        // A host that set the initialised flag beforehand, through getLocalSecurityEnforcement,
        // keeps its own choice. The locked flag is not touched here.
        localSecurityEnforcement[0] = true;
        localSecurityEnforcement[1] = true;
    }
    m_virtualGlobals = nullptr;
    m_ownsVirtualGlobals = false;

    // The platform's start-up: its hook object, then the configuration files of the bundle.
    initPlatformGlobals(this);
    // A hook object from the services exists before the configuration is read; the base object is
    // made only afterwards, if there is still none.
    if (m_services.virtualGlobals)
        m_virtualGlobals = m_services.virtualGlobals(this);
    PlatformFileSystem fs;
    LumenFileString bundle;
    fs.getBundleDirectory(&bundle);
    readRuntimeConfiguration(*this, fs, bundle.text());
    ++m_configurationReads;
    if (!m_virtualGlobals) {
        m_virtualGlobals = new VirtualGlobals(this);
        m_ownsVirtualGlobals = true;
    }

    // This and the regex choice take their values from m_settings, so they have to follow the
    // reading of the configuration.
    setLogOutput(m_settings.enabledLogCategories, writeCategoryLog);
    mvmplus::selectRegexEngine(m_settings.enablePcre2);
    if (m_services.lifecycleListener)
        m_lifecycleListener = m_services.lifecycleListener(*this);
}

// The last release, with the globals' lock held.
void CTGlobals::tearDown()
{
    // Only forgotten, not deleted: setExtensionTable2 stores a pointer that the globals do not
    // own.
    m_extensionTable2 = nullptr;
    dropExtensionTables();
    delete m_lifecycleListener;
    m_lifecycleListener = nullptr;
    m_processActivity.store(0);
    runStep(m_services.releaseFontEngineCaches);
    runStep(m_services.releaseGlyphCache);
    // Cancelled ahead of the device managers' teardown but deleted only further down, so the steps
    // between can still reach asyncManager().
    m_asyncManager->cancelAll();
    runStep(m_services.destroyDeviceManagers);
    m_proxyServer.reset();
    // Its destructor stops every channel and closes the device.
    delete m_soundOutput;
    m_soundOutput = nullptr;
    destroyPlatformGlobals(this);
    if (m_listeningToHeap) {
        if (tbgc::GCHeap* heap = tbgc::GCHeap::instance())
            heap->removeOOMListener(this);
        m_listeningToHeap = false;
    }
    {
        // Taking the table's own lock means that a concurrent registerPlayer or isLivePlayer finds
        // either the whole table or null.
        CriticalSectionGuard guard(&s_livePlayersLock);
        m_livePlayers.reset();
    }
    delete m_backgroundThreads;
    m_backgroundThreads = nullptr;
    delete m_asyncManager;
    m_asyncManager = nullptr;

    // Has to come before the reset on the next line, which would lose the value that destroy
    // needs.
    m_writeLeakFile = m_settings.enableLeakFile;
    m_settings = RuntimeSettings {};
    // Clearing the initialised flag as well lets the next initialise switch enforcement on again.
    for (bool& flag : localSecurityEnforcement)
        flag = false;
    m_bundlePath.clear();
    m_administratorTrustPaths.clear();
    m_userTrustPaths.clear();
    delete m_characterSets;
    m_characterSets = nullptr;
    runStep(m_services.releaseScreenGeometry);
    runStep(m_services.releaseLocaleServices);
    delete m_virtualGlobals;
    m_virtualGlobals = nullptr;
    m_ownsVirtualGlobals = false;
    setLogOutput(0, nullptr);
    runStep(m_services.releaseSamplerGlobals);
}

CharacterSetHandler* CTGlobals::getCharacterSetHandler()
{
    CriticalSectionGuard guard(&m_globalsLock);
    if (!m_characterSets)
        m_characterSets = new CharacterSetHandler;
    return m_characterSets;
}

SoundOutput* CTGlobals::getSoundOutput()
{
    CriticalSectionGuard guard(&m_globalsLock);
    // Without a reference nothing is made, since no teardown would be due to delete it. A maker
    // that returns null is asked again on the next call.
    if (!m_soundOutput && isInitialised()) {
        if (m_services.soundOutput)
            m_soundOutput = m_services.soundOutput(*this);
    }
    return m_soundOutput;
}

SoundOutput* CTGlobals::soundOutputIfMade()
{
    CriticalSectionGuard guard(&m_globalsLock);
    return m_soundOutput;
}

bool CTGlobals::policySetting(bool setting, const GoverningOrigin* origin) const
{
    // With the setting on, an untrusted origin of kind 0 or a null origin gets true, while kind 5
    // or a trusted origin gets false.
    if (origin && (origin->sandboxKind == kApplicationSandbox || origin->trusted))
        return false;
    return setting;
}

bool CTGlobals::isAVHardwareDisabled(const GoverningOrigin* origin)
{
    return policySetting(m_settings.avHardwareDisable, origin);
}

bool CTGlobals::isLocalContentRestricted(const GoverningOrigin* origin)
{
    return policySetting(m_settings.localFileReadDisable, origin);
}

bool CTGlobals::isFileUploadDisabled(const GoverningOrigin* origin)
{
    return policySetting(m_settings.fileUploadDisable, origin);
}

bool CTGlobals::isFileDownloadDisabled(const GoverningOrigin* origin)
{
    return policySetting(m_settings.fileDownloadDisable, origin);
}

bool CTGlobals::isFullScreenDisabled(const GoverningOrigin* origin)
{
    return policySetting(m_settings.fullScreenDisable, origin);
}

bool CTGlobals::isFullScreenInteractiveDisabled(const GoverningOrigin* origin)
{
    return policySetting(m_settings.fullScreenInteractiveDisable, origin);
}

bool CTGlobals::isDeviceFontEnumerationDisabled(const GoverningOrigin* origin)
{
    return policySetting(m_settings.disableDeviceFontEnumeration, origin);
}

bool CTGlobals::isUploadDomainEnabled(const char* host)
{
    return hostInList(host, m_settings.fileUploadEnabledDomains);
}

bool CTGlobals::isAVHardwareDomainEnabled(const char* host)
{
    return hostInList(host, m_settings.avHardwareEnabledDomains);
}

bool CTGlobals::isDownloadDomainEnabled(const char* host)
{
    return hostInList(host, m_settings.fileDownloadEnabledDomains);
}

FileTransferProhibitions CTGlobals::fileTransferProhibitions(const GoverningOrigin* origin, const char* callerHost)
{
    FileTransferProhibitions prohibited;
    // This exemption is wider than policySetting's: an untrusted origin of kind 2 is prohibited
    // nothing here, although isFileUploadDisabled still reports the setting to it. A null origin
    // goes on as remote.
    if (origin && (origin->trusted || origin->sandboxKind != kRemoteSandbox))
        return prohibited;
    prohibited.localRead = m_settings.localFileReadDisable;
    prohibited.uploadSetting = m_settings.fileUploadDisable;
    prohibited.downloadSetting = m_settings.fileDownloadDisable;
    // With FileUploadDisable on and the host listed, uploadSetting is true but upload is false. A
    // null host is never listed, so both are then true.
    prohibited.upload = prohibited.uploadSetting && !isUploadDomainEnabled(callerHost);
    prohibited.download = prohibited.downloadSetting && !isDownloadDomainEnabled(callerHost);
    return prohibited;
}

int32_t CTGlobals::isTrustedLocalPath(PlatformFileSystem& fs, const char* url)
{
    CriticalSectionGuard guard(&outputLock);
    // Recorded before any check, so a null or unconvertible URL also counts as a consultation.
    m_trustSettingsConsulted = true;
    LumenFileString path;
    if (!url || !fs.urlToPath(LumenFileString(url), &path))
        return 0;
    if (matchTrustPathList(path.utf8(), m_administratorTrustPaths) == kTrusted)
        return kTrusted;
    // The user's list counts only when the administrator's setting allows it, and only after the
    // administrator's own list has failed to match.
    if (m_settings.allowUserLocalTrust && matchTrustPathList(path.utf8(), m_userTrustPaths) == kTrusted)
        return kTrusted;
    return 0;
}

bool CTGlobals::hasTrustSettings()
{
    CriticalSectionGuard guard(&outputLock);
    m_trustSettingsConsulted = true;
    return m_trustSettingsPresent;
}

bool CTGlobals::registerPlayer(CorePlayer* player)
{
    CriticalSectionGuard guard(&s_livePlayersLock);
    // False without a table, as before the first acquire and after the teardown, and also when the
    // table cannot grow.
    return m_livePlayers && m_livePlayers->add(player);
}

void CTGlobals::unregisterPlayer(CorePlayer* player)
{
    CriticalSectionGuard guard(&s_livePlayersLock);
    if (m_livePlayers)
        m_livePlayers->remove(player);
}

bool CTGlobals::isLivePlayer(CorePlayer* player)
{
    CriticalSectionGuard guard(&s_livePlayersLock);
    return m_livePlayers && m_livePlayers->contains(player);
}

void CTGlobals::updateProcessActivity()
{
    CriticalSectionGuard guard(&m_globalsLock);
    int32_t level = 0;
    if (m_livePlayers) {
        // The iteration takes the table's lock itself at its start and end, so it is not held
        // while the players are queried.
        AtomicSlotTable::Iteration players(*m_livePlayers, s_livePlayersLock);
        while (void* entry = players.next()) {
            // One running player settles the level, so the walk stops. Paused, paused, running
            // gives 2, 2, then 1; an empty table leaves 0.
            if (!static_cast<CorePlayer*>(entry)->isPaused()) {
                level = 1;
                break;
            }
            level = 2;
        }
    }
    m_processActivity.store(level);
}

void CTGlobals::updatePlayerActivity()
{
    CriticalSectionGuard guard(&m_globalsLock);
    int32_t level = 0;
    if (m_livePlayers) {
        AtomicSlotTable::Iteration players(*m_livePlayers, s_livePlayersLock);
        while (void* entry = players.next()) {
            auto* player = static_cast<CorePlayer*>(entry);
            if (player->isPaused())
                continue;
            // Video outranks sound and ends the walk. Sound only notes 2 and goes on, because a
            // later player may have video demand: sound, then video gives 1.
            if (player->videoDemand() > 0) {
                level = 1;
                break;
            }
            if (player->soundDemand() > 0)
                level = 2;
        }
    }
    m_playerDemand.store(level);
}

uint64_t CTGlobals::otherPlayersFootprintKB(const CorePlayer* except)
{
    uint64_t sum = 0;
    if (m_livePlayers) {
        AtomicSlotTable::Iteration players(*m_livePlayers, s_livePlayersLock);
        while (void* entry = players.next()) {
            // For players publishing 100, 250 and 40 KB, with the second as except, the sum is
            // 140. A null except leaves no player out.
            if (entry != except)
                sum += static_cast<CorePlayer*>(entry)->publishedFootprintKB();
        }
    }
    return sum;
}

uint32_t CTGlobals::livePlayerCount()
{
    CriticalSectionGuard guard(&s_livePlayersLock);
    return m_livePlayers ? m_livePlayers->used() : 0;
}

void CTGlobals::statusChanged(tbgc::HeapStatus, tbgc::HeapStatus to)
{
    // Other states change nothing. Once set, the out-of-memory flag stays until prepare clears it;
    // a teardown does not.
    if (to == tbgc::HeapStatus::SoftLimit)
        releaseHeapMemory();
    else if (to == tbgc::HeapStatus::Aborting)
        setOutOfMemory();
}

void CTGlobals::releaseHeapMemory()
{
    tbgc::GCHeap* heap = tbgc::GCHeap::instance();
    // The status is checked again because this method is public and may be called when the heap is
    // not at its soft limit.
    if (heap && heap->status() == tbgc::HeapStatus::SoftLimit)
        heap->decommit();
}

void CTGlobals::installExtensionTable(HashTable** tableCell, CriticalSection** lockCell)
{
    // m_extensionTableCell doubles as the installed mark, so a second caller's cells are left
    // unwritten. After dropExtensionTables an install works again.
    if (m_extensionTableCell || !tableCell || !lockCell)
        return;
    m_extensionLock = new TMutex;
    m_extensionTable = new HashTable(kExtensionTableBuckets);
    *lockCell = m_extensionLock;
    *tableCell = m_extensionTable;
    // The cells are written through once more when the tables are dropped, so they must stay valid
    // until then.
    m_extensionTableCell = tableCell;
    m_extensionLockCell = lockCell;
}

void CTGlobals::setExtensionTable2(HashTable* table)
{
    // The first table stays until tearDown clears it; passing null leaves the place open.
    if (!m_extensionTable2)
        m_extensionTable2 = table;
}

void CTGlobals::dropExtensionTables()
{
    if (!m_extensionTableCell)
        return;
    {
        // The owner's cells are emptied under the shared lock, so whoever holds it finishes with
        // the table first. The scope ends before the lock is deleted, because the guard still has
        // to unlock it.
        CriticalSectionGuard guard(m_extensionLock);
        *m_extensionLockCell = nullptr;
        *m_extensionTableCell = nullptr;
    }
    delete m_extensionLock;
    delete m_extensionTable;
    m_extensionLock = nullptr;
    m_extensionTable = nullptr;
    m_extensionTableCell = nullptr;
    m_extensionLockCell = nullptr;
}

int32_t matchTrustPathList(const char* path, const SettingList& list)
{
    if (!path)
        return 0;
    size_t length = std::strlen(path);
    for (const std::string& entry : list) {
        if (entry == path)
            return kTrusted;
        // The '/' test keeps the match on a directory boundary: entry "/a/b" accepts "/a/b/c" but
        // not "/a/bc", where path[4] is 'c'. The size check keeps that index inside the path.
        if (entry.size() < length && std::strncmp(path, entry.c_str(), entry.size()) == 0 && path[entry.size()] == '/')
            return kTrusted;
    }
    return 0;
}

bool resolvePathFixpoint(PlatformFileSystem& fs, LumenFileString* path)
{
    LumenFileString current = *path;
    for (int pass = 0; pass < kMaxCanonicalPasses; ++pass) {
        LumenFileString next = current;
        if (!fs.canonicalPath(&next))
            return false;
        // Settling takes a pass that changes nothing, so at most 29 changes fit into the 30
        // passes. Only here is the caller's path written; on failure it keeps its old value.
        if (next == current) {
            *path = next;
            return true;
        }
        current = next;
    }
    // Reached when the path was still changing on the last pass, for example when two forms keep
    // turning into each other.
    return false;
}

} // namespace tapestry
