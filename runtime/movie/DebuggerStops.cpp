/*
 * Decides, before an action runs, whether the debugger holds the movie there, and turns the chain
 * of action contexts into what the debugger shows. A stop is settled by breakpoints first, then by
 * the step depth and step mode; it gathers a this id, a line and a list of frame reports, sends
 * them and frees the list. Frames are walked from the innermost outwards, and names and lines come
 * from the movie's debug information by code offset. The offset saved at a stop is read again by
 * the later frame inquiry when the innermost frame has none of its own.
 */
#include "runtime/movie/DebuggerStops.h"

#include "runtime/classic/Conversions.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/movie/ActionContext.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TimelineLists.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/telemetry/DebuggerStopReport.h"
#include "runtime/telemetry/PlayerDebugger.h"

#include <climits>
#include <cstring>

namespace tapestry {

namespace DebuggerStops {

namespace {

// The debugger id of an object, or of a clip reference's script object; -1 for anything else.
int32_t debuggerIdOf(ScriptAtom value)
{
    if (value.kind() == ScriptAtom::kObject)
        return static_cast<ScriptObject*>(value.getPointer())->debuggerId();
    if (value.tag() == ScriptAtom::kMovieClip) {
        auto* handle = static_cast<ScriptObjectHandle*>(value.getPointer());
        ScriptObject* object = handle ? handle->resolve(true) : nullptr;
        return object ? object->debuggerId() : -1;
    }
    return -1;
}

// The register the record assigns to "this", or -1.
int32_t thisRegister(const DebugRegisterRecord& record)
{
    // The names lie end to end, each closed by a zero byte, and the nth name belongs to the nth
    // register. With names "a", "this" and registers 2, 5, the first pass moves start to 2 and the
    // second returns 5.
    size_t start = 0;
    for (size_t index = 0; start < record.names.size() && index < record.registers.size(); ++index) {
        const auto* name = reinterpret_cast<const char*>(record.names.data() + start);
        // The bytes left bound the length, so a last name without its zero byte ends with the
        // buffer; start then passes the size and the loop stops.
        size_t length = strnlen(name, record.names.size() - start);
        if (length == 4 && std::memcmp(name, "this", 4) == 0)
            return record.registers[index];
        start += length + 1;
    }
    return -1;
}

// The register record of the code at the offset: the one of the greatest key not above it.
const DebugRegisterRecord* registerRecordAt(ScriptPlayer& movie, int32_t offset)
{
    auto& records = movie.debugInfo().registerRecords;
    // upper_bound gives the first key above the offset, so the entry before it is the one wanted.
    // With keys 10 and 40, offset 25 finds 40 and steps back to 10, while offset 5 finds the first
    // entry and has no record.
    auto found = records.upper_bound(offset);
    if (found == records.begin())
        return nullptr;
    return (--found)->second.get();
}

DebugLineRecord stopLineAt(ScriptPlayer& movie, int32_t offset)
{
    return { movie.findLineForOffset(offset, 0), movie.findNearestOffset(offset, 0) };
}

} // namespace

int32_t frameThisId(ScriptPlayer& movie, ActionContext* frame, int32_t offset)
{
    if (!frame)
        return -1;
    // A "this" member on the scope settles the answer even when its value has no id; the register
    // is tried only when there is no such member.
    if (auto* scope = static_cast<ScriptObject*>(frame->scope())) {
        if (MemberSlot* slot = scope->findMemberByName("this"))
            return debuggerIdOf(slot->value);
    }
    const DebugRegisterRecord* record = registerRecordAt(movie, offset);
    int32_t reg = record ? thisRegister(*record) : -1;
    // The register number comes from the debug information and the window from the running code,
    // so it is checked against the window before it is used as an index.
    if (reg < 0 || reg >= frame->codeRegisterCount() || !frame->codeRegisters())
        return -1;
    return debuggerIdOf(frame->codeRegisters()[reg]);
}

bool frameAt(ScriptPlayer& movie, int32_t depth, FrameRegisters& out)
{
    out = FrameRegisters();
    ActionContext* frame = movie.lists() && depth >= 0 ? movie.lists()->contexts.current : nullptr;
    for (int32_t i = 0; frame && i < depth; ++i)
        frame = frame->next();
    if (!frame)
        return false;
    out.scope = static_cast<ScriptObject*>(frame->scope());
    int32_t offset = frame->offset();
    if (!offset && depth == 0)
        offset = movie.debugInfo().stopOffset;
    const std::vector<uint8_t>& parameters = frame->parameterRegisters();
    out.parameterCount = int32_t(parameters.size());
    const DebugRegisterRecord* record = registerRecordAt(movie, offset);
    ScriptAtom* window = frame->codeRegisters();
    const int32_t count = frame->codeRegisterCount();
    // A frame without a record or window still counts as found: the scope and parameter count are
    // already filled in and only the register list stays empty.
    if (!record || !window)
        return true;
    size_t start = 0;
    for (size_t index = 0; start < record->names.size() && index < record->registers.size(); ++index) {
        const auto* name = reinterpret_cast<const char*>(record->names.data() + start);
        const size_t length = strnlen(name, record->names.size() - start);
        const int32_t reg = record->registers[index];
        // A register outside the window is left out, but start still moves past its name, so the
        // later names keep their own registers.
        if (reg >= 0 && reg < count) {
            bool parameter = false;
            for (uint8_t each : parameters)
                parameter = parameter || (each != ActionContext::kNoRegister && each == reg);
            // The slot points into the frame's live registers, so it is valid only as long as they
            // are.
            out.registers.push_back({ std::string(name, length), window + reg, parameter });
        }
        start += length + 1;
    }
    return true;
}

void describeCallStack(ScriptPlayer& movie, ActionContext* frame, int32_t* thisId, std::string* text)
{
    *thisId = frame ? frameThisId(movie, frame, frame->offset()) : -1;
    // Native and timeline frames contribute no line.
    text->clear();
}

FrameReport* buildFrameReports(ClassicPlayer& classic, ScriptPlayer& movie, ActionContext* frame, int32_t currentOffset,
    int32_t* count, int32_t* totalSize)
{
    FrameReport* first = nullptr;
    FrameReport* last = nullptr;
    *count = 0;
    *totalSize = 0;
    ActionContext* outermost = frame;
    for (ActionContext* f = frame; f; f = f->next()) {
        outermost = f;
        bool described = f->version() < 6 || f->function() || !f->next();
        if (!described)
            continue;
        int32_t offset = f->offset();
        if (f == frame && !offset)
            offset = currentOffset;
        // Offset 0 is accepted only while the list is empty.
        if (!offset && first)
            continue;
        auto* report = new FrameReport;
        DebugLineRecord line = stopLineAt(movie, offset);
        report->lineKey = line.lineKey;
        report->lineOffset = line.offset;
        report->thisId = frameThisId(movie, f, offset);
        report->previous = last;
        if (last)
            last->next = report;
        else
            first = report;
        last = report;
        ++*count;
        *totalSize += report->messageSize();
    }
    if (last && last->thisId == -1) {
        ScriptAtom root;
        ScriptObject* owner = outermost->scopeOwner();
        int32_t id = owner && GetMemberByName(classic, owner, "_root", &root) ? debuggerIdOf(root) : -1;
        last->thisId = id == -1 ? 1 : id;
    }
    return first;
}

void freeFrameReports(FrameReport* list)
{
    while (list) {
        FrameReport* next = list->next;
        delete list;
        list = next;
    }
}

int32_t shouldStop(ClassicPlayer& classic, ScriptPlayer& movie, int32_t offset, int32_t depth, ActionContext* frame)
{
    CorePlayer* player = movie.player();
    PlayerDebugger* debugger = player ? player->playerDebugger() : nullptr;
    if (!debugger || !debugger->stopsEnabled())
        return 0;
    MovieDebugInfo& info = movie.debugInfo();
    int32_t stopOffset = offset;
    // A breakpoint is tested first and skips both the depth and the mode tests below.
    if (info.breakpointOffsets.count(offset)) {
        debugger->setStopReason(PlayerDebugger::kStopBreakpoint);
    } else {
        int32_t stepDepth = info.stepDepth;
        if (stepDepth < 1 ? !debugger->suspendRequested() : depth > stepDepth)
            return 0;
        if (debugger->stepMode() == PlayerDebugger::kStepToLine) {
            stopOffset = movie.findNearestOffset(offset, 0);
            if (stopOffset < 0)
                stopOffset = movie.findNearestOffset(INT_MIN, 1);
        } else {
            // Only an offset that itself starts a line passes, so the later actions of the same
            // line run on without another stop.
            if (movie.findNearestOffset(offset, 0) != offset)
                return 0;
            // A halt command's reason stays; a step gives the step reason.
            if (debugger->stepMode() == PlayerDebugger::kStepInto && debugger->stopReason() == 0)
                debugger->setStopReason(PlayerDebugger::kStopStep);
        }
    }
    // stopOffset serves only to look up the line; the frames and the saved stop use the action's
    // own offset.
    DebugLineRecord line = stopLineAt(movie, stopOffset);
    info.savedStepDepth = info.stepDepth;
    info.stepDepth = depth;
    info.stopOffset = offset;

    int32_t thisId = -1;
    std::string callStack;
    describeCallStack(movie, frame, &thisId, &callStack);
    int32_t count = 0;
    int32_t totalSize = 0;
    FrameReport* reports = buildFrameReports(classic, movie, frame, offset, &count, &totalSize);
    // The list is freed as soon as this call returns, so the receiver must not keep pointers into
    // it.
    debugger->sendStopReport(&movie, line.lineKey ? &line : nullptr, thisId, callStack, reports, count, totalSize);
    freeFrameReports(reports);
    return 1;
}

} // namespace DebuggerStops

} // namespace tapestry
