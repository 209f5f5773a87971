/*
 * Holds an ordered list of XML nodes and carries out reads, writes, deletions and comparisons on
 * it. Script-facing operations first resolve their name, then go to an index path or to a named
 * path that forwards to the element items. Items start as bare nodes and get wrappers on demand.
 * The list also remembers a target object and property, from which an empty list can create the
 * element it stands for when assigned to. Appending marks that target stale, and recomputeTarget
 * refreshes it before use.
 */
#include "runtime/vm/builtins/XMLListObject.h"

#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "generated/builtin/BuiltinLibrary/Ids/XMLList.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/XMLClass.h"
#include "runtime/vm/builtins/XMLListClass.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/builtins/XmlPropertyNames.h"
#include "runtime/vm/builtins/xml/XmlNode.h"
#include "runtime/vm/builtins/xml/XmlSerializer.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/CurrentToplevelScope.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Toplevel.h"

#include <new>
#include <vector>

namespace mvmplus {

namespace {

// A bare node is kept with the double tag: the collector marks it as a plain collected pointer, and
// no double is ever stored in the list.
Atom nodeItem(const XmlNode* node) { return reinterpret_cast<Atom>(node) | kAtomDouble; }
bool isNodeItem(Atom item) { return atomKind(item) == kAtomDouble; }
XmlNode* itemNode(Atom item)
{
    // An item is either a tagged node or an XML object, and append keeps out other values; without
    // that the cast in the second branch would not hold.
    return isNodeItem(item) ? static_cast<XmlNode*>(atomPointer(item))
                            : static_cast<XMLObject*>(atomObject(item))->node();
}

// Values other than XML are stored as their text, and so is an attribute or text node, alone or as
// the one item of a list.
Atom valueForPutIndex(MvmCore* owner, Atom value)
{
    BaseObject* listValue = asXMLList(value);
    BaseObject* xmlValue = asXML(value);
    // The length test must come before nodeAt(0), which gives null for an empty list. A list
    // holding one text node "5" thus becomes the string "5", while a list of two text nodes stays
    // a list.
    if ((!listValue && !xmlValue) || (xmlValue && static_cast<XMLObject*>(xmlValue)->node()->isValueNode())
        || (listValue && static_cast<XMLListObject*>(listValue)->length() == 1
            && static_cast<XMLListObject*>(listValue)->nodeAt(0)->isValueNode()))
        return stringAtom(atomToString(owner, value));
    return value;
}

// The item's parent, null when the parent no longer lists it (a detached child).
XmlElementNode* listingParent(const XmlNode* item)
{
    XmlElementNode* parent = item->parent();
    // Attributes are exempt from the index test because they are kept apart from the children. For
    // other kinds, a non-null result means that childIndex() is a usable position, which the
    // replace methods rely on.
    if (parent && item->kind() != kXmlAttribute && item->childIndex() < 0)
        return nullptr;
    return parent;
}

} // namespace

XMLListObject::XMLListObject(VTable* vtable, BaseObject* delegate, Atom targetObject, const Multiname* targetProperty)
    : BaseObject(vtable, delegate)
    , m_items(tbgc::GCObject::gcOf(vtable))
{
    setTargetObject(targetObject);
    setTargetProperty(targetProperty);
}

XMLListObject::~XMLListObject()
{
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    // When the collector is tearing everything down or this object is dying, the item storage is
    // abandoned before the member's own destructor runs. The target object and property are
    // released in either case.
    if (gc->isDestroyingAllObjects() || gc->isDying(this))
        m_items.abandon();
    atomReleaseSlot(&m_targetObject);
    Multiname::clear(m_targetProperty);
}

bool XMLListObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The fields of this class are marked once, on the first call; the cursor is passed on so that
    // the base class can trace in further steps.
    if (cursor == 0) {
        m_items.gcTrace(gc);
        gc->markAtom(m_targetObject);
        markXmlName(gc, m_targetProperty);
    }
    return BaseObject::gcTrace(gc, cursor);
}

XMLListClass* XMLListObject::xmlListClass() const
{
    return static_cast<XMLListClass*>(toplevel()->builtinClass(builtin::ClassNumber::XMLList));
}

namespace {

XMLClass* xmlClassOf(const BaseObject* object)
{
    return static_cast<XMLClass*>(object->toplevel()->builtinClass(builtin::ClassNumber::XML));
}

} // namespace

