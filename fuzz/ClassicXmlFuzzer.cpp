// libFuzzer target: the older model's XML documents. The first byte picks the content version (5,
// 6, 7, 8 or 10 by its value modulo 5), ignore-white (bit 3), whether the rest is 16-bit text (bit
// 4: little-endian units) or UTF-8 (decoded as the player decodes it), and the code-page setting
// (bit 5). The text is parsed into a document with no script object; then every node is visited
// without recursion: names, values, prefixes, local names and namespaces read, attributes and the
// namespace lookups asked, the sibling chain checked against the children; the document is
// serialised, cloned deeply (the clone must serialise alike) and parsed again from its own text.
// Every input must end in a status of the table, never a crash, a read outside the text or a hang.
#include "FuzzSupport.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/classic/XMLNodeRecord.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace tapestry;

class FuzzPlayer final : public ClassicPlayer {
public:
    FuzzPlayer(tbgc::GC* gc, int32_t version, bool codePage)
        : m_gc(gc)
        , m_version(version)
        , m_codePage(codePage)
    {
    }
    tbgc::GC* collector() override { return m_gc; }
    bool canScriptAccess(const ScriptObject*) override { return true; }
    int32_t contentVersion() override { return m_version; }
    bool useCodePage() override { return m_codePage; }

private:
    tbgc::GC* m_gc;
    int32_t m_version;
    bool m_codePage;
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void visitNode(FuzzPlayer& player, XMLNodeRecord* node)
{
    StringRep16* text = nullptr;
    bool named = node->getNodeName(&text);
    bool valued = node->getNodeValue(&text);
    check(!(named && valued));
    if (node->getPrefix(&text))
        node->getNamespaceForPrefix(text, &text);
    node->getLocalName(&text);
    if (node->getNamespaceURI(&text))
        (void)node->getPrefixForNamespace(text);
    node->getAttribute(player.classic().intern("id"), &text);
    // The sibling chain visits the children that are not hidden, in order.
    XMLNodeRecord* linked = node->firstChild();
    for (uint32_t i = 0; i < node->childCount(); ++i) {
        XMLNodeRecord* child = node->childAt(i);
        check(child->parent() == node);
        if (player.contentVersion() == 5 && child->isHidden())
            continue;
        check(linked == child);
        linked = linked->nextSibling();
    }
    check(!linked);
}

std::u16string serialized(XMLDocumentRecord* document)
{
    std::u16string text;
    document->serializeDocument(text);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static auto* process = new mvmplus::fuzz::ProcessCollector();
    if (size < 1 || size > 65536)
        return 0;
    static const int32_t kVersions[] = { 5, 6, 7, 8, 10 };
    const uint8_t control = data[0];
    {
        FuzzPlayer player(process->gc, kVersions[control % 5], control & 0x20);
        std::vector<char16_t> units;
        if (control & 0x10) {
            for (size_t i = 1; i + 1 < size; i += 2)
                units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
        } else {
            units = decodeText(reinterpret_cast<const char*>(data + 1), size - 1, player.contentVersion() <= 5);
        }
        StringRep16* source = StringRep16::create(
            process->gc, units.data(), static_cast<int32_t>(units.size()), player.contentVersion() <= 5);
        XMLDocumentRecord* document = XMLDocumentRecord::create(player, nullptr, nullptr);
        document->setIgnoreWhite(control & 0x08);
        document->parseXML(source);
        int32_t status = document->getStatus();
        check(status == 0 || (status <= -2 && status >= -10));

        std::vector<XMLNodeRecord*> pending { document };
        while (!pending.empty()) {
            XMLNodeRecord* node = pending.back();
            pending.pop_back();
            visitNode(player, node);
            for (uint32_t i = 0; i < node->childCount(); ++i)
                pending.push_back(node->childAt(i));
        }
        std::u16string text = serialized(document);
        std::u16string copied;
        document->clone(true)->serialize(copied);
        std::u16string tree;
        document->serialize(tree);
        check(copied == tree);

        StringRep16* again = StringRep16::create(process->gc, text.data(), static_cast<int32_t>(text.size()), false);
        document->parseXML(again);
        status = document->getStatus();
        check(status == 0 || (status <= -2 && status >= -10));
        serialized(document);
    }
    static int inputs = 0;
    if (++inputs % 64 == 0)
        process->gc->collect(false, true);
    return 0;
}
