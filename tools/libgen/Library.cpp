/*
 * Turns the parsed scripts into a Library with numbered classes and methods, resolved types and
 * values, and complete trait lists and method tables. buildLibrary() runs a Builder over them and
 * then makes the C++ names of the methods unique. The Builder works in stages, each relying on the
 * one before: names are registered, classes are created and linked, methods get their ids, and
 * only then are traits and tables filled. The stages find each other's results through maps keyed
 * by the addresses of classes and parsed declarations, so the scripts must stay unchanged in
 * memory during the build. A declaration that breaks a rule stops the build with a
 * DeclarationError.
 */
#include "tools/libgen/Library.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

namespace tapestry::libgen {

namespace {

// Metadata that directs libgen and is not written to the block.
constexpr std::string_view kPending = "Pending";
constexpr std::string_view kPendingNatives = "PendingNatives";
constexpr std::string_view kNeedsActivation = "NeedsActivation";
constexpr std::string_view kNeedsArguments = "NeedsArguments";
constexpr std::string_view kToplevelReceiver = "ToplevelReceiver";
constexpr std::string_view kNoReceiver = "NoReceiver";
constexpr std::string_view kDefaultValueString = "DefaultValueString";
constexpr std::string_view kDeclaredStatics = "DeclaredStatics";
constexpr std::string_view kWrittenCheck = "WrittenCheck";

// Which directives a definition may carry.
enum DirectiveSet : uint32_t {
    // The bits are combined into the `allowed` mask that each kind of definition hands to
    // checkDirectives(); directives that are accepted in the same places share one bit.
    kNoDirectives = 0,
    kAllowPending = 1 << 0, // [Pending]
    kAllowMethodFlags = 1 << 1, // [NeedsActivation], [NeedsArguments]
    kAllowPendingNatives = 1 << 2, // [PendingNatives]
    kAllowReceiver = 1 << 3, // [ToplevelReceiver], [NoReceiver]
    kAllowVirtual = 1 << 4, // [DefaultValueString]
    kAllowDeclaredStatics = 1 << 5, // [DeclaredStatics]
    kAllowWrittenCheck = 1 << 6, // [WrittenCheck]
};

// Zero marks ordinary metadata, such as "native", which checkDirectives() ignores and
// withoutDirectives() keeps. A new directive must be added here, or it would be neither checked
// nor held back from the traits.
uint32_t directiveBit(std::string_view name)
{
    if (name == kPending)
        return kAllowPending;
    if (name == kNeedsActivation || name == kNeedsArguments)
        return kAllowMethodFlags;
    if (name == kPendingNatives)
        return kAllowPendingNatives;
    if (name == kToplevelReceiver || name == kNoReceiver)
        return kAllowReceiver;
    if (name == kDefaultValueString)
        return kAllowVirtual;
    if (name == kDeclaredStatics)
        return kAllowDeclaredStatics;
    if (name == kWrittenCheck)
        return kAllowWrittenCheck;
    return 0;
}

bool isDirective(const Metadata& m) { return directiveBit(m.name) != 0; }

// The first entry of the name wins. The result points into the list, so it is valid only while the
// list is unchanged.
const Metadata* findMetadata(const std::vector<Metadata>& list, std::string_view name)
{
    for (const Metadata& m : list) {
        if (m.name == name)
            return &m;
    }
    return nullptr;
}

// Copies the list in its written order, since the traits own their metadata.
std::vector<Metadata> withoutDirectives(const std::vector<Metadata>& list)
{
    std::vector<Metadata> kept;
    for (const Metadata& m : list) {
        if (!isDirective(m))
            kept.push_back(m);
    }
    return kept;
}

// From where a name is looked up. The imports are borrowed from the Definition, so a scope must
// not outlive it, and the script number selects the table of file-private names.
struct Scope {
    std::string package;
    const std::vector<std::string>* imports = nullptr;
    uint32_t script = 0;
    bool filePrivate = false;
};

// What a registered name stands for. registerDefinitions() leaves `cls` null for this library's
// classes, and createClasses() fills it in; until then lookupClass() would refuse the name as no
// class.
struct DefinitionRef {
    const Definition* definition = nullptr;
    uint32_t script = 0;
    ClassInfo* cls = nullptr; // for classes and interfaces
    bool isInternal = false; // visible inside its package only

    // Null when the definition is of another kind.
    template <typename T> const T* as() const { return std::get_if<T>(&definition->body); }
};

// `integer` is meaningful only when `integral` is set; `value` is filled for every literal.
struct NumberLiteral {
    double value = 0;
    bool integral = false;
    int64_t integer = 0;
};

NumberLiteral parseNumber(const ValueExpr& v)
{
    NumberLiteral n;
    const std::string& t = v.text;
    // Hexadecimal is recognised first because E is a hex digit: 0x1E would otherwise pass for a
    // number with an exponent.
    bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    bool decimalInteger = !hex && t.find_first_of(".eE") == std::string::npos;
    if (hex || decimalInteger) {
        errno = 0;
        // The base is explicit, so a leading zero does not mean octal: 010 is ten.
        unsigned long long magnitude = std::strtoull(t.c_str(), nullptr, hex ? 16 : 10);
        // The limit is 2^63 - 1, so the magnitude fits an int64_t and can be negated without
        // overflow.
        if (errno == ERANGE || magnitude > uint64_t(std::numeric_limits<int64_t>::max()))
            throw DeclarationError(v.location, "number " + t + " is too large");
        n.integral = true;
        n.integer = v.negative ? -int64_t(magnitude) : int64_t(magnitude);
        // Negated as a double, not converted from the integer, so that "-0" keeps its sign;
        // resolveValue() tests for it.
        n.value = v.negative ? -double(magnitude) : double(magnitude);
        return n;
    }
    n.value = std::strtod(t.c_str(), nullptr);
    if (v.negative)
        n.value = -n.value;
    // A literal such as 1e3 counts as the integer 1000. The bound lies below 2^53, up to which a
    // double holds every integer exactly, so the conversion that follows loses nothing.
    n.integral = std::isfinite(n.value) && n.value == std::floor(n.value) && std::fabs(n.value) < 9.0e15;
    if (n.integral)
        n.integer = int64_t(n.value);
    return n;
}

// An identifier, or identifiers joined by "::" (a type of another namespace than the runtime's).
bool isCppTypeName(const std::string& name)
{
    size_t start = 0;
    while (true) {
        size_t end = name.find("::", start);
        std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A part that cppIdentifier() would change is no identifier: "class" would become "class_"
        // and "2D" would become "_2D". Empty parts refuse names such as "::A", "A::" and the empty
        // name.
        if (part.empty() || cppIdentifier(part) != part)
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 2;
    }
}

// The state of one build. An instance is used once: run() moves the finished library out of it.
// Classes live behind unique pointers, so the raw pointers kept in the maps and in other classes
// remain valid while the owning list is sorted and moved.
class Builder {
public:
    // The scripts are held by reference and must outlive the builder, whereas the rooms are copied
    // into the library.
    Builder(const std::string& name, const std::vector<ScriptFile>& scripts, std::shared_ptr<const UsedLibrary> used,
        const std::vector<RoomInfo>& rooms)
        : m_scripts(scripts)
    {
        m_library.name = name;
        m_library.used = std::move(used);
        m_library.rooms = rooms;
    }

    Library run()
    {
        // createClasses() takes the last script as the entry script, so there must be at least
        // one.
        if (m_scripts.empty())
            throw DeclarationError({}, "library '" + m_library.name + "' has no scripts");
        // The rooms come first because registering a file-private definition already needs the
        // script's room for its namespace URI.
        placeRooms();
        registerDefinitions();
        createClasses();
        assignMethods();
        // All instance sides are finished before any class side, since each class side starts from
        // a copy of the instance table of Class, which may be declared anywhere.
        for (auto& cls : m_library.classes)
            buildInstanceSide(*cls);
        for (auto& cls : m_library.classes)
            buildClassSide(*cls);
        // Fills the trait lists of the script records that assignMethods() created.
        buildScripts();
        // Runs last, since it compares the instance traits of a class with those of its bases and
        // interfaces.
        for (auto& cls : m_library.classes)
            checkInterfacesImplemented(*cls);
        // The move is explicit because a member is not moved from implicitly, and a library that
        // owns its classes through unique pointers cannot be copied.
        return std::move(m_library);
    }

private:
    // ---- Rooms ---------------------------------------------------------------------------------

    // Checks that the rooms cover the scripts in order, and gives each script its room.
    void placeRooms()
    {
        // Without rooms every script stays in room 0, so the vector can be indexed in either mode.
        m_scriptRooms.assign(m_scripts.size(), 0);
        if (m_library.rooms.empty())
            return;
        uint32_t next = 0;
        std::set<std::string> names;
        for (uint32_t r = 0; r < m_library.rooms.size(); ++r) {
            const RoomInfo& room = m_library.rooms[r];
            if (room.name.empty() || cppIdentifier(room.name) != room.name)
                throw DeclarationError({}, "room name '" + room.name + "' is not an identifier");
            if (!names.insert(room.name).second)
                throw DeclarationError({}, "room '" + room.name + "' is named twice");
            // `next` never exceeds the number of scripts, so the subtraction cannot wrap, while
            // adding the count to `next` could. With five scripts, rooms of two and three scripts
            // starting at 0 and 2 move `next` from 0 to 2 to 5.
            if (room.firstScript != next || room.scriptCount > m_scripts.size() - next)
                throw DeclarationError({}, "room '" + room.name + "' does not follow the rooms before it");
            for (uint32_t s = next; s < next + room.scriptCount; ++s)
                m_scriptRooms[s] = r;
            next += room.scriptCount;
        }
        // `next` is now the first script that no room covers, and the error names that file.
        if (next != m_scripts.size())
            throw DeclarationError({ m_scripts[next].path, 1, 1 }, "a script outside every room");
    }

    bool byRooms() const { return !m_library.rooms.empty(); }

    // The name of a script initialiser's C++ function: by index in a library generated whole
    // ("script3_init"), after the script's first file in one built by rooms ("script_qxUtils_init").
    std::string scriptInitialiserName(uint32_t script)
    {
        if (!byRooms())
            return "script" + std::to_string(script) + "_init";
        std::string stem = std::filesystem::path(m_scripts[script].path).stem().string();
        // The stem is the file name without folder and extension. It is recorded here, so a second
        // call for the same script would report a clash of the script with itself.
        auto [it, inserted] = m_scriptStems.emplace(stem, script);
        if (!inserted) {
            throw DeclarationError({ m_scripts[script].path, 1, 1 },
                "the script's first file has the name of the first file of " + m_scripts[it->second].path
                    + ": in a library built by rooms a script is named after its first file");
        }
        return "script_" + cppIdentifier(stem) + "_init";
    }