void XMLListObject::setTargetObject(Atom target) { atomStoreBarrier(core()->gc(), this, &m_targetObject, target); }

// The name is copied into the list. The separate flag tells a list without a target property from
// one whose property has no local name, a difference resolveValue and newItemNode have to check.
void XMLListObject::setTargetProperty(const Multiname* name)
{
    if (name) {
        name->storeInto(core()->gc(), this, m_targetProperty);
    } else {
        Multiname::clear(m_targetProperty);
    }
    m_hasTargetProperty = name != nullptr;
}

Atom XMLListObject::targetObject()
{
    recomputeTarget();
    return m_targetObject;
}

const Multiname& XMLListObject::targetProperty()
{
    recomputeTarget();
    return m_targetProperty;
}

void XMLListObject::recomputeTarget()
{
    // An empty list has no node to derive a target from, so it keeps the target it was given and
    // stays marked; resolveValue depends on that target surviving.
    if (!m_targetDirty || m_items.length() == 0)
        return;
    XmlNode* last = nodeAt(m_items.length() - 1);
    XmlElementNode* parent = last->parent();
    if (parent) {
        // The wrapper is kept if it already stands for the right parent, which avoids a new object
        // and preserves its identity. A target that is a list is replaced by the parent of the
        // last item.
        BaseObject* current = asXML(m_targetObject);
        if (!current || static_cast<XMLObject*>(current)->node() != parent)
            setTargetObject(xmlClassOf(this)->newXML(parent)->toAtom());
    } else {
        setTargetObject(nullObjectAtom);
    }
    // A processing instruction as last item leaves the earlier target property in place. Any other
    // node replaces it, or clears it when the node has no name.
    if (last->kind() != kXmlProcessingInstruction) {
        Multiname name;
        bool named = last->getQName(name, core()->findPublicNamespace());
        setTargetProperty(named ? &name : nullptr);
    }
    m_targetDirty = false;
}

XMLObject* XMLListObject::itemAt(uint32_t i)
{
    if (i >= m_items.length())
        return nullptr;
    Atom item = m_items.get(i);
    if (!isNodeItem(item))
        return static_cast<XMLObject*>(atomObject(item));
    // The wrapper is stored back over the bare node, so a second request for the same index
    // returns the same object rather than another wrapper.
    XMLObject* wrapper = xmlClassOf(this)->newXML(itemNode(item));
    m_items.set(i, wrapper->toAtom());
    return wrapper;
}

// Reads the node without creating a wrapper, which is why the loops in this class test kinds
// through it and call itemAt just for the items they need. Past the end it gives null.
XmlNode* XMLListObject::nodeAt(uint32_t i) const { return i < m_items.length() ? itemNode(m_items.get(i)) : nullptr; }

void XMLListObject::append(Atom value)
{
    if (BaseObject* object = asXMLList(value)) {
        auto* other = static_cast<XMLListObject*>(object);
        // The count is taken first: a list may be appended to itself.
        uint32_t count = other->m_items.length();
        for (uint32_t i = 0; i < count; ++i)
            m_items.add(other->m_items.get(i));
        // The other list's target is taken over, but marked stale below, so with items present it
        // lasts just until the next recomputation. Appending [a, b] to itself gives [a, b, a, b]
        // and needs no target transfer.
        if (other != this) {
            if (other->m_targetObject != m_targetObject)
                setTargetObject(other->m_targetObject);
            setTargetProperty(other->m_hasTargetProperty ? &other->m_targetProperty : nullptr);
        }
    } else if (asXML(value)) {
        m_items.add(value);
    } else {
        // A value that is neither XML nor a list is ignored, and the target is not marked stale.
        return;
    }
    m_targetDirty = true;
}

void XMLListObject::appendNode(XmlNode* node)
{
    // The node must not be null: later readers dereference what nodeAt returns for an index in
    // range.
    m_items.add(nodeItem(node));
    m_targetDirty = true;
}

