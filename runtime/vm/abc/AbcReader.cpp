/*
 * Reads an ABC block in one forward pass and builds a PoolObject with its constants, methods,
 * traits and scripts. One cursor, m_position, is shared by the parse steps, and each step relies
 * on tables that earlier steps filled, so their order is fixed by the format. Reads through the
 * cursor are bounds-checked, and a broken rule raises a verify error that ends the parse. Many
 * records are checked once and kept only as a position in the block, to be decoded again later. A
 * block without a binding is accepted only as a short stub whose digest names a built-in block,
 * which is then parsed in its place.
 */
#include "runtime/vm/abc/AbcReader.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/base/AbcBytes.h"
#include "runtime/vm/base/VerboseSwitches.h"
#include "runtime/vm/core/AotInfoRecord.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/CodeBuffer.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/LibraryBinding.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/RandomEvictionCache.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/exec/ExecutionManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace mvmplus {

namespace {

// The major version sits in the high 16 bits and the minor in the low 16, the same layout that
// parse builds from the first four bytes.
constexpr uint32_t kVersion46_16 = (46u << 16) | 16u;
constexpr uint32_t kVersion47_12 = (47u << 16) | 12u;
// Four version bytes followed by a 20-byte SHA-1 digest.
constexpr uint32_t kReferenceStubSize = 24;
// A namespace URI may end in one extra character that carries an API version index, counted from
// this base: 0xE297 means index 3. makeNamespace strips it.
constexpr char16_t kVersionMarkerBase = 0xE294;

std::string text(uint64_t value) { return std::to_string(value); }

// Names of the constant kind bytes 0-30 in the verbose dump.
const char* const kConstantKindNames[] = { "const-0", "utf8", "float", "int", "uint", "private", "double", "qname",
    "namespace", "multiname", "false", "true", "null", "@qname", "@multiname", "rtqname", "@rtqname", "rtqnamelate",
    "@rtqnamelate", "", "", "namespaceset", "namespace", "internal", "protected", "explicit", "staticprotected",
    "multinamelate", "@multinamelate", "typename", "float4" };

const char* constantKindName(uint8_t kind) { return kind < 31 ? kConstantKindNames[kind] : ""; }

// The name of a trait kind in the verbose dump; empty for a code that is no kind.
const char* traitKindName(uint8_t kind)
{
    switch (kind) {
#define MVMPLUS_TRAIT_KIND_NAME(kind, code, name)                                                                      \
    case code:                                                                                                         \
        return name;
        MVMPLUS_FOR_EACH_TRAIT_KIND(MVMPLUS_TRAIT_KIND_NAME)
#undef MVMPLUS_TRAIT_KIND_NAME
    default:
        return "";
    }
}

} // namespace

// ---- the verbose dump ----

void AbcReader::print(const std::string& line) const { platformPrint(line.c_str()); }

// The offset printed is relative to the table's count field, not to the block. With a one-byte
// count, the first int entry holding 5 prints as "1:cpool_int[1]=int 5" after the indent.
std::string AbcReader::constantLine(const uint8_t* tableStart, const uint8_t* entry, const char* label, uint32_t index,
    uint8_t kind, const std::string& value) const
{
    return "    " + text(static_cast<uint64_t>(entry - tableStart)) + ":" + label + text(index)
        + "]=" + constantKindName(kind) + " " + value + "\n";
}

// The dump can pass an index that has not been range-checked yet, such as a method's return type,
// so a bad one gives "?" instead of raising. Index 0 is the any type.
std::string AbcReader::multinameText(uint32_t index) const
{
    if (index == 0)
        return "*";
    if (index >= m_pool->m_multinameCount)
        return "?";
    Multiname name;
    m_pool->parseMultiname(index, name);
    return name.format();
}

std::string AbcReader::stringText(uint32_t index) const
{
    // An index out of range gives an empty text, because the dump also prints indexes that the
    // parse itself does not check.
    std::string out;
    if (index < m_pool->m_stringCount)
        appendStringText(out, m_pool->getString(index));
    return out;
}

AbcReader::AbcReader(
    MvmCore* core, CodeBuffer* code, Toplevel* toplevel, Domain* domain, LibraryBinding* binding, int32_t api)
    : m_core(core)
    , m_verbose(core->isVerbose(kVerboseParse))
    , m_code(code)
    , m_toplevel(toplevel)
    , m_domain(domain)
    , m_binding(binding)
    , m_api(api)
    , m_start(code->bytes())
    , m_position(code->bytes())
    , m_end(code->bytes() + code->length())
    , m_instances(core->gc())
{
}

// ---- raising ----

void AbcReader::fail(int32_t id, std::string first, std::string second) const
{
    // This call does not return. The checks in this class depend on that: they go straight on to
    // use the value they have just tested, with no error path of their own.
    m_toplevel->throwVerifyError(id, std::move(first), std::move(second));
}

void AbcReader::corrupt() const { fail(kErrorCorruptAbcData); }

// ---- bounds-checked reads ----

uint8_t AbcReader::readU8()
{
    if (m_position >= m_end)
        corrupt();
    return *m_position++;
}

uint16_t AbcReader::readU16()
{
    // Comparing the remaining distance, instead of adding 2 to the cursor first, avoids forming a
    // pointer beyond the end of the block.
    if (m_end - m_position < 2)
        corrupt();
    // The low byte comes first, so the bytes 0x10 0x00 give 16.
    uint16_t value = static_cast<uint16_t>(m_position[0] | (m_position[1] << 8));
    m_position += 2;
    return value;
}

// Reads a variable-length integer of one to five bytes, seven bits each and lowest first, where
// the top bit says that another byte follows. The bytes 0xAC 0x02 give 44 + 2 * 128 = 300.
uint32_t AbcReader::readU32()
{
    uint32_t result = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        uint8_t byte = readU8();
        // The fifth byte supplies only the last four bits. Its upper bits are ignored, and the
        // read ends here even when its continuation bit is set.
        if (shift == 28) {
            result |= uint32_t(byte & 0x0f) << 28;
            return result;
        }
        result |= uint32_t(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return result;
    }
    return result;
}

// Limits the value to 30 bits, so a result always fits a non-negative int32_t. parseTraits relies
// on this when it negates a name index.
uint32_t AbcReader::readU30()
{
    uint32_t value = readU32();
    if (value >= (1u << 30))
        corrupt();
    return value;
}

