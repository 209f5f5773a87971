// Compiled bodies of XML, XMLList and QName: their constructors and class initialisers, the XML
// settings functions, the small builtin-namespace methods and the public prototype functions that
// make the E4X methods visible to untyped code.

#include "generated/builtin/BuiltinLibrary/Ids/Object.h"
#include "generated/builtin/BuiltinLibrary/Ids/QName.h"
#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "generated/builtin/BuiltinLibrary/Ids/XMLList.h"
#include "generated/builtin/BuiltinLibrary/QName.h"
#include "generated/builtin/BuiltinLibrary/XML.h"
#include "generated/builtin/BuiltinLibrary/XMLList.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/builtins/QNameClass.h"
#include "runtime/vm/builtins/QNameObject.h"
#include "runtime/vm/builtins/XMLClass.h"
#include "runtime/vm/builtins/XMLListClass.h"
#include "runtime/vm/builtins/XMLListObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/StackAtoms.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotConversions.h"
#include "runtime/vm/support/AotFunctions.h"
#include "runtime/vm/support/AotObjects.h"
#include "runtime/vm/support/AotPropertyAccess.h"

#include <algorithm>
#include <initializer_list>
#include <span>

namespace mvmplus::builtin::compiled {

namespace {

// What a class initialiser of these classes does with its prototype: stores functions closing over
// the class object, then makes the prototype's properties not enumerable.
class XmlPrototypeFunctions {
public:
    // The frame is built once from `env` and stays alive as long as this object, so the property
    // sets and the final call all run under the same frame. A class initialiser therefore keeps
    // one instance on its stack until its work is done.
    XmlPrototypeFunctions(ClassClosure* cls, MethodEnv* env)
        : m_env(env)
        , m_frame(env->core(), env)
        , m_class(cls)
    {
    }

    // A new function of `methodId` stored under the public `name` of `target`.
    void store(Atom target, uint32_t methodId, const char* name)
    {
        // The new function's scope holds one object, the class object. `scopeTypes` and `values`
        // run in parallel, the first giving the traits of the entry and the second its value, so
        // they have to stay the same length and in the same order.
        Traits* scopeTypes[1] = { m_class->traits() };
        const Atom values[1] = { m_class->toAtom() };
        Atom function = aotNewFunction(m_env, methodId, scopeTypes, 0, 1, values)->toAtom();
        Multiname property = publicName(m_env, name);
        // The function goes in through an ordinary property set, which is why `target` may be the
        // class object as well as the prototype. XML_classInit relies on this for its settings
        // functions.
        aotSetProperty(&m_frame, &property, target, function);
    }
    // Reads the prototype from the class again for each function, so no copy is kept here that
    // could differ from what the class holds.
    void storeOnPrototype(uint32_t methodId, const char* name) { store(prototype(), methodId, name); }

    // Object._dontEnumPrototype(prototype).
    void dontEnumPrototype()
    {
        // The helper is declared on the Object class, so its name is resolved against that class's
        // traits and the class object is the receiver. The prototype travels as the argument in
        // `argv[1]`.
        BaseObject* objectClass = m_env->toplevel()->objectClass();
        Multiname dontEnum = declaredName(m_env->core(), objectClass->traits(), "_dontEnumPrototype");
        Atom argv[2] = { objectClass->toAtom(), prototype() };
        aotCallProperty(&m_frame, &dontEnum, 2, argv);
    }

private:
    // A class without a prototype gives the typed null atom, because calling `toAtom` needs an
    // object to call it on.
    Atom prototype() const
    {
        BaseObject* prototype = m_class->prototype();
        return prototype ? prototype->toAtom() : nullObjectAtom;
    }

