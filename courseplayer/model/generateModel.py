#!/usr/bin/env python3
"""Writes the data model's declarations and compiled reading bodies from its field tables.

Usage: generateModel.py --out DIR TABLE.fields ...

The tables (*.fields) hold, per package, the data classes with their fields in declaration order,
the element-name maps and the enumeration classes:

    package <qualified package name> [namespace <uri>]
                                        (namespace: every reading method of the package's classes makes
                                         <uri> its default XML namespace, so element names are looked
                                         up in it; attribute names stay in no namespace)
    class <Name> <Base> [hand]          ("hand": constructor and ParseXMLData are written by hand)
        <field> <type> <default> <source> <rule> [private|protected] [reader[:<name>]]
                                        (private: visible to the class's own methods only;
                                         protected: to subclasses too; else public; reader: the list is
                                         read by a private reader of the class, <name> if given, else
                                         ParseXML and the field's name with its first letter
                                         upper-case, or ParseXML for a list of the element's own
                                         children; a hand field's reader reads a list of its item
                                         class, or texts)
        <field> [private|protected]     (the table file's shared field of that name, below, with
                                         this class's access level)
        get <name> <type> [set]         (an accessor written by hand: its getter, and its setter)
        method <name> [<type>]          (a public method without arguments, written by hand, with no
                                         result or one of the type; an override where a base class
                                         declares it)
        const <NAME> <value>            (a static String constant)
        step <name>                     (a reading step written by hand, run at its place among the
                                         field readings: <Class>_step<name>(frame, self, xml))
    fields                              (fields shared by the file's classes: one rule per name)
        <field> <type> <default> <source> <rule>
    enum <Name>
        <CONSTANT> <value>
    map <Owner> <static field> fails|skips|<fallback class> [like <Owner> without <name> ...]
        <element name> <class>

Types: String, int, uint, Number, Boolean, Object, XML, a data class or Vector.<class>. Defaults:
empty, 0, -1, false, true, null, NaN. Sources: attribute:<name>, child:<name>, children:<name>,
own-children, own-text, own-name, -. Rules: text, int, uint, number, flag-true, flag-not-false,
object, list, mapped, text-list, own-text, own-name, first-text (the text content of the first
child named so; the field keeps its value without one), none (source -: a field that keeps its
declared value, set only by its users) and hand (source -: a field that the class's hand-written
steps or methods read; left out of the test cases). A map's unmapped name fails (TypeError 1007),
skips (one trace line names it and the list goes on without it) or constructs the fallback class.

Outputs under DIR: one declaration file per package (<package>.mw), the list of the model room's
generated scripts (model.scripts, which the library's manifest, courseplayer/bindings, takes: one
script per package in table order, a package after the packages of its classes' bases, and the root
class's package last, as the library's entry script) and
ModelBodies.cpp, the compiled bodies of every class and package script. With --test-cases FILE it
also writes the field cases of the tests: per class an element that sets every field, own and
inherited, from its attribute or child, with the values each field must then hold, and the values
it holds when read from an empty element and when constructed without one. A file whose content did
not change is not rewritten.
"""

import argparse
import copy
import os
import re
import sys

SCALARS = {"String", "int", "uint", "Number", "Boolean", "Object", "XML"}
RULES = {"text", "int", "uint", "number", "flag-true", "flag-not-false", "object", "list", "mapped",
         "text-list", "own-text", "own-name", "first-text", "none", "hand"}
# The C++ keywords: libgen names a slot whose name is one with a "_" after it.
CPP_KEYWORDS = set("""alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
char32_t class co_await co_return co_yield compl concept const const_cast consteval constexpr constinit continue
decltype default delete do double dynamic_cast else enum explicit export extern false float for friend goto if inline
int long mutable namespace new noexcept not not_eq nullptr operator or or_eq private protected public register
reinterpret_cast requires return short signed sizeof static static_assert static_cast struct switch template this
thread_local throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t while xor
xor_eq""".split())
DEFAULTS = {"empty": '""', "0": "0", "-1": "-1", "false": "false", "true": "true", "null": "null", "NaN": "NaN"}


ACCESS_LEVELS = ("private", "protected")
FIELD_OPTIONS = set(ACCESS_LEVELS) | {"reader"}


def access_of(options, where):
    levels = [option for option in options if option in ACCESS_LEVELS]
    if len(levels) > 1:
        fail(where, "a field has one access level")
    return levels[0] if levels else "public"


