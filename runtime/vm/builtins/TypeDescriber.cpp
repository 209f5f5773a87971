/*
 * Describes the type of a value as a tree of script objects and arrays, and answers queries for
 * its class and superclass names. A description starts by picking the traits and resolving them;
 * the sections asked for by the flags are then filled and the others set to null. Members take two
 * steps: the bindings of the base chain and the interfaces are merged into one ordered table and
 * filtered, then each one left becomes an object of its own. Method signatures are resolved before
 * they are read, because parameter and return types come from them.
 */
#include "runtime/vm/builtins/TypeDescriber.h"

#include "runtime/vm/base/AbcBytes.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/BuiltinTraits.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace mvmplus {

namespace {

// The describer's name table: (name, namespace) pairs in the order they were first entered; a
// later entry of the same pair replaces the binding in place.
class NameTable {
public:
    // m_positions maps each pair to its place in m_entries; nothing is ever removed, so the places
    // stay valid. If a base enters a name first and a derived type enters it again, the name keeps
    // its early place but takes the derived binding and declarer. Keys compare by pointer, so
    // equal names meet only when they are the same String object.
    void put(String* name, Namespace* ns, Binding binding, Traits* declarer)
    {
        auto [found, added] = m_positions.try_emplace({ name, ns }, m_entries.size());
        if (added)
            m_entries.push_back({ name, ns, binding, declarer });
        else
            m_entries[found->second] = { name, ns, binding, declarer };
    }
    const std::vector<TypeDescriber::Member>& entries() const { return m_entries; }

private:
    std::vector<TypeDescriber::Member> m_entries;
    std::map<std::pair<String*, Namespace*>, size_t> m_positions;
};

// Calls visit with the name, namespace and binding of each occupied entry; traits without a table
// give no calls.
template <class Visit> void forEachBinding(Traits* traits, Visit&& visit)
{
    BindingTable* map = traits->getTraitsBindings()->map();
    if (!map)
        return;
    // Index 0 both starts the walk and marks its end, so it never reaches visit.
    for (uint32_t i = map->nextOccupiedIndex(0); i; i = map->nextOccupiedIndex(i))
        visit(map->nameAt(i), map->namespaceAt(i), map->valueAt(i));
}

bool isHiddenMetadata(String* name)
{
    return name->equalsLatin1("Version") || name->equalsLatin1("native") || name->equalsLatin1("API");
}

} // namespace

TypeDescriber::TypeDescriber(Toplevel* toplevel)
    : m_toplevel(toplevel)
    , m_core(toplevel->core())
{
}

// Undefined, null and integer atoms are answered from the builtin traits, and the toplevel is
// asked about the rest. Each caller tests the result for null.
Traits* TypeDescriber::typeOf(Atom value) const
{
    const BuiltinTraits& builtins = m_core->builtinTraits();
    if (atomIsUndefined(value))
        return builtins.voidTraits;
    if (atomIsNull(value))
        return builtins.nullTraits;
    if (atomIsInteger(value))
        return builtins.intTraits;
    return m_toplevel->traitsOfAtom(value);
}

String* TypeDescriber::typeName(Traits* traits)
{
    // Null traits stand for the untyped "*".
    return traits ? traits->displayName() : m_core->internConstantString("*");
}

Atom TypeDescriber::qualifiedClassName(Atom value)
{
    Traits* traits = typeOf(value);
    return traits ? nameAtom(traits) : nullStringAtom;
}

Atom TypeDescriber::qualifiedSuperclassName(Atom value)
{
    Traits* traits = typeOf(value);
    // A class object is looked at through the instances it makes: for a class B extending A, both
    // B itself and an instance of B give A.
    if (traits && traits->instanceTraits())
        traits = traits->instanceTraits();
    Traits* base = traits ? traits->base() : nullptr;
    // A base of classTraits is reported as null, just like having no base.
    if (!base || base == m_core->builtinTraits().classTraits)
        return nullStringAtom;
    return nameAtom(base);
}

// ---- building the tree ----

Atom TypeDescriber::newObject() { return m_toplevel->objectClass()->newInstance(); }

ArrayObject* TypeDescriber::newArray() { return ArrayClass::of(m_toplevel)->newArrayWithCapacity(0); }

// object must be a non-null object atom, because it is unpacked without a test.
void TypeDescriber::set(Atom object, const char* key, Atom value)
{
    atomObject(object)->setAtomProperty(stringAtom(m_core->internConstantString(key)), value);
}

