/*
 * Decides how the library's methods, types and slots look in C++: prototypes, adapter shapes, the
 * bits of default values and the layout of slots. Nearly everything rests on cppType, which maps a
 * declared type to a representation and, for objects, the class pointed to. Prototypes are built
 * from it, and the adapter shapes and the sets of class names are then read off the prototypes, so
 * a change in the mapping reaches them all. The functions keep no state between calls; a
 * declaration that an adapter cannot serve ends in a DeclarationError.
 */
#include "tools/libgen/CppSignature.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tapestry::libgen {

namespace {

// The pointee used when no more exact C++ class is known for an object.
constexpr const char* kBaseObject = "BaseObject";

// Classes whose instances are one of these plain values have no object class, so the walks over
// the base chain stop at them with an empty name.
bool isValueType(const std::string& type)
{
    return type == "bool" || type == "double" || type == "int32_t" || type == "uint32_t";
}

CppType pointerTo(std::string cls) { return { Representation::Pointer, std::move(cls) }; }

CppType objectOf(const ClassInfo& cls)
{
    std::string native = nativeInstanceClass(cls);
    return pointerTo(native.empty() ? kBaseObject : native);
}

// Parameter names that cannot clash with the words the prototypes add.
std::string parameterName(const std::string& declared, std::set<std::string>& used)
{
    // A clash is settled by adding underscores until the name is free. Two undeclared parameters
    // become p and p_. The result joins the set, so the order of calls decides which one keeps the
    // plain name.
    std::string name = declared.empty() ? "p" : cppIdentifier(declared);
    while (used.contains(name))
        name += '_';
    used.insert(name);
    return name;
}

bool isStaticSide(const MethodInfo& method) { return method.isStatic || method.role == MethodRole::ClassInitialiser; }

// The kind test matters as much as the number: slot, constant and class traits must not match
// through their method field.
std::optional<uint32_t> dispatchIndexOf(const ClassInfo& cls, uint32_t method)
{
    for (const TraitInfo& trait : cls.instanceTraits) {
        if (trait.method == method && trait.dispatchIndex
            && (trait.kind == TraitInfo::Kind::Method || trait.kind == TraitInfo::Kind::Getter
                || trait.kind == TraitInfo::Kind::Setter))
            return trait.dispatchIndex;
    }
    return std::nullopt;
}

AdapterDefault value(uint64_t bits) { return { AdapterDefault::Kind::Value, bits, 0 }; }

// Every NaN, whatever its payload, becomes the one bit pattern kVmNaNBits.
uint64_t doubleBits(double number) { return std::isnan(number) ? kVmNaNBits : std::bit_cast<uint64_t>(number); }

// An integer atom holds the number above a three-bit tag of 6, so 5 becomes 5 * 8 + 6 = 46. The
// cast to unsigned comes before the shift and keeps the sign bits of a negative number.
uint64_t integerAtomBits(int64_t integer) { return (static_cast<uint64_t>(integer) << 3) | 6; }

} // namespace

std::string CppType::text() const
{
    switch (rep) {
    case Representation::Void:
        return "void";
    case Representation::Int:
        return "int32_t";
    case Representation::UInt:
        return "uint32_t";
    case Representation::Boolean:
        return "bool";
    case Representation::Number:
        return "double";
    case Representation::String:
        return "String*";
    case Representation::Atom:
        return "Atom";
    case Representation::Pointer:
        break;
    }
    return pointee + "*";
}

// The nearest class on the base chain that settles the matter wins, whether by a declared native
// type or by generated slots. An empty result means a plain value or a chain that names nothing;
// objectOf turns both into the common base.
std::string nativeInstanceClass(const ClassInfo& cls)
{
    for (const ClassInfo* c = &cls; c; c = c->base) {
        if (isValueType(c->nativeInstanceType))
            return {};
        if (!c->nativeInstanceType.empty())
            return c->nativeInstanceType;
        if (hasGeneratedInstanceType(*c))
            return "generated::" + c->cppName + "Object";
    }
    return {};
}