class Field:
    def __init__(self, name, type_, default, source, rule, where, options=()):
        self.name, self.type, self.default, self.source, self.rule = name, type_, default, source, rule
        self.where = where
        self.access = access_of(options, where)
        self.reader = None
        named = [option[len("reader:"):] for option in options if option.startswith("reader:")]
        if named:
            if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", named[-1]):
                fail(where, f"a reader's name is an identifier, not '{named[-1]}'")
            self.reader = named[-1]
        elif "reader" in options:
            self.reader = "ParseXML" if source == "own-children" else "ParseXML" + name[0].upper() + name[1:]


def field_of(words, where):
    if len(words) < 5 or any(option not in FIELD_OPTIONS and not option.startswith("reader:")
                             for option in words[5:]):
        fail(where, "expected: <field> <type> <default> <source> <rule> [private|protected] [reader[:<name>]]")
    return Field(*words[:5], where, words[5:])


def shared_field_of(shared, words, where):
    """A class's use of a shared field, with the class's own access level."""
    field = shared.get(words[0])
    if field is None:
        fail(where, f"no shared field {words[0]} in this file")
    if len(words) > 2 or (len(words) == 2 and words[1] not in ACCESS_LEVELS):
        fail(where, "expected: <field> [private|protected]")
    if field.access != "public":
        fail(field.where, "a shared field takes its access level where a class names it")
    used = copy.copy(field)
    used.access = access_of(words[1:], where)
    return used


class Step:
    def __init__(self, name):
        self.name = name


class ModelClass:
    def __init__(self, name, base, package, hand, where):
        self.name, self.base, self.package, self.hand, self.where = name, base, package, hand, where
        self.xmlns = None
        self.fields = []
        self.reads = []  # the fields and hand-written steps in reading order
        self.methods = []
        self.accessors = []  # (name, type, has setter)
        self.constants = []
        self.enum = False
        self.map = None


class ClassMap:
    def __init__(self, owner, slot, fallback, where):
        self.owner, self.slot, self.fallback, self.where = owner, slot, fallback, where
        self.entries = []
        self.like = None
        self.without = []
        self.skips = False  # an unmapped name is traced and left out instead of failing


def fail(where, message):
    sys.exit(f"{where}: {message}")


def read_tables(paths):
    classes, maps, packages = {}, [], []
    namespaces = {}
    for path in paths:
        package, current = None, None
        shared = {}  # the file's shared fields by name
        with open(path, encoding="utf-8") as lines:
            for number, line in enumerate(lines, 1):
                where = f"{path}:{number}"
                text = line.split("#", 1)[0].rstrip()
                if not text.strip():
                    continue
                words = text.split()
                if not line[0].isspace():
                    current = None
                    if words[0] == "package" and len(words) in (2, 4):
                        if len(words) == 4 and words[2] != "namespace":
                            fail(where, "expected: package <name> [namespace <uri>]")
                        package = words[1]
                        if len(words) == 4:
                            namespaces[package] = words[3]
                        if package not in packages:
                            packages.append(package)
                    elif words[0] in ("class", "enum"):
                        if package is None:
                            fail(where, "a class before its package")
                        name = words[1]
                        if name in classes:
                            fail(where, f"class {name} declared twice")
                        if words[0] == "class":
                            if len(words) not in (3, 4) or (len(words) == 4 and words[3] != "hand"):
                                fail(where, "expected: class <Name> <Base> [hand]")
                            current = ModelClass(name, words[2], package, len(words) == 4, where)
                            current.xmlns = namespaces.get(package)
                        else:
                            current = ModelClass(name, "Object", package, False, where)
                            current.enum = True
                        classes[name] = current
                    elif words == ["fields"]:
                        current = shared
                    elif words[0] == "map":
                        if len(words) < 4:
                            fail(where, "expected: map <Owner> <field> fails|skips|<fallback>")
                        current = ClassMap(words[1], words[2], None if words[3] in ("fails", "skips") else words[3],
                                           where)
                        current.skips = words[3] == "skips"
                        rest = words[4:]
                        if rest:
                            if rest[0] != "like" or len(rest) < 2 or (len(rest) > 2 and rest[2] != "without"):
                                fail(where, "expected: like <Owner> [without <name> ...]")
                            current.like, current.without = rest[1], rest[3:]
                        maps.append(current)
                    else:
                        fail(where, f"unknown line '{words[0]}'")
                    continue
                if current is None:
                    fail(where, "an indented line outside a class, enum or map")
                if isinstance(current, dict):
                    if words[0] in current:
                        fail(where, f"shared field {words[0]} declared twice")
                    current[words[0]] = field_of(words, where)
                elif isinstance(current, ClassMap):
                    if len(words) != 2:
                        fail(where, "expected: <element name> <class>")
                    current.entries.append((words[0], words[1]))
                elif current.enum:
                    if len(words) != 2:
                        fail(where, "expected: <CONSTANT> <value>")
                    current.constants.append((words[0], words[1]))
                elif words[0] == "get":
                    if len(words) not in (3, 4) or (len(words) == 4 and words[3] != "set"):
                        fail(where, "expected: get <name> <type> [set]")
                    current.accessors.append((words[1], words[2], len(words) == 4))
                elif words[0] == "method":
                    if len(words) not in (2, 3):
                        fail(where, "expected: method <name> [<type>]")
                    current.methods.append((words[1], words[2] if len(words) == 3 else "void"))
                elif words[0] == "const":
                    if len(words) != 3:
                        fail(where, "expected: const <NAME> <value>")
                    current.constants.append((words[1], words[2]))
                elif words[0] == "step":
                    if len(words) != 2:
                        fail(where, "expected: step <name>")
                    current.reads.append(Step(words[1]))
                elif len(words) <= 2:
                    field = shared_field_of(shared, words, where)
                    current.fields.append(field)
                    current.reads.append(field)
                else:
                    current.fields.append(field_of(words, where))
                    current.reads.append(current.fields[-1])
    return classes, maps, packages


