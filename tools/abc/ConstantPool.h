#pragma once

#include "tools/abc/AbcFormat.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tapestry::abc {

class ByteWriter;

// The constant pool of a block being written: seven tables (int, uint, double, string,
// namespace, namespace set, multiname) whose entries are interned. Asking twice for the same
// constant gives the same index; every entry the pool hands out is a real entry (1 and up), so
// that 0, NaN, the empty string and every other constant can be named by instructions that refuse
// index 0. Entries are kept in their encoded form, which is also their identity (doubles compare
// by bit pattern: -0 and 0 are two entries, one NaN pattern is one).
class ConstantPool {
public:
    IntIndex internInt(int32_t value);
    UIntIndex internUInt(uint32_t value);
    DoubleIndex internDouble(double value);
    // The bytes of a UTF-8 string, written as they are.
    StringIndex internString(std::string_view utf8);

    // Any kind but Private, which `newPrivateNamespace` makes.
    NamespaceIndex internNamespace(NamespaceKind kind, StringIndex uri);
    NamespaceIndex internNamespace(NamespaceKind kind, std::string_view uri);
    // A private namespace is its own entry each time: two private namespaces of the same name are
    // two namespaces to the VM.
    NamespaceIndex newPrivateNamespace(StringIndex name);
    NamespaceIndex newPrivateNamespace(std::string_view name);

    NamespaceSetIndex internNamespaceSet(std::span<const NamespaceIndex> members);
    NamespaceSetIndex internNamespaceSet(std::initializer_list<NamespaceIndex> members);

    // Multinames of each kind; `attribute` selects the A form. A name index of 0 is "any name".
    MultinameIndex internQName(NamespaceIndex ns, StringIndex name, bool attribute = false);
    MultinameIndex internQName(NamespaceIndex ns, std::string_view name, bool attribute = false);
    MultinameIndex internMultiname(StringIndex name, NamespaceSetIndex set, bool attribute = false);
    MultinameIndex internMultiname(std::string_view name, NamespaceSetIndex set, bool attribute = false);
    MultinameIndex internRTQName(StringIndex name, bool attribute = false);
    MultinameIndex internRTQNameL(bool attribute = false);
    MultinameIndex internMultinameL(NamespaceSetIndex set, bool attribute = false);
    // A parameterised type name such as Vector.<int>: the base type and its parameters (0 = any
    // type). The VM accepts exactly one parameter; other counts are written for its tests.
    MultinameIndex internTypeName(MultinameIndex base, std::span<const MultinameIndex> parameters);
    MultinameIndex internTypeName(MultinameIndex base, MultinameIndex parameter);

    // Default values backed by pool entries (interned like every other constant).
    DefaultValue intValue(int32_t value) { return { ValueKind::Int, internInt(value).value }; }
    DefaultValue uintValue(uint32_t value) { return { ValueKind::UInt, internUInt(value).value }; }
    DefaultValue doubleValue(double value) { return { ValueKind::Double, internDouble(value).value }; }
    DefaultValue stringValue(std::string_view utf8) { return { ValueKind::Utf8, internString(utf8).value }; }
    // The value kind is the namespace entry's kind byte.
    DefaultValue namespaceValue(NamespaceIndex ns) const;

    // Entries in each table, entry 0 not counted.
    uint32_t intCount() const { return m_ints.count(); }
    uint32_t uintCount() const { return m_uints.count(); }
    uint32_t doubleCount() const { return m_doubles.count(); }
    uint32_t stringCount() const { return m_strings.count(); }
    uint32_t namespaceCount() const { return m_namespaces.count(); }
    uint32_t namespaceSetCount() const { return m_namespaceSets.count(); }
    uint32_t multinameCount() const { return m_multinames.count(); }

    // The seven tables in reading order: for each a u30 count (0 when empty, else entries + 1)
    // and the entries.
    void write(ByteWriter& out) const;

private:
    // One table: entries 1..n in their encoded form, and the index of each encoding.
    class Table {
    public:
        explicit Table(const char* name)
            : m_name(name)
        {
        }
        uint32_t intern(std::string encoded);
        uint32_t append(std::string encoded);
        uint32_t count() const { return static_cast<uint32_t>(m_entries.size()); }
        const std::string& entry(uint32_t index) const { return m_entries[index - 1]; }
        const char* name() const { return m_name; }
        void write(ByteWriter& out) const;

    private:
        const char* m_name;
        std::vector<std::string> m_entries;
        std::unordered_map<std::string, uint32_t> m_indices;
    };

    MultinameIndex internMultinameEntry(MultinameKind kind, std::initializer_list<uint32_t> fields);

    Table m_ints { "int" };
    Table m_uints { "uint" };
    Table m_doubles { "double" };
    Table m_strings { "string" };
    Table m_namespaces { "namespace" };
    Table m_namespaceSets { "namespace set" };
    Table m_multinames { "multiname" };
};

} // namespace tapestry::abc