// Copies the nodes themselves, unlike construction from a list, which shares them. Adding straight
// to the item storage does not mark the target stale, so the copy keeps the target passed here
// instead of deriving one from the copied nodes.
XMLListObject* XMLListObject::copy()
{
    XMLListObject* result = xmlListClass()->newList(m_targetObject, m_hasTargetProperty ? &m_targetProperty : nullptr);
    XMLClass* xmlClass = xmlClassOf(this);
    Namespace* publicNamespace = core()->findPublicNamespace();
    for (uint32_t i = 0; i < m_items.length(); ++i) {
        XmlNode* copied = nodeAt(i)->deepCopy(core(), toplevel(), publicNamespace, xmlClass->settings());
        result->m_items.add(nodeItem(copied));
    }
    return result;
}

XMLObject* XMLListObject::singleItem(const char* method)
{
    // An empty list fails here just as one with several items does; the method name goes into the
    // error.
    if (m_items.length() != 1)
        toplevel()->throwTypeError(kErrorXmlListMustHoldOneItem, method);
    return itemAt(0);
}

// ---- [[ResolveValue]], [[Get]], [[Put]] ----

XMLListObject* XMLListObject::resolveValue()
{
    // A list with items is its own value. An empty one is looked up through its target, creating
    // what is missing. With x as <x/>, x.a.b is an empty list targeting the empty list x.a: the
    // recursion first creates a in x, then this call creates b in a.
    if (m_items.length())
        return this;
    recomputeTarget();
    // Without a target object or a plain element name there is nothing to create, and the caller
    // gets null. An attribute name ends here too; putIndex adds attributes through appendNewItem
    // instead.
    if (!atomIsObject(m_targetObject) || !m_hasTargetProperty || m_targetProperty.isAttribute()
        || !m_targetProperty.name())
        return nullptr;
    Atom base = m_targetObject;
    // A target that is itself a list must be resolved first, so that base holds something the
    // property can be read from and added to.
    if (BaseObject* list = asXMLList(base)) {
        XMLListObject* resolved = static_cast<XMLListObject*>(list)->resolveValue();
        if (!resolved)
            return nullptr;
        base = resolved->toAtom();
    }
    Multiname name = m_targetProperty;
    auto getFrom = [&](Atom object) {
        if (BaseObject* list = asXMLList(object))
            return static_cast<XMLListObject*>(list)->get(name);
        return static_cast<XMLObject*>(atomObject(object))->get(name);
    };
    XMLListObject* target = getFrom(base);
    if (target->length())
        return target;
    // The property is missing, so an empty one is put in place. With several items in the base
    // there is no telling which should receive it, hence the error.
    if (BaseObject* list = asXMLList(base)) {
        if (static_cast<XMLListObject*>(list)->length() > 1)
            toplevel()->throwTypeError(kErrorAssignToMultiItemList);
        static_cast<XMLListObject*>(list)->put(name, stringAtom(core()->emptyString()));
    } else {
        static_cast<XMLObject*>(atomObject(base))->put(name, stringAtom(core()->emptyString()));
    }
    // Read again, because the first result was collected before the property was added.
    return getFrom(base);
}

XMLListObject* XMLListObject::get(const Multiname& name)
{
    // This list and the name become the result's target, so an assignment to an empty result can
    // still find where to create the element. Index names are not treated here; callers handle
    // them first.
    XMLListObject* result = xmlListClass()->newList(toAtom(), &name);
    for (uint32_t i = 0; i < m_items.length(); ++i) {
        if (nodeAt(i)->kind() != kXmlElement)
            continue;
        XMLListObject* found = itemAt(i)->get(name);
        // Empty results are skipped, as appending one would still replace the target set above.
        if (found->length())
            result->append(found->toAtom());
    }
    return result;
}

void XMLListObject::put(const Multiname& name, Atom value)
{
    uint32_t index = 0;
    // An index name goes to putIndex before the length checks, so list[1] = v works on a list of
    // several items while list.name = v raises an error.
    if (xmlIndexName(name, index)) {
        putIndex(index, value);
        return;
    }
    if (m_items.length() > 1)
        toplevel()->throwTypeError(kErrorAssignToMultiItemList);
    // An empty list takes in the single item its target resolves to and goes on as a list of one.
    // If it cannot be resolved to exactly one item, the assignment is dropped silently.
    if (m_items.length() == 0) {
        XMLListObject* resolved = resolveValue();
        if (!resolved || resolved->length() != 1)
            return;
        append(resolved->toAtom());
    }
    itemAt(0)->put(name, value);
}

