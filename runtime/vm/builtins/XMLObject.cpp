/*
 * Implements property access, assignment, deletion, calls and enumeration on an XML value by
 * working on the single tree node it wraps. The overridden virtual operations first turn an atom
 * or a bytecode name into an XML name, then hand it to get, put, remove, has or descendants, which
 * compare it with the node's attributes and children. An assignment turns the value into text or a
 * copy, reduces the matches to the first one, and then replaces or appends. Changes are reported
 * only after the tree has been altered, and only if the node or an ancestor has a notification
 * function.
 */
#include "runtime/vm/builtins/XMLObject.h"

#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "generated/builtin/BuiltinLibrary/Ids/XMLList.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/BuiltinClassServices.h"
#include "runtime/vm/builtins/XMLClass.h"
#include "runtime/vm/builtins/XMLListClass.h"
#include "runtime/vm/builtins/XMLListObject.h"
#include "runtime/vm/builtins/XmlPropertyNames.h"
#include "runtime/vm/builtins/xml/XmlSerializer.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/CurrentToplevelScope.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Toplevel.h"

#include <new>

namespace mvmplus {

namespace {

// A node or one of its ancestors has a notification function: only then are notifications built.
bool hasNotifier(const XmlNode* node)
{
    // The walk begins at the node itself and ends at the root, so one function on the root covers
    // the whole tree. Mutators ask this first because building a notification can allocate
    // wrappers and strings.
    for (; node; node = node->parent()) {
        if (node->notification())
            return true;
    }
    return false;
}

// Appends to the list the node's attributes that match the name.
void appendMatchingAttributes(XMLListObject* list, const XmlNode* node, const Multiname& name, Namespace* ns)
{
    for (uint32_t i = 0; i < node->numAttributes(); ++i) {
        if (xmlNameMatches(name, node->attributeAt(i), ns))
            list->appendNode(node->attributeAt(i));
    }
}

// An attribute holds the value's text; the strings of a list's items are joined with one space.
String* attributeText(MvmCore* owner, Atom value)
{
    // Only a list needs joining: items "a" and "b" give "a b", and an empty list gives the empty
    // string. Any other value goes through the ordinary string conversion.
    BaseObject* copied = asXMLList(value);
    if (!copied)
        return atomToString(owner, value);
    auto* list = static_cast<XMLListObject*>(copied);
    String* text = owner->emptyString();
    for (uint32_t i = 0; i < list->length(); ++i) {
        if (i > 0)
            text = owner->concatStringsOrNull(text, owner->newStringLatin1(" "));
        text = owner->concatStringsOrNull(text, list->itemAt(i)->stringValue());
    }
    return text;
}

// Removes every attribute that matches the name but the first; returns that one, null when none
// matches.
XmlNode* keepFirstMatchingAttribute(XmlElementNode* element, const Multiname& name, Namespace* ns)
{
    XmlNode* first = nullptr;
    GCList<XmlNode>* attributes = element->attributes();
    // Going from the last attribute to the first means a removal shifts only positions already
    // visited. With matches at 1 and 3, the one at 3 is held first, then removed when 1 is
    // reached, and 1 is returned.
    for (uint32_t i = element->numAttributes(); i-- > 0;) {
        XmlNode* attribute = element->attributeAt(i);
        if (!xmlNameMatches(name, attribute, ns))
            continue;
        if (first) {
            // The dropped attribute loses its parent link as well as its place in the list, so a
            // wrapper that still holds it no longer leads back to the element. No notification is
            // sent for these duplicates.
            first->setParent(nullptr);
            attributes->removeAt(attributes->indexOf(first));
        }
        first = attribute;
    }
    return first;
}

} // namespace

XMLObject::XMLObject(VTable* vtable, BaseObject* delegate, XmlNode* node)
    : BaseObject(vtable, delegate)
    , m_node(node)
{
    m_publicNamespace = reinterpret_cast<tbgc::RCObject*>(core()->findPublicNamespace());
}

XMLObject::~XMLObject() = default;

bool XMLObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // Both references are marked in the first step, when the cursor is 0; the base class is called
    // with every cursor. A further collected field in this class needs its mark here too.
    if (cursor == 0) {
        gc->markObject(m_node.get());
        gc->markObject(m_publicNamespace.get());
    }
    return BaseObject::gcTrace(gc, cursor);
}

