/*
 * Holds the state shared by the code one core runs: the string and namespace intern tables, the
 * public namespaces by version index, the caches, the chain of method frames and the interrupt
 * words. The constructor builds these in dependency order. The intern functions look for an equal
 * entry first and add one only when there is none, so callers must go on with the returned
 * pointer. Before a sweep the tables drop entries the collector did not mark. Questions about API
 * version, default namespace or code context are answered by walking the method frames from the
 * newest outwards.
 */
#include "runtime/vm/core/MvmCore.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCEnterFrame.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/base/NumberStrings.h"
#include "runtime/vm/base/UtfTranscoding.h"
#include "runtime/vm/base/VerboseSwitches.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BuiltinServices.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/ExecMgr.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFilterRule.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/RandomEvictionCache.h"
#include "runtime/vm/core/Sampler.h"
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/core/VmDebugger.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace mvmplus {

namespace {

// Table sizes must stay powers of two, since the probe loops use size - 1 as a bit mask. Doubling
// from 1024 keeps that. The largest size that passes the limit is 2^29, because 2^30 is already
// above 0x3fffffff.
constexpr int32_t kInitialTableSize = 1024;
constexpr int32_t kMaxTableSize = 0x3fffffff;

// The builtin strings in interning order, by id.
constexpr const char* kBuiltinStringTexts[kBuiltinStringCount] = {
#define MVMPLUS_BUILTIN_STRING_TEXT(id, text) text,
    MVMPLUS_FOR_EACH_BUILTIN_STRING(MVMPLUS_BUILTIN_STRING_TEXT)
#undef MVMPLUS_BUILTIN_STRING_TEXT
};

// Set together by setCurrentToplevel(): the core is non-null exactly when the toplevel is, so
// checkStack() tests only the toplevel. Both are per thread.
thread_local Toplevel* t_currentToplevel = nullptr;
thread_local MvmCore* t_currentToplevelCore = nullptr;

// Units of a string range for lookups by text.
struct UnitsView {
    // Borrowed, not owned: the characters must stay in place as long as the view is used for
    // hashing or matching.
    const void* units;
    int32_t length;
    int32_t width;

    // Table entries are placed by String::hashCode(), whatever their width. The Latin-1 and UTF-16
    // hashes therefore have to agree for equal characters, or a 16-bit view would miss an entry
    // stored with 8-bit units.
    int32_t hash() const
    {
        return width ? hashUTF16(static_cast<const char16_t*>(units), length)
                     : hashLatin1(static_cast<const char*>(units), length);
    }
    bool matches(const String* string) const
    {
        return width ? string->equalsUTF16(static_cast<const char16_t*>(units), length)
                     : string->equalsLatin1(static_cast<const char*>(units), length);
    }
};

} // namespace

// Maps a version index to the API version stored in namespaces. An index out of range counts as
// the newest one, and only the lowest bit of the series matters. Several indexes can give the same
// version: in series 1, indexes 1, 3 and 4 all give 58.
int32_t apiVersionOf(int32_t versionIndex, int32_t apiSeries)
{
    // Rows are version indexes 0 to 9, columns the two series. Index 5 gives 6 in series 0 and 5
    // in series 1.
    static constexpr int32_t kFirstRows[10][2]
        = { { 0, 0 }, { 1, 58 }, { 3, 2 }, { 3, 58 }, { 4, 58 }, { 6, 5 }, { 6, 58 }, { 8, 7 }, { 8, 58 }, { 9, 58 } };
    if (versionIndex < 0 || versionIndex >= kApiVersionCount)
        versionIndex = kNewestApiVersionIndex;
    apiSeries &= 1;
    if (versionIndex < 10)
        return kFirstRows[versionIndex][apiSeries];
    if (versionIndex == kNewestApiVersionIndex)
        return 58;
    // From index 10 on the versions go in pairs. Index 12 gives 13 in series 0 and 12 in series 1;
    // index 13 gives 13 in series 0 and 58 in series 1.
    if (versionIndex % 2 == 0)
        return apiSeries ? versionIndex : versionIndex + 1;
    return apiSeries ? 58 : versionIndex;
}

// ---- lookup cache entries ----

void LookupCacheEntry::set(String* first, String* second, tbgc::RCObject* newValue)
{
    // Only the keys and the value are stored here. The stamp and the hit count were already set by
    // lookupCacheFind() when it handed out the entry.
    tbgc::gcStoreCountedRefAt(&key1, reinterpret_cast<uintptr_t>(first));
    tbgc::gcStoreCountedRefAt(&key2, reinterpret_cast<uintptr_t>(second));
    tbgc::gcStoreCountedRefAt(&value, reinterpret_cast<uintptr_t>(newValue));
}

void LookupCacheEntry::reset()
{
    tbgc::gcReleaseSlot(&key1);
    tbgc::gcReleaseSlot(&key2);
    tbgc::gcReleaseSlot(&value);
    // A stamp of 0 makes the entry the first choice for reuse, and a hit count of 0 keeps it from
    // matching, even for a lookup with null keys.
    stamp = 0;
    hits = 0;
}

// ---- the sweep hook ----

class MvmCore::SweepHook : public tbgc::GCObserver {
public:
    // Passes the collector's sweep callbacks on to the core. The core creates the hook before it
    // allocates its tables and deletes it before it takes them apart.
    SweepHook(tbgc::GC* gc, MvmCore* core)
        : tbgc::GCObserver(gc)
        , m_core(core)
    {
    }
    void beforeSweep() override { m_core->presweep(); }
    void afterSweep() override
    {
        // The core finishes its own work before the sampler is told. The sampler is fetched at
        // each sweep because createSampler() may add it at any time after construction.
        m_core->postsweep();
        if (Sampler* sampler = m_core->vmSampler())
            sampler->postsweep();
    }

private:
    MvmCore* m_core;
};

// Shared by all cores. While it is null, handleInterrupt() does not enter a safepoint.
MvmCore::SafepointEntry MvmCore::s_safepointEntry = nullptr;

// ---- construction and tear-down ----

MvmCore::MvmCore(tbgc::GC* gc, int32_t apiSeries)
    : StringContext(gc)
    , m_apiSeries(apiSeries & 1)
    , m_packageNames(gc, 2)
    , m_domainEnvs(gc, 1)
    , m_versionedUris(gc, 2)
{
    m_sweepHook = new SweepHook(gc, this);

    m_stringTableSize = kInitialTableSize;
    m_namespaceTableSize = kInitialTableSize;
    // Zeroed memory is needed: a zero word is an empty slot in both tables, and the probe loops
    // stop at one.
    m_strings = static_cast<StringSlot*>(tbgc::sysAlloc(sizeof(StringSlot) * kInitialTableSize, tbgc::kSysAllocZero));
    m_namespaces
        = static_cast<Namespace**>(tbgc::sysAlloc(sizeof(Namespace*) * kInitialTableSize, tbgc::kSysAllocZero));

    // The order from here on matters. The boolean strings are taken from the builtin strings, the
    // public namespace needs the empty string, and createPublicNamespaces() needs both the
    // namespace table and the empty string.
    internBuiltinStrings();
    // Indexed by the boolean value. These are plain copies of pointers whose counted references
    // sit in m_builtinStrings, so the destructor releases them only there.
    m_booleanStrings[0] = m_builtinStrings[kStrFalse];
    m_booleanStrings[1] = m_builtinStrings[kStrTrue];
    setEmptyString(internString(newStringLatin1("", 0)));

    // Interned with version 0. Version index 0 also maps to 0, so createPublicNamespaces() gets
    // this same object back for its first entry.
    storeCounted(&m_publicNamespace,
        internNamespace(Namespace::create(gc, stringAtom(emptyString()), emptyString(), Namespace::kPublic, 0)));
    m_emptyInterfaces = gc->alloc(sizeof(void*), 0);
    m_packageNames.add(emptyString());
    createPublicNamespaces();
    m_domainMgr = new (gc) DomainMgr(this);
    m_bindingsCache = new (gc) RandomEvictionCache(gc, m_cacheSizes.bindings);
    m_metadataCache = new (gc) RandomEvictionCache(gc, m_cacheSizes.metadata);
    m_methodsCache = new (gc) RandomEvictionCache(gc, m_cacheSizes.methods);
}

MvmCore::~MvmCore()
{
    // The collector's observer slot is cleared whoever installed it, then the sampler goes.
    gc()->setAllocationObserverSlot(nullptr);
    if (m_vmSampler) {
        // The collector may be using a different sampler, since createSampler() installs this one
        // only when there is none. Only this core's own sampler is taken out before it is deleted.
        if (gc()->sampler() == m_vmSampler)
            gc()->setSampler(nullptr);
        delete m_vmSampler;
        m_vmSampler = nullptr;
    }
    delete m_sweepHook;
    for (LookupCacheEntry& entry : m_lookupCache)
        entry.reset();
    for (int32_t i = 0; i < m_stringTableSize; ++i) {
        // Empty slots and deletion marks are not pointers and must not be released as counted
        // references.
        if (m_strings[i] > kDeletedString)
            tbgc::gcReleaseSlot(&m_strings[i]);
    }
    for (int32_t i = 0; i < m_namespaceTableSize; ++i)
        tbgc::gcReleaseSlot(&m_namespaces[i]);
    // The tables are freed only after the loops above have given back the references stored in
    // them.
    tbgc::sysFree(m_strings);
    tbgc::sysFree(m_namespaces);
    for (String*& string : m_builtinStrings)
        tbgc::gcReleaseSlot(&string);
    tbgc::gcReleaseSlot(&m_publicNamespace);
    m_packageNames.destroy();
    m_versionedUris.destroy();
    m_publicNamespaces = nullptr;
    m_domainMgr = nullptr;
    m_bindingsCache = m_metadataCache = m_methodsCache = nullptr;
    m_domainEnvs.destroy();
    for (uint32_t i = 0; i < m_verboseRuleCount; ++i)
        delete m_verboseRules[i];
    platformFree(m_verboseRules);
    m_verboseRules = nullptr;
    m_builtinPool = nullptr;
    m_builtinTraits = BuiltinTraits();
    m_emptyInterfaces = nullptr;
}

void MvmCore::storeCounted(void* slot, const void* object)
{
    tbgc::gcStoreCountedRef(gc(), nullptr, slot, reinterpret_cast<uintptr_t>(object));
}

void MvmCore::internBuiltinStrings()
{
    for (int32_t id = 0; id < kBuiltinStringCount; ++id) {
        // The position of these strings in the interning order is fixed by the id: the
        // one-character strings are entered just before kStrStateNone.
        if (id == kStrStateNone) {
            // The one-character strings come between the names and the worker states.
            for (uint32_t unit = 0; unit < kSharedCharCount; ++unit) {
                char text = static_cast<char>(unit);
                setCharString(unit, internString(String::createDynamic(gc(), &text, 1, String::k8Bit, true, 0)));
            }
        }
        String* string = newStringLatin1(kBuiltinStringTexts[id]);
        // The kStrAnonymous string is kept out of the intern table, so interning the same text
        // gives a different object and the two can be told apart by pointer.
        storeCounted(&m_builtinStrings[id], id == kStrAnonymous ? string : internString(string));
        if (id == kStrPrefix)
            m_nanAtom = allocDoubleAtom(this, std::numeric_limits<double>::quiet_NaN());
    }
}

void MvmCore::createPublicNamespaces()
{
    NamespaceSet* set = NamespaceSet::create(gc(), kApiVersionCount);
    m_publicNamespaces = set;
    // The set is indexed by version index, not by API version. Indexes that map to the same
    // version share one namespace, because newPublicNamespace() interns it.
    for (int32_t index = 0; index < kApiVersionCount; ++index)
        set->set(static_cast<uint32_t>(index), newPublicNamespace(emptyString(), Namespace::kPublic, index));
}

// Finds the core through the innermost collector frame entered on the stack. The result is null
// outside such a frame, or when its collector has no string context yet.
MvmCore* MvmCore::currentCore()
{
    tbgc::GCEnterFrame* frame = tbgc::GCEnterFrame::current();
    if (!frame || !frame->gc() || !frame->gc()->stringContext())
        return nullptr;
    return frame->gc()->stringContext()->owningCore();
}

MvmCore* MvmCore::of(const String* string) { return tbgc::GCObject::gcOf(string)->stringContext()->owningCore(); }

// ---- strings ----

String* MvmCore::newStringLatin1(const char* chars, int32_t length)
{
    return mvmplus::newStringLatin1(gc(), chars, length);
}

String* MvmCore::newConstantStringLatin1(const char* chars)
{
    return mvmplus::newStringLatin1(gc(), chars, -1, 0, true);
}

String* MvmCore::newStringUTF8(const char* bytes, int32_t length, bool strict)
{
    return stringFromUtf8(gc(), reinterpret_cast<const uint8_t*>(bytes), length, -1, false, strict);
}

String* MvmCore::newStringUTF16(const char16_t* units, int32_t length, bool strict)
{
    return stringFromUtf16(gc(), units, length, -1, false, strict);
}

String* MvmCore::newStringFromCString(const char* text)
{
    if (!text)
        return emptyString();
    return newStringUTF8(text, -1, false);
}

String* MvmCore::newStringSwappedUTF16(int32_t noSwap, const char16_t* units, int32_t length)
{
    // Text already in native order, or a null pointer, goes straight to the normal path. The
    // swapping below works on a copy, so the caller's buffer stays unchanged.
    if (noSwap == 1 || !units)
        return newStringUTF16(units, length);
    if (length < 0)
        length = utf16Length(units);
    std::vector<char16_t> swapped(units, units + length);
    // Exchanges the two bytes of each unit: 0x4100 becomes 0x0041.
    for (char16_t& unit : swapped)
        unit = static_cast<char16_t>((unit << 8) | (unit >> 8));
    return newStringUTF16(swapped.data(), length);
}

String* MvmCore::intToString(int32_t value) { return integerToDecimalString(gc(), value, false); }

String* MvmCore::uintToString(uint32_t value)
{
    // The bits are passed as a signed value, and the last argument has them read as unsigned:
    // 4294967295 travels as -1 and still prints as 4294967295.
    return integerToDecimalString(gc(), static_cast<int32_t>(value), true);
}

String* MvmCore::doubleToString(double value)
{
    return mvmplus::doubleToString(gc(), value, NumberFormatMode::Shortest, 15);
}

String* MvmCore::concatStringsOrNull(String* a, String* b)
{
    return concatStrings(a ? a : builtinString(kStrNull), b ? b : builtinString(kStrNull));
}

// ---- the string intern table ----

void MvmCore::rehashIfCrowded()
{
    // Deletion marks count as used slots, since they lengthen searches just as live entries do.
    // The limit is four fifths with room for one more entry: with 1024 slots, 818 used slots give
    // 4095 against 4096 and pass, while 819 give 4100 and lead to a rehash.
    if (5 * (int64_t(m_stringCount) + m_deletedStringCount) + 5 <= 4 * int64_t(m_stringTableSize))
        return;
    // The table doubles only when more than half of it is live. With 1024 slots, 600 live strings
    // move to 2048 slots, while 400 live strings and 419 deletion marks are rebuilt at 1024, which
    // just clears the marks.
    rehashStrings(m_stringCount * 2 > m_stringTableSize ? m_stringTableSize * 2 : m_stringTableSize);
}

void MvmCore::rehashStrings(int32_t capacity)
{
    if (capacity > kMaxTableSize || capacity <= 0)
        tbgc::abortTooLarge();
    StringSlot* old = m_strings;
    int32_t oldSize = m_stringTableSize;
    m_strings = static_cast<StringSlot*>(tbgc::sysAlloc(sizeof(StringSlot) * size_t(capacity), tbgc::kSysAllocZero));
    m_stringTableSize = capacity;
    m_deletedStringCount = 0;
    // Entries move with their counted references.
    for (int32_t i = 0; i < oldSize; ++i) {
        // Empty slots and deletion marks are left behind, which is why the deleted count could be
        // set to zero above.
        if (old[i] <= kDeletedString)
            continue;
        // The match function refuses everything, so the search goes to the first empty slot. No
        // two entries are equal, so comparing texts would be wasted work. The word is copied raw
        // to leave the reference count as it was.
        auto* string = reinterpret_cast<String*>(old[i]);
        *findStringSlot(string->hashCode(), [](String*) { return false; }) = old[i];
    }
    tbgc::sysFree(old);
}

// Returns the slot of the matching string, or the slot where it should be entered: the first
// deletion mark passed on the way, else the empty slot that ended the search. Callers tell the
// cases apart by comparing the slot with kDeletedString. The growing step eventually reaches every
// slot of a power-of-two table, so the loop ends as long as one slot is empty, which
// rehashIfCrowded() sees to.
template <class Matches> MvmCore::StringSlot* MvmCore::findStringSlot(int32_t hash, Matches&& matches)
{
    uint32_t mask = static_cast<uint32_t>(m_stringTableSize - 1);
    uint32_t index = static_cast<uint32_t>(hash) & 0x7fffffff & mask;
    StringSlot* deleted = nullptr;
    for (uint32_t step = 7;; ++step) {
        StringSlot* slot = &m_strings[index];
        if (*slot == 0)
            return deleted ? deleted : slot;
        // A mark does not end the search, because the wanted string may have been entered further
        // along while this slot was still occupied.
        if (*slot == kDeletedString) {
            if (!deleted)
                deleted = slot;
        } else if (matches(reinterpret_cast<String*>(*slot))) {
            return slot;
        }
        index = (index + step) & mask;
    }
}

String* MvmCore::enterString(StringSlot* slot, String* string)
{
    // Reusing a deletion mark turns a deleted slot into a live one, so the sum of both counts that
    // rehashIfCrowded() tests does not change.
    if (*slot == kDeletedString)
        --m_deletedStringCount;
    ++m_stringCount;
    makeIndependentIfWasteful(string);
    // The flag lets internString() and internNew() return the string at once the next time,
    // without a search.
    string->setInterned();
    tbgc::gcStoreCountedRef(gc(), nullptr, slot, reinterpret_cast<uintptr_t>(string));
    return string;
}

// Null stays null and an interned string returns itself. If an equal string is already in the
// table, that one is returned and the argument stays uninterned.
String* MvmCore::internString(String* string)
{
    if (!string || string->isInterned())
        return string;
    // This has to come before the search: a rehash replaces the table and would leave a slot
    // pointer found earlier pointing into freed memory.
    rehashIfCrowded();
    StringSlot* slot = findStringSlot(string->hashCode(), [string](String* entry) { return entry->equals(string); });
    if (*slot > kDeletedString)
        return reinterpret_cast<String*>(*slot);
    return enterString(slot, string);
}

// Enters a string just made by a caller whose own search failed. The hash must be the one the
// string's hashCode() gives, or later lookups and rehashes would look elsewhere. The caller must
// have called rehashIfCrowded() already.
String* MvmCore::internNew(String* string, int32_t hash)
{
    if (string->isInterned())
        return string;
    // The search is repeated instead of taking over the caller's slot, so changes to the table
    // while the string was being created do no harm.
    StringSlot* slot = findStringSlot(hash, [string](String* entry) { return entry->equals(string); });
    if (*slot > kDeletedString)
        return reinterpret_cast<String*>(*slot);
    return enterString(slot, string);
}

String* MvmCore::internConstantString(const char* text)
{
    rehashIfCrowded();
    // Searching by text first means that no string object is created when the text is already
    // interned.
    UnitsView view { text, checkedStrlen(text), String::k8Bit };
    StringSlot* slot = findStringSlot(view.hash(), [&view](String* entry) { return view.matches(entry); });
    if (*slot > kDeletedString)
        return reinterpret_cast<String*>(*slot);
    return internNew(newConstantStringLatin1(text), view.hash());
}

String* MvmCore::internStringLatin1(const char* chars, int32_t length)
{
    if (length < 0)
        length = checkedStrlen(chars);
    rehashIfCrowded();
    UnitsView view { chars, length, String::k8Bit };
    StringSlot* slot = findStringSlot(view.hash(), [&view](String* entry) { return view.matches(entry); });
    if (*slot > kDeletedString)
        return reinterpret_cast<String*>(*slot);
    return internNew(newStringLatin1(chars, length), view.hash());
}

String* MvmCore::internStringUTF16(const char16_t* units, int32_t length)
{
    if (length < 0)
        length = utf16Length(units);
    rehashIfCrowded();
    UnitsView view { units, length, String::k16Bit };
    StringSlot* slot = findStringSlot(view.hash(), [&view](String* entry) { return view.matches(entry); });
    if (*slot > kDeletedString)
        return reinterpret_cast<String*>(*slot);
    return internNew(newStringUTF16(units, length), view.hash());
}

String* MvmCore::internStringUTF8(const char* bytes, int32_t length, bool isStatic, bool strict)
{
    // Unlike the Latin-1 and UTF-16 versions, this one builds the string before searching. Null
    // comes back when the bytes could not be converted.
    String* string = stringFromUtf8(gc(), reinterpret_cast<const uint8_t*>(bytes), length, -1, isStatic, strict);
    return string ? internString(string) : nullptr;
}

String* MvmCore::internSubstring(String* string, int32_t start, int32_t end)
{
    // A range that covers the whole string interns the string itself. Any other range is used
    // without clamping, so both ends must lie inside the string.
    if (start <= 0 && end >= string->length())
        return internString(string);
    rehashIfCrowded();
    // The width serves as a shift from units to bytes: start 3 is byte offset 3 in an 8-bit string
    // and 6 in a 16-bit one.
    const char* first = static_cast<const char*>(string->units()) + (size_t(start) << string->width());
    UnitsView view { first, end - start, string->width() };
    StringSlot* slot = findStringSlot(view.hash(), [&view](String* entry) { return view.matches(entry); });
    if (*slot > kDeletedString)
        return reinterpret_cast<String*>(*slot);
    return internNew(string->substring(start, end), view.hash());
}

String* MvmCore::internUint(uint32_t value)
{
    // hashUint() and the number match in findInternedUint() are used only below 2^31. Larger
    // values are interned through their text as a double.
    if (value >= 0x80000000u)
        return internDouble(value);
    String* found = nullptr;
    if (findInternedUint(value, found))
        return found;
    // hashUint() must give the same hash as the decimal text, because the new string is entered
    // under it and later found by its hashCode().
    return internNew(uintToString(value), hashUint(value));
}

String* MvmCore::internInt(int32_t value)
{
    if (value >= 0)
        return internUint(static_cast<uint32_t>(value));
    return internString(intToString(value));
}

String* MvmCore::internDouble(double value)
{
    NumberText text = mvmplus::doubleToString(value, NumberFormatMode::Shortest, 15, currentCompatibilityFlags());
    // NaN and the infinities are interned under fixed spellings, whatever the formatter returned
    // for them.
    if (std::isnan(value))
        return internStringLatin1("NaN", 3);
    if (std::isinf(value))
        return internStringLatin1(value < 0 ? "-Infinity" : "Infinity");
    return internStringLatin1(text.data(), text.length());
}

// Searches without creating a string. When nothing is found the result is false and the string
// argument is left as it was.
bool MvmCore::findInternedUint(uint32_t value, String*& string)
{
    StringSlot* slot;
    if (value < 0x80000000u) {
        rehashIfCrowded();
        // Entries are compared as numbers: an entry matches when its text parses to the value, so
        // no decimal text has to be written for the search.
        slot = findStringSlot(hashUint(value), [value](String* entry) {
            uint32_t number = 0;
            return entry->parseUint(number) && number == value;
        });
    } else {
        NumberText text = mvmplus::doubleToString(value, NumberFormatMode::Shortest, 15);
        UnitsView view { text.data(), text.length(), String::k8Bit };
        rehashIfCrowded();
        slot = findStringSlot(view.hash(), [&view](String* entry) { return view.matches(entry); });
    }
    if (*slot <= kDeletedString)
        return false;
    string = reinterpret_cast<String*>(*slot);
    return true;
}

// Only looks: text that is not in the table is not added, and null is returned. Null also comes
// back for bytes that cannot be converted. The search may still rebuild a crowded table.
String* MvmCore::findInternedUTF8(const char* bytes, int32_t length)
{
    const auto* text = reinterpret_cast<const uint8_t*>(bytes);
    if (length < 0)
        length = checkedStrlen(bytes);
    // The first pass has no buffer and only counts the units, so that the second pass can write
    // into a buffer of the right size.
    int32_t units = utf8ToUtf16(text, length, nullptr, 0, false);
    if (units < 0)
        return nullptr;
    constexpr int32_t kStackUnits = 2000;
    char16_t onStack[kStackUnits];
    std::vector<char16_t> onHeap;
    char16_t* buffer = onStack;
    // Up to 2000 units stay on the stack; longer text uses the vector, which has to live until the
    // search is done because the view points into it.
    if (units > kStackUnits) {
        onHeap.resize(size_t(units));
        buffer = onHeap.data();
    }
    utf8ToUtf16(text, length, buffer, units, false);
    rehashIfCrowded();
    UnitsView view { buffer, units, String::k16Bit };
    StringSlot* slot = findStringSlot(view.hash(), [&view](String* entry) { return view.matches(entry); });
    return *slot > kDeletedString ? reinterpret_cast<String*>(*slot) : nullptr;
}

String* MvmCore::atomToInternedString(Atom atom)
{
    // A null atom is sent to the default case, whatever its kind, so the first two cases do not
    // unpack a null string or namespace pointer.
    switch (atomIsNull(atom) ? 0 : atomKind(atom)) {
    case kAtomString:
        return internString(atomString(atom));
    case kAtomNamespace:
        return internString(atomNamespace(atom)->uri());
    case kAtomInteger:
        return internInt(atomIntegerValue(atom));
    default:
        return internString(atomToString(this, atom));
    }
}

void MvmCore::addPackageNames(const char* const* names)
{
    // The array must end with a null pointer. Names already in the list are skipped, so repeated
    // calls add no duplicates.
    for (; *names; ++names) {
        String* name = internConstantString(*names);
        if (!isPackageName(name))
            m_packageNames.add(name);
    }
}

bool MvmCore::isPackageName(String* name) const { return name && m_packageNames.indexOf(name) >= 0; }

// ---- pools, types and domains ----

void MvmCore::setCacheSize(const CacheSizes& sizes)
{
    // The sizes are kept as well as applied, and the new limits take effect on the existing caches
    // at once.
    m_cacheSizes = sizes;
    m_bindingsCache->setLimit(sizes.bindings);
    m_metadataCache->setLimit(sizes.metadata);
    m_methodsCache->setLimit(sizes.methods);
    if (isVerbose(kVerboseTraits)) {
        std::string line = "setCacheSize: bindings " + std::to_string(sizes.bindings) + " metadata "
            + std::to_string(sizes.metadata) + "\n";
        platformPrint(line.c_str());
    }
}

void MvmCore::flushCaches()
{
    m_bindingsCache->clear();
    m_metadataCache->clear();
    m_methodsCache->clear();
}

ExecMgr* MvmCore::execMgr()
{
    // Created on first use, through newExecMgr(), and kept by the core from then on.
    if (!m_execMgr)
        m_execMgr = newExecMgr();
    return m_execMgr.get();
}

VTable* MvmCore::newVTable(Traits* traits, VTable* base, Toplevel* toplevel)
{
    return VTable::create(traits, base, toplevel);
}

void MvmCore::addDomainEnv(DomainEnv* env)
{
    // Entries of collected environments read as null: they are dropped as new ones arrive.
    for (uint32_t i = m_domainEnvs.length(); i-- > 0;) {
        // Going from the end towards the start keeps the indexes still to be visited valid after a
        // removal.
        if (!m_domainEnvs.get(i))
            m_domainEnvs.removeAt(i);
    }
    m_domainEnvs.add(env);
}

uint32_t MvmCore::domainEnvCount() const { return m_domainEnvs.length(); }

// May be null: an environment that has been collected keeps its place in the list until
// addDomainEnv() is called again.
DomainEnv* MvmCore::domainEnvAt(uint32_t i) const { return m_domainEnvs.get(i); }

void MvmCore::addVersionedUri(String* uri)
{
    if (!isVersionedUri(uri))
        m_versionedUris.add(uri);
}

bool MvmCore::isVersionedUri(const String* uri) const
{
    return uri && m_versionedUris.indexOf(const_cast<String*>(uri)) >= 0;
}

// ---- the namespace intern table ----

Namespace** MvmCore::findNamespaceSlot(uintptr_t uriWord, int32_t apiVersion) const
{
    uint32_t mask = static_cast<uint32_t>(m_namespaceTableSize - 1);
    // The low three bits are left out of the hash but still take part in the comparison below,
    // which uses the whole word.
    uint32_t index = static_cast<uint32_t>(uriWord >> 3) & mask;
    for (uint32_t step = 7;; ++step) {
        Namespace** slot = &m_namespaces[index];
        // The key is the URI word together with the API version. The prefix is not compared, so
        // the first namespace interned under a key decides which prefix later callers see. There
        // are no deletion marks here, so an empty slot always ends the search.
        if (!*slot || ((*slot)->uriWord() == uriWord && (*slot)->apiVersion() == apiVersion))
            return slot;
        index = (index + step) & mask;
    }
}

// Also called with the current size, to rebuild the table after entries were removed. Pointers
// move over with their references, and the entry count does not change.
void MvmCore::growNamespaces(int32_t capacity)
{
    if (capacity > kMaxTableSize || capacity <= 0)
        tbgc::abortTooLarge();
    Namespace** old = m_namespaces;
    int32_t oldSize = m_namespaceTableSize;
    m_namespaces = static_cast<Namespace**>(tbgc::sysAlloc(sizeof(Namespace*) * size_t(capacity), tbgc::kSysAllocZero));
    m_namespaceTableSize = capacity;
    for (int32_t i = 0; i < oldSize; ++i) {
        if (Namespace* ns = old[i])
            *findNamespaceSlot(ns->uriWord(), ns->apiVersion()) = ns;
    }
    tbgc::sysFree(old);
}

Namespace* MvmCore::internNamespace(Namespace* ns)
{
    // A namespace whose prefix is null is handed back without being interned. An undefined prefix
    // is a different case and does get interned.
    if (atomIsNull(ns->prefix()))
        return ns;
    // Grows once four fifths are in use: with 1024 slots, 819 entries give 4095 against 4096 and
    // still fit, 820 give 4100 and double the table. It runs before the search because it replaces
    // the slots.
    if (5 * int64_t(m_namespaceCount) >= 4 * int64_t(m_namespaceTableSize))
        growNamespaces(m_namespaceTableSize * 2);
    Namespace** slot = findNamespaceSlot(ns->uriWord(), ns->apiVersion());
    if (*slot)
        return *slot;
    ++m_namespaceCount;
    storeCounted(slot, ns);
    return ns;
}

Namespace* MvmCore::findNamespace(uintptr_t uriWord, int32_t apiVersion) const
{
    // An absent key ends at an empty slot, which reads as null.
    return *findNamespaceSlot(uriWord, apiVersion);
}

// ---- namespaces ----

Namespace* MvmCore::newNamespace(Atom uri, int32_t kind)
{
    // From another namespace both prefix and URI are taken over, but the kind comes from the
    // argument and the version from the running code.
    if (atomIsNamespace(uri)) {
        Namespace* from = atomNamespace(uri);
        return Namespace::create(gc(), from->prefix(), from->uri(), Namespace::Kind(kind), currentNamespaceVersion());
    }
    if (BaseObject* qname = asQName(uri)) {
        Atom qnameUri = builtinServices().qnameUriAtom(qname);
        // A qualified name without a URI is not used as a source here; it falls through and is
        // converted to text like any other value.
        if (!atomIsNull(qnameUri)) {
            return Namespace::create(
                gc(), undefinedAtom, internStringAtom(qnameUri), Namespace::Kind(kind), currentNamespaceVersion());
        }
    }
    String* text = atomToInternedString(uri);
    // An empty URI goes with the empty prefix. For any other URI the prefix is left undefined, as
    // none was given.
    Atom prefix = text->isEmpty() ? stringAtom(emptyString()) : undefinedAtom;
    return Namespace::create(gc(), prefix, text, Namespace::Kind(kind), currentNamespaceVersion());
}

// Returns null for an empty URI combined with a non-empty prefix, so callers have to check the
// result.
Namespace* MvmCore::newNamespace(Atom prefix, Atom uri, int32_t kind)
{
    String* text;
    if (atomIsNamespace(uri))
        text = atomNamespace(uri)->uri();
    else if (BaseObject* qname = asQName(uri); qname && !atomIsNull(builtinServices().qnameUriAtom(qname)))
        text = internStringAtom(builtinServices().qnameUriAtom(qname));
    else
        text = atomToInternedString(uri);
    String* prefixText = atomIsUndefined(prefix) ? emptyString() : atomToInternedString(prefix);
    Atom prefixAtom;
    if (text->isEmpty()) {
        if (!prefixText->isEmpty())
            return nullptr;
        prefixAtom = stringAtom(emptyString());
    } else {
        // A prefix that is neither empty nor a valid XML name is not an error: a prefix such as
        // "1a" leaves the namespace with an undefined prefix.
        bool usable = !atomIsUndefined(prefix) && (prefixText->isEmpty() || isXMLName(stringAtom(prefixText)));
        prefixAtom = usable ? stringAtom(prefixText) : undefinedAtom;
    }
    return Namespace::create(gc(), prefixAtom, text, Namespace::Kind(kind), currentNamespaceVersion());
}

Namespace* MvmCore::newNamespace(String* uri, int32_t kind)
{
    // The version depends only on the kind here, not on the code that is running, and the result
    // is not interned.
    int32_t version = kind == Namespace::kPublic ? kNewestApiVersionIndex : 0;
    return Namespace::create(gc(), undefinedAtom, uri, Namespace::Kind(kind), version);
}

Namespace* MvmCore::newPublicNamespace(String* uri, int32_t kind, int32_t versionIndex)
{
    Atom prefix = uri->isEmpty() ? stringAtom(emptyString()) : undefinedAtom;
    return internNamespace(
        Namespace::create(gc(), prefix, uri, Namespace::Kind(kind), apiVersionOf(versionIndex, m_apiSeries)));
}

Namespace* MvmCore::findPublicNamespace()
{
    int32_t index = currentApiVersion();
    if (index < 0 || index >= kApiVersionCount)
        index = kNewestApiVersionIndex;
    return m_publicNamespaces->at(static_cast<uint32_t>(index));
}

// ---- method frames ----

namespace {

// The pool a MethodEnv frame runs code of.
PoolObject* poolOfFrame(const MethodFrame* frame)
{
    MethodEnv* env = frame->env();
    return env ? env->method()->pool() : nullptr;
}

} // namespace

int32_t MvmCore::currentApiVersion()
{
    // The nearest frame that can answer decides. Frames of the builtin pool are passed over, so
    // builtin code takes the version of the code that called it. A code context with a negative
    // version is passed over too.
    for (MethodFrame* frame = m_currentMethodFrame; frame; frame = frame->previous()) {
        if (CodeContext* context = frame->codeContext()) {
            if (context->apiVersion() >= 0)
                return context->apiVersion();
            continue;
        }
        PoolObject* pool = poolOfFrame(frame);
        if (pool && pool != m_builtinPool)
            return pool->apiVersion();
    }
    return defaultApiVersion();
}

// Visibility begins at the namespace's own version: one with version 13 is seen by code at 13 or
// above and hidden from code at 12.
bool MvmCore::isVersionVisible(const Namespace* ns) { return currentNamespaceVersion() >= ns->apiVersion(); }

Namespace* MvmCore::defaultXmlNamespace()
{
    for (MethodFrame* frame = m_currentMethodFrame; frame; frame = frame->previous()) {
        // A default set on the frame itself goes before the one in its method's scope. Frames with
        // neither a default nor a method are skipped, and the public namespace answers when the
        // walk finds nothing.
        if (frame->hasDefaultXmlNamespace())
            return frame->defaultXmlNamespace();
        if (MethodEnv* env = frame->env())
            return env->scope()->defaultNamespace();
    }
    return m_publicNamespace;
}

void MvmCore::setDefaultXmlNamespace(MethodFrame* frame, Atom uri)
{
    String* text = internString(atomToString(this, uri));
    // The default is kept on the given frame, so it ends with that frame and does not alter the
    // scope's own default.
    frame->setDefaultXmlNamespace(internNamespace(
        Namespace::create(gc(), stringAtom(emptyString()), text, Namespace::kPublic, currentNamespaceVersion())));
}

CodeContext* MvmCore::currentCodeContext() const
{
    // Walks like currentApiVersion(), but the first code context found is the answer whatever its
    // version. Null means that only builtin code, or no code at all, is running.
    for (MethodFrame* frame = m_currentMethodFrame; frame; frame = frame->previous()) {
        if (CodeContext* context = frame->codeContext())
            return context;
        PoolObject* pool = poolOfFrame(frame);
        if (pool && pool != m_builtinPool)
            return frame->env()->codeContext();
    }
    return nullptr;
}

uint32_t MvmCore::currentCompatibilityFlags() const
{
    CodeContext* context = currentCodeContext();
    return context ? context->compatibilityFlags() : m_builtinCompatibility;
}

bool MvmCore::noMethodOnStack() const
{
    for (MethodFrame* frame = m_currentMethodFrame; frame; frame = frame->previous()) {
        // Frames without a method do not count, so the answer can be true while the frame chain is
        // not empty.
        if (frame->env())
            return false;
    }
    return true;
}

// ---- verbose-only rules ----

bool MvmCore::isVerbose(uint32_t flags, MethodInfo* method)
{
    if (!(m_config.verboseFlags & flags))
        return false;
    // The filter applies only to questions about a particular method. Without a method or without
    // a filter, the flags alone decide.
    if (!method || !m_config.verboseOnlyFilter)
        return true;
    if (!m_verboseRulesParsed) {
        // Set before parsing, so the filter text is read and its warnings are printed only once,
        // even if no rule comes out of it.
        m_verboseRulesParsed = true;
        std::string text;
        appendStringText(text, m_config.verboseOnlyFilter);
        std::vector<MethodFilterRule*> rules;
        const char* cursor = text.c_str();
        for (;;) {
            while (*cursor == '"' || *cursor == ',')
                ++cursor;
            if (!*cursor)
                break;
            const char* start = cursor;
            MethodFilterRule* rule = MethodFilterRule::parse(cursor, ',');
            // The first rule that cannot be parsed ends the list, but the rules read before it
            // stay in force. If there are none, no method matches and the function answers false
            // for each one.
            if (!rule) {
                std::string line = std::string("warning: not able to parse verbose only rule :") + start + "\n";
                platformPrint(line.c_str());
                break;
            }
            std::string line = "verbose only for " + rule->print() + "\n";
            platformPrint(line.c_str());
            rules.push_back(rule);
        }
        if (!rules.empty()) {
            // The core owns both the array and the rules. The destructor deletes the rules one by
            // one and then frees the array with platformFree(), the counterpart of this
            // allocation.
            m_verboseRules = static_cast<MethodFilterRule**>(platformAlloc(sizeof(MethodFilterRule*) * rules.size()));
            for (size_t i = 0; i < rules.size(); ++i)
                m_verboseRules[i] = rules[i];
            m_verboseRuleCount = static_cast<uint32_t>(rules.size());
        }
    }
    for (uint32_t i = 0; i < m_verboseRuleCount; ++i) {
        if (m_verboseRules[i]->match(method))
            return true;
    }
    return false;
}

// ---- interrupts ----

namespace {

// Above every stack position: a stack check against it always calls the handler.
constexpr uintptr_t kInterruptStackLimit = ~uintptr_t(0);

} // namespace

void MvmCore::setStackLimit(uintptr_t limit)
{
    m_realStackLimit = limit;
    applyStackLimit();
}

void MvmCore::applyStackLimit()
{
    // The interrupt word is read after the store: a raise in between has its own store of the raised
    // limit come later, or is seen here.
    m_stackLimit.store(m_realStackLimit);
    if (m_interruptReason.load() != kNoInterrupt)
        m_stackLimit.store(kInterruptStackLimit);
}

// Puts the real limit back without looking at the interrupt word. handleInterrupt() may do so
// because it takes the reason right afterwards; elsewhere applyStackLimit() is the one to use.
void MvmCore::resetStackLimit() { m_stackLimit.store(m_realStackLimit); }

void MvmCore::raiseInterrupt(InterruptReason reason)
{
    // A safepoint request that arrives meanwhile is never overwritten: the reason then waits.
    int32_t current = m_interruptReason.load();
    for (;;) {
        if (current == kSafepointRequest) {
            // The reason waits in the second word until the safepoint has been served.
            // handleInterrupt() picks it up there after the safepoint entry returns true.
            m_pendingInterruptReason.store(reason);
            break;
        }
        // A failed exchange loads the word's present value into current, so the next round sees a
        // safepoint request that has just arrived.
        if (m_interruptReason.compare_exchange_weak(current, reason))
            break;
    }
    // Stored after the reason: a stack check that sees the raised limit finds the reason. A limit
    // raised after the reason was already served is put back by the next check.
    m_stackLimit.store(kInterruptStackLimit);
}

// Succeeds only when no interrupt is set. Otherwise it returns false and changes nothing, and the
// reason already there stays in place.
bool MvmCore::markSafepointRequest()
{
    int32_t expected = kNoInterrupt;
    if (!m_interruptReason.compare_exchange_strong(expected, kSafepointRequest))
        return false;
    m_stackLimit.store(kInterruptStackLimit);
    return true;
}

void MvmCore::clearInterrupt()
{
    m_interruptReason.store(kNoInterrupt);
    // Looks at the interrupt word again instead of simply resetting the limit, so a raise that
    // arrives just after the clearing keeps its effect. A reason waiting in the second word is not
    // cleared.
    applyStackLimit();
}

void MvmCore::setDebugger(VmDebugger* debugger)
{
    m_debugger = debugger;
    if (debugger)
        debugger->attach(this);
}

void MvmCore::setCurrentToplevel(Toplevel* toplevel)
{
    t_currentToplevel = toplevel;
    t_currentToplevelCore = toplevel ? this : nullptr;
}

Toplevel* MvmCore::currentToplevel() { return t_currentToplevel; }

void MvmCore::checkStack()
{
    // Does nothing on a thread that has no current toplevel.
    if (Toplevel* toplevel = t_currentToplevel)
        t_currentToplevelCore->checkNativeStack(toplevel);
}

void MvmCore::handleStackOrInterrupt(Toplevel* toplevel)
{
    if (!toplevel)
        return;
    // Interrupts are served first because the raised limit says nothing about the real stack. Only
    // after that is the position compared with the real limit. The stack grows downwards, so a
    // lower address means that more of it is used.
    if (m_interruptReason.load() != kNoInterrupt)
        handleInterrupt(toplevel, true);
    if (stackPosition() < m_realStackLimit)
        stackOverflow(toplevel);
    else if (m_stackLimit.load(std::memory_order_relaxed) != m_realStackLimit)
        applyStackLimit(); // raised by an interrupt that was served before the raise
}

void MvmCore::handleStackOrInterruptForEnv(MethodEnv* env) { handleStackOrInterrupt(env->toplevel()); }

void MvmCore::handleInterrupt(Toplevel* toplevel, bool mayThrow)
{
    // The limit goes back before the reason is taken: a raise from now on raises it again.
    resetStackLimit();
    // The exchange takes and clears the reason in one step, so a reason raised at the same moment
    // is either returned here or stays for the next check.
    int32_t reason = m_interruptReason.exchange(kNoInterrupt);
    if (reason == kSafepointRequest && s_safepointEntry && s_safepointEntry(this)) {
        // The safepoint has been served. If a raise found the request in the word, its reason was
        // put aside and is delivered now: the word held kSafepointRequest, the second word holds
        // the reason, and that is what interrupt() receives. When throwing is not allowed it stays
        // there for a later call.
        reason = m_pendingInterruptReason.load();
        if (reason == kNoInterrupt || !mayThrow)
            return;
    } else {
        // A reason held back by an earlier call that could not throw is delivered now.
        if (reason == kNoInterrupt)
            reason = m_pendingInterruptReason.load();
        if (reason == kNoInterrupt)
            return;
        if (!mayThrow) {
            m_pendingInterruptReason.store(reason);
            return;
        }
    }
    // Cleared before delivery, because interrupt() may leave by throwing and the same reason would
    // then be delivered twice.
    m_pendingInterruptReason.store(kNoInterrupt);
    interrupt(toplevel, reason);
}

// ---- the lookup cache ----

LookupCacheEntry* MvmCore::lookupCacheFind(String* key1, String* key2, bool& found)
{
    found = false;
    // With the cache switched off, every lookup is a miss and gets the first entry as scratch
    // space, with its old contents still in it.
    if (m_lookupCacheOff)
        return &m_lookupCache[0];
    LookupCacheEntry* oldest = &m_lookupCache[0];
    for (LookupCacheEntry& entry : m_lookupCache) {
        // The keys are compared by pointer, so equal texts in different string objects do not
        // match.
        if (entry.hits && entry.key1 == key1 && entry.key2 == key2) {
            entry.stamp = ++m_lookupClock;
            ++entry.hits;
            found = true;
            return &entry;
        }
        if (entry.stamp < oldest->stamp)
            oldest = &entry;
    }
    // The counts judge whether the cache pays off. An evicted entry with one hit was never found
    // again; one with four hits saved three lookups and adds 3 to the reuses.
    if (oldest->hits == 1)
        ++m_singleUseEvictions;
    else if (oldest->hits > 1)
        m_reuses += oldest->hits - 1;
    // After more than 1000 lookups the cache turns itself off when reuses are under a tenth of the
    // single-use evictions: 10 reuses against 101 such evictions are enough. resetLookupCache()
    // turns it on again.
    if (m_lookupClock > 1000 && m_reuses * 10 < m_singleUseEvictions)
        m_lookupCacheOff = true;
    oldest->reset();
    oldest->stamp = ++m_lookupClock;
    // The entry counts as in use from here on, although its keys and value are still empty. The
    // caller fills them with set() after a miss.
    oldest->hits = 1;
    return oldest;
}

bool MvmCore::lookupCacheContains(String* key1, String* key2) const
{
    if (m_lookupCacheOff)
        return false;
    for (const LookupCacheEntry& entry : m_lookupCache) {
        if (entry.hits && entry.key1 == key1 && entry.key2 == key2)
            return true;
    }
    return false;
}

void MvmCore::resetLookupCache()
{
    // The entries hold counted references to their keys and values. presweep() calls this so that
    // the cache holds none of them during a sweep.
    for (LookupCacheEntry& entry : m_lookupCache)
        entry.reset();
    m_lookupClock = 0;
    m_singleUseEvictions = 0;
    m_reuses = 0;
    m_lookupCacheOff = false;
}

// ---- the sweep hook ----

void MvmCore::writeTrace(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed at once, so the trace is not left in the buffer if the process stops abruptly.
    std::fflush(stdout);
}

void MvmCore::presweep()
{
    for (int32_t i = 0; i < m_stringTableSize; ++i) {
        StringSlot& slot = m_strings[i];
        // Being in the table does not keep a string alive: whatever the collector did not mark is
        // taken out before the sweep.
        if (slot <= kDeletedString || tbgc::GC::colourOf(reinterpret_cast<void*>(slot)) == tbgc::kMarked)
            continue;
        tbgc::gcReleaseSlot(&slot);
        // A mark rather than zero: an empty slot here would cut off the strings that were entered
        // further along the same probe sequence.
        slot = kDeletedString;
        ++m_deletedStringCount;
        --m_stringCount;
    }
    bool removed = false;
    for (int32_t i = 0; i < m_namespaceTableSize; ++i) {
        Namespace*& slot = m_namespaces[i];
        if (!slot || tbgc::GC::colourOf(slot) == tbgc::kMarked)
            continue;
        // Namespace slots have no deletion mark, so this leaves a gap that breaks probe sequences.
        // The table must not be searched until it is rebuilt after the loop.
        tbgc::gcReleaseSlot(&slot);
        --m_namespaceCount;
        removed = true;
    }
    if (removed)
        growNamespaces(m_namespaceTableSize);
    resetLookupCache();
    if (m_vmSampler)
        m_vmSampler->presweep();
}

Sampler* MvmCore::createSampler()
{
    // Calling this again returns the same sampler; the core owns it and deletes it in its
    // destructor.
    if (m_vmSampler)
        return m_vmSampler;
    m_vmSampler = new Sampler(this);
    if (!gc()->sampler())
        gc()->setSampler(m_vmSampler);
    return m_vmSampler;
}

} // namespace mvmplus
