#pragma once

#include "runtime/movie/MovieDebugInfo.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/net/HttpHeaders.h"
#include "runtime/net/UrlResolution.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class HashTable;
class LoaderNative;
class MovieDebugger;
class MovieJpegTables;
class MovieDecompressor;
class RingBuffer;
class ScriptPlayer;
class StringHashTable;
class FontTables;
struct MovieTextRenderer;
struct SCharacter;
struct StreamSoundInfo;

// What import resolution asks of the rest of the player: the error of a mixed import, the exporting
// movie's init actions and the abort of a malformed import list.
class ImportClient {
public:
    virtual ~ImportClient() = default;
    // The importing and exporting movies differ in being bytecode content (security error 2125 on
    // the importer's loader information, with both URLs).
    virtual void importKindMismatch(ScriptPlayer& importer, ScriptPlayer* exporter) = 0;
    // Queues one DoInitAction body of the exporting movie (position and length in its data).
    virtual void queueInitAction(ScriptPlayer& exporter, int32_t position, int32_t length) = 0;
    // The player's abort request.
    virtual void requestAbort() = 0;
};

// Content kinds of a load, decided from its first bytes.
enum ContentKind : int32_t {
    kContentUnknown = 0,
    kContentMovie = 1,
    kContentJpeg = 2,
    kContentMp3 = 4,
    kContentMp3Movie = 8,
    kContentPng = 16,
    kContentGif = 32,
    kContentJpegXr = 64,
    kContentVtf = 256,
};
// Whether the content is a picture (JPEG, PNG, GIF, JPEG XR or VTF).
constexpr bool isImageContent(int32_t kind)
{
    return kind == kContentJpeg || kind == kContentPng || kind == kContentGif || kind == kContentJpegXr
        || kind == kContentVtf;
}

// Load errors of a movie object.
enum LoadError : int16_t {
    kLoadErrorNone = 0,
    kLoadErrorBadHeader = -1,
    kLoadErrorNoMemory = -2,
    kLoadErrorDecompression = -4,
    kLoadErrorAttachment = -5,
};

// What the load delivers into: a movie clip or level (the movie path), an older-model object that
// receives variables, or nothing.
enum class LoadTarget : int32_t { MovieClip, Variables, None };

// One load into the player (a movie, an image, a sound, variables, a policy or debug-information
// file) and, for a movie, its root timeline and character dictionary. The URL stream hands it the
// response headers and the body in chunks; it sniffs the content kind, refuses what the headers
// forbid, decompresses movie bodies into one growing copy of the file, reads the header fields and
// counts the frames loaded, and wraps images and sounds into generated movies.
class ScriptPlayer : public ScriptThread {
public:
    static constexpr int32_t kChainCount = 128;
    // Load-request flags.
    static constexpr uint32_t kRequestStartAtOnce = 0x0008;
    static constexpr uint32_t kRequestDefinitionsOnly = 0x0100;
    static constexpr uint32_t kRequestStreamingSound = 0x0800;
    static constexpr uint32_t kRequestRawSound = 0x1000;
    static constexpr uint32_t kRequestSoundMask = 0x1800;
    // Frames loaded once the whole file is there.
    static constexpr int32_t kAllFramesLoaded = 16000;
    // Attributes of the FileAttributes tag (and the handled mark the header step adds).
    static constexpr uint32_t kAttributeUseNetwork = 0x01;
    static constexpr uint32_t kAttributeBytecode = 0x08;
    static constexpr uint32_t kAttributeHeaderHandled = 0x20;
    static constexpr uint32_t kAttributeLoaderRefusable = 0x01000000;

    // A movie object of the player (null for a detached one).
    explicit ScriptPlayer(CorePlayer* player);
    // A movie object whose version and kind are known (dictionary and import users).
    ScriptPlayer(int32_t contentVersion, bool bytecodeContent);
    // Frees every character and the loading state.
    ~ScriptPlayer() override;

    // ---- Reception (the URL stream's calls) ----
    // Whether the object feeds an older-model net stream / loads debug information.
    virtual bool isStreamFeeder() const { return false; }
    virtual bool isDebugInfoLoader() const { return false; }
    // One received chunk; start marks the first chunk of a response.
    virtual void pushData(const uint8_t* data, int32_t length, bool start);
    // The body is complete (content held in the sniff buffer is handled now).
    virtual void streamEnd();
    virtual void setBytesTotal(int32_t total);
    // The movie-data path: header, decompression, header fields and frame counting, or the data path
    // for non-movie content. stop is raised when the load must not go on.
    virtual void feedMovieData(const uint8_t* data, int32_t length, bool* stop, bool start);
    // The load finished (success or failure); requesterVersion is the requester's content version.
    virtual void loadComplete(bool success, int32_t requesterVersion);

