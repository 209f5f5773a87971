#include "courseplayer/model/XmlReading.h"

#include "generated/builtin/BuiltinLibrary/XML.h"
#include "generated/builtin/BuiltinLibrary/XMLList.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/XMLListObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/builtins/xml/XmlNode.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"

namespace tapestry::model {

using namespace mvmplus;

namespace {

Atom nameAtom(MethodFrame* frame, const char* name)
{
    return stringAtom(frame->env()->core()->internConstantString(name));
}

// The child elements named `name` in the default XML namespace of the running code: no namespace,
// but where a reading method made another namespace its default.
XMLListObject* childrenNamed(MethodFrame* frame, XMLObject* element, const char* name)
{
    MvmCore* core = frame->env()->core();
    Namespace* ns = core->defaultXmlNamespace();
    return element->get(Multiname(ns ? ns : element->publicNamespace(), core->internConstantString(name), false));
}

} // namespace

String* localName(XMLObject* node) { return node->node()->localName(); }

bool hasNamespace(XMLObject* node)
{
    Namespace* ns = node->node()->nameNamespace();
    return ns && ns->uri() && ns->uri()->length() > 0;
}

String* attribute(MethodFrame* frame, XMLObject* element, const char* name)
{
    XMLListObject* found = builtin::native::XML_attribute(element, nameAtom(frame, name));
    return found->length() ? found->nodeAt(0)->getValue() : nullptr;
}

XMLObject* firstChild(MethodFrame* frame, XMLObject* element, const char* name)
{
    XMLListObject* found = childrenNamed(frame, element, name);
    return found->length() ? found->itemAt(0) : nullptr;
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
    XMLListObject* found = childrenNamed(frame, element, name);
    return found->length() ? found->stringValue() : nullptr;
}

} // namespace tapestry::model