double AbcReader::readD64()
{
    if (m_end - m_position < 8)
        corrupt();
    uint64_t bits = 0;
    // The bytes are stored lowest first, so the loop starts at byte 7 and shifts towards byte 0.
    // Building the bits by shifts makes the result independent of the host's byte order.
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | m_position[i];
    m_position += 8;
    double value;
    // memcpy reinterprets the bits as a double without breaking the aliasing rules.
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void AbcReader::skip(uint64_t count)
{
    // The count is compared with what is left before the cursor moves, so the cursor never passes
    // m_end.
    if (count > bytesLeft())
        corrupt();
    m_position += count;
}

// Refuses a count that the rest of the block cannot hold, since stored entries take at least one
// byte each. A count of 1000 with 10 bytes left raises here, before a table is sized or a loop
// started for it.
void AbcReader::checkCount(uint32_t count) const
{
    if (count > bytesLeft())
        corrupt();
}

// ---- parse ----

PoolObject* AbcReader::parse(
    MvmCore* core, CodeBuffer* code, Toplevel* toplevel, Domain* domain, LibraryBinding* binding, int32_t api)
{
    // A parse always reports its errors: without a toplevel, one of the core's raises them.
    Toplevel fallback(core);
    // The fallback is declared before the reader, which keeps a pointer to the toplevel, so it
    // outlives the reader.
    if (!toplevel)
        toplevel = &fallback;
    AbcReader reader(core, code, toplevel, domain, binding, api);
    if (code->length() < 4)
        reader.corrupt();
    // The minor version is stored ahead of the major one.
    uint16_t minor = reader.readU16();
    uint16_t major = reader.readU16();
    uint32_t version = (uint32_t(major) << 16) | minor;
    // Version 0 passes this test because reference stubs carry it; without a binding, the size
    // check further down decides whether the block really is one.
    if (version != 0 && version != kVersion46_16 && version != kVersion47_12)
        reader.fail(kErrorNotAbcFile, text(major), text(minor));
    if (core->isVerbose(kVerboseParse)) {
        std::string line = "major=" + text(major) + " minor=" + text(minor) + "\n";
        platformPrint(line.c_str());
    }
    // A block that comes without a binding may only be a stub. The nested parse started for a stub
    // passes a binding, so it skips this branch and cannot recurse again.
    if (!binding) {
        if (version == 0 && code->length() == kReferenceStubSize)
            return parseReferenceStub(core, code, toplevel, domain, api);
        reader.corrupt();
    }
    return reader.parseBlock(version);
}

// Looks for the built-in record whose SHA-1 equals the digest in the stub, and parses that
// record's bytes with a binding made from the record. The stub contributes nothing to the pool
// except its digest.
PoolObject* AbcReader::parseReferenceStub(
    MvmCore* core, CodeBuffer* code, Toplevel* toplevel, Domain* domain, int32_t api)
{
    const AotRecordTable* table = referencedAbcTable();
    // The digest follows the version. The caller has already checked that the stub is exactly 24
    // bytes long, so 20 bytes can be compared from here.
    const uint8_t* digest = code->bytes() + 4;
    for (uint32_t i = 0; i < table->count; ++i) {
        AotInfoRecord* record = table->records[i];
        // The record table may contain null entries, which are passed over.
        if (!record || std::memcmp(record->sha1, digest, sizeof(record->sha1)) != 0)
            continue;
        CodeBuffer* referenced = CodeBuffer::newStatic(core->gc(), record->abcBytes, record->abcLength);
        // The binding is owned by this frame and is destroyed when the nested parse returns.
        auto binding = std::make_unique<LibraryBinding>(core, nullptr, record, record->methodCount, 0);
        // The debug records of a referenced block are bound here when a debugger is attached; this
        // program's records carry none. The caller's parseActionBlock tells the debugger of the pool.
        return parse(core, referenced, toplevel, domain, binding.get(), api);
    }
    toplevel->throwVerifyError(kErrorCorruptAbcData);
}

// Creates the pool, sets the fields that the parse steps consult, and then runs those steps in the
// order in which the block stores its sections. The version has already been consumed, so the
// cursor stands at the constant pool.
PoolObject* AbcReader::parseBlock(uint32_t version)
{
    if (RandomEvictionCache* cache = m_core->bindingsCache())
        cache->clear();
    if (RandomEvictionCache* cache = m_core->metadataCache())
        cache->clear();
    m_pool = new (m_core->gc()) PoolObject(m_core, m_code, m_position, m_api);
    m_pool->m_version = version;
    m_pool->m_domain = m_domain;
    // This setting changes later decisions: makeNamespace may raise the version of a public URI,
    // and parseInstances allows the function type to be extended. It has to be set before either
    // runs.
    m_pool->m_mayHoldNatives = m_binding->hasNatives() || m_core->acceptsNativesEverywhere();
    if (AotInfoRecord* record = m_binding->aotInfo()) {
        m_pool->m_aotInfo = record;
        record->pools.add(m_pool, m_core);
    }
    m_pool->m_verboseFlags = m_core->config().verboseFlags;

    // Methods come before traits because traits refer to them by id, metadata before traits
    // because traits look up its names, instances before classes because they pair by index, and
    // bodies last because they check the owner that the traits gave each method.
    parseConstantPool();
    checkTypeNames();
    parseMethods();
    parseMetadata();
    parseInstances();
    parseClasses();
    parseScripts();
    parseMethodBodies();
    return m_pool;
}

// ---- constant pool ----

void AbcReader::parseConstantPool()
{
    PoolObject& pool = *m_pool;

    const uint8_t* table = m_position;
    uint32_t count = readU30();
    checkCount(count);
    // Entry 0 is implied and not stored, so a count of 4 is followed by three entries, 1 to 3.
    // Counts of 0 and 1 both leave just the implied entry, which is why the pool's count is at
    // least 1.
    pool.m_intCount = std::max(count, 1u);
    pool.m_ints.set(0, 0);
    for (uint32_t i = 1; i < count; ++i) {
        const uint8_t* entry = m_position;
        // Negative numbers are stored as their 32-bit pattern: 0xFFFFFFFF, written in five bytes,
        // becomes -1.
        pool.m_ints.set(i, static_cast<int32_t>(readU32()));
        if (m_verbose)
            print(constantLine(table, entry, "cpool_int[", i, 3, std::to_string(pool.intAt(i))));
    }

    table = m_position;
    count = readU30();
    checkCount(count);
    pool.m_uintCount = std::max(count, 1u);
    pool.m_uints.set(0, 0);
    for (uint32_t i = 1; i < count; ++i) {
        const uint8_t* entry = m_position;
        pool.m_uints.set(i, readU32());
        if (m_verbose)
            print(constantLine(table, entry, "cpool_uint[", i, 4, std::to_string(pool.uintAt(i))));
    }

    table = m_position;
    count = readU30();
    checkCount(count);
    pool.m_doubleCount = std::max(count, 1u);
    pool.m_doubles.allocate(m_core->gc(), m_pool, pool.m_doubleCount);
    // The implied double is NaN, whereas the implied int and uint are 0.
    pool.m_doubles.set(0, m_core->nanAtom());
    for (uint32_t i = 1; i < count; ++i) {
        const uint8_t* entry = m_position;
        pool.m_doubles.set(i, allocDoubleAtom(m_core, readD64()));
        if (m_verbose) {
            std::string value;
            appendStringText(value, m_core->doubleToString(pool.doubleAt(i)));
            print(constantLine(table, entry, "cpool_double[", i, 6, value));
        }
    }

    table = m_position;
    count = readU30();
    checkCount(count);
    pool.createConstantStrings(std::max(count, 1u));
    for (uint32_t i = 1; i < count; ++i) {
        const uint8_t* entry = m_position;
        uint32_t length = readU30();
        // Equality is refused as well: the namespace, namespace set and multiname tables must
        // still follow, so a string can never reach the end of the block. With 10 bytes left, a
        // length of 9 passes and 10 fails.
        if (length >= bytesLeft()) {
            // The partly filled string table is cleared before the error is raised, since corrupt
            // does not come back.
            pool.clearConstantStrings();
            corrupt();
        }
        // The recorded range starts at the length field of the first string, not at its text, and
        // its end moves forward with each entry. With no stored strings neither bound is set here.
        if (i == 1)
            pool.m_stringStart = entry;
        // Only the position of the length field is recorded; the text is not decoded at this
        // point.
        pool.setStringPosition(i, entry);
        m_position += length;
        pool.m_stringEnd = m_position;
        if (m_verbose)
            print(constantLine(table, entry, "cpool_string[", i, 1, stringText(i)));
    }

    // The order matters: namespaces name strings, sets name namespaces, and multinames name all
    // three, each checked against the count of a table already read.
    parseNamespaces();
    parseNamespaceSets();
    parseMultinames();
}

// Turns a kind byte and a URI index into a namespace. Private namespaces are created afresh for
// each entry, while the others are interned and carry an API version taken from the URI's marker,
// the block's own API or the newest version.
Namespace* AbcReader::makeNamespace(uint8_t kindByte, uint32_t uriIndex)
{
    int32_t kind = namespaceKindFromAbc(kindByte);
    if (kind < 0)
        fail(kErrorCpoolEntryWrongType, text(uriIndex));
    if (uriIndex >= m_pool->m_stringCount)
        fail(kErrorCpoolIndexOutOfRange, text(uriIndex), text(m_pool->m_stringCount));
    tbgc::GC* gc = m_core->gc();
    // Returning before the interning below keeps private namespaces distinct: two entries with the
    // same URI give two separate namespaces.
    if (kind == Namespace::kPrivate)
        return Namespace::create(gc, nullStringAtom, m_pool->getString(uriIndex), Namespace::kPrivate, 0);

    // For a namespace that is not private, URI index 0 selects the built-in undefined string
    // instead of a pool entry.
    String* uri = uriIndex ? m_pool->getString(uriIndex) : m_core->builtinString(kStrUndefined);
    int32_t version = apiVersionOf(m_api, m_core->apiSeries());
    int32_t length = uri->length();
    // An empty URI yields 0, which lies below the marker range, so it keeps the default version.
    char16_t last = length ? uri->charCodeAtUnchecked(length - 1) : 0;
    // A five-character URI ending in 0xE297 takes API index 3 and is cut to its first four
    // characters. That shorter URI is remembered as versioned, which affects later namespaces that
    // use it without a marker.
    if (last >= kVersionMarkerBase && last <= kVersionMarkerBase + kNewestApiVersionIndex) {
        version = apiVersionOf(last - kVersionMarkerBase, m_core->apiSeries());
        uri = m_core->internSubstring(uri, 0, length - 1);
        m_core->addVersionedUri(uri);
    } else if (kind == Namespace::kPublic && m_pool->m_mayHoldNatives && m_core->isVersionedUri(uri)) {
        // An unmarked public namespace gets the newest version when its URI has been seen with a
        // marker, but only in a pool that may hold natives.
        version = apiVersionOf(kNewestApiVersionIndex, m_core->apiSeries());
    }
    return m_core->internNamespace(Namespace::create(gc, undefinedAtom, uri, Namespace::Kind(kind), version));
}

void AbcReader::parseNamespaces()
{
    const uint8_t* table = m_position;
    uint32_t count = readU30();
    checkCount(count);
    m_pool->m_namespaceCount = std::max(count, 1u);
    m_pool->m_namespaces.allocate(m_core->gc(), m_pool, m_pool->m_namespaceCount);
    // Index 0 is counted but gets no namespace. The code that uses these indexes must deal with
    // it: namespace sets refuse it outright, and readTraitName refuses a name that ends up without
    // a namespace.
    for (uint32_t i = 1; i < count; ++i) {
        const uint8_t* entry = m_position;
        uint8_t kind = readU8();
        uint32_t uri = readU30();
        Namespace* ns = makeNamespace(kind, uri);
        ns->makeSticky();
        m_pool->m_namespaces.set(i, ns);
        if (m_verbose)
            print(constantLine(table, entry, "cpool_ns[", i, kind, m_pool->namespaceAt(i)->print()));
    }
}

void AbcReader::parseNamespaceSets()
{
    const uint8_t* table = m_position;
    uint32_t count = readU30();
    checkCount(count);
    m_pool->m_namespaceSetCount = std::max(count, 1u);
    m_pool->m_namespaceSets.allocate(m_core->gc(), m_pool, m_pool->m_namespaceSetCount);
    for (uint32_t i = 1; i < count; ++i) {
        const uint8_t* entry = m_position;
        uint32_t members = readU30();
        // The member count is checked before it sizes the set. A set with no members is accepted.
        checkCount(members);
        NamespaceSet* set = NamespaceSet::create(m_core->gc(), members);
        for (uint32_t j = 0; j < members; ++j) {
            uint32_t index = readU30();
            // Zero names no namespace, so it has an error of its own, apart from an index that is
            // too large.
            if (index == 0)
                fail(kErrorIllegalNamespaceValue);
            if (index >= m_pool->m_namespaceCount)
                fail(kErrorCpoolIndexOutOfRange, text(index), text(m_pool->m_namespaceCount));
            set->set(j, m_pool->namespaceAt(index));
        }
        m_pool->m_namespaceSets.set(i, set);
        if (m_verbose)
            print(constantLine(table, entry, "cpool_ns_set[", i, 21, set->print()));
    }
}

// Checks the operands of each multiname and then keeps only its byte offset. Later decoding
// rereads the entry from that offset, so the index checks made here are what it relies on.
void AbcReader::parseMultinames()
{
    const uint8_t* table = m_position;
    uint32_t count = readU30();
    checkCount(count);
    PoolObject& pool = *m_pool;
    pool.m_multinameCount = std::max(count, 1u);
    // Entry 0 has no bytes of its own, and offset 0 is the start of the block, so its position
    // must not be decoded as a multiname. checkTypeNames tests for a zero parameter first for that
    // reason.
    pool.m_multinamePositions.set(0, 0);
    auto checkString = [&](uint32_t index) {
        if (index >= pool.m_stringCount)
            fail(kErrorCpoolIndexOutOfRange, text(index), text(pool.m_stringCount));
    };
    auto checkSet = [&](uint32_t index) {
        // Set 0 is the implied entry, so it is refused here, unlike string 0 in checkString.
        if (index == 0 || index >= pool.m_namespaceSetCount)
            fail(kErrorCpoolIndexOutOfRange, text(index), text(pool.m_namespaceSetCount));
    };
    for (uint32_t i = 1; i < count; ++i) {
        pool.m_multinamePositions.set(i, static_cast<uint32_t>(m_position - m_start));
        uint8_t kind = readU8();
        switch (kind) {
        case 7:
        case 13: {
            uint32_t ns = readU30();
            // Namespace 0 is accepted at this stage; readTraitName refuses it later if the name is
            // used for a trait or a class.
            if (ns >= pool.m_namespaceCount)
                fail(kErrorCpoolIndexOutOfRange, text(ns), text(pool.m_namespaceCount));
            checkString(readU30());
            break;
        }
        case 9:
        case 14:
            // These kinds store the string before the set, the reverse of the qualified names
            // above, where the namespace comes first.
            checkString(readU30());
            checkSet(readU30());
            break;
        case 15:
        case 16:
            // The namespace is supplied at run time, so only the name is stored.
            checkString(readU30());
            break;
        case 17:
        // Both name and namespace are supplied at run time, so the kind byte is the whole entry.
        case 18:
            break;
        case 27:
        case 28:
            checkSet(readU30());
            break;
        case 29: {
            uint32_t base = readU30();
            // The base may be an entry that has not been read yet, so it is compared with the
            // table's count and its kind cannot be examined here. checkTypeNames does that once
            // all positions are known.
            if (base == 0 || base >= count)
                fail(kErrorCpoolIndexOutOfRange, text(base), text(count));
            // Exactly one type parameter is supported.
            if (readU30() != 1)
                corrupt();
            uint32_t parameter = readU30();
            // Parameter 0 is allowed and means the any type.
            if (parameter >= count)
                fail(kErrorCpoolIndexOutOfRange, text(parameter), text(count));
            break;
        }
        default:
            fail(kErrorCpoolEntryWrongType, text(i));
        }
        if (m_verbose)
            print(constantLine(
                table, m_start + pool.m_multinamePositions.get(i), "cpool_mn[", i, kind, multinameText(i)));
    }
}

// Follows the parameter chain of each type name and refuses a base that is itself a type name or a
// chain that returns to an entry already met. Without this, decoding a nested type name might
// never end. It needs the whole multiname table, since entries can refer forwards.
void AbcReader::checkTypeNames()
{
    PoolObject& pool = *m_pool;
    uint32_t count = pool.m_multinameCount;
    std::vector<uint8_t> visited(count, 0);
    std::vector<uint32_t> touched;
    for (uint32_t i = 1; i < count; ++i) {
        if (*pool.multinamePosition(i) != 29)
            continue;
        // Only the marks left by the previous chain are cleared, which avoids wiping the whole
        // table for every type name.
        for (uint32_t index : touched)
            visited[index] = 0;
        touched.clear();
        uint32_t current = i;
        while (true) {
            // If entry 5 has parameter 6 and entry 6 has parameter 5, the walk goes 5, 6, 5 and
            // stops here.
            if (visited[current])
                corrupt();
            visited[current] = 1;
            touched.push_back(current);
            // Skips the kind byte. The second value read is the parameter count, already known to
            // be 1, so it is dropped. These reads use a local pointer and leave the parse cursor
            // alone.
            const uint8_t* p = pool.multinamePosition(current) + 1;
            uint32_t base = mvmplus::readU30(p);
            mvmplus::readU30(p);
            uint32_t parameter = mvmplus::readU30(p);
            if (*pool.multinamePosition(base) == 29)
                corrupt();
            // The chain ends at the any type or at a parameter that is not a type name.
            if (parameter == 0 || *pool.multinamePosition(parameter) != 29)
                break;
            current = parameter;
        }
    }
}

// ---- methods and metadata ----

MethodInfo* AbcReader::methodAt(uint32_t methodId) const
{
    // An index beyond the table and an entry not yet filled raise different errors. The table is
    // filled by parseMethods, so that step must have run before anything calls this.
    uint32_t count = m_pool->m_methods.length();
    if (methodId >= count)
        fail(kErrorMethodInfoOutOfRange, text(methodId), text(count));
    MethodInfo* method = m_pool->m_methods.get(methodId);
    if (!method)
        fail(kErrorMethodInfoReferencedBeforeDefinition, text(methodId));
    return method;
}

void AbcReader::parseMethods()
{
    uint32_t count = readU30();
    checkCount(count);
    PoolObject& pool = *m_pool;
    String* numberName = m_core->builtinString(kStrNumberClass);
    bool keepNames = m_core->config().keepMethodNames;
    pool.m_methods.allocate(m_core->gc(), m_pool, count);
    if (m_verbose)
        print("method_count=" + text(count) + "\n");
    for (uint32_t id = 0; id < count; ++id) {
        // The start of the record is handed to the MethodInfo below. The parameter and return
        // types are only read past here, not resolved, because the classes they name may not exist
        // yet.
        const uint8_t* position = m_position;
        uint32_t paramCount = readU30();
        checkCount(paramCount);
        uint32_t returnType = readU30();
        std::string dump;
        if (m_verbose) {
            dump = "    " + text(static_cast<uint64_t>(position - m_start)) + ":method[" + text(id) + "]\n"
                + "        returnType=" + multinameText(returnType) + "\n        param_count=" + text(paramCount)
                + "\n";
        }
        for (uint32_t i = 0; i < paramCount; ++i) {
            uint32_t type = readU30();
            if (m_verbose)
                dump += "            paramType[" + text(i) + "]=" + multinameText(type) + "\n";
        }
        uint32_t nameIndex = readU30();
        uint8_t flags = readU8();
        if (m_verbose) {
            dump += "        name_index=" + text(nameIndex) + " \"" + stringText(nameIndex)
                + "\"\n        flags=" + text(flags) + "\n";
            print(dump);
        }
        if (flags & MethodInfo::kHasOptional) {
            uint32_t optionCount = readU30();
            // A method flagged as having optional parameters must have at least one, and cannot
            // have more than it has parameters.
            if (optionCount == 0 || optionCount > paramCount)
                corrupt();
            for (uint32_t i = 0; i < optionCount; ++i) {
                // Each default is a value index followed by a kind byte; both are consumed only to
                // reach the next record.
                readU30();
                readU8();
            }
        }
        if (flags & MethodInfo::kHasParamNames) {
            for (uint32_t i = 0; i < paramCount; ++i)
                readU30();
        }

        const NativeMethodEntry* native = nullptr;
        CompiledMethodBinding compiled;
        if (flags & MethodInfo::kNative) {
            native = m_binding->nativeMethod(id);
            // A native method without an entry in the binding is an error unless the core accepts
            // natives everywhere. In that case the pool is marked as able to hold natives, and the
            // method is created with a null entry.
            if (!native) {
                if (!m_core->acceptsNativesEverywhere())
                    fail(kErrorNativeMethodInLoadedCode);
                pool.m_mayHoldNatives = true;
            }
        } else {
            bool returnsNumber = false;
            // Return type 0 is the any type, and an index out of range cannot be decoded, so both
            // leave returnsNumber false.
            if (returnType && returnType < pool.m_multinameCount) {
                Multiname name;
                pool.parseMultiname(returnType, name);
                Namespace* ns = name.getNamespace(0);
                // Only the public Number with an empty URI counts; a class of the same name in a
                // package does not. The strings are compared by pointer, which works because they
                // are interned.
                returnsNumber = name.name() == numberName && ns && ns->kind() == Namespace::kPublic
                    && ns->uri() == m_core->emptyString();
            }
            m_binding->lookupCompiledMethod(id, returnsNumber, compiled);
        }
        // A method can end up with neither a native entry nor compiled code: a lookup that finds
        // no function passes null here.
        auto* method = new (m_core->gc()) MethodInfo(
            m_pool, position, static_cast<int32_t>(id), flags, native, compiled.function ? &compiled : nullptr);
        // A positive value is an index into the strings. parseTraits replaces it with a negative
        // one when a trait names the method, so the sign tells the two tables apart.
        if (keepNames)
            pool.m_methodNames.set(id, static_cast<int32_t>(nameIndex));
        // The method is in the pool's table before the execution manager sees it.
        pool.m_methods.set(id, method);
        m_core->execMgr()->init(method);
    }
}

void AbcReader::parseMetadata()
{
    uint32_t count = readU30();
    checkCount(count);
    PoolObject& pool = *m_pool;
    pool.m_metadataCount = count;
    if (m_verbose)
        print("metadata_count=" + text(count) + "\n");
    for (uint32_t i = 0; i < count; ++i) {
        // The position is kept so that readExecPolicy can go back to the keys and values when a
        // trait refers to this entry.
        pool.m_metadataPositions.set(i, m_position);
        uint32_t name = readU30();
        if (name >= pool.m_stringCount)
            fail(kErrorCpoolIndexOutOfRange, text(name), text(pool.m_stringCount));
        // Names are kept in entry order, so a trait's metadata index selects from this list
        // directly. It therefore has as many elements as m_metadataCount.
        m_metadataNames.push_back(pool.getString(name));
        uint32_t items = readU30();
        checkCount(items);
        std::string dump = m_verbose ? stringText(name) + "(" : std::string();
        for (uint32_t j = 0; j < items; ++j) {
            // Keys and values are only read past here; readExecPolicy checks the ranges of those
            // it uses.
            uint32_t key = readU30();
            uint32_t value = readU30();
            if (m_verbose)
                dump += (j ? "," : "") + stringText(key) + "," + stringText(value);
        }
        if (m_verbose)
            print(dump + ")\n");
    }
}

// Rereads one metadata entry from its saved position and applies its OSR threshold to the method.
// The entry is validated even when there is no method to apply it to, as for a slot or class
// trait.
void AbcReader::readExecPolicy(uint32_t metadataIndex, MethodInfo* method)
{
    PoolObject& pool = *m_pool;
    const uint8_t* p = pool.metadataPosition(metadataIndex);
    // Skips the name, which the caller has already compared.
    mvmplus::readU30(p);
    uint32_t items = mvmplus::readU30(p);
    for (uint32_t i = 0; i < items; ++i) {
        uint32_t key = mvmplus::readU30(p);
        uint32_t value = mvmplus::readU30(p);
        if (key >= pool.m_stringCount || value >= pool.m_stringCount)
            corrupt();
        if (pool.getString(key) != m_core->builtinString(kStrOSR))
            continue;
        double threshold = pool.getString(value)->toNumber();
        // The threshold is stored as text, so a value that is not a number shows up as NaN. The
        // test comes before the method is considered, so such a value fails the block even where
        // the threshold would be ignored.
        if (std::isnan(threshold))
            corrupt();
        if (!method || method->isNative() || !m_core->config().osrEnabled)
            continue;
        method->setOsrThreshold(static_cast<int32_t>(threshold));
        // A threshold of "1000" sets the flag, while "0" is stored but leaves the flag as it was.
        if (method->osrThreshold())
            method->setFlag(MethodInfo::kOsr);
        ExecutionManager::traceOsrThreshold(m_core, method);
    }
}

// ---- traits ----

void AbcReader::readTraitName(uint32_t index, Multiname& name, Namespace*& ns)
{
    // Resolves a name that must be fully qualified. A result without a namespace is refused, so
    // callers can use ns without a null test.
    m_pool->resolveQName(index, name, m_toplevel);
    ns = name.getNamespace(0);
    if (!ns)
        fail(kErrorIllegalNamespaceValue);
}

void AbcReader::bindInitializer(MethodInfo* init, Traits* traits)
{
    // An initializer belongs to exactly one traits object. Sharing one method between two classes
    // or two scripts is caught here, and the error names both the method and the traits that
    // already own it.
    if (Traits* bound = init->declaringTraits()) {
        std::string method;
        appendStringText(method, init->getMethodName());
        fail(kErrorFunctionAlreadyBound, method, bound->printName());
    }
    init->makeMethodOf(traits);
    init->setFlag(MethodInfo::kInitializer);
    traits->setInit(init);
}

// Reads one trait list at the cursor and builds the traits object for it. Instances, classes,
// scripts and activations all come through here and differ only in their arguments. The cursor
// must stand on the trait count, and it ends just after the list. Initializers are not bound here
// but by the caller through bindInitializer.
Traits* AbcReader::parseTraits(Traits* base, Namespace* ns, String* name, Namespace* protectedNs, uint16_t nativeSize,
    uint16_t slotOffset, const uint8_t* position, TraitsPosKind kind, bool isFinal, bool isDynamic,
    MethodInfo* scriptInit)
{
    PoolObject& pool = *m_pool;
    uint32_t traitCount = readU30();
    checkCount(traitCount);
    if (m_verbose)
        print("        trait_count=" + text(traitCount) + "\n");
    if (kind == TraitsPosKind::Interface && base)
        fail(kErrorCannotExtend, Multiname::formatQName(ns, name), base->printName());

    Traits* traits = Traits::newTraits(m_core, m_pool, base, nativeSize, slotOffset, position, kind);
    traits->setNames(ns, name);
    traits->setProtectedNamespace(protectedNs);
    traits->setFlag(Traits::kDynamic, isDynamic);
    if (isFinal)
        traits->setFlag(Traits::kFinal);

    bool keepNames = m_core->config().keepMethodNames;
    // Methods are collected first and bound only after the whole list has been read and the
    // bindings resolved.
    std::vector<MethodInfo*> methods;
    for (uint32_t i = 0; i < traitCount; ++i) {
        uint32_t nameIndex = readU30();
        Multiname traitName;
        Namespace* traitNs = nullptr;
        readTraitName(nameIndex, traitName, traitNs);
        uint8_t kindByte = readU8();
        // One byte holds the trait kind in its low half and the attributes in its high half: 0x21
        // is kind 1 with attribute bit 0x20.
        uint8_t traitKind = kindByte & 0x0f;
        uint8_t attributes = kindByte & 0xf0;
        MethodInfo* method = nullptr;
        uint32_t classIndex = 0;
        std::string dump;
        if (m_verbose)
            dump = std::string("            ") + traitKindName(traitKind) + " name=" + traitName.format();
        switch (traitKind) {
        case kTraitSlot:
        case kTraitConst: {
            uint32_t slotId = readU30();
            uint32_t type = readU30();
            uint32_t value = readU30();
            // The kind byte of a default value is present only when the value index is not zero.
            // Reading it regardless would shift everything that follows by one byte.
            if (value)
                readU8();
            if (m_verbose)
                dump += " slot_id=" + text(slotId) + " value_index=" + text(value) + " type=" + multinameText(type);
            break;
        }
        case kTraitMethod:
        case kTraitGetter:
        case kTraitSetter: {
            uint32_t dispatchId = readU30(); // the dispatch id is chosen by the bindings
            uint32_t methodId = readU30();
            // Fails unless parseMethods has already created this method.
            method = methodAt(methodId);
            if (m_verbose) {
                dump += " disp_id=" + text(dispatchId) + " (ignored) method_index=" + text(methodId)
                    + " attr=" + ((attributes & kTraitAttrFinal) ? "final" : "virtual")
                    + ((attributes & kTraitAttrOverride) ? "|override" : "");
            }
            if (traitKind == kTraitGetter)
                method->setFlag(MethodInfo::kIsGetter);
            else if (traitKind == kTraitSetter)
                method->setFlag(MethodInfo::kIsSetter);
            // Methods of a final owner become final whatever their own attribute says. Class,
            // script and activation traits are all passed in as final.
            if ((attributes & kTraitAttrFinal) || isFinal)
                method->setFlag(MethodInfo::kFinal);
            if (attributes & kTraitAttrOverride)
                method->setFlag(MethodInfo::kOverride);
            // The negated index refers to the multinames and replaces the string index stored by
            // parseMethods: a trait name at index 7 is stored as -7.
            if (keepNames)
                pool.m_methodNames.set(methodId, -static_cast<int32_t>(nameIndex));
            methods.push_back(method);
            break;
        }
        case kTraitClass: {
            uint32_t slotId = readU30();
            classIndex = readU30();
            if (classIndex >= m_instanceCount)
                fail(kErrorClassInfoOutOfRange, text(classIndex), text(m_instanceCount));
            // The class table gets its length in parseClasses, so a class trait in an instance's
            // list always fails here. Within parseClasses, a class can refer only to those with a
            // lower index, as its own entry is set after its traits are parsed.
            if (classIndex >= pool.m_classes.length() || !pool.m_classes.get(classIndex))
                fail(kErrorClassInfoReferencedBeforeDefinition, text(classIndex));
            if (m_verbose)
                dump += " slot_id=" + text(slotId) + " type=" + pool.m_classes.get(classIndex)->printName();
            break;
        }
        default:
            fail(kErrorUnsupportedTraitsKind, text(traitKind));
        }
        if (m_verbose)
            print(dump + "\n");
        // The metadata list is stored only when this attribute is set, and it must be consumed in
        // full, or the next trait would be read from the wrong place.
        if (attributes & kTraitAttrMetadata) {
            uint32_t count = readU30();
            checkCount(count);
            for (uint32_t j = 0; j < count; ++j) {
                uint32_t index = readU30();
                if (index >= pool.m_metadataCount)
                    corrupt();
                String* metadataName = m_metadataNames[index];
                if (m_verbose) {
                    std::string line = "            [";
                    appendStringText(line, metadataName);
                    print(line + "]\n");
                }
                // Only a method can be flagged for NeedsDxns, so on other traits that name falls
                // through and has no effect. Names are compared by pointer.
                if (method && metadataName == m_core->builtinString(kStrNeedsDxns))
                    method->setFlag(MethodInfo::kNeedsDxns);
                else if (metadataName == m_core->builtinString(kStrExecPolicy))
                    readExecPolicy(index, method);
            }
        }
        // Only parseScripts passes an initializer. Each trait of a script is registered under its
        // name together with that initializer, which links the definition to the script that
        // creates it.
        if (scriptInit) {
            Namespace* key = bindingNamespace(m_core, traitName);
            m_core->domainMgr()->registerNamedScript(m_pool, traitName.name(), key, scriptInit);
            if (traitKind == kTraitClass) {
                // A class trait also makes the type of its instances findable, under the
                // instance's own name and namespace instead of the trait's. classIndex was set and
                // checked in the class case above.
                Traits* instance = pool.getInstanceTraits(classIndex);
                if (instance)
                    m_core->domainMgr()->registerNamedTraits(m_pool, instance->name(), instance->ns(), instance);
            }
        }
    }

    // The bindings are resolved before any method is attached to the traits.
    traits->resolveBindings(m_toplevel);
    for (MethodInfo* method : methods) {
        // A method that cannot be attached to these traits makes the whole block invalid.
        if (!method->makeMethodOf(traits))
            corrupt();
    }
    return traits;
}

void AbcReader::parseInstances()
{
    uint32_t count = readU30();
    checkCount(count);
    // Set before any trait list is parsed, because parseTraits checks class indexes against it.
    // parseClasses also uses it as its number of classes.
    m_instanceCount = count;
    PoolObject& pool = *m_pool;
    BuiltinTraits& builtins = m_core->builtinTraits();
    m_instances.ensureCapacity(count);
    if (m_verbose)
        print("class_count=" + text(count) + "\n");
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* position = m_position;
        Multiname name;
        Namespace* ns = nullptr;
        readTraitName(readU30(), name, ns);
        std::string className = Multiname::formatQName(ns, name.name());

        Traits* base = pool.resolveTypeName(readU30(), m_toplevel);
        if (base) {
            // The class type is never extendable, and the function type only by a pool that may
            // hold natives. While the built-ins are being set up classTraits is still null, and as
            // base is not null it cannot match by accident.
            bool finalBase = base->isFinal() || base == builtins.classTraits
                || (base == builtins.functionTraits && !pool.m_mayHoldNatives);
            if (finalBase) {
                if (m_core->isVerbose(kVerboseParse)) {
                    std::string line = className + " can't extend final class " + base->printName() + "\n";
                    platformPrint(line.c_str());
                }
                fail(kErrorExtendFinalClass, className);
            }
            if (base->isInterface())
                fail(kErrorCannotExtend, className, base->printName());
        }
        uint8_t flags = readU8();
        // An interface must not have a base, not even the object type.
        if ((flags & 0x04) && base)
            fail(kErrorCannotExtend, className, base->printName());
        Namespace* protectedNs = nullptr;
        // The protected namespace index is stored only when bit 0x08 is set. With flags 0x09 it is
        // read, and the class is neither dynamic nor final.
        if (flags & 0x08) {
            uint32_t index = readU30();
            if (index >= pool.m_namespaceCount)
                fail(kErrorCpoolIndexOutOfRange, text(index), text(pool.m_namespaceCount));
            protectedNs = pool.namespaceAt(index);
        }
        uint32_t interfaceCount = readU30();
        if (interfaceCount > 0x0fffffff)
            corrupt();
        checkCount(interfaceCount);
        for (uint32_t j = 0; j < interfaceCount; ++j) {
            uint32_t index = readU30();
            Traits* interfaceType = pool.resolveTypeName(index, m_toplevel);
            // The interfaces are checked but not stored here; the traits receive the position of
            // the record instead.
            if (!interfaceType || !interfaceType->isInterface()) {
                Multiname interfaceName;
                // A bad index cannot be decoded, so the error is then raised with the text of an
                // empty name.
                if (index < pool.m_multinameCount)
                    pool.parseMultiname(index, interfaceName);
                fail(kErrorCannotImplement, className, interfaceName.format());
            }
        }
        uint32_t initId = readU30();
        MethodInfo* init = methodAt(initId);
        if (m_verbose) {
            std::string line = "    " + text(static_cast<uint64_t>(position - m_start)) + ":instance[" + text(i) + "] "
                + className + (base ? " extends " + base->printName() : std::string())
                + " interface_count=" + text(interfaceCount) + " iinit_index=" + text(initId) + "\n";
            print(line);
        }

        // Starts from the plain object size. A native entry with its own size replaces it;
        // otherwise the search below takes it from the nearest base that is larger than a plain
        // object.
        uint16_t nativeSize = sizeof(BaseObject);
        uint16_t slotOffset = 0;
        const NativeClassEntry* entry = m_binding->nativeClass(i);
        if (entry && entry->instanceSize) {
            nativeSize = entry->instanceSize;
            slotOffset = entry->instanceSlotOffset;
        } else {
            // A script class derived from a native one needs room for the native fields. If its
            // base is plain and the class above that takes 64 bytes, this class takes 64 too.
            for (Traits* t = base; t; t = t->base()) {
                if (t->nativeSize() > sizeof(BaseObject)) {
                    nativeSize = t->nativeSize();
                    break;
                }
            }
        }

        TraitsPosKind kind = (flags & 0x04) ? TraitsPosKind::Interface : TraitsPosKind::Instance;
        // Bit 0x02 makes the class final. Bit 0x01 has the opposite sense to the dynamic argument:
        // when it is clear, the class is dynamic.
        Traits* traits = parseTraits(base, ns, name.name(), protectedNs, nativeSize, slotOffset, position, kind,
            flags & 0x02, !(flags & 0x01), nullptr);
        // The first type without a base becomes the object type, and only while none is known, so
        // later blocks cannot replace it.
        if (!builtins.objectTraits && !base) {
            builtins.objectTraits = traits;
            traits->setBuiltinType(BuiltinType::Object);
        }
        // The initializer can be bound only now, because its traits did not exist before
        // parseTraits returned.
        bindInitializer(init, traits);
        // Added in block order, so that parseClasses can pair class i with instance i.
        m_instances.add(traits);
        m_core->domainMgr()->registerPoolTraits(m_pool, name.name(), ns, traits);
    }
}

