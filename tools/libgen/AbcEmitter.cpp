/*
 * Turns a resolved library into the bytes of one ABC block, and can also hand back the pool index
 * of each string used as a default value. One emitter walks the library once: method signatures
 * first, then classes, scripts and stub bodies, all through a single writer whose constant pool
 * fills up as names, types and values are looked up. Methods and classes refer to each other by
 * the library's own numbers, not by what the writer returns, so the library's lists must already
 * be in number order.
 */
#include "tools/libgen/AbcEmitter.h"

#include "tools/abc/AbcWriter.h"
#include "tools/libgen/Library.h"

#include <map>

namespace tapestry::libgen {

namespace {

using abc::AbcWriter;
using abc::ConstantPool;
using abc::DefaultValue;
using abc::MetadataDecl;
using abc::MetadataIndex;
using abc::MethodId;
using abc::MultinameIndex;
using abc::NamespaceIndex;
using abc::NamespaceKind;
using abc::StringIndex;
using abc::Trait;

// pushnull; throw
constexpr uint8_t kOpPushNull = 0x20;
constexpr uint8_t kOpThrow = 0x03;

// Serves for a single run: the writer keeps what was added, and run() moves the string map out, so
// a second run would add everything twice.
class Emitter {
public:
    explicit Emitter(const Library& library)
        : m_library(library)
    {
    }

    EmittedBlock run()
    {
        // The ids returned by the writer are not used. Traits, initialisers and bodies name a
        // method by its library number, so the method with id n must stand at position n of this
        // list.
        for (const MethodInfo& method : m_library.methods)
            m_writer.addMethod(methodDecl(method));
        for (const auto& cls : m_library.classes)
            m_writer.addClass(classDecl(*cls));
        for (const ScriptInfo& script : m_library.scripts)
            m_writer.addScript({ .init = MethodId(script.initialiser), .traits = traits(script.traits) });
        // Native and abstract methods get a signature but no body.
        for (const MethodInfo& method : m_library.methods) {
            if (method.body == MethodBody::Compiled)
                m_writer.addBody(body(method));
        }
        // Members of a braced list are evaluated left to right, so the block is serialized before
        // the string map is moved away.
        return { m_writer.serialize(), std::move(m_defaultStrings) };
    }

private:
    ConstantPool& pool() { return m_writer.pool(); }

    // Maps a library namespace to its pool entry. All kinds but private are interned by kind and
    // URI, so equal references share one entry.
    NamespaceIndex ns(const NamespaceRef& ref)
    {
        switch (ref.kind) {
        case NamespaceRef::Kind::Public:
            return pool().internNamespace(NamespaceKind::Package, ref.uri);
        case NamespaceRef::Kind::PackageInternal:
            return pool().internNamespace(NamespaceKind::PackageInternal, ref.uri);
        case NamespaceRef::Kind::Protected:
            return pool().internNamespace(NamespaceKind::Protected, ref.uri);
        case NamespaceRef::Kind::StaticProtected:
            return pool().internNamespace(NamespaceKind::StaticProtected, ref.uri);
        case NamespaceRef::Kind::User:
        case NamespaceRef::Kind::Interface:
            return pool().internNamespace(NamespaceKind::Namespace, ref.uri);
        case NamespaceRef::Kind::Private:
            break;
        }
        // Private namespaces are told apart by privateIndex, not by URI: two with the same URI
        // stay distinct, while each later use of the same index must find the entry made first, or
        // names in it would no longer match.
        auto found = m_privateNamespaces.find(ref.privateIndex);
        if (found != m_privateNamespaces.end())
            return found->second;
        NamespaceIndex index = pool().newPrivateNamespace(ref.uri);
        m_privateNamespaces.emplace(ref.privateIndex, index);
        return index;
    }

    MultinameIndex className(const ClassInfo& cls) { return pool().internQName(ns(cls.nameNamespace), cls.name); }

