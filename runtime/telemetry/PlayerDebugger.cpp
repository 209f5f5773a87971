#include "runtime/telemetry/PlayerDebugger.h"

#include "runtime/net/XmlTokenizer.h"
#include "runtime/telemetry/DebuggerConnection.h"
#include "runtime/telemetry/DebuggerStopReport.h"

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <strings.h>
#include <thread>

namespace tapestry {

namespace {

bool optionIs(const std::string& name, const char* option) { return strcasecmp(name.c_str(), option) == 0; }

bool optionTruth(const std::string& value)
{
    return optionIs(value, "on") || optionIs(value, "1") || optionIs(value, "true");
}

const char* truthText(bool value) { return value ? "true" : "false"; }

} // namespace

int32_t debuggerListenPort(int32_t configured) { return configured == 0 ? 7936 : configured; }

PlayerDebugger::PlayerDebugger() = default;

PlayerDebugger::~PlayerDebugger()
{
    if (m_agent)
        m_agent->removeIsolate(m_isolateId);
}

bool PlayerDebugger::isConnected() const { return m_agent && m_agent->remote().state() == NetworkSocket::Connected; }

void PlayerDebugger::attach(DebuggerHost* host, std::shared_ptr<PlayerDebuggerAgent> agent)
{
    if (m_agent)
        m_agent->removeIsolate(m_isolateId);
    m_host = host;
    m_agent = std::move(agent);
    m_isolateId = m_agent ? m_agent->addIsolate(this, host && host->isPrimordialPlayer()) : 0;
}

void PlayerDebugger::setCollector(tbgc::GC* collector)
{
    m_queue.setCollector(collector);
    if (m_agent && isPrimordial())
        m_agent->remote().setCollector(collector);
}

bool PlayerDebugger::isPrimordial() const { return m_agent && m_agent->primordialIsolate() == m_isolateId; }

void PlayerDebugger::setPassword(const char* text)
{
    if (!m_host || !m_agent || m_connectionTried)
        return;
    setLocalConnectAllowed(true);
    const std::string password = text ? text : "";
    if (m_password && *m_password == password)
        return;
    m_password = password;
    m_host->enableVmDebugging();
    if (m_host->debuggerSupportEnabled() && !m_connectionActive)
        connect(!m_host->debuggerConnectionSettings().dontShow);
}

bool PlayerDebugger::connect(bool allowPrompt)
{
    if (!m_host || !m_agent || m_connectionActive || (m_connectionTried && !allowPrompt))
        return false;
    m_connectionTried = true;
    bool connected = m_agent->isConnected();
    const DebuggerHost::ConnectionSettings settings = m_host->debuggerConnectionSettings();
    const bool primordial = isPrimordial();
    if (primordial && !connected) {
        if (!m_password)
            return false;
        if (settings.listenForConnection) {
            m_outgoingAllowed = false;
            connectAccepted("127.0.0.1", settings.port);
        } else if (m_outgoingAllowed) {
            m_outgoingAllowed = false;
            if (settings.localhost) {
                connectTo("localhost", settings.outgoingPort);
            } else if (!settings.machine.empty()) {
                connectTo(settings.machine, settings.outgoingPort);
                for (int32_t attempt = 1; attempt < kOutgoingAttempts && !m_agent->isConnected(); ++attempt) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(kAttemptPauseMs));
                    connectTo(settings.machine, settings.outgoingPort);
                }
            }
        }
        connected = m_agent->isConnected();
        // Only the primordial player has a socket of its own to prompt for.
        if (!connected && (allowPrompt || !settings.dontShow) && PlayerDebuggerAgent::promptLoops() == 0) {
            ++PlayerDebuggerAgent::promptLoops();
            while (std::optional<std::string> host = m_host->promptForDebuggerHost()) {
                connectTo(*host, settings.outgoingPort);
                if (m_agent->isConnected())
                    break;
                m_promptRetry = true;
            }
            --PlayerDebuggerAgent::promptLoops();
            connected = m_agent->isConnected();
        }
    }
    setFocus(0);
    m_lastMenuState = 0;
    m_lastMenuItems = 0;
    if (connected) {
        if (!primordial) {
            m_connectionActive = true;
            if (m_agent->isConcurrent()) {
                sendHello();
                m_agent->applyStoredOptions(*this);
            }
        }
        announceNewMovies();
        if (!m_host->isInsideDebugger())
            m_host->setDebuggerHaltPending();
        return true;
    }
    m_acknowledgementOutstanding = false;
    m_host->resumeFromDebugger();
    if (primordial)
        m_agent->remote().close();
    return false;
}