    // The URI of the private namespace of a script's file-private definitions: numbered in the
    // library ("builtin$0"), or in its room ("courseplayer$model0").
    std::string fileNamespaceUri(uint32_t script)
    {
        // Each call uses up a number, so registerDefinitions() calls this once per script and
        // stores the result. Only scripts with file-private definitions take one.
        if (!byRooms())
            return m_library.name + "$" + std::to_string(m_fileNamespaceCount++);
        // Counting within the room keeps a room's URIs independent of the scripts in other rooms.
        // The map starts a new room at 0.
        uint32_t& count = m_roomFileNamespaceCounts[m_scriptRooms[script]];
        return m_library.name + "$" + m_library.rooms[m_scriptRooms[script]].name + std::to_string(count++);
    }

    // ---- Definitions and name lookup -----------------------------------------------------------

    void registerDefinitions()
    {
        // One entry per script in both vectors, so lookups can index them by script number even
        // for a file without private definitions.
        m_filePrivate.resize(m_scripts.size());
        m_fileNamespace.resize(m_scripts.size());
        for (uint32_t s = 0; s < m_scripts.size(); ++s) {
            for (const Definition& d : m_scripts[s].definitions) {
                DefinitionRef ref { .definition = &d, .script = s, .cls = nullptr, .isInternal = false };
                const std::string& name = definitionName(d);
                const SourceLocation& where = definitionLocation(d);
                if (d.filePrivate) {
                    // Created with the file's first private definition and shared by the later
                    // ones, which puts them all in one namespace.
                    if (!m_fileNamespace[s]) {
                        m_fileNamespace[s]
                            = NamespaceRef { NamespaceRef::Kind::Private, fileNamespaceUri(s), m_nextPrivate++ };
                    }
                    // File-private names live in a table per script, so two files may use the same
                    // one, and they may hide a package definition of that name.
                    if (!m_filePrivate[s].emplace(name, ref).second)
                        throw DeclarationError(where, "'" + name + "' is defined twice in this file");
                    continue;
                }
                // A package definition without an access attribute counts as internal, just like
                // one marked internal.
                ref.isInternal = definitionAttributes(d).access != Access::Public;
                auto [it, inserted] = m_packageDefinitions.emplace(std::make_pair(d.package, name), ref);
                if (!inserted) {
                    throw DeclarationError(where,
                        "'" + qualified(d.package, name) + "' is already defined in "
                            + m_scripts[it->second.script].path);
                }
            }
        }
        // The used libraries follow this library's own definitions, from the nearest to the
        // farthest. As emplace() keeps an existing entry, a nearer definition hides a farther one.
        // The order also matters to the error above, which indexes m_scripts by the script of the
        // earlier entry: entries from a used library carry kUsedScript instead.
        for (const UsedLibrary* used = m_library.used.get(); used; used = used->library.used.get())
            registerUsedDefinitions(*used);
    }

    // The public package definitions of a used library, unless this library defines the same name.
    // Its classes are complete already: nothing of them is built again.
    void registerUsedDefinitions(const UsedLibrary& used)
    {
        for (const ScriptFile& script : used.scripts) {
            for (const Definition& d : script.definitions) {
                if (d.filePrivate || definitionAttributes(d).access != Access::Public)
                    continue;
                DefinitionRef ref { .definition = &d, .script = kUsedScript, .cls = nullptr, .isInternal = false };
                if (const ClassDecl* decl = std::get_if<ClassDecl>(&d.body)) {
                    const ClassInfo* cls = used.library.findClass(qualified(d.package, decl->name));
                    // The reference type is not const because the builder fills in its own classes
                    // through it; the classes of a used library are only read.
                    ref.cls = const_cast<ClassInfo*>(cls);
                    // Marking the class as done makes computeDepth() and buildInstanceSide()
                    // return at once. They would otherwise look for its declaration in
                    // m_classDecls, which holds only this library's classes.
                    m_depthDone.insert(cls);
                    m_instanceDone.insert(cls);
                }
                m_packageDefinitions.emplace(std::make_pair(d.package, definitionName(d)), ref);
            }
        }
    }
    // Stands in place of a script number for definitions of used libraries; it is not an index
    // into m_scripts.
    static constexpr uint32_t kUsedScript = UINT32_MAX;

    // This and the two accessors below work on every alternative of the body, so a new kind of
    // definition needs the members `name`, `location` and `attributes`.
    static const std::string& definitionName(const Definition& d)
    {
        return std::visit([](const auto& body) -> const std::string& { return body.name; }, d.body);
    }
    static const SourceLocation& definitionLocation(const Definition& d)
    {
        return std::visit([](const auto& body) -> const SourceLocation& { return body.location; }, d.body);
    }
    static const Attributes& definitionAttributes(const Definition& d)
    {
        return std::visit([](const auto& body) -> const Attributes& { return body.attributes; }, d.body);
    }
    // Joins with a colon: package "a.b" and name "C" give "a.b:C", and the public package gives
    // plain "C". Library::findClass() expects this form.
    static std::string qualified(const std::string& package, const std::string& name)
    {
        return package.empty() ? name : package + ":" + name;
    }

    // Borrows the imports of the definition it is given, so a temporary Definition must not be
    // passed.
    static Scope scopeOf(const Definition& d, uint32_t script)
    {
        return { .package = d.package, .imports = &d.imports, .script = script, .filePrivate = d.filePrivate };
    }

    // Resolves a name in a fixed order: a dotted name directly, then the file's private names, the
    // own package, the imports and last the public package. The first step that finds something
    // decides. An unknown name gives null, so that callers can say what they were looking for; the
    // result points to a map entry and stays valid while definitions are added.
    const DefinitionRef* lookup(const Scope& scope, const std::string& name, const SourceLocation& where) const
    {
        // Splits at the last dot: "a.b.C" is C in package a.b. Such a name needs no import, and a
        // miss does not fall through to the other steps.
        auto dot = name.rfind('.');
        if (dot != std::string::npos) {
            std::string package = name.substr(0, dot);
            auto found = m_packageDefinitions.find({ package, name.substr(dot + 1) });
            if (found == m_packageDefinitions.end())
                return nullptr;
            // An internal definition named in full from elsewhere is reported, not treated as
            // unknown, which gives the more useful message.
            if (found->second.isInternal && package != scope.package)
                throw DeclarationError(where, "'" + name + "' is internal to package " + package);
            return &found->second;
        }
        auto filePrivate = m_filePrivate[scope.script].find(name);
        if (filePrivate != m_filePrivate[scope.script].end())
            return &filePrivate->second;
        // Internal definitions are visible here, because the package is the scope's own.
        auto own = m_packageDefinitions.find({ scope.package, name });
        if (own != m_packageDefinitions.end())
            return &own->second;
        const DefinitionRef* imported = nullptr;
        for (const std::string& import : *scope.imports) {
            std::string package;
            // "a.b.*" offers any name of a.b, whereas "a.b.C" is considered only when C is the
            // name sought.
            if (import.ends_with(".*")) {
                package = import.substr(0, import.size() - 2);
            } else {
                auto lastDot = import.rfind('.');
                if (lastDot == std::string::npos || import.substr(lastDot + 1) != name)
                    continue;
                package = import.substr(0, lastDot);
            }
            auto found = m_packageDefinitions.find({ package, name });
            // Internal definitions of an imported package are passed over silently, so they cannot
            // cause an ambiguity.
            if (found == m_packageDefinitions.end() || found->second.isInternal)
                continue;
            // Compares entries, not packages: importing both "a.b.*" and "a.b.C" finds C twice but
            // is not ambiguous.
            if (imported && imported != &found->second)
                throw DeclarationError(where, "'" + name + "' is ambiguous between the imported packages");
            imported = &found->second;
        }
        if (imported)
            return imported;
        // The public package comes last, so an import can replace one of its names. Its internal
        // definitions are found only from within that package, by the earlier step.
        auto global = m_packageDefinitions.find({ "", name });
        if (global != m_packageDefinitions.end() && !global->second.isInternal)
            return &global->second;
        return nullptr;
    }

    // `what` only words the error, as in "unknown base class". It may be called once
    // createClasses() has given each class its record; types, bases and interfaces all go through
    // it.
    const ClassInfo& lookupClass(const Scope& scope, const TypeRef& type, const char* what) const
    {
        const DefinitionRef* ref = lookup(scope, type.name, type.location);
        if (!ref)
            throw DeclarationError(type.location, std::string("unknown ") + what + " '" + type.name + "'");
        if (!ref->cls)
            throw DeclarationError(type.location, "'" + type.name + "' is not a class or interface");
        return *ref->cls;
    }

    // Gives the parsed declaration, whose URI is what the callers put into their references.
    const NamespaceDecl& lookupNamespace(const Scope& scope, const std::string& name, const SourceLocation& where) const
    {
        const DefinitionRef* ref = lookup(scope, name, where);
        if (!ref)
            throw DeclarationError(where, "unknown namespace '" + name + "'");
        const NamespaceDecl* ns = ref->as<NamespaceDecl>();
        if (!ns)
            throw DeclarationError(where, "'" + name + "' is not a namespace");
        return *ns;
    }

    // ---- Classes ---------------------------------------------------------------------------------

