#pragma once

#include "tools/libgen/Declarations.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tapestry::libgen {

// The resolved form of a library's declarations: every name bound, every class numbered, every
// method given its id, dispatch entry and kind, every slot its id. `buildLibrary` checks the
// declarations as a compiler would and raises DeclarationError at the offending declaration.

// A namespace as the block will hold it. Private namespaces are told apart by `privateIndex`
// (one per class and one per file that has file-private definitions).
struct NamespaceRef {
    enum class Kind { Public, PackageInternal, Private, Protected, StaticProtected, User, Interface };
    Kind kind = Kind::Public;
    std::string uri; // the package name (Public, PackageInternal), a qualified class name, or the URI
    uint32_t privateIndex = 0;

    friend bool operator==(const NamespaceRef&, const NamespaceRef&) = default;
};

struct ClassInfo;

struct TypeInfo {
    enum class Kind { Any, Void, Class };
    Kind kind = Kind::Any;
    const ClassInfo* cls = nullptr;
    std::vector<TypeInfo> parameters; // a parameterised type such as Vector.<int>; Any stands for `*`

    std::string text() const;
};

// A default or constant value, typed as the block stores it.
struct ValueInfo {
    enum class Kind { TypeDefault, Int, UInt, Double, String, True, False, Null, Namespace };
    Kind kind = Kind::TypeDefault;
    int64_t integer = 0; // Int, UInt
    double number = 0; // Double
    std::string text; // String
    NamespaceRef ns; // Namespace
};

struct ParameterInfo {
    std::string name;
    TypeInfo type;
    std::optional<ValueInfo> defaultValue;
};

enum class MethodRole {
    ScriptInitialiser,
    InstanceInitialiser,
    ClassInitialiser,
    Method,
    Getter,
    Setter,
    PackageFunction,
    FunctionExpression,
};

// How the program provides a method's code.
enum class MethodBody {
    Native, // bound through the native method table
    Compiled, // a hand-written C++ function (pending until written)
    Abstract, // interface methods and interface instance initialisers: no code at all
};

// What a native's adapter passes in place of the receiver (the `[ToplevelReceiver]` and
// `[NoReceiver]` directives).
enum class ReceiverPassing {
    Receiver, // the receiver itself
    Toplevel, // the receiver's Toplevel
    None, // nothing
};

struct MethodInfo {
    uint32_t id = 0;
    MethodRole role = MethodRole::Method;
    MethodBody body = MethodBody::Compiled;
    bool isStatic = false;
    bool pending = false; // its C++ function (compiled body or native) is not written yet
    // A class initialiser that libgen writes: it only stores the declared values of the static
    // slots of a generated class object, or of a hand-written one marked `[DeclaredStatics]` (a
    // class body without function expressions).
    bool generated = false;
    bool needsActivation = false;
    bool needsArguments = false;
    std::string displayName; // "Array/join", "Array$/_pop", "Array$cinit/prototype.join" ...
    std::string cppName; // unique C++ identifier: "Array_join", "Array_static__pop", "Array_length_get" ...
    std::string nativeName; // natives: the implementation named by `[native("Owner::name")]`, if any
    ReceiverPassing receiverPassing = ReceiverPassing::Receiver;
    // `[DefaultValueString]` on a native instance method without parameters that returns a String:
    // it is bound to the receiver's own string conversion (the virtual BaseObject::defaultValueString
    // of its native type), which its adapter and handler reach through the receiver's virtual table;
    // libgen writes both, and its table record is marked virtual.
    bool virtualStringConversion = false;
    std::vector<ParameterInfo> parameters;
    std::optional<std::string> rest;
    TypeInfo returnType;
    const ClassInfo* owner = nullptr; // the class for members and initialisers
    uint32_t script = 0;
    SourceLocation location;
};

// One trait of a class, instance, script or package: what the block's trait lists hold.
struct TraitInfo {
    enum class Kind { Slot, Const, Method, Getter, Setter, Class };
    Kind kind = Kind::Slot;
    std::string name;
    NamespaceRef ns;
    uint32_t slotId = 0; // Slot, Const, Class
    std::optional<uint32_t> dispatchIndex; // Method, Getter, Setter of classes: index in the method table
    TypeInfo type; // Slot, Const
    std::optional<ValueInfo> value; // Slot, Const
    uint32_t method = 0; // Method, Getter, Setter
    const ClassInfo* cls = nullptr; // Class
    bool isFinal = false;
    bool isOverride = false;
    std::vector<Metadata> metadata; // emitted as written (libgen's own directives removed)
};