def item_type(type_):
    return type_[len("Vector.<"):-1] if type_.startswith("Vector.<") else None


def check(classes, maps):
    for cls in classes.values():
        if cls.base != "Object" and cls.base not in classes:
            fail(cls.where, f"unknown base {cls.base}")
        for field in cls.fields:
            kind = item_type(field.type) or field.type
            if kind not in SCALARS and kind not in classes:
                fail(field.where, f"unknown type {field.type}")
            if field.default not in DEFAULTS:
                fail(field.where, f"unknown default {field.default}")
            if field.rule not in RULES:
                fail(field.where, f"unknown rule {field.rule}")
            if field.reader and not item_type(field.type):
                fail(field.where, "only a list has a reader")
    owners = {}
    for class_map in maps:
        if class_map.owner not in classes:
            fail(class_map.where, f"unknown map owner {class_map.owner}")
        owners[class_map.owner] = class_map
        classes[class_map.owner].map = class_map
    for class_map in maps:
        if class_map.like:
            model = owners.get(class_map.like)
            if not model:
                fail(class_map.where, f"no map of {class_map.like} to start from")
            names = [name for name, _ in model.entries]
            for name in class_map.without:
                if name not in names:
                    fail(class_map.where, f"{name} is not in the map of {class_map.like}")
            class_map.entries = [e for e in model.entries if e[0] not in class_map.without] + class_map.entries
        seen = set()
        for name, value in class_map.entries:
            if value not in classes:
                fail(class_map.where, f"unknown class {value} for {name}")
            if name in seen:
                fail(class_map.where, f"{name} mapped twice")
            seen.add(name)
        if class_map.fallback and class_map.fallback not in classes:
            fail(class_map.where, f"unknown fallback class {class_map.fallback}")


def qualified(classes, name):
    if name in classes:
        return f"{classes[name].package}.{name}"
    return name


def declared_type(classes, type_):
    inner = item_type(type_)
    if inner:
        return f"Vector.<{qualified(classes, inner)}>"
    return qualified(classes, type_)


def depth(classes, cls):
    n = 0
    while cls.base in classes:
        cls = classes[cls.base]
        n += 1
    return n


def package_classes(classes, package):
    members = [c for c in classes.values() if c.package == package]
    return sorted(members, key=lambda c: depth(classes, c))


def declares_method(classes, cls, method):
    while cls:
        if method in (name for name, _ in cls.methods):
            return True
        cls = classes.get(cls.base)
    return False


def write_declarations(classes, package):
    out = [f"// The data classes of {package}, written from the data model's field tables.", f"package {package} {{", "",
           "import __MW3__.vec.Vector;", ""]
    for cls in package_classes(classes, package):
        if cls.enum:
            out.append(f"public class {cls.name} {{")
            for constant, value in cls.constants:
                out.append(f'    public static const {constant}:String = "{value}";')
            out.append(f"    public function {cls.name}();")
            out.append("}")
            out.append("")
            continue
        extends = "" if cls.base == "Object" else f" extends {qualified(classes, cls.base)}"
        out.append(f"public class {cls.name}{extends} {{")
        for constant, value in cls.constants:
            out.append(f'    public static const {constant}:String = "{value}";')
        for field in cls.fields:
            out.append(f"    {field.access} var {field.name}:{declared_type(classes, field.type)} = {DEFAULTS[field.default]};")
        if cls.map:
            out.append(f"    private static var {cls.map.slot}:Object = null;")
        for name, type_, setter in cls.accessors:
            out.append(f"    public function get {name}():{declared_type(classes, type_)};")
            if setter:
                out.append(f"    public function set {name}(value:{declared_type(classes, type_)}):void;")
        out.append(f"    public function {cls.name}(xml:XML = null);")
        for method, result in cls.methods:
            override = "override " if declares_method(classes, classes.get(cls.base), method) else ""
            out.append(f"    {override}public function {method}():{declared_type(classes, result)};")
        root = cls.base == "Object"
        out.append(f"    {'' if root else 'override '}public function ParseXMLData(xml:XML):void;")
        for field in cls.fields:
            if field.reader:
                out.append(f"    private function {field.reader}(list:XMLList):void;")
        if not root:
            out.append("    private static function CreateStaticMembers():void;")
        out.append("}")
        out.append("")
    out.append("}")
    return "\n".join(out) + "\n"


