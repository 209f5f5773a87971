// The native side of lumen.xml::XMLNode: the slots of its nodes and the static escapeXML that its
// serializer writes attribute values and texts with.

#include "runtime/api/natives/XMLNodeObject.h"

#include "generated/api/ApiLibrary/XMLNode.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCBarriers.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/MvmCore.h"

#include <string>

namespace tapestry {

using mvmplus::String;

XMLNodeObject::XMLNodeObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
    // The attribute slot holds a tagged atom rather than an object pointer, so its null is spelled
    // out here on top of the value initialization of `m_slots`.
    m_slots._attributes = mvmplus::nullObjectAtom;
}

// Gives up each slot with the call that fits its kind: gcReleaseSlot for object pointers,
// atomReleaseSlot for the one atom. A slot added to the node needs a line here and one in gcTrace.
XMLNodeObject::~XMLNodeObject()
{
    tbgc::gcReleaseSlot(&m_slots.previousSibling);
    tbgc::gcReleaseSlot(&m_slots.nextSibling);
    tbgc::gcReleaseSlot(&m_slots.parentNode);
    tbgc::gcReleaseSlot(&m_slots.firstChild);
    tbgc::gcReleaseSlot(&m_slots.lastChild);
    tbgc::gcReleaseSlot(&m_slots._childNodes);
    mvmplus::atomReleaseSlot(&m_slots._attributes);
    tbgc::gcReleaseSlot(&m_slots.nodeName);
    tbgc::gcReleaseSlot(&m_slots.nodeValue);
}

bool XMLNodeObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The node's own slots are marked in the first step only; every step then goes on to the base
    // class with the same cursor. Parent and sibling links are marked as well as children, so
    // reaching any one node keeps the nodes linked to it alive.
    if (cursor == 0) {
        gc->markObject(m_slots.previousSibling);
        gc->markObject(m_slots.nextSibling);
        gc->markObject(m_slots.parentNode);
        gc->markObject(m_slots.firstChild);
        gc->markObject(m_slots.lastChild);
        gc->markObject(m_slots._childNodes);
        gc->markAtom(m_slots._attributes);
        gc->markObject(m_slots.nodeName);
        gc->markObject(m_slots.nodeValue);
    }
    return BaseObject::gcTrace(gc, cursor);
}

namespace {

// Null means that the unit needs no escaping, so this serves both as the lookup while writing and
// as the test in escapeXmlText's scan.
const char* entityOf(char16_t unit)
{
    switch (unit) {
    case u'"':
        return "&quot;";
    case u'&':
        return "&amp;";
    case u'\'':
        return "&apos;";
    case u'<':
        return "&lt;";
    case u'>':
        return "&gt;";
    default:
        return nullptr;
    }
}

} // namespace

// Works unit by unit, so surrogate pairs pass through unchanged. `a<b` is appended as `a&lt;b`,
// and a null text counts as length 0.
void appendEscapedXml(std::u16string& out, String* text)
{
    int32_t length = text ? text->length() : 0;
    for (int32_t i = 0; i < length; ++i) {
        char16_t unit = text->charCodeAtUnchecked(i);
        if (const char* entity = entityOf(unit)) {
            // The entities are plain ASCII, so widening each char gives correct UTF-16.
            for (const char* c = entity; *c; ++c)
                out.push_back(static_cast<char16_t>(*c));
        } else {
            out.push_back(unit);
        }
    }
}

String* escapeXmlText(mvmplus::MvmCore* core, String* text)
{
    if (!text)
        return core->emptyString();
    int32_t length = text->length();
    int32_t first = 0;
    // Looks for the first unit that needs an entity, so that text without one costs no copy. An
    // empty string leaves the loop with 0 == 0 and is returned as it is.
    while (first < length && !entityOf(text->charCodeAtUnchecked(first)))
        ++first;
    if (first == length)
        return text;
    std::u16string out;
    // Room for half as much again, 15 units for a text of 10. It is only a starting size: ten
    // ampersands need 50 units and the buffer grows.
    out.reserve(static_cast<size_t>(length) + static_cast<size_t>(length) / 2);
    // The whole text is escaped from its start; `first` only decided whether a new string is
    // needed.
    appendEscapedXml(out, text);
    return core->newStringUTF16(out.data(), static_cast<int32_t>(out.size()));
}

} // namespace tapestry

namespace mvmplus::api::native {

String* XMLNode_static_escapeXML(tapestry::XMLNodeClass* self, String* value)
{
    return tapestry::escapeXmlText(self->core(), value);
}

} // namespace mvmplus::api::native
