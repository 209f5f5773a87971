#pragma once

#include "generated/api/ApiLibrary/Slots/XMLNode.h"
#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/vm/core/BaseObject.h"

#include <string>

namespace mvmplus {
class String;
}

namespace tapestry {

// The class object of lumen.xml::XMLNode; its one native is the static escapeXML.
class XMLNodeClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A node of the older XML document model (and, through the generated subclass, a document): its
// links, cached child list, attribute object, name and value are the script slots its compiled
// bodies keep; this type only holds and traces them.
class XMLNodeObject : public mvmplus::BaseObject {
public:
    XMLNodeObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~XMLNodeObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    mvmplus::api::XMLNodeInstanceSlots m_slots {};
};

// The text with the double quote, ampersand, apostrophe, less-than and greater-than signs written
// as the five predefined entities; the same string when it holds none of them, the empty string
// for null.
mvmplus::String* escapeXmlText(mvmplus::MvmCore* core, mvmplus::String* text);
// The same escape appended to a text being built (nothing for null).
void appendEscapedXml(std::u16string& out, mvmplus::String* text);

} // namespace tapestry