    // Supplies the toplevel for finding the Object class and the environment in which the new
    // functions are created.
    MethodEnv* m_env;
    // Shared by `store` and `dontEnumPrototype`; it needs no set-up in either of them.
    MethodFrame m_frame;
    // Has two uses: it is the scope value captured by the stored functions, and the source of the
    // prototype they are stored on.
    ClassClosure* m_class;
};

// The public prototype functions of XML and XMLList: the same names for both classes, in the order
// they are stored.
#define MVMPLUS_FOR_EACH_XML_PROTOTYPE_FUNCTION(V)                                                                     \
    V(hasOwnProperty)                                                                                                  \
    V(propertyIsEnumerable)                                                                                            \
    V(toString)                                                                                                        \
    V(addNamespace)                                                                                                    \
    V(appendChild)                                                                                                     \
    V(attribute)                                                                                                       \
    V(attributes)                                                                                                      \
    V(child)                                                                                                           \
    V(childIndex)                                                                                                      \
    V(children)                                                                                                        \
    V(comments)                                                                                                        \
    V(contains)                                                                                                        \
    V(copy)                                                                                                            \
    V(descendants)                                                                                                     \
    V(elements)                                                                                                        \
    V(hasComplexContent)                                                                                               \
    V(hasSimpleContent)                                                                                                \
    V(inScopeNamespaces)                                                                                               \
    V(insertChildAfter)                                                                                                \
    V(insertChildBefore)                                                                                               \
    V(length)                                                                                                          \
    V(localName)                                                                                                       \
    V(name)                                                                                                            \
    V(namespace)                                                                                                       \
    V(namespaceDeclarations)                                                                                           \
    V(nodeKind)                                                                                                        \
    V(normalize)                                                                                                       \
    V(parent)                                                                                                          \
    V(processingInstructions)                                                                                          \
    V(prependChild)                                                                                                    \
    V(removeNamespace)                                                                                                 \
    V(replace)                                                                                                         \
    V(setChildren)                                                                                                     \
    V(setLocalName)                                                                                                    \
    V(setName)                                                                                                         \
    V(setNamespace)                                                                                                    \
    V(text)                                                                                                            \
    V(toXMLString)                                                                                                     \
    V(toJSON)

// Pairs a compiled function with the property name it is published under. `name` points at a
// string literal made by the macros below, so it stays valid for the whole run and nobody has to
// free it.
struct PrototypeFunction {
    uint32_t methodId;
    const char* name;
};
// The macro builds the id and the name from one word: `copy` becomes `{
// MethodId::XML_classInit_prototype_copy, "copy" }`. A misspelt name therefore fails to compile
// instead of publishing a function under the wrong property.
const PrototypeFunction xmlPrototypeFunctions[] = {
#define MVMPLUS_XML_PROTOTYPE_FUNCTION(name) { MethodId::XML_classInit_prototype_##name, #name },
    MVMPLUS_FOR_EACH_XML_PROTOTYPE_FUNCTION(MVMPLUS_XML_PROTOTYPE_FUNCTION)
#undef MVMPLUS_XML_PROTOTYPE_FUNCTION
};
// Expanded from the same list as the XML table, so `copy` becomes `{
// MethodId::XMLList_classInit_prototype_copy, "copy" }`. A name added to the list has to have a
// method id for both classes, or one of the two tables will not compile.
const PrototypeFunction xmlListPrototypeFunctions[] = {
#define MVMPLUS_XMLLIST_PROTOTYPE_FUNCTION(name) { MethodId::XMLList_classInit_prototype_##name, #name },
    MVMPLUS_FOR_EACH_XML_PROTOTYPE_FUNCTION(MVMPLUS_XMLLIST_PROTOTYPE_FUNCTION)
#undef MVMPLUS_XMLLIST_PROTOTYPE_FUNCTION
};

// Taking a span lets one loop serve both tables; the length comes from the array type, so a longer
// list needs no change here.
void storePrototypeFunctions(XmlPrototypeFunctions& functions, std::span<const PrototypeFunction> table)
{
    for (const PrototypeFunction& function : table)
        functions.storeOnPrototype(function.methodId, function.name);
}

// Lets a prototype function recognise the class's own prototype object before `forward` tries to
// coerce it to the class.
bool isClassPrototype(MethodEnv* env, uint32_t classNumber, Atom value)
{
    BaseObject* prototype = env->toplevel()->builtinClass(classNumber)->prototype();
    // Compares identity, not contents. The tag test comes first because `atomObject` is meaningful
    // for an atom that holds an object; numbers, strings and the like answer false without being
    // unpacked.
    return atomIsObject(value) && atomObject(value) == prototype;
}

// Makes a string of `b` first and then appends it to `a`, so literal punctuation such as "::" can
// be joined to a runtime string.
String* concatLatin1(MvmCore* core, String* a, const char* b)
{
    return core->concatStringsOrNull(a, core->newStringLatin1(b));
}

// A prototype function's usual work: `this` coerced to the class (TypeError 1034 otherwise), then
// the builtin-namespace method of the same name called through the method table.
Atom forward(MethodEnv* env, uint32_t classNumber, uint32_t dispatchId, Atom self, std::initializer_list<Atom> args)
{
    Toplevel* toplevel = env->toplevel();
    // Coercion has to come before the method lookup: `dispatchId` is a position in this class's
    // method table and means nothing on an unrelated object. From here on the coerced atom is
    // used, both for the lookup and as the receiver.
    Atom receiver = toplevel->coerce(self, toplevel->builtinClass(classNumber)->ivtable()->traits());
    MethodFrame frame(env->core(), env);
    // The method is taken from the receiver's own table, so `classNumber` and `dispatchId` must
    // name the same class. Pairing ClassNumber::XML with an XMLList id would select an unrelated
    // entry.
    MethodEnv* method = aotMethodOfAtom(&frame, dispatchId, receiver);
    // Slot 0 is the receiver, which leaves room for three arguments. The longest lists passed in
    // this code have two, as in `insertChildAfter`; a function with more than three needs a larger
    // array.
    Atom argv[4] = { receiver };
    int32_t argc = 0;
    // The index is raised before the write, so slot 0 is kept. For `{ child1, child2 }` the values
    // land in slots 1 and 2 and `argc` ends at 2; for `{}` it stays 0.
    for (Atom arg : args)
        argv[++argc] = arg;
    // `argc` counts the arguments without the receiver, although the receiver is in `argv[0]`.
    return method->coerceEnter(argc, argv);
}

// Object's own method of a name applied to the prototype object.
Atom callObjectMethod(MethodEnv* env, uint32_t dispatchId, Atom self, Atom argument)
{
    // There is no coercion here, unlike in `forward`: callers have already established with
    // `isClassPrototype` that `self` is the prototype object, and the id belongs to Object's
    // methods.
    MethodFrame frame(env->core(), env);
    MethodEnv* method = aotMethodOfAtom(&frame, dispatchId, self);
    Atom argv[2] = { self, argument };
    // One argument is counted; the receiver in slot 0 is not.
    return method->coerceEnter(1, argv);
}

// The builtin-namespace method namespace of `this` called with exactly the arguments given, so that
// "no argument" stays distinguishable from a null prefix.
Atom applyNamespace(MethodEnv* env, uint32_t classNumber, Atom self, const Atom* rest, uint32_t restCount)
{
    // The method is found by its declared name when the call is made and not by a dispatch id, and
    // `self` is passed on without the coercion that `forward` does.
    MethodFrame frame(env->core(), env);
    Traits* traits = env->toplevel()->builtinClass(classNumber)->ivtable()->traits();
    Multiname name = declaredName(env->core(), traits, "namespace");
    // One slot more than the arguments, for the receiver. `restCount` is widened before the
    // addition, so where `size_t` is 64 bits the sum cannot wrap round to zero at the largest
    // 32-bit count.
    StackAtoms argv(env->core()->gc(), size_t(restCount) + 1);
    argv[0] = self;
    // With no arguments this copies nothing and the call carries the receiver alone. With one
    // prefix, `argv` is the receiver followed by that prefix, even when the prefix is null or
    // undefined.
    std::copy(rest, rest + restCount, argv.data() + 1);
    return aotCallProperty(&frame, &name, static_cast<int32_t>(restCount) + 1, argv.data());
}

// The public toJSON of the object, which its prototype defines.
Atom callPublicToJSON(MethodEnv* env, BaseObject* self, String* k)
{
    MethodFrame frame(env->core(), env);
    // Looked up by public name at call time, so the call goes to whatever function is stored under
    // `toJSON` then. After class initialisation that is the prototype function below that returns
    // the class name.
    Multiname name = publicName(env, "toJSON");
    // A null `k` is passed as the null string atom, so it keeps its string type and `stringAtom`
    // is not given a null pointer.
    Atom argv[2] = { self->toAtom(), k ? stringAtom(k) : nullStringAtom };
    return aotCallProperty(&frame, &name, 1, argv);
}

// The five XML settings as a new plain object, in their order.
Atom settingsObject(MethodEnv* env, bool ignoreComments, bool ignoreProcessingInstructions, bool ignoreWhitespace,
    bool prettyPrinting, int32_t prettyIndent)
{
    // Shared by the current and the default settings, which keeps the two results alike in
    // property names and types. XML_static_setSettings reads the same five names, so a result can
    // be handed back to it.
    MvmCore* core = env->core();
    MethodFrame frame(core, env);
    auto name = [&](const char* text) { return stringAtom(core->internConstantString(text)); };
    // A flat list of name and value in turn: even positions hold the names, odd positions the
    // values. A sixth setting would need two more words, the larger size here and the larger count
    // in the call below.
    Atom words[10] = { name("ignoreComments"), booleanAtom(ignoreComments), name("ignoreProcessingInstructions"),
        booleanAtom(ignoreProcessingInstructions), name("ignoreWhitespace"), booleanAtom(ignoreWhitespace),
        name("prettyPrinting"), booleanAtom(prettyPrinting), name("prettyIndent"), intAtom(core, prettyIndent) };
    return aotNewObject(&frame, 10, words)->toAtom();
}

// The cast is not checked; it relies on the class number XML being registered with an XMLClass
// object.
XMLClass* xmlClassOf(MethodEnv* env) { return static_cast<XMLClass*>(env->toplevel()->builtinClass(ClassNumber::XML)); }

} // namespace

// ---- XML ----

void XML_constructor(XMLObject*, Atom, MethodEnv*) { }

// The `length` slot is filled first, then the functions are stored, and the enumerability step
// comes last so that the prototype already carries all of its functions when it runs.
void XML_classInit(XMLClass* self, MethodEnv* env)
{
    // One is the number of arguments the constructor takes. The slot holds an atom, so the number
    // has to be tagged.
    self->m_slots.length = integerAtom(1);
    XmlPrototypeFunctions functions(self, env);
    // These three are stored on the class object itself, so scripts reach them as `XML.settings()`
    // and not through an instance. `dontEnumPrototype` is given the prototype, not the class
    // object they are on.
    functions.store(self->toAtom(), MethodId::XML_classInit_XML_settings, "settings");
    functions.store(self->toAtom(), MethodId::XML_classInit_XML_setSettings, "setSettings");
    functions.store(self->toAtom(), MethodId::XML_classInit_XML_defaultSettings, "defaultSettings");
    storePrototypeFunctions(functions, xmlPrototypeFunctions);
    functions.dontEnumPrototype();
}

// Builds a snapshot: the values are read from the class now, and changing the returned object has
// no effect on the settings until it is passed to XML_static_setSettings.
Atom XML_static_settings(XMLClass* self, MethodEnv* env)
{
    return settingsObject(env, native::XML_static_ignoreComments_get(self),
        native::XML_static_ignoreProcessingInstructions_get(self), native::XML_static_ignoreWhitespace_get(self),
        native::XML_static_prettyPrinting_get(self), native::XML_static_prettyIndent_get(self));
}

// Each setting present in `o` with a value of its type is taken (prettyIndent: any number, as
// ToInt32); other values are ignored. No object restores the defaults.
void XML_static_setSettings(XMLClass* self, Atom o, MethodEnv* env)
{
    // Null and undefined are treated alike, so both `setSettings()` with an undefined argument and
    // `setSettings(null)` reset everything. The values written here must stay equal to those in
    // XML_static_defaultSettings.
    if (atomIsNullOrUndefined(o)) {
        native::XML_static_ignoreComments_set(self, true);
        native::XML_static_ignoreProcessingInstructions_set(self, true);
        native::XML_static_ignoreWhitespace_set(self, true);
        native::XML_static_prettyPrinting_set(self, true);
        native::XML_static_prettyIndent_set(self, 2);
        return;
    }
    MvmCore* core = env->core();
    MethodFrame frame(core, env);
    // Returns whether the property exists and fills `value` if it does. When it returns false,
    // `value` still holds whatever was there before, so callers must test the result first.
    auto read = [&](const char* text, Atom& value) {
        Atom name = stringAtom(core->internConstantString(text));
        // The `in` test tells a missing property from one whose value is undefined, and it avoids
        // reading a property that is not there.
        if (!aotIn(&frame, name, o))
            return false;
        // Built from the same interned name that was tested above, in the public namespace of the
        // calling method's pool, which is where plain object properties live.
        Multiname property(env->method()->pool()->publicNamespace(), atomString(name));
        value = aotGetProperty(&frame, &property, o);
        return true;
    };
    // The four Boolean setters have the same signature, so a table and one loop cover them.
    // `prettyIndent` is handled apart because its setter takes an integer and its type test
    // differs.
    const struct {
        const char* name;
        void (*set)(XMLClass*, bool);
    } flags[] = {
        { "ignoreComments", native::XML_static_ignoreComments_set },
        { "ignoreProcessingInstructions", native::XML_static_ignoreProcessingInstructions_set },
        { "ignoreWhitespace", native::XML_static_ignoreWhitespace_set },
        { "prettyPrinting", native::XML_static_prettyPrinting_set },
    };
    // Reused by all the reads. A value left from an earlier setting is never looked at, because
    // `&&` stops when `read` returns false.
    Atom value = undefinedAtom;
    for (const auto& flag : flags) {
        // No conversion to Boolean takes place. Given `{ ignoreComments: 0, prettyPrinting: false
        // }`, the 0 is not a Boolean and leaves `ignoreComments` as it was, while `prettyPrinting`
        // is switched off. After the type test just two atoms are possible, so comparing with
        // `trueAtom` is enough.
        if (read(flag.name, value) && atomIsBoolean(value))
            flag.set(self, value == trueAtom);
    }
    // ToInt32 drops the fraction and wraps: 2.7 gives 2, NaN gives 0 and 4294967298 gives 2.
    // Negative numbers are passed on as they are. A numeric string such as "4" is not a number
    // atom and is ignored.
    if (read("prettyIndent", value) && atomIsNumber(value))
        native::XML_static_prettyIndent_set(self, atomToInt32(value));
}

// Constant values that do not depend on the current settings. They must match the reset branch of
// XML_static_setSettings, since passing this object there and passing null should leave the same
// state.
Atom XML_static_defaultSettings(XMLClass*, MethodEnv* env) { return settingsObject(env, true, true, true, true, 2); }

// A single XML value counts as a list of one, which lets scripts treat XML and XMLList alike; this
// never depends on the number of children.
int32_t XML_length(XMLObject*, MethodEnv*) { return 1; }

Atom XML_namespace_(XMLObject* self, Atom prefix, Atom*, uint32_t argc, MethodEnv*)
{
    // `argc` decides, not the value of `prefix`. A call with an explicit undefined or null still
    // counts as having a prefix, while a call without arguments passes a placeholder null and the
    // flag false.
    return argc > 0 ? native::XML__namespace(self, prefix, true) : native::XML__namespace(self, nullObjectAtom, false);
}

// Hands over to the public function of that name, so replacing `toJSON` on the prototype also
// changes what this method returns.
Atom XML_toJSON(XMLObject* self, String* k, MethodEnv* env) { return callPublicToJSON(env, self, k); }

// Returns the same object, not a copy and not a primitive value.
XMLObject* XML_valueOf(XMLObject* self, MethodEnv*) { return self; }

// The receiver is ignored and the class is taken from the environment, so the function gives the
// same result when it is detached from XML and called on its own.
Atom XML_classInit_XML_settings(Atom, MethodEnv* env) { return XML_static_settings(xmlClassOf(env), env); }

// `o` is passed through untouched; XML_static_setSettings does the null test and the type checks.
void XML_classInit_XML_setSettings(Atom, Atom o, MethodEnv* env) { XML_static_setSettings(xmlClassOf(env), o, env); }

Atom XML_classInit_XML_defaultSettings(Atom, MethodEnv* env)
{
    // The class is passed along to fit the signature; the callee does not use it.
    return XML_static_defaultSettings(xmlClassOf(env), env);
}

// ---- XMLList ----

void XMLList_constructor(XMLListObject*, Atom, MethodEnv*) { }

// Works like XML_classInit, except that the settings functions exist on XML alone and nothing is
// stored on this class object.
void XMLList_classInit(XMLListClass* self, MethodEnv* env)
{
    // As for XML, the one argument of the constructor.
    self->m_slots.length = integerAtom(1);
    XmlPrototypeFunctions functions(self, env);
    storePrototypeFunctions(functions, xmlListPrototypeFunctions);
    functions.dontEnumPrototype();
}

Atom XMLList_namespace_(XMLListObject* self, Atom prefix, Atom*, uint32_t argc, MethodEnv*)
{
    // Same rule as XML_namespace_: the argument count tells an omitted prefix from a null one, and
    // the native method learns of it through the last parameter.
    return argc > 0 ? native::XMLList__namespace(self, prefix, true)
                    : native::XMLList__namespace(self, nullObjectAtom, false);
}

// Goes through the public property as XML_toJSON does; the stored prototype function answers
// "XMLList".
Atom XMLList_toJSON(XMLListObject* self, String* k, MethodEnv* env) { return callPublicToJSON(env, self, k); }

// Returns the list itself, so changes made through the result show in the original.
XMLListObject* XMLList_valueOf(XMLListObject* self, MethodEnv*) { return self; }

// ---- XML's prototype functions ----

Atom XML_classInit_prototype_hasOwnProperty(Atom self, Atom P, MethodEnv* env)
{
    // The prototype object is answered by Object's method, before the coercion in `forward` is
    // reached. Testing after `forward` would be too late, as a failed coercion throws.
    if (isClassPrototype(env, ClassNumber::XML, self))
        return callObjectMethod(env, Dispatch::Object_hasOwnProperty, self, P);
    return forward(env, ClassNumber::XML, Dispatch::XML_hasOwnProperty, self, { P });
}

Atom XML_classInit_prototype_propertyIsEnumerable(Atom self, Atom P, MethodEnv* env)
{
    // Same split as in `hasOwnProperty`: Object's method for the prototype object, XML's for all
    // other receivers.
    if (isClassPrototype(env, ClassNumber::XML, self))
        return callObjectMethod(env, Dispatch::Object_propertyIsEnumerable, self, P);
    return forward(env, ClassNumber::XML, Dispatch::XML_propertyIsEnumerable, self, { P });
}

Atom XML_classInit_prototype_toString(Atom self, MethodEnv* env)
{
    // The prototype object has no XML content to print, so its text is the empty string and no
    // method is called.
    if (isClassPrototype(env, ClassNumber::XML, self))
        return stringAtom(env->core()->emptyString());
    return forward(env, ClassNumber::XML, Dispatch::XML_toString, self, {});
}

Atom XML_classInit_prototype_addNamespace(Atom self, Atom ns, MethodEnv* env)
{
    // Like most functions below, this has no special case for the prototype object, which then
    // goes through the same coercion as any other receiver. The argument is forwarded as it came;
    // checking it is left to the method called.
    return forward(env, ClassNumber::XML, Dispatch::XML_addNamespace, self, { ns });
}

Atom XML_classInit_prototype_appendChild(Atom self, Atom child, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_appendChild, self, { child });
}

