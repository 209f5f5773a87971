#include "tools/abc/ConstantPool.h"

#include "tools/abc/ByteWriter.h"

#include <string>

namespace tapestry::abc {

namespace {

std::string toKey(const ByteWriter& encoded) { return std::string(encoded.bytes().begin(), encoded.bytes().end()); }

std::string encodeNamespace(NamespaceKind kind, StringIndex name)
{
    ByteWriter out;
    out.u8(static_cast<uint8_t>(kind));
    out.u30(name.value, "namespace name index");
    return toKey(out);
}

} // namespace

uint32_t ConstantPool::Table::intern(std::string encoded)
{
    auto found = m_indices.find(encoded);
    if (found != m_indices.end())
        return found->second;
    uint32_t index = append(encoded);
    m_indices.emplace(std::move(encoded), index);
    return index;
}

uint32_t ConstantPool::Table::append(std::string encoded)
{
    // The table's count is written as entries + 1, itself a u30.
    checkedU30(uint64_t(count()) + 2, std::string("count of the ") + m_name + " table");
    m_entries.push_back(std::move(encoded));
    return count();
}

void ConstantPool::Table::write(ByteWriter& out) const
{
    out.u30(m_entries.empty() ? 0 : uint64_t(count()) + 1, std::string("count of the ") + m_name + " table");
    for (const std::string& entry : m_entries)
        out.bytes(entry);
}

IntIndex ConstantPool::internInt(int32_t value)
{
    ByteWriter out;
    out.s32(value);
    return IntIndex(m_ints.intern(toKey(out)));
}

UIntIndex ConstantPool::internUInt(uint32_t value)
{
    ByteWriter out;
    out.u32(value);
    return UIntIndex(m_uints.intern(toKey(out)));
}

DoubleIndex ConstantPool::internDouble(double value)
{
    ByteWriter out;
    out.d64(value);
    return DoubleIndex(m_doubles.intern(toKey(out)));
}

StringIndex ConstantPool::internString(std::string_view utf8)
{
    ByteWriter out;
    out.u30(utf8.size(), "string length");
    out.bytes(utf8);
    return StringIndex(m_strings.intern(toKey(out)));
}

NamespaceIndex ConstantPool::internNamespace(NamespaceKind kind, StringIndex uri)
{
    if (kind == NamespaceKind::Private)
        throw AbcWriteError("private namespaces are not interned: use newPrivateNamespace");
    return NamespaceIndex(m_namespaces.intern(encodeNamespace(kind, uri)));
}

NamespaceIndex ConstantPool::internNamespace(NamespaceKind kind, std::string_view uri)
{
    return internNamespace(kind, internString(uri));
}

NamespaceIndex ConstantPool::newPrivateNamespace(StringIndex name)
{
    return NamespaceIndex(m_namespaces.append(encodeNamespace(NamespaceKind::Private, name)));
}

NamespaceIndex ConstantPool::newPrivateNamespace(std::string_view name)
{
    return newPrivateNamespace(internString(name));
}

NamespaceSetIndex ConstantPool::internNamespaceSet(std::span<const NamespaceIndex> members)
{
    ByteWriter out;
    out.u30(members.size(), "namespace set size");
    for (NamespaceIndex member : members)
        out.u30(member.value, "namespace set member");
    return NamespaceSetIndex(m_namespaceSets.intern(toKey(out)));
}

NamespaceSetIndex ConstantPool::internNamespaceSet(std::initializer_list<NamespaceIndex> members)
{
    return internNamespaceSet(std::span<const NamespaceIndex>(members.begin(), members.size()));
}

MultinameIndex ConstantPool::internMultinameEntry(MultinameKind kind, std::initializer_list<uint32_t> fields)
{
    ByteWriter out;
    out.u8(static_cast<uint8_t>(kind));
    for (uint32_t field : fields)
        out.u30(field, "multiname field");
    return MultinameIndex(m_multinames.intern(toKey(out)));
}

MultinameIndex ConstantPool::internQName(NamespaceIndex ns, StringIndex name, bool attribute)
{
    return internMultinameEntry(attribute ? MultinameKind::QNameA : MultinameKind::QName, { ns.value, name.value });
}

MultinameIndex ConstantPool::internQName(NamespaceIndex ns, std::string_view name, bool attribute)
{
    return internQName(ns, internString(name), attribute);
}

MultinameIndex ConstantPool::internMultiname(StringIndex name, NamespaceSetIndex set, bool attribute)
{
    return internMultinameEntry(
        attribute ? MultinameKind::MultinameA : MultinameKind::Multiname, { name.value, set.value });
}

MultinameIndex ConstantPool::internMultiname(std::string_view name, NamespaceSetIndex set, bool attribute)
{
    return internMultiname(internString(name), set, attribute);
}

MultinameIndex ConstantPool::internRTQName(StringIndex name, bool attribute)
{
    return internMultinameEntry(attribute ? MultinameKind::RTQNameA : MultinameKind::RTQName, { name.value });
}

MultinameIndex ConstantPool::internRTQNameL(bool attribute)
{
    return internMultinameEntry(attribute ? MultinameKind::RTQNameLA : MultinameKind::RTQNameL, {});
}

MultinameIndex ConstantPool::internMultinameL(NamespaceSetIndex set, bool attribute)
{
    return internMultinameEntry(attribute ? MultinameKind::MultinameLA : MultinameKind::MultinameL, { set.value });
}

MultinameIndex ConstantPool::internTypeName(MultinameIndex base, std::span<const MultinameIndex> parameters)
{
    ByteWriter out;
    out.u8(static_cast<uint8_t>(MultinameKind::TypeName));
    out.u30(base.value, "type name base");
    out.u30(parameters.size(), "type name parameter count");
    for (MultinameIndex parameter : parameters)
        out.u30(parameter.value, "type name parameter");
    return MultinameIndex(m_multinames.intern(toKey(out)));
}

MultinameIndex ConstantPool::internTypeName(MultinameIndex base, MultinameIndex parameter)
{
    return internTypeName(base, std::span<const MultinameIndex>(&parameter, 1));
}

DefaultValue ConstantPool::namespaceValue(NamespaceIndex ns) const
{
    if (ns.isZero() || ns.value > m_namespaces.count())
        throw AbcWriteError("namespace default value: no namespace entry " + std::to_string(ns.value));
    return { static_cast<ValueKind>(m_namespaces.entry(ns.value)[0]), ns.value };
}

void ConstantPool::write(ByteWriter& out) const
{
    for (const Table* table :
        { &m_ints, &m_uints, &m_doubles, &m_strings, &m_namespaces, &m_namespaceSets, &m_multinames })
        table->write(out);
}

} // namespace tapestry::abc