    void setResponseHeaders(const HttpHeaders& headers) { m_headers = headers; }
    const HttpHeaders& responseHeaders() const { return m_headers; }
    void holdData(int32_t state);
    void releaseHeldData(bool success);
    void reportProgress(int32_t length);
    // After each chunk: starts the main movie once its first frame can be shown; fires the load
    // event of other movies once.
    void afterData();

    // ---- Load identity ----
    void setLoader(LoaderNative* loader) { m_loader = loader; }
    LoaderNative* loader() const { return m_loader; }
    // The Loader the movie's load reports to: none once the movie is abandoned.
    LoaderNative* notifiedLoader() const { return m_abandoned ? nullptr : m_loader; }
    void setUrl(const char* url) { m_url.set(url); }
    const UrlResolution& url() const { return m_url; }
    // A redirect of the load led away from the requested URL's origin.
    bool isRedirectedAway() const { return m_redirectedAway; }
    void setRedirectedAway(bool redirected) { m_redirectedAway = redirected; }
    void setRequestFlags(uint32_t flags) { m_requestFlags = flags; }
    uint32_t requestFlags() const { return m_requestFlags; }
    void setTarget(LoadTarget target) { m_target = target; }
    LoadTarget target() const { return m_target; }
    // A movie loaded only for its definitions (an import or an older-model sound): its own timeline
    // never steps or places anything.
    void setDefinitionsOnly(bool on) { m_definitionsOnly = on; }
    bool isDefinitionsOnly() const { return m_definitionsOnly; }
    // While set, the tag loop only waits.
    void setStopped(bool on) { m_stopped = on; }
    bool isStopped() const { return m_stopped; }
    // True when the tag loop may go on: no import is pending, or the movie loaded for it has
    // finished (and resolved its own imports) and the binding to it cleared the pending import.
    bool importsResolved();
    // The main movie of the player (started by its first frame, refused by nosniff).
    void setMainMovie(bool main) { m_mainMovie = main; }
    bool isMainMovie() const { return m_mainMovie; }
    // Set while the older model's code of this movie sorts an array (its compare functions may
    // remove display objects of the movie).
    void setSorting(bool sorting) { m_sorting = sorting; }
    bool isSorting() const { return m_sorting; }
    void setDebugInfoLoad(bool on) { m_debugInfoLoad = on; }
    void setPolicyFileLoad(bool on) { m_policyFileLoad = on; }

    // ---- Content state ----
    int32_t contentKind() const { return m_contentKind; }
    int16_t loadError() const { return m_loadError; }
    bool loadFailed() const { return m_loadFailed; }
    // A movie whose header asks for what the player does not play (bytecode content in version 8 or
    // lower): the player aborts it and this says so; false otherwise.
    bool refusedBytecodeVersion() const { return m_refusedBytecodeVersion; }
    int32_t bytesTotal() const { return m_expectedSize; }
    int32_t totalReceived() const { return m_totalReceived; }
    int32_t declaredLength() const { return m_declaredLength; }
    int32_t loadedLength() const { return m_loadedLength; }
    // Bytes allocated for the movie copy (grows with what decompression yields).
    int32_t movieCapacity() const { return m_movieCapacity; }
    const uint8_t* movieData() const { return m_reader.data(); }
    uint32_t fileAttributes() const { return m_attributes; }
    bool headerParsed() const { return m_headerParsed; }
    bool headerHandled() const { return m_headerHandled; }
    const SRECT& frameRect() const { return m_frameRect; }
    double frameRate() const { return m_frameRate; }
    double framePeriod() const { return m_framePeriod; }
    // The rate a script set (the caller clamps it): the period becomes 1000 / rate milliseconds.
    void setFrameRate(double rate)
    {
        m_frameRate = rate;
        m_framePeriod = 1000.0 / rate;
    }
    int32_t declaredFrameCount() const { return m_declaredFrameCount; }
    int32_t framesLoaded() const { return m_framesLoaded; }
    bool isLoadComplete() const { return m_loadCompleteFlag; }
    bool isCompleted() const { return m_completed; }
    // The movie started (its first frame could be shown).
    bool isStarted() const { return m_started; }
    bool textCheckPending() const { return m_textChecking; }
    int32_t loadEventsFired() const { return m_loadEventsFired; }
    // Bytes held in the sniff buffer (a sound file's whole data until its stream ends).
    int32_t sniffedLength() const { return m_sniffUsed; }
    const uint8_t* sniffedData() const { return m_sniffBuffer; }
    // The milliseconds of MP3 frames a streamed-sound movie has taken so far.
    double streamedSoundDurationMs() const { return m_soundDurationMs; }