Atom XML_classInit_prototype_attribute(Atom self, Atom arg, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_attribute, self, { arg });
}

Atom XML_classInit_prototype_attributes(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_attributes, self, {});
}

Atom XML_classInit_prototype_child(Atom self, Atom propertyName, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_child, self, { propertyName });
}

Atom XML_classInit_prototype_childIndex(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_childIndex, self, {});
}

Atom XML_classInit_prototype_children(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_children, self, {});
}

Atom XML_classInit_prototype_comments(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_comments, self, {});
}

Atom XML_classInit_prototype_contains(Atom self, Atom value, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_contains, self, { value });
}

Atom XML_classInit_prototype_copy(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_copy, self, {});
}

Atom XML_classInit_prototype_descendants(Atom self, Atom name, MethodEnv* env)
{
    // `name` is forwarded even if the caller left it out, so any default for it has to be in place
    // before this function runs; `forward` always counts it as one argument.
    return forward(env, ClassNumber::XML, Dispatch::XML_descendants, self, { name });
}

Atom XML_classInit_prototype_elements(Atom self, Atom name, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_elements, self, { name });
}

Atom XML_classInit_prototype_hasComplexContent(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_hasComplexContent, self, {});
}

Atom XML_classInit_prototype_hasSimpleContent(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_hasSimpleContent, self, {});
}

