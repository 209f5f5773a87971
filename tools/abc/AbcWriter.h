#pragma once

#include "tools/abc/AbcFormat.h"
#include "tools/abc/ConstantPool.h"
#include "tools/abc/Trait.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tapestry::abc {

// A method signature (method_info).
struct MethodDecl {
    std::vector<MultinameIndex> paramTypes {}; // 0 = any type
    MultinameIndex returnType {}; // 0 = any type
    StringIndex name {};
    uint8_t flags = 0; // MethodFlag bits; HasOptional and HasParamNames follow the two lists below
    std::vector<DefaultValue> optionalValues {}; // defaults of the last parameters, in order
    std::vector<StringIndex> paramNames {}; // empty, or one per parameter
};

// One key-value item of a metadata entry; a key of 0 is a keyless item.
struct MetadataItem {
    StringIndex key {};
    StringIndex value {};
};

struct MetadataDecl {
    StringIndex name {};
    std::vector<MetadataItem> items {};
};

// A class: its instance description and its class description, which the block keeps in two
// sections of the same length.
struct ClassDecl {
    MultinameIndex name {}; // a qualified name
    MultinameIndex baseName {}; // 0 = no base
    uint8_t flags = 0; // InstanceFlag::Sealed, Final, Interface; ProtectedNamespace follows below
    NamespaceIndex protectedNamespace {}; // 0 = none
    std::vector<MultinameIndex> interfaces {};
    MethodId instanceInit {};
    std::vector<Trait> instanceTraits {};
    MethodId classInit {};
    std::vector<Trait> classTraits {};
};

struct ScriptDecl {
    MethodId init {};
    std::vector<Trait> traits {};
};

// One entry of a method body's exception table; positions are byte offsets into the code.
struct ExceptionDecl {
    uint32_t from = 0;
    uint32_t to = 0;
    uint32_t target = 0;
    MultinameIndex type {}; // 0 = any
    MultinameIndex variableName {}; // 0 = none
};

struct BodyDecl {
    MethodId method {};
    uint32_t maxStack = 0;
    uint32_t localCount = 0;
    uint32_t initScopeDepth = 0;
    uint32_t maxScopeDepth = 0;
    std::vector<uint8_t> code {};
    std::vector<ExceptionDecl> exceptions {};
    std::vector<Trait> traits {}; // the activation's traits
};

// Builds one ABC block: declare constants through `pool()`, then methods, metadata, classes,
// scripts and bodies, and `serialize` the whole. Ids are handed out in declaration order and the
// declarations stay editable until then, so a class can be declared before the methods its
// traits name. The writer checks what the format can express (u30 limits, table sizes, lists that
// must agree), not what the VM accepts: indices are written as given, so that blocks the VM must
// refuse can be built as well.
class AbcWriter {
public:
    explicit AbcWriter(AbcVersion version = kAbcVersion46_16)
        : m_version(version)
    {
    }

    AbcVersion version() const { return m_version; }
    void setVersion(AbcVersion version) { m_version = version; }

    ConstantPool& pool() { return m_pool; }
    const ConstantPool& pool() const { return m_pool; }

    MethodId addMethod(MethodDecl method);
    MethodDecl& method(MethodId id) { return m_methods.at(id.value); }
    uint32_t methodCount() const { return static_cast<uint32_t>(m_methods.size()); }

    // Equal entries share one index.
    MetadataIndex internMetadata(const MetadataDecl& metadata);
    // Interns the strings too; an empty key is a keyless item.
    MetadataIndex internMetadata(
        std::string_view name, std::initializer_list<std::pair<std::string_view, std::string_view>> items = {});
    uint32_t metadataCount() const { return static_cast<uint32_t>(m_metadata.size()); }

    ClassIndex addClass(ClassDecl declaration);
    ClassDecl& classDecl(ClassIndex index) { return m_classes.at(index.value); }
    uint32_t classCount() const { return static_cast<uint32_t>(m_classes.size()); }

    ScriptIndex addScript(ScriptDecl script);
    ScriptDecl& script(ScriptIndex index) { return m_scripts.at(index.value); }
    uint32_t scriptCount() const { return static_cast<uint32_t>(m_scripts.size()); }

    // Bodies are written in the order added; a method may be given two (the VM refuses that).
    void addBody(BodyDecl body);
    uint32_t bodyCount() const { return static_cast<uint32_t>(m_bodies.size()); }

    // The block's bytes as the VM reads them. Raises AbcWriteError for what cannot be written.
    std::vector<uint8_t> serialize() const;

private:
    AbcVersion m_version;
    ConstantPool m_pool;
    std::vector<MethodDecl> m_methods;
    std::vector<MetadataDecl> m_metadata;
    std::unordered_map<std::string, uint32_t> m_metadataIndices; // by encoded entry
    std::vector<ClassDecl> m_classes;
    std::vector<ScriptDecl> m_scripts;
    std::vector<BodyDecl> m_bodies;
};

} // namespace tapestry::abc