    // The content version: stored when set, else the version of the content the movie is shown in
    // (versions below 6 count as 0), else 34.
    int32_t getVersion() const;
    // The version of the movie that shows this one's root object (0 when it is not shown in one).
    void setParentVersion(int32_t version) { m_parentVersion = version; }
    // 0 below version 10, version - 9 from 10 to 33, 25 from 34 on.
    int32_t getApiLevel() const;
    // The stage size in pixels from the frame rectangle; false before the header fields are read or
    // after a load error.
    bool getStageSize(int32_t& width, int32_t& height) const;
    // Refuses code in content from a Loader whose context does not allow code import: the content is
    // cancelled, error 3226 (or 3015) reported and the Loader dropped. True when refused.
    bool checkCodeImport();
    // The received bytes as UTF-8 text: a UTF-16 byte-order mark is decoded, a UTF-8 mark skipped,
    // other bytes copied.
    std::string getDataAsText() const;
    // Reset for a reload: drops the data, the header state and the sniffed content.
    void reset();
    // The load was unloaded: the Loader is told (a later failure then reports 2036).
    void markUnloaded();
    bool isUnloaded() const { return m_unloaded; }
    // Whether the movie's URL is shown to code without full access to it only as its site root.
    bool urlRestricted() const { return m_urlRestricted; }
    void setUrlRestricted(bool restricted) { m_urlRestricted = restricted; }
    // The Loader started another load while this one was still loading: the movie tells it nothing
    // more.
    void markAbandoned() { m_abandoned = true; }
    bool isAbandoned() const { return m_abandoned; }
    // A zeroed buffer of max(count, 64) pairs of 32-bit values, kept and reused while large enough;
    // null when count is negative or the size overflows.
    int32_t* getPointBuffer(int32_t count);
    // The wrapper-movie builder's output, fed to this object as one chunk.
    void feedGeneratedMovie(const uint8_t* data, int32_t length);

    // ---- Debug information ----
    void setDebugger(MovieDebugger* debugger) { m_debugger = debugger; }
    MovieDebugger* debugger() const { return m_debugger; }
    // The module's number, taken from the debugger's counter on first use.
    int32_t getModuleNumber(int32_t moduleId);
    // Stores the record under its key unless the key is present.
    void addRegisterRecord(std::unique_ptr<DebugRegisterRecord> record);
    DebugRegisterRecord* findRegisterRecord(int32_t key) const;
    // Adds the offset to the line's offsets and maps the offset to the line key
    // ((line << 16) | (module id & 0xFFFF)).
    void addLineOffset(int32_t moduleId, int32_t line, int32_t offset);
    void addModule(int32_t moduleId, void* record);
    // The record of the greatest module id not above id, or null.
    void* findModule(int32_t moduleId) const;
    // The line key of the nearest recorded offset (mode 1 the smallest not below, else the greatest
    // not above); 0 when there is none.
    int32_t findLineForOffset(int32_t offset, int32_t mode) const;
    // The nearest recorded offset itself, or -1.
    int32_t findNearestOffset(int32_t offset, int32_t mode) const;
    // 1 when the line has offsets (older model) or the VM-side debugger took it (bytecode).
    bool setBreakpoint(int32_t lineKey);
    void clearBreakpoint(int32_t lineKey);
    std::vector<int32_t> listBreakpoints() const;
    void clearBreakpoints();
    void setStepMode(int32_t type);
    int32_t stepDepth() const { return m_debugInfo.stepDepth; }
    // The tables themselves, as the debugger stops read and step them.
    MovieDebugInfo& debugInfo() { return m_debugInfo; }
    void setSavedStepDepth(int32_t depth) { m_debugInfo.savedStepDepth = depth; }
    void setDebugId(const uint8_t id[16]);
    void setDebugFileId(const uint8_t id[16]);
    // True unless both identifiers are set and differ.
    bool debugIdsMatch() const;