void XMLListObject::putIndex(uint32_t i, Atom value)
{
    Atom target = nullObjectAtom;
    // Resolving comes first because it may create the missing elements that a new item is to be
    // added to.
    if (!resolveTargetObject(target))
        return;
    // Indexes past the end do not leave gaps: writing index 7 of a two-item list appends at 2, and
    // i becomes 2. The appended node is a placeholder that the steps below fill like an existing
    // item.
    if (i >= m_items.length()) {
        if (!appendNewItem(target, value))
            return;
        i = m_items.length() - 1;
    }

    // Converted after the append on purpose: newItemNode has to see the original value to tell a
    // text or attribute node from a plain string.
    Atom v = valueForPutIndex(core(), value);
    XmlNode* item = nodeAt(i);
    XmlElementNode* parent = listingParent(item);
    // An attribute item is handled whatever the value is, before the list and XML cases; one
    // without a parent is left as it is.
    if (item->kind() == kXmlAttribute) {
        if (parent)
            putAttributeItem(i, item, parent, v);
        return;
    }
    if (BaseObject* list = asXMLList(v)) {
        replaceItemWithList(i, item, parent, static_cast<XMLListObject*>(list), v);
        return;
    }
    BaseObject* xmlValue = asXML(v);
    // Element items given plain text fall through. For text assigned to an item of a value kind,
    // xmlValue is null and v carries the string.
    if (xmlValue || (item->kind() & kXmlValueChildKinds)) {
        replaceItemWithValue(i, item, parent, static_cast<XMLObject*>(xmlValue), v);
        return;
    }
    // The text is put into the element under a name with neither namespace nor local part, so the
    // element itself stays in the list and in its parent.
    itemAt(i)->put(Multiname(static_cast<Namespace*>(nullptr), nullptr), v);
}

// The target object, a target list resolved to its value; false when the list resolves to nothing.
bool XMLListObject::resolveTargetObject(Atom& target)
{
    recomputeTarget();
    target = m_targetObject;
    // The target can be an empty list left by a chain such as x.a.b, and resolving it may add
    // elements to the tree.
    if (BaseObject* list = asXMLList(target)) {
        XMLListObject* resolved = static_cast<XMLListObject*>(list)->resolveValue();
        if (!resolved)
            return false;
        target = resolved->toAtom();
    }
    return true;
}

// An index past the end appends a new item, added to the target object when that is an element
// (or a list of one); false when nothing is to be appended.
bool XMLListObject::appendNewItem(Atom target, Atom value)
{
    XMLObject* parentObject = nullptr;
    // A target list must hold exactly one item, since a new child needs one definite parent. With
    // no XML target at all the parent stays null and the item is added to the list alone.
    if (BaseObject* list = asXMLList(target)) {
        if (static_cast<XMLListObject*>(list)->length() != 1)
            return false;
        parentObject = static_cast<XMLListObject*>(list)->itemAt(0);
    } else if (BaseObject* xml = asXML(target)) {
        parentObject = static_cast<XMLObject*>(xml);
    }
    XmlElementNode* parent = nullptr;
    if (parentObject) {
        if (parentObject->node()->kind() != kXmlElement)
            return false;
        parent = static_cast<XmlElementNode*>(parentObject->node());
    }
    XmlNode* node = newItemNode(parentObject, parent, value);
    if (!node)
        return false;
    // An attribute was already attached by addTargetAttribute, so just child nodes are inserted
    // here. The node joins the list afterwards because insertNewChild looks for the previous last
    // item to find the position.
    if (node->kind() != kXmlAttribute && parent)
        insertNewChild(parent, node, value);
    m_items.add(nodeItem(node));
    m_targetDirty = true;
    return true;
}

// The node of a new item: an attribute when the target property names one; text when there is no
// target name or the value is an attribute or text node; else an element of the target name.
XmlNode* XMLListObject::newItemNode(XMLObject* parentObject, XmlElementNode* parent, Atom value)
{
    // The attribute case comes first, so a target property of @id gives an attribute even when the
    // value is an element.
    if (m_hasTargetProperty && m_targetProperty.isAttribute())
        return addTargetAttribute(parentObject, parent);
    MvmCore* owner = core();
    BaseObject* xmlValue = asXML(value);
    // The text starts out empty; putIndex supplies the content once the node is in the list.
    if (!m_hasTargetProperty || !m_targetProperty.name()
        || (xmlValue && static_cast<XMLObject*>(xmlValue)->node()->isValueNode()))
        return new (owner->gc()) XmlTextNode(parent, owner->emptyString());
    XmlNode* element = new (owner->gc()) XmlElementNode(parent);
    element->setQName(owner, m_targetProperty);
    return element;
}