Atom XML_classInit_prototype_inScopeNamespaces(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_inScopeNamespaces, self, {});
}

Atom XML_classInit_prototype_insertChildAfter(Atom self, Atom child1, Atom child2, MethodEnv* env)
{
    // Order matters: `child1` becomes the first argument and `child2` the second, and the method
    // called receives them in those positions.
    return forward(env, ClassNumber::XML, Dispatch::XML_insertChildAfter, self, { child1, child2 });
}

Atom XML_classInit_prototype_insertChildBefore(Atom self, Atom child1, Atom child2, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_insertChildBefore, self, { child1, child2 });
}

Atom XML_classInit_prototype_length(Atom self, MethodEnv* env)
{
    // The count is returned as an atom here, whereas XML_length itself yields a plain `int32_t`;
    // the call through `coerceEnter` bridges the two.
    return forward(env, ClassNumber::XML, Dispatch::XML_length, self, {});
}

Atom XML_classInit_prototype_localName(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_localName, self, {});
}

Atom XML_classInit_prototype_name(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_name, self, {});
}

Atom XML_classInit_prototype_namespace(Atom self, Atom* rest, uint32_t restCount, MethodEnv* env)
{
    // Takes a rest list instead of a fixed parameter, because a fixed one would hide whether a
    // prefix was given. That is also why `forward`, with its fixed argument list, is not used.
    return applyNamespace(env, ClassNumber::XML, self, rest, restCount);
}

