// libFuzzer target: the XML scanner and tree builder, and what works on the trees they make
// (ToXML's choice of result, deep copy and equality, the serializer). Every input must end in a
// tree or a parse error; nothing may crash, leak or hang, and deep trees must end in the stack
// overflow error rather than a crash.
#include "FuzzSupport.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/xml/XmlNode.h"
#include "runtime/vm/builtins/xml/XmlParser.h"
#include "runtime/vm/builtins/xml/XmlSerializer.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VmError.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace mvmplus;

// Input layout: one byte of XML settings flags, one byte whose low bit picks UTF-16 text and whose
// next bit parses without a default namespace, then the text.
void exercise(MvmCore* core, Toplevel* toplevel, const uint8_t* data, size_t size)
{
    if (size < 2)
        return;
    XmlSettings settings;
    settings.flags = data[0] & 15;
    settings.prettyIndent = (data[0] >> 4) - 2;
    bool wide = data[1] & 1;
    bool withDefault = !(data[1] & 2);
    data += 2;
    size -= 2;
    String* text = wide ? core->newStringUTF16(reinterpret_cast<const char16_t*>(data), static_cast<int32_t>(size / 2))
                        : core->newStringUTF8(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
    if (!text)
        return;
    Namespace* publicNs = core->publicNamespace();
    XmlNode* tree = parseXmlTree(core, toplevel, text, withDefault ? publicNs : nullptr, publicNs, settings);
    if (!tree)
        return;
    XmlNode* node = tree;
    if (withDefault)
        node = xmlNodeFromParsedRoot(core, toplevel, static_cast<XmlElementNode*>(tree));
    XmlNode* copy = node->deepCopy(core, toplevel, publicNs, settings);
    if (!copy->deepEquals(node))
        __builtin_trap();
    xmlNodeToXMLString(core, settings, node);
    xmlNodeToString(core, settings, node);
    node->memorySize();
    node->dispose();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::withFreshCore([&](MvmCore* core) {
        Toplevel toplevel(core);
        core->setCurrentToplevel(&toplevel);
        // Room for the sanitizers' larger frames below the limit.
        core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
        try {
            exercise(core, &toplevel, data, size);
        } catch (const VmError&) {
        } catch (const fuzz::StackOverflow&) {
        }
        core->setCurrentToplevel(nullptr);
    });
    return 0;
}
