// libFuzzer target: the older XML document model over text from a server. The first byte holds the
// options (bit 0 ignoreWhite, bit 1 the rest is UTF-16 rather than UTF-8); the rest is the text:
//   1. XMLParser's tokens into an XMLTag up to the end or an error code: each token of a known kind
//      with a value, each code one the tokenizer answers;
//   2. XMLDocument.parseXML: a tree or one of the parse errors (the document then empty), the tree's
//      links and child lists consistent; its string form, a deep clone's string form of the same
//      length, and the first element's namespace.
// Every input must end there or in a script error (the stack-overflow error of a deep tree
// included); never a crash, a hang or an error that is no Error object. A player core with the
// builtin and platform libraries is made once per process.
#include "fuzz/PlayerFuzzSupport.h"
#include "generated/api/ApiLibrary/Ids/XMLDocument.h"
#include "generated/api/ApiLibrary/Ids/XMLNode.h"
#include "generated/api/ApiLibrary/Ids/XMLParser.h"
#include "generated/api/ApiLibrary/Ids/XMLTag.h"
#include "generated/api/ApiLibrary/Objects/XMLDocument.h"
#include "runtime/api/natives/XMLNodeObject.h"
#include "runtime/api/natives/XMLParserObjects.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/xml/XmlScanner.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/VTable.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using namespace mvmplus;
using tapestry::XMLNodeObject;
namespace ids = mvmplus::api;

struct Started : tapestry::fuzz::StartedPlayer { };

Started* started = nullptr;

Atom construct(uint32_t number, std::initializer_list<Atom> arguments = {})
{
    ClassClosure* cls = started->toplevel->apiClass(number);
    Atom argv[4] = { cls->toAtom() };
    int32_t argc = 0;
    for (Atom argument : arguments)
        argv[++argc] = argument;
    return cls->construct(argc, argv);
}

Atom call(BaseObject* receiver, uint32_t dispatchId, std::initializer_list<Atom> arguments = {})
{
    Atom argv[4] = { receiver->toAtom() };
    int32_t argc = 0;
    for (Atom argument : arguments)
        argv[++argc] = argument;
    return receiver->vtable()->requireMethodEnv(dispatchId)->coerceEnter(argc, argv);
}

void readTokens(String* text, bool ignoreWhite)
{
    auto* parser = dynamic_cast<tapestry::XMLParserObject*>(atomObject(construct(ids::ClassNumber::XMLParser)));
    auto* tag = dynamic_cast<tapestry::XMLTagObject*>(atomObject(construct(ids::ClassNumber::XMLTag)));
    parser->startParse(text, ignoreWhite);
    // Every token takes at least one character, so the count is bounded by the length.
    for (int32_t i = 0; i <= text->length() + 1; ++i) {
        int32_t code = parser->getNext(tag);
        switch (code) {
        case kXmlScanToken:
            break;
        case kXmlScanEnd:
        case kXmlScanUnterminatedCData:
        case kXmlScanUnterminatedDeclaration:
        case kXmlScanUnterminatedDoctype:
        case kXmlScanUnterminatedComment:
        case kXmlScanMalformedElement:
        case kXmlScanUnterminatedAttribute:
        case kXmlScanUnterminatedProcessingInstruction:
            return;
        default:
            __builtin_trap();
        }
        switch (tag->type()) {
        case kXmlTokenElement:
        case kXmlTokenText:
        case kXmlTokenCData:
        case kXmlTokenProcessingInstruction:
        case kXmlTokenComment:
        case kXmlTokenDoctype:
        case kXmlTokenDeclaration:
            break;
        default:
            __builtin_trap();
        }
        if (!tag->value())
            __builtin_trap();
    }
    __builtin_trap();
}

const api::XMLNodeInstanceSlots& slotsOf(XMLNodeObject* node) { return node->XMLNodeObject::m_slots; }

