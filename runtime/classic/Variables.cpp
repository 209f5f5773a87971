/*
 * Reads and writes script variables by textual name, and resolves frame references and
 * constant-pool names. Reads and writes share one route: build the scope chain, split the name at
 * its separator, resolve the path part from each scope object in turn, then work on the object
 * found. The running code's version decides both the chain's length and where a name splits, so
 * the same text can mean different things to old and new code. Frame references use the same
 * separator rule, while pool entries turn from offsets into interned names when first asked for.
 */
#include "runtime/classic/Variables.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/PropertyRecord.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/classic/TargetPaths.h"
#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/containers/CodePages.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tapestry {

namespace {

bool isOldVariableCode(ClassicPlayer& player) { return player.runningCodeVersion() < 5; }

// Whether the text from a '.' to the end is ".scroll" or ".maxscroll" by the case rule.
bool endsInScrollName(ClassicPlayer& player, const char* dotted)
{
    const bool caseSensitive = player.namesAreCaseSensitive();
    for (const char* word : { ".scroll", ".maxscroll" }) {
        const char* p = dotted;
        const char* w = word;
        for (; *p && *w; ++p, ++w) {
            char c = *p;
            // Only the text is lowered, since both words are already lower case; a new word must
            // be too.
            if (!caseSensitive && c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != *w)
                break;
        }
        // Both must end together, so ".scrolls" and ".scro" match neither word.
        if (!*p && !*w)
            return true;
    }
    return false;
}

std::string utf8Of(const char16_t* units, int32_t length)
{
    std::string text;
    for (int32_t i = 0; i < length; ++i) {
        uint32_t c = units[i];
        // A valid pair becomes one code point; a lone surrogate goes to appendUtf8 unchanged.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        appendUtf8(text, c);
    }
    return text;
}

// A name split at its separator: the path part (empty without one) and the variable.
struct SplitName {
    // Kept apart from an empty path because ":x" has a separator but no path text. Such a name
    // resolves to the scope object itself, yet getVariable reports that object as the owner, where
    // plain "x" reports null.
    bool hasPath = false;
    std::string path;
    StringRep16* variable = nullptr;
};

SplitName splitName(ClassicPlayer& player, StringRep16* name)
{
    SplitName split;
    int32_t at = findVariableSeparator(player, name);
    if (at < 0) {
        split.variable = name;
        return split;
    }
    split.hasPath = true;
    split.path = utf8Of(name->chars(), at);
    // For new code "_root.a.x" has its separator at 7, so the path is "_root.a" and the variable
    // starts at 8 with length 9 - 7 - 1 = 1.
    split.variable = player.classic().names.intern(name->chars() + at + 1, name->length() - at - 1);
    return split;
}

// The object a scope entry leads to: the entry itself, or what the path part resolves to from it.
ScriptObject* scopeTarget(ClassicPlayer& player, ScriptObject* scope, const SplitName& split)
{
    if (!split.hasPath)
        return scope;
    if (split.path.empty())
        return scope;
    // The path is resolved afresh from this scope object. Null means it leads nowhere from here,
    // and the callers then go on to the next one.
    return resolvePath(player, scope, split.path.c_str(), 0);
}

// Whether a prototype of the object has a getter for the name (the store then runs its setter).
bool inheritsAccessor(ClassicPlayer& player, ScriptObject* object, const StringRep16* name)
{
    int32_t depth = 0;
    for (ScriptObject* proto = object->protoLink(); proto; proto = proto->protoLink()) {
        // Bounds the walk, so a cyclic prototype chain ends with a warning and the overflow flag
        // instead of looping forever. The answer is then false.
        if (++depth > kMaxPrototypes) {
            player.scriptWarning(3);
            player.classic().prototypeOverflow = true;
            return false;
        }
        if (!(proto->flags() & ScriptObject::kHasProperties))
            continue;
        PropertyRecord* record = proto->findPropertyRecord(name);
        if (record && !record->getter.isUndefined())
            return true;
    }
    return false;
}

} // namespace

