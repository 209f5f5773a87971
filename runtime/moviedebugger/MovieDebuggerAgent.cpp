/*
 * Links the debugger agent to the player's movies by keeping one record per registered movie. A
 * load starts in requestDebugInfo, which marks the movie as waiting and hands a stream to the
 * player; the bytes return through takeDebugInfo to loadDebugInfo, which fills the movie's tables
 * and the record, then lists the movie. The set of waiting movies is shared state: no connection
 * is made from here until it is empty. Once the agent has stopped in a movie, the frame and
 * variable queries find that movie among the records. Removal reports a movie's modules and
 * breakpoints before its record is dropped.
 */
#include "runtime/moviedebugger/MovieDebuggerAgent.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/movie/DebuggerStops.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/TargetPath.h"
#include "runtime/net/PlayerLoadStream.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/telemetry/DebugInfoFile.h"
#include "runtime/telemetry/PlayerDebugger.h"

#include <vector>

namespace tapestry {

namespace {

int32_t lineKeyOf(uint32_t module, uint32_t line) { return int32_t((line << 16) | (module & 0xFFFF)); }

} // namespace

// A movie of the older model as the agent lists it: its modules under the agent's numbers, whose
// breakpoints go into the movie's own tables under the file's module ids.
class MovieDebuggerAgent::MovieRecord final : public DebuggerMovie {
public:
    explicit MovieRecord(ScriptPlayer& movie)
        : m_movie(movie)
    {
    }
    ScriptPlayer& movie() const { return m_movie; }
    bool isVmContent() const override { return m_movie.isBytecodeContent(); }
    // Accepts the record's own address as well as the player's, so movieStoppedIn finds the movie
    // whichever of the two the agent holds.
    bool isMovie(const void* handle) const override { return handle == this || handle == &m_movie; }
    void setStepMode(int32_t mode) override { m_movie.setStepMode(mode); }
    Information information() const override
    {
        Information information;
        const UrlResolution& url = m_movie.url();
        information.port = uint32_t(url.port());
        information.path = url.path();
        information.url = url.url();
        information.host = url.host();
        return information;
    }
    // The file's module id of an agent-wide one (-1 when not the movie's).
    int32_t localModule(uint32_t module) const
    {
        // The map runs from the file's id to the agent's number, so the reverse lookup has to walk
        // it.
        for (const auto& [local, number] : m_movie.debugInfo().moduleNumbers) {
            if (uint32_t(number) == module)
                return local;
        }
        return -1;
    }
    // Gives 0 for a module without an agent number, whereas agentModuleOf hands the unknown id
    // back unchanged.
    uint32_t agentModule(uint32_t local) const
    {
        auto found = m_movie.debugInfo().moduleNumbers.find(int32_t(local));
        return found == m_movie.debugInfo().moduleNumbers.end() ? 0 : uint32_t(found->second);
    }
    uint32_t agentModuleOf(uint32_t local) const override
    {
        auto found = m_movie.debugInfo().moduleNumbers.find(int32_t(local));
        return found == m_movie.debugInfo().moduleNumbers.end() ? local : uint32_t(found->second);
    }
    // The movie's file as the player holds it (its header and tags, uncompressed), once loaded.
    const std::vector<uint8_t>* movieFileBytes() const override
    {
        const uint8_t* data = m_movie.movieData();
        const int32_t length = m_movie.loadedLength();
        if (!data || length <= 0 || !m_movie.isLoadComplete())
            return nullptr;
        // The copy is kept between calls and made again only when the loaded length differs from
        // its size. The pointer returned is to the record's own buffer, so it lasts no longer than
        // the record.
        if (m_fileBytes.size() != size_t(length))
            m_fileBytes.assign(data, data + length);
        return &m_fileBytes;
    }

protected:
    bool engineSetBreakpoint(DebuggerLocation at) override
    {
        const int32_t local = localModule(at.module);
        // The test for -1 comes before the key is built, because the mask in lineKeyOf would turn
        // -1 into module 0xFFFF.
        return local >= 0 && m_movie.setBreakpoint(lineKeyOf(uint32_t(local), at.line));
    }
    void engineClearBreakpoint(DebuggerLocation at) override
    {
        const int32_t local = localModule(at.module);
        if (local >= 0)
            m_movie.clearBreakpoint(lineKeyOf(uint32_t(local), at.line));
    }

private:
    ScriptPlayer& m_movie;
    // Mutable because movieFileBytes is const and fills it on demand.
    mutable std::vector<uint8_t> m_fileBytes;
};

// The load of a movie's debug-information file as the player's stream delivers it: the bytes go to
// the movie's debug-information loader, which hands them on when the stream ends, to the agent while
// it lasts.
class MovieDebuggerAgent::DebugInfoStream final : public PlayerLoadReceiver, public DebugInfoReceiver {
public:
    // Shares the agent's cell rather than holding the agent itself, as a running load may outlast
    // it. The loader gets this stream as its receiver, so its callbacks pass through the two
    // methods that check the cell.
    DebugInfoStream(CorePlayer* player, ScriptPlayerHandle* movie, std::shared_ptr<MovieDebuggerAgent*> agent)
        : m_agent(std::move(agent))
        , m_loader(new DebugInfoLoader(player, this, movie))
    {
    }
    // A stream dropped before its end counts as failed. After complete or fail the loader is
    // already null and this does nothing.
    ~DebugInfoStream() override { end(false); }