// Differs from nativeInstanceClass in passing over a declared type that is still pending, so the
// two can name different classes for the same input. The plain value test comes first and applies
// to pending classes too.
std::string madeInstanceClass(const ClassInfo& cls)
{
    for (const ClassInfo* c = &cls; c; c = c->base) {
        if (isValueType(c->nativeInstanceType))
            return {};
        // A declared type whose class's native side is pending is not written yet: the instances
        // take the type of the nearest base whose type is.
        if (!c->nativeInstanceType.empty() && !c->nativePending)
            return c->nativeInstanceType;
        if (hasGeneratedInstanceType(*c))
            return "generated::" + c->cppName + "Object";
    }
    return {};
}

// Looks at the class's own slots only. Inherited ones are found by the callers, which ask this of
// each base in turn.
bool hasGeneratedInstanceType(const ClassInfo& cls)
{
    // Whether the class declares slots at all, without laying them out: a slot typed with the class
    // itself (a node's sibling) asks for the class's instance type while its layout is made.
    bool declaresSlots = std::any_of(cls.instanceTraits.begin(), cls.instanceTraits.end(),
        [](const TraitInfo& t) { return t.kind == TraitInfo::Kind::Slot || t.kind == TraitInfo::Kind::Const; });
    return cls.hasGeneratedClassObject() && cls.nativeInstanceType.empty() && declaresSlots;
}

// Takes the same steps up the chain as madeInstanceClass, so the answer is about the type the
// instances really get. Generated types count as exactly traced, and so does a chain with no type
// at all.
bool instancesExactlyTraced(const ClassInfo& cls)
{
    for (const ClassInfo* c = &cls; c; c = c->base) {
        if (!c->nativeInstanceType.empty() && !c->nativePending)
            return c->exactlyTraced;
        if (hasGeneratedInstanceType(*c))
            return true;
    }
    return true;
}

// A generated class object takes precedence over a declared native one; ClassClosure is left for
// classes with neither.
std::string classObjectType(const ClassInfo& cls)
{
    if (cls.hasGeneratedClassObject())
        return "generated::" + cls.cppName + "Class";
    return cls.nativeClassType.empty() ? "ClassClosure" : cls.nativeClassType;
}

CppType cppType(const TypeInfo& type)
{
    switch (builtinKind(type)) {
    case BuiltinKind::Void:
        return { Representation::Void, {} };
    case BuiltinKind::Int:
        return { Representation::Int, {} };
    case BuiltinKind::UInt:
        return { Representation::UInt, {} };
    case BuiltinKind::Boolean:
        return { Representation::Boolean, {} };
    case BuiltinKind::Number:
        return { Representation::Number, {} };
    case BuiltinKind::String:
        return { Representation::String, {} };
    case BuiltinKind::Namespace:
        return pointerTo("Namespace");
    // Untyped values and Object share the atom, since either can hold a value of differing kinds.
    case BuiltinKind::Any:
    case BuiltinKind::Object:
        return { Representation::Atom, {} };
    case BuiltinKind::OtherClass:
        break;
    }
    // A specialised type's native object depends on its element type; no declaration of a library
    // needs more than the common base here.
    if (!type.parameters.empty())
        return pointerTo(kBaseObject);
    return objectOf(*type.cls);
}

// Goes through cppType and not straight to objectOf, so that a builtin class gives its own
// representation, such as int32_t, in place of a pointer.
CppType instanceCppType(const ClassInfo& cls)
{
    return cppType(TypeInfo { .kind = TypeInfo::Kind::Class, .cls = &cls, .parameters = {} });
}

