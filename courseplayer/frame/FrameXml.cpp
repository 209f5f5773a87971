// The frame's reading of its XML over the VM's XML tree.

#include "courseplayer/frame/FrameXml.h"

#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Values.h"

#include "courseplayer/kit/Typed.h"
#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/XMLClass.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/builtins/xml/XmlNode.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"

namespace tapestry::frame {

using namespace mvmplus;

namespace {

// Looks up elements and attributes straight on the XML tree and converts between tree nodes and
// script XML values. The lookups take a null or non-element node and answer with null or an empty
// result, so calls can be chained without checks between them. Names are compared by local name,
// so a namespace prefix plays no part. Parsing comes in two forms, one that lets the error through
// and one that turns it into null.
bool sameText(String* text, std::u16string_view expected)
{
    if (!text || text->length() != static_cast<int32_t>(expected.size()))
        return false;
    for (int32_t i = 0; i < text->length(); ++i)
        if (text->charCodeAtUnchecked(i) != expected[static_cast<size_t>(i)])
            return false;
    return true;
}

} // namespace

XmlNode* nodeOf(Atom value)
{
    if (!atomIsObject(value) || atomIsNullOrUndefined(value))
        return nullptr;
    auto* xml = dynamic_cast<XMLObject*>(atomObject(value));
    return xml ? xml->node() : nullptr;
}

// Accepts null, and the lookups below rely on this as their null check.
bool isElement(const XmlNode* node) { return node && node->kind() == kXmlElement; }

// Does not ask for an element, so other kinds of node with that local name match too.
bool hasName(const XmlNode* node, std::u16string_view name) { return node && sameText(node->localName(), name); }

// The first attribute with the local name wins. The result does not tell a missing attribute from
// one with an empty value.
std::u16string attributeText(const XmlNode* node, std::u16string_view name)
{
    if (!isElement(node))
        return {};
    for (uint32_t i = 0; i < node->numAttributes(); ++i) {
        XmlNode* attribute = node->attributeAt(i);
        if (sameText(attribute->localName(), name))
            return kit::units(attribute->getValue());
    }
    return {};
}

std::vector<XmlNode*> elementChildren(const XmlNode* node, std::u16string_view name)
{
    std::vector<XmlNode*> found;
    if (!isElement(node))
        return found;
    for (uint32_t i = 0; i < node->numChildren(); ++i) {
        XmlNode* child = node->childAt(i);
        if (isElement(child) && (name.empty() || sameText(child->localName(), name)))
            found.push_back(child);
    }
    return found;
}

// Unlike elementChildren, it does not treat an empty name as a wildcard; no element has an empty
// local name, so the result is then null.
XmlNode* firstChild(const XmlNode* node, std::u16string_view name)
{
    if (!isElement(node))
        return nullptr;
    for (uint32_t i = 0; i < node->numChildren(); ++i) {
        XmlNode* child = node->childAt(i);
        if (isElement(child) && sameText(child->localName(), name))
            return child;
    }
    return nullptr;
}

XmlNode* firstChildWith(
    const XmlNode* node, std::u16string_view name, std::u16string_view attribute, std::u16string_view value)
{
    if (!isElement(node))
        return nullptr;
    for (uint32_t i = 0; i < node->numChildren(); ++i) {
        XmlNode* child = node->childAt(i);
        if (isElement(child) && (name.empty() || sameText(child->localName(), name))
            && attributeText(child, attribute) == value)
            return child;
    }
    return nullptr;
}

Atom wrap(MethodEnv* env, XmlNode* node)
{
    if (!node)
        return nullObjectAtom;
    auto* cls = static_cast<XMLClass*>(kit::classOf(env, mvmplus::builtin::Type::XML));
    return cls->newXML(node)->toAtom();
}

std::u16string stringValue(MethodEnv* env, XmlNode* node)
{
    Atom value = wrap(env, node);
    if (atomIsNullOrUndefined(value))
        return {};
    // The cast holds because wrap returns either null, handled above, or an XML object.
    return kit::units(static_cast<XMLObject*>(atomObject(value))->stringValue());
}

Atom parseXml(MethodEnv* env, String* text)
{
    auto* cls = kit::classOf(env, mvmplus::builtin::Type::XML);
    // The first entry is the receiver, here the class itself, and is not part of the argument
    // count; that is why construct gets 1 for an array of two.
    Atom argv[2] = { cls->toAtom(), text ? stringAtom(text) : nullStringAtom };
    return cls->construct(1, argv);
}

// Catches every VM exception raised while parsing, not just the one for malformed text, so a null
// result does not tell the reason.
Atom parseXmlOrNull(MethodEnv* env, String* text)
{
    MvmCore* core = env->core();
    ExceptionFrame frame(core);
    try {
        Atom parsed = parseXml(env, text);
        // The frame has to be closed before the return, which is why the parsed value is held in a
        // local first.
        frame.endTryFrame();
        return parsed;
    } catch (Exception*) {
        frame.beginCatchFrame();
        return nullObjectAtom;
    }
}

} // namespace tapestry::frame