void TypeDescriber::resolve(Traits* traits)
{
    if (!traits->isResolved())
        traits->resolveSignatures(m_toplevel);
}

Atom TypeDescriber::describe(Atom value, uint32_t flags)
{
    Traits* traits = typeOf(value);
    // With kUseInstanceTraits the value is expected to be a class. Traits without instance traits
    // give null here, and the whole description is then null.
    if (traits && (flags & kUseInstanceTraits))
        traits = traits->instanceTraits();
    if (!traits)
        return nullObjectAtom;
    resolve(traits);
    Atom result = newObject();
    set(result, "name", nameAtom(traits));
    set(result, "isDynamic", booleanAtom(traits->isDynamic()));
    set(result, "isFinal", booleanAtom(traits->isFinal()));
    set(result, "isStatic", booleanAtom(traits->instanceTraits() != nullptr));
    set(result, "traits", (flags & kIncludeTraits) ? describeTraits(traits, flags) : nullObjectAtom);
    return result;
}

// Sets the same keys whatever the flags say, so a reader finds null, not a missing property, for a
// section that was not asked for.
Atom TypeDescriber::describeTraits(Traits* traits, uint32_t flags)
{
    Atom result = newObject();

    Atom bases = nullObjectAtom;
    if (flags & kIncludeBases) {
        ArrayObject* list = newArray();
        // Starts at the base, so the type itself is not listed, and runs from the nearest base to
        // the root.
        for (Traits* base = traits->base(); base; base = base->base())
            list->push(nameAtom(base));
        bases = list->toAtom();
    }
    set(result, "bases", bases);

    Atom interfaces = nullObjectAtom;
    if (flags & kIncludeInterfaces) {
        ArrayObject* list = newArray();
        // The list ends with a null entry and may itself be null. Entries that are not interfaces
        // are passed over.
        for (Traits* const* entry = traits->interfaces(); entry && *entry; ++entry) {
            if ((*entry)->isInterface())
                list->push(nameAtom(*entry));
        }
        interfaces = list->toAtom();
    }
    set(result, "interfaces", interfaces);

    Atom metadata = nullObjectAtom;
    if (flags & kIncludeMetadata) {
        ArrayObject* list = newArray();
        // A type without metadata gets an empty array here, while a member without metadata gets
        // null.
        appendMetadata(list, traits->pool(), traits->metadataPosition());
        metadata = list->toAtom();
    }
    set(result, "metadata", metadata);

    ArrayObject* accessors = nullptr;
    ArrayObject* methods = nullptr;
    ArrayObject* variables = nullptr;
    if (flags & (kIncludeVariables | kIncludeAccessors | kIncludeMethods)) {
        for (const Member& member : members(traits, flags)) {
            // list is a reference to one of the three pointers, so the array created below lands
            // in the right one. It is created at the first member of its kind; a kind without
            // members stays null.
            ArrayObject*& list = isSlotBinding(member.binding) ? variables
                : isAccessorBinding(member.binding)            ? accessors
                                                               : methods;
            if (!list)
                list = newArray();
            list->push(describeMember(traits, member, flags));
        }
    }
    set(result, "accessors", accessors ? accessors->toAtom() : nullObjectAtom);
    set(result, "methods", methods ? methods->toAtom() : nullObjectAtom);
    set(result, "variables", variables ? variables->toAtom() : nullObjectAtom);

    Atom constructor = nullObjectAtom;
    // The constructor is described by its parameters alone, so one that takes none gives null just
    // as a missing one does.
    if ((flags & kIncludeConstructor) && traits->init()) {
        MethodInfo* init = traits->init();
        init->resolveSignature(m_toplevel);
        if (init->getMethodSignature()->paramCount() > 0)
            constructor = describeParameters(init);
    }
    set(result, "constructor", constructor);
    return result;
}