// Builds the C++ signature in the order receiver, parameters, rest pair, environment. Names are
// made unique here, once, so each text that declaration() prints from the result agrees.
CppPrototype prototypeOf(const MethodInfo& method)
{
    CppPrototype prototype;
    // Parameter names must not hide the words and types the prototype uses.
    std::set<std::string> used { "self", "toplevel", "rest", "restCount", "env", "Atom", "String", "Namespace",
        "MethodEnv", "Toplevel", kBaseObject, "int32_t", "uint32_t" };
    // All pointee names are reserved before any parameter is named. Otherwise an early parameter
    // could take the name of a class that a later parameter's type needs.
    for (const ParameterInfo& p : method.parameters) {
        if (CppType type = cppType(p.type); type.rep == Representation::Pointer)
            used.insert(type.pointee);
    }
    // A native method gets the toplevel, the receiver or neither, as its receiverPassing says. A
    // method that is not native always gets a self.
    if (method.body == MethodBody::Native && method.receiverPassing == ReceiverPassing::Toplevel) {
        prototype.receiver = CppParameter { "toplevel", pointerTo("Toplevel") };
    } else if (method.body != MethodBody::Native || method.receiverPassing == ReceiverPassing::Receiver) {
        // Function expressions and methods without an owner have no class to type the receiver
        // with, so it stays an atom.
        CppType receiver { Representation::Atom, {} };
        bool member = method.owner && method.role != MethodRole::FunctionExpression;
        if (member)
            receiver
                = isStaticSide(method) ? pointerTo(classObjectType(*method.owner)) : instanceCppType(*method.owner);
        prototype.receiver = CppParameter { "self", receiver };
    }
    for (const ParameterInfo& p : method.parameters)
        prototype.parameters.push_back({ parameterName(p.name, used), cppType(p.type) });
    // A compiled method that reads its arguments object gets the same pointer and count as one
    // with a rest parameter; a native one gets them for a declared rest only.
    prototype.rest = method.rest.has_value() || (method.body == MethodBody::Compiled && method.needsArguments);
    prototype.env = method.body == MethodBody::Compiled;
    // Setters and initialisers return nothing in C++, whatever return type the library declares
    // for them.
    switch (method.role) {
    case MethodRole::ScriptInitialiser:
    case MethodRole::InstanceInitialiser:
    case MethodRole::ClassInitialiser:
    case MethodRole::Setter:
        prototype.result = { Representation::Void, {} };
        break;
    default:
        prototype.result = cppType(method.returnType);
        break;
    }
    return prototype;
}

std::string CppPrototype::declaration(const std::string& name, Names names) const
{
    std::vector<std::string> arguments;
    auto add = [&](const std::string& type, const std::string& argument) {
        // Comparing by name is enough to pick out env and the receiver, because prototypeOf
        // reserves both words and no parameter can carry them.
        bool named = names == Names::All || (names == Names::EnvOnly && argument == "env")
            || (names == Names::ReceiverOnly && receiver && argument == receiver->name);
        arguments.push_back(named ? type + " " + argument : type);
    };
    if (receiver)
        add(receiver->type.text(), receiver->name);
    for (const CppParameter& p : parameters)
        add(p.type.text(), p.name);
    if (rest) {
        add("Atom*", "rest");
        add("uint32_t", "restCount");
    }
    if (env)
        add("MethodEnv*", "env");
    std::string text = result.text() + " " + name + "(";
    for (size_t i = 0; i < arguments.size(); ++i)
        text += (i ? ", " : "") + arguments[i];
    return text + ")";
}

// True when a native override takes a typed pointer but the class that first declared its dispatch
// entry has atom instances. Callers going through that entry then pass an atom, as when a method
// declared on Object is overridden in a class with a native instance type.
bool receiverArrivesAsAtom(const MethodInfo& method)
{
    if (method.body != MethodBody::Native || isStaticSide(method) || !method.owner
        || method.role == MethodRole::FunctionExpression)
        return false;
    std::optional<uint32_t> index = dispatchIndexOf(*method.owner, method.id);
    if (!index)
        return false;
    // Climbs while the base's table still has a filled entry at this index; the last class reached
    // is the one that introduced it.
    const ClassInfo* declarer = method.owner;
    for (const ClassInfo* c = method.owner->base;
         c && c->instanceTable.size() > *index && !c->instanceTable[*index].empty; c = c->base)
        declarer = c;
    return instanceCppType(*declarer).rep == Representation::Atom
        && instanceCppType(*method.owner).rep != Representation::Atom;
}

// Sums up a signature by how its arguments are passed: T for Boolean, D for Number and W for
// everything else, with brackets around the optional ones. An int, an optional Number, an optional
// Boolean and a rest, returning String, give "(W[DT] ...) → String". The receiver is left out.
std::string adapterShape(const MethodInfo& method)
{
    CppPrototype prototype = prototypeOf(method);
    std::string shape = "(";
    bool optional = false;
    for (size_t i = 0; i < method.parameters.size(); ++i) {
        if (method.parameters[i].defaultValue && !optional) {
            shape += '[';
            optional = true;
        }
        Representation rep = prototype.parameters[i].type.rep;
        shape += rep == Representation::Boolean ? 'T' : rep == Representation::Number ? 'D' : 'W';
    }
    if (optional)
        shape += ']';
    if (method.rest)
        shape += method.parameters.empty() ? "..." : " ...";
    shape += ") \u2192 ";
    switch (prototype.result.rep) {
    case Representation::Void:
        return shape + "undefined";
    case Representation::Int:
        return shape + "int";
    case Representation::UInt:
        return shape + "uint";
    case Representation::Boolean:
        return shape + "Boolean";
    case Representation::Number:
        return shape + "Number";
    case Representation::String:
        return shape + "String";
    case Representation::Atom:
        return shape + "atom";
    case Representation::Pointer:
        break;
    }
    return shape + "object";
}