// One entry of a class's method table (instance side, or the class object's side).
struct DispatchEntry {
    std::string name;
    NamespaceRef ns;
    TraitInfo::Kind kind = TraitInfo::Kind::Method;
    uint32_t method = 0; // the method that fills the entry in this class
    bool isFinal = false;
    bool empty = false; // the unfilled half of an accessor pair (a getter without setter, or the reverse)
};

struct ClassInfo {
    uint32_t number = 0; // index in the block's class table
    uint32_t script = 0;
    std::string package;
    std::string name;
    std::string qualifiedName; // "lumen.utils:ByteArray", "Object", "builtin$0:MethodClosure"
    std::string cppName;
    NamespaceRef nameNamespace;
    bool isInterface = false;
    bool isFinal = false;
    bool isDynamic = false;
    // From `[native(cls=..., instance=..., construct=..., gc=..., friend=...)]`: the C++ types of
    // the class object and of the instances ("" when not given), the construct mode ("" for the
    // class's own creator, "check", "restricted-check", "none", "native", "abstract",
    // "abstract-restricted", and the builtin library's "override" and "instance"), whether a
    // hand-written class object and instances are traced exactly (gc="exact") and the friend type.
    bool hasNativeDeclaration = false; // the class carries a `[native(...)]` entry
    std::string nativeClassType;
    std::string nativeInstanceType;
    std::string constructMode;
    bool exactlyTraced = false;
    std::string friendType;
    bool nativePending = false; // `[PendingNatives]`: its natives and native types are not written yet
    // `[WrittenCheck]` beside `[PendingNatives]`: its construction check is written all the same (the
    // creator runs it, then makes the instance of the nearest written base).
    bool checkWritten = false;
    // `[DeclaredStatics]`: its hand-written class object holds the static slots as `m_slots`; libgen
    // writes the class initialiser that stores their declared values and the functions that start,
    // release and trace them.
    bool declaredStatics = false;
    // prototype="none": the class object makes no prototype of its own; the first construction of
    // an instance gives it the Object class's prototype (a generated class object honours it, a
    // hand-written one does in its constructor).
    bool createsPrototype = true;

    // What the construct mode asks of the class's instance creator and record.
    bool refusesConstruction() const; // the refusing creator (2012): none, native, abstract ...
    bool checksConstruction() const; // a construction check runs first: check, restricted-check
    bool hasWrittenCheck() const; // the check is written: a finished native side, or `[WrittenCheck]`
    bool isRestricted() const; // restricted inheritance: restricted-check, abstract-restricted
    bool isAbstract() const; // abstract, abstract-restricted
    // The class object is generated (typed static members, destructor pair, tracer): a class with a
    // native declaration that names no "cls" type, or whose native side is pending (the generated
    // class object stands in for the hand-written one, so that its creator, flags and static slots
    // work before its natives do).
    bool hasGeneratedClassObject() const;
    const ClassInfo* base = nullptr;
    std::vector<const ClassInfo*> interfaces; // as declared (`implements`, or `extends` of an interface)
    uint32_t depth = 0; // base links up to the root (for interfaces: the longest chain of extended interfaces)
    NamespaceRef privateNamespace;
    NamespaceRef protectedNamespace;
    NamespaceRef staticProtectedNamespace;
    uint32_t instanceInitialiser = 0;
    uint32_t classInitialiser = 0;
    std::vector<TraitInfo> instanceTraits;
    std::vector<TraitInfo> classTraits;
    std::vector<DispatchEntry> instanceTable; // inherited entries first
    std::vector<DispatchEntry> classTable; // starts with the entries of Class's instance table
    uint32_t instanceSlotCount = 0; // slots of this class and its bases
    SourceLocation location;
};

struct ScriptInfo {
    uint32_t index = 0;
    uint32_t room = 0; // index in Library::rooms (0 in a library without rooms)
    std::string path;
    uint32_t initialiser = 0;
    std::vector<TraitInfo> traits;
};