void PlayerDebugger::connectTo(const std::string& host, int32_t port)
{
    ++m_connectionAttempts;
    RemoteDebugger& remote = m_agent->remote();
    if (!remote.startConnectionThread(&m_queue, -1))
        return;
    m_connectionActive = true;
    processEvents();
    if (!remote.connect(host, port)) {
        endSession(false);
        return;
    }
    m_connectResultSeen = false;
    while (!m_connectResultSeen && m_connectionActive) {
        remote.pollSession();
        processEvents();
        if (!m_connectResultSeen)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void PlayerDebugger::connectAccepted(const std::string& host, int32_t port)
{
    m_connectionActive = false;
    const int descriptor = m_host->acceptDebuggerConnection(host, port);
    if (descriptor != -1 && m_agent->remote().startConnectionThread(&m_queue, descriptor)) {
        m_connectionActive = true;
        processEvents();
    }
}

void PlayerDebugger::flushMessage()
{
    if (m_connectionActive && m_agent && (isPrimordial() || m_agent->isConcurrent())) {
        m_agent->remote().send(m_isolateId, m_out.data(), m_out.length());
        m_agent->remote().flush();
        m_sentSinceRequest = true;
    }
    m_out.clear();
}

void PlayerDebugger::sendMessage(DebuggerMessage id, const DataRecorder* body)
{
    putFrame(m_out, uint32_t(id), body ? body->data() : nullptr, body ? body->length() : 0);
    flushMessage();
}

void PlayerDebugger::close(bool final)
{
    if (!m_agent)
        return;
    const bool primordial = isPrimordial();
    const bool connected = isConnected();
    if (primordial) {
        if (connected)
            putFrame(m_out, uint32_t(DebuggerMessage::PlayerExit), nullptr, 0);
    } else {
        DataRecorder body;
        if (connected) {
            body.putInt(m_isolateId);
            putFrame(m_out, uint32_t(DebuggerMessage::IsolateExited), body.data(), body.length());
        }
        const uint32_t primordialId = m_agent->primordialIsolate();
        if (m_agent->activeIsolate() == m_isolateId && primordialId) {
            m_agent->setActiveIsolate(primordialId);
            if (connected) {
                body.clear();
                body.putInt(primordialId);
                body.putByte(1);
                putFrame(m_out, uint32_t(DebuggerMessage::ActiveIsolate), body.data(), body.length());
            }
        }
        m_agent->removeIsolate(m_isolateId);
    }
    flushMessage();
    if (primordial && final)
        m_agent->remote().close();
    m_acknowledgementOutstanding = false;
    if (m_host)
        m_host->resumeFromDebugger();
    m_connectionActive = false;
}

void PlayerDebugger::endSession(bool terminate)
{
    if (m_agent && isPrimordial())
        m_agent->remote().close();
    m_connectionActive = false;
    m_acknowledgementOutstanding = false;
    if (m_host) {
        m_host->resumeFromDebugger();
        if (terminate)
            m_host->exitApplication(0);
    }
}

void PlayerDebugger::processEvents()
{
    while (std::unique_ptr<DebuggerQueueMessage> event = m_queue.tryPop()) {
        switch (event->kind) {
        case DebuggerQueueMessage::Command:
            handleCommand(event->data.data(), event->data.size());
            break;
        case DebuggerQueueMessage::Disconnect:
            if (m_agent)
                m_agent->setConnected(false);
            endSession(false);
            break;
        case DebuggerQueueMessage::Status:
            m_connectResultSeen = true;
            if (event->value != 0) {
                endSession(false);
            } else {
                if (m_agent)
                    m_agent->setConnected(true);
                sendHello();
            }
            break;
        }
    }
}

bool PlayerDebugger::poll()
{
    processEvents();
    if (m_promptRetry) {
        m_promptRetry = false;
        if (m_host)
            m_host->onDebuggerPromptRetry();
    }
    sendMenuState();
    sendFocusProperties();
    return isConnected() && m_acknowledgementOutstanding;
}

void PlayerDebugger::setFocus(uint32_t object)
{
    m_focusObject = object;
    for (std::optional<std::string>& sent : m_focusSent)
        sent.reset();
}

void PlayerDebugger::sendFocusProperties()
{
    if (!isConnected() || !m_focusObject || !m_host)
        return;
    for (int32_t index = 0; index < kFocusPropertyCount; ++index) {
        std::string text;
        if (!m_host->focusPropertyText(m_focusObject, index, text) || m_focusSent[size_t(index)] == text)
            continue;
        m_focusSent[size_t(index)] = text;
        DataRecorder body;
        body.putInt(m_focusObject);
        body.putShort(uint16_t(index));
        body.putCString(text);
        sendMessage(DebuggerMessage::PropertyValue, &body);
    }
}

void PlayerDebugger::sendMenuState()
{
    uint32_t items = 0;
    uint32_t state = 0;
    DebuggerHost::MenuInputs in;
    if (m_host && m_host->debuggerMenuInputs(in)) {
        const uint32_t base = in.zoomRectangle ? 0x107F : 0x107D;
        items = ((base | (in.frameCount > 1 ? 0x180 : 0) | (in.movieFlagBit4 ? 0x400 : 0)) ^ 0x400)
            | (in.currentFrame > 0 ? 0xA00 : 0);
        if (!in.zoomRectangle && in.zoomScaleMode != 3)
            state |= 8;
        if (in.zoomScaleMode == 3)
            state |= 4;
        if (in.qualityMode == 2)
            state |= 0x40;
        else if (in.qualityMode == 1)
            state |= 0x20;
        else if (in.qualityMode == 0)
            state |= 0x10;
        if (in.playing)
            state |= 0x80;
        if (in.looping)
            state |= 0x100;
    }
    if (items == m_lastMenuItems && state == m_lastMenuState)
        return;
    m_lastMenuItems = items;
    m_lastMenuState = state;
    if (!isConnected())
        return;
    DataRecorder body;
    body.putInt(items);
    body.putInt(state);
    sendMessage(DebuggerMessage::MenuState, &body);
}

void PlayerDebugger::pollIdle()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    processEvents();
}

int32_t PlayerDebugger::addMovie(std::shared_ptr<DebuggerMovie> movie)
{
    const int32_t known = movieIndexOf(movie.get());
    if (known >= 0 || !movie)
        return known;
    m_movies.push_back(std::move(movie));
    return movieCount() - 1;
}

void PlayerDebugger::resetStepState()
{
    for (const std::shared_ptr<DebuggerMovie>& movie : m_movies) {
        if (movie)
            movie->setStepMode(3);
    }
    m_movieStoppedIn = nullptr;
    setBreakReason(kReasonNone);
}

void PlayerDebugger::removeMovie(int32_t index)
{
    if (index >= 0 && index < movieCount())
        m_movies[size_t(index)].reset();
}

DebuggerMovie* PlayerDebugger::movieAt(int32_t index) const
{
    return index >= 0 && index < movieCount() ? m_movies[size_t(index)].get() : nullptr;
}

int32_t PlayerDebugger::movieIndexOf(const DebuggerMovie* movie) const
{
    for (size_t i = 0; i < m_movies.size(); ++i) {
        if (movie && m_movies[i].get() == movie)
            return int32_t(i);
    }
    return -1;
}

void PlayerDebugger::sendScripts(int32_t index, size_t firstModule)
{
    DebuggerMovie* movie = movieAt(index);
    if (!movie)
        return;
    DataRecorder body;
    body.putInt(uint32_t(movie->modules().size()));
    body.putInt(uint32_t(index));
    sendMessage(DebuggerMessage::ScriptCount, &body);
    for (size_t i = firstModule; i < movie->modules().size(); ++i) {
        const DebuggerModule& module = movie->modules()[i];
        body.clear();
        body.putInt(module.module);
        body.putInt(module.bitmap);
        body.putCString(module.name);
        body.putCString(module.text);
        body.putInt(uint32_t(index));
        sendMessage(DebuggerMessage::Script, &body);
    }
}

void PlayerDebugger::sendBreakpoints(int32_t index)
{
    DebuggerMovie* movie = movieAt(index);
    if (!movie)
        return;
    DataRecorder body;
    body.putInt(uint32_t(movie->breakpoints().size()));
    for (DebuggerLocation at : movie->breakpoints())
        putLocation(body, at, m_wideLineDebugger);
    sendMessage(DebuggerMessage::BreakpointsSet, &body);
}

void PlayerDebugger::putMovieInfo(DataRecorder& out, int32_t index) const
{
    out.putInt(uint32_t(index));
    const DebuggerMovie* movie = movieAt(index);
    // The record names a movie by its index plus one (never an address); a slot whose movie left the
    // list ends its record with 0.
    out.putInt(movie ? uint32_t(index) + 1 : 0);
    if (!movie)
        return;
    const DebuggerMovie::Information information = movie->information();
    const std::vector<uint8_t>* file = movie->movieFileBytes();
    out.putByte(movie->debugInfoBytes().empty() ? 1 : 0);
    out.putByte(information.flag);
    out.putShort(0);
    out.putInt(file ? uint32_t(file->size()) : 0);
    out.putInt(uint32_t(movie->debugInfoBytes().size()));
    for (uint32_t counter : information.counters)
        out.putInt(counter);
    out.putInt(information.port);
    out.putCString(information.path);
    out.putCString(information.url);
    out.putCString(information.host);
    out.putInt(uint32_t(movie->modules().size()));
    for (const DebuggerModule& module : movie->modules()) {
        out.putInt(module.module);
        out.putInt(module.module);
    }
}

void PlayerDebugger::sendMovieInfo(int32_t index)
{
    DataRecorder body;
    if (index == 0xFFFF) {
        body.putShort(uint16_t(movieCount()));
        for (int32_t i = 0; i < movieCount(); ++i)
            putMovieInfo(body, i);
    } else {
        body.putShort(1);
        putMovieInfo(body, index);
    }
    sendMessage(DebuggerMessage::MovieInformation, &body);
}

void PlayerDebugger::sendStopReport(const void* movie, const DebugLineRecord* line, int32_t thisId,
    const std::string& callStack, const FrameReport* frames, int32_t count, int32_t)
{
    // A line key holds the line in its high 16 bits and the module in the low ones, the module
    // numbered as the movie's debug-information file numbers it: the wire gives the agent's.
    const DebuggerMovie* owner = nullptr;
    for (const std::shared_ptr<DebuggerMovie>& each : m_movies) {
        if (each && each->isMovie(movie)) {
            owner = each.get();
            break;
        }
    }
    auto location = [owner](int32_t lineKey) {
        const uint32_t module = uint32_t(lineKey) & 0xffff;
        return DebuggerLocation { owner ? owner->agentModuleOf(module) : module, uint32_t(lineKey) >> 16 };
    };
    std::vector<BreakFrame> list;
    for (const FrameReport* frame = frames; frame && int32_t(list.size()) < count; frame = frame->next)
        list.push_back({ location(frame->lineKey), uint32_t(frame->thisId), frame->description });
    reportBreak(movie, line ? location(line->lineKey) : DebuggerLocation(), uint32_t(thisId), callStack, list);
}

void PlayerDebugger::reportBreak(const void* movie, DebuggerLocation at, uint32_t thisId, const std::string& stackText,
    const std::vector<BreakFrame>& frames)
{
    m_movieStoppedIn = movie;
    if (!isConnected())
        return;
    DataRecorder body;
    putLocation(body, at, m_wideLineDebugger);
    body.putInt(thisId);
    body.putCString(stackText);
    sendMessage(DebuggerMessage::StoppedAt, &body);

    body.clear();
    putLocation(body, at, m_wideLineDebugger);
    body.putInt(uint32_t(frames.size()));
    for (const BreakFrame& frame : frames) {
        putLocation(body, frame.at, m_wideLineDebugger);
        body.putInt(frame.thisId);
        body.putCString(frame.text);
    }
    sendMessage(DebuggerMessage::StoppedWithFrames, &body);
}

void PlayerDebugger::reportMemberValue(
    uint32_t parentId, const std::string& name, const MemberValue& value, uint32_t attributes)
{
    if (!isConnected() || (m_squelch && name != "$version") || ((attributes & 1) && !m_enumerateOverride))
        return;
    DataRecorder body;
    body.putInt(parentId);
    body.putCString(name);
    body.putShort(uint16_t(value.type));
    body.putInt(attributes);
    switch (value.type) {
    case DebuggerValueType::Number:
        body.putDouble(value.number);
        break;
    case DebuggerValueType::Boolean:
        body.putByte(value.boolean ? 1 : 0);
        break;
    case DebuggerValueType::Null:
    case DebuggerValueType::Undefined:
        break;
    case DebuggerValueType::Object:
    case DebuggerValueType::MovieClip:
        body.putInt(value.objectId);
        break;
    default:
        body.putCString(value.text);
        sendMessage(DebuggerMessage::MemberText, &body);
        return;
    }
    sendMessage(DebuggerMessage::MemberTyped, &body);
}

void PlayerDebugger::reportMemberDeleted(uint32_t parentId, const std::string& name)
{
    if (!isConnected() || m_squelch)
        return;
    DataRecorder body;
    body.putInt(parentId);
    body.putCString(name);
    sendMessage(DebuggerMessage::MemberDeleted, &body);
}

void PlayerDebugger::reportNewObject(uint32_t id)
{
    if (!isConnected() || m_squelch || (m_host && !m_host->debuggerSupportEnabled()))
        return;
    DataRecorder body;
    body.putInt(id);
    sendMessage(DebuggerMessage::ObjectCreated, &body);
}

void PlayerDebugger::reportRemovedObject(uint32_t id)
{
    if (!isConnected() || m_squelch)
        return;
    DataRecorder body;
    body.putInt(id);
    sendMessage(DebuggerMessage::ObjectRemoved, &body);
}

void PlayerDebugger::reportPlacedClip(uint32_t id, const std::string& targetPath)
{
    if (!isConnected())
        return;
    DataRecorder body;
    body.putInt(id);
    body.putCString(targetPath);
    sendMessage(DebuggerMessage::ObjectPlaced, &body);
}

void PlayerDebugger::trace(const std::string& text)
{
    if (!isConnected())
        return;
    DataRecorder body;
    body.putCString(text);
    sendMessage(DebuggerMessage::Trace, &body);
}

void PlayerDebugger::traceFormatted(int32_t messageId, const std::vector<std::string>& arguments)
{
    if (!isConnected() || !m_host)
        return;
    const std::string format = m_host->debuggerMessageText(messageId);
    std::string text;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] >= '1' && format[i + 1] <= '9') {
            const size_t index = size_t(format[i + 1] - '1');
            if (index < arguments.size())
                text += arguments[index];
            ++i;
        } else {
            text += format[i];
        }
    }
    trace(text);
}