def root_class(classes):
    roots = [c for c in classes.values() if c.base == "Object" and not c.enum]
    if len(roots) != 1:
        sys.exit("the tables must hold exactly one data-model root class")
    return roots[0]


def field_source(field, what):
    kind, _, name = field.source.partition(":")
    if kind not in what:
        fail(field.where, f"rule {field.rule} cannot read source {field.source}")
    return kind, name


def nodes_expression(field):
    kind, name = field_source(field, ("children", "own-children"))
    if kind == "own-children":
        return "model::ownChildNodes(&frame, xml)"
    return f'model::childNodesOf(&frame, xml, "{name}")'


def read_statement(classes, cls, field):
    slot = f"slots->{slot_name(field.name)}"
    rule = field.rule
    if rule in ("text", "int", "uint", "number", "flag-true", "flag-not-false"):
        kind, name = field_source(field, ("attribute", "child"))
        if kind == "attribute":
            text = f'model::attribute(&frame, xml, "{name}")'
        else:
            text = f'model::childText(&frame, xml, "{name}")'
        if rule == "text":
            return [f"model::storeString(self, &{slot}, model::readText(&frame, {text}));"]
        reader = {"int": "readInt(", "uint": "readUint(", "number": "readNumber(",
                  "flag-true": "readFlagTrue(", "flag-not-false": "readFlagNotFalse("}[rule]
        return [f"{slot} = model::{reader}{text});"]
    if rule in ("none", "hand"):
        field_source(field, ("-",))
        return []
    if rule == "first-text":
        _, name = field_source(field, ("child",))
        return [f'if (XMLObject* child = model::firstChild(&frame, xml, "{name}"))',
                f"    model::storeString(self, &{slot}, model::textContent(&frame, child));"]
    if rule == "own-text":
        field_source(field, ("own-text",))
        return [f"model::storeString(self, &{slot}, model::textContent(&frame, xml));"]
    if rule == "object":
        _, name = field_source(field, ("child",))
        return [f'if (XMLObject* child = model::firstChild(&frame, xml, "{name}"))',
                f"    model::storeObject(self, &{slot}, model::construct(&frame, ClassNumber::{field.type}, child));"]
    if rule in ("list", "mapped", "text-list"):
        nodes = nodes_expression(field)
        if field.reader:
            return [f"model::callReader(&frame, self, Dispatch::{cls.name}_{field.reader}, {nodes});"]
        return list_statements(cls, field, nodes)
    fail(field.where, f"the rule {rule} is read by hand")


def list_statements(cls, field, nodes):
    """Reads the nodes into the field's list: by the field's rule, or for a hand field by its item
    type (a list of texts for Vector.<String>)."""
    slot = f"slots->{slot_name(field.name)}"
    rule = field.rule
    if rule == "hand":
        rule = "text-list" if item_type(field.type) == "String" else "list"
    if rule == "list":
        made = f"model::readList(&frame, {nodes}, ClassNumber::{item_type(field.type)})"
    elif rule == "text-list":
        made = f"model::readTextList(&frame, {nodes})"
    else:
        if not cls.map:
            fail(field.where, f"{cls.name} reads a mapped list but has no map")
        made = (f"model::readMappedList(&frame, {nodes}, ClassNumber::{item_type(field.type)}, "
                f"model::classSlots<{cls.name}ClassSlots>(model::declaringClass(&frame))->{cls.map.slot}, "
                f"{'&fallback' if cls.map.fallback else 'nullptr'}"
                f"{', model::Unmapped::Skipped' if cls.map.skips else ''})")
    lines = []
    if rule == "mapped" and cls.map.fallback:
        lines.append(f"const uint32_t fallback = ClassNumber::{cls.map.fallback};")
    lines += [f"if (BaseObject* list = {made})", f"    model::storeObject(self, &{slot}, list);"]
    return lines


def reader_body(cls, field):
    """The private reader of a list field: the node list it is given into the field."""
    return ([f"void {cls.name}_{field.reader}(BaseObject* self, XMLListObject* nodes, MethodEnv* env)", "{",
             "    MethodFrame frame(env->core(), env);",
             f"    auto* slots = model::instanceSlots<{cls.name}InstanceSlots>(self, env);"]
            + ["    " + line for line in list_statements(cls, field, "nodes")] + ["}", ""])