// Adds the empty attribute the target property names to the parent; null when there is no parent
// or it has that attribute already.
XmlNode* XMLListObject::addTargetAttribute(XMLObject* parentObject, XmlElementNode* parent)
{
    // The parent is tested before parentObject is used: appendNewItem derives parent from
    // parentObject, so a non-null parent guarantees both.
    if (!parent || !m_targetProperty.name() || parentObject->has(m_targetProperty))
        return nullptr;
    MvmCore* owner = core();
    XmlNode* attribute = new (owner->gc()) XmlAttributeNode(parent, owner->emptyString());
    // The namespace is passed on just when the property names exactly one; with several candidates
    // none is chosen.
    attribute->setQName(owner, m_targetProperty.name(),
        m_targetProperty.namespaceCount() == 1 ? m_targetProperty.getNamespace() : nullptr);
    parent->addAttribute(attribute);
    parentObject->notify(
        parent, owner->builtinString(kStrAttributeAdded), parent, stringAtom(attribute->localName()), undefinedAtom);
    return attribute;
}

// The new child goes after the list's last item when the parent holds it, else at the end; it
// takes the name of the value when that has one.
void XMLListObject::insertNewChild(XmlElementNode* parent, XmlNode* child, Atom value)
{
    MvmCore* owner = core();
    parent->insertChildAt(indexAfterLastItem(parent), child);
    Multiname name;
    BaseObject* xmlValue = asXML(value);
    auto* listValue = static_cast<XMLListObject*>(asXMLList(value));
    // The value's name overrides the target's: with target property b and value <c/>, the
    // placeholder made as b is renamed c. A list value lends its target property instead, if that
    // has a local name.
    if (xmlValue && static_cast<XMLObject*>(xmlValue)->node()->getQName(name, owner->findPublicNamespace()))
        child->setQName(owner, name);
    else if (listValue && listValue->m_hasTargetProperty && listValue->m_targetProperty.name())
        child->setQName(owner, listValue->m_targetProperty);
}

uint32_t XMLListObject::indexAfterLastItem(const XmlElementNode* parent) const
{
    // With children [a1, b, a2, c] and a list [a1, a2], the last item is at 2 and the result is 3,
    // so the new child lands before c. An empty list, or a last item found elsewhere, gives the
    // child count.
    uint32_t at = parent->numChildren();
    if (m_items.length()) {
        XmlNode* last = nodeAt(m_items.length() - 1);
        for (uint32_t k = 0; k < parent->numChildren(); ++k) {
            if (parent->childAt(k) == last) {
                at = k + 1;
                break;
            }
        }
    }
    return at;
}

// An attribute item is assigned through its parent, and then holds the attribute of its name.
void XMLListObject::putAttributeItem(uint32_t i, XmlNode* item, XmlElementNode* parent, Atom value)
{
    MvmCore* owner = core();
    Multiname name;
    // The name is taken before the put, as it is the key for finding the attribute afterwards; the
    // loop then points the list item at whichever attribute node the parent now holds under it.
    item->getQName(name, owner->findPublicNamespace());
    XMLObject* parentObject = xmlClassOf(this)->newXML(parent);
    parentObject->put(name, value);
    for (uint32_t k = 0; k < parent->numAttributes(); ++k) {
        if (xmlNameMatches(name, parent->attributeAt(k), owner->findPublicNamespace())) {
            m_items.set(i, nodeItem(parent->attributeAt(k)));
            break;
        }
    }
}

void XMLListObject::replaceItemWithList(
    uint32_t i, XmlNode* item, XmlElementNode* parent, XMLListObject* list, Atom value)
{
    // The tree is changed before the list, while the item is still at its recorded place in the
    // parent. Without a parent just the list changes.
    if (parent)
        replaceChildWithList(item, parent, list, value);
    // The items are copied out first because the assigned list may be this very list, which the
    // splice modifies. Putting [x, y] at index 1 of [a, b, c] gives [a, x, y, c]; an empty list
    // removes b.
    std::vector<Atom> replacement;
    for (uint32_t k = 0; k < list->length(); ++k)
        replacement.push_back(list->m_items.get(k));
    m_items.splice(i, static_cast<uint32_t>(replacement.size()), 1, replacement.data());
    m_targetDirty = true;
}