void PlayerDebugger::handleXmlCommand(const std::string& text)
{
    XmlTokenizer tokenizer;
    tokenizer.setInput(text, 10, false, true);
    XmlToken element;
    if (tokenizer.read(element) != kXmlToken || element.type != XmlToken::kTag)
        return;
    const std::string& name = element.text;
    auto is = [&name](const char* tag) { return optionIs(name, tag); };
    auto playback = [this](uint32_t command, const std::string& argument) {
        if (m_host)
            m_host->runPlaybackCommand(command, argument);
    };
    const char* object = element.attribute("OBJECT");
    const uint32_t objectId = object ? uint32_t(std::strtoul(object, nullptr, 10)) : 0;
    if (is("EXIT")) {
        endSession(false);
    } else if (is("ZOOMIN") || is("ZOOM100") || is("ZOOMOUT") || is("HOME")) {
        playback(is("ZOOMIN") ? 0 : is("ZOOM100") ? 2 : is("ZOOMOUT") ? 1 : 3, std::string());
    } else if (is("FORWARD") || is("BACK") || is("REWIND")) {
        playback(is("FORWARD") ? 8 : is("BACK") ? 9 : 7, std::string());
    } else if (is("TOGGLE")) {
        const char* id = element.attribute("ID");
        if (id && optionIs(id, "PLAY"))
            playback(5, std::string());
        else if (id && optionIs(id, "LOOP"))
            playback(6, std::string());
        else if (id && optionIs(id, "HIGHQUALITY") && m_host)
            m_host->toggleHighQuality();
    } else if (is("SETQUALITY")) {
        if (const char* value = element.attribute("VALUE"))
            playback(4, value);
    } else if (is("SETVARIABLE")) {
        const char* variable = element.attribute("NAME");
        const char* value = element.attribute("VALUE");
        const char* type = element.attribute("TYPE");
        if (variable && value && type && m_inspector) {
            const bool wasInCall = m_inDebuggerCall;
            m_inDebuggerCall = true;
            m_inspector->setMember(objectId, variable, type, value);
            m_inDebuggerCall = wasInCall;
        }
    } else if (is("SETFOCUS")) {
        setFocus(objectId);
        sendFocusProperties();
    } else if (is("SETPROPERTY")) {
        const char* index = element.attribute("ID");
        const char* value = element.attribute("VALUE");
        const char* type = element.attribute("TYPE");
        if (index && value && type && m_host) {
            m_host->setFocusDisplayProperty(m_focusObject, uint16_t(std::strtoul(index, nullptr, 10)), type, value);
            sendFocusProperties();
        }
    }
    // PRINT does nothing.
}

