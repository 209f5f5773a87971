// Compiled bodies of describeType and its helpers (package mvmplus): the description tree of
// describeTypeJSON turned into XML, each element a copy of one of the package's template
// elements with its attributes set in order.

#include "generated/builtin/BuiltinLibrary/XML.h"
#include "generated/builtin/BuiltinLibraryScripts.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BuiltinTraits.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotConversions.h"
#include "runtime/vm/support/AotPropertyAccess.h"

#include <initializer_list>

namespace mvmplus::builtin::compiled {

namespace {

// USE_ITRAITS: describe the instance side of a class.
constexpr uint32_t kUseInstanceTraits = 0x0200;

// What the five functions share: property reads of the description, copies of the templates,
// attribute stores and appends.
class XmlBuilder {
public:
    // `global` is the package functions' receiver, the entry script's global object (its word may
    // come with the tag cleared).
    XmlBuilder(Atom global, MethodEnv* env)
        : m_env(env)
        , m_frame(env->core(), env)
        , m_core(env->core())
        , m_global(atomObject(global)->toAtom())
    {
    }

    // o.name (TypeError 1009 or 1010 for a null or undefined o).
    Atom get(Atom object, const char* name)
    {
        Multiname property = publicName(m_env, name);
        return aotGetProperty(&m_frame, &property, object);
    }

    // A fresh copy of a template constant of the package.
    XMLObject* copyOf(const char* constant)
    {
        // Looked up as the global's traits declare the constant, not by a public name as in get().
        Multiname name = declaredName(m_core, atomObject(m_global)->traits(), constant);
        Atom xml = aotGetProperty(&m_frame, &name, m_global);
        // A constant that reads as null or undefined raises here, before its atom is dereferenced
        // for the copy.
        if (atomIsNullOrUndefined(xml))
            aotThrowNullOrUndefined(m_env, xml);
        // Callers set attributes and append children on the result, so they must work on a copy:
        // writing to the constant itself would show up in every later description. The cast is
        // unchecked, so `constant` has to name a constant that holds XML.
        return native::XML_copy(static_cast<XMLObject*>(atomObject(xml)));
    }

    // e.@name = value.
    void setAttribute(XMLObject* element, const char* name, Atom value)
    {
        // The last argument makes this an attribute name, so the store goes to @name and not to a
        // child element.
        Multiname attribute(m_env->method()->pool()->publicNamespace(), m_core->internConstantString(name), true);
        aotSetProperty(&m_frame, &attribute, element->toAtom(), value);
    }
    void copyAttributes(XMLObject* element, Atom from, std::initializer_list<const char*> names)
    {
        // The order of the list is the order of the attributes. Each value is stored as it was
        // read, null included; a caller that wants an attribute left out has to test for that
        // itself, as mvmplus_finish does for uri.
        for (const char* name : names)
            setAttribute(element, name, get(from, name));
    }

    // Adds the element as the last child of x.
    void append(XMLObject* x, XMLObject* child)
    {
        // Only the parent is checked, since children come from copyOf, which does not return for a
        // missing template. A null parent raises the TypeError for null.
        if (!x)
            aotThrowNullOrUndefined(m_env, nullObjectAtom);
        native::XML_appendChild(x, child->toAtom());
    }

    // for each over a list: nothing for null or undefined.
    template <class Visit> void forEach(Atom list, Visit&& visit)
    {
        // Numbers, strings and other non-object values are skipped as well, so optional lists can
        // be passed without a test.
        if (!atomIsObject(list))
            return;
        BaseObject* object = atomObject(list);
        // Zero both starts the enumeration and ends it, so valid indexes are positive. The visitor
        // gets name and value; only mvmplus_describeParams uses the name.
        for (int32_t index = object->nextNameIndex(0); index > 0; index = object->nextNameIndex(index))
            visit(object->nextName(index), object->nextValue(index));
    }