def slot_name(name):
    return name + ("_" if name in CPP_KEYWORDS else "")


def field_initialisers(cls):
    """The declared defaults of the class's own fields that are not all-zero bits, stored by the
    constructor before the base constructor runs (a class's field initialisers run first)."""
    lines = []
    for field in cls.fields:
        slot = f"slots->{slot_name(field.name)}"
        if field.default == "empty":
            lines.append(f"model::storeString(self, &{slot}, env->core()->emptyString());")
        elif field.default == "NaN":
            lines.append(f"{slot} = std::numeric_limits<double>::quiet_NaN();")
        elif field.default == "-1":
            lines.append(f"{slot} = -1;")
        elif field.default == "true":
            lines.append(f"{slot} = true;")
        elif field.type == "Object":
            lines.append(f"model::storeAtom(self, &{slot}, nullObjectAtom);")
    if lines:
        lines.insert(0, f"auto* slots = model::instanceSlots<{cls.name}InstanceSlots>(self, env);")
    return lines


def class_init(cls):
    """The class initialiser: the declared values of the class's constants and static fields."""
    lines = []
    for constant, value in cls.constants:
        lines.append(f'model::storeString(self, &slots->{slot_name(constant)}, '
                     f'env->core()->internConstantString("{value}"));')
    if cls.map:
        lines.append(f"model::storeAtom(self, &slots->{cls.map.slot}, nullObjectAtom);")
    if not lines:
        return [f"void {cls.name}_classInit(ClassClosure*, MethodEnv*) {{ }}"]
    environment = "MethodEnv* env" if cls.constants else "MethodEnv*"
    return ([f"void {cls.name}_classInit(ClassClosure* self, {environment})", "{",
             f"    auto* slots = model::classSlots<{cls.name}ClassSlots>(self);"]
            + ["    " + line for line in lines] + ["}"])


def script_initialiser(package):
    """The C++ name libgen gives the initialiser of a package's script, after its file's name."""
    return "script_" + re.sub(r"[^A-Za-z0-9_]", "_", package) + "_init"


