/*
 * Implements a garbage-collected tree of XML nodes: names, namespace lookup, copying, comparison,
 * teardown and size accounting live in the base node, while attribute, namespace and child storage
 * live in the element node. A name sits either in a plain string slot or in a separate record, and
 * name reads and writes pick the place by whether the record exists. An element keeps a lone child
 * inline and moves to a list when more room is needed, so code reaches children through the
 * accessors. The low-level slot operations leave parent links alone; the higher-level append,
 * remove, insert and replace operations keep both sides in step. Operations that can close a loop
 * in the tree check ancestry by following parent links.
 */
#include "runtime/vm/builtins/xml/XmlNode.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/vm/builtins/xml/XmlText.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/BuiltinClassServices.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Toplevel.h"

#include <string>
#include <vector>

namespace mvmplus {

namespace {

// The upcasts to the counting base need the complete types, which only this side includes; the
// header merely declares them. The getters cast back, which holds because each member is written
// only from its own type.
tbgc::RCObject* counted(String* string) { return string; }
tbgc::RCObject* counted(Namespace* ns) { return ns; }
tbgc::RCObject* counted(BaseObject* object) { return object; }

} // namespace

// ---- records and lists ----

XmlNodeNameRecord::XmlNodeNameRecord(String* localName, Namespace* ns, BaseObject* notification)
{
    m_localName = counted(localName);
    m_ns = counted(ns);
    m_notification = counted(notification);
}

String* XmlNodeNameRecord::localName() const { return static_cast<String*>(m_localName.get()); }
Namespace* XmlNodeNameRecord::ns() const { return static_cast<Namespace*>(m_ns.get()); }
BaseObject* XmlNodeNameRecord::notification() const { return static_cast<BaseObject*>(m_notification.get()); }

void XmlNodeNameRecord::setName(String* localName, Namespace* ns)
{
    m_localName = counted(localName);
    m_ns = counted(ns);
}

void XmlNodeNameRecord::setNotification(BaseObject* function) { m_notification = counted(function); }

XmlNodeList::XmlNodeList(tbgc::GC* gc, uint32_t capacity)
    : items(gc, capacity)
{
}

namespace {

// A list's storage may already be finalized when its holder dies in the same sweep: the holder
// then lets it go untouched.
template <class List> void abandonIfDying(const void* holder, List& list)
{
    // Asks the collector about the holder rather than the list, since the list's own state may no
    // longer be readable at this point. In other cases the list's destructor runs its normal
    // course.
    tbgc::GC* gc = tbgc::GCObject::gcOf(holder);
    if (gc->isDestroyingAllObjects() || gc->isDying(holder))
        list.abandon();
}

} // namespace

XmlNodeList::~XmlNodeList() { abandonIfDying(this, items); }

XmlNamespaceList::XmlNamespaceList(tbgc::GC* gc, uint32_t capacity)
    : items(gc, capacity)
{
}

XmlNamespaceList::~XmlNamespaceList() { abandonIfDying(this, items); }

// ---- XmlNode ----

XmlNode::XmlNode(XmlElementNode* parent) { m_parent = parent; }

XmlNode::~XmlNode() = default;

String* XmlNode::localName() const
{
    // The record wins when present. The plain slot is cleared whenever a record is made, so the
    // two never hold competing names.
    if (m_record)
        return m_record->localName();
    return static_cast<String*>(m_name.get());
}

Namespace* XmlNode::nameNamespace() const { return m_record ? m_record->ns() : nullptr; }

bool XmlNode::getQName(Multiname& out, Namespace* publicNamespace) const
{
    String* name = localName();
    if (!name)
        return false;
    Namespace* ns = nameNamespace();
    // The last argument marks the name as an attribute name, so an attribute and an element with
    // equal names yield different multinames.
    out = Multiname(ns ? ns : publicNamespace, name, kind() == kXmlAttribute);
    return true;
}

void XmlNode::setQName(MvmCore* core, String* localName, Namespace* ns)
{
    if (localName && !localName->isInterned())
        localName = core->internString(localName);
    // A record, once made, is reused for every later name, so a notification function stored in it
    // survives renaming. On this path the namespace is stored as given, without the empty-URI test
    // below.
    if (m_record) {
        m_record->setName(localName, ns);
        return;
    }
    if (!localName && !ns) {
        m_name = nullptr;
        return;
    }
    if (xmlHasEmptyUri(ns)) {
        m_name = counted(localName);
        return;
    }
    // The record takes its reference before the plain slot lets go, because localName may be the
    // very string held there, as when a caller passes this node's own localName().
    m_record = new (core->gc()) XmlNodeNameRecord(localName, ns, nullptr);
    m_name = nullptr;
}

void XmlNode::setQName(MvmCore* core, const Multiname& name)
{
    // Only the first namespace of the multiname is used; a name with none becomes a plain name.
    setQName(core, name.name(), name.namespaceCount() ? name.getNamespace(0) : nullptr);
}

// Splits the tag at its colon, then searches outward from scope. For "a:b" the colon is at 1, so
// the prefix is "a" and tagName becomes "b" in the caller too. A null result means the name has no
// namespace: an attribute without a prefix, or an element without a prefix where no default
// declaration is in scope.
Namespace* XmlNode::findNamespaceFrom(
    const XmlNode* scope, MvmCore* core, Toplevel* toplevel, String*& tagName, bool isAttribute)
{
    int32_t length = tagName->length();
    int32_t colon = tagName->indexOfCharCode(u':', 0, length);
    // Relies on throwTypeError not returning, as does the end of this function, which has no
    // return after its last throw.
    if (colon == 0)
        toplevel->throwTypeError(kErrorNotAQName, xmlMessageText(tagName));
    String* prefix = core->emptyString();
    if (colon > 0) {
        prefix = core->internSubstring(tagName, 0, colon);
        tagName = core->internSubstring(tagName, colon + 1, length);
    }
    // Default declarations do not apply to attributes, so an attribute without a prefix must leave
    // before the search could match one.
    if (isAttribute && prefix->isEmpty())
        return nullptr;
    // Walking from the innermost node outward makes a nearer declaration hide a farther one with
    // the same prefix. For an empty prefix, a declaration whose prefix is undefined or empty
    // counts as the default.
    for (const XmlNode* node = scope; node; node = node->parent()) {
        RCList<Namespace>* list = node->namespaces();
        uint32_t count = list ? list->length() : 0;
        for (uint32_t i = 0; i < count; ++i) {
            Namespace* ns = list->get(i);
            String* nsPrefix = xmlPrefixOf(ns);
            if (prefix->isEmpty() ? (!nsPrefix || nsPrefix->isEmpty()) : xmlSameText(nsPrefix, prefix))
                return ns;
        }
    }
    if (prefix->isEmpty())
        return nullptr;
    // The "xml" prefix is bound without any declaration. The test comes after the walk, so an
    // explicit declaration is found first; each call that gets here makes a new namespace object.
    if (prefix->equalsLatin1("xml")) {
        return core->newNamespace(
            stringAtom(prefix), stringAtom(core->builtinString(kStrXmlNamespaceUri)), Namespace::kPublic);
    }
    toplevel->throwTypeError(kErrorUnboundPrefix, xmlMessageText(prefix), xmlMessageText(tagName));
}

void XmlNode::collectInScopeNamespaces(MvmCore*, RCList<Namespace>& out) const
{
    for (const XmlNode* node = this; node; node = node->parent()) {
        RCList<Namespace>* list = node->namespaces();
        uint32_t count = list ? list->length() : 0;
        for (uint32_t i = 0; i < count; ++i) {
            Namespace* ns = list->get(i);
            // A declaration with an undefined prefix can only be recognized by its URI; the others
            // compare by prefix. If an inner element binds "a" to one URI and an outer one binds
            // "a" to another, only the inner one is added.
            bool undefinedPrefix = !xmlPrefixOf(ns);
            bool present = false;
            for (uint32_t j = 0; j < out.length() && !present; ++j)
                present = undefinedPrefix ? xmlSameUri(out.get(j), ns) : xmlSamePrefix(out.get(j), ns);
            if (!present)
                out.add(ns);
        }
    }
}

XmlNode* XmlNode::deepCopy(
    MvmCore* core, Toplevel* toplevel, Namespace* publicNamespace, const XmlSettings& settings) const
{
    // The copy recurses once per tree level, so a very deep tree must raise an error here instead
    // of overrunning the native stack.
    core->checkNativeStack(toplevel);
    tbgc::GC* gc = core->gc();
    XmlNode* copy = nullptr;
    switch (kind()) {
    case kXmlAttribute:
        copy = new (gc) XmlAttributeNode(nullptr, getValue());
        break;
    case kXmlText:
        copy = new (gc) XmlTextNode(nullptr, getValue());
        break;
    case kXmlCData:
        copy = new (gc) XmlCDataNode(nullptr, getValue());
        break;
    case kXmlComment:
        copy = new (gc) XmlCommentNode(nullptr, getValue());
        break;
    case kXmlProcessingInstruction:
        copy = new (gc) XmlProcessingInstructionNode(nullptr, getValue());
        break;
    case kXmlElement:
        copy = new (gc) XmlElementNode(nullptr);
        break;
    }
    // Only the name and namespace are carried over. A notification function on the source is not,
    // so changes to the copy do not report to it.
    copy->setQName(core, localName(), nameNamespace());
    if (kind() != kXmlElement)
        return copy;

    auto* element = static_cast<XmlElementNode*>(copy);
    // The list is new but its entries are the same namespace objects, so declarations can later be
    // added to or removed from the copy without touching the source.
    if (RCList<Namespace>* list = namespaces()) {
        uint32_t count = list->length();
        element->m_namespaces = new (gc) XmlNamespaceList(gc, count);
        for (uint32_t i = 0; i < count; ++i)
            element->m_namespaces->items.add(list->get(i));
    }
    uint32_t attributeCount = numAttributes();
    if (attributeCount)
        element->reserveAttributes(attributeCount);
    for (uint32_t i = 0; i < attributeCount; ++i) {
        // Attributes are linked by hand because addAttribute does not set the parent, unlike
        // appendChild below.
        XmlNode* attribute = attributeAt(i)->deepCopy(core, toplevel, publicNamespace, settings);
        attribute->setParent(element);
        element->addAttribute(attribute);
    }
    uint32_t childCount = numChildren();
    for (uint32_t i = 0; i < childCount; ++i) {
        XmlNode* child = childAt(i);
        // Empty slots are dropped along with filtered kinds, so child indexes in the copy may be
        // lower than in the source. The filter looks at children only: a comment copied directly
        // is still copied when comments are ignored.
        if (!child)
            continue;
        if (child->kind() == kXmlComment && settings.ignoreComments())
            continue;
        if (child->kind() == kXmlProcessingInstruction && settings.ignoreProcessingInstructions())
            continue;
        element->appendChild(child->deepCopy(core, toplevel, publicNamespace, settings));
    }
    return copy;
}

// Compares kind, name, value, attributes and children, recursively. Namespace declarations and
// notification functions take no part, and neither does the prefix of a name, since names compare
// by URI.
bool XmlNode::deepEquals(const XmlNode* other) const
{
    MvmCore::checkStack();
    if (this == other)
        return true;
    if (!other || kind() != other->kind())
        return false;
    String* name = localName();
    String* otherName = other->localName();
    if (!name != !otherName)
        return false;
    if (name) {
        if (!xmlSameText(name, otherName))
            return false;
        const Namespace* ns = nameNamespace();
        const Namespace* otherNs = other->nameNamespace();
        if (!xmlSameUri(ns, otherNs))
            return false;
        // A name without a namespace counts as public, so it can equal a name whose namespace
        // object is explicitly public.
        if ((ns ? ns->kind() : Namespace::kPublic) != (otherNs ? otherNs->kind() : Namespace::kPublic))
            return false;
    }
    uint32_t attributeCount = numAttributes();
    uint32_t childCount = numChildren();
    if (attributeCount != other->numAttributes() || childCount != other->numChildren())
        return false;
    if (!xmlSameText(getValue(), other->getValue()))
        return false;
    // Attribute order does not matter, so each attribute is searched for among all those of the
    // other node. The counts are already known to be equal. The cost grows with the square of the
    // count.
    for (uint32_t i = 0; i < attributeCount; ++i) {
        bool found = false;
        for (uint32_t j = 0; j < attributeCount && !found; ++j)
            found = attributeAt(i)->deepEquals(other->attributeAt(j));
        if (!found)
            return false;
    }
    for (uint32_t i = 0; i < childCount; ++i) {
        const XmlNode* child = childAt(i);
        const XmlNode* otherChild = other->childAt(i);
        // Children must match position by position, and an empty slot equals only another empty
        // slot.
        if (child ? !child->deepEquals(otherChild) : otherChild != nullptr)
            return false;
    }
    return true;
}

bool XmlNode::hasSimpleContent() const
{
    // Comments and processing instructions have neither simple nor complex content. Attributes and
    // text have no children and so come out simple, as does an element holding only text or
    // comments.
    if (kind() & kXmlCommentOrInstruction)
        return false;
    uint32_t count = numChildren();
    for (uint32_t i = 0; i < count; ++i) {
        XmlNode* child = childAt(i);
        if (child && child->kind() == kXmlElement)
            return false;
    }
    return true;
}

bool XmlNode::hasComplexContent() const
{
    if (kind() != kXmlElement)
        return false;
    return !hasSimpleContent();
}

int32_t XmlNode::childIndex() const
{
    XmlElementNode* owner = parent();
    // An attribute has a parent but is not in its child list, so searching there would be
    // pointless. The search below is linear in the number of siblings.
    if (!owner || kind() == kXmlAttribute)
        return -1;
    uint32_t count = owner->numChildren();
    for (uint32_t i = 0; i < count; ++i) {
        if (owner->childAt(i) == this)
            return static_cast<int32_t>(i);
    }
    return -1;
}

String* XmlNode::kindName(MvmCore* core) const
{
    switch (kind()) {
    case kXmlAttribute:
        return core->builtinString(kStrAttribute);
    case kXmlText:
    case kXmlCData:
        return core->builtinString(kStrText);
    case kXmlComment:
        return core->builtinString(kStrComment);
    case kXmlProcessingInstruction:
        return core->builtinString(kStrProcessingInstruction);
    case kXmlElement:
        // Elements leave the switch for the return at the end, which also gives the function a
        // result on every path.
        break;
    }
    return core->builtinString(kStrElement);
}

// Every node below this one lets go of its parent and its children, this one of none: a walk with a
// list of its own, so that a tree of any depth is taken apart without recursion.
void XmlNode::dispose()
{
    std::vector<XmlNode*> pending;
    auto takeChildren = [&pending](XmlNode* node) {
        uint32_t count = node->numChildren();
        for (uint32_t i = 0; i < count; ++i) {
            if (XmlNode* child = node->childAt(i))
                pending.push_back(child);
        }
    };
    takeChildren(this);
    while (!pending.empty()) {
        XmlNode* node = pending.back();
        pending.pop_back();
        // The children must be queued before clearChildren drops them, or the levels below would
        // be out of reach. With a root holding A and A holding B, the queue goes from A to B to
        // empty. Attributes are not visited and keep their parent.
        takeChildren(node);
        node->setParent(nullptr);
        node->clearChildren();
    }
}

uint64_t XmlNode::memorySize() const
{
    // Strings and namespaces are added in full at each node that refers to them, so one shared by
    // several nodes counts several times in a tree's total.
    uint64_t size = tbgc::GC::blockSize(this);
    if (m_record) {
        size += tbgc::GC::blockSize(m_record.get());
        if (String* name = m_record->localName())
            size += name->bytesUsed();
        if (Namespace* ns = m_record->ns())
            size += ns->bytesUsed();
        if (BaseObject* function = m_record->notification())
            size += tbgc::GC::blockSize(function);
    } else if (String* name = localName()) {
        size += name->bytesUsed();
    }
    return size;
}

// ---- value nodes ----

XmlValueNode::XmlValueNode(XmlElementNode* parent, String* value)
    : XmlNode(parent)
{
    m_value = counted(value);
}

String* XmlValueNode::getValue() const { return static_cast<String*>(m_value.get()); }

// Replaces the string only; no notification is sent from here.
void XmlValueNode::setValue(String* value) { m_value = counted(value); }

uint64_t XmlValueNode::memorySize() const
{
    uint64_t size = XmlNode::memorySize();
    if (String* value = getValue())
        size += value->bytesUsed();
    return size;
}

XmlAttributeNode::XmlAttributeNode(XmlElementNode* parent, String* value)
    : XmlValueNode(parent, value)
{
}

XmlTextNode::XmlTextNode(XmlElementNode* parent, String* value)
    : XmlValueNode(parent, value)
{
}

XmlCDataNode::XmlCDataNode(XmlElementNode* parent, String* value)
    : XmlValueNode(parent, value)
{
}

XmlCommentNode::XmlCommentNode(XmlElementNode* parent, String* value)
    : XmlValueNode(parent, value)
{
}

XmlProcessingInstructionNode::XmlProcessingInstructionNode(XmlElementNode* parent, String* value)
    : XmlValueNode(parent, value)
{
}

// ---- elements ----

XmlElementNode::XmlElementNode(XmlElementNode* parent)
    : XmlNode(parent)
{
}

uint32_t XmlElementNode::numAttributes() const { return m_attributes ? m_attributes->items.length() : 0; }

GCList<XmlNode>* XmlElementNode::attributes() const { return m_attributes ? &m_attributes->items : nullptr; }

// Needs i below numAttributes(), which also guarantees that the list exists.
XmlNode* XmlElementNode::attributeAt(uint32_t i) const { return m_attributes->items.get(i); }

uint32_t XmlElementNode::numNamespaces() const { return m_namespaces ? m_namespaces->items.length() : 0; }

RCList<Namespace>* XmlElementNode::namespaces() const { return m_namespaces ? &m_namespaces->items : nullptr; }

uint32_t XmlElementNode::numChildren() const
{
    // A list, once made, is authoritative even when it is empty, as after reserveChildren or after
    // the last child was removed.
    if (m_children)
        return m_children->items.length();
    return m_child ? 1 : 0;
}

XmlNode* XmlElementNode::childAt(uint32_t i) const
{
    if (i >= numChildren())
        return nullptr;
    return m_children ? m_children->items.get(i) : m_child.get();
}

// Leaves the children's parent links as they are; dispose clears those itself for each node it
// takes apart.
void XmlElementNode::clearChildren()
{
    m_child = nullptr;
    m_children = nullptr;
}

// Switches to list storage on first need, moving the inline child to index 0. Nothing goes back to
// inline storage except through clearChildren, which empties both forms.
GCList<XmlNode>& XmlElementNode::childList()
{
    if (!m_children) {
        tbgc::GC* gc = tbgc::GCObject::gcOf(this);
        m_children = new (gc) XmlNodeList(gc, m_child ? 2 : 1);
        // The child enters the list before the inline slot is cleared, so it stays referenced
        // throughout and never exists in both forms once this returns.
        if (m_child)
            m_children->items.add(m_child);
        m_child = nullptr;
    }
    return m_children->items;
}

void XmlElementNode::setChildAt(uint32_t i, XmlNode* node)
{
    // Replacing the only child keeps the inline form and avoids making a list. The parent links of
    // the old and the new node are the caller's concern.
    if (i == 0 && !m_children && m_child) {
        m_child = node;
        return;
    }
    childList().set(i, node);
}

void XmlElementNode::insertChildAt(uint32_t i, XmlNode* node) { childList().insert(i, node); }

// Only closes the slot; removeChild clears the child's parent link first and then comes here.
void XmlElementNode::removeChildAt(uint32_t i)
{
    GCList<XmlNode>& list = childList();
    if (i < list.length())
        list.removeAt(i);
}

void XmlElementNode::convertChildrenToList() { childList(); }

void XmlElementNode::reserveChildren(uint32_t count)
{
    // Existing children are left in their current form. Afterwards the element still has no
    // children, but the next append goes to the list instead of the inline slot.
    if (m_children || m_child)
        return;
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    m_children = new (gc) XmlNodeList(gc, count ? count : 1);
}

void XmlElementNode::reserveAttributes(uint32_t count)
{
    if (m_attributes)
        return;
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    m_attributes = new (gc) XmlNodeList(gc, count ? count : 1);
}

void XmlElementNode::addAttribute(XmlNode* attribute)
{
    // Does nothing when a list already exists, so capacity reserved earlier is kept.
    reserveAttributes(1);
    m_attributes->items.add(attribute);
}

void XmlElementNode::setNotification(MvmCore* core, BaseObject* function, Namespace* publicNamespace)
{
    if (XmlNodeNameRecord* record = nameRecord()) {
        record->setNotification(function);
        return;
    }
    // The function needs a record to live in, so a plain name moves there. From then on
    // nameNamespace() returns publicNamespace instead of null for this element. The local name is
    // read before the plain slot is cleared.
    m_record = new (core->gc()) XmlNodeNameRecord(localName(), publicNamespace, function);
    m_name = nullptr;
}

BaseObject* XmlElementNode::notification() const
{
    XmlNodeNameRecord* record = nameRecord();
    return record ? record->notification() : nullptr;
}

// The guard against cycles: a node that is this element or lies above it must not become its
// child. The cost is the depth of this element.
bool XmlElementNode::isSelfOrAncestor(const XmlNode* node) const
{
    if (!node)
        return false;
    for (const XmlNode* at = this; at; at = at->parent()) {
        if (at == node)
            return true;
    }
    return false;
}

void XmlElementNode::appendChild(XmlNode* node)
{
    // Sets the new parent without touching the child list of a former one.
    node->setParent(this);
    if (!m_children && !m_child) {
        m_child = node;
        return;
    }
    childList().add(node);
}

void XmlElementNode::removeChild(uint32_t i)
{
    if (i >= numChildren())
        return;
    // The parent link is cleared while the child can still be reached by its index.
    if (XmlNode* child = childAt(i))
        child->setParent(nullptr);
    removeChildAt(i);
}

// A single value opens an empty slot and lets replaceAt fill it, so conversion, linking and
// notification stay in one place. A list has its nodes linked directly: inserting X and Y at 1
// into A, B gives A, X, Y, B.
void XmlElementNode::insertValue(MvmCore* core, Toplevel* toplevel, uint32_t i, Atom value)
{
    BaseObject* list = asXMLList(value);
    BaseObject* xml = list ? nullptr : asXML(value);
    uint32_t count = 1;
    if (list) {
        count = xmlListLength(list);
        // An empty list inserts nothing and leaves the storage as it was.
        if (!count)
            return;
    } else if (xml && isSelfOrAncestor(static_cast<XmlNode*>(xmlNodeOfObject(xml)))) {
        toplevel->throwTypeError(kErrorIllegalCyclicalLoop);
    }
    // Callers pass an index within the children; one past them appends.
    if (i > numChildren())
        i = numChildren();
    if (!numChildren())
        reserveChildren(count);
    if (!list) {
        if (!xml)
            value = stringAtom(atomToString(core, value));
        insertChildAt(i, nullptr);
        // The slot is empty, so the null past value is what a notification reports as the previous
        // content.
        replaceAt(core, toplevel, i, value, nullObjectAtom);
        return;
    }
    for (uint32_t j = 0; j < count; ++j) {
        auto* node = static_cast<XmlNode*>(xmlListNodeAt(list, j));
        if (!node)
            continue;
        if (isSelfOrAncestor(node))
            toplevel->throwTypeError(kErrorIllegalCyclicalLoop);
        node->setParent(this);
        insertChildAt(i + j, node);
    }
}

// Takes one of three ways: a node of a child kind is linked itself, a list replaces the slot by
// its nodes, and anything else becomes a new text node. Only the last way sends a notification
// from here.
XmlNode* XmlElementNode::replaceAt(MvmCore* core, Toplevel* toplevel, uint32_t i, Atom value, Atom pastValue)
{
    uint32_t count = length();
    // An index past the end becomes an append. With 2 children and i = 7, i becomes 2, an empty
    // slot is added there, and the result is null as nothing was replaced.
    if (i >= count) {
        i = count;
        childList().add(nullptr);
    }
    XmlNode* old = childAt(i);
    BaseObject* xml = asXML(value);
    auto* node = xml ? static_cast<XmlNode*>(xmlNodeOfObject(xml)) : nullptr;
    // The mask leaves out attributes (2 & 0x7c is 0), so an attribute node falls through and its
    // value is stored as text.
    if (node && (node->kind() & kXmlChildKinds)) {
        if (node->kind() == kXmlElement && isSelfOrAncestor(node))
            toplevel->throwTypeError(kErrorIllegalCyclicalLoop);
        node->setParent(this);
        // When a child replaces itself, clearing the old parent would undo the link just set,
        // hence the second test.
        if (old && old != node)
            old->setParent(nullptr);
        setChildAt(i, node);
        return old;
    }
    if (asXMLList(value)) {
        // The old child gives up its slot first, so the list's nodes start at the same index. An
        // empty list thus amounts to a removal.
        removeChild(i);
        insertValue(core, toplevel, i, value);
        return old;
    }
    String* textValue = node ? node->getValue() : atomToString(core, value);
    if (!textValue)
        textValue = core->emptyString();
    auto* textNode = new (core->gc()) XmlTextNode(this, textValue);
    if (old)
        old->setParent(nullptr);
    setChildAt(i, textNode);
    // Only the nearest element with a notification function, starting at this one, is told of the
    // change. The text node is already in the tree by then.
    for (const XmlNode* at = this; at; at = at->parent()) {
        if (at->notification()) {
            Atom detail = pastValue;
            // The replaced child's own value takes precedence over pastValue, which is used only
            // when the slot was empty. A replaced element has no value and is reported as null.
            if (old)
                detail = old->getValue() ? stringAtom(old->getValue()) : nullObjectAtom;
            xmlSendNotification(
                toplevel, textNode, core->builtinString(kStrTextSet), textNode, stringAtom(textValue), detail);
            break;
        }
    }
    return old;
}

void XmlElementNode::addInScopeNamespace(MvmCore* core, Namespace* ns, Namespace*)
{
    if (!ns)
        return;
    String* prefix = xmlPrefixOf(ns);
    if (!prefix)
        return;
    // An element whose name has no namespace cannot take a default declaration, as that would draw
    // its unprefixed name into the new namespace.
    if (prefix->isEmpty() && hasName() && xmlHasEmptyUri(nameNamespace()))
        return;
    tbgc::GC* gc = core->gc();
    if (!m_namespaces)
        m_namespaces = new (gc) XmlNamespaceList(gc, 1);
    RCList<Namespace>& list = m_namespaces->items;
    // Counts down using i - 1 so that the unsigned index stops cleanly at 0. The walk ends at the
    // first entry with this prefix, which also makes the removal harmless to the iteration.
    for (uint32_t i = list.length(); i > 0; --i) {
        Namespace* existing = list.get(i - 1);
        if (xmlSamePrefix(existing, ns)) {
            if (!xmlSameUri(existing, ns))
                list.removeAt(i - 1);
            break;
        }
    }
    list.add(ns);
    Namespace* own = nameNamespace();
    // The prefix now belongs to ns, so a name using it is rebuilt from its URI alone. The
    // attributes below get the same treatment.
    if (own && xmlSamePrefix(own, ns))
        setQName(core, localName(), core->newNamespace(stringAtom(own->uri())));
    uint32_t attributeCount = numAttributes();
    for (uint32_t i = 0; i < attributeCount; ++i) {
        XmlNode* attribute = attributeAt(i);
        Namespace* attributeNs = attribute->nameNamespace();
        if (attributeNs && xmlSamePrefix(attributeNs, ns))
            attribute->setQName(core, attribute->localName(), core->newNamespace(stringAtom(attributeNs->uri())));
    }
}

int32_t XmlElementNode::findMatchingNamespace(MvmCore*, Namespace* ns) const
{
    uint32_t count = numNamespaces();
    // With an undefined prefix, the first declaration of the same URI is enough.
    bool anyPrefix = !xmlPrefixOf(ns);
    for (uint32_t i = 0; i < count; ++i) {
        Namespace* entry = m_namespaces->items.get(i);
        if (!xmlSameUri(entry, ns))
            continue;
        if (anyPrefix)
            return static_cast<int32_t>(i);
        String* entryPrefix = xmlPrefixOf(entry);
        if (entryPrefix && entryPrefix->isEmpty())
            return -1;
        if (xmlSamePrefix(entry, ns))
            return static_cast<int32_t>(i);
    }
    return -1;
}

uint64_t XmlElementNode::memorySize() const
{
    // Recurses once per level of elements, so the stack is checked on entry.
    MvmCore::checkStack();
    uint64_t size = XmlNode::memorySize();
    uint32_t namespaceCount = numNamespaces();
    for (uint32_t i = 0; i < namespaceCount; ++i)
        size += m_namespaces->items.get(i)->bytesUsed();
    uint32_t attributeCount = numAttributes();
    for (uint32_t i = 0; i < attributeCount; ++i)
        size += attributeAt(i)->memorySize();
    uint32_t childCount = numChildren();
    for (uint32_t i = 0; i < childCount; ++i) {
        // Child slots may be empty, unlike attribute slots, which are used without a test above.
        if (XmlNode* child = childAt(i))
            size += child->memorySize();
    }
    return size;
}

} // namespace mvmplus
