/*
 * Compiles regular expressions, runs them over UTF-8 text and builds the match arrays that scripts
 * see. initialize reads the flags and obtains an engine through the core's cache; exec converts
 * lastIndex to a byte offset, calls matchAt, which runs execRaw, and converts the end of the match
 * back. Engines count in bytes and scripts in string indexes, so RegexSubject translates between
 * the two. The engine belongs to a holder that copies and the cache may share, and a
 * RegExpObject's own engine pointer is valid only while it keeps that holder.
 */
#include "runtime/vm/builtins/RegExpObject.h"

#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/CurrentToplevelScope.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/RegexEngine.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus {

namespace {

// Group numbers that a named group may carry.
constexpr int32_t kMaxNamedGroup = 48;

// Expects the first byte of a sequence: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3 and 0xF0 gives 4.
int32_t utf8SequenceLength(uint8_t lead) { return lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4; }

// String indexes a UTF-8 sequence stands for: a 4-byte sequence is a surrogate pair.
int32_t unitsOfSequence(int32_t bytes) { return bytes == 4 ? 2 : 1; }

} // namespace

// The one place where an engine is freed; objects that point to it must not delete it themselves.
RegExpHolder::~RegExpHolder() { delete m_engine; }

// ---- subjects ----

RegexSubject::RegexSubject(String* subject)
    : m_string(subject)
    , m_buffer(subject)
    , m_ascii(m_buffer.length() == (subject ? subject->length() : 0))
{
}

int32_t RegexSubject::sequenceLength(int32_t byteOffset) const
{
    // An offset outside the text still gives 1, so a caller that steps by this length moves
    // forward. A sequence cut off by the end is clamped to the bytes that remain.
    if (byteOffset < 0 || byteOffset >= byteLength())
        return 1;
    return std::min(utf8SequenceLength(static_cast<uint8_t>(bytes()[byteOffset])), byteLength() - byteOffset);
}

// Take a subject of é (2 bytes, 1 index), an emoji (4 bytes, 2 indexes) and b: 4 indexes in 7
// bytes. Index 3 gives byte 6. Index 2 falls inside the surrogate pair and also gives 6, because
// the walk steps over whole sequences. Index 6, two past the end, gives 9.
int32_t RegexSubject::byteOffsetOf(int32_t index)
{
    if (index <= 0 || m_ascii)
        return index;
    int32_t length = m_string->length();
    if (index >= length)
        return byteLength() + (index - length);
    // The remembered position can only move forward, so an earlier index restarts from the
    // beginning. Index and byte must be reset together, as they describe the same place.
    if (index < m_lastIndex) {
        m_lastIndex = 0;
        m_lastByte = 0;
    }
    while (m_lastIndex < index && m_lastByte < byteLength()) {
        int32_t bytes = sequenceLength(m_lastByte);
        m_lastByte += bytes;
        m_lastIndex += unitsOfSequence(bytes);
    }
    return m_lastByte;
}

// The inverse walk, using the same remembered position as byteOffsetOf, so a forward scan does not
// start over at each match. An offset inside a sequence gives the index after it.
int32_t RegexSubject::indexOf(int32_t byteOffset)
{
    if (byteOffset <= 0 || m_ascii)
        return byteOffset;
    if (byteOffset >= byteLength())
        return m_string->length() + (byteOffset - byteLength());
    if (byteOffset < m_lastByte) {
        m_lastIndex = 0;
        m_lastByte = 0;
    }
    while (m_lastByte < byteOffset) {
        int32_t bytes = sequenceLength(m_lastByte);
        m_lastByte += bytes;
        m_lastIndex += unitsOfSequence(bytes);
    }
    return m_lastIndex;
}

// Both offsets are in bytes and must lie in the buffer with start not above end; matchAt filters
// out groups that did not take part before calling.
String* RegexSubject::text(int32_t start, int32_t end) const
{
    return stringFromUtf8(
        tbgc::GCObject::gcOf(m_string), reinterpret_cast<const uint8_t*>(bytes()) + start, end - start);
}

// ---- RegExp objects ----

RegExpObject::RegExpObject(VTable* vtable, BaseObject* delegate)
    : BaseObject(vtable, delegate)
    , m_options(static_cast<int32_t>(regexCodes().utf8))
{
}

RegExpObject::~RegExpObject()
{
    // The engine pointer is just dropped, since the holder owns the engine and other RegExps may
    // still use it.
    m_engine = nullptr;
    m_holder = nullptr;
    m_source = nullptr;
}

bool RegExpObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The raw engine pointer needs no marking: keeping the holder alive keeps the engine alive.
    if (cursor == 0) {
        gc->markObject(m_source.get());
        gc->markObject(m_holder.get());
    }
    return BaseObject::gcTrace(gc, cursor);
}