void XMLListObject::replaceChildWithList(XmlNode* item, XmlElementNode* parent, XMLListObject* list, Atom value)
{
    MvmCore* owner = core();
    // The position is read before replaceAt takes the item out. It is not negative here, since
    // listingParent gave a parent and attributes were dealt with earlier.
    int32_t at = item->childIndex();
    XMLObject* parentObject = xmlClassOf(this)->newXML(parent);
    parent->replaceAt(owner, toplevel(), static_cast<uint32_t>(at), value, undefinedAtom);
    for (uint32_t k = 0; k < list->length(); ++k) {
        XMLObject* now = xmlClassOf(this)->newXML(parent->childAt(static_cast<uint32_t>(at) + k));
        // Replacing one child by three at position 2 reports a change for 2 and additions for 3
        // and 4. The change is left out when the first new node is the old item itself.
        if (k == 0 && list->nodeAt(0) != item)
            parentObject->notify(parent, owner->builtinString(kStrNodeChanged), parent, now->toAtom(),
                xmlClassOf(this)->newXML(item)->toAtom());
        else if (k > 0)
            parentObject->notify(parent, owner->builtinString(kStrNodeAdded), parent, now->toAtom(), undefinedAtom);
    }
}

void XMLListObject::replaceItemWithValue(
    uint32_t i, XmlNode* item, XmlElementNode* parent, XMLObject* xmlValue, Atom value)
{
    if (!parent) {
        // With no tree to update, XML goes into the list as given and text is turned into an XML
        // object by toXML.
        XMLObject* now = xmlValue ? xmlValue : xmlClassOf(this)->toXML(value);
        m_items.set(i, now->toAtom());
        return;
    }
    MvmCore* owner = core();
    int32_t at = item->childIndex();
    parent->replaceAt(owner, toplevel(), static_cast<uint32_t>(at), value, undefinedAtom);
    // The child is read back from the parent, so the list refers to the node that now stands in
    // the tree, also when the value was text and had no node of its own.
    XMLObject* now = xmlClassOf(this)->newXML(parent->childAt(static_cast<uint32_t>(at)));
    m_items.set(i, now->toAtom());
    now->notify(parent, owner->builtinString(kStrNodeAdded), parent, now->toAtom(), undefinedAtom);
}

bool XMLListObject::remove(const Multiname& name)
{
    uint32_t index = 0;
    if (xmlIndexName(name, index))
        return removeIndex(index);
    // A name deletes from each element item and leaves the list's own items alone. The result is
    // true even if nothing matched.
    for (uint32_t i = 0; i < m_items.length(); ++i) {
        if (nodeAt(i)->kind() == kXmlElement)
            itemAt(i)->remove(name);
    }
    return true;
}

bool XMLListObject::removeIndex(uint32_t i)
{
    if (i >= m_items.length())
        return true;
    XmlNode* item = nodeAt(i);
    // The raw parent is used here, not listingParent, so the index test below is what skips a
    // child its parent no longer lists. The item leaves the list in that case too.
    XmlElementNode* parent = item->parent();
    if (parent) {
        XMLObject* parentObject = xmlClassOf(this)->newXML(parent);
        if (item->kind() == kXmlAttribute) {
            Multiname name;
            item->getQName(name, core()->findPublicNamespace());
            // Attributes have no child index and are removed through the parent by name.
            parentObject->remove(name);
        } else {
            int32_t at = item->childIndex();
            if (at >= 0) {
                parent->removeChild(static_cast<uint32_t>(at));
                // Removing a text node or another non-element child sends no notification.
                if (item->kind() == kXmlElement)
                    parentObject->notify(parent, core()->builtinString(kStrNodeRemoved), parent,
                        xmlClassOf(this)->newXML(item)->toAtom(), undefinedAtom);
            }
        }
    }
    m_items.removeAt(i);
    return true;
}

bool XMLListObject::has(const Multiname& name)
{
    uint32_t index = 0;
    if (xmlIndexName(name, index))
        return index < m_items.length();
    for (uint32_t i = 0; i < m_items.length(); ++i) {
        if (nodeAt(i)->kind() == kXmlElement && itemAt(i)->has(name))
            return true;
    }
    return false;
}

