#pragma once

#include "runtime/movie/TagReader.h"

#include <cstdint>

namespace tapestry {

class HashTable;
class ScriptPlayer;
class StringHashTable;
struct SCharacter;

// What import resolution asks of the rest of the player: the error of a mixed import, the
// older-model actions held while the import was pending, the exporting movie's init actions and the
// abort of a malformed import list.
class ImportClient {
public:
    virtual ~ImportClient() = default;
    // The importing and exporting movies differ in being bytecode content (security error 2125 on
    // the importer's loader information, with both URLs).
    virtual void importKindMismatch(ScriptPlayer& importer, ScriptPlayer* exporter) = 0;
    // Moves the importer's four held action lists to the player's corresponding lists, in order.
    virtual void releaseHeldActions(ScriptPlayer& importer) = 0;
    // Queues one DoInitAction body of the exporting movie (position and length in its data).
    virtual void queueInitAction(ScriptPlayer& exporter, int32_t position, int32_t length) = 0;
    // The player's abort request.
    virtual void requestAbort() = 0;
};

// One loaded movie. So far it holds the movie's data reader, its content version and kind, and its
// character dictionary with the export names and imported characters.
class ScriptPlayer {
public:
    static constexpr int32_t kChainCount = 128;
    static constexpr uint16_t kDoInitActionTag = 59;

    ScriptPlayer(int32_t contentVersion, bool bytecodeContent);
    // Frees every character.
    ~ScriptPlayer();
    ScriptPlayer(const ScriptPlayer&) = delete;
    ScriptPlayer& operator=(const ScriptPlayer&) = delete;

    int32_t contentVersion() const { return m_contentVersion; }
    bool isBytecodeContent() const { return m_bytecodeContent; }

    // The uncompressed movie data and where its first tag starts.
    TagReader& reader() { return m_reader; }
    void setFirstTagPosition(int32_t position) { m_firstTagPosition = position; }
    int32_t firstTagPosition() const { return m_firstTagPosition; }

    // The next movie loaded into the same layer, and the movie that owns this one's scripts (itself
    // unless set).
    void setNextLayer(ScriptPlayer* next) { m_nextLayer = next; }
    ScriptPlayer* nextLayer() const { return m_nextLayer; }
    void setScriptOwner(ScriptPlayer* owner) { m_scriptOwner = owner; }
    ScriptPlayer* scriptOwner() { return m_scriptOwner ? m_scriptOwner : this; }
    void setImportClient(ImportClient* client) { m_importClient = client; }

    // A new character (type 0, tag 0, empty bounds) at the head of chain id & 0x7f, or null when the
    // id is already defined.
    SCharacter* defineCharacter(int32_t id);
    // The id's first entry, followed through placeholders to the character they stand for; null
    // when the id is undefined or a placeholder is not resolved.
    SCharacter* findCharacter(int32_t id) const;
    // Releases and frees every character.
    void freeCharacters();

    // Binds a name to a character (the ExportAssets records and resolved imports): the character
    // keeps a copy as its export name, and a different character that held the name loses it.
    bool setExportName(SCharacter* character, const char* name);
    // The character exported under the name: this movie's names, then (version 6 and later) each
    // movie it imports from, then the next layer movie.
    SCharacter* findExport(const char* name);
    SCharacter* findExportFromScriptOwner(const char* name);
    bool importsFrom(ScriptPlayer* movie) const;

    // The body of the last ImportAssets tag (the bytes stay in the movie data) and its tag code.
    void setPendingImport(const uint8_t* begin, const uint8_t* end, uint8_t tagCode);
    bool hasPendingImport() const { return m_pendingImportBegin != nullptr; }
    // Resolves the pending import once the movie loaded for it finished (exporter set, success) or
    // failed (null, false).
    void resolveImports(ScriptPlayer* exporter, bool success);

private:
    SCharacter* findFirst(int32_t id) const;
    SCharacter* findExportVisiting(const char* name, int32_t depth);
    void addImportSource(ScriptPlayer* exporter);
    void queueInitActions(ScriptPlayer& exporter);
    void clearPendingImport();

    int32_t m_contentVersion;
    bool m_bytecodeContent;
    TagReader m_reader;
    int32_t m_firstTagPosition = 0;
    ScriptPlayer* m_nextLayer = nullptr;
    ScriptPlayer* m_scriptOwner = nullptr;
    ImportClient* m_importClient = nullptr;

    SCharacter* m_chains[kChainCount] = {};
    StringHashTable* m_names;
    HashTable* m_importSet;
    const uint8_t* m_pendingImportBegin = nullptr;
    const uint8_t* m_pendingImportEnd = nullptr;
    uint8_t m_pendingImportTag = 0;
    int32_t m_importId = -1;
    bool m_importInProgress = false;
};

} // namespace tapestry