void AbcReader::parseClasses()
{
    PoolObject& pool = *m_pool;
    BuiltinTraits& builtins = m_core->builtinTraits();
    // A missing class type means that this block is the one defining the built-ins. The first
    // stage must run before the loop, which uses classTraits as the base of every class, and the
    // second after it, when the class table is complete.
    bool settingUpBuiltins = !builtins.classTraits;
    if (settingUpBuiltins)
        builtins.initFromBuiltinPool(m_pool);
    // The block stores no count for this section: there is one class record for each instance.
    pool.m_classes.allocate(m_core->gc(), m_pool, m_instanceCount);
    for (uint32_t i = 0; i < m_instanceCount; ++i) {
        const uint8_t* position = m_position;
        uint32_t initId = readU30();
        MethodInfo* init = methodAt(initId);
        Traits* instance = m_instances.get(i);
        if (m_verbose) {
            std::string line = "    " + text(static_cast<uint64_t>(position - m_start)) + ":class[" + text(i) + "] ";
            line += instance->ns() ? instance->ns()->print() : std::string();
            line += "::";
            appendStringText(line, instance->name());
            print(line + " cinit_index=" + text(initId) + "\n");
        }
        uint16_t nativeSize = sizeof(ClassClosure);
        uint16_t slotOffset = 0;
        const NativeClassEntry* entry = m_binding->nativeClass(i);
        bool native = entry && entry->classSize;
        if (native) {
            nativeSize = entry->classSize;
            slotOffset = entry->classSlotOffset;
        }
        // The class side takes the instance's name with a "$" added, so Foo gives Foo$, in the
        // same namespace.
        String* name = m_core->internString(concatStrings(instance->name(), m_core->newStringLatin1("$")));
        Traits* traits = parseTraits(builtins.classTraits, instance->ns(), name, nullptr, nativeSize, slotOffset,
            position, TraitsPosKind::Class, true, false, nullptr);
        // The binding's flags are divided between the two sides, and its factory creates the class
        // object.
        if (native) {
            // The class side takes the construct flag, the instance side the same-library and
            // spare flags.
            traits->setFlag(Traits::kNativeFlag0, entry->flags[0] != 0);
            instance->setFlag(Traits::kNativeFlag1, entry->flags[1] != 0);
            instance->setFlag(Traits::kNativeFlag2, entry->flags[2] != 0);
            traits->setCreationProcedure(reinterpret_cast<void*>(entry->factory));
        } else {
            // A bare class object with a plain prototype.
            traits->setCreationProcedure(reinterpret_cast<void*>(&ClassClosure::newClassClosure));
        }
        bindInitializer(init, traits);
        // Added to the general initializer flag that bindInitializer has just set, so class
        // initializers can be told from those of instances and scripts.
        init->setFlag(MethodInfo::kClassInitializer);
        traits->setInstanceTraits(instance);
        // Filled in only after the traits are complete; until then, a class trait that refers to
        // this index is refused.
        pool.m_classes.set(i, traits);
    }
    if (settingUpBuiltins)
        builtins.completeFromBuiltinPool(m_pool);
}