// Collects bindings from the root down, blanks the names the interfaces bind, then filters by
// namespace and kind. The order of these passes matters, since a later entry of a pair replaces
// the earlier one.
std::vector<TypeDescriber::Member> TypeDescriber::members(Traits* traits, uint32_t flags)
{
    resolve(traits);
    std::vector<Traits*> chain;
    for (Traits* level = traits; level; level = level->base())
        chain.push_back(level);
    // Root first, so that a derived type's binding replaces the one it overrides while the name
    // keeps the root's place in the order.
    std::reverse(chain.begin(), chain.end());

    int32_t version = m_core->currentNamespaceVersion();
    NameTable table;
    // Level 0 is the root of the chain. For an interface without a base it is the interface
    // itself, and skipping it would lose its own members.
    bool hideRoot = (flags & kHideObject) && !traits->isInterface();
    for (size_t level = hideRoot ? 1 : 0; level < chain.size(); ++level) {
        forEachBinding(chain[level], [&](String* name, Namespace* ns, Binding binding) {
            // Names in a namespace newer than the current version are left out before they reach
            // the table, so they cannot replace an older binding either.
            if (ns && ns->apiVersion() <= version)
                table.put(name, ns, binding, chain[level]);
        });
    }
    // Names bound in the interfaces are entered without a binding: a class's aliases under
    // interface namespaces are not described.
    for (Traits* const* entry = traits->interfaces(); entry && *entry; ++entry) {
        // Were the described interface entered from its own list, its bindings would be replaced
        // by kBindNone and fall out at the filter.
        if ((*entry)->isInterface() && *entry != traits)
            forEachBinding(
                *entry, [&](String* name, Namespace* ns, Binding) { table.put(name, ns, kBindNone, *entry); });
    }

    std::set<String*> hiddenUris;
    if (flags & kHideNsUriMethods) {
        // Stops before the last level, which is the type itself: only URIs used by its bases are
        // collected. A member the type declares under one of those URIs is hidden as well.
        for (size_t level = 0; level + 1 < chain.size(); ++level) {
            forEachBinding(chain[level], [&](String*, Namespace* ns, Binding) {
                if (ns && ns->uri() && !ns->uri()->isEmpty())
                    hiddenUris.insert(ns->uri());
            });
        }
    }

    std::vector<Member> result;
    for (const Member& entry : table.entries()) {
        if (!entry.ns || entry.ns->kind() != Namespace::kPublic || hiddenUris.count(entry.ns->uri()))
            continue;
        uint32_t kind = bindingKind(entry.binding);
        // An entry with kBindNone passes none of these tests, which is how the names blanked by
        // the interfaces disappear.
        bool wanted = (isSlotBinding(entry.binding) && (flags & kIncludeVariables))
            || (kind == kBindMethod && (flags & kIncludeMethods))
            || (isAccessorBinding(entry.binding) && (flags & kIncludeAccessors));
        if (wanted)
            result.push_back(entry);
    }
    return result;
}

// Gives up to two positions: slots and methods use only the first, while accessors put the getter
// in the first and the setter in the second. Unused ones stay null.
void TypeDescriber::metadataPositions(const Member& member, const uint8_t* positions[2])
{
    positions[0] = positions[1] = nullptr;
    // Looked up in the traits that declared the member, so that the positions belong to the pool
    // describeMember reads them from.
    TraitsMetadata* metadata = member.declarer->getTraitsMetadata();
    uint32_t index = bindingIndex(member.binding);
    if (isSlotBinding(member.binding)) {
        positions[0] = metadata->slotMetadataPosition(index);
    } else if (bindingKind(member.binding) == kBindMethod) {
        positions[0] = metadata->methodMetadataPosition(index);
    } else {
        if (bindingKind(member.binding) != kBindSet)
            positions[0] = metadata->methodMetadataPosition(index);
        // A setter's method index follows its getter's: for index 6 the getter is method 6 and the
        // setter method 7, even when only the setter exists.
        if (bindingKind(member.binding) != kBindGet)
            positions[1] = metadata->methodMetadataPosition(index + 1);
    }
}