void PlayerDebugger::reportScriptWarning(
    int32_t kind, const std::string& text, const std::string* basePath, const std::vector<uint8_t>* extra)
{
    if (!m_connectionActive || kind < TargetNotFound || kind > ConsoleError)
        return;
    if (kind == ConsoleError && !m_consoleErrors)
        return;
    static const DebuggerMessage messages[] = { DebuggerMessage::TargetNotFound, DebuggerMessage::CallDepthLimit,
        DebuggerMessage::WarningKind2, DebuggerMessage::PrototypeChainLimit, DebuggerMessage::UrlNotOpened,
        DebuggerMessage::Exception, DebuggerMessage::WarningKind6, DebuggerMessage::WarningKind7,
        DebuggerMessage::WarningKind8, DebuggerMessage::ConsoleError };
    DataRecorder body;
    switch (kind) {
    case TargetNotFound:
        body.putCString("Target not found: Target=\"" + text + "\" Base=\"" + (basePath ? *basePath : "?") + "\"");
        break;
    case UrlNotOpened:
        body.putCString(text);
        break;
    case ScriptException:
        body.putInt(0);
        body.putCString(text);
        if (extra) {
            body.putByte(1);
            body.putBytes(extra->data(), int32_t(extra->size()));
        } else {
            body.putByte(0);
        }
        break;
    case WarningSix:
    case WarningSeven:
        body.putInt(0);
        break;
    case ConsoleError: {
        size_t end = text.size();
        while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n'))
            --end;
        body.putCString(text.substr(0, end));
        break;
    }
    default:
        break;
    }
    sendMessage(messages[kind], &body);
    if (m_breakOnFault && !m_inDebuggerCall) {
        setBreakReason(kReasonFault);
        setHaltRequested(true);
        if (kind != UrlNotOpened && kind != WarningSix && m_host)
            m_host->suspendForFault();
    }
}

