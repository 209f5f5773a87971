#pragma once

#include "runtime/foundation/memory/GCObject.h"
#include "runtime/vm/base/Atom.h"

#include <cstdint>
#include <string>

namespace mvmplus {

class MvmCore;
class String;

// A namespace: a URI of a kind, with an optional prefix and the API version it was made for.
// Reference counted. Namespaces with a prefix (an atom of 4 or more) are interned by the core and
// compare by URI, kind and version; those without (private namespaces) are unique objects.
class Namespace : public tbgc::RCObject {
public:
    enum Kind : uint32_t {
        kPublic = 0, // public or package; the public namespace has the empty URI
        kProtected = 1,
        kPackageInternal = 2,
        kPrivate = 3,
        kExplicit = 4,
        kStaticProtected = 5,
    };
    static constexpr uintptr_t kKindMask = 7;

    static Namespace* create(tbgc::GC* gc, Atom prefix, String* uri, Kind kind, int32_t apiVersion);
    ~Namespace() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    Atom prefix() const { return m_prefix; }
    String* uri() const { return reinterpret_cast<String*>(m_uriAndKind & ~kKindMask); }
    Kind kind() const { return static_cast<Kind>(m_uriAndKind & kKindMask); }
    // The URI pointer with the kind in its low three bits: one word that names URI and kind.
    uintptr_t uriWord() const { return m_uriAndKind; }
    int32_t apiVersion() const { return m_apiVersion; }
    Atom toAtom() const { return namespaceAtom(this); }

    bool isPublic() const;
    // Namespaces with prefixes are equal when URI, kind and version are; others only to themselves.
    bool equals(const Namespace* other) const;
    // The prefix is a non-empty interned string.
    bool hasPrefix() const;
    uint64_t bytesUsed() const;
    // The URI as UTF-8 text.
    std::string print() const;
    // As a member of a namespace list: "public" for a public namespace, else the URI.
    std::string printAsMember() const;

    // for-in over a namespace value: index 1 "uri", 2 "prefix", then the end (0).
    static int32_t nextNameIndex(int32_t index) { return index < 2 ? index + 1 : 0; }
    Atom nameAt(MvmCore* core, int32_t index) const;
    Atom valueAt(int32_t index) const;

private:
    Namespace(Atom prefix, String* uri, Kind kind, int32_t apiVersion);

    Atom m_prefix = 0;
    uintptr_t m_uriAndKind = 0;
    int32_t m_apiVersion;
};

// The namespace kind of an ABC namespace kind byte, or -1 for a byte that is not one.
int32_t namespaceKindFromAbc(uint8_t abcKind);

// A set of namespaces (multinames qualified by several). The count word holds count << 1 with
// bit 0 set when a member is a public namespace. Members are counted references.
class NamespaceSet : public tbgc::GCVirtualObject {
public:
    static NamespaceSet* create(tbgc::GC* gc, uint32_t count);
    static NamespaceSet* create(tbgc::GC* gc, Namespace* single);
    ~NamespaceSet() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    uint32_t count() const { return m_countWord >> 1; }
    uint32_t countWord() const { return m_countWord; }
    bool containsPublic() const { return m_countWord & 1; }
    Namespace* at(uint32_t index) const { return m_namespaces[index]; }
    // Stores a member; a public one sets the public bit.
    void set(uint32_t index, Namespace* ns);
    // "{" the members separated by "," "}", with "public" for public ones.
    std::string print() const;

private:
    explicit NamespaceSet(uint32_t count)
        : m_countWord(count << 1)
    {
    }

    uint32_t m_countWord;
    Namespace* m_namespaces[1];
};

// Appends a string's text as UTF-8.
void appendStringText(std::string& out, const String* string);

} // namespace mvmplus