    void expectLength(int32_t length) override { m_total = length; }
    void append(const uint8_t* bytes, int32_t length) override
    {
        if (!m_loader || length <= 0)
            return;
        // The last argument is true only for the first bytes. With chunks of 100 and 50 it is true
        // while m_loaded is 0, then false at 100, and the total ends at 150.
        m_loader->pushData(bytes, length, m_loaded == 0);
        m_loaded += length;
    }
    bool isDone() const override { return !m_loader; }
    void complete() override { end(true); }
    void fail() override { end(false); }
    bool hasFailed() const override { return m_failed; }
    int32_t bytesLoaded() const override { return m_loaded; }
    int32_t bytesTotal() const override { return m_total; }
    void cancelLoad() override { fail(); }

    void debugInfoArrived(ScriptPlayerHandle* movie) override
    {
        // The cell holds null once the agent has gone, and the callback is then dropped.
        if (*m_agent)
            (*m_agent)->debugInfoArrived(movie);
    }
    void takeDebugInfo(const uint8_t* data, int32_t length, ScriptPlayerHandle* movie) override
    {
        if (*m_agent)
            (*m_agent)->takeDebugInfo(data, length, movie);
    }

private:
    void end(bool success)
    {
        // The member is cleared before the loader is called, so a second end, from a callback or
        // from the destructor, returns at once and the loader is finished exactly once. m_failed
        // is also set first, so hasFailed already answers correctly during the callbacks.
        DebugInfoLoader* loader = m_loader;
        if (!loader)
            return;
        m_loader = nullptr;
        m_failed = !success;
        loader->streamEnd();
        // The loader deletes itself.
        loader->loadComplete(success, 0);
    }