XMLClass* XMLObject::xmlClass() const
{
    return static_cast<XMLClass*>(toplevel()->builtinClass(builtin::ClassNumber::XML));
}

XMLListClass* XMLObject::xmlListClass() const
{
    return static_cast<XMLListClass*>(toplevel()->builtinClass(builtin::ClassNumber::XMLList));
}

const XmlSettings& XMLObject::settings() const { return xmlClass()->settings(); }

XMLObject* XMLObject::wrap(XmlNode* node) const { return xmlClass()->newXML(node); }

void XMLObject::notify(XmlNode* from, String* type, XmlNode* target, Atom value, Atom detail)
{
    xmlSendNotification(toplevel(), from, type, target, value, detail);
}

// ---- [[Get]], [[HasProperty]], [[Delete]], [[Descendants]] ----

XMLListObject* XMLObject::get(const Multiname& name)
{
    // The list is created with this object and the name, even when nothing turns out to match. The
    // list made in descendants() gets neither.
    XMLListObject* list = xmlListClass()->newList(toAtom(), &name);
    XmlNode* node = m_node;
    Namespace* ns = publicNamespace();
    if (name.isAttribute()) {
        appendMatchingAttributes(list, node, name, ns);
    } else {
        // Names are compared with direct children only. Array-index names are not treated
        // specially here, so the callers getAtomProperty and getMultinameProperty answer those
        // before calling.
        for (uint32_t i = 0; i < node->numChildren(); ++i) {
            if (xmlNameMatches(name, node->childAt(i), ns))
                list->appendNode(node->childAt(i));
        }
    }
    return list;
}

bool XMLObject::has(const Multiname& name)
{
    // As a list of one item the object has index 0 and no other: "0" is present, "1" is not,
    // whatever children the node has.
    uint32_t index = 0;
    if (xmlIndexName(name, index))
        return index == 0;
    XmlNode* node = m_node;
    Namespace* ns = publicNamespace();
    if (name.isAttribute()) {
        for (uint32_t i = 0; i < node->numAttributes(); ++i) {
            if (xmlNameMatches(name, node->attributeAt(i), ns))
                return true;
        }
        return false;
    }
    for (uint32_t i = 0; i < node->numChildren(); ++i) {
        if (xmlNameMatches(name, node->childAt(i), ns))
            return true;
    }
    return false;
}

bool XMLObject::remove(const Multiname& name)
{
    // Deleting by index changes nothing and still reports success, as delUintProperty does.
    uint32_t index = 0;
    if (xmlIndexName(name, index))
        return true;
    XmlNode* node = m_node;
    Namespace* ns = publicNamespace();
    MvmCore* owner = core();
    if (name.isAttribute()) {
        GCList<XmlNode>* attributes = node->attributes();
        // The backward loop keeps the remaining indexes valid after removeAt. All matching
        // attributes go, not just the first.
        for (uint32_t i = node->numAttributes(); i-- > 0;) {
            XmlNode* attribute = node->attributeAt(i);
            if (!xmlNameMatches(name, attribute, ns))
                continue;
            // The local pointer keeps the detached attribute at hand, so its name and former value
            // can still be read for the notification below.
            attribute->setParent(nullptr);
            attributes->removeAt(i);
            if (hasNotifier(node)) {
                notify(node, owner->builtinString(kStrAttributeRemoved), node, stringAtom(attribute->localName()),
                    stringAtom(attribute->getValue()));
            }
        }
        return true;
    }
    // Nodes of other kinds have no children to delete. This check must also come before the cast
    // to the element type.
    if (node->kind() != kXmlElement)
        return true;
    auto* element = static_cast<XmlElementNode*>(node);
    for (uint32_t i = element->numChildren(); i-- > 0;) {
        XmlNode* child = element->childAt(i);
        if (!xmlNameMatches(name, child, ns))
            continue;
        element->removeChild(i);
        // Removed text, comments and other non-element children are not reported. The child is
        // wrapped after its removal, so the receiver sees it already out of the element.
        if (child->kind() == kXmlElement && hasNotifier(element))
            notify(element, owner->builtinString(kStrNodeRemoved), element, wrap(child)->toAtom(), undefinedAtom);
    }
    return true;
}