void buildScopeChain(ClassicPlayer& player, void* timeline, std::vector<ScriptObject*>* out)
{
    out->clear();
    if (!timeline)
        timeline = player.levelRoot(0);
    ScriptObject* peer = timeline ? clipPeerOf(player, timeline, true) : nullptr;
    // An empty chain makes a read report not found and a write do nothing.
    if (!peer)
        return;
    out->push_back(peer);
    // Old code has no global object to fall back on, so its chain holds just the timeline's peer.
    if (isOldVariableCode(player))
        return;
    if (ScriptObject* global = getGlobalObject(player, true))
        out->push_back(global);
}

int32_t findVariableSeparator(ClassicPlayer& player, const StringRep16* name)
{
    if (!name)
        return -1;
    const char16_t* units = name->chars();
    int32_t lastDot = -1;
    int32_t lastColon = -1;
    for (int32_t i = 0; i < name->length(); ++i) {
        if (units[i] == u'.')
            lastDot = i;
        else if (units[i] == u':')
            lastColon = i;
    }
    // When one of them is absent its -1 loses to the other's position; with neither, the result is
    // -1 and the whole name is the variable.
    if (!isOldVariableCode(player))
        return std::max(lastDot, lastColon);
    // In old code "a:t.scroll" splits at the dot into "a:t" and "scroll", whereas "a.b" does not
    // split at all and is one plain name.
    if (lastDot >= 0 && endsInScrollName(player, utf8Of(units + lastDot, name->length() - lastDot).c_str()))
        return lastDot;
    return lastColon;
}

const char* findPathSeparator(ClassicPlayer& player, const char* text)
{
    if (!text)
        return nullptr;
    // Must stay in step with findVariableSeparator, or frame references and variables would split
    // the same text differently.
    if (!isOldVariableCode(player))
        return findLastOfTwo('.', ':', text);
    const char* dot = std::strrchr(text, '.');
    if (dot && endsInScrollName(player, dot))
        return dot;
    return std::strrchr(text, ':');
}

const char* findLastOfTwo(char first, char second, const char* text)
{
    const char* last = nullptr;
    for (const char* p = text; p && *p; ++p) {
        if (*p == first || *p == second)
            last = p;
    }
    return last;
}

bool getVariable(
    ClassicPlayer& player, void* timeline, StringRep16* name, ScriptAtom* out, ScriptObject** owner, uint32_t flags)
{
    *out = ScriptAtom();
    if (owner)
        *owner = nullptr;
    if (!name)
        return false;
    // Remembered before the default is filled in, because the check for a vanished clip applies
    // only to a timeline the caller passed.
    const bool givenTimeline = timeline != nullptr;
    if (!timeline)
        timeline = player.levelRoot(0);
    const char* text = name->utf8();
    // A slash path with no ':' or '.' names a clip, not a variable, so "/a/b" yields the clip's
    // object. If no clip is there, the text goes on to the ordinary lookup as a name.
    if (!isOldVariableCode(player) && std::strchr(text, '/') && !std::strchr(text, ':') && !std::strchr(text, '.')) {
        if (void* clip = resolveTargetPath(player, timeline, text)) {
            out->setObject(clipPeerOf(player, clip, true), player);
            return !out->isUndefined();
        }
    }
    std::vector<ScriptObject*> chain;
    buildScopeChain(player, timeline, &chain);
    // A getter may take the timeline away while the lookup runs.
    ClipScriptObject* given = givenTimeline ? clipPeerOf(player, timeline, false) : nullptr;
    SplitName split = splitName(player, name);
    for (ScriptObject* scope : chain) {
        ScriptObject* target = scopeTarget(player, scope, split);
        if (!target)
            continue;
        ScriptObject* reported = nullptr;
        // Case sensitivity here follows the current movie's version, while the split above follows
        // the running code's version; the two can differ.
        bool found = player.currentMovieVersion() >= 7
            ? GetMemberCaseSensitive(player, target, split.variable, out, flags, &reported)
            : GetMember(player, target, split.variable, out, flags, &reported);
        if (!found)
            continue;
        if (owner) {
            *owner = split.hasPath ? target : nullptr;
            if (flags & kReportOwner)
                *owner = reported ? reported : target;
        }
        // Found on a clip that went with the timeline: nothing is there any more.
        if (given && !given->getDisplayObject() && dynamic_cast<ClipScriptObject*>(target)
            && !target->getDisplayObject())
            return false;
        return true;
    }
    *out = ScriptAtom();
    return false;
}