void PlayerDebugger::requestAcknowledge()
{
    if (!isConnected() || m_acknowledgementOutstanding || !m_sentSinceRequest)
        return;
    m_acknowledgementOutstanding = true;
    sendMessage(DebuggerMessage::AcknowledgementWanted);
    m_sentSinceRequest = false;
}

void PlayerDebugger::sendHello()
{
    DataRecorder body;
    body.putInt(uint32_t(m_host ? m_host->debuggerContentVersion() : 0));
    body.putByte(4);
    sendMessage(DebuggerMessage::Version, &body);
    if (m_agent && m_agent->isConcurrent()) {
        body.clear();
        body.putInt(m_isolateId);
        sendMessage(DebuggerMessage::IsolateCreated, &body);
    }
    body.clear();
    body.putCString("movie");
    body.putCString(m_host ? m_host->debuggerRootMovieUrl() : std::string());
    sendMessage(DebuggerMessage::MovieAttribute, &body);
    if (m_password) {
        body.clear();
        body.putCString("password");
        body.putCString(*m_password);
        sendMessage(DebuggerMessage::MovieAttribute, &body);
    }
    sendHelloMovies();
    for (int32_t index = 0; index < movieCount(); ++index)
        sendScripts(index);
    for (int32_t index = 0; index < movieCount(); ++index)
        sendBreakpoints(index);
    sendMessage(DebuggerMessage::BreakpointsWanted);
}