Atom TypeDescriber::describeMember(Traits* traits, const Member& member, uint32_t flags)
{
    // Slots and methods are looked up in the described type, inherited ones included, whereas
    // metadata goes through member.declarer.
    TraitsBindings* bindings = traits->getTraitsBindings();
    Binding binding = member.binding;
    uint32_t index = bindingIndex(binding);
    Atom result = newObject();
    if (isSlotBinding(binding)) {
        set(result, "access",
            stringAtom(m_core->internConstantString(bindingKind(binding) == kBindConst ? "readonly" : "readwrite")));
        // Without the arrays there is no slot entry to read, so the type is passed on as null.
        Traits* type = bindings->hasArrays() ? bindings->slot(index).type : nullptr;
        set(result, "type", nameAtom(type));
    } else if (bindingKind(binding) == kBindMethod) {
        MethodInfo* method = bindings->method(index);
        method->resolveSignature(m_toplevel);
        set(result, "declaredBy", nameAtom(method->declaringTraits()));
        set(result, "returnType", nameAtom(method->getMethodSignature()->returnType()));
        set(result, "parameters", describeParameters(method));
    } else {
        bool hasGetter = bindingKind(binding) != kBindSet;
        bool hasSetter = bindingKind(binding) != kBindGet;
        MethodInfo* getter = hasGetter ? bindings->method(index) : nullptr;
        MethodInfo* setter = hasSetter ? bindings->method(index + 1) : nullptr;
        // With both halves present the getter decides declaredBy and, below, the type; the setter
        // is consulted only when it stands alone.
        MethodInfo* declaring = getter ? getter : setter;
        set(result, "declaredBy", nameAtom(declaring->declaringTraits()));
        const char* access = hasGetter && hasSetter ? "readwrite" : hasGetter ? "readonly" : "writeonly";
        set(result, "access", stringAtom(m_core->internConstantString(access)));
        Traits* type = nullptr;
        if (getter) {
            getter->resolveSignature(m_toplevel);
            type = getter->getMethodSignature()->returnType();
        } else {
            setter->resolveSignature(m_toplevel);
            MethodSignature* signature = setter->getMethodSignature();
            // Parameter types count from 1 for the declared parameters, so the value a setter
            // takes is number 1.
            type = signature->paramCount() > 0 ? signature->paramType(1) : nullptr;
        }
        set(result, "type", nameAtom(type));
    }
    set(result, "name", stringAtom(member.name));
    String* uri = member.ns->uri();
    set(result, "uri", uri && !uri->isEmpty() ? stringAtom(uri) : nullObjectAtom);
    Atom metadata = nullObjectAtom;
    if (flags & kIncludeMetadata) {
        const uint8_t* positions[2];
        metadataPositions(member, positions);
        // The array is made only if at least one half has metadata. Getter entries come before
        // setter entries, and appendMetadata skips a null position.
        if (positions[0] || positions[1]) {
            ArrayObject* list = newArray();
            appendMetadata(list, member.declarer->pool(), positions[0]);
            appendMetadata(list, member.declarer->pool(), positions[1]);
            metadata = list->toAtom();
        }
    }
    set(result, "metadata", metadata);
    return result;
}

// The caller must have resolved the method's signature already.
Atom TypeDescriber::describeParameters(MethodInfo* method)
{
    MethodSignature* signature = method->getMethodSignature();
    int32_t count = signature->paramCount();
    // Optional parameters come last: with 3 parameters of which 1 is optional, required is 2 and
    // only i = 3 is marked optional.
    int32_t required = count - signature->optionalCount();
    ArrayObject* list = newArray();
    for (int32_t i = 1; i <= count; ++i) {
        Atom parameter = newObject();
        set(parameter, "type", nameAtom(signature->paramType(i)));
        set(parameter, "optional", booleanAtom(i > required));
        list->push(parameter);
    }
    return list->toAtom();
}

String* TypeDescriber::poolString(PoolObject* pool, uint32_t index)
{
    // An index beyond the pool's strings reads as the empty string, so one bad reference does not
    // end the description.
    return index < pool->stringCount() ? pool->getString(index) : m_core->emptyString();
}

// Reads a count and then that many indexes into the pool's metadata; each entry holds a name, an
// item count and key and value pairs. readU30 moves the pointer it is given, so values must be
// read in exactly this order. Results are added to list, which lets two positions share one array.
void TypeDescriber::appendMetadata(ArrayObject* list, PoolObject* pool, const uint8_t* position)
{
    if (!position || !pool)
        return;
    uint32_t count = readU30(position);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = readU30(position);
        // The index has already been read, so skipping the entry leaves position at the next one.
        if (index >= pool->metadataCount())
            continue;
        const uint8_t* entry = pool->metadataPosition(index);
        String* name = poolString(pool, readU30(entry));
        // These names are dropped only for pools that may hold natives; the same tag in any other
        // pool is listed.
        if (pool->mayHoldNatives() && isHiddenMetadata(name))
            continue;
        Atom metadata = newObject();
        set(metadata, "name", stringAtom(name));
        ArrayObject* values = newArray();
        uint32_t items = readU30(entry);
        for (uint32_t item = 0; item < items; ++item) {
            // Key and value are read in separate statements because the order matters; as two
            // arguments of one call their order would be unspecified.
            String* key = poolString(pool, readU30(entry));
            String* value = poolString(pool, readU30(entry));
            Atom pair = newObject();
            set(pair, "key", stringAtom(key));
            set(pair, "value", stringAtom(value));
            values->push(pair);
        }
        set(metadata, "value", values->toAtom());
        list->push(metadata);
    }
}

} // namespace mvmplus