char* getVariableAsText(ClassicPlayer& player, void* timeline, StringRep16* name)
{
    ScriptAtom value;
    if (!getVariable(player, timeline, name, &value, nullptr, 0))
        return nullptr;
    return scriptAtomToCString(player, value);
}

char* getVariableAsTextByName(ClassicPlayer& player, void* timeline, const char* name)
{
    return name ? getVariableAsText(player, timeline, player.classic().intern(name)) : nullptr;
}

char* getVariableAsParameterText(ClassicPlayer& player, void* timeline, StringRep16* name)
{
    ScriptAtom value;
    if (!getVariable(player, timeline, name, &value, nullptr, 0))
        return nullptr;
    StringRep16* text = stringParameter(player, value);
    // A found variable whose conversion gives no text is returned as a copy of "", so it is not
    // mistaken for one that was not found.
    return duplicateCString(text ? text->utf8() : "");
}

void setVariable(ClassicPlayer& player, void* timeline, StringRep16* name, ScriptAtom value)
{
    if (!name)
        return;
    std::vector<ScriptObject*> chain;
    buildScopeChain(player, timeline, &chain);
    SplitName split = splitName(player, name);
    ClassicState& state = player.classic();
    for (size_t i = 0; i < chain.size(); ++i) {
        ScriptObject* target = scopeTarget(player, chain[i], split);
        // An unresolved or inaccessible target does not end the store; the next scope object gets
        // its turn.
        if (!target || !player.canScriptAccess(target))
            continue;
        ScriptAtom field = target->auxData().textFieldName;
        if (field.tag() == ScriptAtom::kKind5 && split.variable->equalsIgnoringCase(state.intern("scroll"))) {
            int32_t line = toInt32(player, value) - 1;
            if (player.setTextFieldScroll(static_cast<StringRep16*>(field.getPointer())->utf8(), line))
                return;
        }
        // For new code a display property name on a clip sets the property and ends the store, so
        // no ordinary member of that name is made through this path.
        if (!isOldVariableCode(player) && target->getDisplayObject()) {
            int32_t index = propertyIndexOfName(player, split.variable);
            if (index >= 0) {
                player.setDisplayProperty(target->getDisplayObject(), index, value);
                return;
            }
        }
        // The chain holds at most two entries, so the first test already holds at i = 0 (1 >= 0
        // for one entry, 1 >= 1 for two). The first target that resolves and may be accessed
        // therefore takes the store, and the global object is reached only when the timeline's
        // target was skipped.
        if (i + 1 >= chain.size() - 1 || target->findMember(split.variable)
            || inheritsAccessor(player, target, split.variable)) {
            SetMember(target, split.variable, value, 0);
            return;
        }
    }
}

void setVariableByName(ClassicPlayer& player, void* timeline, const char* name, const char* value)
{
    if (!name)
        return;
    ScriptAtom text;
    // A null value is stored as the empty string; it does not delete the variable or make it
    // undefined.
    text.setStringFromChars(player, value ? value : "", player.contentVersion());
    setVariable(player, timeline, player.classic().intern(name), text);
}