    void createClasses()
    {
        // Grouped by script because numbers are handed out script by script. All records are
        // created before any name is resolved, so a class may refer to one declared later or in
        // another file.
        std::vector<std::vector<ClassInfo*>> perScript(m_scripts.size());
        for (uint32_t s = 0; s < m_scripts.size(); ++s) {
            for (const Definition& d : m_scripts[s].definitions) {
                const ClassDecl* decl = std::get_if<ClassDecl>(&d.body);
                if (!decl)
                    continue;
                auto cls = std::make_unique<ClassInfo>();
                cls->script = s;
                cls->package = d.package;
                cls->name = decl->name;
                cls->isInterface = decl->isInterface;
                cls->isFinal = decl->attributes.isFinal;
                cls->isDynamic = decl->attributes.isDynamic;
                cls->location = decl->location;
                checkClassAttributes(d, *decl);
                readNativeClass(*cls, *decl);
                if (d.filePrivate) {
                    // The file's namespace URI stands in for the package, as in "lib$0:Helper",
                    // which keeps equal private class names of two files apart.
                    cls->nameNamespace = *m_fileNamespace[s];
                    cls->qualifiedName = m_fileNamespace[s]->uri + ":" + decl->name;
                } else {
                    cls->nameNamespace
                        = { decl->attributes.access == Access::Public ? NamespaceRef::Kind::Public
                                                                      : NamespaceRef::Kind::PackageInternal,
                              d.package, 0 };
                    cls->qualifiedName = qualified(d.package, decl->name);
                }
                // The three member namespaces share the class's qualified name as URI and differ
                // in kind. The private one also takes a fresh number, so no two private namespaces
                // of the library are equal even with equal text.
                cls->privateNamespace = { NamespaceRef::Kind::Private, cls->qualifiedName, m_nextPrivate++ };
                cls->protectedNamespace = { NamespaceRef::Kind::Protected, cls->qualifiedName, 0 };
                cls->staticProtectedNamespace = { NamespaceRef::Kind::StaticProtected, cls->qualifiedName, 0 };
                ClassInfo* raw = cls.get();
                m_classDecls[raw] = { &d, decl };
                // Completes the entry made by registerDefinitions(); from here on lookupClass()
                // finds the class.
                if (d.filePrivate)
                    m_filePrivate[s].at(decl->name).cls = raw;
                else
                    m_packageDefinitions.at({ d.package, decl->name }).cls = raw;
                perScript[s].push_back(raw);
                m_owned.push_back(std::move(cls));
            }
        }
        // Two separate passes: a depth follows the links of other classes, so all of them must be
        // resolved first.
        for (auto& cls : m_owned)
            resolveHierarchy(*cls);
        for (auto& cls : m_owned)
            computeDepth(*cls);

        // The entry script's classes first, then the other scripts' in script order.
        std::vector<uint32_t> order { uint32_t(m_scripts.size() - 1) };
        for (uint32_t s = 0; s + 1 < m_scripts.size(); ++s)
            order.push_back(s);
        // Bases may belong to a used library, where they already have numbers; membership here
        // keeps them from being renumbered.
        std::set<const ClassInfo*> own;
        for (const auto& cls : m_owned)
            own.insert(cls.get());
        std::set<const ClassInfo*> numbered;
        uint32_t number = 0;
        // A class's base and interfaces of this library take their numbers before it.
        std::function<void(ClassInfo*)> give = [&](ClassInfo* cls) {
            // Marked before the recursion, so a class reached both as a base and from its script's
            // list is numbered once. computeDepth() has already ruled out cycles, so the recursion
            // ends.
            if (!numbered.insert(cls).second)
                return;
            if (cls->base && own.contains(cls->base))
                give(const_cast<ClassInfo*>(cls->base));
            for (const ClassInfo* interface : cls->interfaces) {
                if (own.contains(interface))
                    give(const_cast<ClassInfo*>(interface));
            }
            // Assigned after the recursion. If B of the entry script extends A of script 0, then A
            // takes 0 and B takes 1, although the entry script comes first.
            cls->number = number++;
        };
        for (uint32_t s : order) {
            std::vector<ClassInfo*>& list = perScript[s];
            // Shallow classes come first within a script, and the stable sort keeps the written
            // order among classes of equal depth, so the numbering is reproducible.
            std::stable_sort(
                list.begin(), list.end(), [](const ClassInfo* a, const ClassInfo* b) { return a->depth < b->depth; });
            for (ClassInfo* cls : list)
                give(cls);
        }
        // Puts each class at the index equal to its number, since the numbers run from 0 without
        // gaps.
        std::sort(m_owned.begin(), m_owned.end(), [](const auto& a, const auto& b) { return a->number < b->number; });

        std::set<std::string> usedNames;
        std::map<std::string, const ClassInfo*> shortNames; // a library built by rooms: short name -> first class
        std::set<std::string> sharedNames;
        for (auto& cls : m_owned) {
            // Keeps the first class of each C++ name and notes the names that several classes
            // share. The comparison uses the converted identifier, since two different script
            // names can become the same one.
            auto [first, inserted] = shortNames.emplace(cppIdentifier(cls->name), cls.get());
            if (inserted)
                continue;
            sharedNames.insert(first->first);
            // Across rooms a shared name is refused, as resolving it would make the names in one
            // room depend on the contents of another.
            if (byRooms() && m_scriptRooms[first->second->script] != m_scriptRooms[cls->script]) {
                throw DeclarationError(cls->location,
                    "class '" + cls->qualifiedName + "' has the name of class '" + first->second->qualifiedName
                        + "' of room '" + m_library.rooms[m_scriptRooms[first->second->script]].name
                        + "': the classes of a library built by rooms have names of their own");
            }
        }
        for (auto& cls : m_owned) {
            std::string name = cppIdentifier(cls->name);
            // By rooms, every class of a shared name takes its qualified one, whatever the order.
            if (byRooms() ? sharedNames.contains(name) : usedNames.contains(name))
                name = cppIdentifier(cls->package.empty() ? cls->qualifiedName : cls->package + "_" + cls->name);
            usedNames.insert(name);
            cls->cppName = name;
        }
        // Ownership passes to the library; m_owned is empty from here on, and the later stages
        // walk m_library.classes in number order.
        m_library.classes = std::move(m_owned);
    }

    void checkClassAttributes(const Definition& d, const ClassDecl& decl) const
    {
        const Attributes& a = decl.attributes;
        auto refuse = [&](bool bad, const std::string& what) {
            if (bad)
                throw DeclarationError(
                    a.location, what + " is not allowed on " + (decl.isInterface ? "an interface" : "a class"));
        };
        refuse(a.isStatic, "'static'");
        refuse(a.isNative, "'native'");
        refuse(a.isOverride, "'override'");
        refuse(!a.namespaceName.empty(), "namespace '" + a.namespaceName + "'");
        refuse(a.access == Access::Private || a.access == Access::Protected, "'private' or 'protected'");
        // Outside a package there is no access to choose: such a definition belongs to its file's
        // private namespace.
        refuse(d.filePrivate && a.access != Access::Unspecified, "an access attribute outside a package");
        refuse(decl.isInterface && (a.isFinal || a.isDynamic), "'final' or 'dynamic'");
        // On an interface [Pending] affects only the class initialiser, since its methods and its
        // instance initialiser have no body.
        checkDirectives(decl.metadata, decl.isInterface ? "an interface" : "a class",
            decl.isInterface ? kAllowPending
                             : kAllowPending | kAllowPendingNatives | kAllowDeclaredStatics | kAllowWrittenCheck);
    }

    // `[native(cls="...", instance="...", construct="...")]` names the class's C++ types;
    // `[PendingNatives]` marks its native side as not written yet.
    static void readNativeClass(ClassInfo& cls, const ClassDecl& decl)
    {
        // Read before the early return, so the mark is recorded even for a class without [native]
        // metadata.
        cls.nativePending = findMetadata(decl.metadata, kPendingNatives) != nullptr;
        const Metadata* native = findMetadata(decl.metadata, "native");
        if (!native)
            return;
        if (decl.isInterface)
            throw DeclarationError(native->location, "an interface has no native class");
        cls.hasNativeDeclaration = true;
        // A repeated key overwrites the earlier value, and an item without a key ends up as an
        // unknown key. "methods" is accepted with the value "auto" and sets nothing.
        for (const MetadataItem& item : native->items) {
            if (item.key == "cls")
                cls.nativeClassType = item.value;
            else if (item.key == "instance")
                cls.nativeInstanceType = item.value;
            else if (item.key == "construct")
                cls.constructMode = item.value;
            else if (item.key == "friend")
                cls.friendType = item.value;
            else if (item.key == "gc" && item.value != "exact")
                throw DeclarationError(native->location, "unknown gc mode '" + item.value + "'");
            else if (item.key == "gc")
                cls.exactlyTraced = true;
            else if (item.key == "prototype" && item.value != "none")
                throw DeclarationError(native->location, "unknown prototype mode '" + item.value + "'");
            else if (item.key == "prototype")
                cls.createsPrototype = false;
            else if (item.key == "methods" && item.value != "auto")
                throw DeclarationError(native->location, "unknown methods mode '" + item.value + "'");
            else if (item.key != "methods")
                throw DeclarationError(native->location, "unknown native key '" + item.key + "'");
        }
        // The empty string is the mode of a class that names none. The predicates at the end of
        // the file sort the modes into refusing, checking, restricted and abstract ones; a new
        // mode must be listed here and considered there.
        static const std::set<std::string> modes { "", "check", "restricted-check", "none", "native", "abstract",
            "abstract-restricted", "override", "instance" };
        if (!modes.contains(cls.constructMode))
            throw DeclarationError(native->location, "unknown construct mode '" + cls.constructMode + "'");
        // The instances of a few classes are plain values.
        static const std::set<std::string> values { "bool", "double", "int32_t", "uint32_t" };
        for (const std::string* type : { &cls.nativeClassType, &cls.nativeInstanceType, &cls.friendType }) {
            // Plain values are let through only as the instance type. The check of names would
            // refuse "bool" and "double", since they are keywords.
            bool value = type == &cls.nativeInstanceType && values.contains(*type);
            if (!type->empty() && !value && !isCppTypeName(*type))
                throw DeclarationError(native->location, "'" + *type + "' is not a C++ type name");
        }
    }

    void resolveHierarchy(ClassInfo& cls)
    {
        const auto& [definition, decl] = m_classDecls.at(&cls);
        Scope scope = scopeOf(*definition, cls.script);
        if (decl->base) {
            const ClassInfo& base = lookupClass(scope, *decl->base, "base class");
            if (base.isInterface)
                throw DeclarationError(
                    decl->base->location, "'" + decl->base->name + "' is an interface; use implements");
            if (base.isFinal)
                throw DeclarationError(
                    decl->base->location, "'" + decl->base->name + "' is final and cannot be extended");
            // Bases are stored by pointer and may belong to this library or a used one.
            cls.base = &base;
        } else if (!cls.isInterface && !(cls.package.empty() && !definition->filePrivate && cls.name == "Object")) {
            // A class without `extends` gets Object as its base. The condition above exempts
            // Object of the public package, which is the root, and interfaces, whose base stays
            // null. Object may come from a used library.
            const DefinitionRef* object = lookup(scope, "Object", decl->location);
            if (!object || !object->cls || object->cls->isInterface)
                throw DeclarationError(decl->location, "class '" + cls.name + "' needs a class Object to extend");
            cls.base = object->cls;
        }
        for (const TypeRef& type : decl->interfaces) {
            const ClassInfo& interface = lookupClass(scope, type, "interface");
            if (!interface.isInterface)
                throw DeclarationError(type.location, "'" + type.name + "' is a class, not an interface");
            // Keeps the written order, which numbering follows as well.
            cls.interfaces.push_back(&interface);
        }
    }

    // The length of the longest path to a root, computed once per class. Object has 0 and its
    // direct subclasses 1. An interface counts the interfaces it extends, so one that extends
    // nothing has 0; the interfaces a class implements do not count.
    uint32_t computeDepth(ClassInfo& cls)
    {
        if (m_depthDone.contains(&cls))
            return cls.depth;
        // Meeting a class again while its own depth is still being computed means a cycle: A
        // extends B extends A comes back to A before either is done.
        if (!m_depthVisiting.insert(&cls).second)
            throw DeclarationError(cls.location, "'" + cls.name + "' inherits from itself");
        uint32_t depth = 0;
        if (cls.isInterface) {
            for (const ClassInfo* interface : cls.interfaces)
                depth = std::max(depth, computeDepth(const_cast<ClassInfo&>(*interface)) + 1);
        } else if (cls.base) {
            depth = computeDepth(const_cast<ClassInfo&>(*cls.base)) + 1;
        }
        cls.depth = depth;
        // Taken out of the visiting set so that a later path to the same class is not mistaken for
        // a cycle.
        m_depthVisiting.erase(&cls);
        m_depthDone.insert(&cls);
        return depth;
    }