XMLListObject* XMLObject::descendants(const Multiname& name)
{
    // The search recurses once per tree level, so a very deep tree could exhaust the native stack;
    // each call checks it first.
    core()->checkNativeStack(toplevel());
    XMLListObject* list = xmlListClass()->newList();
    XmlNode* node = m_node;
    Namespace* ns = publicNamespace();
    // The node's own attributes count as descendants for an attribute name, and they come before
    // those of nodes further down.
    if (name.isAttribute())
        appendMatchingAttributes(list, node, name, ns);
    for (uint32_t i = 0; i < node->numChildren(); ++i) {
        XmlNode* child = node->childAt(i);
        // A matching child is added before the search goes below it, so the results stay in
        // document order: for a matching parent and grandchild, the parent comes first.
        if (!name.isAttribute() && xmlNameMatches(name, child, ns))
            list->appendNode(child);
        // A node with neither children nor attributes cannot contribute anything further, so no
        // wrapper or temporary list is made for it.
        if (child->numChildren() == 0 && child->numAttributes() == 0)
            continue;
        XMLListObject* below = wrap(child)->descendants(name);
        if (below->length())
            list->append(below->toAtom());
    }
    return list;
}

// ---- [[Put]] ----

void XMLObject::put(const Multiname& name, Atom value)
{
    uint32_t index = 0;
    // An index name is an error even on a text or attribute node, because this test precedes the
    // check for the element kind. Assignments by ordinary name to such nodes are silently ignored.
    if (xmlIndexName(name, index))
        toplevel()->throwTypeError(kErrorAssignToIndexedXml);
    if (m_node->kind() != kXmlElement)
        return;
    auto* element = static_cast<XmlElementNode*>(m_node.get());
    // The conversion comes before any change to the tree. A value taken from this same element is
    // therefore already text or a copy when the matching children are removed.
    Atom c = valueForPut(value);
    if (name.isAttribute())
        putAttribute(element, name, c);
    else
        putChild(element, name, c);
}

// The value: text for anything but elements and lists of them, else a deep copy.
Atom XMLObject::valueForPut(Atom value)
{
    BaseObject* xmlValue = asXML(value);
    BaseObject* listValue = asXMLList(value);
    if (listValue) {
        auto* list = static_cast<XMLListObject*>(listValue);
        // A list holding a single value node is treated like the text itself, so assigning it sets
        // the content of the named element instead of replacing that element. Longer lists stay
        // lists, even if all their items are text.
        if (list->length() == 1 && list->nodeAt(0)->isValueNode())
            return stringAtom(list->stringValue());
        return list->copy()->toAtom();
    }
    if (xmlValue) {
        auto* xml = static_cast<XMLObject*>(xmlValue);
        if (xml->node()->isValueNode())
            return stringAtom(xml->stringValue());
        // Copying keeps the source tree intact: the assigned node stays under its former parent,
        // and later edits to one tree do not show in the other.
        return wrap(xml->node()->deepCopy(core(), toplevel(), publicNamespace(), settings()))->toAtom();
    }
    return stringAtom(atomToString(core(), value));
}

void XMLObject::putAttribute(XmlElementNode* element, const Multiname& name, Atom value)
{
    String* text = attributeText(core(), value);
    // With a wildcard name this picks the first attribute of those that match, drops the others
    // and gives it the new text.
    if (XmlNode* first = keepFirstMatchingAttribute(element, name, publicNamespace())) {
        setAttributeValue(element, first, text);
        return;
    }
    // A wildcard that matched nothing supplies no local name, so there is no attribute to create
    // and the assignment has no effect.
    if (name.name())
        addNewAttribute(element, name, text);
}

void XMLObject::setAttributeValue(XmlElementNode* element, XmlNode* attribute, String* text)
{
    // The old value has to be read before setValue overwrites it, since the notification carries
    // it as its detail.
    String* old = attribute->getValue();
    attribute->setValue(text);
    if (hasNotifier(element)) {
        notify(element, core()->builtinString(kStrAttributeChanged), element, stringAtom(attribute->localName()),
            old ? stringAtom(old) : undefinedAtom);
    }
}

