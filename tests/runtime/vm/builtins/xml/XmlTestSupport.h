#pragma once

#include "runtime/vm/builtins/xml/XmlNode.h"
#include "runtime/vm/builtins/xml/XmlParser.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/VmDebugger.h"
#include "tests/runtime/vm/core/BuiltinBlockSupport.h"
#include "tests/runtime/vm/core/ExceptionTestSupport.h"

#include <functional>
#include <string>

namespace mvmplus::test {

// A debugger that does nothing: with one attached, errors carry their full message.
class MessageDebugger final : public VmDebugger {
public:
    bool reportException(Exception*, bool) override { return false; }
    void processAbc(PoolObject*, CodeBuffer*, const char*) override { }
};

// A booted core with a toplevel that raises the library's errors, and helpers that parse XML text
// and describe node trees compactly.
class XmlTest : public BuiltinBlockTest {
protected:
    XmlTest()
    {
        boot();
        core->setDebugger(&debugger);
    }
    ~XmlTest() override { core->setDebugger(nullptr); }

    MessageDebugger debugger;

    String* interned(const char* text) { return core->internConstantString(text); }
    Namespace* publicNs() { return core->publicNamespace(); }
    Namespace* ns(const char* prefix, const char* uri)
    {
        Atom prefixAtom = prefix ? stringAtom(interned(prefix)) : undefinedAtom;
        return core->newNamespace(prefixAtom, stringAtom(interned(uri)), Namespace::kPublic);
    }

    // The synthetic root of a parse with the public namespace as default namespace.
    XmlElementNode* parseRoot(const std::string& text, XmlSettings settings = {})
    {
        XmlNode* root = parseXmlTree(core, toplevel,
            core->newStringUTF8(text.data(), static_cast<int32_t>(text.size())), publicNs(), publicNs(), settings);
        return static_cast<XmlElementNode*>(root);
    }
    // What XML(text) holds.
    XmlNode* toXml(const std::string& text, XmlSettings settings = {})
    {
        return xmlNodeFromParsedRoot(core, toplevel, parseRoot(text, settings));
    }
    // The error id a call raises (-1 for none).
    int32_t errorOf(const std::function<void()>& call)
    {
        Exception* thrown = catchScriptException(core, call);
        return thrown ? errorIdOf(thrown) : -1;
    }

    static std::string utf8(const String* string)
    {
        if (!string)
            return "<null>";
        std::string out;
        appendStringText(out, string);
        return out;
    }
    // e.g. E(a @x="1")[T(hi),C(raw),M(note),P(target:value)]; names with a namespace show {uri}.
    static std::string describe(const XmlNode* node)
    {
        if (!node)
            return "null";
        std::string name = utf8(node->localName());
        if (Namespace* nodeNs = node->nameNamespace(); nodeNs && nodeNs->uri() && !nodeNs->uri()->isEmpty())
            name = "{" + utf8(nodeNs->uri()) + "}" + name;
        switch (node->kind()) {
        case kXmlText:
            return "T(" + utf8(node->getValue()) + ")";
        case kXmlCData:
            return "C(" + utf8(node->getValue()) + ")";
        case kXmlComment:
            return "M(" + utf8(node->getValue()) + ")";
        case kXmlProcessingInstruction:
            return "P(" + name + ":" + utf8(node->getValue()) + ")";
        case kXmlAttribute:
            return "@" + name + "=\"" + utf8(node->getValue()) + "\"";
        case kXmlElement:
            break;
        }
        std::string out = "E(" + name;
        for (uint32_t i = 0; i < node->numAttributes(); ++i)
            out += " " + describe(node->attributeAt(i));
        out += ")";
        if (node->numChildren()) {
            out += "[";
            for (uint32_t i = 0; i < node->numChildren(); ++i)
                out += (i ? "," : "") + describe(node->childAt(i));
            out += "]";
        }
        return out;
    }
};

} // namespace mvmplus::test