    // ---- Methods -------------------------------------------------------------------------------

    void checkDirectives(const std::vector<Metadata>& list, const std::string& target, uint32_t allowed) const
    {
        // Ordinary metadata is skipped; a directive must be free of arguments and allowed for the
        // target. Because of this check, code that reads a directive afterwards can rely on its
        // being in a permitted place.
        for (const Metadata& m : list) {
            uint32_t bit = directiveBit(m.name);
            if (!bit)
                continue;
            if (!m.items.empty())
                throw DeclarationError(m.location, "[" + m.name + "] takes no arguments");
            if (!(allowed & bit))
                throw DeclarationError(m.location, "[" + m.name + "] does not apply to " + target);
        }
    }

    // The id is the method's index in the library's list, so the order of the calls determines the
    // ids and no method may be removed or reordered later.
    uint32_t newMethod(MethodInfo info)
    {
        info.id = static_cast<uint32_t>(m_library.methods.size());
        m_library.methods.push_back(std::move(info));
        return m_library.methods.back().id;
    }

    void resolveSignature(MethodInfo& method, const Signature& signature, const Scope& scope)
    {
        // A parameter without a written type keeps the default one, any type.
        for (const Parameter& p : signature.parameters) {
            ParameterInfo parameter { .name = p.name, .type = {}, .defaultValue = std::nullopt };
            if (p.type)
                parameter.type = resolveType(scope, *p.type, false);
            // The type is resolved first, because it decides which defaults are accepted and how a
            // number is stored.
            if (p.defaultValue)
                parameter.defaultValue = resolveValue(scope, *p.defaultValue, parameter.type);
            method.parameters.push_back(std::move(parameter));
        }
        method.rest = signature.rest;
        // Only here is `void` allowed; parameters and slots refuse it.
        if (signature.returnType)
            method.returnType = resolveType(scope, *signature.returnType, true);
    }

    // Registers the functions a body creates as methods named after their first target, so each
    // expression must have at least one. In the class initialiser of C, the target "C.prototype.f"
    // gives "C$cinit/C.prototype.f" and the C++ name "C_classInit_C_prototype_f". They share the
    // owner and script of the enclosing method and are pending when it is.
    void addFunctionExpressions(
        const std::vector<FunctionExpression>& functions, const MethodInfo& enclosing, const Scope& scope)
    {
        for (const FunctionExpression& f : functions) {
            MethodInfo method;
            method.role = MethodRole::FunctionExpression;
            method.body = MethodBody::Compiled;
            method.pending = enclosing.pending;
            method.displayName = enclosing.displayName + "/" + f.targets.front();
            method.cppName = enclosing.cppName + "_" + cppIdentifier(f.targets.front());
            method.owner = enclosing.owner;
            method.script = enclosing.script;
            method.location = f.location;
            resolveSignature(method, f.signature, scope);
            newMethod(std::move(method));
        }
    }

    void assignMethods()
    {
        // Sets the order of the method ids: script by script, the methods of each definition as
        // written, and the script initialiser after all of them.
        for (uint32_t s = 0; s < m_scripts.size(); ++s) {
            for (const Definition& d : m_scripts[s].definitions) {
                Scope scope = scopeOf(d, s);
                if (const ClassDecl* decl = std::get_if<ClassDecl>(&d.body))
                    assignClassMethods(*decl, scope);
                else if (const FunctionDecl* f = std::get_if<FunctionDecl>(&d.body))
                    assignPackageFunction(d, *f, scope);
                else if (const VariableDecl* v = std::get_if<VariableDecl>(&d.body))
                    checkDirectives(v->metadata, "a variable", kNoDirectives);
                else if (const NamespaceDecl* n = std::get_if<NamespaceDecl>(&d.body))
                    checkDirectives(n->metadata, "a namespace", kNoDirectives);
            }
            // Every script gets an initialiser, even an empty one. Its display name uses the
            // script index in both modes, while its C++ name depends on whether rooms are used.
            MethodInfo init;
            init.role = MethodRole::ScriptInitialiser;
            init.pending = m_scripts[s].initialiserPending;
            init.displayName = "script" + std::to_string(s);
            init.cppName = scriptInitialiserName(s);
            init.script = s;
            init.location = { m_scripts[s].path, 1, 1 };
            // Scripts are appended in order, so a script's index is also its place in this list,
            // which buildScripts() and uniquifyCppNames() rely on.
            m_library.scripts.push_back({ .index = s,
                .room = m_scriptRooms[s],
                .path = m_scripts[s].path,
                .initialiser = newMethod(std::move(init)),
                .traits = {} });
        }
    }

    // Finds the record by the address of the parsed declaration, so the caller must pass the
    // declaration from m_scripts and not a copy. The search is linear.
    ClassInfo& classOf(const ClassDecl& decl) const
    {
        for (auto& [cls, entry] : m_classDecls) {
            if (entry.second == &decl)
                return *cls;
        }
        throw DeclarationError(decl.location, "internal error: class not registered");
    }

    // Gives ids to the instance initialiser, then the class initialiser, then the members in
    // written order, each followed by the functions its body creates.
    void assignClassMethods(const ClassDecl& decl, const Scope& scope)
    {
        ClassInfo& cls = classOf(decl);
        bool classPending = findMetadata(decl.metadata, kPending) != nullptr;
        const FunctionDecl* constructor = nullptr;
        // The constructor may stand anywhere in the class, but its method takes the first id, so
        // it is searched for before any method is created.
        for (const ClassMember& member : decl.members) {
            const FunctionDecl* f = std::get_if<FunctionDecl>(&member);
            if (f && f->kind == FunctionKind::Constructor) {
                if (constructor)
                    throw DeclarationError(f->location, "'" + decl.name + "' declares two constructors");
                if (decl.isInterface)
                    throw DeclarationError(f->location, "an interface has no constructor");
                constructor = f;
            }
        }

        // A class has an instance initialiser even without a written constructor; it is then
        // compiled, takes no parameters and is located at the class. That of an interface is
        // abstract and never pending.
        MethodInfo iinit;
        iinit.role = MethodRole::InstanceInitialiser;
        iinit.body = decl.isInterface ? MethodBody::Abstract : MethodBody::Compiled;
        iinit.pending
            = !decl.isInterface && (classPending || (constructor && findMetadata(constructor->metadata, kPending)));
        iinit.displayName = cls.qualifiedName;
        iinit.cppName = cls.cppName + "_constructor";
        iinit.owner = &cls;
        iinit.script = cls.script;
        iinit.location = constructor ? constructor->location : decl.location;
        if (constructor) {
            // The attributes and directives are checked before any directive is read.
            checkConstructor(*constructor);
            iinit.needsActivation = findMetadata(constructor->metadata, kNeedsActivation) != nullptr;
            iinit.needsArguments = findMetadata(constructor->metadata, kNeedsArguments) != nullptr;
            resolveSignature(iinit, constructor->signature, scope);
        }
        cls.instanceInitialiser = newMethod(std::move(iinit));

        // Function expressions in the class body need code that creates them, which rules out a
        // class initialiser that libgen writes itself.
        bool bodyCode = std::any_of(decl.members.begin(), decl.members.end(),
            [](const ClassMember& member) { return std::holds_alternative<FunctionExpression>(member); });
        // `[DeclaredStatics]`: a hand-written class object whose class initialiser only stores the
        // declared values of its static slots, which it holds as `m_slots` as a generated one does.
        const Metadata* declaredStatics = findMetadata(decl.metadata, kDeclaredStatics);
        if (declaredStatics && (cls.nativeClassType.empty() || cls.nativePending))
            throw DeclarationError(
                declaredStatics->location, "[DeclaredStatics] applies to a class with a hand-written class object");
        if (declaredStatics && bodyCode)
            throw DeclarationError(
                declaredStatics->location, "[DeclaredStatics] applies to a class body without function expressions");
        MethodInfo cinit;
        cinit.role = MethodRole::ClassInitialiser;
        cinit.isStatic = true;
        cls.declaredStatics = declaredStatics != nullptr;
        // `[WrittenCheck]`: the construction check of a class whose natives are pending is written.
        const Metadata* writtenCheck = findMetadata(decl.metadata, kWrittenCheck);
        // The construct mode and the pending mark tested here were set by readNativeClass() when
        // the class was created.
        if (writtenCheck && !(cls.nativePending && cls.checksConstruction()))
            throw DeclarationError(writtenCheck->location,
                "[WrittenCheck] applies to a class with [PendingNatives] and a construction check");
        cls.checkWritten = writtenCheck != nullptr;
        // The initialiser is generated when libgen writes the class object or [DeclaredStatics]
        // asks for it, provided the body has no function expressions. A class without [native]
        // metadata has no generated class object and so gets a compiled initialiser.
        cinit.generated = !decl.isInterface && (cls.hasGeneratedClassObject() || declaredStatics) && !bodyCode;
        // A generated initialiser is complete by definition, so [Pending] on the class does not
        // reach it.
        cinit.pending = classPending && !cinit.generated;
        cinit.displayName = cls.qualifiedName + "$cinit";
        cinit.cppName = cls.cppName + "_classInit";
        cinit.owner = &cls;
        cinit.script = cls.script;
        cinit.location = decl.location;
        cls.classInitialiser = newMethod(std::move(cinit));

        for (const ClassMember& member : decl.members) {
            if (const FunctionExpression* f = std::get_if<FunctionExpression>(&member)) {
                if (decl.isInterface)
                    throw DeclarationError(f->location, "an interface has no class initialiser code");
                addFunctionExpressions({ *f }, m_library.methods[cls.classInitialiser], scope);
                continue;
            }
            if (const VariableDecl* v = std::get_if<VariableDecl>(&member)) {
                if (decl.isInterface)
                    throw DeclarationError(v->location, "an interface declares no variables");
                // Variables take no method id; their slots are made later by buildInstanceSide()
                // and buildClassSide().
                checkDirectives(v->metadata, "a variable", kNoDirectives);
                continue;
            }
            const FunctionDecl& f = std::get<FunctionDecl>(member);
            // The constructor's method already exists, so only the functions it creates are added
            // here.
            if (f.kind == FunctionKind::Constructor) {
                addFunctionExpressions(f.functions, m_library.methods[cls.instanceInitialiser], scope);
                continue;
            }
            MethodInfo method;
            method.role = f.kind == FunctionKind::Getter ? MethodRole::Getter
                : f.kind == FunctionKind::Setter         ? MethodRole::Setter
                                                         : MethodRole::Method;
            method.isStatic = f.attributes.isStatic;
            method.owner = &cls;
            method.script = cls.script;
            method.location = f.location;
            checkAccessor(f);
            // Interface members are abstract and native ones have their code elsewhere; the
            // remaining methods keep the default body and are compiled.
            if (decl.isInterface) {
                checkInterfaceMember(f);
                method.body = MethodBody::Abstract;
            } else if (f.attributes.isNative) {
                if (f.hasBody)
                    throw DeclarationError(f.location, "native method '" + f.name + "' has no body");
                method.body = MethodBody::Native;
            }
            bool ownPending = findMetadata(f.metadata, kPending) != nullptr;
            // The kind of body decides which directives are legal and where a pending mark may
            // come from: compiled methods inherit it from [Pending] on the class, natives from
            // [PendingNatives].
            switch (method.body) {
            case MethodBody::Compiled:
                checkDirectives(f.metadata, "a compiled method", kAllowPending | kAllowMethodFlags);
                method.pending = classPending || ownPending;
                break;
            case MethodBody::Native:
                checkDirectives(f.metadata, "a native method", kAllowPending | kAllowReceiver | kAllowVirtual);
                method.virtualStringConversion = findMetadata(f.metadata, kDefaultValueString) != nullptr;
                // libgen writes the handler of a virtual binding itself: it is never pending.
                method.pending = (cls.nativePending || ownPending) && !method.virtualStringConversion;
                method.receiverPassing = receiverPassing(f, method.isStatic);
                break;
            case MethodBody::Abstract:
                checkDirectives(f.metadata, "an interface method", kNoDirectives);
                break;
            }
            // These can be true for compiled methods only, as the switch has refused the
            // directives on the other kinds.
            method.needsActivation = findMetadata(f.metadata, kNeedsActivation) != nullptr;
            method.needsArguments = findMetadata(f.metadata, kNeedsArguments) != nullptr;
            std::string accessor = f.kind == FunctionKind::Getter ? "get "
                : f.kind == FunctionKind::Setter                  ? "set "
                                                                  : "";
            std::string cppAccessor = f.kind == FunctionKind::Getter ? "_get"
                : f.kind == FunctionKind::Setter                     ? "_set"
                                                                     : "";
            // A static method is marked by "$/": "C$/make" against "C/make". The C++ names
            // "C_static_make" and "C_make" differ likewise, and the suffixes "_get" and "_set"
            // keep the two accessors of a property apart.
            method.displayName = cls.qualifiedName + (method.isStatic ? "$/" : "/") + accessor + f.name;
            method.cppName = cls.cppName + (method.isStatic ? "_static_" : "_") + cppIdentifier(f.name) + cppAccessor;
            resolveSignature(method, f.signature, scope);
            // Checked after the signature is resolved, because the rule depends on the actual
            // result class and not on how its name is written.
            if (method.virtualStringConversion) {
                const TypeInfo& result = method.returnType;
                if (method.isStatic || method.role != MethodRole::Method || !method.parameters.empty() || method.rest
                    || result.kind != TypeInfo::Kind::Class || !result.cls || result.cls->qualifiedName != "String")
                    throw DeclarationError(f.location,
                        "[DefaultValueString] applies to native instance methods without parameters that return a "
                        "String");
            }
            uint32_t id = newMethod(std::move(method));
            // Links the parsed function to its id, so that the trait stages can find the method
            // again without comparing names.
            m_functionMethods[&f] = id;
            addFunctionExpressions(f.functions, m_library.methods[id], scope);
        }
    }