void XMLObject::addNewAttribute(XmlElementNode* element, const Multiname& name, String* text)
{
    MvmCore* owner = core();
    auto* attribute = new (owner->gc()) XmlAttributeNode(element, text);
    // A single namespace can be given to the new attribute. With several candidates none is
    // chosen, and the attribute is created without a namespace.
    Namespace* attributeNamespace = name.namespaceCount() == 1 ? name.getNamespace() : nullptr;
    attribute->setQName(owner, name.name(), attributeNamespace);
    element->addAttribute(attribute);
    if (hasNotifier(element)) {
        notify(element, owner->builtinString(kStrAttributeAdded), element, stringAtom(attribute->localName()),
            stringAtom(text));
    }
}

void XMLObject::putChild(XmlElementNode* element, const Multiname& name, Atom value)
{
    bool wildcard = !name.name();
    // A name that XML does not allow is dropped without an error. This runs before duplicates are
    // removed, so such an assignment leaves the children untouched.
    if (!wildcard && !core()->isXMLName(stringAtom(name.name())))
        return;
    // Only the wildcard in any namespace may match text and other non-element children; a wildcard
    // limited to a namespace still selects elements alone.
    int32_t match = keepFirstMatchingChild(element, name, wildcard && name.isAnyNamespace());
    // A string through a name (not a wildcard) becomes the text of the named element.
    bool setsText = atomIsString(value) && !wildcard;
    if (match < 0) {
        if (!setsText) {
            appendChildValue(element, value);
            return;
        }
        // Assigning "5" to a name with no matching child first appends an empty element, then
        // fills it below with the text "5". Other values, and strings through a wildcard, were
        // appended directly as children.
        match = appendNamedElement(element, name);
    }
    // Text is set only for a non-wildcard name, whose match is an element by the test in
    // keepFirstMatchingChild or was just created as one. The cast in replaceContentWithText relies
    // on this.
    if (setsText)
        replaceContentWithText(element->childAt(static_cast<uint32_t>(match)), value);
    else
        replaceChildValue(element, static_cast<uint32_t>(match), value);
}

// Removes every child that matches the name but the first; returns the index of that one, -1 when
// none matches.
int32_t XMLObject::keepFirstMatchingChild(XmlElementNode* element, const Multiname& name, bool anyChild)
{
    MvmCore* owner = core();
    Namespace* ns = publicNamespace();
    int32_t match = -1;
    // For children b, a, a and the name a, match becomes 2, then child 2 is removed and match
    // becomes 1; b does not match, so 1 is returned. The removed child lies after the current
    // position, so the index stays correct.
    for (uint32_t i = element->numChildren(); i-- > 0;) {
        XmlNode* child = element->childAt(i);
        bool matches = anyChild || (child->kind() == kXmlElement && xmlNameMatches(name, child, ns));
        if (!matches)
            continue;
        if (match >= 0) {
            XmlNode* removed = element->childAt(static_cast<uint32_t>(match));
            element->removeChild(static_cast<uint32_t>(match));
            if (removed->kind() == kXmlElement && hasNotifier(element))
                notify(element, owner->builtinString(kStrNodeRemoved), element, wrap(removed)->toAtom(), undefinedAtom);
        }
        match = static_cast<int32_t>(i);
    }
    return match;
}

// An empty list appends nothing, and nothing is reported.
void XMLObject::appendChildValue(XmlElementNode* element, Atom value)
{
    MvmCore* owner = core();
    // The old child count is the position just past the end. If the count exceeds it afterwards,
    // something was inserted there; only the child at that position is reported, even for a list.
    uint32_t at = element->numChildren();
    element->replaceAt(owner, toplevel(), at, value, undefinedAtom);
    if (at < element->numChildren() && hasNotifier(element))
        notify(
            element, owner->builtinString(kStrNodeAdded), element, wrap(element->childAt(at))->toAtom(), undefinedAtom);
}

