#pragma once

#include <cstdint>
#include <string>

namespace tbgc {
class GC;
}

namespace mvmplus {

class Namespace;
class NamespaceSet;
class String;

// A property name: a local name qualified by one namespace or a set of them, with parts that may
// come at run time. A plain record; copies kept in collected objects go through storeInto.
class Multiname {
public:
    static constexpr uint32_t kAttribute = 0x01;
    static constexpr uint32_t kQualified = 0x02;
    static constexpr uint32_t kRuntimeNamespace = 0x04;
    static constexpr uint32_t kRuntimeName = 0x08;
    static constexpr uint32_t kNamespaceSet = 0x10;
    static constexpr uint32_t kParameterized = 0x20;

    // The text forms (format).
    enum class Form {
        Full, // "{a,b}::name", "uri::name", "*::name", "[]::name"
        NameOnly, // a name under a namespace set prints without the set
        NamespaceList, // a name under a namespace set prints as the set's members only
    };

    Multiname() = default;
    // A qualified name.
    Multiname(Namespace* ns, String* name, bool attribute = false);
    // A name under a namespace set.
    Multiname(NamespaceSet* set, String* name, bool attribute = false);

    String* name() const { return m_name; }
    uint32_t flags() const { return m_flags; }
    uint32_t typeParameter() const { return m_typeParameter; }
    bool isAttribute() const { return m_flags & kAttribute; }
    bool isQualified() const { return m_flags & kQualified; }
    bool isRuntimeNamespace() const { return m_flags & kRuntimeNamespace; }
    bool isRuntimeName() const { return m_flags & kRuntimeName; }
    bool isNamespaceSet() const { return m_flags & kNamespaceSet; }
    bool isParameterized() const { return m_flags & kParameterized; }
    // No name, none coming at run time: "*".
    bool isAnyName() const { return !m_name && !isRuntimeName(); }
    // No namespace, none coming at run time.
    bool isAnyNamespace() const { return !m_namespace && !isRuntimeNamespace(); }

    // Members of the set, 1 for a single namespace, 0 for none.
    uint32_t namespaceCount() const;
    // The single namespace, or member i of the set.
    Namespace* getNamespace(uint32_t index = 0) const;
    NamespaceSet* namespaceSet() const;

    void setName(String* name) { m_name = name; }
    void setNamespace(Namespace* ns);
    void setNamespaceSet(NamespaceSet* set);
    void setFlags(uint32_t flags) { m_flags = flags; }
    void setAttribute(bool attribute) { m_flags = attribute ? m_flags | kAttribute : m_flags & ~kAttribute; }
    void setTypeParameter(uint32_t index) { m_typeParameter = index; }

    // Equality as the lookups use it: same attribute flag, the same name string (when this one has
    // a name) and other's first namespace matching one of this one's by URI and kind.
    bool matches(const Multiname& other) const;

    // Copies this name into a slot inside a collected object (counted name and namespace).
    void storeInto(tbgc::GC* gc, const void* container, Multiname& slot) const;
    // Releases a slot's name and namespace and zeroes it.
    static void clear(Multiname& slot);

    std::string format(Form form = Form::Full) const;
    // "uri::name" for a namespace that is not public and of kind 0, else the name.
    static std::string formatQName(const Namespace* ns, const String* name);
    // For a namespace that is not public (and, with kindZeroOnly, of kind 0): "@" for an
    // attribute, the URI and "::"; then the name.
    static std::string formatQName(const Namespace* ns, const String* name, bool attribute, bool kindZeroOnly);

private:
    void appendNamePart(std::string& text) const;

    String* m_name = nullptr;
    // A Namespace, or a NamespaceSet with kNamespaceSet.
    void* m_namespace = nullptr;
    uint32_t m_flags = 0;
    uint32_t m_typeParameter = 0;
};

} // namespace mvmplus
