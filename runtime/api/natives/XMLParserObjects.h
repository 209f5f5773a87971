#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/base/Atom.h"
#include "runtime/vm/core/BaseObject.h"

#include <cstdint>
#include <memory>

namespace mvmplus {
class String;
class XmlScanner;
} // namespace mvmplus

namespace tapestry {

class XMLTagObject;

// The class objects of lumen.xml::XMLParser and lumen.xml::XMLTag.
class XMLParserClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

class XMLTagClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// One token of the legacy XML parser: its kind (the node type numbers of XMLNodeType), its text,
// whether an element tag ended with "/>", and its attributes as an object of names to values (null
// when it has none).
class XMLTagObject final : public mvmplus::BaseObject {
public:
    XMLTagObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~XMLTagObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    uint32_t type() const { return m_type; }
    void setType(uint32_t type) { m_type = type; }
    bool empty() const { return m_empty; }
    void setEmpty(bool empty) { m_empty = empty; }
    mvmplus::String* value() const { return m_value.get(); }
    void setValue(mvmplus::String* value) { m_value = value; }
    mvmplus::Atom attrs() const { return m_attrs; }
    void setAttrs(mvmplus::Atom attrs);

private:
    uint32_t m_type = 0;
    bool m_empty = false;
    tbgc::GCMember<mvmplus::String> m_value;
    mvmplus::Atom m_attrs = mvmplus::nullObjectAtom;
};

// The legacy XML parser: the VM's XML tokenizer over one source at a time, read token by token
// into an XMLTag. Without a started parse (or after a null source) getNext raises ArgumentError 2007.
class XMLParserObject final : public mvmplus::BaseObject {
public:
    XMLParserObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~XMLParserObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // A new parse state over the source from its start; it replaces the previous one.
    void startParse(mvmplus::String* source, bool ignoreWhite);
    // 0 with the next token stored into the tag, -1 at the end of the source, or the tokenizer's
    // negative error code (the tag is then left as it was).
    int32_t getNext(XMLTagObject* tag);

private:
    std::unique_ptr<mvmplus::XmlScanner> m_scanner;
    // The text the tokenizer reads (the source, cut at its first NUL unless the content keeps
    // NULs): the state points into it.
    tbgc::GCMember<mvmplus::String> m_source;
};

} // namespace tapestry