    // ---- The dictionary and imports ----
    int32_t contentVersion() const { return m_contentVersion; }
    bool isBytecodeContent() const { return m_bytecodeContent; }
    // Whether a press gives the object under the pointer the focus (on unless turned off).
    bool focusByPointer() const { return m_focusByPointer; }
    void setFocusByPointer(bool on) { m_focusByPointer = on; }

    // The uncompressed movie data and where its first tag starts.
    void setFirstTagPosition(int32_t position) { m_firstTagPosition = position; }

    // The next movie loaded into the same layer, and the movie that owns this one's scripts (itself
    // unless set).
    void setNextLayer(ScriptPlayer* next) { m_nextLayerMovie = next; }
    ScriptPlayer* nextLayer() const { return m_nextLayerMovie; }
    void setScriptOwner(ScriptPlayer* owner) { m_scriptOwner = owner; }
    ScriptPlayer* scriptOwner() { return m_scriptOwner ? m_scriptOwner : this; }
    void setImportClient(ImportClient* client) { m_importClient = client; }

    // A new character (type 0, tag 0, empty bounds) at the head of chain id & 0x7f, or null when the
    // id is already defined.
    SCharacter* defineCharacter(int32_t id);
    // The character of the movie's root (id 0xfffe), defined of the kind when missing; null when it
    // cannot be made.
    SCharacter* rootCharacter(int32_t kind);
    // The id's first entry, followed through placeholders to the character they stand for; null
    // when the id is undefined or a placeholder is not resolved.
    SCharacter* findCharacter(int32_t id) const;
    // Whether the id has an entry (a placeholder counts, resolved or not).
    bool isDefined(int32_t id) const { return findFirst(id) != nullptr; }
    // Releases and frees every character.
    void freeCharacters();
    // Unlinks every entry of the id. Destroy frees them; otherwise a bitmap's pixel store becomes
    // discardable and the records move, under id 0xFFF3, to the retired list, where display objects
    // that still use them reach them until the movie goes.
    void removeCharacter(int32_t id, bool destroy);
    SCharacter* retiredCharacters() const { return m_retired; }
    // The shared JPEG tables of the movie's first JPEGTables tag (null until one was read).
    MovieJpegTables* jpegTables() const { return m_jpegTables.get(); }
    void setJpegTables(std::unique_ptr<MovieJpegTables> tables);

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
    // The same with a copy of the body that the movie keeps: its own data may move as it grows while
    // the import waits.
    void setPendingImportCopy(const uint8_t* begin, const uint8_t* end, uint8_t tagCode);
    bool hasPendingImport() const { return m_pendingImportBegin != nullptr; }
    // Resolves the pending import once the movie loaded for it finished (exporter set, success) or
    // failed (null, false).
    void resolveImports(ScriptPlayer* exporter, bool success);
    // The layer number of the movie the pending import waits for (-1 none).
    void setPendingImportLayer(int32_t layer) { m_importId = layer; }
    int32_t pendingImportLayer() const { return m_importId; }
    // Starts the resolution of the pending import from the exporting movie: above version 5, when both
    // movies have security contexts, once the player's load-permission check allowed this movie to
    // read the exporter's URL (a refusal resolves it as failed, binding nothing); otherwise at once
    // (failed without security contexts, or when only one of them is version 5 or below).
    void beginImportBinding(ScriptPlayer* exporter);
    // Whether the movie's bytecode must not run: none runs while the player has a movie in a level;
    // otherwise only the player's main movie and movies loaded to start at once or through a Loader
    // run theirs.
    bool bytecodeBlocked() const;
    // A copy of the movie for a copy of its root placed by script: a movie of the player that
    // shares this movie's data (its tags read into a dictionary of its own) and takes its version,
    // content kind, header, attributes, VM mark, URL, host and action lists; it has no security
    // context of its own (copySource leads to this movie's). This movie keeps it until it goes.
    // Null until all of the movie's data are in.
    ScriptPlayer* makeCopy();
    // The movie this one is a copy of, or null.
    ScriptPlayer* copySource() const { return m_copySource; }
    const std::vector<std::unique_ptr<ScriptPlayer>>& copies() const { return m_copies; }
    // Whether the Loader of older-model content was given its content (at the first ShowFrame).
    bool loadInitDelivered() const { return m_loadInitDelivered; }
    void markLoadInitDelivered() { m_loadInitDelivered = true; }

