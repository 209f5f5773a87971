#pragma once

#include "runtime/foundation/containers/GCList.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/foundation/memory/GCObject.h"
#include "runtime/vm/base/Atom.h"

#include <cstdint>

namespace mvmplus {

class BaseObject;
class Multiname;
class MvmCore;
class Namespace;
class String;
class Toplevel;
class XmlElementNode;

// The kinds of XML nodes, as bits so that sets of kinds test with a mask.
enum XmlNodeKind : uint32_t {
    kXmlAttribute = 2,
    kXmlText = 4,
    kXmlCData = 8,
    kXmlComment = 16,
    kXmlProcessingInstruction = 32,
    kXmlElement = 64,
};
constexpr uint32_t kXmlChildKinds = 0x7c; // every kind but attribute
constexpr uint32_t kXmlNonElementKinds = 0x3e;
constexpr uint32_t kXmlValueChildKinds = 0x3c; // text, CDATA, comment, processing instruction
constexpr uint32_t kXmlCommentOrInstruction = 0x30;
constexpr uint32_t kXmlTextOrCData = 0x0c;
constexpr uint32_t kXmlTextCDataOrComment = 0x1c;

// The XML class settings the node operations, the parser and the serializer read (the flag bits
// are those of the XML class's settings byte).
struct XmlSettings {
    static constexpr uint8_t kIgnoreComments = 1;
    static constexpr uint8_t kIgnoreProcessingInstructions = 2;
    static constexpr uint8_t kIgnoreWhitespace = 4;
    static constexpr uint8_t kPrettyPrinting = 8;
    static constexpr uint8_t kDefaults = 15;

    uint8_t flags = kDefaults;
    int32_t prettyIndent = 2;

    bool ignoreComments() const { return flags & kIgnoreComments; }
    bool ignoreProcessingInstructions() const { return flags & kIgnoreProcessingInstructions; }
    bool ignoreWhitespace() const { return flags & kIgnoreWhitespace; }
    bool prettyPrinting() const { return flags & kPrettyPrinting; }
    // Indentation and line breaks are written.
    bool pretty() const { return prettyPrinting() && prettyIndent >= 0; }
};

// The name of a node that has a namespace with a non-empty URI or a notification function.
class XmlNodeNameRecord : public tbgc::GCVirtualObject {
public:
    XmlNodeNameRecord(String* localName, Namespace* ns, BaseObject* notification);

    String* localName() const;
    Namespace* ns() const;
    BaseObject* notification() const;
    void setName(String* localName, Namespace* ns);
    void setNotification(BaseObject* function);

private:
    // Counted references (held through the counting base so the types may stay declared only).
    tbgc::GCMember<tbgc::RCObject> m_localName;
    tbgc::GCMember<tbgc::RCObject> m_ns;
    tbgc::GCMember<tbgc::RCObject> m_notification;
};

// The collected holders of an element's lists (made on first use).
class XmlNodeList : public tbgc::GCVirtualObject {
public:
    XmlNodeList(tbgc::GC* gc, uint32_t capacity);
    ~XmlNodeList() override;
    GCList<class XmlNode> items;
};
class XmlNamespaceList : public tbgc::GCVirtualObject {
public:
    XmlNamespaceList(tbgc::GC* gc, uint32_t capacity);
    ~XmlNamespaceList() override;
    RCList<Namespace> items;
};

// One XML information item: a collected object, never a script object. XML and XMLList objects
// wrap nodes; many wrappers may share one node, and the identity of XML values is that of nodes.
// Allocate with `new (gc) XmlTextNode(parent, value)` and the like.
class XmlNode : public tbgc::GCVirtualObject {
public:
    ~XmlNode() override;