Atom XML_classInit_prototype_namespaceDeclarations(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_namespaceDeclarations, self, {});
}

Atom XML_classInit_prototype_nodeKind(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_nodeKind, self, {});
}

Atom XML_classInit_prototype_normalize(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_normalize, self, {});
}

Atom XML_classInit_prototype_parent(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_parent, self, {});
}

Atom XML_classInit_prototype_processingInstructions(Atom self, Atom name, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_processingInstructions, self, { name });
}

Atom XML_classInit_prototype_prependChild(Atom self, Atom value, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_prependChild, self, { value });
}

Atom XML_classInit_prototype_removeNamespace(Atom self, Atom ns, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_removeNamespace, self, { ns });
}

Atom XML_classInit_prototype_replace(Atom self, Atom propertyName, Atom value, MethodEnv* env)
{
    // Two arguments in the order name, then new value; `forward` puts them in slots 1 and 2.
    return forward(env, ClassNumber::XML, Dispatch::XML_replace, self, { propertyName, value });
}

Atom XML_classInit_prototype_setChildren(Atom self, Atom value, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_setChildren, self, { value });
}

Atom XML_classInit_prototype_setLocalName(Atom self, Atom name, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_setLocalName, self, { name });
}

Atom XML_classInit_prototype_setName(Atom self, Atom name, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_setName, self, { name });
}