void RegExpObject::copyFrom(const RegExpObject* other)
{
    m_source = other->m_source.get();
    // Holder and engine have to be copied as a pair. With the engine pointer alone, the copy would
    // be left dangling once the last holder reference went away.
    m_holder = other->m_holder.get();
    m_options = other->m_options;
    m_global = other->m_global;
    m_namedGroups = other->m_namedGroups;
    m_engine = other->m_engine;
    m_lastIndex = 0;
}

void RegExpObject::initialize(String* source, String* flags)
{
    m_source = source;
    m_lastIndex = 0;
    m_options = static_cast<int32_t>(regexCodes().utf8);
    m_global = false;
    m_namedGroups = false;
    MvmCore* core = toplevel()->core();
    // On a cache hit the scan is skipped, because compileThroughCache restores the options, the
    // global flag and the named-group mark from the entry.
    if (!core->lookupCacheContains(source, flags)) {
        int32_t length = source->length();
        int32_t flagStart = -1;
        int32_t slashes = 0;
        for (int32_t index = 0; index < length; ++index) {
            char16_t unit = source->charCodeAtUnchecked(index);
            if (unit == 0)
                break;
            if (unit == '(' && source->matchesLatin1At("(?P<", 4, index))
                m_namedGroups = true;
            // With no flags argument, the text after the second unescaped slash is the flag text:
            // in "/ab/gi" the slashes are at 0 and 3, so flagStart is 4 and the flags are "gi". A
            // slash right after a backslash is not counted. The scan stops at a NUL unit.
            if (!flags && slashes < 2 && unit == '/'
                && (index == 0 || source->charCodeAtUnchecked(index - 1) != '\\')) {
                if (++slashes == 2)
                    flagStart = index + 1;
            }
        }
        String* flagText = flags ? flags : flagStart >= 0 ? source->substring(flagStart, length) : nullptr;
        const RegexCodes& codes = regexCodes();
        // Unknown letters are skipped without an error and repeated ones change nothing. Only g
        // stays out of the engine options.
        for (int32_t index = 0; flagText && index < flagText->length(); ++index) {
            switch (flagText->charCodeAtUnchecked(index)) {
            case 'g':
                m_global = true;
                break;
            case 'i':
                m_options |= static_cast<int32_t>(codes.caseless);
                break;
            case 'm':
                m_options |= static_cast<int32_t>(codes.multiline);
                break;
            case 's':
                m_options |= static_cast<int32_t>(codes.dotAll);
                break;
            case 'x':
                m_options |= static_cast<int32_t>(codes.extended);
                break;
            default:
                break;
            }
        }
    }
    compileThroughCache(flags);
}

// Source and flags together form the key. Whatever the flag scan works out must also be stored in
// the entry, since a later hit skips that scan; a new flag kept outside m_options needs its own
// bit in user[1].
void RegExpObject::compileThroughCache(String* flags)
{
    MvmCore* core = toplevel()->core();
    bool found = false;
    // On a miss, the returned entry is the slot that gets filled after compilation.
    LookupCacheEntry* entry = core->lookupCacheFind(m_source.get(), flags, found);
    if (found) {
        m_options = static_cast<int32_t>(entry->user[0]);
        m_global = entry->user[1] & 1;
        m_namedGroups = entry->user[1] & 2;
        m_holder = static_cast<RegExpHolder*>(entry->value);
        m_engine = m_holder->engine();
        return;
    }
    auto* engine = new RegexEngine();
    auto* holder = new (core->gc()) RegExpHolder(engine);
    // The holder is attached before compiling, so the engine has an owner even when the pattern
    // turns out not to compile.
    m_holder = holder;
    m_engine = engine;
    {
        // The stack check of compilation reads the thread's current toplevel.
        CurrentToplevelScope current(core, toplevel());
        Utf8StringBuffer pattern(m_source.get());
        // A failure is not reported: the pattern then never matches.
        engine->compile(toplevel(), pattern.data(), pattern.length(), static_cast<uint32_t>(m_options));
    }
    // With the cache off, this object keeps its own holder and the entry is not touched.
    if (core->lookupCacheIsOff())
        return;
    entry->set(m_source.get(), flags, holder);
    entry->user[0] = static_cast<uint32_t>(m_options);
    // Bit 0 is the global flag and bit 1 the named-group mark, so a global pattern with named
    // groups stores 3. The hit branch above reads the same layout.
    entry->user[1] = (m_global ? 1u : 0u) | (m_namedGroups ? 2u : 0u);
}