    // ---- Fonts ----
    // The movie's font tables, created on first use.
    FontTables& fontTables();
    // What the movie's scripts set through TextRenderer (anti-alias override, maxLevel, its own
    // anti-aliasing tables), created on first use; null before.
    MovieTextRenderer& textRenderer();
    const MovieTextRenderer* textRendererIfSet() const { return m_textRenderer.get(); }
    // Reads a font name (length byte and bytes) at the reader and, for the DefineFontInfo tags (13,
    // 62), the flags and language that follow, and enters the font under the name and style in the
    // font-name table (an existing key keeps its font). False, with the player asked to abort, when
    // the name is not all there.
    bool registerFontName(TagReader& reader, SCharacter* font, int32_t tagCode);
    // The offset of a font's code table from its glyph data: entry [glyph count] of the offset
    // table, or 0xFFFFFFFF when the glyph data is too short to hold it.
    static uint32_t codeTableOffset(const SCharacter* font);
    // The embedded font of the name and style bits (bit 0 bold, bit 1 italic, bit 6 the font's extra
    // flag) in the table chosen by the selector (0 the DefineFont to DefineFont3 names, 1 the
    // DefineFont4 names). From version 9 with fallback, the other styles are tried in the order of
    // fontStyleFallback, then the movies this one imports from; for bytecode content, last, the fonts
    // scripts registered. Null when none is found.
    SCharacter* lookupFont(const char* name, int32_t styleBits, int32_t selector, bool allowFallback);
    // The movies this one imports from (the ones its font lookup searches next).
    std::vector<ScriptPlayer*> importSources() const;

    // ---- Stream sound ----
    // The thread's stream-sound record, created on first use.
    static StreamSoundInfo* getSoundStreamInfo(ScriptThread& thread);
    // Stops the thread's stream channel, if any, and sets the record waiting for data again (main
    // timelines only).
    static void stopStreamSound(ScriptThread& thread);
    // The player-clock time the stream of a streamed-sound movie stalled at; -1 when none.
    int32_t soundStallTime() const { return m_soundStallTime; }
    void setSoundStallTime(int32_t ms) { m_soundStallTime = ms; }

protected:
    // Appends a chunk to the object's own buffer (the policy-file and debug-information loaders):
    // false when the buffer could not grow.
    bool appendOwnData(const uint8_t* data, int32_t length);
    // The bytes of the object's own buffer.
    const uint8_t* ownData() const { return m_reader.data(); }
    int32_t ownLength() const { return m_loadedLength; }
    // The own buffer's bytes followed by a NUL (the buffer keeps a spare byte for it).
    const char* ownText();
    void dropOwnData();
    bool appendToSniffBuffer(const uint8_t* data, int32_t length);
    void countReceived(int32_t length) { m_totalReceived += length; }
    void storeBytesTotal(int32_t total) { m_expectedSize = total; }
    void setLoadError(int16_t error) { m_loadError = error; }
    // Counts a received chunk and hands it to feedMovieData (the loaders whose bytes go elsewhere).
    void feedReceivedChunk(const uint8_t* data, int32_t length, bool start)
    {
        if (length <= 0 || !data)
            return;
        m_totalReceived += length;
        feedMovieData(data, length, nullptr, start);
    }

private:
    void sniff(bool& decided);
    void freeSniffBuffer();
    void buildWrapperMovie(int32_t imageType);
    void streamSoundData(const uint8_t* data, int32_t length);
    void feedMoviePath(const uint8_t* data, int32_t length, bool* stop, bool start);
    void feedDataPath(const uint8_t* data, int32_t length);
    bool startHeader(int32_t& consumed, const uint8_t* data, int32_t length);
    bool ensureMovieCapacity(int64_t needed);
    // Moves the movie copy to new storage of the capacity (its buffer follows; a new buffer's reader
    // starts at readerStart).
    bool moveMovieStorage(int64_t capacity, int32_t readerStart);
    bool runTextCheck(const uint8_t* data, int32_t consumed);
    void parseHeaderTags(bool* stop, bool start);
    void readHeaderFields();
    void countFrames();
    void fail(int16_t error);
    bool isSoundLoad() const { return (m_requestFlags & kRequestSoundMask) != 0; }
    void disposeLoadState();