// Counts native methods per shape and keeps the first method's name as the example for each.
std::vector<AdapterShapeCount> adapterShapes(const Library& library)
{
    std::vector<AdapterShapeCount> shapes;
    // Holds positions in the vector, which are valid only until the sort below moves the entries.
    std::map<std::string, size_t> index;
    for (const MethodInfo& method : library.methods) {
        if (method.body != MethodBody::Native)
            continue;
        std::string shape = adapterShape(method);
        auto [found, added] = index.emplace(shape, shapes.size());
        if (added)
            shapes.push_back({ shape, 0, method.displayName });
        ++shapes[found->second].adapters;
    }
    // The stable sort keeps shapes with equal counts in the order the library first shows them, so
    // the output does not vary between runs.
    std::stable_sort(shapes.begin(), shapes.end(),
        [](const AdapterShapeCount& a, const AdapterShapeCount& b) { return a.adapters > b.adapters; });
    return shapes;
}

// Works out what an adapter passes when an argument is left out: raw bits, or an index into the
// string pool to be resolved later. The parameter must have a default, as it is read without a
// test. The parameter's representation is looked at first, and the kind of the value decides alone
// only for atoms.
AdapterDefault adapterDefault(
    const MethodInfo& method, const ParameterInfo& parameter, const std::map<std::string, uint32_t>& strings)
{
    const ValueInfo& v = *parameter.defaultValue;
    CppType type = cppType(parameter.type);
    // Always throws. The declared return type merely lets callers write "return refuse(...)" in
    // branches that must yield a value.
    auto refuse = [&](const std::string& what) -> AdapterDefault {
        throw DeclarationError(method.location,
            "native '" + method.displayName + "': an adapter cannot pass " + what + " as the default of '"
                + parameter.name + "'");
    };
    // The map must come from the block that the adapters will run against, since the index means
    // something in that pool only. Empty text gets index 0 without a lookup.
    auto poolString = [&](AdapterDefault::Kind kind) {
        if (v.text.empty())
            return AdapterDefault { kind, 0, 0 };
        auto found = strings.find(v.text);
        if (found == strings.end())
            return refuse("a string missing from the pool");
        return AdapterDefault { kind, 0, found->second };
    };
    switch (type.rep) {
    case Representation::Int:
    case Representation::UInt:
        // Narrowed to 32 bits before widening, so -1 is stored as 0xFFFFFFFF with the upper half
        // zero.
        return value(static_cast<uint32_t>(v.integer));
    case Representation::Boolean:
        return value(v.kind == ValueInfo::Kind::True ? 1 : 0);
    case Representation::Number:
        return value(v.kind == ValueInfo::Kind::TypeDefault ? kVmNaNBits : doubleBits(v.number));
    case Representation::String:
        if (v.kind == ValueInfo::Kind::Null)
            return value(0);
        return poolString(AdapterDefault::Kind::PoolString);
    case Representation::Pointer:
        // Null is the one default an object parameter can have; even a type default is refused
        // here.
        if (v.kind != ValueInfo::Kind::Null)
            return refuse("a non-null object");
        return value(0);
    case Representation::Void:
    case Representation::Atom:
        break;
    }
    // Only atoms, and void, get this far. The bits must now carry a type tag as well as the value.
    switch (v.kind) {
    case ValueInfo::Kind::TypeDefault:
        return value(4); // undefined
    case ValueInfo::Kind::Null:
        return value(1); // the null object atom
    case ValueInfo::Kind::True:
        // A Boolean atom has tag 5 below the value: 1 * 8 + 5 = 13 for true, and plain 5 for
        // false.
        return value(13);
    case ValueInfo::Kind::False:
        return value(5);
    case ValueInfo::Kind::Int:
    case ValueInfo::Kind::UInt:
        // The limits are those of a signed 29-bit number, -2^28 to 2^28 - 1.
        if (v.integer < -268435456 || v.integer > 268435455)
            return refuse("an integer beyond the integer atoms");
        return value(integerAtomBits(v.integer));
    case ValueInfo::Kind::String:
        return poolString(AdapterDefault::Kind::PoolStringAtom);
    case ValueInfo::Kind::Double:
        return refuse("a double atom");
    case ValueInfo::Kind::Namespace:
        break;
    }
    return refuse("a namespace");
}