// Appends an empty element of the name (in the default namespace when the name has none); returns
// its index.
int32_t XMLObject::appendNamedElement(XmlElementNode* element, const Multiname& name)
{
    MvmCore* owner = core();
    // A name with a set of namespaces, such as an unqualified one from resolveXmlMultiname, takes
    // the default XML namespace. One with a single namespace keeps it.
    Namespace* elementNamespace
        = name.namespaceCount() == 1 && !name.isNamespaceSet() ? name.getNamespace() : owner->defaultXmlNamespace();
    auto* created = new (owner->gc()) XmlElementNode(element);
    created->setQName(owner, name.name(), elementNamespace);
    // The namespace is also declared on the new element itself, so its name does not depend on a
    // declaration higher in the tree.
    if (elementNamespace)
        created->addInScopeNamespace(owner, elementNamespace, publicNamespace());
    element->appendChild(created);
    return static_cast<int32_t>(element->numChildren() - 1);
}

// The children of the node give way to the text; the empty string leaves none.
void XMLObject::replaceContentWithText(XmlNode* node, Atom text)
{
    MvmCore* owner = core();
    bool notifying = hasNotifier(node);
    // The first child has to be fetched before the loop detaches it; it is later passed to
    // replaceAt as the former value.
    XmlNode* formerFirst = node->childAt(0);
    for (uint32_t i = node->numChildren(); i-- > 0;) {
        XmlNode* child = node->childAt(i);
        static_cast<XmlElementNode*>(node)->removeChild(i);
        if (notifying && child->kind() == kXmlElement)
            notify(node, owner->builtinString(kStrNodeRemoved), node, wrap(child)->toAtom(), undefinedAtom);
    }
    // Assigning the empty string stops after the removal, so the element ends up with no children
    // and not with an empty text node.
    if (!atomString(text)->isEmpty()) {
        Atom past = formerFirst ? wrap(formerFirst)->toAtom() : undefinedAtom;
        node->replaceAt(owner, toplevel(), 0, text, past);
    }
}

// The child now at the index is reported as the new value; an empty list leaves none there (the
// child it replaced is gone), and the list itself is reported.
void XMLObject::replaceChildValue(XmlElementNode* element, uint32_t at, Atom value)
{
    MvmCore* owner = core();
    BaseObject* list = asXMLList(value);
    // Determined from the value, since after the replacement the position may hold the next
    // sibling or lie past the end; childAt would then yield the wrong node or none.
    bool nothingInserted = list && static_cast<XMLListObject*>(list)->length() == 0;
    XmlNode* old = element->replaceAt(owner, toplevel(), at, value, undefinedAtom);
    if (hasNotifier(element)) {
        Atom now = nothingInserted ? value : wrap(element->childAt(at))->toAtom();
        // The node returned by replaceAt decides the kind of report: a replaced node makes it a
        // change with the old one as detail, no node makes it an addition.
        if (old)
            notify(element, owner->builtinString(kStrNodeChanged), element, now, wrap(old)->toAtom());
        else
            notify(element, owner->builtinString(kStrNodeAdded), element, now, undefinedAtom);
    }
}

// ---- text ----

// The serializer checks the stack with the thread's current toplevel.
String* XMLObject::toXMLString()
{
    CurrentToplevelScope current(core(), toplevel());
    return xmlNodeToXMLString(core(), settings(), m_node);
}

String* XMLObject::stringValue()
{
    CurrentToplevelScope current(core(), toplevel());
    return xmlNodeToString(core(), settings(), m_node);
}

// ---- the virtual operations ----

Atom XMLObject::getDescendants(const Multiname* name)
{
    Multiname resolved;
    // Unlike the other lookups, no index test follows: a numeric name is searched for as a node
    // name.
    resolveXmlMultiname(core(), *name, resolved);
    return descendants(resolved)->toAtom();
}