std::string PlayerDebugger::optionValue(const std::string& name)
{
    const struct {
        const char* name;
        bool value;
    } flags[] = {
        { "break_on_fault", m_breakOnFault },
        { "enumerate_override", m_enumerateOverride },
        { "swf_load_messages", m_swfLoadMessages },
        { "notify_on_failure", m_notifyOnFailure },
        { "invoke_setters", m_invokeSetters },
        { "console_errors", m_consoleErrors },
        { "wide_line_debugger", m_wideLineDebugger },
        { "concurrent_debugger", m_agent && m_agent->isConcurrent() },
        { "can_call_functions", true },
        { "can_set_watchpoints", true },
        { "can_break_on_all_exceptions", true },
        { "wide_line_player", true },
        { "concurrent_player", true },
    };
    for (const auto& flag : flags) {
        if (optionIs(name, flag.name))
            return truthText(flag.value);
    }
    if (optionIs(name, "script_timeout"))
        return std::to_string(m_host ? m_host->scriptTimeLimitMs() : 0);
    if (optionIs(name, "disable_script_stuck"))
        return truthText(m_host && m_host->scriptStuckDisabled());
    if (optionIs(name, "disable_script_stuck_dialog"))
        return truthText(m_host && m_host->scriptStuckDialogDisabled());
    if (optionIs(name, "can_terminate"))
        return truthText(m_host && m_host->hasApplicationRuntime());
    if (m_inspector) {
        std::string text = m_inspector->optionValue(name);
        if (!text.empty())
            return text;
    }
    // Without the bytecode VM's debugger its time limits read 0.
    if (optionIs(name, "getter_timeout") || optionIs(name, "setter_timeout"))
        return "0";
    return "undefined";
}

void PlayerDebugger::applyOption(const std::string& name, const std::string& value)
{
    const bool truth = optionTruth(value);
    bool* const flags[] = { &m_breakOnFault, &m_enumerateOverride, &m_swfLoadMessages, &m_notifyOnFailure,
        &m_invokeSetters, &m_consoleErrors, &m_wideLineDebugger };
    const char* const names[] = { "break_on_fault", "enumerate_override", "swf_load_messages", "notify_on_failure",
        "invoke_setters", "console_errors", "wide_line_debugger" };
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        if (optionIs(name, names[i])) {
            *flags[i] = truth;
            return;
        }
    }
    if (optionIs(name, "concurrent_debugger") && m_agent)
        m_agent->setConcurrent(truth);
    if (m_inspector && m_inspector->applyOption(name, value))
        return;
    if (!m_host)
        return;
    if (optionIs(name, "script_timeout")) {
        const long ms = std::strtol(value.c_str(), nullptr, 10);
        m_host->setScriptTimeLimitMs(ms < 1 || ms > INT32_MAX ? 15000 : int32_t(ms));
    } else if (optionIs(name, "disable_script_stuck_dialog")) {
        m_host->setScriptStuckDialogDisabled(truth);
    }
}

void PlayerDebugger::handleMovieCommand(const DebuggerCommandArgs& args)
{
    DataRecorder body;
    using C = DebuggerCommand;
    switch (static_cast<C>(args.id)) {
    case C::SetBreakpoint: {
        bool found = false;
        for (int32_t index = 0; index < movieCount() && !found; ++index)
            found = movieAt(index) && movieAt(index)->setBreakpoint(args.location);
        if (found || m_notifyOnFailure) {
            body.putInt(found ? 1 : 0);
            if (found)
                putLocation(body, args.location, m_wideLineDebugger);
            sendMessage(DebuggerMessage::BreakpointsSet, &body);
        }
        break;
    }
    case C::RemoveBreakpoint:
        for (const std::shared_ptr<DebuggerMovie>& movie : m_movies) {
            if (movie)
                movie->removeBreakpoint(args.location);
        }
        break;
    case C::RemoveAllBreakpoints:
        for (const std::shared_ptr<DebuggerMovie>& movie : m_movies) {
            if (movie)
                movie->removeAllBreakpoints();
        }
        break;
    case C::GetMovieBytes:
    case C::GetDebugInfoBytes: {
        const DebuggerMovie* movie = movieAt(args.movieIndex);
        const bool file = args.id == uint32_t(C::GetMovieBytes);
        const std::vector<uint8_t>* bytes = !movie ? nullptr
            : file                                 ? movie->movieFileBytes()
                                                   : &movie->debugInfoBytes();
        if (bytes)
            body.putBytes(bytes->data(), int32_t(bytes->size()));
        sendMessage(file ? DebuggerMessage::MovieBytes : DebuggerMessage::DebugInfoBytes, &body);
        break;
    }
    case C::GetMovieInformation:
        sendMovieInfo(args.movieIndex);
        break;
    case C::GetConstantPool:
        // Constants belong to the current action frame, and this player runs no actions.
        body.putShort(args.movieIndex);
        body.putInt(0);
        sendMessage(DebuggerMessage::ConstantPool, &body);
        break;
    case C::GetFunctionNames: {
        body.putInt(args.moduleId);
        const DebuggerMovie* owner = nullptr;
        for (const std::shared_ptr<DebuggerMovie>& movie : m_movies) {
            if (!owner && movie && movie->ownsModule(args.moduleId))
                owner = movie.get();
        }
        if (owner)
            owner->putFunctionNames(body, args.moduleId, args.line);
        else
            body.putInt(0);
        sendMessage(DebuggerMessage::FunctionNames, &body);
        break;
    }
    default:
        break;
    }
}