def write_bodies(classes, packages, namespace, include_prefix):
    root = root_class(classes)
    headers = set()
    body = []
    steps = []  # the declarations of the hand-written reading steps
    for package in packages:
        members = package_classes(classes, package)
        numbers = ", ".join(f"ClassNumber::{c.name}" for c in members)
        body.append(f"// The classes of {package}.")
        body.append(f"void {script_initialiser(package)}(Atom self, MethodEnv* env) "
                    f"{{ builtin::defineClasses(self, env, {{ {numbers} }}); }}")
        body.append("")
    for cls in sorted(classes.values(), key=lambda c: (c.package, depth(classes, c))):
        headers.add(f"{include_prefix}/model/{cls.name}.h")
        headers.add(f"{include_prefix}/model/Ids/{cls.name}.h")
        if cls.fields or cls.map or cls.constants:
            headers.add(f"{include_prefix}/model/Slots/{cls.name}.h")
        body += class_init(cls)
        if cls.enum:
            body.append(f"void {cls.name}_constructor(BaseObject*, MethodEnv*) {{ }}")
            body.append("")
            continue
        for field in cls.fields:
            if field.reader:
                body.append("")
                body += reader_body(cls, field)[:-1]
        if not cls.map and cls.base != "Object":
            # Only a class with an element-name map has static members to create.
            body.append(f"void {cls.name}_static_CreateStaticMembers(ClassClosure*, MethodEnv*) {{ }}")
        if cls.hand:
            body.append("")
            continue
        body.append("")
        body.append(f"void {cls.name}_constructor(BaseObject* self, XMLObject* xml, MethodEnv* env)")
        body.append("{")
        body += ["    " + line for line in field_initialisers(cls)]
        if cls.map:
            body.append(f"    model::callOwnStatic(env, Dispatch::{cls.name}_static_CreateStaticMembers);")
        body.append("    model::constructBase(env, self, xml);")
        body.append("}")
        body.append("")
        body.append(f"void {cls.name}_ParseXMLData(BaseObject* self, XMLObject* xml, MethodEnv* env)")
        body.append("{")
        body.append("    MethodFrame frame(env->core(), env);")
        if cls.xmlns:
            body.append(f'    aotSetDefaultXmlNamespace(&frame, stringAtom(env->core()->internConstantString("{cls.xmlns}")));')
        body.append(f"    model::callBaseMethod(&frame, self, Dispatch::{root.name}_ParseXMLData, xml);")
        reads, reads_slots = [], False
        for read in cls.reads:
            if isinstance(read, Step):
                steps.append(f"void {cls.name}_step{read.name}(MethodFrame* frame, BaseObject* self, XMLObject* xml);")
                reads.append(f"{cls.name}_step{read.name}(&frame, self, xml);")
            else:
                lines = read_statement(classes, cls, read)
                reads_slots = reads_slots or any("slots->" in line for line in lines)
                reads += lines
        if reads_slots:
            body.append(f"    auto* slots = model::instanceSlots<{cls.name}InstanceSlots>(self, env);")
        body += ["    " + line for line in reads]
        body.append("}")
        body.append("")
        if cls.map:
            class_map = cls.map
            body.append(f"void {cls.name}_static_CreateStaticMembers(ClassClosure* self, MethodEnv* env)")
            body.append("{")
            body.append(f"    auto* slots = model::classSlots<{cls.name}ClassSlots>(self);")
            body.append(f"    if (!atomIsNullOrUndefined(slots->{class_map.slot}))")
            body.append("        return;")
            body.append("    static constexpr model::MapEntry kEntries[] = {")
            for name, value in class_map.entries:
                body.append(f'        {{ "{name}", ClassNumber::{value} }},')
            body.append("    };")
            body.append("    MethodFrame frame(env->core(), env);")
            body.append(f"    model::storeAtom(self, &slots->{class_map.slot}, "
                        "model::newClassMap(&frame, kEntries, std::size(kEntries)));")
            body.append("}")
            body.append("")
    headers.add(f"{include_prefix}/model/Scripts.h")
    head = ["// Generated by generateModel.py from the data model's field tables. Do not edit: change the",
            "// tables instead.", ""]
    head += [f'#include "{h}"' for h in sorted(headers)]
    head += ['#include "courseplayer/model/DataReading.h"', '#include "courseplayer/model/XmlReading.h"',
             '#include "runtime/vm/builtins/XMLListObject.h"', '#include "runtime/vm/builtins/XMLObject.h"',
             '#include "runtime/vm/core/ClassClosure.h"', '#include "runtime/vm/core/MethodEnv.h"',
             '#include "runtime/vm/core/MethodFrame.h"', '#include "runtime/vm/library/ScriptSupport.h"',
             '#include "runtime/vm/support/AotXml.h"', "",
             '#include "runtime/vm/core/MvmCore.h"', "",
             "#include <cstdint>", "#include <iterator>", "#include <limits>", "",
             f"namespace {namespace}::compiled {{", "", "namespace model = tapestry::model;", ""]
    if steps:
        head += ["// The hand-written reading steps (courseplayer/model)."] + steps + [""]
    return "\n".join(head + body + [f"}} // namespace {namespace}::compiled", ""])


def element_names(maps):
    """The first element name that a map gives for each class (a class read by name is tested
    under its real name)."""
    names = {}
    for class_map in maps:
        for name, value in class_map.entries:
            names.setdefault(value, name)
    return names


def chain_fields(classes, cls):
    chain = []
    while cls:
        chain.append(cls)
        cls = classes.get(cls.base)
    return [(member, field) for member in reversed(chain) for field in member.fields if field.rule != "hand"]


def cpp_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


class FieldCase:
    """What one field of a class holds after a reading: kind Text, Number, Flag, Null, Object,
    Objects or Texts, with the text, number, flag or items (class, node name) that it must hold."""

    def __init__(self, field, kind, text="", number="0", flag=False, items=()):
        self.field, self.kind, self.text, self.number, self.flag, self.items = field, kind, text, number, flag, items
        self.access, self.owner = "public", None  # the field's access level and declaring class


def declared_case(field):
    if field.default == "empty":
        return FieldCase(field.name, "Text")
    if field.default == "null":
        return FieldCase(field.name, "Null")
    if field.default in ("false", "true"):
        return FieldCase(field.name, "Flag", flag=field.default == "true")
    if field.default == "-1":
        return FieldCase(field.name, "Number", number="-1")
    if field.default == "NaN":
        return FieldCase(field.name, "Number", number="kNaN")
    return FieldCase(field.name, "Number")


def absent_case(field, element):
    """The field read from an element that holds none of its sources."""
    rule = field.rule
    if rule in ("none", "first-text"):
        return declared_case(field)
    if rule in ("text", "own-text"):
        return FieldCase(field.name, "Text")
    if rule == "own-name":
        return FieldCase(field.name, "Text", text=element)
    if rule in ("int", "uint", "number"):
        return FieldCase(field.name, "Number")
    if rule in ("flag-true", "flag-not-false"):
        return FieldCase(field.name, "Flag", flag=rule == "flag-not-false")
    return FieldCase(field.name, "Null")