Atom XML_classInit_prototype_setNamespace(Atom self, Atom ns, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_setNamespace, self, { ns });
}

Atom XML_classInit_prototype_text(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_text, self, {});
}

Atom XML_classInit_prototype_toXMLString(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XML, Dispatch::XML_toXMLString, self, {});
}

// Ignores both the receiver and the key, so any receiver is accepted without coercion and the
// result is the constant class name, not the markup.
Atom XML_classInit_prototype_toJSON(Atom, Atom, MethodEnv* env)
{
    return stringAtom(env->core()->internConstantString("XML"));
}

// ---- XMLList's prototype functions ----

Atom XMLList_classInit_prototype_hasOwnProperty(Atom self, Atom P, MethodEnv* env)
{
    // The test uses XMLList's own prototype. XML's prototype object is not matched here and goes
    // on to the coercion in `forward`.
    if (isClassPrototype(env, ClassNumber::XMLList, self))
        return callObjectMethod(env, Dispatch::Object_hasOwnProperty, self, P);
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_hasOwnProperty, self, { P });
}

Atom XMLList_classInit_prototype_propertyIsEnumerable(Atom self, Atom P, MethodEnv* env)
{
    // The prototype object gets Object's answer about its own stored functions; a list gets the
    // XMLList method.
    if (isClassPrototype(env, ClassNumber::XMLList, self))
        return callObjectMethod(env, Dispatch::Object_propertyIsEnumerable, self, P);
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_propertyIsEnumerable, self, { P });
}

