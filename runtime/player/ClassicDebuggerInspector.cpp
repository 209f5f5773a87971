#include "runtime/player/ClassicDebuggerInspector.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/GCArray.h"
#include "runtime/classic/NumberToString.h"
#include "runtime/classic/PropertyRecord.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/classic/Variables.h"
#include "runtime/foundation/memory/GCObject.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/player/ClassicDisplayLayer.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/DebuggerText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

namespace tapestry {

namespace {

// The id the debugger knows the global objects by ("_global").
constexpr int32_t kGlobalId = -2;

// The size of the list of objects made before a connection at which its collected ones first leave.
constexpr size_t kFirstPendingLimit = 1024;

// The member inquiry's request flag that lets getters be called.
constexpr uint32_t kCallGetters = 1;

// The older model's display properties of a clip ("_x" to "_ymouse").
constexpr int32_t kDisplayProperties = 22;

// Attribute bits a member report adds for an accessor reported instead of its value.
constexpr uint32_t kReportGetter = 0x80000;
constexpr uint32_t kReportSetter = 0x100000;

std::string classicNumberText(double value)
{
    char* text = numberToString(value);
    std::string result = text ? text : "NaN";
    std::free(text);
    return result;
}

double parseNumber(const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == 0 ? value : NAN;
}

// The class name the debugger reports for an object (its cached name, else empty).
std::string className(const ScriptObject* object)
{
    ScriptAtom name = object->classNameCache();
    if (name.tag() == ScriptAtom::kKind5 || name.tag() == ScriptAtom::kString)
        return utf8TextOf(ScriptAtom::fromBits((name.bits() & ~uintptr_t(7)) | ScriptAtom::kString));
    return std::string();
}

// The object whose members a value lists: an object, or a clip reference's script object.
ScriptObject* membersOf(ScriptAtom value)
{
    value = value.unboxed();
    if (value.kind() == ScriptAtom::kMovieClip) {
        auto* handle = static_cast<ScriptObjectHandle*>(value.getPointer());
        return handle ? handle->resolve(true) : nullptr;
    }
    return objectOf(value);
}

} // namespace

// The object table's handles, kept for the collector (each handle is weak to its object).
class ClassicDebuggerInspector::Root final : public tbgc::GCRoot {
public:
    explicit Root(tbgc::GC* gc)
        : GCRoot(gc, Exact {})
    {
    }
    bool gcTrace(tbgc::GC* gc) override
    {
        for (const auto& entry : handles)
            gc->markObject(entry.second);
        for (tbgc::GCWeakRef* ref : pending)
            gc->markObject(ref);
        return false;
    }
    std::map<int32_t, ScriptObjectHandle*> handles;
    // The objects made before a connection, and the size at which the collected ones leave.
    std::vector<tbgc::GCWeakRef*> pending;
    size_t pendingLimit = kFirstPendingLimit;
};

ClassicDebuggerInspector::ClassicDebuggerInspector(CorePlayer& player)
    : m_player(player)
{
}

ClassicDebuggerInspector::~ClassicDebuggerInspector() = default;

ClassicDebuggerInspector::Root& ClassicDebuggerInspector::root()
{
    if (!m_root)
        m_root = std::make_unique<Root>(m_player.gc());
    return *m_root;
}

void ClassicDebuggerInspector::addObject(ScriptObject* object)
{
    if (!object || !m_player.gc())
        return;
    root().handles[object->debuggerId()] = object->getHandle();
}

void ClassicDebuggerInspector::removeObject(int32_t id)
{
    if (m_root)
        m_root->handles.erase(id);
}

ScriptObject* ClassicDebuggerInspector::objectWithId(int32_t id) const
{
    if (!m_root)
        return nullptr;
    auto found = m_root->handles.find(id);
    return found == m_root->handles.end() || !found->second ? nullptr : found->second->resolve(true);
}

size_t ClassicDebuggerInspector::objectCount() const { return m_root ? m_root->handles.size() : 0; }

void ClassicDebuggerInspector::clearObjects()
{
    if (m_root)
        m_root->handles.clear();
}

void ClassicDebuggerInspector::reportCollectedObjects(PlayerDebugger& agent)
{
    if (!m_root)
        return;
    for (auto entry = m_root->handles.begin(); entry != m_root->handles.end();) {
        if (entry->second && entry->second->resolve(true)) {
            ++entry;
            continue;
        }
        agent.reportRemovedObject(uint32_t(entry->first));
        entry = m_root->handles.erase(entry);
    }
}

void ClassicDebuggerInspector::reportKnownObjects(PlayerDebugger& agent)
{
    if (!m_root)
        return;
    const std::map<int32_t, ScriptObjectHandle*> known = m_root->handles;
    for (const auto& entry : known) {
        ScriptObject* object = entry.second ? entry.second->resolve(true) : nullptr;
        if (!object)
            continue;
        agent.reportNewObject(uint32_t(entry.first));
        reportMembers(agent, object);
    }
}

void ClassicDebuggerInspector::addPendingObject(ScriptObject* object)
{
    if (!object || !m_player.gc())
        return;
    std::vector<tbgc::GCWeakRef*>& pending = root().pending;
    if (pending.size() >= m_root->pendingLimit) {
        std::erase_if(pending, [](tbgc::GCWeakRef* ref) { return !ref->get(); });
        m_root->pendingLimit = std::max(kFirstPendingLimit, pending.size() * 2);
    }
    pending.push_back(tbgc::gcGetWeakRef(object));
}

void ClassicDebuggerInspector::reportPendingObjects(PlayerDebugger& agent)
{
    if (!m_root)
        return;
    // Walked in place: the root keeps the weak references while the reports allocate.
    for (size_t i = 0; i < m_root->pending.size(); ++i) {
        auto* object = static_cast<ScriptObject*>(m_root->pending[i]->get());
        if (!object || object->debuggerId() == 0)
            continue;
        agent.reportNewObject(uint32_t(object->debuggerId()));
        addObject(object);
        reportMembers(agent, object);
    }
    std::vector<tbgc::GCWeakRef*>().swap(m_root->pending);
    m_root->pendingLimit = kFirstPendingLimit;
}

size_t ClassicDebuggerInspector::pendingObjectCount() const { return m_root ? m_root->pending.size() : 0; }

void ClassicDebuggerInspector::reportMembers(PlayerDebugger& agent, ScriptObject* object)
{
    if (!object)
        return;
    const uint32_t id = uint32_t(object->debuggerId());
    for (uint32_t i = 0; i < object->usedSlots(); ++i) {
        MemberSlot* slot = object->slotAt(i);
        StringRep16* name = slotName(*slot);
        if (name)
            agent.reportMemberValue(
                id, name->utf8() ? name->utf8() : "", memberValue(slot->value), slotAttributes(*slot));
    }
}

void ClassicDebuggerInspector::reportPlacedClip(
    PlayerDebugger& agent, ScriptObject* clip, const std::string& targetPath)
{
    if (!clip)
        return;
    addObject(clip);
    agent.reportPlacedClip(uint32_t(clip->debuggerId()), targetPath);
    reportMembers(agent, clip);
}

void ClassicDebuggerInspector::reportGlobalMembers(PlayerDebugger& agent)
{
    ClassicPlayer* classic = m_player.classicPlayer();
    if (!classic)
        return;
    const std::vector<std::pair<const void*, ScriptObject*>> globals = classic->classic().globalObjects;
    for (const auto& entry : globals) {
        ScriptObject* global = entry.second;
        if (!global)
            continue;
        for (uint32_t i = 0; i < global->usedSlots(); ++i) {
            MemberSlot* slot = global->slotAt(i);
            StringRep16* name = slotName(*slot);
            if (name)
                agent.reportMemberValue(uint32_t(kGlobalId), name->utf8() ? name->utf8() : "", memberValue(slot->value),
                    slotAttributes(*slot));
        }
    }
}

void ClassicDebuggerInspector::reportAccessorMembers(PlayerDebugger& agent, ScriptObject* object)
{
    if (!object || !agent.isConnected() || agent.isSquelched())
        return;
    object->addFlags(ScriptObject::kGetterValuesReported);
    const uint32_t id = uint32_t(object->debuggerId());
    // The chain is walked once per object, and never beyond the model's prototype limit.
    std::set<const ScriptObject*> walked;
    for (ScriptObject* link = object; link && int32_t(walked.size()) < kMaxPrototypes && walked.insert(link).second;
         link = link->getProto()) {
        for (uint32_t i = 0; i < link->usedSlots(); ++i) {
            MemberSlot* slot = link->slotAt(i);
            StringRep16* name = slotName(*slot);
            const uint32_t attributes = slotAttributes(*slot);
            PropertyRecord* record
                = name && (attributes & kHasPropertyRecord) ? link->findPropertyRecord(name) : nullptr;
            if (!record || record->getter.isUndefined())
                continue;
            const std::string text = name->utf8() ? name->utf8() : "";
            ScriptAtom value;
            if (!callGetter(object, text, value))
                value = ScriptAtom::fromBits(ScriptAtom::kUndefined);
            agent.reportMemberValue(id, text, memberValue(value), attributes);
        }
    }
}

PlayerDebugger::MemberValue ClassicDebuggerInspector::memberValue(ScriptAtom value)
{
    PlayerDebugger::MemberValue wire;
    value = value.unboxed();
    switch (value.kind()) {
    case ScriptAtom::kInteger:
    case ScriptAtom::kNumber:
        wire.type = DebuggerValueType::Number;
        wire.number = value.toNumber();
        break;
    // Both booleans are special kind 18.
    case int32_t(ScriptAtom::kFalse & 31):
        wire.type = DebuggerValueType::Boolean;
        wire.boolean = value.bits() == ScriptAtom::kTrue;
        break;
    case int32_t(ScriptAtom::kNull & 31):
        wire.type = DebuggerValueType::Null;
        break;
    case int32_t(ScriptAtom::kUndefined & 31):
        wire.type = DebuggerValueType::Undefined;
        break;
    case ScriptAtom::kObject:
    case ScriptAtom::kMovieClip: {
        ScriptObject* object = value.kind() == ScriptAtom::kObject
            ? objectOf(value)
            : static_cast<ScriptObjectHandle*>(value.getPointer())->resolve(true);
        wire.type = value.kind() == ScriptAtom::kObject ? DebuggerValueType::Object : DebuggerValueType::MovieClip;
        wire.objectId = object ? uint32_t(object->debuggerId()) : 0;
        addObject(object);
        break;
    }
    default:
        wire.type = DebuggerValueType::String;
        wire.text = utf8TextOf(value);
        break;
    }
    return wire;
}

std::string ClassicDebuggerInspector::valueText(ScriptAtom value)
{
    const PlayerDebugger::MemberValue wire = memberValue(value);
    switch (wire.type) {
    case DebuggerValueType::Number:
        return classicNumberText(wire.number);
    case DebuggerValueType::Boolean:
        return wire.boolean ? "true" : "false";
    case DebuggerValueType::Object:
    case DebuggerValueType::MovieClip:
        return std::to_string(wire.objectId);
    default:
        break;
    }
    ClassicPlayer* classic = m_player.classicPlayer();
    return classic ? scriptAtomToText(*classic, value) : wire.text;
}

void ClassicDebuggerInspector::putValue(
    DataRecorder& out, uint32_t parent, const std::string& name, ScriptAtom value, uint32_t attributes)
{
    const PlayerDebugger::MemberValue wire = memberValue(value);
    putVariableHead(out, parent, name.c_str(), wire.type, attributes);
    switch (wire.type) {
    case DebuggerValueType::Number:
        out.putCString(classicNumberText(wire.number));
        break;
    case DebuggerValueType::Boolean:
        out.putByte(wire.boolean ? 1 : 0);
        break;
    case DebuggerValueType::Object:
    case DebuggerValueType::MovieClip: {
        ScriptObject* object = objectWithId(int32_t(wire.objectId));
        if (!object) {
            out.putInt(0xFFFFFFFFu);
            break;
        }
        out.putInt(wire.objectId);
        out.putInt(object->kind());
        if (wire.type == DebuggerValueType::Object) {
            out.putShort(object->isFunction() ? 1 : 0);
            out.putShort(0);
        } else {
            out.putInt(0);
        }
        out.putCString(className(object));
        break;
    }
    case DebuggerValueType::String:
        out.putCString(wire.text);
        break;
    default:
        break;
    }
}

bool ClassicDebuggerInspector::callGetter(ScriptObject* object, const std::string& name, ScriptAtom& value)
{
    ClassicPlayer* classic = m_player.classicPlayer();
    PlayerDebugger* debugger = m_player.ownDebugger();
    if (!classic || !object)
        return false;
    // The getter runs as the debugger's own call.
    const bool wasInCall = debugger && debugger->isInDebuggerCall();
    if (debugger)
        debugger->setInDebuggerCall(true);
    ScriptAtom got;
    const bool called = GetMemberByName(*classic, object, name.c_str(), &got);
    if (debugger)
        debugger->setInDebuggerCall(wasInCall);
    if (called)
        value = got;
    return called;
}

void ClassicDebuggerInspector::putMembers(DataRecorder& out, uint32_t parent, ScriptObject* object, uint32_t flags)
{
    for (uint32_t i = 0; i < object->usedSlots(); ++i) {
        MemberSlot* slot = object->slotAt(i);
        StringRep16* name = slotName(*slot);
        if (!name)
            continue;
        const uint32_t attributes = slotAttributes(*slot);
        const std::string text = name->utf8() ? name->utf8() : "";
        // An accessor is reported with its flags instead of a value, unless the request lets its
        // getter be called.
        if (PropertyRecord* record = (attributes & kHasPropertyRecord) ? object->findPropertyRecord(name) : nullptr;
            record && (!record->getter.isUndefined() || !record->setter.isUndefined())) {
            ScriptAtom got;
            if ((flags & kCallGetters) && !record->getter.isUndefined() && callGetter(object, text, got)) {
                putValue(out, parent, text, got, attributes);
                continue;
            }
            const uint32_t accessor = (record->getter.isUndefined() ? 0 : kReportGetter)
                | (record->setter.isUndefined() ? 0 : kReportSetter);
            putValue(out, parent, text, ScriptAtom::fromBits(ScriptAtom::kUndefined), attributes | accessor);
            continue;
        }
        putValue(out, parent, text, slot->value, attributes);
    }
}

void ClassicDebuggerInspector::putClipMembers(DataRecorder& out, uint32_t parent, void* clip)
{
    ClassicPlayer* classic = m_player.classicPlayer();
    if (!classic || !clip)
        return;
    auto clipValue = [classic](void* displayObject) {
        ScriptAtom value;
        value.setObject(clipPeerOf(*classic, displayObject, true), *classic);
        return value;
    };
    if (ClassicDisplayLayer* layer = m_player.classicDisplayLayer()) {
        // The named children, each found again by its name (the layer lists them by a name test).
        std::vector<std::string> names;
        layer->clipChild(clip, [&names](const char* name) {
            names.emplace_back(name);
            return false;
        });
        for (const std::string& name : names) {
            void* child = layer->clipChild(clip, [&name](const char* each) { return name == each; });
            if (child)
                putValue(out, parent, name, clipValue(child), 0);
        }
    }
    for (int32_t index = 0; index < kDisplayProperties; ++index) {
        ScriptAtom value;
        if (const char* name = propertyNameAt(index); name && classic->getDisplayProperty(clip, index, &value))
            putValue(out, parent, name, value, 0);
    }
    if (void* up = classic->clipParent(clip))
        putValue(out, parent, "_parent", clipValue(up), 0);
}

void ClassicDebuggerInspector::getFrame(DataRecorder& out, int32_t depth)
{
    ClassicDebuggerMovies::Frame frame;
    if (!m_movies || !m_player.classicPlayer() || depth < 0 || !m_movies->frameAt(depth, frame)) {
        out.putInt(0xFFFFFFFFu);
        return;
    }
    out.putInt(uint32_t(depth));
    out.putInt(0);
    putFrame(out, frame);
}

void ClassicDebuggerInspector::putFrame(DataRecorder& out, const ClassicDebuggerMovies::Frame& frame)
{
    ClassicPlayer& classic = *m_player.classicPlayer();
    // A frame without an activation object is reported with a fresh one (it has no members).
    ScriptObject* activation = frame.activation ? frame.activation : ScriptObject::newScriptObject(classic, 0);
    if (!activation)
        return;
    addObject(activation);
    const uint32_t parent = uint32_t(activation->debuggerId());
    putValue(out, parent, "frame", objectAtom(activation), 0);

    std::vector<const ClassicDebuggerMovies::Register*> named;
    std::vector<const ClassicDebuggerMovies::Register*> parameters;
    if (!frame.global) {
        for (const ClassicDebuggerMovies::Register& each : frame.registers) {
            if (each.slot)
                (each.parameter ? parameters : named).push_back(&each);
        }
    }
    auto putRegisters = [&](const std::vector<const ClassicDebuggerMovies::Register*>& list) {
        for (const ClassicDebuggerMovies::Register* each : list)
            putValue(out, parent, each->name, *each->slot, 0);
    };
    auto putCount = [&](double count, uint32_t attributes) {
        ScriptAtom value;
        value.setNumber(classic, count);
        putValue(out, parent, "$arguments", value, attributes);
    };

    bool argumentsWritten = false;
    bool hadMembers = false;
    for (uint32_t i = 0; i < activation->usedSlots(); ++i) {
        MemberSlot* slot = activation->slotAt(i);
        StringRep16* name = slotName(*slot);
        if (!name)
            continue;
        hadMembers = true;
        const std::string text = name->utf8() ? name->utf8() : "";
        const uint32_t attributes = slotAttributes(*slot);
        if (!argumentsWritten) {
            const bool isArguments = text == "arguments";
            bool isParameter = false;
            for (const ClassicDebuggerMovies::Register* each : parameters)
                isParameter = isParameter || each->name == text;
            if (isArguments || isParameter) {
                putRegisters(named);
                argumentsWritten = true;
                if (isArguments) {
                    // The arguments object is reported as the number of arguments the frame got.
                    double count = 0;
                    ScriptAtom length;
                    if (ScriptObject* arguments = objectOf(slot->value.unboxed());
                        arguments && GetMemberByName(classic, arguments, "length", &length))
                        count = length.unboxed().toNumber();
                    putCount(count, attributes);
                    continue;
                }
                putCount(frame.parameterCount, 0);
            }
        }
        putValue(out, parent, text, slot->value, attributes);
    }
    if (!argumentsWritten) {
        if (!hadMembers)
            putRegisters(named);
        putCount(frame.parameterCount, 0);
    }
    putRegisters(parameters);
}

ScriptAtom* ClassicDebuggerInspector::currentRegister(const std::string& name)
{
    ClassicDebuggerMovies::Frame frame;
    if (!m_movies || name.empty() || !m_movies->frameAt(0, frame))
        return nullptr;
    for (const ClassicDebuggerMovies::Register& each : frame.registers) {
        if (each.slot && each.name == name)
            return each.slot;
    }
    return nullptr;
}

bool ClassicDebuggerInspector::findVariable(const std::string& name, ScriptAtom& value)
{
    ClassicPlayer* classic = m_player.classicPlayer();
    if (!classic || name.empty())
        return false;
    if (ScriptAtom* slot = currentRegister(name)) {
        value = *slot;
        return true;
    }
    // Looked up as the code stopped in would: inside its movie's security context.
    SecurityContext* context = m_movies ? m_movies->variableContext() : nullptr;
    ClassicPlayer::ContextScope scope(*classic, context ? context : m_player.rootSecurityContext);
    ScriptObject* owner = nullptr;
    return getVariable(*classic, m_movies ? m_movies->variableTimeline() : nullptr,
        classic->classic().intern(name.c_str()), &value, &owner, 0);
}

void ClassicDebuggerInspector::getMember(DataRecorder& out, uint32_t objectId, const std::string& name, uint32_t flags)
{
    if (objectId == 0) {
        // A variable of the code stopped in: a register its debug information names, else a variable
        // of its timeline.
        ScriptAtom found;
        if (!findVariable(name, found))
            return;
        putValue(out, 0, name, found, 0);
        if (flags & 2) {
            if (ScriptObject* members = membersOf(found)) {
                putMembers(out, 0, members, flags);
                putClipMembers(out, 0, members->getDisplayObject());
            }
        }
        return;
    }
    ScriptObject* object = objectWithId(int32_t(objectId));
    if (!object)
        return;
    ScriptAtom value = objectAtom(object);
    if (!name.empty()) {
        MemberSlot* slot = object->findMemberByName(name.c_str());
        if (!slot)
            return;
        value = slot->value;
        // Through its getter when the request allows it and the call succeeds.
        PropertyRecord* record
            = (slotAttributes(*slot) & kHasPropertyRecord) ? object->findPropertyRecord(slotName(*slot)) : nullptr;
        if ((flags & kCallGetters) && record && !record->getter.isUndefined())
            callGetter(object, name, value);
    }
    putValue(out, objectId, name, value, 0);
    if (flags & 2) {
        ScriptObject* members = membersOf(value);
        if (members) {
            putMembers(out, objectId, members, flags);
            putClipMembers(out, objectId, members->getDisplayObject());
        }
    }
}

std::optional<ScriptAtom> ClassicDebuggerInspector::parseValue(
    const std::string& typeName, const std::string& valueText)
{
    ClassicPlayer* classic = m_player.classicPlayer();
    if (!classic)
        return std::nullopt;
    const DebuggerTypedValue typed = parseDebuggerValue(typeName, valueText, false, parseNumber);
    ScriptAtom value;
    switch (typed.kind) {
    case DebuggerTypedValue::Kind::Null:
        value = ScriptAtom::fromBits(ScriptAtom::kNull);
        break;
    case DebuggerTypedValue::Kind::Boolean:
        value.setBoolean(typed.boolean);
        break;
    case DebuggerTypedValue::Kind::Number:
        value.setNumber(*classic, typed.number);
        break;
    case DebuggerTypedValue::Kind::String:
        value.setStringFromChars(*classic, typed.text.c_str(), 10);
        break;
    default:
        break;
    }
    return value;
}

void ClassicDebuggerInspector::setMember(
    uint32_t objectId, const std::string& name, const std::string& typeName, const std::string& valueText)
{
    if (objectId == 0) {
        std::optional<ScriptAtom> parsed = parseValue(typeName, valueText);
        ClassicPlayer* classic = m_player.classicPlayer();
        if (!parsed || !classic || name.empty())
            return;
        // A register of the code stopped in takes the value and is reported; anything else is a
        // variable set by its path from the root movie's timeline.
        if (ScriptAtom* slot = currentRegister(name)) {
            *slot = *parsed;
            if (PlayerDebugger* debugger = m_player.ownDebugger())
                debugger->reportMemberValue(0, name, memberValue(*parsed), 0);
            return;
        }
        PlayerDebugger* debugger = m_player.ownDebugger();
        const bool wasInCall = debugger && debugger->isInDebuggerCall();
        if (debugger && debugger->invokeSetters())
            debugger->setInDebuggerCall(true);
        {
            // The write may reach what the root movie's code may reach.
            ClassicPlayer::ContextScope scope(*classic, m_player.rootSecurityContext);
            setVariable(*classic, nullptr, classic->classic().intern(name.c_str()), *parsed);
        }
        if (debugger)
            debugger->setInDebuggerCall(wasInCall);
        return;
    }
    ScriptObject* object = objectWithId(int32_t(objectId));
    if (!object || name.empty())
        return;
    std::optional<ScriptAtom> parsed = parseValue(typeName, valueText);
    if (!parsed)
        return;
    const ScriptAtom value = *parsed;
    SetMemberByName(object, name.c_str(), value, 0);
    if (PlayerDebugger* debugger = m_player.ownDebugger())
        debugger->reportMemberValue(objectId, name, memberValue(value), 0);
}

DebuggerInspector::WatchResult ClassicDebuggerInspector::setWatch(
    uint32_t objectId, const std::string& name, uint32_t flags, uint16_t tag)
{
    WatchResult result;
    ScriptObject* object = objectWithId(int32_t(objectId));
    if (!object || !object->findMemberByName(name.c_str()))
        return result;
    result.success = true;
    for (auto it = m_watches.begin(); it != m_watches.end(); ++it) {
        if (it->object != int32_t(objectId) || it->name != name)
            continue;
        result.oldFlags = it->flags;
        result.oldTag = it->tag;
        if (flags == 0) {
            m_watches.erase(it);
        } else {
            it->flags = uint16_t(flags);
            it->tag = tag;
        }
        countWatches();
        return result;
    }
    if (flags != 0)
        m_watches.push_back({ int32_t(objectId), name, uint16_t(flags), tag });
    countWatches();
    return result;
}

void ClassicDebuggerInspector::countWatches()
{
    if (ClassicPlayer* classic = m_player.classicPlayer())
        classic->classic().debuggerWatches = int32_t(m_watches.size());
}

bool ClassicDebuggerInspector::watchFlags(
    const ScriptObject* object, const std::string& name, uint16_t& flags, uint16_t& tag) const
{
    for (const Watch& watch : m_watches) {
        if (object && watch.object == object->debuggerId() && watch.name == name) {
            flags = watch.flags;
            tag = watch.tag;
            return true;
        }
    }
    return false;
}

bool ClassicDebuggerInspector::checkWatch(const ScriptObject* object, const std::string& name, uint16_t mask)
{
    uint16_t flags = 0;
    uint16_t tag = 0;
    PlayerDebugger* debugger = m_player.ownDebugger();
    if (!debugger || !watchFlags(object, name, flags, tag) || !(flags & mask))
        return false;
    debugger->setBreakReason(PlayerDebugger::kReasonWatch);
    debugger->setHaltRequested(true);
    return true;
}

} // namespace tapestry
