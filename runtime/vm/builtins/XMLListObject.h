#pragma once

#include "runtime/vm/base/AtomList.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/Multiname.h"

namespace mvmplus {

class XMLListClass;
class XMLObject;
class XmlElementNode;
class XmlNode;

// An XMLList value: an ordered list of XML values, the result of every E4X query. It remembers
// where it came from (its target object and target property), so that assigning through an empty
// query result can create the missing element. Items are XML objects or bare nodes (stored with
// the double tag, which the collector marks as a plain collected pointer); a bare node gets its
// wrapper on first access, and the wrapper then replaces it in the list.
class XMLListObject final : public BaseObject {
public:
    // `targetProperty` null: no target property.
    XMLListObject(VTable* vtable, BaseObject* delegate, Atom targetObject, const Multiname* targetProperty);
    ~XMLListObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    uint32_t length() const { return m_items.length(); }
    // The wrapper of item i, made on demand; null past the end.
    XMLObject* itemAt(uint32_t i);
    XmlNode* nodeAt(uint32_t i) const;
    // An XMLList appends its items and passes on its target; an XML object appends itself.
    void append(Atom value);
    void appendNode(XmlNode* node);
    void removeAt(uint32_t i) { m_items.removeAt(i); }
    // A new list with the same target and a deep copy of every item.
    XMLListObject* copy();
    // [[ResolveValue]]: the list itself when not empty, else the element its target would hold
    // (made when missing), or null.
    XMLListObject* resolveValue();
    Atom targetObject();
    const Multiname& targetProperty();
    bool hasTargetProperty() const { return m_hasTargetProperty; }
    XMLListClass* xmlListClass() const;

    // ---- the E4X internal methods (names already converted) ----
    XMLListObject* get(const Multiname& name);
    void put(const Multiname& name, Atom value);
    void putIndex(uint32_t index, Atom value);
    bool remove(const Multiname& name);
    bool removeIndex(uint32_t index);
    bool has(const Multiname& name);
    XMLListObject* descendants(const Multiname& name);
    bool hasSimpleContent();
    bool hasComplexContent();
    // Equality with another value (the == operator): the true or false atom.
    Atom equals(Atom other);
    String* toXMLString();
    String* stringValue();
    // The item of a list of exactly one item; TypeError 1086 naming the method otherwise.
    XMLObject* singleItem(const char* method);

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
    Atom nextName(int32_t index) override;
    Atom nextValue(int32_t index) override;
    int32_t nextNameIndex(int32_t index) override;

private:
    void recomputeTarget();
    void setTargetObject(Atom target);
    void setTargetProperty(const Multiname* name);

    // The steps of putIndex.
    bool resolveTargetObject(Atom& target);
    bool appendNewItem(Atom target, Atom value);
    XmlNode* newItemNode(XMLObject* parentObject, XmlElementNode* parent, Atom value);
    XmlNode* addTargetAttribute(XMLObject* parentObject, XmlElementNode* parent);
    void insertNewChild(XmlElementNode* parent, XmlNode* child, Atom value);
    uint32_t indexAfterLastItem(const XmlElementNode* parent) const;
    void putAttributeItem(uint32_t i, XmlNode* item, XmlElementNode* parent, Atom value);
    void replaceItemWithList(uint32_t i, XmlNode* item, XmlElementNode* parent, XMLListObject* list, Atom value);
    void replaceChildWithList(XmlNode* item, XmlElementNode* parent, XMLListObject* list, Atom value);
    void replaceItemWithValue(uint32_t i, XmlNode* item, XmlElementNode* parent, XMLObject* xmlValue, Atom value);

    AtomList m_items;
    Multiname m_targetProperty;
    Atom m_targetObject = nullObjectAtom;
    bool m_hasTargetProperty = false;
    bool m_targetDirty = false;
};

} // namespace mvmplus