    SCharacter* findFirst(int32_t id) const;
    SCharacter* findExportVisiting(const char* name, int32_t depth);
    SCharacter* lookupFontVisiting(
        const char* name, int32_t styleBits, int32_t selector, bool allowFallback, int32_t depth);
    void addImportSource(ScriptPlayer* exporter);
    void queueInitActions(ScriptPlayer& exporter);
    void clearPendingImport();

    int32_t m_contentVersion;
    bool m_bytecodeContent;
    ScriptPlayer* m_scriptOwner = nullptr;
    ImportClient* m_importClient = nullptr;

    SCharacter* m_chains[kChainCount] = {};
    SCharacter* m_retired = nullptr;
    std::unique_ptr<MovieJpegTables> m_jpegTables;
    StringHashTable* m_names;
    HashTable* m_importSet;
    std::vector<uint8_t> m_pendingImportCopy;
    const uint8_t* m_pendingImportBegin = nullptr;
    const uint8_t* m_pendingImportEnd = nullptr;
    uint8_t m_pendingImportTag = 0;
    int32_t m_importId = -1;
    bool m_importInProgress = false;
    std::unique_ptr<FontTables> m_fontTables;
    std::unique_ptr<MovieTextRenderer> m_textRenderer;
    int32_t m_soundStallTime = -1;
    bool m_importBinding = false;
    bool m_loadInitDelivered = false;
    bool m_focusByPointer = true;
    bool m_redirectedAway = false;
    bool m_checkingImports = false;
    ScriptPlayer* m_copySource = nullptr;
    std::vector<std::unique_ptr<ScriptPlayer>> m_copies;
    // Expires with the movie: a load-permission answer that comes later finds it gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

    // Load identity.
    UrlResolution m_url;
    HttpHeaders m_headers;
    LoaderNative* m_loader = nullptr;
    uint32_t m_requestFlags = 0;
    LoadTarget m_target = LoadTarget::MovieClip;
    bool m_mainMovie = false;
    bool m_sorting = false;
    bool m_debugInfoLoad = false;
    bool m_policyFileLoad = false;
    int32_t m_parentVersion = 0;
    MovieDebugInfo m_debugInfo;
    MovieDebugger* m_debugger = nullptr;
    bool m_definitionsOnly = false;
    bool m_stopped = false;

    // Reception and sniffing.
    int32_t m_contentKind = kContentUnknown;
    uint8_t* m_sniffBuffer = nullptr;
    int32_t m_sniffUsed = 0;
    int32_t m_sniffCapacity = 0;
    int32_t m_expectedSize = 0;
    int32_t m_totalReceived = 0;
    int32_t m_holdState = 0;
    uint8_t* m_heldData = nullptr;
    int32_t m_heldLength = 0;
    bool m_completionDeferred = false;
    int16_t m_loadError = kLoadErrorNone;
    bool m_loadFailed = false;
    bool m_refusedBytecodeVersion = false;

    // The movie copy, its header and decompression.
    uint8_t m_headerBytes[8] = {};
    int32_t m_headerCount = 0;
    int32_t m_declaredLength = -1;
    int32_t m_loadedLength = 0;
    int32_t m_movieCapacity = 0;
    uint8_t* m_movieStorage = nullptr;
    std::unique_ptr<MovieDecompressor> m_decompressor;
    bool m_textChecking = false;
    bool m_textHeaderChecked = false;
    int32_t m_textBytesChecked = 0;
    int32_t m_utf8State = 0;
    uint32_t m_attributes = 0;
    bool m_headerHandled = false;
    bool m_headerParsed = false;
    SRECT m_frameRect;
    double m_frameRate = 0;
    double m_framePeriod = 0;
    int32_t m_declaredFrameCount = 0;
    int32_t m_scanPosition = 0;
    int32_t m_framesLoaded = -1;

    // Life.
    bool m_completed = false;
    bool m_loadCompleteFlag = false;
    bool m_started = false;
    bool m_unloaded = false;
    bool m_urlRestricted = false;
    bool m_abandoned = false;
    int32_t m_loadEventsFired = 0;
    int32_t* m_pointBuffer = nullptr;
    int32_t m_pointBufferPairs = 0;

    // The streaming-sound wrapper.
    std::unique_ptr<RingBuffer> m_soundRing;
    bool m_soundStarted = false;
    int32_t m_sampleRemainder = 0;
    double m_soundDurationMs = 0;
    double m_firstFrameDurationMs = 0;
    double m_averageFrameDurationMs = 0;
    int32_t m_soundFrames = 0;
};

} // namespace tapestry