    Atom string(const char* text) { return stringAtom(m_core->internConstantString(text)); }
    MethodFrame* frame() { return &m_frame; }
    MethodEnv* env() const { return m_env; }

private:
    MethodEnv* m_env;
    MethodFrame m_frame;
    MvmCore* m_core;
    // The constructor rebuilds this atom from the object pointer, so copyOf can use it as a
    // receiver even if the incoming word had lost its tag.
    Atom m_global;
};

// Coerces the list to Array. A result that is not an object becomes a null pointer, which
// mvmplus_describeMetadata treats as an empty list.
ArrayObject* asArrayList(XmlBuilder& builder, Atom list)
{
    MethodEnv* env = builder.env();
    Atom array = env->toplevel()->coerce(list, env->core()->builtinTraits().arrayTraits);
    return atomIsObject(array) ? static_cast<ArrayObject*>(atomObject(array)) : nullptr;
}

} // namespace

// Describes the value twice: with the flags as given for the root element, then with the instance
// flag added for the factory element, which becomes the root's last child. Both passes fill in
// their members through mvmplus_describeTraits.
XMLObject* mvmplus_describeType(Atom self, Atom value, uint32_t flags, MethodEnv* env)
{
    XmlBuilder builder(self, env);
    Atom o = native::mvmplus_describeTypeJSON(self, value, flags);
    XMLObject* x = builder.copyOf("typeXml");
    builder.setAttribute(x, "name", builder.get(o, "name"));
    // The bases must be present here, because reading the length of null raises, whereas
    // mvmplus_describeTraits skips a null list. Only entry 0 becomes @base; with three bases, all
    // three still appear later as extends elements. With none, @base is not set.
    Atom bases = builder.get(builder.get(o, "traits"), "bases");
    Atom count = builder.get(bases, "length");
    if (aotToBoolean(builder.frame(), count))
        builder.setAttribute(x, "base", builder.get(bases, "0"));
    builder.copyAttributes(x, o, { "isDynamic", "isFinal", "isStatic" });
    mvmplus_describeTraits(self, x, builder.get(o, "traits"), env);

    // A null answer means there is no instance side to describe, and the root is returned without
    // a factory.
    Atom instance = native::mvmplus_describeTypeJSON(self, value, flags | kUseInstanceTraits);
    if (atomIsNull(instance))
        return x;
    XMLObject* factory = builder.copyOf("factoryXml");
    // The factory gets the name as @type; the base and the three flags are set on the root only.
    builder.setAttribute(factory, "type", builder.get(instance, "name"));
    mvmplus_describeTraits(self, factory, builder.get(instance, "traits"), env);
    native::XML_appendChild(x, factory->toAtom());
    return x;
}

// Fills x, either the root or a factory, from a traits description. The order of the blocks is the
// order of the children: bases, interfaces, constructor, variables, accessors, methods, metadata.
// The object o itself must not be null, but the lists in it may be.
void mvmplus_describeTraits(Atom self, XMLObject* x, Atom o, MethodEnv* env)
{
    XmlBuilder builder(self, env);
    builder.forEach(builder.get(o, "bases"), [&](Atom, Atom base) {
        XMLObject* e = builder.copyOf("extendsXml");
        builder.setAttribute(e, "type", stringAtom(stringOf(env, base)));
        builder.append(x, e);
    });
    builder.forEach(builder.get(o, "interfaces"), [&](Atom, Atom interface) {
        XMLObject* e = builder.copyOf("implementsXml");
        builder.setAttribute(e, "type", stringAtom(stringOf(env, interface)));
        builder.append(x, e);
    });
    Atom constructor = builder.get(o, "constructor");
    // Null means no constructor element. An empty parameter list is not null, so it still gives an
    // element, just one without parameters.
    if (!atomIsNull(constructor)) {
        XMLObject* e = builder.copyOf("constructorXml");
        mvmplus_describeParams(self, e, constructor, env);
        builder.append(x, e);
    }
    builder.forEach(builder.get(o, "variables"), [&](Atom, Atom member) {
        // The access value only picks the template here: "readonly" gives a constant, anything
        // else a variable. It is not written as an attribute, unlike for accessors, which share
        // one template.
        bool constant = aotEquals(builder.frame(), builder.get(member, "access"), builder.string("readonly"));
        XMLObject* e = builder.copyOf(constant ? "constantXml" : "variableXml");
        builder.copyAttributes(e, member, { "name", "type" });
        mvmplus_finish(self, e, member, env);
        builder.append(x, e);
    });
    builder.forEach(builder.get(o, "accessors"), [&](Atom, Atom member) {
        XMLObject* e = builder.copyOf("accessorXml");
        builder.copyAttributes(e, member, { "name", "access", "type", "declaredBy" });
        mvmplus_finish(self, e, member, env);
        builder.append(x, e);
    });
    builder.forEach(builder.get(o, "methods"), [&](Atom, Atom member) {
        XMLObject* e = builder.copyOf("methodXml");
        builder.copyAttributes(e, member, { "name", "declaredBy", "returnType" });
        // Parameters are added before mvmplus_finish runs, so they precede the method's metadata
        // among its children.
        mvmplus_describeParams(self, e, builder.get(member, "parameters"), env);
        mvmplus_finish(self, e, member, env);
        builder.append(x, e);
    });
    mvmplus_describeMetadata(self, x, asArrayList(builder, builder.get(o, "metadata")), env);
}

// The common end of variables, accessors and methods. It runs after their own attributes are
// copied, so uri is set after those.
void mvmplus_finish(Atom self, XMLObject* e, Atom i, MethodEnv* env)
{
    XmlBuilder builder(self, env);
    Atom uri = builder.get(i, "uri");
    // Without this test, a member with no uri would have the attribute set to null.
    if (!atomIsNull(uri))
        builder.setAttribute(e, "uri", uri);
    Atom metadata = builder.get(i, "metadata");
    if (!atomIsNull(metadata))
        mvmplus_describeMetadata(self, e, asArrayList(builder, metadata), env);
}

// Adds one metadata element per entry of the array, each holding its arguments as child elements
// in list order. A null array adds nothing.
void mvmplus_describeMetadata(Atom self, XMLObject* x, ArrayObject* a, MethodEnv* env)
{
    XmlBuilder builder(self, env);
    builder.forEach(a ? a->toAtom() : nullObjectAtom, [&](Atom, Atom md) {
        XMLObject* m = builder.copyOf("metadataXml");
        builder.setAttribute(m, "name", builder.get(md, "name"));
        builder.forEach(builder.get(md, "value"), [&](Atom, Atom arg) {
            XMLObject* e = builder.copyOf("argXml");
            builder.copyAttributes(e, arg, { "key", "value" });
            native::XML_appendChild(m, e->toAtom());
        });
        // Attached once its arguments are in place.
        builder.append(x, m);
    });
}

// Serves both constructors and methods; a null list adds no elements.
void mvmplus_describeParams(Atom self, XMLObject* x, Atom parameters, MethodEnv* env)
{
    XmlBuilder builder(self, env);
    builder.forEach(parameters, [&](Atom k, Atom p) {
        XMLObject* e = builder.copyOf("parameterXml");
        // The enumeration names are positions counted from 0 while @index counts from 1, so the
        // first parameter, named 0, gets index 1.
        double index = aotToNumber(builder.frame(), k) + 1;
        builder.setAttribute(e, "index", aotDoubleToAtom(env->core(), index));
        builder.copyAttributes(e, p, { "type", "optional" });
        builder.append(x, e);
    });
}

} // namespace mvmplus::builtin::compiled