XMLListObject* XMLListObject::descendants(const Multiname& name)
{
    // Unlike get, the result has no target of its own at first; it takes one from the matches
    // appended to it.
    XMLListObject* result = xmlListClass()->newList();
    for (uint32_t i = 0; i < m_items.length(); ++i) {
        if (nodeAt(i)->kind() != kXmlElement)
            continue;
        XMLListObject* found = itemAt(i)->descendants(name);
        if (found->length())
            result->append(found->toAtom());
    }
    return result;
}

bool XMLListObject::hasSimpleContent()
{
    uint32_t count = m_items.length();
    // A single item decides for itself. Otherwise the content is simple unless an element is
    // present: an empty list and two text nodes are simple, a text node beside an element is not.
    if (count == 1)
        return nodeAt(0)->hasSimpleContent();
    for (uint32_t i = 0; i < count; ++i) {
        if (nodeAt(i)->kind() == kXmlElement)
            return false;
    }
    return true;
}

bool XMLListObject::hasComplexContent()
{
    uint32_t count = m_items.length();
    // An empty list is simple, so it must not count as complex. For longer lists this is the
    // opposite of the loop in hasSimpleContent.
    if (count == 0)
        return false;
    if (count == 1)
        return nodeAt(0)->hasComplexContent();
    for (uint32_t i = 0; i < count; ++i) {
        if (nodeAt(i)->kind() == kXmlElement)
            return true;
    }
    return false;
}

Atom XMLListObject::equals(Atom other)
{
    uint32_t count = m_items.length();
    // Undefined equals an empty list and no other. Two lists are equal when they have the same
    // length and their items match pairwise in order.
    if (atomIsUndefined(other))
        return booleanAtom(count == 0);
    if (BaseObject* object = asXMLList(other)) {
        auto* list = static_cast<XMLListObject*>(object);
        if (list == this)
            return trueAtom;
        if (list->length() != count)
            return falseAtom;
        for (uint32_t i = 0; i < count; ++i) {
            Atom mine = itemAt(i)->toAtom();
            Atom theirs = list->itemAt(i)->toAtom();
            // Identical atoms skip the full comparison, which may have to walk both trees.
            if (mine != theirs && atomsEqual(core(), mine, theirs) != trueAtom)
                return falseAtom;
        }
        return trueAtom;
    }
    // A list of one compares as its item would; an empty or longer list differs from a value that
    // is not a list.
    if (count == 1)
        return atomsEqual(core(), itemAt(0)->toAtom(), other);
    return falseAtom;
}

String* XMLListObject::toXMLString()
{
    // Nodes are gathered through nodeAt, so serializing a long list creates no wrappers.
    std::vector<const XmlNode*> nodes;
    for (uint32_t i = 0; i < m_items.length(); ++i)
        nodes.push_back(nodeAt(i));
    // The serializer checks the stack with the thread's current toplevel.
    CurrentToplevelScope current(core(), toplevel());
    return xmlNodesToXMLString(core(), xmlClassOf(this)->settings(), nodes.data(), static_cast<uint32_t>(nodes.size()));
}

String* XMLListObject::stringValue()
{
    std::vector<const XmlNode*> nodes;
    for (uint32_t i = 0; i < m_items.length(); ++i)
        nodes.push_back(nodeAt(i));
    // This serializer call needs the current toplevel set just as toXMLString does.
    CurrentToplevelScope current(core(), toplevel());
    return xmlNodesToString(core(), xmlClassOf(this)->settings(), nodes.data(), static_cast<uint32_t>(nodes.size()));
}

// ---- the virtual operations ----

Atom XMLListObject::getDescendants(const Multiname* name)
{
    Multiname resolved;
    resolveXmlMultiname(core(), *name, resolved);
    return descendants(resolved)->toAtom();
}