def class_case(classes, cls, element):
    """The element setting every field of `cls`, and what each field then holds."""
    attributes, children, own_text, own_children = [], [], "", []
    cases = []
    owned = chain_fields(classes, cls)
    fields = [field for _, field in owned]
    for k, (owner, field) in enumerate(owned):
        kind, _, name = field.source.partition(":")
        rule = field.rule
        if rule in ("text", "int", "uint", "number", "flag-true", "flag-not-false"):
            raw, value = {
                "text": (f"{field.name} &amp; {k}", None),
                "int": (f" -{k + 11}.9px", str(-(k + 11))),
                "uint": (f"-{k + 11}", str(2 ** 32 - (k + 11))),
                "number": (f" {k}.25e1 ", str((k + 0.25) * 10)),
                "flag-true": ("true", None),
                "flag-not-false": ("false", None),
            }[rule]
            if kind == "attribute":
                attributes.append(f'{name}="{raw}"')
            else:
                # Only the first child of the name is read.
                children.append(f"<{name}>{raw}</{name}><{name}>second</{name}>")
            if rule == "text":
                cases.append(FieldCase(field.name, "Text", text=f"{field.name} & {k}"))
            elif rule in ("flag-true", "flag-not-false"):
                cases.append(FieldCase(field.name, "Flag", flag=rule == "flag-true"))
            else:
                cases.append(FieldCase(field.name, "Number", number=value))
        elif rule == "own-name":
            cases.append(FieldCase(field.name, "Text", text=element))
        elif rule == "first-text":
            children.append(f"<{name}>{field.name} &amp; {k}</{name}><{name}>second</{name}>")
            cases.append(FieldCase(field.name, "Text", text=f"{field.name} & {k}"))
        elif rule == "none":
            # An attribute of the field's name is there and still not read.
            attributes.append(f'{field.name}="{"true" if field.type == "Boolean" else "7"}"')
            cases.append(declared_case(field))
        elif rule == "own-text":
            own_text = "own &amp; text<![CDATA[<kept/>]]>"
            cases.append(FieldCase(field.name, "Text", text="own & text<kept/>"))
        elif rule == "object":
            children.append(f"<{name}/>")
            cases.append(FieldCase(field.name, "Object", items=((field.type, name),)))
        elif rule == "list":
            item = item_type(field.type)
            nodes = ["<item-a/><item-b/>", "<item-c/>"]
            items = ((item, "item-a"), (item, "item-b"), (item, "item-c"))
            if kind == "own-children":
                own_children += nodes
            else:
                children += [f"<{name}>{n}</{name}>" for n in nodes]
            cases.append(FieldCase(field.name, "Objects", items=items))
        elif rule == "mapped":
            picked = [owner.map.entries[0], owner.map.entries[-1]]
            if owner.map.fallback:
                picked.append(("unmapped", owner.map.fallback))
            nodes = [f"<{picked[0][0]}/>", "".join(f"<{n}/>" for n, _ in picked[1:])]
            if kind == "own-children":
                own_children += nodes
            else:
                children += [f"<{name}>{n}</{name}>" for n in nodes]
            cases.append(FieldCase(field.name, "Objects", items=tuple((c, n) for n, c in picked)))
        elif rule == "text-list":
            if kind == "own-children":
                own_children += ["<i>one</i><i>two</i>", "<i>three</i>"]
            else:
                children.append(f"<{name}><i>one</i><i>two</i></{name}><{name}><i>three</i></{name}>")
            cases.append(FieldCase(field.name, "Texts", items=((None, "one"), (None, "two"), (None, "three"))))
        else:
            fail(field.where, f"no test case for rule {rule}")
    if own_children and (children or own_text):
        fail(cls.where, "a class reading its own children reads no other child or text")
    inner = own_text + "".join(children) + "".join(own_children)
    if cls.xmlns:
        attributes.insert(0, f'xmlns="{cls.xmlns}"')
    head = f"<{element}" + "".join(" " + a for a in attributes)
    xml = f"{head}>{inner}</{element}>" if inner else f"{head}/>"
    absent = [absent_case(field, element) for field in fields]
    declared = [declared_case(field) for field in fields]
    for case_list in (cases, absent, declared):
        for (owner, field), case in zip(owned, case_list):
            case.access, case.owner = field.access, owner.name
    return xml, cases, absent, declared


