/*
 * Keeps a movie's character dictionary and export names, and binds the symbols it imports from
 * other movies. Characters hang in chains picked by the low seven bits of their id, and the name
 * table points at the same records without owning them. An import is first recorded as a pending
 * byte range; importsResolved is then polled until the exporting movie is ready, permission is
 * asked where the content version requires it, and resolveImports defines a placeholder for each
 * symbol found. Lookups by id follow those placeholders into the exporting movie.
 */
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/MovieDebugger.h"

#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/containers/HashTable.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/FontTables.h"
#include "runtime/movie/MovieDecompressor.h"
#include "runtime/movie/MovieJpegTables.h"
#include "runtime/movie/RingBuffer.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/LoadPermissionRequest.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/text/antialias/CSMTables.h"

#include <cstring>
#include <new>

namespace tapestry {

namespace {

// Import and layer links are set by loads and may form a loop; a name lookup gives up past this many
// movies instead of recursing without end.
constexpr int32_t kMaxExportLookupDepth = 64;

} // namespace

ScriptPlayer::ScriptPlayer(int32_t contentVersion, bool bytecodeContent)
    : ScriptThread(nullptr)
    , m_contentVersion(contentVersion)
    , m_bytecodeContent(bytecodeContent)
    , m_names(new StringHashTable(16, StringHashTable::kExactKeys | StringHashTable::kOwnsKeys))
    , m_importSet(new HashTable(8))
{
    m_movie = this;
    m_frameRect.setEmpty();
}

ScriptPlayer::ScriptPlayer(CorePlayer* player)
    : ScriptThread(player)
    , m_contentVersion(0)
    , m_bytecodeContent(false)
    , m_names(new StringHashTable(16, StringHashTable::kExactKeys | StringHashTable::kOwnsKeys))
    , m_importSet(new HashTable(8))
{
    m_movie = this;
    reset();
}

ScriptPlayer::~ScriptPlayer()
{
    // The debugger lets go of the movie (and reports its modules gone).
    if (MovieDebugger* debugger = m_debugger) {
        // Cleared before the call, so that anything reached from movieGoing already sees this
        // movie without a debugger.
        m_debugger = nullptr;
        debugger->movieGoing(*this);
    }
    // The copies go first: each points back at this movie and reads tag data shared from its
    // reader.
    m_copies.clear();
    disposeLoadState();
    // Must run before the name table is deleted, because freeCharacters empties that table.
    freeCharacters();
    delete m_names;
    delete m_importSet;
}

// Makes a second movie over the same tag data, possible only once this one has loaded completely
// and its header is parsed; otherwise returns null. Characters and export names are not carried
// over: the copy starts with an empty dictionary. This movie owns the copy, so the returned
// pointer must not be deleted or used after this movie is gone.
ScriptPlayer* ScriptPlayer::makeCopy()
{
    if (!m_player || !m_completed || !m_loadCompleteFlag || !m_headerParsed || !m_reader.buffer())
        return nullptr;
    auto copy = std::make_unique<ScriptPlayer>(m_player);
    copy->m_copySource = this;
    copy->m_contentVersion = m_contentVersion;
    copy->m_bytecodeContent = m_bytecodeContent;
    copy->m_parentVersion = m_parentVersion;
    copy->m_url.assign(m_url);
    copy->m_contentKind = m_contentKind;
    copy->m_attributes = m_attributes;
    copy->m_headerHandled = m_headerHandled;
    copy->m_headerParsed = true;
    copy->m_frameRect = m_frameRect;
    copy->m_frameRate = m_frameRate;
    copy->m_framePeriod = m_framePeriod;
    copy->m_declaredFrameCount = m_declaredFrameCount;
    copy->m_framesLoaded = m_framesLoaded;
    copy->m_expectedSize = m_expectedSize;
    copy->m_totalReceived = m_totalReceived;
    copy->m_declaredLength = m_declaredLength;
    copy->m_loadedLength = m_loadedLength;
    copy->m_completed = true;
    copy->m_loadCompleteFlag = true;
    copy->m_started = true;
    copy->m_reader.share(m_reader, m_firstTagPosition, m_dataLength);
    copy->m_firstTagPosition = m_firstTagPosition;
    copy->m_dataLength = m_dataLength;
    copy->m_dataFileOffset = m_dataFileOffset;
    copy->m_frameCount = m_frameCount;
    copy->m_host = m_host;
    if (m_lists)
        copy->attachToLists(m_lists);
    m_copies.push_back(std::move(copy));
    return m_copies.back().get();
}

// Returns the entry as it stands in the dictionary, without following an import placeholder. Ids 5
// and 133 share chain 5 (133 & 0x7f), so the full id is still compared.
SCharacter* ScriptPlayer::findFirst(int32_t id) const
{
    for (SCharacter* entry = m_chains[id & 0x7f]; entry; entry = entry->nextInBucket) {
        if (entry->id == id)
            return entry;
    }
    return nullptr;
}

// The kind matters only when the root character is created here; an existing one keeps its type.
// Null when it cannot be allocated.
SCharacter* ScriptPlayer::rootCharacter(int32_t kind)
{
    if (SCharacter* character = findCharacter(SCharacter::kRootId))
        return character;
    SCharacter* character = defineCharacter(SCharacter::kRootId);
    if (character)
        character->type = kind;
    return character;
}

// The first definition of an id stands: a second one gets null, as does a failed allocation.
// Placeholders count as definitions too.
SCharacter* ScriptPlayer::defineCharacter(int32_t id)
{
    if (findFirst(id))
        return nullptr;
    auto* character
        = static_cast<SCharacter*>(tbgc::sysAlloc(sizeof(SCharacter), tbgc::kSysAllocZero | tbgc::kSysAllocCanFail));
    if (!character)
        return nullptr;
    // Built in sysAlloc memory, so it is let go of with releaseData and sysFree, not delete. The
    // shape type is only a starting value that callers such as rootCharacter and resolveImports
    // overwrite.
    new (character) SCharacter(this, id, SCharacter::kShape, 0);
    SCharacter*& chain = m_chains[id & 0x7f];
    character->nextInBucket = chain;
    chain = character;
    return character;
}

// Unlike findFirst, follows placeholders to the exported character, which may belong to another
// movie. Null when the id is unknown, a placeholder leads nowhere or the chain has more than 64
// links.
SCharacter* ScriptPlayer::findCharacter(int32_t id) const
{
    SCharacter* character = findFirst(id);
    // A placeholder chain is finite unless links were made into a loop; the walk is bounded anyway.
    for (int32_t steps = 0; character && character->isPlaceholder(); ++steps) {
        if (steps >= kMaxExportLookupDepth)
            return nullptr;
        character = character->nextVersion;
    }
    return character;
}

void ScriptPlayer::freeCharacters()
{
    auto freeChain = [](SCharacter*& chain) {
        while (chain) {
            SCharacter* next = chain->nextInBucket;
            chain->releaseData();
            tbgc::sysFree(chain);
            chain = next;
        }
    };
    for (SCharacter*& chain : m_chains)
        freeChain(chain);
    freeChain(m_retired);
    // The table's values point at the characters just freed, so no name may stay behind.
    m_names->removeAll();
    // The font tables point at the characters just freed.
    m_fontTables.reset();
}

// Takes every entry with this id out of its chain. With destroy the records are freed; otherwise
// they move to the retired list, so pointers still held to them stay valid until freeCharacters.
// The walk keeps the address of the link rather than the entry, so unlinking the head needs no
// special case and the link already names the next entry afterwards.
void ScriptPlayer::removeCharacter(int32_t id, bool destroy)
{
    SCharacter** link = &m_chains[id & 0x7f];
    while (SCharacter* entry = *link) {
        if (entry->id != id) {
            link = &entry->nextInBucket;
            continue;
        }
        *link = entry->nextInBucket;
        if (destroy) {
            if (entry->exportName) {
                HashTable::Word holder = 0;
                // The name may have passed to another character since, so it is removed only while
                // it still leads to this entry.
                if (m_names->lookup(entry->exportName, holder) && reinterpret_cast<SCharacter*>(holder) == entry)
                    m_names->remove(entry->exportName);
            }
            entry->releaseData();
            tbgc::sysFree(entry);
            continue;
        }
        if (BitmapBits* bits = entry->bitmap())
            bits->markDiscardable();
        // The new id keeps lookups of the old one from matching, and nextInBucket now threads the
        // retired list.
        entry->id = SCharacter::kRetiredId;
        entry->nextInBucket = m_retired;
        m_retired = entry;
    }
}

void ScriptPlayer::setJpegTables(std::unique_ptr<MovieJpegTables> tables) { m_jpegTables = std::move(tables); }

// A name leads to one character at a time: a different previous holder loses its own copy of it.
// The name is stored twice, once as the key the table owns and once in the character, so each side
// can free its own.
bool ScriptPlayer::setExportName(SCharacter* character, const char* name)
{
    if (!character || !name)
        return false;
    HashTable::Word previous = 0;
    if (m_names->lookup(name, previous) && reinterpret_cast<SCharacter*>(previous) != character) {
        auto* holder = reinterpret_cast<SCharacter*>(previous);
        tbgc::sysFree(holder->exportName);
        holder->exportName = nullptr;
    }
    char* key = duplicateCString(name);
    if (!key)
        return false;
    if (!m_names->insert(key, reinterpret_cast<HashTable::Word>(character))) {
        tbgc::sysFree(key);
        return false;
    }
    // An equal name is left alone, which also covers a caller passing the character's own
    // exportName: freeing it first would leave name dangling.
    if (!character->exportName || std::strcmp(character->exportName, name) != 0) {
        tbgc::sysFree(character->exportName);
        character->exportName = duplicateCString(name);
    }
    return true;
}

SCharacter* ScriptPlayer::findExport(const char* name) { return findExportVisiting(name, 0); }

// Searches this movie's names, then from content version 6 the movies it imports from, then the
// next layer's movie. Each hop adds one to depth, so two movies importing from each other end the
// search with null at depth 64.
SCharacter* ScriptPlayer::findExportVisiting(const char* name, int32_t depth)
{
    if (!name || depth >= kMaxExportLookupDepth)
        return nullptr;
    HashTable::Word value = 0;
    if (m_names->lookup(name, value))
        return reinterpret_cast<SCharacter*>(value);
    if (m_contentVersion >= 6) {
        struct Search {
            const char* name;
            int32_t depth;
            SCharacter* found;
        } search { name, depth + 1, nullptr };
        m_importSet->forEachEntry(
            [](HashTable::Word key, HashTable::Word, void* data) {
                auto* s = static_cast<Search*>(data);
                s->found = reinterpret_cast<ScriptPlayer*>(key)->findExportVisiting(s->name, s->depth);
                // Ends the walk over the import set at the first movie that knows the name.
                return s->found ? 0 : 1;
            },
            &search);
        if (search.found)
            return search.found;
    }
    return m_nextLayerMovie ? m_nextLayerMovie->findExportVisiting(name, depth + 1) : nullptr;
}

SCharacter* ScriptPlayer::findExportFromScriptOwner(const char* name)
{
    if (SCharacter* found = scriptOwner()->findExport(name))
        return found;
    return m_nextLayerMovie ? m_nextLayerMovie->findExport(name) : nullptr;
}

bool ScriptPlayer::importsFrom(ScriptPlayer* movie) const
{
    HashTable::Word value = 0;
    return m_importSet->lookup(reinterpret_cast<HashTable::Word>(movie), value);
}

// Stores only the pointers: the bytes must stay in place until clearPendingImport. Use
// setPendingImportCopy when the caller's buffer will not last that long.
void ScriptPlayer::setPendingImport(const uint8_t* begin, const uint8_t* end, uint8_t tagCode)
{
    m_pendingImportBegin = begin;
    m_pendingImportEnd = end;
    m_pendingImportTag = tagCode;
    m_importInProgress = true;
}

void ScriptPlayer::setPendingImportCopy(const uint8_t* begin, const uint8_t* end, uint8_t tagCode)
{
    m_pendingImportCopy.assign(begin, end);
    // Taken after the assign, which may move the vector's storage.
    const uint8_t* copy = m_pendingImportCopy.data();
    setPendingImport(copy, copy + m_pendingImportCopy.size(), tagCode);
}

void ScriptPlayer::clearPendingImport()
{
    m_importId = -1;
    m_pendingImportBegin = m_pendingImportEnd = nullptr;
    m_pendingImportCopy.clear();
    m_importInProgress = false;
}

// Walks the exporter's tags from the first one with a separate reader and hands each init action
// to the import client. Positions refer to the exporter's data, which is why the exporter is
// passed along.
void ScriptPlayer::queueInitActions(ScriptPlayer& exporter)
{
    if (!m_importClient)
        return;
    TagReader walk;
    walk.share(exporter.m_reader, exporter.m_firstTagPosition, -1);
    int32_t available = walk.dataLength();
    for (;;) {
        int32_t length = 0;
        int32_t code = walk.nextTag(available, &length);
        if (code < 0 || code == kEnd)
            break;
        int32_t body = walk.position();
        // The body opens with a two-byte sprite id, which is skipped: a body at 100 of length 10
        // is queued as position 102, length 8.
        if (code == kDoInitAction && length >= 2)
            m_importClient->queueInitAction(exporter, body + 2, length - 2);
        walk.setPosition(walk.tagEnd());
    }
}

void ScriptPlayer::addImportSource(ScriptPlayer* exporter)
{
    // Tested before the insert below, so the exporter's init actions are queued once even though
    // this runs for every imported symbol.
    if (m_contentVersion >= 6 && !importsFrom(exporter))
        queueInitActions(*exporter);
    m_importSet->insert(reinterpret_cast<HashTable::Word>(exporter), reinterpret_cast<HashTable::Word>(exporter));
}

// Ends the pending import, whether it succeeded or not. The pending state is read from and cleared
// on the script owner, while the placeholders are defined in this movie.
void ScriptPlayer::resolveImports(ScriptPlayer* exporter, bool success)
{
    ScriptPlayer& owner = *scriptOwner();
    if (exporter && exporter->m_bytecodeContent != m_bytecodeContent) {
        if (m_importClient)
            m_importClient->importKindMismatch(*this, exporter);
        owner.clearPendingImport();
        return;
    }
    // The older-model actions queued while the import was pending run now.
    if (!m_bytecodeContent)
        releaseParkedActions();

    const uint8_t* begin = owner.m_pendingImportBegin;
    const uint8_t* end = owner.m_pendingImportEnd;
    if (success && exporter && begin && end > begin) {
        TagReader list;
        list.attach(begin, 0, static_cast<int32_t>(end - begin));
        // The list is a string, two more bytes from content version 8 on, a 16-bit count, then an
        // id and a name for each symbol.
        list.skipString();
        if (m_contentVersion >= 8) {
            list.readU8();
            list.readU8();
        }
        int32_t count = list.readU16();
        for (int32_t i = 0; i < count && !list.overrun(); ++i) {
            int32_t id = list.readU16();
            const char* name = list.readString();
            if (list.overrun())
                break;
            // Checked only after the name has been read, so that skipping an entry leaves the
            // reader at the next one.
            if (findFirst(id))
                continue;
            SCharacter* exported = exporter->findExport(name);
            if (!exported || !exported->owner)
                continue;
            SCharacter* placeholder = defineCharacter(id);
            if (!placeholder)
                continue;
            placeholder->type = SCharacter::kImportPlaceholder;
            placeholder->tagCode = owner.m_pendingImportTag;
            placeholder->nextVersion = exported;
            // The search may have gone on into a further movie, so the one recorded is the
            // character's owner, not necessarily the exporter asked.
            addImportSource(exported->owner);
            setExportName(placeholder, name);
        }
        if (list.overrun() && m_importClient)
            m_importClient->requestAbort();
    }
    // Comes last because the list may lie in the pending copy, which this empties. Without it
    // importsResolved would keep reporting the import as open.
    owner.clearPendingImport();
}

// Meant to be called repeatedly: each call moves the import on if it can and returns true once
// nothing is pending. False means wait, be it for the exporter's load, for its own imports or for
// the permission answer.
bool ScriptPlayer::importsResolved()
{
    if (!m_importInProgress)
        return true;
    // A movie that waits for itself through a loop of imports is not asked again while it asks.
    if (m_importBinding || m_importId < 0 || !m_host || m_checkingImports)
        return false;
    ScriptPlayer* exporter = m_host->findMovieByLayer(*this, m_importId);
    // A library whose load ended without a movie gives nothing: the import resolves as failed.
    if (exporter && exporter != this && exporter->isCompleted() && !exporter->isLoadComplete()) {
        resolveImports(nullptr, false);
        return !m_importInProgress;
    }
    if (!exporter || !exporter->isLoadComplete())
        return false;
    m_checkingImports = true;
    // The exporter's own imports come first, since a name it passes on is found only once its
    // placeholders exist.
    bool ready = exporter == this || exporter->importsResolved();
    m_checkingImports = false;
    if (!ready)
        return false;
    beginImportBinding(exporter);
    // A library has no playback to define its characters, so it is run through all its frames here
    // once its own import is settled.
    if (isDefinitionsOnly() && !m_importInProgress)
        runToFrame(m_frameCount);
    // Read again because the binding may have finished within the call or may still await its
    // answer.
    return !m_importInProgress;
}

// Up to content version 5 no permission is asked, but the exporter must be of version 5 or lower
// too. Later versions need a security context on both sides and a player; lacking any of them, the
// import resolves as failed instead of staying pending.
void ScriptPlayer::beginImportBinding(ScriptPlayer* exporter)
{
    if (!exporter)
        return;
    if (m_contentVersion <= 5) {
        resolveImports(exporter, exporter->m_contentVersion <= 5);
        return;
    }
    TimelineHost* exporterHost = exporter->host();
    SecurityContext* context = m_host ? m_host->securityContextOf(*this) : nullptr;
    SecurityContext* exporterContext = exporterHost ? exporterHost->securityContextOf(*exporter) : nullptr;
    CorePlayer* corePlayer = player();
    if (!context || !exporterContext || !corePlayer) {
        resolveImports(exporter, false);
        return;
    }
    // Nothing binds before the importing movie may read the exporting one: the answer may come at
    // once or after the other site's policy file, when either movie may be gone.
    m_importBinding = true;
    // The callback holds raw pointers to both movies; these weak references tell it whether each
    // still exists before it is used.
    std::weak_ptr<int> importerAlive = m_alive;
    std::weak_ptr<int> exporterAlive = exporter->m_alive;
    const char* contextUrl = context->getFinalUrl();
    LoadPermissionRequest* request = LoadPermissionRequest::create(
        corePlayer, context,
        [this, exporter, importerAlive, exporterAlive](LoadPermissionRequest&, bool allowed) {
            // With the importer gone, this must not be touched, not even to clear the flag. A
            // vanished exporter only makes the import fail.
            if (importerAlive.expired())
                return;
            m_importBinding = false;
            bool present = !exporterAlive.expired();
            resolveImports(present ? exporter : nullptr, allowed && present);
        },
        contextUrl ? contextUrl : "", exporter->url().url(), LoadPermissionRequest::siteRuleFor(context));
    request->subject = this;
    request->target = exporter;
    // Comes after subject and target are set, as the answer may arrive inside this call.
    request->checkLoadAllowed();
}

bool ScriptPlayer::bytecodeBlocked() const
{
    // A movie of the older model in one of the player's levels (the three levels above the highest
    // one a script may name are the player's own) keeps all bytecode from running.
    if (m_player) {
        for (const std::unique_ptr<PlayerMovie>& level : m_player->levelMovies()) {
            // A library an import loaded only holds definitions: it never plays in its layer.
            const ScriptPlayer* held = level->scriptMovie();
            if (held && held->isDefinitionsOnly())
                continue;
            // The unsigned subtraction makes one comparison of a range test: kMaxLevel + 1 to
            // kMaxLevel + 3 give 0 to 2, while kMaxLevel itself wraps to 0xffffffff and blocks.
            if (static_cast<uint32_t>(level->level()) - static_cast<uint32_t>(CorePlayer::kMaxLevel + 1) > 2)
                return true;
        }
    }
    // From here the movie's own place decides: the main movie may run bytecode, one in a non-zero
    // layer may not, and one in layer 0 needs the start-at-once flag or a loader.
    if (m_mainMovie)
        return false;
    if (m_layerNumber != 0)
        return true;
    return !(m_requestFlags & kRequestStartAtOnce) && !m_loader;
}

} // namespace tapestry