    // `[ToplevelReceiver]` or `[NoReceiver]` on a static native: what its adapter passes instead of
    // the class object.
    static ReceiverPassing receiverPassing(const FunctionDecl& f, bool isStatic)
    {
        const Metadata* toplevel = findMetadata(f.metadata, kToplevelReceiver);
        const Metadata* none = findMetadata(f.metadata, kNoReceiver);
        if (!toplevel && !none)
            return ReceiverPassing::Receiver;
        // At least one of the two is present here, so the dereference is valid.
        const Metadata& directive = toplevel ? *toplevel : *none;
        if (toplevel && none)
            throw DeclarationError(directive.location, "[ToplevelReceiver] and [NoReceiver] exclude each other");
        if (!isStatic)
            throw DeclarationError(directive.location, "[" + directive.name + "] applies to static natives only");
        return toplevel ? ReceiverPassing::Toplevel : ReceiverPassing::None;
    }

    // The implementation a native package function names in `[native("Owner::name")]`.
    static std::string nativeImplementationName(const FunctionDecl& f)
    {
        const Metadata* native = findMetadata(f.metadata, "native");
        // Metadata of any other shape, such as two values or a value with a key, names no
        // implementation and gives an empty string without an error.
        if (!native || native->items.size() != 1 || !native->items[0].key.empty())
            return {};
        return native->items[0].value;
    }

    // A constructor may be public or carry no access attribute. 'native' is refused because
    // assignClassMethods() registers every class constructor as compiled.
    void checkConstructor(const FunctionDecl& f) const
    {
        const Attributes& a = f.attributes;
        if (a.isStatic || a.isNative || a.isOverride || a.isFinal || a.isDynamic || !a.namespaceName.empty()
            || (a.access != Access::Unspecified && a.access != Access::Public))
            throw DeclarationError(a.location, "a constructor takes no attributes but 'public'; its body is compiled");
        checkDirectives(f.metadata, "a constructor", kAllowPending | kAllowMethodFlags);
    }

    // Called for every member function but constructors. A plain method passes the first two tests
    // and is checked only for 'dynamic', which checkInterfaceMember() therefore need not test
    // again.
    void checkAccessor(const FunctionDecl& f) const
    {
        const Signature& s = f.signature;
        if (f.kind == FunctionKind::Getter && (!s.parameters.empty() || s.rest))
            throw DeclarationError(f.location, "getter '" + f.name + "' takes no parameters");
        if (f.kind == FunctionKind::Setter) {
            if (s.parameters.size() != 1 || s.rest || s.parameters[0].defaultValue)
                throw DeclarationError(
                    f.location, "setter '" + f.name + "' takes exactly one parameter, without default");
        }
        if (f.attributes.isDynamic)
            throw DeclarationError(f.attributes.location, "'dynamic' applies to classes only");
    }

    // Access attributes are refused because memberNamespace() puts these members in the
    // interface's own namespace whatever is written.
    void checkInterfaceMember(const FunctionDecl& f) const
    {
        const Attributes& a = f.attributes;
        if (a.isStatic || a.isNative || a.isOverride || a.isFinal || !a.namespaceName.empty()
            || a.access != Access::Unspecified)
            throw DeclarationError(a.location, "interface methods take no attributes");
        if (f.hasBody)
            throw DeclarationError(f.location, "interface method '" + f.name + "' has no body");
    }

    void assignPackageFunction(const Definition& d, const FunctionDecl& f, const Scope& scope)
    {
        const Attributes& a = f.attributes;
        // Getters and setters are refused along with the attributes: a function outside a class
        // must be a plain method.
        if (a.isStatic || a.isOverride || a.isFinal || a.isDynamic || !a.namespaceName.empty()
            || a.access == Access::Private || a.access == Access::Protected || f.kind != FunctionKind::Method)
            throw DeclarationError(a.location, "a package-level function takes 'public', 'internal' or 'native' only");
        if (d.filePrivate && a.access != Access::Unspecified)
            throw DeclarationError(a.location, "an access attribute outside a package");
        MethodInfo method;
        method.role = MethodRole::PackageFunction;
        method.script = scope.script;
        method.location = f.location;
        if (a.isNative) {
            if (f.hasBody)
                throw DeclarationError(f.location, "native function '" + f.name + "' has no body");
            method.body = MethodBody::Native;
        }
        bool compiled = method.body == MethodBody::Compiled;
        // Natives outside a class may only be marked pending; the receiver directives concern
        // static methods of classes.
        checkDirectives(f.metadata, compiled ? "a compiled function" : "a native function",
            kAllowPending | (compiled ? kAllowMethodFlags : kNoDirectives));
        method.pending = findMetadata(f.metadata, kPending) != nullptr;
        method.needsActivation = findMetadata(f.metadata, kNeedsActivation) != nullptr;
        method.needsArguments = findMetadata(f.metadata, kNeedsArguments) != nullptr;
        if (!compiled)
            method.nativeName = nativeImplementationName(f);
        // The prefix keeps equal names apart: f becomes "global_f" in the public package, "a_b_f"
        // in package a.b and "lib_0_f" as a private function of a file whose namespace is "lib$0".
        // The file namespace exists, since registering the definition created it.
        std::string prefix = d.filePrivate ? m_fileNamespace[scope.script]->uri : d.package;
        method.displayName = prefix.empty() ? f.name : prefix + ":" + f.name;
        method.cppName = (prefix.empty() ? std::string("global") : cppIdentifier(prefix)) + "_" + cppIdentifier(f.name);
        resolveSignature(method, f.signature, scope);
        uint32_t id = newMethod(std::move(method));
        m_functionMethods[&f] = id;
        addFunctionExpressions(f.functions, m_library.methods[id], scope);
    }

    // ---- Types and values ----------------------------------------------------------------------

    TypeInfo resolveType(const Scope& scope, const TypeRef& ref, bool voidAllowed) const
    {
        TypeInfo type;
        switch (ref.kind) {
        case TypeRef::Kind::Any:
            // The default-constructed type is the any type.
            return type;
        case TypeRef::Kind::Void:
            if (!voidAllowed)
                throw DeclarationError(ref.location, "'void' is only a result type");
            type.kind = TypeInfo::Kind::Void;
            return type;
        case TypeRef::Kind::Named:
            break;
        }
        type.kind = TypeInfo::Kind::Class;
        // The class is kept by pointer; its record exists already, though its tables may not be
        // built yet.
        type.cls = &lookupClass(scope, ref, "type");
        if (!ref.parameters.empty()) {
            if (ref.parameters.size() != 1)
                throw DeclarationError(ref.location, "a parameterised type takes exactly one type parameter");
            // Resolved recursively, so parameterised types may nest, and `void` is refused as a
            // parameter.
            type.parameters.push_back(resolveType(scope, ref.parameters[0], false));
        }
        return type;
    }

