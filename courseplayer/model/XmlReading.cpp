#include "courseplayer/model/XmlReading.h"

#include "generated/builtin/BuiltinLibrary/XML.h"
#include "generated/builtin/BuiltinLibrary/XMLList.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/XMLClass.h"
#include "runtime/vm/builtins/XMLListObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/builtins/XmlPropertyNames.h"
#include "runtime/vm/builtins/xml/XmlNode.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"

#include <cstring>

namespace tapestry::model {

using namespace mvmplus;

namespace {

// The child elements named `name` in the default XML namespace of the running code: no namespace,
// but where a reading method made another namespace its default.
XMLListObject* childrenNamed(MethodFrame* frame, XMLObject* element, const char* name)
{
    MvmCore* core = frame->env()->core();
    Namespace* ns = core->defaultXmlNamespace();
    return element->get(Multiname(ns ? ns : element->publicNamespace(), core->internConstantString(name), false));
}

// The first attribute (or child) of `node` named `name` in `ns`, matched as element.attribute(name)[0]
// (or element.name[0]) matches it, without building the list of every match those make or interning
// the name: names are interned, so equal text is the same name.
XmlNode* firstNamed(XmlNode* node, bool attributes, Namespace* ns, Namespace* publicNamespace, const char* name)
{
    const Multiname anyNameIn(ns, nullptr, attributes);
    const int32_t length = static_cast<int32_t>(std::strlen(name));
    const uint32_t count = attributes ? node->numAttributes() : node->numChildren();
    for (uint32_t i = 0; i < count; ++i) {
        XmlNode* item = attributes ? node->attributeAt(i) : node->childAt(i);
        if (xmlNameMatches(anyNameIn, item, publicNamespace) && item->localName()->equalsLatin1(name, length))
            return item;
    }
    return nullptr;
}

} // namespace

String* localName(XMLObject* node) { return node->node()->localName(); }

bool hasNamespace(XMLObject* node)
{
    Namespace* ns = node->node()->nameNamespace();
    return ns && ns->uri() && ns->uri()->length() > 0;
}

String* attribute(MethodFrame*, XMLObject* element, const char* name)
{
    Namespace* ns = element->publicNamespace();
    XmlNode* found = firstNamed(element->node(), true, ns, ns, name);
    return found ? found->getValue() : nullptr;
}

XMLObject* firstChild(MethodFrame* frame, XMLObject* element, const char* name)
{
    Namespace* ns = frame->env()->core()->defaultXmlNamespace();
    XmlNode* found
        = firstNamed(element->node(), false, ns ? ns : element->publicNamespace(), element->publicNamespace(), name);
    return found ? element->xmlClass()->newXML(found) : nullptr;
}

XMLListObject* childNodesOf(MethodFrame* frame, XMLObject* element, const char* name)
{
    XMLListObject* found = childrenNamed(frame, element, name);
    return found->length() ? builtin::native::XMLList_children(found) : nullptr;
}

XMLListObject* childElements(MethodFrame* frame, XMLObject* element, const char* name)
{
    XMLListObject* found = childrenNamed(frame, element, name);
    return found->length() ? found : nullptr;
}

XMLListObject* ownChildNodes(MethodFrame*, XMLObject* element) { return builtin::native::XML_children(element); }

String* textContent(MethodFrame*, XMLObject* node) { return builtin::native::XML_text(node)->stringValue(); }

String* childText(MethodFrame* frame, XMLObject* element, const char* name)
{
    XMLObject* first = firstChild(frame, element, name);
    return first ? first->stringValue() : nullptr;
}

} // namespace tapestry::model