Atom XMLList_classInit_prototype_toString(Atom self, MethodEnv* env)
{
    // As for XML, the prototype object prints as the empty string without being coerced to a list.
    if (isClassPrototype(env, ClassNumber::XMLList, self))
        return stringAtom(env->core()->emptyString());
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_toString, self, {});
}

Atom XMLList_classInit_prototype_addNamespace(Atom self, Atom ns, MethodEnv* env)
{
    // From here on the functions mirror those of XML. Class number and dispatch id change
    // together, because the id is a position in XMLList's method table and has to be used on a
    // receiver coerced to XMLList.
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_addNamespace, self, { ns });
}

Atom XMLList_classInit_prototype_appendChild(Atom self, Atom child, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_appendChild, self, { child });
}

Atom XMLList_classInit_prototype_attribute(Atom self, Atom arg, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_attribute, self, { arg });
}

Atom XMLList_classInit_prototype_attributes(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_attributes, self, {});
}

Atom XMLList_classInit_prototype_child(Atom self, Atom propertyName, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_child, self, { propertyName });
}

Atom XMLList_classInit_prototype_childIndex(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_childIndex, self, {});
}

Atom XMLList_classInit_prototype_children(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_children, self, {});
}

Atom XMLList_classInit_prototype_comments(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_comments, self, {});
}

Atom XMLList_classInit_prototype_contains(Atom self, Atom value, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_contains, self, { value });
}

Atom XMLList_classInit_prototype_copy(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_copy, self, {});
}

Atom XMLList_classInit_prototype_descendants(Atom self, Atom name, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_descendants, self, { name });
}

Atom XMLList_classInit_prototype_elements(Atom self, Atom name, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_elements, self, { name });
}

Atom XMLList_classInit_prototype_hasComplexContent(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_hasComplexContent, self, {});
}

Atom XMLList_classInit_prototype_hasSimpleContent(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_hasSimpleContent, self, {});
}

Atom XMLList_classInit_prototype_inScopeNamespaces(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_inScopeNamespaces, self, {});
}

Atom XMLList_classInit_prototype_insertChildAfter(Atom self, Atom child1, Atom child2, MethodEnv* env)
{
    // As for XML, `child1` and `child2` must keep this order.
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_insertChildAfter, self, { child1, child2 });
}

Atom XMLList_classInit_prototype_insertChildBefore(Atom self, Atom child1, Atom child2, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_insertChildBefore, self, { child1, child2 });
}

Atom XMLList_classInit_prototype_length(Atom self, MethodEnv* env)
{
    // Passes no arguments; the result comes from XMLList's own method, not from the constant one
    // used for a single XML value.
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_length, self, {});
}

Atom XMLList_classInit_prototype_localName(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_localName, self, {});
}

Atom XMLList_classInit_prototype_name(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_name, self, {});
}

Atom XMLList_classInit_prototype_namespace(Atom self, Atom* rest, uint32_t restCount, MethodEnv* env)
{
    // Passes the rest list with its count, so that XMLList_namespace_ can tell an omitted prefix
    // from a null one.
    return applyNamespace(env, ClassNumber::XMLList, self, rest, restCount);
}

Atom XMLList_classInit_prototype_namespaceDeclarations(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_namespaceDeclarations, self, {});
}

Atom XMLList_classInit_prototype_nodeKind(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_nodeKind, self, {});
}

Atom XMLList_classInit_prototype_normalize(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_normalize, self, {});
}

Atom XMLList_classInit_prototype_parent(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_parent, self, {});
}

Atom XMLList_classInit_prototype_processingInstructions(Atom self, Atom name, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_processingInstructions, self, { name });
}