struct LibraryCounts {
    uint32_t scripts = 0;
    uint32_t classes = 0; // interfaces included
    uint32_t interfaces = 0;
    uint32_t methods = 0;
    uint32_t nativeMethods = 0;
    uint32_t compiledMethods = 0;
    uint32_t pendingBodies = 0; // compiled methods whose body is not written yet
    uint32_t pendingNatives = 0; // native methods whose implementation is not written yet
    uint32_t pendingNativeClasses = 0; // classes with a native class object whose native side is not written yet

    uint32_t nonInterfaceClasses() const { return classes - interfaces; }
};

struct UsedLibrary;

// A room of a library that is built by rooms: a run of consecutive scripts whose C++ is generated
// on its own (a folder of the generated files per room), so that a change to one room's
// declarations rewrites only that room's files and the whole library's.
struct RoomInfo {
    std::string name; // a C++ identifier: the folder of its generated files
    uint32_t firstScript = 0;
    uint32_t scriptCount = 0;
    std::vector<std::string> needs; // the rooms whose definitions its declarations may name

    friend bool operator==(const RoomInfo&, const RoomInfo&) = default;
};

struct Library {
    std::string name;
    std::vector<ScriptInfo> scripts;
    std::vector<std::unique_ptr<ClassInfo>> classes; // by class number
    std::vector<MethodInfo> methods; // by method id
    // The library whose public definitions these declarations may name (the manifest's `uses`),
    // or null. Its classes are referenced, never written: a type or base class from it is named
    // in the block, and its method table and slots are where this library's classes continue.
    std::shared_ptr<const UsedLibrary> used;
    // The rooms in script order, covering every script; empty for a library generated whole.
    std::vector<RoomInfo> rooms;

    LibraryCounts counts() const;
    const ClassInfo* findClass(const std::string& qualifiedName) const;
};

// Resolves a library's scripts (in script order; the last is the entry script). `name` names the
// library; it prefixes the private namespaces of file-private definitions ("builtin$0").
//
// Class numbers: the entry script's classes first, then the other scripts' in script order;
// within a script, classes and interfaces in written order, stably sorted by inheritance depth.
// A class's base and interfaces of this library that come later in that order take their numbers
// just before it (the VM resolves them as it reads the class); an order that has them first
// already stays as it is.
// Method ids: scripts in order; within a script, definitions in written order (a class gives its
// instance initialiser, its class initialiser, then its members and the function expressions of
// each body in written order); the script initialiser last.
//
// `rooms` (empty, or runs of consecutive scripts that cover them all) makes a library built by
// rooms, whose C++ names do not depend on the other rooms: a script initialiser is named after its
// first file ("script_qxUtils_init" for qxUtils.mw; two scripts whose first files share a name are
// refused), and the private namespace of a file's private definitions after its room and its
// place there ("courseplayer$model0"). Classes of one name in two rooms are refused, and classes
// of one name in a room all take their package-qualified C++ names, whatever their order; a C++
// method name that only a suffix would tell from another room's is refused. The block's own
// names (method names "script<i>") are those of a library generated whole.
Library buildLibrary(const std::string& name, const std::vector<ScriptFile>& scripts,
    std::shared_ptr<const UsedLibrary> used = nullptr, const std::vector<RoomInfo>& rooms = {});

// A library that another one uses, with the declarations it was built from.
struct UsedLibrary {
    std::vector<ScriptFile> scripts;
    Library library;
};

// The qualified text of a namespace, for messages ("public", "MW3 uri", ...).
std::string describeNamespace(const NamespaceRef& ns);

// The text as a C++ identifier: other characters become '_', a leading digit gets a '_' in front
// and a C++ keyword one behind.
std::string cppIdentifier(std::string_view text);

// The builtin kinds that values and native representations depend on.
enum class BuiltinKind { Any, Void, Int, UInt, Number, Boolean, String, Namespace, Object, OtherClass };

// `*` is Any; the public top-level classes int, uint, Number, Boolean, String, Namespace and
// Object are their kinds; every other class (and every parameterised type) is OtherClass.
BuiltinKind builtinKind(const TypeInfo& type);

} // namespace tapestry::libgen