    std::shared_ptr<MovieDebuggerAgent*> m_agent;
    DebugInfoLoader* m_loader;
    int32_t m_loaded = 0;
    // Stays -1 until expectLength gives the size.
    int32_t m_total = -1;
    bool m_failed = false;
};

MovieDebuggerAgent::MovieDebuggerAgent(PlayerDebugger& agent)
    : m_agent(agent)
    , m_self(std::make_shared<MovieDebuggerAgent*>(this))
{
}

// Clears the shared cell first, so streams still running can no longer reach this object. Then
// each movie lets go of its debugger pointer, which would otherwise dangle.
MovieDebuggerAgent::~MovieDebuggerAgent()
{
    *m_self = nullptr;
    for (auto& [movie, record] : m_movies) {
        // The map's keys are const pointers, but recordFor enters them from non-const movies, so
        // casting the const away is well defined.
        const_cast<ScriptPlayer*>(movie)->setDebugger(nullptr);
        m_agent.removeMovie(m_agent.movieIndexOf(record.get()));
    }
}

int32_t MovieDebuggerAgent::nextModuleNumber() { return int32_t(m_agent.nextModuleId()); }

DebuggerMovie* MovieDebuggerAgent::recordOf(const ScriptPlayer& movie) const
{
    // Uses find, not the index operator, so asking about an unregistered movie does not add an
    // entry for it.
    auto found = m_movies.find(&movie);
    return found == m_movies.end() ? nullptr : found->second.get();
}

int32_t MovieDebuggerAgent::movieIndexOf(const ScriptPlayer& movie) const
{
    return m_agent.movieIndexOf(recordOf(movie));
}

// Parses into a local file first, so a rejected file returns before any table or record is
// touched. Null or empty data is not an error: the file stays empty, the loops below do nothing,
// and the movie is registered and listed without modules.
bool MovieDebuggerAgent::loadDebugInfo(const uint8_t* data, int32_t length, ScriptPlayer& movie)
{
    DebugInfoFile file;
    const bool withData = data && length > 0;
    if (withData && !readDebugInfoFile(data, size_t(length), file))
        return false;
    std::shared_ptr<MovieRecord>& record = recordFor(movie);
    record->setDebugInfoBytes(withData ? std::vector<uint8_t>(data, data + length) : std::vector<uint8_t>());
    m_notInStepSent = false;

    for (const DebugInfoFile::Script& script : file.scripts) {
        // Two numberings are in use from here on. If the file's module 1 gets agent number 7, the
        // movie's own tables (addModule, addLineOffset) keep 1 while the record lists 7.
        const uint32_t number = uint32_t(movie.getModuleNumber(int32_t(script.module)));
        movie.addModule(int32_t(script.module), record.get());
        DebuggerModule module = script;
        module.module = number;
        record->addModule(std::move(module));
    }
    for (const DebugInfoFile::LineOffset& line : file.lines)
        movie.addLineOffset(int32_t(line.module), int32_t(line.line), int32_t(line.offset));
    // The file names breakpoints by its own module ids, so each one is translated to the agent's
    // number for the record; localModule makes the opposite step when a breakpoint goes into the
    // movie's tables.
    for (const DebugInfoFile::Breakpoint& breakpoint : file.breakpoints)
        record->setBreakpoint({ record->agentModule(breakpoint.module), breakpoint.line });
    for (const DebugInfoFile::RegisterSet& set : file.registerSets) {
        auto registers = std::make_unique<DebugRegisterRecord>();
        registers->key = int32_t(set.offset);
        registers->word = int32_t(set.names.size());
        // Register numbers and names stay in the same order, the names packed into one buffer with
        // a zero after each. Registers 1 "a" and 2 "bc" give the numbers 1, 2, the characters a,
        // 0, b, c, 0, and a word of 2.
        for (const auto& [number, name] : set.names) {
            registers->registers.push_back(number);
            registers->names.insert(registers->names.end(), name.begin(), name.end());
            registers->names.push_back(0);
        }
        movie.addRegisterRecord(std::move(registers));
    }
    // A zero id counts as no id, and the movie's current one is left alone.
    if (withData && !file.id.isZero()) {
        // The step check follows the listing below.
        m_loading = true;
        movie.setDebugFileId(file.id.bytes);
        m_loading = false;
    }

    // Listing comes before the messages because they name the movie by the index it returns.
    const int32_t index = m_agent.addMovie(record);
    if (m_agent.isConnected()) {
        // movieAdded sends the same record, so the flag lets whichever of the two gets there first
        // send it, and only once.
        if (m_agent.swfLoadMessages() && !record->informationSent) {
            m_agent.sendMovieInfo(index);
            record->informationSent = true;
        }
        m_agent.sendScripts(index);
        m_agent.sendBreakpoints(index);
        m_agent.sendMessage(DebuggerMessage::BreakpointsWanted);
        checkStep();
    }
    // A movie announced to a session (or before any) makes its first script stop.
    if (m_agent.hasSession() || !m_agent.connectionTried()) {
        m_agent.setBreakReason(PlayerDebugger::kReasonPendingHalt);
        if (DebuggerHost* host = m_agent.host())
            host->setDebuggerHaltPending();
    }
    // Does nothing while this or another movie is still waiting; movieAdded tries again later.
    connectWhenAllLoaded();
    return true;
}

std::shared_ptr<MovieDebuggerAgent::MovieRecord>& MovieDebuggerAgent::recordFor(ScriptPlayer& movie)
{
    // The index operator creates an empty entry for a new movie, which is filled at once. The
    // returned reference stays valid while other movies come and go, since map nodes do not move,
    // but not after this movie's own entry is erased.
    std::shared_ptr<MovieRecord>& record = m_movies[&movie];
    if (!record)
        record = std::make_shared<MovieRecord>(movie);
    movie.setDebugger(this);
    return record;
}

bool MovieDebuggerAgent::requestDebugInfo(ScriptPlayer& movie, SecurityContext* context)
{
    CorePlayer* player = movie.player();
    const char* url = movie.url().url();
    // A movie already waiting is turned down, so it never has two requests running.
    if (!player || !url || !*url || m_waiting.count(&movie))
        return false;
    recordFor(movie);
    // Must come before the request, because the stream can report its arrival before loadSideFile
    // returns; entered afterwards, the movie would wait for an arrival already past and hold back
    // the connection.
    m_waiting.insert(&movie);
    auto stream = std::make_unique<DebugInfoStream>(player, movie.handle(), m_self);
    if (!player->loadSideFile(debugInfoUrl(url), std::move(stream), context)) {
        // The stream that never started let go of its loader, which reported the arrival.
        m_waiting.erase(&movie);
        return false;
    }
    return true;
}

void MovieDebuggerAgent::debugInfoArrived(ScriptPlayerHandle* handle)
{
    // A handle without a movie has nothing to erase here, as movieRemoved takes a movie out of the
    // set itself.
    if (!handle || !handle->movie)
        return;
    m_waiting.erase(handle->movie);
}

void MovieDebuggerAgent::movieAdded(ScriptPlayer& movie)
{
    if (!recordOf(movie))
        return;
    // The entry is known to exist, so the index operator adds nothing here.
    std::shared_ptr<MovieRecord>& record = m_movies[&movie];
    const int32_t index = m_agent.addMovie(record);
    if (m_agent.isConnected() && m_agent.swfLoadMessages() && !record->informationSent) {
        m_agent.sendMovieInfo(index);
        record->informationSent = true;
    }
    if (m_agent.hasSession() || !m_waiting.empty())
        return;
    // Without a password connectWhenAllLoaded would refuse, so the player is resumed instead of
    // being left to wait for a debugger.
    if (!m_agent.hasPassword()) {
        if (DebuggerHost* host = m_agent.host())
            host->resumeFromDebugger();
        return;
    }
    if (!movie.isBytecodeContent())
        connectWhenAllLoaded();
}

bool MovieDebuggerAgent::connectWhenAllLoaded()
{
    // One attempt is enough: once a connection has been tried, this does not start another.
    if (m_agent.hasSession() || m_agent.connectionTried() || !m_waiting.empty() || !m_agent.hasPassword())
        return false;
    return m_agent.connect(false);
}

void MovieDebuggerAgent::movieRemoved(ScriptPlayer& movie)
{
    // Returning here skips no waiting entry, since requestDebugInfo registers a movie before it
    // marks it as waiting.
    auto found = m_movies.find(&movie);
    if (found == m_movies.end())
        return;
    // This copy keeps the record alive through its removal from the agent's list and from the map.
    std::shared_ptr<MovieRecord> record = found->second;
    if (m_agent.isConnected()) {
        DataRecorder body;
        for (const DebuggerModule& module : record->modules()) {
            body.clear();
            body.putInt(module.module);
            m_agent.sendMessage(DebuggerMessage::ScriptRemoved, &body);
        }
        body.clear();
        // The count goes first, then one packed word per breakpoint; a movie with none still sends
        // a count of 0.
        body.putInt(uint32_t(record->breakpoints().size()));
        for (DebuggerLocation at : record->breakpoints())
            body.putInt(DebuggerLocation::narrowWord(at));
        m_agent.sendMessage(DebuggerMessage::BreakpointsRemoved, &body);
    }
    m_agent.removeMovie(m_agent.movieIndexOf(record.get()));
    movie.setDebugger(nullptr);
    m_movies.erase(found);
    // A removed movie left in this set would keep it from becoming empty and so block the
    // connection.
    m_waiting.erase(&movie);
}

void MovieDebuggerAgent::debugFileIdSet(ScriptPlayer&)
{
    // loadDebugInfo raises the flag while it sets the id, because its own check must come after
    // the movie is listed. An id set at another time is checked at once.
    if (!m_loading)
        checkStep();
}

void MovieDebuggerAgent::checkStep()
{
    // Returns without marking anything as sent while disconnected, so a mismatch that exists
    // before the connection can still be reported after it.
    if (m_notInStepSent || !m_agent.isConnected())
        return;
    for (const auto& [movie, record] : m_movies) {
        // The first mismatch settles it, as the message carries no movie.
        if (!movie->debugIdsMatch()) {
            m_notInStepSent = true;
            m_agent.sendMessage(DebuggerMessage::NotInStep);
            return;
        }
    }
}

void MovieDebuggerAgent::takeDebugInfo(const uint8_t* data, int32_t length, ScriptPlayerHandle* handle)
{
    // The movie may have gone while its file was loading, which leaves the handle without one. A
    // file that loadDebugInfo rejects is simply ignored, and the movie stays registered.
    if (handle && handle->movie)
        loadDebugInfo(data, length, *handle->movie);
}

ScriptPlayer* MovieDebuggerAgent::movieStoppedIn() const
{
    // The agent's value is only compared with the records and never dereferenced, so one that
    // matches no registered movie just gives null.
    const void* stopped = m_agent.movieStoppedIn();
    if (!stopped)
        return nullptr;
    for (const auto& entry : m_movies) {
        if (entry.second && entry.second->isMovie(stopped))
            return &entry.second->movie();
    }
    return nullptr;
}

bool MovieDebuggerAgent::frameAt(int32_t depth, Frame& out)
{
    ScriptPlayer* movie = movieStoppedIn();
    DebuggerStops::FrameRegisters frame;
    // On false, out keeps what the caller had in it.
    if (!movie || !DebuggerStops::frameAt(*movie, depth, frame))
        return false;
    out = Frame();
    out.activation = frame.scope;
    CorePlayer* player = movie->player();
    ClassicPlayer* classic = player ? player->classicPlayer() : nullptr;
    // A null activation never counts as global, even if the lookup were to give null too.
    out.global = out.activation && classic && out.activation == getGlobalObject(*classic, false);
    for (const auto& named : frame.registers)
        out.registers.push_back({ named.name, named.slot, named.parameter });
    out.parameterCount = frame.parameterCount;
    return true;
}

bool MovieDebuggerAgent::breakPosition(DebuggerHost::BreakPosition& out)
{
    ScriptPlayer* movie = movieStoppedIn();
    if (!movie)
        return false;
    out = DebuggerHost::BreakPosition();
    const int32_t index = movieIndexOf(*movie);
    // The index has to fit 16 bits, and 0xFFFF itself is excluded; otherwise the field keeps its
    // default.
    if (index >= 0 && index < 0xFFFF)
        out.movieIndex = uint16_t(index);
    // Bytecode content reports only its movie index; the offset and lines keep their defaults, yet
    // the call succeeds.
    if (movie->isBytecodeContent())
        return true;
    out.offset = movie->debugInfo().stopOffset;
    out.lineBefore = movie->findNearestOffset(out.offset, 0);
    out.lineAfter = movie->findNearestOffset(out.offset, 1);
    return true;
}

void* MovieDebuggerAgent::variableTimeline()
{
    ScriptPlayer* movie = movieStoppedIn();
    return movie ? static_cast<void*>(movie->rootObject()) : nullptr;
}

SecurityContext* MovieDebuggerAgent::variableContext()
{
    ScriptPlayer* movie = movieStoppedIn();
    CorePlayer* player = movie ? movie->player() : nullptr;
    if (!player)
        return nullptr;
    // Takes the first context whose script player is the stopped movie, and gives null when there
    // is none.
    for (SecurityContext* context : player->securityContexts().contexts()) {
        if (context && context->getScriptPlayer() == movie)
            return context;
    }
    return nullptr;
}

namespace {

// The deepest nesting of display nodes the hello's walk follows.
constexpr int32_t kMaxTreeDepth = 256;

// The node's clips and movie roots placed, its children's subtrees, then its script members; the walk
// keeps to the display list's nesting limit.
void reportDisplayTree(
    ClassicPlayer& classic, PlayerDebugger& agent, ClassicDebuggerInspector& inspector, SObject* node, int32_t depth)
{
    // The root is at depth 0, so nodes at depth 256 are still reported and those at 257 are cut
    // off with their subtrees.
    if (!node || depth > kMaxTreeDepth)
        return;
    // A clip is announced before the walk enters its children, so the debugger hears of a parent
    // first.
    if (node->kind() == SCharacter::kSprite || node->kind() == SCharacter::kMovieRoot)
        inspector.reportPlacedClip(agent, clipPeerOf(classic, node, true), TargetPath::of(node, '/', nullptr, false));
    for (SObject* child = node->firstChild(); child; child = child->nextSibling())
        reportDisplayTree(classic, agent, inspector, child, depth + 1);
    // Runs for nodes of every kind, including those not announced as placed above.
    inspector.reportMembers(agent, clipPeerOf(classic, node, false));
}

} // namespace

namespace {

// The older model of the node's player when that player has no bytecode VM core (null otherwise).
ClassicPlayer* reportingModel(const SObject* node)
{
    ScriptPlayer* movie = node ? node->movie() : nullptr;
    CorePlayer* player = movie ? movie->player() : nullptr;
    // Null for a player with a script host, which makes clipPlaced and clipRemoved do nothing for
    // its clips.
    return player && !player->scriptHost() ? player->existingClassicPlayer() : nullptr;
}

} // namespace

void MovieDebuggerAgent::clipPlaced(SObject* node)
{
    ClassicPlayer* classic = reportingModel(node);
    if (!classic || !m_inspector || !m_agent.isConnected())
        return;
    m_inspector->reportPlacedClip(m_agent, clipPeerOf(*classic, node, true), TargetPath::of(node, '/', nullptr, false));
}

void MovieDebuggerAgent::clipRemoved(SObject* node)
{
    ClassicPlayer* classic = reportingModel(node);
    if (!classic || !m_inspector || !m_agent.isConnected())
        return;
    const int32_t kind = node->kind();
    // Movie copies and edit text are let through here too, although clipPlaced has no such filter
    // and the tree walk announces only sprites and movie roots.
    if (kind != SCharacter::kMovieCopy && kind != SCharacter::kMovieRoot && kind != SCharacter::kSprite
        && kind != SCharacter::kEditText)
        return;
    // A node without a peer has no debugger id, so there is nothing to report or to take from the
    // table.
    if (ScriptObject* peer = clipPeerOf(*classic, node, false)) {
        // The same id goes to the debugger and to the inspector's table, which keeps the two in
        // agreement about which objects exist.
        m_agent.reportRemovedObject(uint32_t(peer->debuggerId()));
        m_inspector->removeObject(peer->debuggerId());
    }
}

// Walks every registered movie, not just the one stopped in, and reports to the inspector passed
// in rather than to m_inspector. Movies without a classic player or a root object are passed over.
void MovieDebuggerAgent::reportDisplayTrees(PlayerDebugger& agent, ClassicDebuggerInspector& inspector)
{
    for (const auto& entry : m_movies) {
        ScriptPlayer* movie = entry.second ? &entry.second->movie() : nullptr;
        CorePlayer* player = movie ? movie->player() : nullptr;
        ClassicPlayer* classic = player ? player->classicPlayer() : nullptr;
        if (classic && movie->rootObject())
            reportDisplayTree(*classic, agent, inspector, movie->rootObject(), 0);
    }
}

} // namespace tapestry