void* splitFrameReference(ClassicPlayer& player, const char* text, void* timeline, std::string* rest)
{
    const char* at = findPathSeparator(player, text);
    if (!at) {
        *rest = text;
        return timeline;
    }
    *rest = at + 1;
    std::string path(text, at);
    // A reference such as ":5" has a separator but no path and stays on the given timeline.
    if (path.empty())
        return timeline;
    // Only the last separator was cut off, so a ':' still in the path is read as part of a name.
    // The result may be null although rest is already set.
    return resolveTargetPathWithFlags(player, timeline, path.c_str(), kPathColonIsName);
}

void* resolveFrameReference(ClassicPlayer& player, const char* text, void* timeline, int32_t* frame)
{
    *frame = -1;
    if (!text)
        return nullptr;
    if (!timeline)
        timeline = player.levelRoot(0);
    if (!timeline)
        return nullptr;
    ScriptAtom asText;
    asText.setStringFromChars(player, text, player.contentVersion());
    // The whole text is tried as a number before any split. Otherwise new code would cut "2.5" at
    // its dot into path "2" and frame "5".
    double number = scriptAtomToNumber(player, asText, 1);
    std::string part = text;
    void* clip = timeline;
    if (std::isnan(number))
        clip = splitFrameReference(player, text, timeline, &part);
    ScriptObject* peer = clip ? clipPeerOf(player, clip, true) : nullptr;
    // Access is checked before the frame is looked up, so a refused clip gives null with frame
    // still -1.
    if (!peer || !player.canScriptAccess(peer))
        return nullptr;
    char* end = nullptr;
    long parsed = part.empty() ? 0 : std::strtol(part.c_str(), &end, 10);
    int32_t index = -1;
    // Only a text strtol consumes to the end counts as a number. strtol would also skip a leading
    // space or accept a '+', so texts starting with either are looked up as labels, as is "2.5".
    if (!part.empty() && end && *end == 0 && part[0] != ' ' && part[0] != '+')
        index = parsed > INT32_MAX ? INT32_MAX : static_cast<int32_t>(parsed) - 1;
    else
        index = player.frameOfLabel(clip, part.c_str());
    if (index < 0)
        return nullptr;
    *frame = index;
    return clip;
}

ConstantPool::ConstantPool(std::string chars, std::vector<uint32_t> offsets)
    : m_chars(std::move(chars))
{
    m_entries.reserve(offsets.size());
    // Keeps the offset above three zero tag bits, so 5 is stored as 40. An entry with the integer
    // tag is one that get has still to decode.
    for (uint32_t offset : offsets)
        m_entries.push_back(ScriptAtom::fromBits(static_cast<uintptr_t>(offset) << 3));
}

bool ConstantPool::get(ClassicPlayer& player, uint32_t index, ScriptAtom* out)
{
    if (index >= m_entries.size()) {
        *out = ScriptAtom();
        return false;
    }
    ScriptAtom& entry = m_entries[index];
    if (entry.tag() == ScriptAtom::kInteger) {
        // An offset past the end is held at the terminating NUL, which gives the empty name
        // instead of a read outside the buffer.
        size_t offset = std::min<size_t>(static_cast<uint32_t>(entry.integerValue()), m_chars.size());
        const char* start = m_chars.c_str() + offset;
        // An entry's text runs to the next NUL in the shared characters; no length is stored.
        size_t length = std::strlen(start);
        std::vector<char16_t> units = decodeText(start, length, player.contentVersion() < 6);
        StringRep16* name = player.classic().names.intern(
            units.data(), static_cast<int32_t>(units.size()), player.contentVersion() < 6);
        // Overwrites the offset with the name, so later calls skip the decoding. The text
        // therefore keeps the encoding chosen by the content version at its first access, even if
        // that version changes afterwards.
        entry = ScriptAtom::fromPointer(name, ScriptAtom::kKind5);
    }
    *out = entry;
    return true;
}

void ConstantPool::decodeAll(ClassicPlayer& player)
{
    ScriptAtom ignored;
    // Goes through get, so entries already decoded are left as they are.
    for (uint32_t i = 0; i < m_entries.size(); ++i)
        get(player, i, &ignored);
}

} // namespace tapestry