    // ---- virtual operations ----
    virtual String* getValue() const = 0;
    virtual void setValue(String* value) = 0;
    virtual XmlNodeKind kind() const = 0;
    virtual uint32_t numAttributes() const { return 0; }
    virtual GCList<XmlNode>* attributes() const { return nullptr; }
    // No bounds check: i < numAttributes().
    virtual XmlNode* attributeAt(uint32_t i) const
    {
        (void)i;
        return nullptr;
    }
    virtual uint32_t numNamespaces() const { return 0; }
    virtual RCList<Namespace>* namespaces() const { return nullptr; }
    virtual uint32_t numChildren() const { return 0; }
    // Null when i >= numChildren().
    virtual XmlNode* childAt(uint32_t i) const
    {
        (void)i;
        return nullptr;
    }
    virtual void clearChildren() { }
    virtual void setChildAt(uint32_t i, XmlNode* node)
    {
        (void)i;
        (void)node;
    }
    // An index past the end appends; a null node opens an empty slot.
    virtual void insertChildAt(uint32_t i, XmlNode* node)
    {
        (void)i;
        (void)node;
    }
    virtual void removeChildAt(uint32_t i) { (void)i; }
    virtual void convertChildrenToList() { }
    virtual void addAttribute(XmlNode* attribute) { (void)attribute; }
    virtual void setNotification(MvmCore* core, BaseObject* function, Namespace* publicNamespace)
    {
        (void)core;
        (void)function;
        (void)publicNamespace;
    }
    virtual BaseObject* notification() const { return nullptr; }
    virtual uint32_t length() const { return 0; }
    // [[Insert]]: value is an XML or XMLList object or any value that becomes text.
    virtual void insertValue(MvmCore* core, Toplevel* toplevel, uint32_t i, Atom value)
    {
        (void)core;
        (void)toplevel;
        (void)i;
        (void)value;
    }
    // [[Replace]]: returns the replaced child, or null.
    virtual XmlNode* replaceAt(MvmCore* core, Toplevel* toplevel, uint32_t i, Atom value, Atom pastValue)
    {
        (void)core;
        (void)toplevel;
        (void)i;
        (void)value;
        (void)pastValue;
        return nullptr;
    }
    // [[AddInScopeNamespace]].
    virtual void addInScopeNamespace(MvmCore* core, Namespace* ns, Namespace* publicNamespace)
    {
        (void)core;
        (void)ns;
        (void)publicNamespace;
    }
    // [[Append]] of one node.
    virtual void appendChild(XmlNode* node) { (void)node; }
    // Releases the tree below the node (children detached and emptied), without recursion.
    virtual void dispose();
    // Bytes held by the node and what it owns (telemetry sizes of XML values).
    virtual uint64_t memorySize() const;

    // An attribute or a text node: a value assigned from it is its string value, not a copy.
    bool isValueNode() const { return kind() & (kXmlAttribute | kXmlText); }

    // ---- parent and name ----
    XmlElementNode* parent() const { return m_parent; }
    void setParent(XmlElementNode* parent) { m_parent = parent; }
    // The interned local name, or null for a node without a name.
    String* localName() const;
    // The namespace of the name; null for a plain name (the public namespace) or no name.
    Namespace* nameNamespace() const;
    bool hasName() const { return localName() != nullptr; }
    XmlNodeNameRecord* nameRecord() const { return m_record; }

    // False for a node without a name; else the local name, its one namespace (publicNamespace for a
    // plain name) and the attribute mark.
    bool getQName(Multiname& out, Namespace* publicNamespace) const;
    // Sets the name (the local name interned; a namespace with an empty URI is not kept).
    void setQName(MvmCore* core, String* localName, Namespace* ns);
    void setQName(MvmCore* core, const Multiname& name);
    // Resolves "prefix:local" against the in-scope namespaces of the node and its ancestors; the
    // tag name loses its prefix. TypeError 1084 for a leading colon, 1083 for an unbound prefix.
    Namespace* findNamespace(MvmCore* core, Toplevel* toplevel, String*& tagName, bool isAttribute) const
    {
        return findNamespaceFrom(this, core, toplevel, tagName, isAttribute);
    }
    // The same lookup starting at `scope` (null: no declarations in scope): the nearest element with
    // declarations gives the same result as any of its descendants that have none.
    static Namespace* findNamespaceFrom(
        const XmlNode* scope, MvmCore* core, Toplevel* toplevel, String*& tagName, bool isAttribute);
    // The namespaces in scope at the node, nearest declaration of each prefix first.
    void collectInScopeNamespaces(MvmCore* core, RCList<Namespace>& out) const;
    // A copy without parent (comments and processing instructions dropped as the settings say).
    XmlNode* deepCopy(MvmCore* core, Toplevel* toplevel, Namespace* publicNamespace, const XmlSettings& settings) const;
    bool deepEquals(const XmlNode* other) const;

