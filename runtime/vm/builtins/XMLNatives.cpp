// The natives of XML and XMLList: the XML settings and the builtin-namespace methods of both
// classes.

#include "generated/builtin/BuiltinLibrary/Ids/QName.h"
#include "generated/builtin/BuiltinLibrary/XML.h"
#include "generated/builtin/BuiltinLibrary/XMLList.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/builtins/QNameClass.h"
#include "runtime/vm/builtins/QNameObject.h"
#include "runtime/vm/builtins/XMLClass.h"
#include "runtime/vm/builtins/XMLListClass.h"
#include "runtime/vm/builtins/XMLListObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/builtins/XmlPropertyNames.h"
#include "runtime/vm/builtins/xml/XmlSerializer.h"
#include "runtime/vm/builtins/xml/XmlText.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/CurrentToplevelScope.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Toplevel.h"

#include <vector>

namespace mvmplus::builtin::native {

namespace {

// Works on the settings held by the class object, so a change applies to each XML operation that
// later reads them through that class. Only the given bit changes: with flags 0b0101 and flag
// 0b0100, off gives 0b0001 and on leaves 0b0101.
void setFlag(XMLClass* cls, uint8_t flag, bool on)
{
    uint8_t& flags = cls->settings().flags;
    flags = on ? flags | flag : flags & ~flag;
}

// A name whose namespace and local name are both null, which the lookups read as a wildcard:
// passed to get() it selects the children, and passed to put() it replaces them. The cast gives
// the first null its Namespace* type.
Multiname anyName() { return Multiname(static_cast<Namespace*>(nullptr), nullptr); }

// A child argument of appendChild and its kind: a value that is neither XML nor XMLList is parsed
// (markup becomes an element, plain text a text node) unless the running code keeps strings; with
// the moving behaviour a parented XML value leaves its parent first.
Atom prepareChild(XMLObject* self, Atom value)
{
    // The flags are those of the currently running code, not of the code that created the object,
    // so the same XML value can take children differently depending on who calls.
    MvmCore* core = self->core();
    uint32_t flags = core->currentCompatibilityFlags();
    if (!(flags & kCompatibilityXmlKeepStringChildren) && !asXML(value) && !asXMLList(value))
        value = self->xmlClass()->newXML(self->xmlClass()->parseNode(value))->toAtom();
    // Only a single XML value is detached here; the items of an XMLList keep their parents in this
    // step. Callers that compute a position must do so after this call, because taking the node
    // out of the same parent shifts its later siblings down by one.
    if (flags & kCompatibilityXmlMoveParentedChildren) {
        if (BaseObject* xml = asXML(value)) {
            XmlNode* node = static_cast<XMLObject*>(xml)->node();
            // An attribute also has a parent but sits in the attribute list rather than among the
            // children, so it has no child position to remove.
            if (XmlElementNode* parent = node->parent(); parent && node->kind() != kXmlAttribute)
                parent->removeChild(static_cast<uint32_t>(node->childIndex()));
        }
    }
    return value;
}

// Null for text, CDATA, comments, processing instructions and attributes. Callers use it as the
// guard before any operation that needs a child list that can be changed.
XmlElementNode* elementOf(XMLObject* self)
{
    XmlNode* node = self->node();
    return node->kind() == kXmlElement ? static_cast<XmlElementNode*>(node) : nullptr;
}

// The children of the kinds in `kinds` (and, for processing instructions, matching the name), in a
// list whose target is the object.
XMLListObject* childrenOfKind(XMLObject* self, uint32_t kinds, const Multiname* name = nullptr)
{
    // The target is recorded on the list so that a later assignment through it knows which object
    // it came from.
    XMLListObject* list = self->xmlListClass()->newList(self->toAtom());
    XmlNode* node = self->node();
    for (uint32_t i = 0; i < node->numChildren(); ++i) {
        XmlNode* child = node->childAt(i);
        // Each node kind is a bit, so one mask can ask for several kinds at once, as
        // kXmlTextOrCData does for text and CDATA together.
        if (!(child->kind() & kinds))
            continue;
        // An attribute name matches no child, and a null local name matches every one. Local names
        // are compared by pointer, which relies on both strings being interned. The namespace of
        // the name plays no part.
        if (name) {
            if (name->isAttribute() || (name->name() && name->name() != child->localName()))
                continue;
        }
        list->appendNode(child);
    }
    return list;
}

// The object must be an element: the pointer is used without a test, and each caller returns early
// when elementOf gives null.
void insertChild(XMLObject* self, uint32_t index, Atom value)
{
    XmlElementNode* element = elementOf(self);
    MvmCore* core = self->core();
    element->insertValue(core, self->toplevel(), index, value);
    // A value still held as a plain string, which happens when the running code keeps string
    // children, is inserted without a notification. XML and XMLList values are announced after the
    // insertion, when the tree already holds them.
    if (asXML(value) || asXMLList(value))
        self->notify(element, core->builtinString(kStrNodeAdded), element, value, undefinedAtom);
}

// The index of a child given as an XML value (or a list of one), or -1.
int32_t childPosition(XMLObject* self, Atom child)
{
    // Stays null for anything but an XML value or a list of exactly one item, so an empty list, a
    // longer list and a plain string all end in -1.
    XmlNode* node = nullptr;
    if (BaseObject* xml = asXML(child))
        node = static_cast<XMLObject*>(xml)->node();
    else if (BaseObject* list = asXMLList(child); list && static_cast<XMLListObject*>(list)->length() == 1)
        node = static_cast<XMLListObject*>(list)->nodeAt(0);
    if (!node)
        return -1;
    XmlNode* parent = self->node();
    for (uint32_t i = 0; i < parent->numChildren(); ++i) {
        // Compares node identity, not content: a copy that looks the same as a child is not found.
        if (parent->childAt(i) == node)
            return static_cast<int32_t>(i);
    }
    return -1;
}

ArrayObject* namespaceArray(XMLObject* self, const std::vector<Atom>& atoms)
{
    return ArrayClass::of(self->toplevel())->newArrayFromAtoms(static_cast<uint32_t>(atoms.size()), atoms.data());
}

} // namespace

// ---- settings ----

bool XML_static_ignoreComments_get(XMLClass* self) { return self->settings().ignoreComments(); }
void XML_static_ignoreComments_set(XMLClass* self, bool on) { setFlag(self, XmlSettings::kIgnoreComments, on); }
bool XML_static_ignoreProcessingInstructions_get(XMLClass* self)
{
    return self->settings().ignoreProcessingInstructions();
}
void XML_static_ignoreProcessingInstructions_set(XMLClass* self, bool on)
{
    setFlag(self, XmlSettings::kIgnoreProcessingInstructions, on);
}
bool XML_static_ignoreWhitespace_get(XMLClass* self) { return self->settings().ignoreWhitespace(); }
void XML_static_ignoreWhitespace_set(XMLClass* self, bool on) { setFlag(self, XmlSettings::kIgnoreWhitespace, on); }
bool XML_static_prettyPrinting_get(XMLClass* self) { return self->settings().prettyPrinting(); }
void XML_static_prettyPrinting_set(XMLClass* self, bool on) { setFlag(self, XmlSettings::kPrettyPrinting, on); }
int32_t XML_static_prettyIndent_get(XMLClass* self) { return self->settings().prettyIndent; }
void XML_static_prettyIndent_set(XMLClass* self, int32_t indent) { self->settings().prettyIndent = indent; }

// ---- XML ----

String* XML_toString(XMLObject* self) { return self->stringValue(); }

String* XML_toXMLString(XMLObject* self) { return self->toXMLString(); }

bool XML_hasOwnProperty(XMLObject* self, Atom P) { return self->hasAtomProperty(P); }

// An XML value behaves as a list of one item, so its only enumerable property is index 0. The name
// is compared as text: 0 and "0" give true, while 1 and "00" give false.
bool XML_propertyIsEnumerable(XMLObject* self, Atom P) { return atomToString(self->core(), P)->equalsLatin1("0"); }

XMLObject* XML_addNamespace(XMLObject* self, Atom ns)
{
    MvmCore* core = self->core();
    // A value that is not already a namespace is converted to one. The notification below carries
    // this converted namespace, not the argument, and is sent without asking whether the node had
    // the declaration before.
    Namespace* added = atomIsNamespace(ns) ? atomNamespace(ns) : core->newNamespace(ns);
    self->node()->addInScopeNamespace(core, added, self->publicNamespace());
    self->notify(
        self->node(), core->builtinString(kStrNamespaceAdded), self->node(), namespaceAtom(added), undefinedAtom);
    return self;
}

XMLObject* XML_appendChild(XMLObject* self, Atom child)
{
    // The child is prepared before the list of children is fetched, because preparing it may take
    // it out of this very object. With children a, b and a moved to the end, the list is then just
    // b, its length is 1, and index 1 is the append position.
    Atom value = prepareChild(self, child);
    XMLListObject* children = self->get(anyName());
    // Writing at an index equal to the length appends. The list returned by get() knows its target
    // object, and that is how the write reaches the tree and not only this temporary list.
    children->putIndex(children->length(), value);
    return self;
}

XMLListObject* XML_attribute(XMLObject* self, Atom arg)
{
    Multiname name;
    toXmlName(self->toplevel(), arg, self->publicNamespace(), name);
    // Set after the conversion, so that a plain "id" is looked up among the attributes just as
    // "@id" would be.
    name.setAttribute(true);
    return self->get(name);
}

XMLListObject* XML_attributes(XMLObject* self)
{
    // Null namespace and null name form the wildcard, and the final true turns it into an
    // attribute name, so the result holds all attributes rather than the children.
    return self->get(Multiname(static_cast<Namespace*>(nullptr), nullptr, true));
}

XMLListObject* XML_child(XMLObject* self, Atom propertyName)
{
    Multiname name;
    toXmlName(self->toplevel(), propertyName, self->publicNamespace(), name);
    uint32_t index = 0;
    // A numeric name picks by position among all children, text and comments included. With three
    // children, 1 gives a list of the second one and 3 gives an empty list. This list has no
    // target object, unlike one returned by get().
    if (xmlIndexName(name, index)) {
        XMLListObject* list = self->xmlListClass()->newList();
        if (index < self->node()->numChildren())
            list->appendNode(self->node()->childAt(index));
        return list;
    }
    return self->get(name);
}

int32_t XML_childIndex(XMLObject* self) { return self->node()->childIndex(); }

XMLListObject* XML_children(XMLObject* self) { return self->get(anyName()); }

XMLListObject* XML_comments(XMLObject* self) { return childrenOfKind(self, kXmlComment); }

bool XML_contains(XMLObject* self, Atom value)
{
    // The same object is contained in itself, which settles that case without walking the tree.
    // Otherwise the two trees are compared by content; a value that is not an XML object gives
    // false.
    if (atomIsObject(value) && atomObject(value) == self)
        return true;
    BaseObject* xml = asXML(value);
    // The comparison checks the stack with the thread's current toplevel.
    CurrentToplevelScope current(self->core(), self->toplevel());
    return xml && self->node()->deepEquals(static_cast<XMLObject*>(xml)->node());
}

XMLObject* XML_copy(XMLObject* self)
{
    XmlNode* copy = self->node()->deepCopy(self->core(), self->toplevel(), self->publicNamespace(), self->settings());
    return self->wrap(copy);
}

XMLListObject* XML_descendants(XMLObject* self, Atom nameValue)
{
    Multiname name;
    toXmlName(self->toplevel(), nameValue, self->publicNamespace(), name);
    return self->descendants(name);
}

XMLListObject* XML_elements(XMLObject* self, Atom nameValue)
{
    Multiname name;
    toXmlName(self->toplevel(), nameValue, self->publicNamespace(), name);
    XMLListObject* list = self->xmlListClass()->newList(self->toAtom());
    XmlNode* node = self->node();
    for (uint32_t i = 0; i < node->numChildren(); ++i) {
        XmlNode* child = node->childAt(i);
        // The kind is tested before the name, so a wildcard name still selects elements only and
        // lets no text or comment through.
        if (child->kind() == kXmlElement && xmlNameMatches(name, child, self->publicNamespace()))
            list->appendNode(child);
    }
    return list;
}

bool XML_hasComplexContent(XMLObject* self) { return self->node()->hasComplexContent(); }

bool XML_hasSimpleContent(XMLObject* self) { return self->node()->hasSimpleContent(); }

ArrayObject* XML_inScopeNamespaces(XMLObject* self)
{
    MvmCore* core = self->core();
    RCList<Namespace> namespaces(core->gc());
    self->node()->collectInScopeNamespaces(core, namespaces);
    std::vector<Atom> atoms;
    for (uint32_t i = 0; i < namespaces.length(); ++i)
        atoms.push_back(namespaceAtom(namespaces.get(i)));
    // The result has at least one entry: when nothing is in scope, the public namespace stands for
    // the missing declarations.
    if (atoms.empty())
        atoms.push_back(namespaceAtom(self->publicNamespace()));
    return namespaceArray(self, atoms);
}

Atom XML_insertChildAfter(XMLObject* self, Atom child1, Atom child2)
{
    if (!elementOf(self))
        return undefinedAtom;
    // Preparing the new child may remove it from this element, so the position of child1 is looked
    // up afterwards. With children a, b, c and a moved after c, the removal leaves b, c; c is then
    // at 1 and the insertion at 2 gives b, c, a. A position taken earlier would be one too high.
    Atom value = prepareChild(self, child2);
    // Null asks for the front of the list. The null test also accepts undefined, so undefined is
    // excluded explicitly; it then falls through to the lookup, finds no child and makes the
    // method return undefined.
    if (atomIsNull(child1) && !atomIsUndefined(child1)) {
        insertChild(self, 0, value);
        return self->toAtom();
    }
    int32_t position = childPosition(self, child1);
    if (position < 0)
        return undefinedAtom;
    insertChild(self, static_cast<uint32_t>(position) + 1, value);
    return self->toAtom();
}

Atom XML_insertChildBefore(XMLObject* self, Atom child1, Atom child2)
{
    if (!elementOf(self))
        return undefinedAtom;
    Atom value = prepareChild(self, child2);
    if (atomIsNull(child1) && !atomIsUndefined(child1)) {
        // For this method null means the end. The count is read after the child was prepared, so a
        // child moved within this element is not counted: a, b, c with a moved gives 2, and the
        // result is b, c, a.
        insertChild(self, self->node()->numChildren(), value);
        return self->toAtom();
    }
    int32_t position = childPosition(self, child1);
    if (position < 0)
        return undefinedAtom;
    insertChild(self, static_cast<uint32_t>(position), value);
    return self->toAtom();
}

Atom XML_localName(XMLObject* self)
{
    String* name = self->node()->localName();
    // Nodes without a name answer null rather than an empty string.
    return name ? stringAtom(name) : nullObjectAtom;
}

Atom XML_name(XMLObject* self)
{
    Multiname name;
    // getQName reports whether the node has a name at all; without one the script sees null, not
    // an empty QName.
    if (!self->node()->getQName(name, self->publicNamespace()))
        return nullObjectAtom;
    auto* qnameClass = static_cast<QNameClass*>(self->toplevel()->builtinClass(ClassNumber::QName));
    return qnameClass->newQName(name)->toAtom();
}

Atom XML__namespace(XMLObject* self, Atom prefix, bool hasPrefix)
{
    MvmCore* core = self->core();
    XmlNode* node = self->node();
    RCList<Namespace> namespaces(core->gc());
    node->collectInScopeNamespaces(core, namespaces);
    // hasPrefix tells an omitted argument from one that was passed, so an explicit undefined still
    // goes through the prefix search below. Without a prefix the answer is the namespace of the
    // node's own name, and only elements and attributes have one; other kinds give null.
    if (!hasPrefix) {
        if (!(node->kind() & (kXmlElement | kXmlAttribute)))
            return nullObjectAtom;
        return namespaceAtom(findNamespaceByUri(core, node->nameNamespace(), namespaces));
    }
    // Interned because the loop compares prefixes by pointer. Namespaces whose prefix is not a
    // string are passed over, and a prefix that is not in scope gives undefined.
    String* text = core->atomToInternedString(prefix);
    for (uint32_t i = 0; i < namespaces.length(); ++i) {
        Namespace* ns = namespaces.get(i);
        if (atomIsString(ns->prefix()) && atomString(ns->prefix()) == text)
            return namespaceAtom(ns);
    }
    return undefinedAtom;
}

String* XML_nodeKind(XMLObject* self) { return self->node()->kindName(self->core()); }

Atom XML_parent(XMLObject* self)
{
    XmlNode* parent = self->node()->parent();
    // A node at the top of its tree gives undefined, not null.
    return parent ? self->wrap(parent)->toAtom() : undefinedAtom;
}

XMLListObject* XML_processingInstructions(XMLObject* self, Atom nameValue)
{
    Multiname name;
    toXmlName(self->toplevel(), nameValue, self->publicNamespace(), name);
    return childrenOfKind(self, kXmlProcessingInstruction, &name);
}

XMLObject* XML_prependChild(XMLObject* self, Atom value)
{
    // Tested before the value is prepared, so calling this on something other than an element
    // neither parses the value nor detaches it from its present parent.
    if (!elementOf(self))
        return self;
    insertChild(self, 0, prepareChild(self, value));
    return self;
}

XMLObject* XML_setChildren(XMLObject* self, Atom value)
{
    // The wildcard name makes put() address the children as a whole instead of one named child.
    self->put(anyName(), value);
    return self;
}

XMLListObject* XML_text(XMLObject* self) { return childrenOfKind(self, kXmlTextOrCData); }

FunctionObject* XML_notification(XMLObject* self) { return static_cast<FunctionObject*>(self->node()->notification()); }

// The argument is untyped so that a value that is not a function reaches this check instead of
// failing the coercion to Function.
Atom XML_setNotification(XMLObject* self, Atom f)
{
    MvmCore* core = self->core();
    BaseObject* function = nullptr;
    // With null the function pointer stays null, and storing that clears the notification.
    // Anything else must be an object of the function type, or an ArgumentError leaves the method
    // before the node is touched.
    if (!atomIsNull(f)) {
        if (!atomIsObject(f) || !isType(f, core->builtinTraits().functionTraits))
            self->toplevel()->throwArgumentError(kErrorInvalidArgumentValue, "f");
        function = atomObject(f);
    }
    self->node()->setNotification(core, function, self->publicNamespace());
    return undefinedAtom;
}

namespace {

// Merges runs of text and CDATA children, drops empty and whitespace-only text, and normalizes
// element children, notifying each removal and each changed text.
void normalizeElement(XMLObject* self, XmlElementNode* element)
{
    MvmCore* core = self->core();
    // The index moves on only past a child that stays. For the children "a", CDATA "b", an element
    // x and a blank text, the first two merge into "ab", x ends the run and is normalized itself,
    // and the blank text goes, leaving "ab" and x.
    uint32_t i = 0;
    while (i < element->numChildren()) {
        XmlNode* child = element->childAt(i);
        if (child->kind() == kXmlElement) {
            normalizeElement(self, static_cast<XmlElementNode*>(child));
            ++i;
            continue;
        }
        // Comments and processing instructions stay as they are and separate the text runs on
        // either side of them.
        if (!(child->kind() & kXmlTextOrCData)) {
            ++i;
            continue;
        }
        String* old = child->getValue();
        String* value = old;
        // The first node of the run survives and keeps its kind, so text merged into a CDATA node
        // becomes CDATA. The next node is found at i + 1 each time, since the removal closes the
        // gap.
        while (i + 1 < element->numChildren() && (element->childAt(i + 1)->kind() & kXmlTextOrCData)) {
            XmlNode* next = element->childAt(i + 1);
            value = core->concatStringsOrNull(value, next->getValue());
            element->removeChild(i + 1);
            self->notify(
                element, core->builtinString(kStrNodeRemoved), element, self->wrap(next)->toAtom(), undefinedAtom);
        }
        // Judged on the merged value, so a blank piece beside real text is kept as part of it. A
        // run that begins with CDATA is dropped only when it is empty; whitespace in CDATA counts
        // as content.
        if (value->isEmpty() || (child->kind() == kXmlText && isXmlBlank(value))) {
            element->removeChild(i);
            self->notify(
                element, core->builtinString(kStrNodeRemoved), element, self->wrap(child)->toAtom(), undefinedAtom);
            // The index stays, because the following child has just moved into this place.
            continue;
        }
        // A pointer comparison, enough to tell whether merging produced another string. The text
        // is written once after the whole run, so a run of four nodes gives one text notification,
        // and a lone text that did not change gives none.
        if (value != old) {
            child->setValue(value);
            self->notify(child, core->builtinString(kStrTextSet), child, stringAtom(value), stringAtom(old));
        }
        ++i;
    }
}

bool removeNamespaceFrom(XMLObject* self, XmlElementNode* element, Namespace* ns)
{
    MvmCore* core = self->core();
    RCList<Namespace> none(core->gc());
    // An element without declarations of its own has a null list; the empty local list takes its
    // place so that the lookups below have something to search. It must outlive this reference.
    const RCList<Namespace>& own = element->namespaces() ? *element->namespaces() : none;
    // A namespace that the element's name or one of its attributes uses cannot go, and false then
    // also leaves the whole subtree alone. True means only that the element itself does not use
    // it, not that a declaration was found.
    if (findNamespaceByUri(core, element->nameNamespace(), own) == ns)
        return false;
    for (uint32_t i = 0; i < element->numAttributes(); ++i) {
        if (findNamespaceByUri(core, element->attributeAt(i)->nameNamespace(), own) == ns)
            return false;
    }
    int32_t index = element->findMatchingNamespace(core, ns);
    if (index >= 0)
        element->namespaces()->removeAt(static_cast<uint32_t>(index));
    for (uint32_t i = 0; i < element->numChildren(); ++i) {
        XmlNode* child = element->childAt(i);
        // The result of the recursion is ignored: a descendant that uses the namespace keeps its
        // own declaration, while this element has already given up its one.
        if (child->kind() == kXmlElement)
            removeNamespaceFrom(self, static_cast<XmlElementNode*>(child), ns);
    }
    return true;
}

// The element whose in-scope namespaces take a node's new namespace: the node itself, or an
// attribute's parent.
XmlNode* namespaceHolder(XmlNode* node) { return node->kind() == kXmlAttribute ? node->parent() : node; }

} // namespace

ArrayObject* XML_namespaceDeclarations(XMLObject* self)
{
    std::vector<Atom> atoms;
    XmlElementNode* element = elementOf(self);
    if (!element || !element->namespaces())
        return namespaceArray(self, atoms);
    MvmCore* core = self->core();
    RCList<Namespace> inParent(core->gc());
    // Collected from the parent, not from the element, because the question is what the element
    // adds to the scope it is placed in. At the top of a tree the list stays empty and nothing
    // counts as inherited.
    if (element->parent())
        element->parent()->collectInScopeNamespaces(core, inParent);
    RCList<Namespace>& own = *element->namespaces();
    for (uint32_t i = 0; i < own.length(); ++i) {
        Namespace* ns = own.get(i);
        // An undefined prefix and an empty one are treated alike, as no prefix.
        bool prefixed = atomIsString(ns->prefix()) && !atomString(ns->prefix())->isEmpty();
        bool declared = false;
        for (uint32_t k = 0; k < inParent.length() && !declared; ++k) {
            Namespace* outer = inParent.get(k);
            // With a prefix, both prefix and URI must agree: if the parent binds p to u1, the
            // element's own p to u1 is inherited, but p to u2 is a new declaration. Without a
            // prefix the URI alone decides, so an outer p bound to u1 also covers an unprefixed
            // u1.
            declared
                = prefixed ? outer->prefix() == ns->prefix() && outer->uri() == ns->uri() : outer->uri() == ns->uri();
        }
        // An unprefixed namespace with an empty URI declares nothing and is left out, whatever the
        // parent has.
        if (prefixed ? !declared : (!ns->uri()->isEmpty() && !declared))
            atoms.push_back(namespaceAtom(ns));
    }
    return namespaceArray(self, atoms);
}

XMLObject* XML_normalize(XMLObject* self)
{
    if (XmlElementNode* element = elementOf(self))
        normalizeElement(self, element);
    return self;
}

XMLObject* XML_removeNamespace(XMLObject* self, Atom nsValue)
{
    XmlElementNode* element = elementOf(self);
    if (!element)
        return self;
    MvmCore* core = self->core();
    Namespace* ns = atomIsNamespace(nsValue) ? atomNamespace(nsValue) : core->newNamespace(nsValue);
    // Nothing is announced when the element's own name or attributes still need the namespace.
    if (removeNamespaceFrom(self, element, ns))
        self->notify(element, core->builtinString(kStrNamespaceRemoved), element, namespaceAtom(ns), undefinedAtom);
    return self;
}

XMLObject* XML_replace(XMLObject* self, Atom propertyName, Atom value)
{
    XmlElementNode* element = elementOf(self);
    if (!element)
        return self;
    MvmCore* core = self->core();
    Toplevel* toplevel = self->toplevel();
    Atom c;
    // XML and XMLList values go in as copies, so the originals stay where they are and later
    // changes to them do not show here. Other values are turned into a string first and then
    // parsed like any child argument, unless the running code keeps strings.
    if (BaseObject* xml = asXML(value))
        c = XML_copy(static_cast<XMLObject*>(xml))->toAtom();
    else if (BaseObject* list = asXMLList(value))
        c = static_cast<XMLListObject*>(list)->copy()->toAtom();
    else
        c = prepareChild(self, stringAtom(atomToString(core, value)));
    Multiname name;
    toXmlName(toplevel, propertyName, self->publicNamespace(), name);
    uint32_t index = 0;
    // A numeric name replaces by position and skips the name search. The replaced node, when there
    // was one, is passed on in the notification.
    if (xmlIndexName(name, index)) {
        XmlNode* old = element->replaceAt(core, toplevel, index, c, undefinedAtom);
        self->notify(
            element, core->builtinString(kStrNodeChanged), element, c, old ? self->wrap(old)->toAtom() : undefinedAtom);
        return self;
    }
    auto* qnameClass = static_cast<QNameClass*>(toplevel->builtinClass(ClassNumber::QName));
    Multiname matchName = qnameClass->newQName(propertyName)->name();
    int32_t match = -1;
    // Runs from the last child to the first, so that all matching elements collapse into the place
    // of the first. For x, y, x, x the match goes from 3 to 2 to 0, deleting 3 and then 2, and the
    // value replaces index 0 of x, y. Removing the higher index leaves the positions still to be
    // visited unchanged.
    for (uint32_t i = element->numChildren(); i-- > 0;) {
        XmlNode* child = element->childAt(i);
        if (child->kind() != kXmlElement || !xmlNameMatches(matchName, child, self->publicNamespace()))
            continue;
        if (match >= 0) {
            XmlNode* removed = element->childAt(static_cast<uint32_t>(match));
            element->removeChild(static_cast<uint32_t>(match));
            self->notify(
                element, core->builtinString(kStrNodeRemoved), element, self->wrap(removed)->toAtom(), undefinedAtom);
        }
        match = static_cast<int32_t>(i);
    }
    // Without a matching element the object is left unchanged; the value is not appended.
    if (match < 0)
        return self;
    XmlNode* old = element->replaceAt(core, toplevel, static_cast<uint32_t>(match), c, undefinedAtom);
    self->notify(element, core->builtinString(old ? kStrNodeChanged : kStrNodeAdded), element, c,
        old ? self->wrap(old)->toAtom() : undefinedAtom);
    return self;
}

void XML_setLocalName(XMLObject* self, Atom nameValue)
{
    XmlNode* node = self->node();
    if (node->kind() & kXmlTextCDataOrComment)
        return;
    MvmCore* core = self->core();
    // Only the local part of a QName is taken. The namespace of the node is kept, as it is passed
    // back to setQName below.
    String* localName = asQName(nameValue) ? static_cast<QNameObject*>(asQName(nameValue))->localName()
                                           : core->atomToInternedString(nameValue);
    // Checked before the node is changed, so an invalid name raises the TypeError with the old
    // name still in place.
    if (!core->isXMLName(stringAtom(localName))) {
        std::string text;
        appendStringText(text, localName);
        self->toplevel()->throwTypeError(kErrorInvalidXmlName, text);
    }
    // Read before the rename, because the notification reports both names.
    String* old = node->localName();
    node->setQName(core, localName, node->nameNamespace());
    self->notify(
        node, core->builtinString(kStrNameSet), node, stringAtom(localName), old ? stringAtom(old) : undefinedAtom);
}

void XML_setName(XMLObject* self, Atom nameValue)
{
    XmlNode* node = self->node();
    if (node->kind() & kXmlTextCDataOrComment)
        return;
    MvmCore* core = self->core();
    Toplevel* toplevel = self->toplevel();
    // The caller's value is kept, since nameValue may be rewritten on the next line and the
    // notification passes on what was given.
    Atom given = nameValue;
    // A QName with a null URI stands for any namespace, which a node cannot have as its name.
    // Reducing it to the local name lets newQName choose the namespace as it does for a plain
    // string.
    if (BaseObject* qname = asQName(nameValue); qname && atomIsNull(static_cast<QNameObject*>(qname)->uriAtom()))
        nameValue = stringAtom(static_cast<QNameObject*>(qname)->localName());
    auto* qnameClass = static_cast<QNameClass*>(toplevel->builtinClass(ClassNumber::QName));
    QNameObject* qname = qnameClass->newQName(nameValue);
    String* localName = qname->localName();
    if (!core->isXMLName(stringAtom(localName))) {
        std::string text;
        appendStringText(text, localName);
        toplevel->throwTypeError(kErrorInvalidXmlName, text);
    }
    // Taken after the name was found valid and before it is set; later it would already return the
    // new name.
    Atom old = XML_name(self);
    // The name of a processing instruction has no namespace, so one given in the QName is dropped
    // and no declaration is added.
    if (node->kind() == kXmlProcessingInstruction) {
        node->setQName(core, localName, nullptr);
    } else {
        node->setQName(core, qname->name());
        Namespace* ns = qname->name().getNamespace();
        // A namespace with a URI must also be in scope where the name is used. For an attribute
        // the declaration goes to its parent element; an attribute without a parent has no holder
        // and is only renamed.
        if (ns && !ns->uri()->isEmpty()) {
            if (XmlNode* holder = namespaceHolder(node))
                holder->addInScopeNamespace(core, ns, self->publicNamespace());
        }
    }
    self->notify(node, core->builtinString(kStrNameSet), node, given, old);
}

void XML_setNamespace(XMLObject* self, Atom nsValue)
{
    XmlNode* node = self->node();
    // Processing instructions are excluded here as well as text, CDATA and comments, since their
    // names carry no namespace.
    if (node->kind() & (kXmlTextCDataOrComment | kXmlProcessingInstruction))
        return;
    MvmCore* core = self->core();
    Namespace* ns = core->internNamespace(core->newNamespace(nsValue));
    // The local name is passed back unchanged, so only the namespace part of the name is replaced.
    node->setQName(core, node->localName(), ns);
    if (XmlNode* holder = namespaceHolder(node))
        holder->addInScopeNamespace(core, ns, self->publicNamespace());
    self->notify(node, core->builtinString(kStrNamespaceSet), node, namespaceAtom(ns), undefinedAtom);
}

// ---- XMLList ----

String* XMLList_toString(XMLListObject* self) { return self->stringValue(); }

String* XMLList_toXMLString(XMLListObject* self) { return self->toXMLString(); }

bool XMLList_hasOwnProperty(XMLListObject* self, Atom P) { return self->hasAtomProperty(P); }

bool XMLList_propertyIsEnumerable(XMLListObject* self, Atom P)
{
    // A string is converted by its own numeric value. Text that is no number becomes NaN, for
    // which both comparisons are false: in a list of three, "2" gives true, 3 and "abc" give
    // false.
    double index = atomToNumber(toPrimitive(P));
    if (atomIsString(P))
        index = atomString(P)->toNumber();
    return index >= 0 && index < self->length();
}

XMLListObject* XMLList_attribute(XMLListObject* self, Atom arg)
{
    Multiname name;
    toXmlName(self->toplevel(), arg, self->core()->findPublicNamespace(), name);
    name.setAttribute(true);
    return self->get(name);
}

XMLListObject* XMLList_attributes(XMLListObject* self)
{
    return self->get(Multiname(static_cast<Namespace*>(nullptr), nullptr, true));
}

XMLListObject* XMLList_children(XMLListObject* self) { return self->get(anyName()); }

namespace {

// A new list (target this list) of each element item's result, when not empty.
template <class Each> XMLListObject* gather(XMLListObject* self, Each each, bool elementsOnly)
{
    XMLListObject* result = self->xmlListClass()->newList(self->toAtom());
    for (uint32_t i = 0; i < self->length(); ++i) {
        // The kind is read from the bare node, so items that are skipped do not get a wrapper;
        // itemAt below would create one.
        if (elementsOnly && self->nodeAt(i)->kind() != kXmlElement)
            continue;
        XMLListObject* found = each(self->itemAt(i));
        // Appending a list also passes on its target. Leaving out empty results keeps an item that
        // found nothing from changing the target of the result.
        if (found->length())
            result->append(found->toAtom());
    }
    return result;
}

} // namespace

XMLListObject* XMLList_child(XMLListObject* self, Atom propertyName)
{
    // The last argument lets items of every kind take part, as XML_child works on any node. A
    // numeric name applies to each item: child(0) on a list of two elements gives the first child
    // of both.
    return gather(
        self, [&](XMLObject* item) { return XML_child(item, propertyName); }, false);
}

XMLListObject* XMLList_comments(XMLListObject* self)
{
    return gather(
        self, [](XMLObject* item) { return XML_comments(item); }, true);
}

XMLListObject* XMLList_processingInstructions(XMLListObject* self, Atom name)
{
    return gather(
        self, [&](XMLObject* item) { return XML_processingInstructions(item, name); }, true);
}

XMLListObject* XMLList_text(XMLListObject* self)
{
    return gather(
        self, [](XMLObject* item) { return XML_text(item); }, true);
}

XMLListObject* XMLList_elements(XMLListObject* self, Atom nameValue)
{
    Multiname name;
    toXmlName(self->toplevel(), nameValue, self->core()->findPublicNamespace(), name);
    // Records the name as target property along with this list as target, which gather does not
    // do; that is why the loop is written out here.
    XMLListObject* result = self->xmlListClass()->newList(self->toAtom(), &name);
    for (uint32_t i = 0; i < self->length(); ++i) {
        if (self->nodeAt(i)->kind() != kXmlElement)
            continue;
        XMLListObject* found = XML_elements(self->itemAt(i), nameValue);
        if (found->length())
            result->append(found->toAtom());
    }
    return result;
}

bool XMLList_contains(XMLListObject* self, Atom value)
{
    for (uint32_t i = 0; i < self->length(); ++i) {
        // atomsEqual answers with an atom, not a bool, so it has to be compared with trueAtom. The
        // test is the == operator, so the value need not be an XML object.
        if (atomsEqual(self->core(), self->itemAt(i)->toAtom(), value) == trueAtom)
            return true;
    }
    return false;
}

XMLListObject* XMLList_copy(XMLListObject* self) { return self->copy(); }

XMLListObject* XMLList_descendants(XMLListObject* self, Atom nameValue)
{
    Multiname name;
    toXmlName(self->toplevel(), nameValue, self->core()->findPublicNamespace(), name);
    return self->descendants(name);
}

bool XMLList_hasComplexContent(XMLListObject* self) { return self->hasComplexContent(); }

bool XMLList_hasSimpleContent(XMLListObject* self) { return self->hasSimpleContent(); }

int32_t XMLList_length(XMLListObject* self) { return static_cast<int32_t>(self->length()); }

Atom XMLList_parent(XMLListObject* self)
{
    if (self->length() == 0)
        return undefinedAtom;
    // Every item must have this same parent. One item from elsewhere gives undefined, and so does
    // a list whose items all lack a parent, where the common value is null.
    XmlElementNode* parent = self->nodeAt(0)->parent();
    for (uint32_t i = 1; i < self->length(); ++i) {
        if (self->nodeAt(i)->parent() != parent)
            return undefinedAtom;
    }
    return parent ? self->itemAt(0)->wrap(parent)->toAtom() : undefinedAtom;
}

// The methods of lists of exactly one item.

Atom XMLList_name(XMLListObject* self) { return XML_name(self->singleItem("name")); }

XMLObject* XMLList_addNamespace(XMLListObject* self, Atom ns)
{
    // singleItem raises the TypeError for an empty list or one with several items, before the XML
    // method runs. The string is the method name shown in that error, and this pattern holds for
    // the forwarding methods that follow.
    return XML_addNamespace(self->singleItem("addNamespace"), ns);
}

XMLObject* XMLList_appendChild(XMLListObject* self, Atom child)
{
    return XML_appendChild(self->singleItem("appendChild"), child);
}

int32_t XMLList_childIndex(XMLListObject* self) { return XML_childIndex(self->singleItem("childIndex")); }

ArrayObject* XMLList_inScopeNamespaces(XMLListObject* self)
{
    return XML_inScopeNamespaces(self->singleItem("inScopeNamespaces"));
}

Atom XMLList_insertChildAfter(XMLListObject* self, Atom child1, Atom child2)
{
    return XML_insertChildAfter(self->singleItem("insertChildAfter"), child1, child2);
}

Atom XMLList_insertChildBefore(XMLListObject* self, Atom child1, Atom child2)
{
    return XML_insertChildBefore(self->singleItem("insertChildBefore"), child1, child2);
}

String* XMLList_nodeKind(XMLListObject* self) { return XML_nodeKind(self->singleItem("nodeKind")); }

Atom XMLList__namespace(XMLListObject* self, Atom prefix, bool hasPrefix)
{
    return XML__namespace(self->singleItem("namespace"), prefix, hasPrefix);
}

Atom XMLList_localName(XMLListObject* self) { return XML_localName(self->singleItem("localName")); }

XMLObject* XMLList_prependChild(XMLListObject* self, Atom value)
{
    return XML_prependChild(self->singleItem("prependChild"), value);
}

ArrayObject* XMLList_namespaceDeclarations(XMLListObject* self)
{
    return XML_namespaceDeclarations(self->singleItem("namespaceDeclarations"));
}

XMLObject* XMLList_removeNamespace(XMLListObject* self, Atom ns)
{
    return XML_removeNamespace(self->singleItem("removeNamespace"), ns);
}

XMLObject* XMLList_replace(XMLListObject* self, Atom propertyName, Atom value)
{
    return XML_replace(self->singleItem("replace"), propertyName, value);
}

void XMLList_setLocalName(XMLListObject* self, Atom name) { XML_setLocalName(self->singleItem("setLocalName"), name); }

void XMLList_setName(XMLListObject* self, Atom name) { XML_setName(self->singleItem("setName"), name); }

void XMLList_setNamespace(XMLListObject* self, Atom ns) { XML_setNamespace(self->singleItem("setNamespace"), ns); }

// Merges adjacent text and CDATA items into the first, deleting the merged ones and empty text
// from the list (and from their parents); element items are normalized.
XMLListObject* XMLList_normalize(XMLListObject* self)
{
    MvmCore* core = self->core();
    // As in the normalization of an element, the index advances only past items that stay. The
    // items "a", "b", an element x and an empty text become "ab" and x.
    uint32_t i = 0;
    while (i < self->length()) {
        XmlNode* item = self->nodeAt(i);
        if (item->kind() == kXmlElement) {
            XML_normalize(self->itemAt(i));
            ++i;
            continue;
        }
        if (!(item->kind() & kXmlTextOrCData)) {
            ++i;
            continue;
        }
        String* value = item->getValue();
        // Neighbours in the list count, whether or not they are siblings in a tree, so texts found
        // under different parents are merged too.
        while (i + 1 < self->length() && (self->nodeAt(i + 1)->kind() & kXmlTextOrCData)) {
            // The value is read before the removal, because afterwards i + 1 refers to the next
            // item.
            value = core->concatStringsOrNull(value, self->nodeAt(i + 1)->getValue());
            self->removeIndex(i + 1);
        }
        // Only empty text is dropped. Unlike the normalization of element children,
        // whitespace-only text stays in the list.
        if (value->isEmpty()) {
            self->removeIndex(i);
            continue;
        }
        item->setValue(value);
        ++i;
    }
    return self;
}

XMLObject* XMLList_setChildren(XMLListObject* self, Atom value)
{
    return XML_setChildren(self->singleItem("setChildren"), value);
}

} // namespace mvmplus::builtin::native