    // The untyped case is the default index, and void is a public name. A parameterised type is
    // built from the inside out by recursion, and just its first parameter is written.
    MultinameIndex type(const TypeInfo& t)
    {
        switch (t.kind) {
        case TypeInfo::Kind::Any:
            return {};
        case TypeInfo::Kind::Void:
            return pool().internQName(pool().internNamespace(NamespaceKind::Package, ""), "void");
        case TypeInfo::Kind::Class:
            break;
        }
        MultinameIndex base = className(*t.cls);
        if (t.parameters.empty())
            return base;
        return pool().internTypeName(base, type(t.parameters[0]));
    }

    // Besides pooling the value, this records string defaults for the caller, which is why every
    // default, of a parameter or a slot, has to pass through here.
    DefaultValue value(const ValueInfo& v)
    {
        switch (v.kind) {
        case ValueInfo::Kind::TypeDefault:
            return DefaultValue::typeDefault();
        case ValueInfo::Kind::Int:
            return pool().intValue(static_cast<int32_t>(v.integer));
        case ValueInfo::Kind::UInt:
            return pool().uintValue(static_cast<uint32_t>(v.integer));
        case ValueInfo::Kind::Double:
            return pool().doubleValue(v.number);
        case ValueInfo::Kind::String: {
            DefaultValue string = pool().stringValue(v.text);
            // A text used by several defaults keeps the index recorded first, since emplace leaves
            // an existing entry alone.
            m_defaultStrings.emplace(v.text, string.index);
            return string;
        }
        case ValueInfo::Kind::True:
            return DefaultValue::trueValue();
        case ValueInfo::Kind::False:
            return DefaultValue::falseValue();
        case ValueInfo::Kind::Null:
            return DefaultValue::nullValue();
        case ValueInfo::Kind::Namespace:
            break;
        }
        return pool().namespaceValue(ns(v.ns));
    }

    abc::MethodDecl methodDecl(const MethodInfo& method)
    {
        abc::MethodDecl decl;
        for (const ParameterInfo& p : method.parameters) {
            decl.paramTypes.push_back(type(p.type));
            decl.paramNames.push_back(pool().internString(p.name));
        }
        // Latches at the first parameter with a default. From there on each parameter must have
        // one, because the list holds values for the trailing parameters without gaps: (a, b = 1,
        // c = 2) writes the two values 1 and 2.
        bool optional = false;
        for (const ParameterInfo& p : method.parameters) {
            optional = optional || p.defaultValue.has_value();
            if (optional)
                decl.optionalValues.push_back(value(*p.defaultValue));
        }
        decl.returnType = type(method.returnType);
        decl.name = pool().internString(method.displayName);
        if (method.body == MethodBody::Native)
            decl.flags |= abc::MethodFlag::Native;
        if (method.rest)
            decl.flags |= abc::MethodFlag::NeedRest;
        if (method.needsActivation)
            decl.flags |= abc::MethodFlag::NeedActivation;
        if (method.needsArguments)
            decl.flags |= abc::MethodFlag::NeedArguments;
        return decl;
    }

    std::vector<MetadataIndex> metadata(const std::vector<Metadata>& list)
    {
        std::vector<MetadataIndex> indices;
        for (const Metadata& m : list) {
            MetadataDecl decl { .name = pool().internString(m.name), .items = {} };
            for (const MetadataItem& item : m.items) {
                // An item without a key is written with the default string index, which keeps it
                // apart from one whose key is interned.
                decl.items.push_back({ item.key.empty() ? StringIndex() : pool().internString(item.key),
                    pool().internString(item.value) });
            }
            indices.push_back(m_writer.internMetadata(decl));
        }
        return indices;
    }

