#pragma once

#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/core/BaseObject.h"

namespace mvmplus {

class Namespace;
class XMLClass;
class XMLListClass;
class XMLListObject;
class XmlElementNode;
class XmlNode;
struct XmlSettings;

// An XML value: a script wrapper around one node of an XML tree. Wrappers are made freely (every
// child, attribute or parent handed to a script gets a new one), so identity of XML values is
// identity of nodes. Property access follows the E4X rules: names address child elements and
// attributes, array-index names address the object as a list of one item.
class XMLObject final : public BaseObject {
public:
    XMLObject(VTable* vtable, BaseObject* delegate, XmlNode* node);
    ~XMLObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    XmlNode* node() const { return m_node; }
    void setNode(XmlNode* node) { m_node = node; }
    // The public namespace of the API version the object was made at: the namespace of plain names.
    Namespace* publicNamespace() const { return reinterpret_cast<Namespace*>(m_publicNamespace.get()); }
    XMLClass* xmlClass() const;
    XMLListClass* xmlListClass() const;
    const XmlSettings& settings() const;
    // A new wrapper of another node in this object's toplevel.
    XMLObject* wrap(XmlNode* node) const;

    // ---- the E4X internal methods (names already converted) ----
    XMLListObject* get(const Multiname& name);
    void put(const Multiname& name, Atom value);
    bool remove(const Multiname& name);
    bool has(const Multiname& name);
    XMLListObject* descendants(const Multiname& name);
    // Sends a notification from the changed node up through its ancestors.
    void notify(XmlNode* from, String* type, XmlNode* target, Atom value, Atom detail);

    String* toXMLString();
    String* stringValue();

    // ---- the virtual operations it overrides ----
    Atom getDescendants(const Multiname* name) override;
    Atom callProperty(const Multiname* name, int32_t argc, Atom* argv) override;
    Atom getAtomProperty(Atom name) override;
    void setAtomProperty(Atom name, Atom value) override;
    bool deleteAtomProperty(Atom name) override;
    bool hasAtomProperty(Atom name) override;
    Atom getMultinameProperty(const Multiname* name) override;
    void setMultinameProperty(const Multiname* name, Atom value) override;
    bool deleteMultinameProperty(const Multiname* name) override;
    bool hasMultinameProperty(const Multiname* name) override;
    Atom getUintProperty(uint32_t index) override;
    void setUintProperty(uint32_t index, Atom value) override;
    bool delUintProperty(uint32_t index) override;
    bool hasUintProperty(uint32_t index) override;
    Atom defaultValueString() override;
    String* toString() override;
    // One property: name "0", value the object itself.
    Atom nextName(int32_t index) override;
    Atom nextValue(int32_t index) override;
    int32_t nextNameIndex(int32_t index) override;

private:
    // The steps of [[Put]].
    Atom valueForPut(Atom value);
    void putAttribute(XmlElementNode* element, const Multiname& name, Atom value);
    void setAttributeValue(XmlElementNode* element, XmlNode* attribute, String* text);
    void addNewAttribute(XmlElementNode* element, const Multiname& name, String* text);
    void putChild(XmlElementNode* element, const Multiname& name, Atom value);
    int32_t keepFirstMatchingChild(XmlElementNode* element, const Multiname& name, bool anyChild);
    void appendChildValue(XmlElementNode* element, Atom value);
    int32_t appendNamedElement(XmlElementNode* element, const Multiname& name);
    void replaceContentWithText(XmlNode* node, Atom text);
    void replaceChildValue(XmlElementNode* element, uint32_t at, Atom value);

    tbgc::GCPointer<XmlNode> m_node;
    // Counted (held through the counting base so the type may stay declared only).
    tbgc::GCMember<tbgc::RCObject> m_publicNamespace;
};

} // namespace mvmplus
