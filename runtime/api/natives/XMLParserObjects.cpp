// The natives of lumen.xml::XMLParser and lumen.xml::XMLTag: the token stream that the legacy XML
// documents build their trees from, read with the VM's XML tokenizer.

#include "runtime/api/natives/XMLParserObjects.h"

#include "generated/api/ApiLibrary/XMLParser.h"
#include "generated/api/ApiLibrary/XMLTag.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/xml/XmlScanner.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

namespace tapestry {

using mvmplus::Atom;
using mvmplus::String;

XMLTagObject::XMLTagObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
}

XMLTagObject::~XMLTagObject()
{
    // The value goes through its GCMember, but the attributes are a bare atom field, which has to
    // be released explicitly.
    m_type = 0;
    m_empty = false;
    m_value = nullptr;
    mvmplus::atomReleaseSlot(&m_attrs);
}

bool XMLTagObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        gc->markObject(m_value.get());
        gc->markAtom(m_attrs);
    }
    return BaseObject::gcTrace(gc, cursor);
}

// `m_attrs` is a raw atom, so every later write has to go through the store barrier with this
// object as the owner. Storing the atom already held is skipped.
void XMLTagObject::setAttrs(Atom attrs)
{
    if (attrs != m_attrs)
        mvmplus::atomStoreBarrier(core()->gc(), this, &m_attrs, attrs);
}

XMLParserObject::XMLParserObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
}

XMLParserObject::~XMLParserObject()
{
    // The tokenizer goes first because it points into the text that `m_source` keeps alive.
    m_scanner.reset();
    m_source = nullptr;
}

bool XMLParserObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The tokenizer itself is not traced. Marking the source is what keeps the text under it from
    // being collected between two getNext calls.
    if (cursor == 0)
        gc->markObject(m_source.get());
    return BaseObject::gcTrace(gc, cursor);
}

void XMLParserObject::startParse(String* source, bool ignoreWhite)
{
    // A null source raises before any member changes, so a parse already under way stays in place.
    if (!source)
        toplevel()->throwArgumentError(mvmplus::kErrorNullParameter, "source");
    auto scanner = std::make_unique<mvmplus::XmlScanner>(core(), source);
    scanner->setIgnoreWhitespace(ignoreWhite);
    // Taken from the tokenizer and not from the argument, since the string it reads may be a cut
    // one; holding the argument instead could leave the text being read without an owner.
    m_source = scanner->source();
    m_scanner = std::move(scanner);
}

// Pulls one token and copies it into the caller's tag, which can be reused from call to call. The
// tag is checked before the parser, so with both missing the error names "tag".
int32_t XMLParserObject::getNext(XMLTagObject* tag)
{
    if (!tag)
        toplevel()->throwArgumentError(mvmplus::kErrorNullParameter, "tag");
    if (!m_scanner)
        toplevel()->throwArgumentError(mvmplus::kErrorNullParameter, "parser");
    mvmplus::XmlScanToken token(core()->gc());
    int32_t code = m_scanner->nextToken(token);
    if (code != mvmplus::kXmlScanToken)
        return code;
    tag->setType(static_cast<uint32_t>(token.kind));
    tag->setValue(token.text);
    tag->setEmpty(token.empty);
    Atom attrs = mvmplus::nullObjectAtom;
    uint32_t index = 0;
    String* name = nullptr;
    String* value = nullptr;
    // nextAttribute moves `index` forward and fills in name and value until none are left. For `<a
    // x="1" y="2">` the loop runs twice and builds an object with x "1" and y "2".
    while (mvmplus::XmlScanner::nextAttribute(token, index, name, value)) {
        // The object is made at the first attribute, so a token without attributes allocates
        // nothing.
        if (mvmplus::atomIsNull(attrs))
            attrs = toplevel()->objectClass()->newInstance();
        mvmplus::atomObject(attrs)->setAtomProperty(mvmplus::stringAtom(name), mvmplus::stringAtom(value));
    }
    // Stored even when null, which clears the attributes a reused tag still has from its previous
    // token.
    tag->setAttrs(attrs);
    return code;
}

} // namespace tapestry

namespace mvmplus::api::native {

void XMLParser_startParse(tapestry::XMLParserObject* self, String* source, bool ignoreWhite)
{
    self->startParse(source, ignoreWhite);
}

int32_t XMLParser_getNext(tapestry::XMLParserObject* self, tapestry::XMLTagObject* tag) { return self->getNext(tag); }

// Scripts may write the tag's four properties as well as read them; the next token that getNext
// delivers overwrites them all.
uint32_t XMLTag_type_get(tapestry::XMLTagObject* self) { return self->type(); }
void XMLTag_type_set(tapestry::XMLTagObject* self, uint32_t value) { self->setType(value); }
bool XMLTag_empty_get(tapestry::XMLTagObject* self) { return self->empty(); }
void XMLTag_empty_set(tapestry::XMLTagObject* self, bool value) { self->setEmpty(value); }
String* XMLTag_value_get(tapestry::XMLTagObject* self) { return self->value(); }
void XMLTag_value_set(tapestry::XMLTagObject* self, String* v) { self->setValue(v); }
Atom XMLTag_attrs_get(tapestry::XMLTagObject* self) { return self->attrs(); }
// Takes whatever atom the script gives, and goes through setAttrs so that the store barrier is
// kept.
void XMLTag_attrs_set(tapestry::XMLTagObject* self, Atom value) { self->setAttrs(value); }

} // namespace mvmplus::api::native
