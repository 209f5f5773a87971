#include "tools/abc/AbcWriter.h"

#include "tools/abc/ByteWriter.h"

#include <string>

namespace tapestry::abc {

namespace {

// Entries of the sections without a reserved index 0 are counted by a plain u30.
template <typename T> uint32_t appendEntry(std::vector<T>& list, T entry, const char* what)
{
    checkedU30(uint64_t(list.size()) + 1, std::string("count of ") + what);
    list.push_back(std::move(entry));
    return static_cast<uint32_t>(list.size() - 1);
}

void writeMetadata(ByteWriter& out, const MetadataDecl& metadata)
{
    out.u30(metadata.name.value, "metadata name");
    out.u30(metadata.items.size(), "metadata item count");
    for (const MetadataItem& item : metadata.items) {
        out.u30(item.key.value, "metadata key");
        out.u30(item.value.value, "metadata value");
    }
}

void writeMethod(ByteWriter& out, const MethodDecl& method, uint32_t id)
{
    constexpr uint8_t derivedFlags = MethodFlag::HasOptional | MethodFlag::HasParamNames;
    if (method.flags & derivedFlags)
        throw AbcWriteError("method " + std::to_string(id)
            + ": HasOptional and HasParamNames follow the optional values and the parameter names");
    if (!method.paramNames.empty() && method.paramNames.size() != method.paramTypes.size())
        throw AbcWriteError("method " + std::to_string(id) + ": " + std::to_string(method.paramNames.size())
            + " parameter names for " + std::to_string(method.paramTypes.size()) + " parameters");

    uint8_t flags = method.flags;
    if (!method.optionalValues.empty())
        flags |= MethodFlag::HasOptional;
    if (!method.paramNames.empty())
        flags |= MethodFlag::HasParamNames;
    out.u30(method.paramTypes.size(), "parameter count");
    out.u30(method.returnType.value, "return type");
    for (MultinameIndex type : method.paramTypes)
        out.u30(type.value, "parameter type");
    out.u30(method.name.value, "method name");
    out.u8(flags);
    if (!method.optionalValues.empty()) {
        out.u30(method.optionalValues.size(), "optional value count");
        for (const DefaultValue& value : method.optionalValues) {
            out.u30(value.index, "optional value index");
            out.u8(static_cast<uint8_t>(value.kind));
        }
    }
    for (StringIndex name : method.paramNames)
        out.u30(name.value, "parameter name");
}

void writeInstance(ByteWriter& out, const ClassDecl& declaration, uint32_t index)
{
    if (declaration.flags & InstanceFlag::ProtectedNamespace)
        throw AbcWriteError(
            "class " + std::to_string(index) + ": the protected-namespace flag follows the protected namespace");

    uint8_t flags = declaration.flags;
    if (!declaration.protectedNamespace.isZero())
        flags |= InstanceFlag::ProtectedNamespace;
    out.u30(declaration.name.value, "class name");
    out.u30(declaration.baseName.value, "base class name");
    out.u8(flags);
    if (!declaration.protectedNamespace.isZero())
        out.u30(declaration.protectedNamespace.value, "protected namespace");
    out.u30(declaration.interfaces.size(), "interface count");
    for (MultinameIndex name : declaration.interfaces)
        out.u30(name.value, "interface name");
    out.u30(declaration.instanceInit.value, "instance initialiser");
    writeTraits(out, declaration.instanceTraits);
}

void writeBody(ByteWriter& out, const BodyDecl& body)
{
    out.u30(body.method.value, "body method id");
    out.u30(body.maxStack, "max stack");
    out.u30(body.localCount, "local count");
    out.u30(body.initScopeDepth, "init scope depth");
    out.u30(body.maxScopeDepth, "max scope depth");
    out.u30(body.code.size(), "code length");
    out.bytes(body.code);
    out.u30(body.exceptions.size(), "exception count");
    for (const ExceptionDecl& entry : body.exceptions) {
        out.u30(entry.from, "exception from");
        out.u30(entry.to, "exception to");
        out.u30(entry.target, "exception target");
        out.u30(entry.type.value, "exception type");
        out.u30(entry.variableName.value, "exception variable name");
    }
    writeTraits(out, body.traits);
}

} // namespace

MethodId AbcWriter::addMethod(MethodDecl method)
{
    return MethodId(appendEntry(m_methods, std::move(method), "methods"));
}

MetadataIndex AbcWriter::internMetadata(const MetadataDecl& metadata)
{
    ByteWriter encoded;
    writeMetadata(encoded, metadata);
    std::string key(encoded.bytes().begin(), encoded.bytes().end());
    auto found = m_metadataIndices.find(key);
    if (found != m_metadataIndices.end())
        return MetadataIndex(found->second);
    uint32_t index = appendEntry(m_metadata, metadata, "metadata entries");
    m_metadataIndices.emplace(std::move(key), index);
    return MetadataIndex(index);
}

MetadataIndex AbcWriter::internMetadata(
    std::string_view name, std::initializer_list<std::pair<std::string_view, std::string_view>> items)
{
    MetadataDecl metadata { .name = m_pool.internString(name), .items = {} };
    for (const auto& [key, value] : items)
        metadata.items.push_back(
            { key.empty() ? StringIndex() : m_pool.internString(key), m_pool.internString(value) });
    return internMetadata(metadata);
}

ClassIndex AbcWriter::addClass(ClassDecl declaration)
{
    return ClassIndex(appendEntry(m_classes, std::move(declaration), "classes"));
}

ScriptIndex AbcWriter::addScript(ScriptDecl script)
{
    return ScriptIndex(appendEntry(m_scripts, std::move(script), "scripts"));
}

void AbcWriter::addBody(BodyDecl body) { appendEntry(m_bodies, std::move(body), "method bodies"); }

std::vector<uint8_t> AbcWriter::serialize() const
{
    ByteWriter out;
    out.u16(m_version.minor);
    out.u16(m_version.major);
    m_pool.write(out);

    out.u30(m_methods.size(), "method count");
    for (uint32_t id = 0; id < m_methods.size(); ++id)
        writeMethod(out, m_methods[id], id);

    out.u30(m_metadata.size(), "metadata count");
    for (const MetadataDecl& metadata : m_metadata)
        writeMetadata(out, metadata);

    out.u30(m_classes.size(), "class count");
    for (uint32_t index = 0; index < m_classes.size(); ++index)
        writeInstance(out, m_classes[index], index);
    for (const ClassDecl& declaration : m_classes) {
        out.u30(declaration.classInit.value, "class initialiser");
        writeTraits(out, declaration.classTraits);
    }

    out.u30(m_scripts.size(), "script count");
    for (const ScriptDecl& script : m_scripts) {
        out.u30(script.init.value, "script initialiser");
        writeTraits(out, script.traits);
    }

    out.u30(m_bodies.size(), "body count");
    for (const BodyDecl& body : m_bodies)
        writeBody(out, body);
    return out.take();
}

} // namespace tapestry::abc
