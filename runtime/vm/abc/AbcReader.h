#pragma once

#include "runtime/foundation/containers/GCList.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mvmplus {

class CodeBuffer;
class Domain;
class LibraryBinding;
class MethodInfo;
class Multiname;
class MvmCore;
class Namespace;
class NamespaceSet;
class PoolObject;
class String;
class Toplevel;
class Traits;
enum class TraitsPosKind : uint8_t;

// Reads one ABC block into a PoolObject, checking every table, and binds each method to its native
// or compiled implementation from the library binding. A block without binding is accepted only
// as a reference stub naming a compiled-in block by SHA-1. Lives on the stack for one parse.
class AbcReader {
public:
    // The pool, or a VerifyError (ReferenceError for 1008) raised through the toplevel.
    static PoolObject* parse(
        MvmCore* core, CodeBuffer* code, Toplevel* toplevel, Domain* domain, LibraryBinding* binding, int32_t api);

private:
    AbcReader(
        MvmCore* core, CodeBuffer* code, Toplevel* toplevel, Domain* domain, LibraryBinding* binding, int32_t api);

    PoolObject* parseBlock(uint32_t version);
    static PoolObject* parseReferenceStub(
        MvmCore* core, CodeBuffer* code, Toplevel* toplevel, Domain* domain, int32_t api);

    // Bounds-checked reads (1107 past the end).
    uint8_t readU8();
    uint16_t readU16();
    uint32_t readU30();
    uint32_t readU32();
    double readD64();
    void skip(uint64_t count);
    uint64_t bytesLeft() const { return static_cast<uint64_t>(m_end - m_position); }
    void checkCount(uint32_t count) const;
    [[noreturn]] void corrupt() const;
    [[noreturn]] void fail(int32_t id, std::string first = {}, std::string second = {}) const;

    void parseConstantPool();
    void parseNamespaces();
    void parseNamespaceSets();
    void parseMultinames();
    void checkTypeNames();
    void parseMethods();
    void parseMetadata();
    void parseInstances();
    void parseClasses();
    void parseScripts();
    void parseMethodBodies();

    Namespace* makeNamespace(uint8_t kindByte, uint32_t uriIndex);
    MethodInfo* methodAt(uint32_t methodId) const;
    // A trait or class name: the namespace (first of a set), the set when it has two or more.
    void readTraitName(uint32_t index, Multiname& name, Namespace*& ns);
    Traits* parseTraits(Traits* base, Namespace* ns, String* name, Namespace* protectedNs, uint16_t nativeSize,
        uint16_t slotOffset, const uint8_t* position, TraitsPosKind kind, bool isFinal, bool isDynamic,
        MethodInfo* scriptInit);
    void bindInitializer(MethodInfo* init, Traits* traits);
    void readExecPolicy(uint32_t metadataIndex, MethodInfo* method);

    // The verbose dump of the parse (core verbose flag "parse").
    void print(const std::string& line) const;
    std::string constantLine(const uint8_t* tableStart, const uint8_t* entry, const char* label, uint32_t index,
        uint8_t kind, const std::string& value) const;
    std::string multinameText(uint32_t index) const;
    std::string stringText(uint32_t index) const;

    MvmCore* m_core;
    bool m_verbose;
    CodeBuffer* m_code;
    Toplevel* m_toplevel;
    Domain* m_domain;
    LibraryBinding* m_binding;
    int32_t m_api;
    PoolObject* m_pool = nullptr;
    const uint8_t* m_start;
    const uint8_t* m_position;
    const uint8_t* m_end;
    // The reader lives on the stack, so the list's storage is found by the stack scan.
    GCList<Traits> m_instances;
    uint32_t m_instanceCount = 0;
    // Interned, permanent strings of the pool.
    std::vector<String*> m_metadataNames;
};

} // namespace mvmplus