Atom XMLObject::callProperty(const Multiname* name, int32_t argc, Atom* argv)
{
    Atom function = undefinedAtom;
    bool found = false;
    // Methods from the delegate chain take precedence over child elements of the same name.
    // Attribute names and wildcards skip this lookup, as they cannot name a method.
    if (!name->isAttribute() && name->name() && delegate()) {
        found = findInDelegateChain(delegate(), propertyKey(stringAtom(name->name())), function);
    }
    if (!found) {
        function = getMultinameProperty(name);
        BaseObject* list = asXMLList(function);
        // When neither a method nor a child has the name and the content is simple, the call goes
        // to the node's text. For an element containing "hi", a string method missing from the
        // delegate chain then runs on "hi", with the text as receiver in argv[0].
        if (list && static_cast<XMLListObject*>(list)->length() == 0 && m_node->hasSimpleContent()) {
            Atom text = stringAtom(stringValue());
            Toplevel* top = toplevel();
            argv[0] = text;
            return top->callProperty(text, name, argc, argv, top->toVTable(text));
        }
    }
    // XML values and lists are objects too, so a child element found under the name must be
    // excluded explicitly before the call.
    if (!atomIsObject(function) || asXML(function) || asXMLList(function))
        toplevel()->throwTypeError(kErrorNotAFunction, "value");
    argv[0] = toAtom();
    return atomObject(function)->call(argc, argv);
}

Atom XMLObject::getAtomProperty(Atom name)
{
    Multiname converted;
    toXmlName(toplevel(), name, publicNamespace(), converted);
    uint32_t index = 0;
    // Index 0 yields the object itself and any other index yields undefined, whereas an ordinary
    // name always yields a list, possibly empty.
    if (xmlIndexName(converted, index))
        return index == 0 ? toAtom() : undefinedAtom;
    return get(converted)->toAtom();
}

void XMLObject::setAtomProperty(Atom name, Atom value)
{
    Multiname converted;
    toXmlName(toplevel(), name, publicNamespace(), converted);
    put(converted, value);
}

bool XMLObject::deleteAtomProperty(Atom name)
{
    Multiname converted;
    toXmlName(toplevel(), name, publicNamespace(), converted);
    return remove(converted);
}

bool XMLObject::hasAtomProperty(Atom name)
{
    Multiname converted;
    toXmlName(toplevel(), name, publicNamespace(), converted);
    return has(converted);
}

Atom XMLObject::getMultinameProperty(const Multiname* name)
{
    Multiname resolved;
    resolveXmlMultiname(core(), *name, resolved);
    uint32_t index = 0;
    if (xmlIndexName(resolved, index))
        return index == 0 ? toAtom() : undefinedAtom;
    return get(resolved)->toAtom();
}

void XMLObject::setMultinameProperty(const Multiname* name, Atom value)
{
    Multiname resolved;
    resolveXmlMultiname(core(), *name, resolved);
    put(resolved, value);
}

bool XMLObject::deleteMultinameProperty(const Multiname* name)
{
    Multiname resolved;
    resolveXmlMultiname(core(), *name, resolved);
    return remove(resolved);
}

bool XMLObject::hasMultinameProperty(const Multiname* name)
{
    Multiname resolved;
    resolveXmlMultiname(core(), *name, resolved);
    return has(resolved);
}

Atom XMLObject::getUintProperty(uint32_t index) { return index == 0 ? toAtom() : undefinedAtom; }

// Throws for every index, 0 included, matching what put does for index names.
void XMLObject::setUintProperty(uint32_t, Atom) { toplevel()->throwTypeError(kErrorAssignToIndexedXml); }

bool XMLObject::delUintProperty(uint32_t) { return true; }

bool XMLObject::hasUintProperty(uint32_t index) { return index == 0; }

Atom XMLObject::defaultValueString() { return stringAtom(stringValue()); }

String* XMLObject::toString() { return stringValue(); }

Atom XMLObject::nextName(int32_t index)
{
    return index == 1 ? stringAtom(core()->builtinString(kStrZero)) : nullStringAtom;
}

Atom XMLObject::nextValue(int32_t index) { return index == 1 ? toAtom() : undefinedAtom; }

// Enumeration starts with 0 and receives 1, the only valid position; passing 1 back returns 0,
// which ends the loop. nextName and nextValue therefore answer only for 1.
int32_t XMLObject::nextNameIndex(int32_t index) { return index == 0 ? 1 : 0; }

} // namespace mvmplus