Atom XMLListObject::callProperty(const Multiname* name, int32_t argc, Atom* argv)
{
    Atom function = undefinedAtom;
    bool found = false;
    // Methods on the delegate chain win over child elements of the same name. Attribute names and
    // names without a local part skip that search.
    if (!name->isAttribute() && name->name() && delegate())
        found = findInDelegateChain(delegate(), propertyKey(stringAtom(name->name())), function);
    if (!found) {
        function = getMultinameProperty(name);
        BaseObject* list = asXMLList(function);
        // When the list has neither a method nor a matching child, a list of one passes the call
        // to its item, which makes XML methods usable on it.
        if (list && static_cast<XMLListObject*>(list)->length() == 0 && m_items.length() == 1)
            return itemAt(0)->callProperty(name, argc, argv);
    }
    // XML objects and lists are objects too, but a matching child element cannot be called, so
    // they are refused explicitly.
    if (!atomIsObject(function) || asXML(function) || asXMLList(function))
        toplevel()->throwTypeError(kErrorNotAFunction, "value");
    // The receiver slot is set to this list, whatever the caller left there.
    argv[0] = toAtom();
    return atomObject(function)->call(argc, argv);
}

Atom XMLListObject::getAtomProperty(Atom name)
{
    Multiname converted;
    toXmlName(toplevel(), name, core()->findPublicNamespace(), converted);
    uint32_t index = 0;
    // An index gives the item or undefined, while any other name gives a list, possibly empty.
    if (xmlIndexName(converted, index))
        return getUintProperty(index);
    return get(converted)->toAtom();
}

void XMLListObject::setAtomProperty(Atom name, Atom value)
{
    Multiname converted;
    toXmlName(toplevel(), name, core()->findPublicNamespace(), converted);
    // No index check is needed here because put makes it; remove and has do likewise.
    put(converted, value);
}

bool XMLListObject::deleteAtomProperty(Atom name)
{
    Multiname converted;
    toXmlName(toplevel(), name, core()->findPublicNamespace(), converted);
    return remove(converted);
}

bool XMLListObject::hasAtomProperty(Atom name)
{
    Multiname converted;
    toXmlName(toplevel(), name, core()->findPublicNamespace(), converted);
    return has(converted);
}

Atom XMLListObject::getMultinameProperty(const Multiname* name)
{
    Multiname resolved;
    resolveXmlMultiname(core(), *name, resolved);
    uint32_t index = 0;
    // Needed because get would look for index names inside the items instead of picking an item.
    if (xmlIndexName(resolved, index))
        return getUintProperty(index);
    return get(resolved)->toAtom();
}

void XMLListObject::setMultinameProperty(const Multiname* name, Atom value)
{
    Multiname resolved;
    resolveXmlMultiname(core(), *name, resolved);
    put(resolved, value);
}

bool XMLListObject::deleteMultinameProperty(const Multiname* name)
{
    Multiname resolved;
    resolveXmlMultiname(core(), *name, resolved);
    return remove(resolved);
}

bool XMLListObject::hasMultinameProperty(const Multiname* name)
{
    Multiname resolved;
    resolveXmlMultiname(core(), *name, resolved);
    return has(resolved);
}

Atom XMLListObject::getUintProperty(uint32_t index)
{
    XMLObject* item = itemAt(index);
    return item ? item->toAtom() : undefinedAtom;
}

void XMLListObject::setUintProperty(uint32_t index, Atom value) { putIndex(index, value); }

bool XMLListObject::delUintProperty(uint32_t index) { return removeIndex(index); }

bool XMLListObject::hasUintProperty(uint32_t index) { return index < m_items.length(); }

Atom XMLListObject::defaultValueString() { return stringAtom(stringValue()); }

String* XMLListObject::toString() { return stringValue(); }

Atom XMLListObject::nextName(int32_t index)
{
    if (index < 1 || static_cast<uint32_t>(index) > m_items.length())
        return nullStringAtom;
    // Iteration positions are one-based and names zero-based: position 1 has the name "0".
    return stringAtom(core()->internInt(index - 1));
}

Atom XMLListObject::nextValue(int32_t index)
{
    if (index < 1 || static_cast<uint32_t>(index) > m_items.length())
        return undefinedAtom;
    return itemAt(static_cast<uint32_t>(index - 1))->toAtom();
}

int32_t XMLListObject::nextNameIndex(int32_t index)
{
    // Zero both starts and ends the iteration. For two items the steps are 0 to 1, 1 to 2, and 2
    // back to 0; a negative position also ends it.
    return index >= 0 && static_cast<uint32_t>(index) < m_items.length() ? index + 1 : 0;
}

} // namespace mvmplus