    bool hasSimpleContent() const;
    bool hasComplexContent() const;
    // -1 without parent and for attributes.
    int32_t childIndex() const;
    // "attribute", "text" (also CDATA), "comment", "processing-instruction" or "element".
    String* kindName(MvmCore* core) const;

protected:
    explicit XmlNode(XmlElementNode* parent);

private:
    tbgc::GCPointer<XmlElementNode> m_parent;
    // A plain name (public namespace) lives in m_name; a namespaced name or one with a
    // notification function lives in the record.
    tbgc::GCMember<tbgc::RCObject> m_name;
    tbgc::GCPointer<XmlNodeNameRecord> m_record;

    friend class XmlElementNode;
};

// Attribute, text, CDATA, comment and processing-instruction nodes: a value string.
class XmlValueNode : public XmlNode {
public:
    String* getValue() const override;
    void setValue(String* value) override;
    uint64_t memorySize() const override;

protected:
    XmlValueNode(XmlElementNode* parent, String* value);

private:
    tbgc::GCMember<tbgc::RCObject> m_value;
};

class XmlAttributeNode final : public XmlValueNode {
public:
    XmlAttributeNode(XmlElementNode* parent, String* value);
    XmlNodeKind kind() const override { return kXmlAttribute; }
};

class XmlTextNode final : public XmlValueNode {
public:
    XmlTextNode(XmlElementNode* parent, String* value);
    XmlNodeKind kind() const override { return kXmlText; }
};

class XmlCDataNode final : public XmlValueNode {
public:
    XmlCDataNode(XmlElementNode* parent, String* value);
    XmlNodeKind kind() const override { return kXmlCData; }
};

class XmlCommentNode final : public XmlValueNode {
public:
    XmlCommentNode(XmlElementNode* parent, String* value);
    XmlNodeKind kind() const override { return kXmlComment; }
};

// The target is the node's local name (public namespace).
class XmlProcessingInstructionNode final : public XmlValueNode {
public:
    XmlProcessingInstructionNode(XmlElementNode* parent, String* value);
    XmlNodeKind kind() const override { return kXmlProcessingInstruction; }
};

class XmlElementNode final : public XmlNode {
public:
    explicit XmlElementNode(XmlElementNode* parent);

    String* getValue() const override { return nullptr; }
    void setValue(String*) override { }
    XmlNodeKind kind() const override { return kXmlElement; }
    uint32_t numAttributes() const override;
    GCList<XmlNode>* attributes() const override;
    XmlNode* attributeAt(uint32_t i) const override;
    uint32_t numNamespaces() const override;
    RCList<Namespace>* namespaces() const override;
    uint32_t numChildren() const override;
    XmlNode* childAt(uint32_t i) const override;
    void clearChildren() override;
    void setChildAt(uint32_t i, XmlNode* node) override;
    void insertChildAt(uint32_t i, XmlNode* node) override;
    void removeChildAt(uint32_t i) override;
    void convertChildrenToList() override;
    void addAttribute(XmlNode* attribute) override;
    void setNotification(MvmCore* core, BaseObject* function, Namespace* publicNamespace) override;
    BaseObject* notification() const override;
    uint32_t length() const override { return numChildren(); }
    void insertValue(MvmCore* core, Toplevel* toplevel, uint32_t i, Atom value) override;
    XmlNode* replaceAt(MvmCore* core, Toplevel* toplevel, uint32_t i, Atom value, Atom pastValue) override;
    void addInScopeNamespace(MvmCore* core, Namespace* ns, Namespace* publicNamespace) override;
    void appendChild(XmlNode* node) override;
    uint64_t memorySize() const override;

    // The index of the element's own declaration matching the namespace's URI (and its prefix
    // unless that is undefined), or -1.
    int32_t findMatchingNamespace(MvmCore* core, Namespace* ns) const;
    // Detaches and removes child i (nothing when i is out of range).
    void removeChild(uint32_t i);
    // Gives the element an attribute list with room for the given count (the parser's use).
    void reserveAttributes(uint32_t count);
    // Gives the element a children list with room for the given count when it has no children.
    void reserveChildren(uint32_t count);
    // True when the node is this element or one of its ancestors.
    bool isSelfOrAncestor(const XmlNode* node) const;

private:
    friend class XmlNode;
    GCList<XmlNode>& childList();

    tbgc::GCPointer<XmlNodeList> m_attributes;
    tbgc::GCPointer<XmlNamespaceList> m_namespaces;
    // Children: none, one (m_child) or a list (m_children); never both.
    tbgc::GCPointer<XmlNode> m_child;
    tbgc::GCPointer<XmlNodeList> m_children;
};

} // namespace mvmplus