    // Converts a written constant to the form its declared type requires, or refuses it. It serves
    // parameter defaults and slot values alike, so both follow the same rules.
    ValueInfo resolveValue(const Scope& scope, const ValueExpr& v, const TypeInfo& type) const
    {
        BuiltinKind kind = builtinKind(type);
        ValueInfo value;
        // Throws on every call, so the code after it is reached only for accepted values.
        auto refuse = [&](const std::string& what) {
            throw DeclarationError(v.location, what + " is not a value of type " + type.text());
        };
        switch (v.kind) {
        case ValueExpr::Kind::Undefined:
            // The other types have no undefined value, so it must be written as null or as a value
            // of the type.
            if (kind != BuiltinKind::Any && kind != BuiltinKind::Number)
                refuse("undefined");
            return value; // the type's own default: undefined for *, NaN for Number
        case ValueExpr::Kind::Null:
            // Null suits every type except the four whose values are plain numbers or booleans.
            if (kind == BuiltinKind::Int || kind == BuiltinKind::UInt || kind == BuiltinKind::Number
                || kind == BuiltinKind::Boolean)
                refuse("null");
            value.kind = ValueInfo::Kind::Null;
            return value;
        case ValueExpr::Kind::True:
        case ValueExpr::Kind::False:
            // Accepted for the type itself and for the two that hold values of different types,
            // any and Object. Strings, non-finite numbers and namespaces below follow the same
            // pattern.
            if (kind != BuiltinKind::Any && kind != BuiltinKind::Boolean && kind != BuiltinKind::Object)
                refuse(v.kind == ValueExpr::Kind::True ? "true" : "false");
            value.kind = v.kind == ValueExpr::Kind::True ? ValueInfo::Kind::True : ValueInfo::Kind::False;
            return value;
        case ValueExpr::Kind::String:
            if (kind != BuiltinKind::Any && kind != BuiltinKind::String && kind != BuiltinKind::Object)
                refuse("a string");
            value.kind = ValueInfo::Kind::String;
            value.text = v.text;
            return value;
        case ValueExpr::Kind::NaN:
        case ValueExpr::Kind::Infinity:
            if (kind != BuiltinKind::Any && kind != BuiltinKind::Number && kind != BuiltinKind::Object)
                refuse(v.kind == ValueExpr::Kind::NaN ? "NaN" : "Infinity");
            value.kind = ValueInfo::Kind::Double;
            // The sign matters for Infinity only; a NaN is stored without it.
            value.number = v.kind == ValueExpr::Kind::NaN
                ? std::numeric_limits<double>::quiet_NaN()
                : (v.negative ? -1 : 1) * std::numeric_limits<double>::infinity();
            return value;
        case ValueExpr::Kind::Name: {
            // A bare name as a value can only be a namespace. It is resolved before the type is
            // checked, so an unknown name is reported as such.
            const NamespaceDecl& ns = lookupNamespace(scope, v.text, v.location);
            if (kind != BuiltinKind::Any && kind != BuiltinKind::Namespace && kind != BuiltinKind::Object)
                refuse("namespace " + v.text);
            value.kind = ValueInfo::Kind::Namespace;
            // Only the URI is kept, so two namespace definitions with the same URI give equal
            // values.
            value.ns = { NamespaceRef::Kind::User, ns.uri, 0 };
            return value;
        }
        case ValueExpr::Kind::Number:
            break;
        }
        NumberLiteral n = parseNumber(v);
        // Used in the error text; the sign is held apart from the digits in the parsed value.
        std::string literal = (v.negative ? "-" : "") + v.text;
        // Decided by value, not by spelling: 1e3 is a valid int, 3000000000 fits uint but not int,
        // and 0.5 fits neither.
        auto fitsInt = [&] { return n.integral && n.integer >= INT32_MIN && n.integer <= INT32_MAX; };
        auto fitsUInt = [&] { return n.integral && n.integer >= 0 && n.integer <= int64_t(UINT32_MAX); };
        if (kind == BuiltinKind::Int) {
            if (!fitsInt())
                refuse(literal);
            value.kind = ValueInfo::Kind::Int;
            value.integer = n.integer;
        } else if (kind == BuiltinKind::UInt) {
            if (!fitsUInt())
                refuse(literal);
            value.kind = ValueInfo::Kind::UInt;
            value.integer = n.integer;
        } else if (kind == BuiltinKind::Number) {
            value.kind = ValueInfo::Kind::Double;
            value.number = n.value;
        } else if (kind == BuiltinKind::Any || kind == BuiltinKind::Object) {
            // An integer has no negative zero, so "-0" must be stored as a double to keep its
            // sign.
            bool negativeZero = n.value == 0 && std::signbit(n.value);
            if (negativeZero) {
                value.kind = ValueInfo::Kind::Double;
                value.number = n.value;
            } else if (fitsInt()) {
                // Takes the narrowest form that holds the value: 5 becomes an int, 3000000000 a
                // uint, and 1.5 or 5000000000 a double.
                value.kind = ValueInfo::Kind::Int;
                value.integer = n.integer;
            } else if (fitsUInt()) {
                value.kind = ValueInfo::Kind::UInt;
                value.integer = n.integer;
            } else {
                value.kind = ValueInfo::Kind::Double;
                value.number = n.value;
            }
        } else {
            refuse(literal);
        }
        return value;
    }

    // ---- Traits and method tables --------------------------------------------------------------

    NamespaceRef memberNamespace(const ClassInfo& cls, const Attributes& a, const Scope& scope) const
    {
        // Comes before the attributes are looked at: members of an interface belong to the
        // interface's namespace.
        if (cls.isInterface)
            return { NamespaceRef::Kind::Interface, cls.qualifiedName, 0 };
        // A named namespace stands in place of an access keyword, so the access is not consulted.
        if (!a.namespaceName.empty())
            return { NamespaceRef::Kind::User, lookupNamespace(scope, a.namespaceName, a.location).uri, 0 };
        switch (a.access) {
        case Access::Public:
            // Public members use the empty URI and not the class's package, so an override matches
            // its base member across packages.
            return { NamespaceRef::Kind::Public, "", 0 };
        case Access::Private:
            return cls.privateNamespace;
        case Access::Protected:
            // Static and instance members have separate protected namespaces, so equal names on
            // the two sides stay distinct.
            return a.isStatic ? cls.staticProtectedNamespace : cls.protectedNamespace;
        case Access::Internal:
        case Access::Unspecified:
            break;
        }
        // Reached for `internal` and for no attribute at all; both mean the package.
        return { NamespaceRef::Kind::PackageInternal, cls.package, 0 };
    }

    // A constructor would come out as a method, so callers must leave constructors out before
    // asking.
    static TraitInfo::Kind traitKind(FunctionKind kind)
    {
        return kind == FunctionKind::Getter ? TraitInfo::Kind::Getter
            : kind == FunctionKind::Setter  ? TraitInfo::Kind::Setter
                                            : TraitInfo::Kind::Method;
    }

    // Used to word errors; slots, constants and classes all read as "variable".
    static const char* kindName(TraitInfo::Kind kind)
    {
        switch (kind) {
        case TraitInfo::Kind::Getter:
            return "getter";
        case TraitInfo::Kind::Setter:
            return "setter";
        case TraitInfo::Kind::Method:
            return "method";
        default:
            return "variable";
        }
    }

    // Two definitions of one name in one trait list are allowed only as a getter and a setter.
    static void checkUnique(std::vector<TraitInfo>& traits, const TraitInfo& trait, const SourceLocation& where)
    {
        // Must run before the trait is added to the list, or it would be compared with itself. The
        // same name in another namespace is a different member, and two getters of one name fail
        // the pair test.
        for (const TraitInfo& other : traits) {
            if (other.name != trait.name || !(other.ns == trait.ns))
                continue;
            bool accessorPair = (other.kind == TraitInfo::Kind::Getter && trait.kind == TraitInfo::Kind::Setter)
                || (other.kind == TraitInfo::Kind::Setter && trait.kind == TraitInfo::Kind::Getter);
            if (!accessorPair)
                throw DeclarationError(
                    where, "'" + trait.name + "' is declared twice in " + describeNamespace(trait.ns));
        }
    }

    static bool isAccessor(TraitInfo::Kind kind)
    {
        return kind == TraitInfo::Kind::Getter || kind == TraitInfo::Kind::Setter;
    }

    // Numbers the entry as the VM's traits do: a method takes one entry, an accessor a pair (the
    // getter, then the setter) whichever of the two is declared first; the other of the pair fills
    // the pair's second entry, in this class or in a subclass. Entries below `inherited` come from
    // the base table; with `inherits` false (the class object's side) they are never overridden.
    void addToTable(
        std::vector<DispatchEntry>& table, size_t inherited, TraitInfo& trait, const FunctionDecl& f, bool inherits)
    {
        for (uint32_t i = 0; i < table.size(); ++i) {
            DispatchEntry& entry = table[i];
            bool fromBase = i < inherited;
            // A protected member is named in its declaring class's protected namespace; a subclass
            // names its override in its own, which the VM binds to the base's entry.
            bool inheritedProtected = fromBase && entry.ns.kind == NamespaceRef::Kind::Protected
                && trait.ns.kind == NamespaceRef::Kind::Protected;
            // Matches by name and namespace, with the protected exception above. A private member
            // of a subclass therefore never takes over a base entry, as each class has its own
            // private namespace.
            if (entry.name != trait.name || !(entry.ns == trait.ns || inheritedProtected))
                continue;
            // A static method that shares its name with a member of Class gets an entry of its
            // own.
            if (fromBase && !inherits)
                continue;
            // A method can neither replace an accessor nor be replaced by one. A getter that meets
            // the setter of its name goes on, since its own half is the neighbouring entry.
            if (entry.kind != trait.kind) {
                if (trait.kind == TraitInfo::Kind::Method || entry.kind == TraitInfo::Kind::Method)
                    throw DeclarationError(
                        f.location, "'" + trait.name + "' is a " + kindName(entry.kind) + " in the base class");
                continue; // the other entry of the accessor pair
            }
            if (entry.empty) {
                // The second half of a pair whose other accessor was declared first.
                if (f.attributes.isOverride)
                    throw DeclarationError(
                        f.location, "'" + trait.name + "' is marked override but no base class declares it");
                entry = { trait.name, trait.ns, trait.kind, trait.method, trait.isFinal, false };
                trait.dispatchIndex = i;
                return;
            }
            // Within one class checkUnique() has already refused duplicates, so a filled entry of
            // the same kind comes from a base.
            if (!f.attributes.isOverride)
                throw DeclarationError(f.location,
                    "'" + trait.name + "' overrides a base " + kindName(entry.kind) + " and needs 'override'");
            if (entry.isFinal)
                throw DeclarationError(f.location, "'" + trait.name + "' overrides a final " + kindName(entry.kind));
            // Only the method and the final mark change. The index stays the same, so a call
            // through the base's entry reaches the override, and the entry keeps the base's
            // namespace.
            entry.method = trait.method;
            entry.isFinal = trait.isFinal;
            trait.dispatchIndex = i;
            return;
        }
        // No entry matched, so there is nothing to override; this catches a misspelt name or a
        // different namespace.
        if (f.attributes.isOverride)
            throw DeclarationError(f.location, "'" + trait.name + "' is marked override but no base class declares it");
        if (!isAccessor(trait.kind)) {
            trait.dispatchIndex = static_cast<uint32_t>(table.size());
            table.push_back({ trait.name, trait.ns, trait.kind, trait.method, trait.isFinal, false });
            return;
        }
        // The pair is reserved at once, with the undeclared half marked empty. With five entries
        // in the table, a setter declared first gets index 6 and leaves an empty getter at 5,
        // which a later getter fills.
        uint32_t pair = static_cast<uint32_t>(table.size());
        bool isGetter = trait.kind == TraitInfo::Kind::Getter;
        DispatchEntry getter { trait.name, trait.ns, TraitInfo::Kind::Getter, 0, false, true };
        DispatchEntry setter { trait.name, trait.ns, TraitInfo::Kind::Setter, 0, false, true };
        (isGetter ? getter : setter) = { trait.name, trait.ns, trait.kind, trait.method, trait.isFinal, false };
        table.push_back(getter);
        table.push_back(setter);
        trait.dispatchIndex = isGetter ? pair : pair + 1;
    }