void PlayerDebugger::handleInspectionCommand(const DebuggerCommandArgs& args)
{
    DataRecorder body;
    using C = DebuggerCommand;
    switch (static_cast<C>(args.id)) {
    case C::GetMember:
    case C::GetMemberWithGetters:
        if (m_inspector) {
            const bool wasInCall = m_inDebuggerCall;
            m_inDebuggerCall = true;
            m_inspector->getMember(body, args.objectId, args.name, args.flags);
            m_inDebuggerCall = wasInCall;
            sendMessage(DebuggerMessage::MemberReply, &body);
        }
        break;
    case C::GetFrame:
        if (m_inspector) {
            m_inspector->getFrame(body, int32_t(args.depth));
            sendMessage(DebuggerMessage::FrameReply, &body);
        }
        break;
    case C::SetFocus:
        setFocus(args.objectId);
        sendFocusProperties();
        break;
    case C::SetProperty:
        if (m_host)
            m_host->setFocusDisplayProperty(m_focusObject, args.propertyIndex, args.typeName, args.valueText);
        sendFocusProperties();
        break;
    case C::SetMember:
        if (m_inspector) {
            const bool wasInCall = m_inDebuggerCall;
            m_inDebuggerCall = true;
            m_inspector->setMember(args.objectId, args.name, args.typeName, args.valueText);
            m_inDebuggerCall = wasInCall;
        }
        break;
    case C::SetWatchShort:
    case C::RemoveWatchShort:
    case C::SetWatch:
    case C::RemoveWatch:
        if (m_inspector) {
            const bool removing = args.id == uint32_t(C::RemoveWatchShort) || args.id == uint32_t(C::RemoveWatch);
            const uint32_t flags = removing ? 0 : args.flags;
            const uint16_t tag = removing ? 0 : args.tag;
            const DebuggerInspector::WatchResult result = m_inspector->setWatch(args.objectId, args.name, flags, tag);
            body.putShort(result.success ? 1 : 0);
            body.putShort(result.oldFlags);
            body.putShort(result.oldTag);
            body.putShort(uint16_t(flags));
            body.putShort(tag);
            const bool wide = args.id == uint32_t(C::SetWatch) || args.id == uint32_t(C::RemoveWatch);
            if (wide)
                body.putInt(args.objectId);
            else
                body.putShort(uint16_t(args.objectId));
            body.putCString(args.name);
            sendMessage(wide ? DebuggerMessage::WatchReply : DebuggerMessage::WatchReplyShort, &body);
        }
        break;
    case C::CallFunction:
        if (m_inspector && m_inspector->isVm()) {
            const bool wasInCall = m_inDebuggerCall;
            m_inDebuggerCall = true;
            m_inspector->callFunction(body, args);
            m_inDebuggerCall = wasInCall;
            sendMessage(DebuggerMessage::CallResult, &body);
        }
        break;
    case C::BreakOnAllExceptions:
        if (m_inspector && m_inspector->isVm()) {
            m_inspector->setBreakOnAllExceptions(args.hasSwitch && args.switchValue != 0);
            body.putByte(m_inspector->breaksOnAllExceptions() ? 1 : 0);
            sendMessage(DebuggerMessage::BreakOnAllExceptionsState, &body);
        }
        break;
    case C::EvaluateOperator:
        if (m_inspector && m_inspector->isVm()) {
            const bool wasInCall = m_inDebuggerCall;
            m_inDebuggerCall = true;
            body.putInt(args.requestId);
            m_inspector->binaryOperator(body, args);
            m_inDebuggerCall = wasInCall;
            sendMessage(DebuggerMessage::OperatorResult, &body);
        }
        break;
    default:
        break;
    }
}