    // `writeSlotIds` false: slot traits carry id 0 and the reader numbers them in order after the
    // base's slots, as libgen did. A subclass of a class with slots needs that: the reader refuses
    // a declared slot id above the number of traits in the list.
    std::vector<Trait> traits(const std::vector<TraitInfo>& list, bool writeSlotIds = true)
    {
        std::vector<Trait> result;
        for (const TraitInfo& t : list) {
            MultinameIndex name = pool().internQName(ns(t.ns), t.name);
            uint8_t attributes
                = (t.isFinal ? abc::TraitAttribute::Final : 0) | (t.isOverride ? abc::TraitAttribute::Override : 0);
            // Dispatch ids are written one-based: 0 leaves the choice to the reader.
            uint32_t dispatch = t.dispatchIndex ? *t.dispatchIndex + 1 : 0;
            // Final and override attributes go to methods, getters and setters alone. Slots and
            // constants carry a slot id and an optional value in their place.
            Trait trait;
            switch (t.kind) {
            case TraitInfo::Kind::Slot:
                trait = Trait::slot(
                    name, type(t.type), t.value ? value(*t.value) : DefaultValue(), writeSlotIds ? t.slotId : 0);
                break;
            case TraitInfo::Kind::Const:
                trait = Trait::constant(
                    name, type(t.type), t.value ? value(*t.value) : DefaultValue(), writeSlotIds ? t.slotId : 0);
                break;
            case TraitInfo::Kind::Method:
                trait = Trait::method(name, MethodId(t.method), attributes);
                trait.id = dispatch;
                break;
            case TraitInfo::Kind::Getter:
                trait = Trait::getter(name, MethodId(t.method), attributes);
                trait.id = dispatch;
                break;
            case TraitInfo::Kind::Setter:
                trait = Trait::setter(name, MethodId(t.method), attributes);
                trait.id = dispatch;
                break;
            case TraitInfo::Kind::Class:
                // A class trait keeps its slot id whatever writeSlotIds says.
                trait = Trait::classTrait(name, abc::ClassIndex(t.cls->number), t.slotId);
                break;
            }
            trait.metadata = metadata(t.metadata);
            result.push_back(std::move(trait));
        }
        return result;
    }

    abc::ClassDecl classDecl(const ClassInfo& cls)
    {
        abc::ClassDecl decl;
        decl.name = className(cls);
        // A class without a base keeps the default name index as its base name.
        if (cls.base)
            decl.baseName = className(*cls.base);
        if (cls.isInterface) {
            // An interface gets this one flag: neither sealed nor final is added, and no protected
            // namespace is set.
            decl.flags = abc::InstanceFlag::Interface;
        } else {
            decl.flags = (cls.isDynamic ? 0 : abc::InstanceFlag::Sealed) | (cls.isFinal ? abc::InstanceFlag::Final : 0);
            decl.protectedNamespace = ns(cls.protectedNamespace);
        }
        for (const ClassInfo* interface : cls.interfaces)
            decl.interfaces.push_back(className(*interface));
        decl.instanceInit = MethodId(cls.instanceInitialiser);
        // Slot ids are written when no base slots come before them. With two slots in the base, a
        // subclass's single slot would have id 3 in a list of one trait, which the reader refuses,
        // so it is written as 0.
        decl.instanceTraits = traits(cls.instanceTraits, !cls.base || cls.base->instanceSlotCount == 0);
        decl.classInit = MethodId(cls.classInitialiser);
        decl.classTraits = traits(cls.classTraits);
        return decl;
    }

    abc::BodyDecl body(const MethodInfo& method)
    {
        // Local 0 is the receiver and the parameters follow. A rest array or an arguments object
        // takes one more, so two parameters and a rest make four locals.
        uint32_t locals = 1 + static_cast<uint32_t>(method.parameters.size());
        if (method.rest || method.needsArguments)
            ++locals;
        // The code pushes a single null and throws it, so one stack place is enough and no scope
        // is needed.
        return {
            .method = MethodId(method.id),
            .maxStack = 1,
            .localCount = locals,
            .initScopeDepth = 0,
            .maxScopeDepth = 0,
            .code = { kOpPushNull, kOpThrow },
            .exceptions = {},
            .traits = {},
        };
    }

    const Library& m_library;
    AbcWriter m_writer { abc::kAbcVersion46_16 };
    // Lives as long as the emitter, so that a private namespace met in a class, a trait or a
    // default value resolves to the same pool entry.
    std::map<uint32_t, NamespaceIndex> m_privateNamespaces;
    std::map<std::string, uint32_t> m_defaultStrings;
};

} // namespace

// Does the same work as emitAbcBlock and drops the string map.
std::vector<uint8_t> emitAbc(const Library& library) { return Emitter(library).run().bytes; }

EmittedBlock emitAbcBlock(const Library& library) { return Emitter(library).run(); }

} // namespace tapestry::libgen