    void buildInstanceSide(ClassInfo& cls)
    {
        // A class may be reached early, through one of its subclasses; building it again would add
        // its traits a second time.
        if (m_instanceDone.contains(&cls))
            return;
        if (cls.base) {
            // The base must be complete before its table is copied. The copy puts inherited
            // entries at the same indices, so an index valid for the base is valid for every
            // subclass.
            buildInstanceSide(const_cast<ClassInfo&>(*cls.base));
            cls.instanceTable = cls.base->instanceTable;
            cls.instanceSlotCount = cls.base->instanceSlotCount;
        }
        // Entries below this mark come from the base; addToTable() needs it to tell an override
        // from a member of the same class.
        size_t inherited = cls.instanceTable.size();
        const auto& [definition, decl] = m_classDecls.at(&cls);
        Scope scope = scopeOf(*definition, cls.script);
        for (const ClassMember& member : decl->members) {
            if (const VariableDecl* v = std::get_if<VariableDecl>(&member)) {
                if (v->attributes.isStatic)
                    continue;
                TraitInfo trait = slotTrait(cls, *v, scope);
                // Slot ids start at 1 and continue the base's: after a base with three slots the
                // first own slot is 4.
                trait.slotId = ++cls.instanceSlotCount;
                checkUnique(cls.instanceTraits, trait, v->location);
                cls.instanceTraits.push_back(std::move(trait));
                continue;
            }
            const FunctionDecl* f = std::get_if<FunctionDecl>(&member);
            if (!f || f->kind == FunctionKind::Constructor || f->attributes.isStatic)
                continue;
            TraitInfo trait = methodTrait(cls, *f, scope);
            checkUnique(cls.instanceTraits, trait, f->location);
            // Before the trait is stored, because this sets its dispatch index. Interfaces keep
            // traits only, which checkInterfacesImplemented() reads, and have no table.
            if (!cls.isInterface)
                addToTable(cls.instanceTable, inherited, trait, *f, true);
            cls.instanceTraits.push_back(std::move(trait));
        }
        m_instanceDone.insert(&cls);
    }

    void buildClassSide(ClassInfo& cls)
    {
        // A class object is an instance of Class, so its table starts with the members of Class.
        // Where no Class is defined, the table starts empty.
        if (const DefinitionRef* classClass = lookupPublic("Class"); classClass && classClass->cls)
            cls.classTable = classClass->cls->instanceTable;
        size_t inherited = cls.classTable.size();
        const auto& [definition, decl] = m_classDecls.at(&cls);
        Scope scope = scopeOf(*definition, cls.script);
        // Static slots are not inherited, so each class counts its own from 1.
        uint32_t slots = 0;
        for (const ClassMember& member : decl->members) {
            if (const VariableDecl* v = std::get_if<VariableDecl>(&member)) {
                if (!v->attributes.isStatic)
                    continue;
                TraitInfo trait = slotTrait(cls, *v, scope);
                trait.slotId = ++slots;
                checkUnique(cls.classTraits, trait, v->location);
                cls.classTraits.push_back(std::move(trait));
                continue;
            }
            const FunctionDecl* f = std::get_if<FunctionDecl>(&member);
            if (!f || f->kind == FunctionKind::Constructor || !f->attributes.isStatic)
                continue;
            if (f->attributes.isOverride)
                throw DeclarationError(f->attributes.location, "static methods do not override");
            TraitInfo trait = methodTrait(cls, *f, scope);
            checkUnique(cls.classTraits, trait, f->location);
            // The last argument keeps the entries copied from Class from being overridden.
            addToTable(cls.classTable, inherited, trait, *f, false);
            cls.classTraits.push_back(std::move(trait));
        }
    }

    // Looks in the public package directly, regardless of scope and imports, for the classes the
    // builder itself depends on.
    const DefinitionRef* lookupPublic(const std::string& name) const
    {
        auto found = m_packageDefinitions.find({ "", name });
        return found == m_packageDefinitions.end() ? nullptr : &found->second;
    }

    TraitInfo methodTrait(const ClassInfo& cls, const FunctionDecl& f, const Scope& scope) const
    {
        TraitInfo trait;
        trait.kind = traitKind(f.kind);
        trait.name = f.name;
        trait.ns = memberNamespace(cls, f.attributes, scope);
        // Requires that assignMethods() has run; at() throws for a function that was never given
        // an id.
        trait.method = m_functionMethods.at(&f);
        trait.isFinal = f.attributes.isFinal;
        trait.isOverride = f.attributes.isOverride;
        trait.metadata = withoutDirectives(f.metadata);
        return trait;
    }

    // Leaves the slot id to the caller, because the two sides of a class count their slots
    // separately.
    TraitInfo slotTrait(const ClassInfo& cls, const VariableDecl& v, const Scope& scope) const
    {
        const Attributes& a = v.attributes;
        if (a.isNative || a.isOverride || a.isFinal || a.isDynamic)
            throw DeclarationError(a.location, "variables take no 'native', 'override', 'final' or 'dynamic'");
        TraitInfo trait;
        trait.kind = v.isConst ? TraitInfo::Kind::Const : TraitInfo::Kind::Slot;
        trait.name = v.name;
        trait.ns = memberNamespace(cls, a, scope);
        fillSlot(trait, v, scope);
        return trait;
    }

    // Shared by class members and package variables. The type is resolved before the value that
    // must fit it, and a variable without a value keeps an empty one.
    void fillSlot(TraitInfo& trait, const VariableDecl& v, const Scope& scope) const
    {
        if (v.type)
            trait.type = resolveType(scope, *v.type, false);
        if (v.value)
            trait.value = resolveValue(scope, *v.value, trait.type);
        trait.metadata = withoutDirectives(v.metadata);
    }

    void buildScripts()
    {
        for (uint32_t s = 0; s < m_scripts.size(); ++s) {
            ScriptInfo& script = m_library.scripts[s];
            // Counted from 1 in each script. Classes, variables and namespaces take a slot, while
            // functions are method traits and take none.
            uint32_t slots = 0;
            for (const Definition& d : m_scripts[s].definitions) {
                Scope scope = scopeOf(d, s);
                TraitInfo trait;
                trait.ns = packageNamespace(d, s);
                if (const ClassDecl* decl = std::get_if<ClassDecl>(&d.body)) {
                    trait.kind = TraitInfo::Kind::Class;
                    trait.name = decl->name;
                    // The trait refers to the same record that the library owns.
                    trait.cls = &classOf(*decl);
                    trait.slotId = ++slots;
                    trait.metadata = withoutDirectives(decl->metadata);
                } else if (const FunctionDecl* f = std::get_if<FunctionDecl>(&d.body)) {
                    trait.kind = TraitInfo::Kind::Method;
                    trait.name = f->name;
                    trait.method = m_functionMethods.at(f);
                    trait.metadata = withoutDirectives(f->metadata);
                } else if (const VariableDecl* v = std::get_if<VariableDecl>(&d.body)) {
                    // The attributes of package variables are checked only here, unlike those of
                    // classes and functions, which the earlier stages check.
                    const Attributes& a = v->attributes;
                    if (a.isStatic || a.isNative || a.isOverride || a.isFinal || a.isDynamic || !a.namespaceName.empty()
                        || a.access == Access::Private || a.access == Access::Protected
                        || (d.filePrivate && a.access != Access::Unspecified))
                        throw DeclarationError(
                            a.location, "a package-level variable takes 'public' or 'internal' only");
                    trait.kind = v->isConst ? TraitInfo::Kind::Const : TraitInfo::Kind::Slot;
                    trait.name = v->name;
                    trait.slotId = ++slots;
                    fillSlot(trait, *v, scope);
                } else {
                    const NamespaceDecl& n = std::get<NamespaceDecl>(d.body);
                    const Attributes& a = n.attributes;
                    if (a.isStatic || a.isNative || a.isOverride || a.isFinal || a.isDynamic || !a.namespaceName.empty()
                        || a.access == Access::Private || a.access == Access::Protected)
                        throw DeclarationError(a.location, "a namespace definition takes 'public' or 'internal' only");
                    // A namespace definition becomes a constant whose value is the user namespace
                    // of its URI. Its type is the class Namespace if one is defined, and any type
                    // otherwise.
                    trait.kind = TraitInfo::Kind::Const;
                    trait.name = n.name;
                    trait.slotId = ++slots;
                    if (const DefinitionRef* namespaceClass = lookupPublic("Namespace");
                        namespaceClass && namespaceClass->cls)
                        trait.type = { TypeInfo::Kind::Class, namespaceClass->cls, {} };
                    trait.value = ValueInfo { .kind = ValueInfo::Kind::Namespace,
                        .integer = 0,
                        .number = 0,
                        .text = {},
                        .ns = { NamespaceRef::Kind::User, n.uri, 0 } };
                    trait.metadata = withoutDirectives(n.metadata);
                }
                script.traits.push_back(std::move(trait));
            }
        }
    }

    // The namespace of a definition's own name: the file's private one, or its package's public or
    // internal one.
    NamespaceRef packageNamespace(const Definition& d, uint32_t script) const
    {
        if (d.filePrivate)
            return *m_fileNamespace[script];
        bool isPublic = definitionAttributes(d).access == Access::Public;
        return { isPublic ? NamespaceRef::Kind::Public : NamespaceRef::Kind::PackageInternal, d.package, 0 };
    }

    // Every method of every interface that a class implements (through its own list, its bases'
    // lists and the interfaces those extend) must have a public implementation.
    void checkInterfacesImplemented(const ClassInfo& cls) const
    {
        if (cls.isInterface)
            return;
        // Starts from the class's own list. A base class of this library is checked by its own
        // call from run(), so its interfaces are not repeated here.
        std::vector<const ClassInfo*> pending(cls.interfaces.begin(), cls.interfaces.end());
        std::set<const ClassInfo*> seen;
        while (!pending.empty()) {
            const ClassInfo* interface = pending.back();
            pending.pop_back();
            // An interface can be reached along several paths; its members need checking only
            // once.
            if (!seen.insert(interface).second)
                continue;
            pending.insert(pending.end(), interface->interfaces.begin(), interface->interfaces.end());
            for (const TraitInfo& required : interface->instanceTraits) {
                if (!implements(cls, required)) {
                    throw DeclarationError(cls.location,
                        "'" + cls.name + "' does not implement " + kindName(required.kind) + " '" + required.name
                            + "' of interface '" + interface->name + "'");
                }
            }
        }
    }

