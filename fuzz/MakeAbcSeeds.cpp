// Writes the seed blocks of the ABC reader's fuzzer into a folder: small blocks made with the
// writer that reach every table, trait kind and check of the reader.
#include "tools/abc/AbcWriter.h"
#include "tools/abc/ReferenceStub.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace tapestry::abc;

namespace {

// Builds ABC blocks in memory and saves each as a file in the folder given as the only argument.
// Each builder has a writer of its own: it interns names and values in that writer's pool, adds
// the methods, classes, bodies and script that refer to them by index, and serializes last. An
// index means something only to the writer that gave it, so none may pass from one builder to the
// other. The class block stays in a variable of main because the reference stub is derived from
// its bytes.
void save(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Classes with slots of the builtin types, accessors, overrides, an interface, metadata and bodies.
std::vector<uint8_t> classesBlock()
{
    AbcWriter writer;
    ConstantPool& pool = writer.pool();
    NamespaceIndex ns = pool.internNamespace(NamespaceKind::Package, "");
    NamespaceIndex internal = pool.internNamespace(NamespaceKind::PackageInternal, "pkg");
    NamespaceIndex hidden = pool.newPrivateNamespace("hidden");
    NamespaceIndex versioned = pool.internNamespace(NamespaceKind::Package, "lib\xEE\x8A\x9E");
    NamespaceSetIndex set = pool.internNamespaceSet({ ns, internal, versioned });
    // Names made here all lie in the one package namespace; a trait that needs another namespace
    // interns its name directly.
    auto name = [&](const char* text) { return pool.internQName(ns, text); };
    std::vector<Trait> scriptTraits;
    // Adds a class with two fresh empty methods as initializers and one class constant, LIMIT, of
    // value 7, then records a class trait for the script. The trait goes into scriptTraits by
    // reference, so the order of the calls is the order of the script's traits.
    auto addClass = [&](const char* className, MultinameIndex base, uint8_t flags, std::vector<Trait> traits,
                        std::vector<MultinameIndex> interfaces = {}) {
        ClassDecl declaration { .name = name(className), .baseName = base, .flags = flags, .interfaces = interfaces };
        declaration.instanceInit = writer.addMethod({});
        declaration.instanceTraits = std::move(traits);
        declaration.classInit = writer.addMethod({});
        declaration.classTraits = { Trait::constant(name("LIMIT"), name("int"), pool.intValue(7)) };
        // The declaration is moved into the writer, so the next line interns className again
        // instead of reading the moved-from name.
        ClassIndex index = writer.addClass(std::move(declaration));
        scriptTraits.push_back(Trait::classTrait(name(className), index));
    };
    // Object comes first and has no base; the other builtins name it as theirs. The comparison
    // needs a std::string on one side, since two char pointers would compare addresses and not
    // text.
    for (const char* builtin : { "Object", "int", "uint", "Number", "String", "Boolean", "Namespace" })
        addClass(builtin, builtin == std::string("Object") ? MultinameIndex {} : name("Object"), 0, {});
    MetadataIndex metadata = writer.internMetadata("ExecPolicy", { { "OSR", "12" } });
    // One optional value for two parameters belongs to the last of them, so the String may be left
    // out and the int may not.
    MethodId run = writer.addMethod({ .paramTypes = { name("int"), name("String") },
        .returnType = name("Number"),
        .name = pool.internString("run"),
        .optionalValues = { pool.stringValue("text") } });
    Trait runTrait = Trait::method(name("run"), run);
    runTrait.metadata = { metadata };
    // The interface has no base, not even Object, and is added before Shape, which lists it.
    addClass("IShape", {}, InstanceFlag::Interface, { Trait::method(name("area"), writer.addMethod({})) });
    // Shape has the getter of size and Square below adds the setter, so the accessor pair is split
    // between a base class and its subclass. The slot secret is named in the private namespace,
    // unlike its neighbours.
    addClass("Shape", name("Object"), InstanceFlag::Sealed,
        { Trait::slot(name("x"), name("Number"), pool.doubleValue(1.5)), Trait::slot(name("n"), name("int"), {}, 3),
            Trait::slot(pool.internQName(hidden, "secret"), name("String")),
            Trait::getter(name("size"), writer.addMethod({ .returnType = name("uint") })),
            Trait::method(name("area"), writer.addMethod({})), runTrait },
        { name("IShape") });
    // Of the two members that Square shares with Shape, area is marked as an override and the
    // setter is not, since the base has just a getter. The last slot is named through a set of
    // three namespaces and typed as Vector applied to int.
    addClass("Square", name("Shape"), InstanceFlag::Final,
        { Trait::setter(name("size"), writer.addMethod({ .paramTypes = { name("uint") } })),
            Trait::method(name("area"), writer.addMethod({}), TraitAttribute::Override),
            Trait::slot(pool.internMultiname("v", set), pool.internTypeName(name("Vector"), name("int"))) });
    // The method asks for an activation object, whose slots come from the traits of its body: here
    // the int local with value 5.
    MethodId withActivation = writer.addMethod({ .flags = MethodFlag::NeedActivation });
    scriptTraits.push_back(Trait::method(name("main"), withActivation));
    // The code is two bytes long, so the exception range 0 to 1 covers the first byte and the
    // handler's target 1 is the second, both inside the code.
    writer.addBody({ .method = withActivation,
        .maxStack = 2,
        .localCount = 2,
        .maxScopeDepth = 1,
        .code = { 0xd0, 0x47 },
        .exceptions = { { .from = 0, .to = 1, .target = 1, .type = name("Object"), .variableName = name("e") } },
        .traits = { Trait::slot(name("local"), name("int"), pool.intValue(5)) } });
    // Three locals are the least that run can have: the receiver and its two parameters.
    writer.addBody({ .method = run, .maxStack = 1, .localCount = 3, .code = { 0x47 } });
    // This must follow every addClass call and the main trait, because scriptTraits is copied as
    // it stands at this point.
    writer.addScript({ .init = writer.addMethod({}), .traits = scriptTraits });
    return writer.serialize();
}

// Every constant kind and multiname form.
std::vector<uint8_t> constantsBlock()
{
    AbcWriter writer(kAbcVersion47_12);
    ConstantPool& pool = writer.pool();
    pool.internInt(-5);
    pool.internUInt(0xffffffffu);
    // Negative zero equals 0.0 in a comparison but has other bits, so it shows whether the sign
    // survives.
    pool.internDouble(-0.0);
    NamespaceIndex ns = pool.internNamespace(NamespaceKind::Namespace, "http://example");
    NamespaceIndex prot = pool.internNamespace(NamespaceKind::Protected, "p");
    NamespaceIndex stat = pool.internNamespace(NamespaceKind::StaticProtected, "s");
    NamespaceIndex expl = pool.internNamespace(NamespaceKind::Explicit, "e");
    NamespaceSetIndex set = pool.internNamespaceSet({ ns, prot, stat, expl });
    pool.internQName(ns, "q", true);
    pool.internMultiname("m", set, true);
    pool.internRTQName(pool.internString("r"), true);
    pool.internRTQNameL(true);
    pool.internMultinameL(set, true);
    // The inner Vector takes an empty index as its parameter and is itself the parameter of the
    // outer one, which gives a type name nested in a type name.
    pool.internTypeName(
        pool.internQName(ns, "Vector"), pool.internTypeName(pool.internQName(ns, "Vector"), MultinameIndex {}));
    writer.internMetadata("Meta", { { "", "keyless" }, { "k", "v" } });
    // A native method is declared without a body, so none is added for it.
    writer.addScript({ .init = writer.addMethod({ .flags = MethodFlag::Native }) });
    return writer.serialize();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 1;
    }
    std::string folder = argv[1];
    std::vector<uint8_t> classes = classesBlock();
    save(folder, "classes.abc", classes);
    save(folder, "constants.abc", constantsBlock());
    ReferenceStub stub = referenceStub(classes);
    // The braces build a byte vector from the stub's range, as save takes nothing else.
    save(folder, "stub.abc", { stub.begin(), stub.end() });
    save(folder, "empty.abc", AbcWriter().serialize());
    return 0;
}