def write_test_cases(classes, maps, include_prefix):
    names = element_names(maps)
    tested = [c for c in sorted(classes.values(), key=lambda c: c.name) if not c.enum and not c.hand]
    owners = {owner for c in tested for owner, _ in chain_fields(classes, c)}
    headers = {f"{include_prefix}/model/Ids/{c.name}.h" for c in set(tested) | owners}
    out = ["// Generated by generateModel.py from the data model's field tables: per data class an element",
           "// that sets every field, and what each field holds after reading it, after reading an empty",
           "// element and after constructing without one.", "#pragma once", ""]
    out += [f'#include "{h}"' for h in sorted(headers)]
    out += ["", "#include <cstdint>", "#include <limits>", "", "namespace tapestry::test::modelcases {", "",
            "namespace N = mvmplus::courseplayer::ClassNumber;",
            "constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();", "",
            "enum class Kind { Text, Number, Flag, Null, Object, Objects, Texts };",
            "enum class Access { Public, Protected, Private };",
            "// An item of a field: its exact class (Texts: none) and node name (Texts: the text).",
            "struct Item {", "    uint32_t classNumber;", "    const char* name;", "};",
            "struct FieldValue {", "    const char* field;", "    Kind kind;", "    const char* text;",
            "    double number;", "    bool flag;", "    const Item* items;", "    uint32_t itemCount;",
            "    Access access;", "    uint32_t owner; // the declaring class", "};",
            "struct ClassCase {", "    const char* className;", "    uint32_t classNumber;", "    const char* element;",
            "    const char* xml;", "    const FieldValue* read;", "    const FieldValue* absent;",
            "    const FieldValue* declared;", "    uint32_t fieldCount;", "};", ""]
    table = []
    for cls in tested:
        element = names.get(cls.name, cls.name)
        # Every class has at least the root's node name.
        xml, read, absent, declared = class_case(classes, cls, element)
        for label, cases in (("read", read), ("absent", absent), ("declared", declared)):
            for index, case in enumerate(cases):
                if case.items:
                    items = ", ".join("{ " + (f"N::{c}" if c else "UINT32_MAX") + f", {cpp_string(n)} }}"
                                      for c, n in case.items)
                    out.append(f"constexpr Item k{cls.name}_{label}{index}[] = {{ {items} }};")
            rows = []
            for index, case in enumerate(cases):
                items = f"k{cls.name}_{label}{index}, {len(case.items)}" if case.items else "nullptr, 0"
                rows.append(f"    {{ {cpp_string(case.field)}, Kind::{case.kind}, {cpp_string(case.text)}, "
                            f"{case.number}, {'true' if case.flag else 'false'}, {items}, "
                            f"Access::{case.access.capitalize()}, N::{case.owner} }},")
            out.append(f"constexpr FieldValue k{cls.name}_{label}[] = {{")
            out += rows
            out.append("};")
        table.append(f"    {{ {cpp_string(cls.name)}, N::{cls.name}, {cpp_string(element)}, {cpp_string(xml)}, "
                     f"k{cls.name}_read, k{cls.name}_absent, k{cls.name}_declared, {len(read)} }},")
    out += ["", "constexpr ClassCase kClassCases[] = {"] + table + ["};", "", "} // namespace tapestry::test::modelcases", ""]
    return "\n".join(out)


def ordered_packages(classes, packages):
    """The packages in table order, each moved after the packages that hold its classes' bases."""
    needs = {p: set() for p in packages}
    for cls in classes.values():
        base = classes.get(cls.base)
        if base and cls.package in needs and base.package in needs and base.package != cls.package:
            needs[cls.package].add(base.package)
    out = []
    while len(out) < len(packages):
        ready = [p for p in packages if p not in out and needs[p] <= set(out)]
        if not ready:
            sys.exit("the packages' base classes form a cycle")
        out.append(ready[0])
    return out


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as existing:
            if existing.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--namespace", default="mvmplus::courseplayer")
    parser.add_argument("--include-prefix", default="generated/courseplayer")
    parser.add_argument("--test-cases")
    parser.add_argument("tables", nargs="+")
    args = parser.parse_args()

    classes, maps, packages = read_tables(args.tables)
    check(classes, maps)
    # The block lists the entry script's classes first and a class after its base, so the root
    # class's package is the entry script: the last one.
    root_package = root_class(classes).package
    packages = ordered_packages(classes, [p for p in packages if p != root_package]) + [root_package]
    os.makedirs(args.out, exist_ok=True)
    scripts = ["# Generated by generateModel.py: the data model's package scripts in script order."]
    for package in packages:
        path = os.path.join(os.path.abspath(args.out), f"{package}.mw")
        write_if_changed(path, write_declarations(classes, package))
        scripts.append(f"script {path}")
    write_if_changed(os.path.join(args.out, "model.scripts"), "\n".join(scripts) + "\n")
    write_if_changed(os.path.join(args.out, "ModelBodies.cpp"),
                     write_bodies(classes, packages, args.namespace, args.include_prefix))
    if args.test_cases:
        write_if_changed(args.test_cases, write_test_cases(classes, maps, args.include_prefix))


if __name__ == "__main__":
    main()