    // Walks up the bases, so an inherited member satisfies the interface. A match takes the same
    // name and kind in a public namespace, since the interface's own namespace differs from that
    // of the implementing member. A property with both accessors needs both.
    static bool implements(const ClassInfo& cls, const TraitInfo& required)
    {
        for (const ClassInfo* c = &cls; c; c = c->base) {
            for (const TraitInfo& trait : c->instanceTraits) {
                if (trait.name == required.name && trait.kind == required.kind
                    && trait.ns.kind == NamespaceRef::Kind::Public)
                    return true;
            }
        }
        return false;
    }

    const std::vector<ScriptFile>& m_scripts;
    Library m_library;
    std::vector<std::unique_ptr<ClassInfo>> m_owned;
    // Keyed by package and plain name. Holds the definitions of used libraries too, as far as this
    // library does not define the same name.
    std::map<std::pair<std::string, std::string>, DefinitionRef> m_packageDefinitions;
    std::vector<std::map<std::string, DefinitionRef>> m_filePrivate;
    // By script; empty for a script without file-private definitions.
    std::vector<std::optional<NamespaceRef>> m_fileNamespace;
    uint32_t m_fileNamespaceCount = 0;
    std::map<uint32_t, uint32_t> m_roomFileNamespaceCounts; // by room: the file namespaces it has
    std::vector<uint32_t> m_scriptRooms; // by script: its room
    std::map<std::string, uint32_t> m_scriptStems; // a library built by rooms: first-file name -> script
    // Starts at 1, as 0 is what the namespaces that are not private carry.
    uint32_t m_nextPrivate = 1;
    // Holds this library's classes only; classes of used libraries have no entry, so code that
    // reads it must not be given one.
    std::map<ClassInfo*, std::pair<const Definition*, const ClassDecl*>> m_classDecls;
    std::unordered_map<const FunctionDecl*, uint32_t> m_functionMethods;
    // The three sets let the recursive stages visit each class once; classes of used libraries are
    // entered as done from the start.
    std::set<const ClassInfo*> m_depthDone;
    std::set<const ClassInfo*> m_depthVisiting;
    std::set<const ClassInfo*> m_instanceDone;
};

// Makes the C++ names of the methods unique, in method id order: the first keeps its name, later
// ones get a numeric suffix.
void uniquifyCppNames(Library& library)
{
    std::map<std::string, uint32_t> used; // name -> the room of its method
    for (MethodInfo& method : library.methods) {
        // Without rooms all methods count as room 0, so the clash between rooms cannot arise.
        uint32_t room = library.rooms.empty() ? 0 : library.scripts[method.script].room;
        std::string name = method.cppName;
        // The suffix search starts at 2 for each method: three methods called C_f become C_f,
        // C_f_2 and C_f_3. Each candidate is tested as well, so a method that is already called
        // C_f_2 is not duplicated.
        for (uint32_t n = 2; used.contains(name); ++n) {
            // A room's C++ names may not depend on the rooms before it.
            if (used[name] != room) {
                throw DeclarationError(method.location,
                    "the C++ name '" + name + "' of " + method.displayName + " is taken in room '"
                        + library.rooms[used[name]].name + "'");
            }
            name = method.cppName + "_" + std::to_string(n);
        }
        used.emplace(name, room);
        method.cppName = name;
    }
}

} // namespace

std::string TypeInfo::text() const
{
    switch (kind) {
    case Kind::Any:
        return "*";
    case Kind::Void:
        return "void";
    case Kind::Class:
        break;
    }
    // Reached only for the Class kind, which is the one that has a class to name. A parameterised
    // type reads like "Vector.<int>".
    std::string result = cls->qualifiedName;
    if (!parameters.empty())
        result += ".<" + parameters[0].text() + ">";
    return result;
}

// Words that cppIdentifier() must not return unchanged. The set is built on the first call and
// shared afterwards.
static const std::set<std::string>& cppKeywords()
{
    static const std::set<std::string> words { "alignas", "alignof", "and", "asm", "auto", "bool", "break", "case",
        "catch", "char", "class", "const", "constexpr", "continue", "default", "delete", "do", "double", "else", "enum",
        "explicit", "export", "extern", "false", "float", "for", "friend", "goto", "if", "inline", "int", "long",
        "mutable", "namespace", "new", "noexcept", "not", "nullptr", "operator", "or", "private", "protected", "public",
        "register", "return", "short", "signed", "sizeof", "static", "struct", "switch", "template", "this", "throw",
        "true", "try", "typedef", "typeid", "typename", "union", "unsigned", "using", "virtual", "void", "volatile",
        "while", "xor", "and_eq", "bitand", "bitor", "char8_t", "char16_t", "char32_t", "co_await", "co_return",
        "co_yield", "compl", "concept", "consteval", "constinit", "const_cast", "decltype", "dynamic_cast", "not_eq",
        "or_eq", "reinterpret_cast", "requires", "static_assert", "static_cast", "thread_local", "wchar_t", "xor_eq",
        // Names the standard headers define as macros.
        "assert", "errno", "offsetof", "stdin", "stdout", "stderr", "EOF", "NULL", "NAN", "INFINITY",
        // The byte-order macros of the C library's <endian.h>.
        "BIG_ENDIAN", "LITTLE_ENDIAN", "PDP_ENDIAN", "BYTE_ORDER" };
    return words;
}

// Different texts can give the same result: "a.b" and "a_b" both become "a_b", so callers that
// need unique names must check for clashes themselves. An empty text stays empty.
std::string cppIdentifier(std::string_view text)
{
    std::string out;
    for (char c : text)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
    // An identifier may not begin with a digit: "3d" becomes "_3d".
    if (!out.empty() && std::isdigit(static_cast<unsigned char>(out[0])))
        out.insert(out.begin(), '_');
    // Tested last, on the finished text, so "class" becomes "class_".
    if (cppKeywords().contains(out))
        out += '_';
    return out;
}

BuiltinKind builtinKind(const TypeInfo& type)
{
    switch (type.kind) {
    case TypeInfo::Kind::Any:
        return BuiltinKind::Any;
    case TypeInfo::Kind::Void:
        return BuiltinKind::Void;
    case TypeInfo::Kind::Class:
        break;
    }
    // The builtin types are plain classes of the public package. A class called int in another
    // package, an interface or a parameterised type is an ordinary class.
    if (!type.cls->package.empty() || !type.parameters.empty() || type.cls->isInterface)
        return BuiltinKind::OtherClass;
    static const std::map<std::string, BuiltinKind> builtins { { "int", BuiltinKind::Int },
        { "uint", BuiltinKind::UInt }, { "Number", BuiltinKind::Number }, { "Boolean", BuiltinKind::Boolean },
        { "String", BuiltinKind::String }, { "Namespace", BuiltinKind::Namespace }, { "Object", BuiltinKind::Object } };
    auto found = builtins.find(type.cls->name);
    return found == builtins.end() ? BuiltinKind::OtherClass : found->second;
}

// Words a namespace for error messages; the static and the instance protected namespace read the
// same, as the difference would not help the reader.
std::string describeNamespace(const NamespaceRef& ns)
{
    switch (ns.kind) {
    case NamespaceRef::Kind::Public:
        return ns.uri.empty() ? "the public namespace" : "package " + ns.uri;
    case NamespaceRef::Kind::PackageInternal:
        return "the internal namespace of package '" + ns.uri + "'";
    case NamespaceRef::Kind::Private:
        return "the private namespace of " + ns.uri;
    case NamespaceRef::Kind::Protected:
    case NamespaceRef::Kind::StaticProtected:
        return "the protected namespace of " + ns.uri;
    case NamespaceRef::Kind::User:
        return "namespace \"" + ns.uri + "\"";
    case NamespaceRef::Kind::Interface:
        return "interface " + ns.uri;
    }
    return ns.uri;
}

// Covers the modes "none" and "native" and both abstract ones. "override", "instance" and the
// empty mode belong to none of these groups.
bool ClassInfo::refusesConstruction() const
{
    return constructMode == "none" || constructMode == "native" || constructMode == "abstract"
        || constructMode == "abstract-restricted";
}

bool ClassInfo::checksConstruction() const { return constructMode == "check" || constructMode == "restricted-check"; }

// With pending natives the check counts as written only if [WrittenCheck] says so; without them it
// always does.
bool ClassInfo::hasWrittenCheck() const { return checksConstruction() && (!nativePending || checkWritten); }

bool ClassInfo::isRestricted() const
{
    return constructMode == "restricted-check" || constructMode == "abstract-restricted";
}

bool ClassInfo::isAbstract() const { return constructMode == "abstract" || constructMode == "abstract-restricted"; }

// True for a class with [native] metadata that names no C++ class object, and also for one that
// names it while its native side is pending.
bool ClassInfo::hasGeneratedClassObject() const
{
    return hasNativeDeclaration && !isInterface && (nativePending || nativeClassType.empty());
}

LibraryCounts Library::counts() const
{
    LibraryCounts c;
    c.scripts = static_cast<uint32_t>(scripts.size());
    c.classes = static_cast<uint32_t>(classes.size());
    // Interfaces are included in the number of classes as well; this counts them separately.
    for (const auto& cls : classes)
        c.interfaces += cls->isInterface ? 1 : 0;
    c.methods = static_cast<uint32_t>(methods.size());
    // Counts only classes that name a C++ class object; a pending class without one is left out.
    for (const auto& cls : classes)
        c.pendingNativeClasses += cls->nativePending && !cls->nativeClassType.empty() ? 1 : 0;
    for (const MethodInfo& m : methods) {
        c.nativeMethods += m.body == MethodBody::Native ? 1 : 0;
        c.compiledMethods += m.body == MethodBody::Compiled ? 1 : 0;
        // Pending methods are split by body and are part of the native and compiled totals too.
        c.pendingBodies += m.pending && m.body == MethodBody::Compiled ? 1 : 0;
        c.pendingNatives += m.pending && m.body == MethodBody::Native ? 1 : 0;
    }
    return c;
}

// Expects the qualified form, such as "a.b:C" or plain "C" for the public package, and searches
// this library only, not the ones it uses. The result stays owned by the library.
const ClassInfo* Library::findClass(const std::string& qualifiedName) const
{
    for (const auto& cls : classes) {
        if (cls->qualifiedName == qualifiedName)
            return cls.get();
    }
    return nullptr;
}

Library buildLibrary(const std::string& name, const std::vector<ScriptFile>& scripts,
    std::shared_ptr<const UsedLibrary> used, const std::vector<RoomInfo>& rooms)
{
    // The library keeps the shared pointer to the used library, whose classes its own bases and
    // types may point to, so these stay alive with it.
    Library library = Builder(name, scripts, std::move(used), rooms).run();
    // Needs the complete list of methods, because ids decide which method keeps the plain name.
    uniquifyCppNames(library);
    return library;
}

} // namespace tapestry::libgen