void PlayerDebugger::handleCommand(const unsigned char* record, size_t size)
{
    const DebuggerCommandArgs args = readDebuggerCommand(record, size, m_wideLineDebugger);
    DataRecorder body;
    using C = DebuggerCommand;
    switch (static_cast<C>(args.id)) {
    case C::ZoomIn:
    case C::ZoomOut:
    case C::ZoomReset:
    case C::ShowAll:
    case C::SetQuality:
    case C::TogglePlay:
    case C::ToggleLoop:
    case C::Rewind:
    case C::StepForward:
    case C::StepBack:
        if (m_host)
            m_host->runPlaybackCommand(args.id, args.name);
        break;
    case C::Continue:
    case C::StepOver:
    case C::StepInto:
    case C::StepOut:
    case C::StepContinue: {
        const int32_t mode = args.id == uint32_t(C::Continue) ? 3
            : args.id == uint32_t(C::StepOver)                ? 2
            : args.id == uint32_t(C::StepInto)                ? 0
            : args.id == uint32_t(C::StepOut)                 ? 1
                                                              : 4;
        setBreakReason(kReasonNone);
        setHaltRequested(mode <= 2);
        if (mode == 3) {
            for (const std::shared_ptr<DebuggerMovie>& movie : m_movies) {
                if (movie)
                    movie->setStepMode(3);
            }
            m_movieStoppedIn = nullptr;
        } else {
            for (const std::shared_ptr<DebuggerMovie>& movie : m_movies) {
                if (movie && m_movieStoppedIn && movie->isMovie(m_movieStoppedIn))
                    movie->setStepMode(mode);
            }
            if (m_inspector)
                m_inspector->step(args.id);
        }
        if (m_host)
            m_host->debuggerStep(mode);
        break;
    }
    case C::Halt:
        setBreakReason(kReasonHalt);
        setHaltRequested(true);
        break;
    case C::SetBreakpoint:
    case C::RemoveBreakpoint:
    case C::RemoveAllBreakpoints:
    case C::GetMovieBytes:
    case C::GetDebugInfoBytes:
    case C::GetMovieInformation:
    case C::GetConstantPool:
    case C::GetFunctionNames:
        handleMovieCommand(args);
        break;
    case C::GetMember:
    case C::GetMemberWithGetters:
    case C::GetFrame:
    case C::SetFocus:
    case C::SetProperty:
    case C::SetMember:
    case C::SetWatchShort:
    case C::RemoveWatchShort:
    case C::SetWatch:
    case C::RemoveWatch:
    case C::CallFunction:
    case C::BreakOnAllExceptions:
    case C::EvaluateOperator:
        handleInspectionCommand(args);
        break;
    case C::SetSquelch:
        m_squelch = args.flags != 0;
        body.putInt(m_squelch ? 1 : 0);
        sendMessage(DebuggerMessage::SquelchState, &body);
        break;
    case C::GetBreakReason: {
        const DebuggerHost::BreakPosition at = m_host ? m_host->debuggerBreakPosition() : DebuggerHost::BreakPosition();
        uint16_t movieIndex = at.movieIndex;
        for (int32_t index = 0; movieIndex == 0xFFFF && m_movieStoppedIn && index < movieCount(); ++index) {
            if (movieAt(index) && movieAt(index)->isMovie(m_movieStoppedIn))
                movieIndex = uint16_t(index);
        }
        body.putShort(uint16_t(breakReason()));
        body.putShort(movieIndex);
        body.putInt(uint32_t(at.offset));
        body.putInt(uint32_t(at.lineBefore));
        body.putInt(uint32_t(at.lineAfter));
        sendMessage(DebuggerMessage::BreakReason, &body);
        break;
    }
    case C::GetActions:
    case C::SetActions:
        body.putShort(args.movieIndex);
        body.putShort(0);
        body.putInt(0);
        body.putInt(0);
        sendMessage(DebuggerMessage::ActionsReply, &body);
        break;
    case C::Exit:
        endSession(args.hasSwitch && args.switchValue != 0);
        break;
    case C::Acknowledge:
        m_acknowledgementOutstanding = false;
        break;
    case C::GetOption:
    case C::SetOption:
        if (args.id == uint32_t(C::SetOption)) {
            if (m_agent)
                m_agent->storeOption(args.name, args.valueText);
            applyOption(args.name, args.valueText);
        }
        body.putCString(args.name);
        body.putCString(optionValue(args.name));
        sendMessage(DebuggerMessage::OptionValue, &body);
        break;
    case C::ListIsolates:
        if (m_agent) {
            for (uint32_t id : m_agent->isolateIds())
                body.putInt(id);
        }
        sendMessage(DebuggerMessage::IsolateList, &body);
        break;
    case C::SelectIsolate:
        body.putInt(args.isolateId);
        body.putByte(m_agent && m_agent->activeIsolate() == m_isolateId ? 1 : 0);
        sendMessage(DebuggerMessage::ActiveIsolate, &body);
        break;
    default:
        break;
    }
}

} // namespace tapestry