// Places slots in three groups: 4-byte values, then references, then doubles. A Number, an Object
// and an int, declared in that order, get the offsets 16, 8 and 0 and a size of 24. Offsets start
// at 0 for the given list, so inherited slots are not counted.
SlotLayout slotLayout(const std::vector<TraitInfo>& traits)
{
    std::vector<const TraitInfo*> slots;
    for (const TraitInfo& trait : traits) {
        if (trait.kind == TraitInfo::Kind::Slot || trait.kind == TraitInfo::Kind::Const)
            slots.push_back(&trait);
    }
    // Slots with the same id keep their order of declaration, and within a group the fields follow
    // the ids.
    std::stable_sort(
        slots.begin(), slots.end(), [](const TraitInfo* a, const TraitInfo* b) { return a->slotId < b->slotId; });

    enum Group { Plain, Reference, Double };
    auto groupOf = [](const CppType& type) {
        switch (type.rep) {
        case Representation::Int:
        case Representation::UInt:
        case Representation::Boolean:
            return Plain;
        case Representation::Number:
            return Double;
        default:
            return Reference;
        }
    };
    SlotLayout layout;
    std::set<std::string> used;
    uint32_t offset = 0;
    for (Group group : { Plain, Reference, Double }) {
        // An odd number of 4-byte slots ends off an 8-byte boundary. Rounding up here serves the
        // doubles too, because references are 8 bytes each and this runs even when there are none.
        if (group == Reference)
            offset = (offset + 7) & ~7u;
        for (const TraitInfo* slot : slots) {
            CppType type = cppType(slot->type);
            if (groupOf(type) != group)
                continue;
            // A Boolean slot fills four bytes as a uint32_t, unlike a Boolean parameter, which is
            // a bool.
            if (type.rep == Representation::Boolean)
                type = { Representation::UInt, {} };
            uint32_t size = group == Plain ? 4 : 8;
            // Fields are listed by offset, not by slot id, so a reader has to match them by
            // slotId. The C++ name can differ from the declared one, hence both are kept.
            layout.fields.push_back({ .name = parameterName(slot->name, used),
                .declaredName = slot->name,
                .slotId = slot->slotId,
                .type = type,
                .offset = offset,
                .size = size });
            offset += size;
        }
    }
    layout.size = (offset + 7) & ~7u;
    return layout;
}

// Gathers the classes that the prototypes of these methods mention. The fixed names come first
// because receivers, rest and env can need them without any parameter of that type. Abstract
// methods are passed over.
std::set<std::string> namedCppClasses(const std::vector<const MethodInfo*>& methods)
{
    std::set<std::string> names { kBaseObject, "ClassClosure", "MethodEnv", "Namespace", "String", "Toplevel",
        "VTable" };
    auto add = [&](const CppType& type) {
        if (type.rep == Representation::Pointer)
            names.insert(type.pointee);
    };
    for (const MethodInfo* method : methods) {
        if (method->body == MethodBody::Abstract)
            continue;
        CppPrototype prototype = prototypeOf(*method);
        if (prototype.receiver)
            add(prototype.receiver->type);
        for (const CppParameter& p : prototype.parameters)
            add(p.type);
        add(prototype.result);
    }
    return names;
}

// String is named up front because its representation is not Pointer, so the loop would miss it.
std::set<std::string> slotCppClasses(const ClassInfo& cls)
{
    std::set<std::string> names { "Namespace", "String" };
    for (const auto* traits : { &cls.instanceTraits, &cls.classTraits }) {
        for (const SlotField& field : slotLayout(*traits).fields) {
            if (field.type.rep == Representation::Pointer)
                names.insert(field.type.pointee);
        }
    }
    return names;
}

} // namespace tapestry::libgen