int32_t RegExpObject::execRaw(RegexSubject& subject, int32_t startByte, RegexMatch& match)
{
    // A start equal to the byte length is allowed, as an empty match can occur at the very end. A
    // start past the end gives -1, the same answer as no match.
    if (startByte < 0 || startByte > subject.byteLength() || !m_engine)
        return -1;
    CurrentToplevelScope current(toplevel()->core(), toplevel());
    return m_engine->exec(subject.bytes(), subject.byteLength(), startByte, regexCodes().noUtfCheck, match);
}

int32_t RegExpObject::groupCount() const
{
    // Both engines answer the count in a 32-bit word.
    uint32_t count = 0;
    // The order of the tests matters: the engine is asked for its count only when it exists and
    // has compiled.
    if (!m_engine || !m_engine->isCompiled() || !m_engine->patternInfo(regexCodes().infoCaptureCount, &count))
        return 0;
    return static_cast<int32_t>(count);
}

// A result of 0 or more is the number of groups to read, with group 0 being the whole match. The
// output position is in bytes, while the array's "index" property is converted to a string index.
ArrayObject* RegExpObject::matchAt(RegexSubject& subject, int32_t startByte, int32_t& matchStart, int32_t& matchLength)
{
    matchStart = 0;
    matchLength = 0;
    RegexMatch match;
    int32_t result = execRaw(subject, startByte, match);
    if (result < 0)
        return nullptr;
    MvmCore* core = toplevel()->core();
    ArrayObject* array = ArrayClass::of(toplevel())->newArrayWithCapacity(static_cast<uint32_t>(result));
    array->setAtomProperty(
        stringAtom(core->internConstantString("index")), numberAtom(core, subject.indexOf(match.start(0))));
    array->setAtomProperty(stringAtom(core->internConstantString("input")), stringAtom(subject.string()));
    // A negative start marks a group that took no part in the match. The numbered loop turns the
    // resulting null into undefined, the named loop into the empty string.
    auto groupText = [&](int32_t group) -> String* {
        int32_t start = match.start(group);
        return start < 0 ? nullptr : subject.text(start, match.end(group));
    };
    for (int32_t group = 0; group < result; ++group) {
        String* text = groupText(group);
        array->push(text ? stringAtom(text) : undefinedAtom);
    }
    if (m_namedGroups) {
        const RegexCodes& codes = regexCodes();
        uint32_t count = 0;
        uint32_t entrySize = 0;
        const uint8_t* table = nullptr;
        // The engine's name table has count entries of entrySize bytes. Each begins with the group
        // number, high byte first, followed by the name ending in NUL: bytes 0 and 3 mean group 3.
        if (m_engine->patternInfo(codes.infoNameCount, &count)
            && m_engine->patternInfo(codes.infoNameEntrySize, &entrySize)
            && m_engine->patternInfo(codes.infoNameTable, &table) && table) {
            for (uint32_t index = 0; index < count; ++index) {
                const uint8_t* entry = table + index * entrySize;
                int32_t group = (entry[0] << 8) | entry[1];
                // A higher group number drops the whole result. The outputs are still 0 here,
                // since they are set only after this loop, so the caller sees the same as for no
                // match.
                if (group > kMaxNamedGroup)
                    return nullptr;
                const char* name = reinterpret_cast<const char*>(entry + 2);
                String* text = groupText(group);
                array->setAtomProperty(
                    stringAtom(core->internStringUTF8(name, -1)), stringAtom(text ? text : core->emptyString()));
            }
        }
    }
    matchStart = match.start(0);
    matchLength = match.end(0) - match.start(0);
    return array;
}

// With /b/g on "éb", the match starts at byte 2 and ends at byte 3, which is index 2, so lastIndex
// becomes 2. The next call starts at byte 3, finds nothing, returns null and sets lastIndex to 0.
// Without the global flag, lastIndex is neither read nor changed.
Atom RegExpObject::exec(String* subject)
{
    MvmCore* core = toplevel()->core();
    // A null subject is searched as the text "null".
    RegexSubject text(subject ? subject : core->internConstantString("null"));
    int32_t start = m_global ? text.byteOffsetOf(m_lastIndex) : 0;
    int32_t matchStart = 0;
    int32_t matchLength = 0;
    ArrayObject* result = matchAt(text, start, matchStart, matchLength);
    if (m_global)
        m_lastIndex = result ? text.indexOf(matchStart + matchLength) : 0;
    return result ? result->toAtom() : nullObjectAtom;
}

Atom RegExpObject::call(int32_t argc, Atom* argv)
{
    MvmCore* core = toplevel()->core();
    // Shares exec with the script method, so calling a global RegExp also moves its lastIndex.
    return exec(argc > 0 ? atomToString(core, argv[1]) : core->emptyString());
}

} // namespace mvmplus