void AbcReader::parseScripts()
{
    uint32_t count = readU30();
    checkCount(count);
    PoolObject& pool = *m_pool;
    pool.m_scripts.allocate(m_core->gc(), m_pool, count);
    if (m_verbose)
        print("script_count=" + text(count) + "\n");
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* position = m_position;
        uint32_t initId = readU30();
        MethodInfo* init = methodAt(initId);
        if (m_verbose)
            print("    " + text(static_cast<uint64_t>(position - m_start)) + ":script[" + text(i)
                + "] init_index=" + text(initId) + "\n");
        // A script becomes the traits of its global object, based on the object type. Passing init
        // makes parseTraits register the script's definitions, and classes must already exist
        // because scripts normally declare them as traits.
        Traits* traits = parseTraits(m_core->builtinTraits().objectTraits, pool.publicNamespace(),
            m_core->builtinString(kStrGlobal), nullptr, sizeof(BaseObject), 0, position, TraitsPosKind::Script, true,
            false, init);
        // Fails if another script or class already uses this method as its initializer.
        bindInitializer(init, traits);
        pool.m_scripts.set(i, traits);
    }
}

void AbcReader::parseMethodBodies()
{
    uint32_t count = readU30();
    checkCount(count);
    PoolObject& pool = *m_pool;
    bool keepNames = m_core->config().keepMethodNames;
    if (m_verbose)
        print("bodies_count=" + text(count) + "\n");
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* start = m_position;
        uint32_t methodId = readU30();
        MethodInfo* method = methodAt(methodId);
        // This position, just past the method id, is what the method keeps. It points at the four
        // header values that precede the code.
        const uint8_t* body = m_position;
        uint32_t header[4];
        for (uint32_t& field : header)
            field = readU30(); // max_stack, local_count, init_scope_depth, max_scope_depth
        uint32_t codeLength = readU30();
        // The instructions are stepped over without being decoded; only their length is checked
        // against the block.
        skip(codeLength);
        uint32_t exceptionCount = readU30();
        checkCount(exceptionCount);
        if (m_verbose) {
            print("    " + text(static_cast<uint64_t>(start - m_start)) + ":method[" + text(methodId)
                + "] max_stack=" + text(header[0]) + " local_count=" + text(header[1])
                + " init_scope_depth=" + text(header[2]) + " max_scope_depth=" + text(header[3])
                + " code_length=" + text(codeLength) + " exception_count=" + text(exceptionCount) + "\n");
        }
        for (uint32_t j = 0; j < exceptionCount; ++j) {
            uint32_t range[3];
            for (uint32_t& field : range)
                field = readU30(); // from, to, target
            uint32_t fields[2];
            for (uint32_t& index : fields) {
                index = readU30();
                // The type and name of each handler must be valid multiname indexes, and 0 is
                // allowed for both. The code offsets in range are not examined here.
                if (index >= pool.m_multinameCount)
                    fail(kErrorCpoolIndexOutOfRange, text(index), text(pool.m_multinameCount));
            }
            if (m_verbose) {
                print("            exception[" + text(j) + "] from=" + text(range[0]) + " to=" + text(range[1])
                    + " target=" + text(range[2]) + " type=" + multinameText(fields[0])
                    + " name=" + (fields[1] ? multinameText(fields[1]) : std::string("(none)")) + "\n");
            }
        }
        if (exceptionCount)
            method->setFlag(MethodInfo::kHasExceptions);
        // For a method without this flag the body is read past but not recorded, and the two
        // errors below are not raised.
        if (method->hasFlag(MethodInfo::kHasBody)) {
            Traits* declaring = method->declaringTraits();
            std::string methodName;
            // The name is built only when one of the two errors is about to be raised.
            if ((declaring && declaring->isInterface()) || method->bodyPosition())
                appendStringText(methodName, method->getMethodName());
            if (declaring && declaring->isInterface())
                fail(kErrorInterfaceMethodWithBody, methodName);
            if (method->bodyPosition())
                fail(kErrorDuplicateMethodBody, methodName);
            method->setBodyPosition(body);
        }
        const uint8_t* traitList = m_position;
        // With no traits and no need for an activation object, the count just read was the end of
        // the body and the next one follows. A method that needs activation gets a traits object
        // even when its list is empty.
        if (readU30() == 0 && !method->needsActivation())
            continue;
        // Goes back to the count, because parseTraits reads it itself.
        m_position = traitList;
        String* name = keepNames ? method->getMethodName() : nullptr;
        // The activation type has no base and takes the method's name only when names are kept;
        // otherwise it is given null.
        Traits* activation = parseTraits(nullptr, m_core->publicNamespace(), name, nullptr, sizeof(BaseObject), 0,
            traitList, TraitsPosKind::Activation, true, false, nullptr);
        method->setActivationTraits(activation);
    }
}

} // namespace mvmplus