// The links of every node of the tree agree: each child names its parent and its neighbours, the
// ends are the parent's first and last child, a child list lists the chain.
void checkTree(XMLNodeObject* root)
{
    std::vector<XMLNodeObject*> pending { root };
    while (!pending.empty()) {
        XMLNodeObject* node = pending.back();
        pending.pop_back();
        XMLNodeObject* previous = nullptr;
        uint32_t count = 0;
        for (XMLNodeObject* child = slotsOf(node).firstChild; child; child = slotsOf(child).nextSibling, ++count) {
            if (slotsOf(child).parentNode != node || slotsOf(child).previousSibling != previous)
                __builtin_trap();
            if (ArrayObject* list = slotsOf(node)._childNodes) {
                if (list->getUintProperty(count) != child->toAtom())
                    __builtin_trap();
            }
            uint32_t type = slotsOf(child).nodeType;
            if (type != kXmlTokenElement && type != kXmlTokenText)
                __builtin_trap();
            pending.push_back(child);
            previous = child;
        }
        if (slotsOf(node).lastChild != previous)
            __builtin_trap();
        if (ArrayObject* list = slotsOf(node)._childNodes) {
            if (list->getArrayLength() != count)
                __builtin_trap();
        }
    }
}

void parseDocument(String* text, bool ignoreWhite)
{
    auto* document
        = dynamic_cast<api::generated::XMLDocumentObject*>(atomObject(construct(ids::ClassNumber::XMLDocument)));
    document->m_slots.ignoreWhite = ignoreWhite;
    bool parsed = tapestry::fuzz::scriptErrorsOnly(
        *started, [&] { call(document, ids::Dispatch::XMLDocument_parseXML, { stringAtom(text) }); });
    checkTree(document);
    if (!parsed) {
        if (slotsOf(document).firstChild || !slotsOf(document).nodeName || slotsOf(document).nodeName->length())
            __builtin_trap();
        return;
    }
    Atom written = nullObjectAtom;
    if (!tapestry::fuzz::scriptErrorsOnly(
            *started, [&] { written = call(document, ids::Dispatch::XMLDocument_toString); }))
        return;
    XMLNodeObject* first = slotsOf(document).firstChild;
    if (!first)
        return;
    Atom cloned = nullObjectAtom;
    Atom clonedText = nullObjectAtom;
    XMLNodeObject* last = slotsOf(document).lastChild;
    if (first == last && tapestry::fuzz::scriptErrorsOnly(*started, [&] {
            cloned = call(first, ids::Dispatch::XMLNode_cloneNode, { trueAtom });
            clonedText = call(atomObject(cloned), ids::Dispatch::XMLNode_toString);
        })) {
        checkTree(dynamic_cast<XMLNodeObject*>(atomObject(cloned)));
        String* original = atomToString(started->core.get(), written);
        String* copy = atomToString(started->core.get(), clonedText);
        // The document writes its declarations before its one element.
        if (copy->length() > original->length())
            __builtin_trap();
    }
    tapestry::fuzz::scriptErrorsOnly(*started, [&] { call(first, ids::Dispatch::XMLNode_namespaceURI_get); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!started)
        started = new Started();
    if (size < 1 || size > (1u << 16))
        return 0;
    MvmCore* core = started->core.get();
    // Room for the sanitizers' larger frames below the limit.
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    bool ignoreWhite = data[0] & 1;
    String* text = nullptr;
    if (data[0] & 2) {
        std::u16string units((size - 1) / 2, u'\0');
        std::memcpy(units.data(), data + 1, units.size() * 2);
        text = core->newStringUTF16(units.data(), static_cast<int32_t>(units.size()));
    } else {
        text = core->newStringUTF8(reinterpret_cast<const char*>(data + 1), static_cast<int32_t>(size - 1));
    }
    if (!text)
        return 0;
    tapestry::fuzz::scriptErrorsOnly(*started, [&] { readTokens(text, ignoreWhite); });
    parseDocument(text, ignoreWhite);
    return 0;
}