Atom XMLList_classInit_prototype_prependChild(Atom self, Atom value, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_prependChild, self, { value });
}

Atom XMLList_classInit_prototype_removeNamespace(Atom self, Atom ns, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_removeNamespace, self, { ns });
}

Atom XMLList_classInit_prototype_replace(Atom self, Atom propertyName, Atom value, MethodEnv* env)
{
    // The name goes first and the new value second, as in the XML function.
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_replace, self, { propertyName, value });
}

Atom XMLList_classInit_prototype_setChildren(Atom self, Atom value, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_setChildren, self, { value });
}

Atom XMLList_classInit_prototype_setLocalName(Atom self, Atom name, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_setLocalName, self, { name });
}

Atom XMLList_classInit_prototype_setName(Atom self, Atom name, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_setName, self, { name });
}

Atom XMLList_classInit_prototype_setNamespace(Atom self, Atom ns, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_setNamespace, self, { ns });
}

Atom XMLList_classInit_prototype_text(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_text, self, {});
}

Atom XMLList_classInit_prototype_toXMLString(Atom self, MethodEnv* env)
{
    return forward(env, ClassNumber::XMLList, Dispatch::XMLList_toXMLString, self, {});
}

// Constant like its XML counterpart: neither the receiver nor the contents of the list are looked
// at.
Atom XMLList_classInit_prototype_toJSON(Atom, Atom, MethodEnv* env)
{
    return stringAtom(env->core()->internConstantString("XMLList"));
}

// ---- QName ----

// The class object's construct makes the value; the constructor body runs Object's, which does
// nothing.
void QName_constructor(QNameObject*, Atom, Atom, MethodEnv*) { }

// QName needs one function on its prototype, so it is stored directly and not through a table.
void QName_classInit(QNameClass* self, MethodEnv* env)
{
    // Two, for the two arguments that the constructor takes.
    self->m_slots.length = integerAtom(2);
    XmlPrototypeFunctions functions(self, env);
    functions.storeOnPrototype(MethodId::QName_classInit_prototype_toString, "toString");
    functions.dontEnumPrototype();
}

// Hands back the object itself; turning it into text is the job of QName_toString.
QNameObject* QName_valueOf(QNameObject* self, MethodEnv*) { return self; }

// "uri::localName"; "*::localName" for any namespace; the local name alone for an empty URI. A
// versioned namespace's marker (a last code unit in the private use area) is not printed.
String* QName_toString(QNameObject* self, MethodEnv* env)
{
    MvmCore* core = env->core();
    // Kept as an atom because null has a meaning of its own here: it stands for any namespace,
    // while an empty string stands for no namespace.
    Atom uri = native::QName_uri_get(self);
    String* localName = native::QName_localName_get(self);
    // Null has to be dealt with before `atomString` below, which expects an atom that holds a
    // string.
    if (atomIsNull(uri))
        return core->concatStringsOrNull(core->newStringLatin1("*::"), localName);
    String* text = atomString(uri);
    // The test keeps `length() - 1` from going below zero on an empty URI, as
    // `charCodeAtUnchecked` does no range check.
    if (!text->isEmpty()) {
        char16_t last = text->charCodeAtUnchecked(text->length() - 1);
        // At most one code unit is dropped, and the local name is never trimmed. A URI of "ab"
        // followed by U+E010 has length 3 and becomes "ab"; a URI of "ab" alone is left as it is.
        if (last >= 0xE000 && last <= 0xF8FF)
            text = text->substring(0, text->length() - 1);
    }
    // Tested after the trimming, so a URI made up of the marker alone also counts as empty and
    // prints without "::".
    if (text->isEmpty())
        return localName;
    // For the URI "ab" and the local name "item", the inner call gives "ab::" and the outer one
    // "ab::item".
    return core->concatStringsOrNull(concatLatin1(core, text, "::"), localName);
}

String* QName_classInit_prototype_toString(Atom self, MethodEnv* env)
{
    // The prototype object is answered first, so that the receiver check below does not reject it.
    if (isClassPrototype(env, ClassNumber::QName, self))
        return env->core()->emptyString();
    // No coercion is tried here, unlike in the XML functions: `asQName` gives null for a receiver
    // that is not a QName.
    BaseObject* qname = asQName(self);
    // The throw leaves the function, which the cast below depends on: past this point `qname` is
    // not null. The method name is passed as the detail for the error message.
    if (!qname)
        env->toplevel()->throwTypeError(kErrorIncompatibleReceiver, "QName.prototype.toString");
    // Calls the compiled body directly instead of going through the method table, so the format is
    // the same as that of the method on an instance.
    return QName_toString(static_cast<QNameObject*>(qname), env);
}

} // namespace mvmplus::builtin::compiled
