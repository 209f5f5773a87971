// libFuzzer target: the older model's target paths and variable names. The first byte picks the
// player's content version (5 to 10), old code (bit 4) and a text field's variable object on a clip
// (bit 5); the rest is a list of texts separated by newlines, each resolved as a target path and a
// path from every clip of a small display tree (two levels, nested clips, a text field), read and
// written as a variable, resolved as a frame reference, made the text of a text-field binding and a
// load target, read as a level name, and split at its variable separator. The same bytes are a
// constant pool's characters with offsets taken from the input. Nothing may crash, read outside
// the texts or hang.
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/classic/TargetPaths.h"
#include "runtime/classic/VariablePath.h"
#include "runtime/classic/Variables.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCEnterFrame.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/GCHeapConfig.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tapestry;

// The display tree: level 0's root holding a (holding b and the text field t) and "a.b"; level 1's
// root holding x. Only the addresses matter.
int level0 = 0, a = 0, b = 0, dotted = 0, field = 0, level1 = 0, x = 0;
struct Child {
    void* parent;
    const char* name;
    void* child;
};
const Child kChildren[]
    = { { &level0, "a", &a }, { &a, "b", &b }, { &a, "t", &field }, { &level0, "a.b", &dotted }, { &level1, "x", &x } };
void* const kNodes[] = { &level0, &a, &b, &dotted, &field, &level1, &x };

class FuzzPlayer final : public ClassicPlayer {
public:
    FuzzPlayer(tbgc::GC* gc, int32_t version, bool oldCode)
        : m_gc(gc)
        , m_version(version)
        , m_oldCode(oldCode)
    {
    }
    tbgc::GC* collector() override { return m_gc; }
    bool canScriptAccess(const ScriptObject*) override { return true; }
    int32_t contentVersion() override { return m_version; }
    int32_t runningCodeVersion() override { return m_oldCode ? 4 : m_version; }
    void* clipParent(void* node) override
    {
        for (const Child& c : kChildren) {
            if (c.child == node)
                return c.parent;
        }
        return nullptr;
    }
    void* clipRoot(void* node) override { return node == &level1 || node == &x ? &level1 : &level0; }
    void* levelRoot(int32_t level) override { return level == 0 ? &level0 : level == 1 ? &level1 : nullptr; }
    void* clipChild(void* node, StringRep16* name, bool caseSensitive) override
    {
        for (const Child& c : kChildren) {
            if (c.parent != node)
                continue;
            StringRep16* known = classic().intern(c.name);
            if (known == name || (!caseSensitive && known->equalsIgnoringCase(name)))
                return c.child;
        }
        return nullptr;
    }
    bool clipHasTimeline(void* node) override { return node != &field; }
    bool clipLocksRoot(void* node) override { return node == &a && m_version >= 8; }
    std::string clipTargetPath(const void* node, char separator) override
    {
        std::string path = node == &level0 ? "" : node == &a ? "_level0.a" : node == &b ? "_level0.a.b" : "_level1";
        for (char& c : path) {
            if (c == '.')
                c = separator;
        }
        return path;
    }
    bool timelinePath(void* node, TimelinePath* out) override
    {
        out->level = node == &level1 || node == &x ? 1 : 0;
        out->names.clear();
        if (node == &a || node == &b)
            out->names.push_back("a");
        if (node == &b)
            out->names.push_back("b");
        return true;
    }
    int32_t frameOfLabel(void*, const char* label) override { return std::strcmp(label, "intro") == 0 ? 3 : -1; }
    bool setTextFieldScroll(const char*, int32_t) override { return true; }

private:
    tbgc::GC* m_gc;
    int32_t m_version;
    bool m_oldCode;
};

struct Started {
    Started()
    {
        tbgc::GCHeapConfig config;
        config.hardLimitPages = 1u << 18;
        tbgc::GCHeap::init(config);
        gc = new tbgc::GC(tbgc::GCHeap::instance());
        scope.create(gc);
    }
    tbgc::GCEnterFrame frame;
    tbgc::GC* gc = nullptr;
    tbgc::GCEnterScope scope;
};

void exercise(FuzzPlayer& player, const std::string& text)
{
    const char* path = text.c_str();
    ClassicState& state = player.classic();
    StringRep16* name = state.intern(path);
    (void)findVariableSeparator(player, name);
    (void)findPathSeparator(player, path);
    (void)parseLevelNumber(path, true, false);
    (void)parseLevelNumber(path, false, true);
    for (void* node : kNodes) {
        (void)resolveTargetPath(player, node, path);
        (void)resolvePath(player, clipPeerOf(player, node, true), path, 0);
        (void)resolvePath(player, clipPeerOf(player, node, true), path, kPathColonIsName | kPathNoMembers);
        if (char* value = getVariableAsText(player, node, name))
            tbgc::sysFree(value);
        setVariableByName(player, node, path, "v");
        int32_t frame = 0;
        (void)resolveFrameReference(player, path, node, &frame);
        (void)variablePathTextFrom(player, node, path);
        uint32_t flags = 0x40;
        (void)normalizeLoadTarget(player, path, node, &flags);
    }
    ScriptAtom target = ScriptAtom();
    target.setStringFromChars(player, path, player.contentVersion());
    resolveTargetAtom(player, &b, &target);
    target.reset();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Started* started = new Started();
    if (size < 1 || size > 4096)
        return 0;
    const uint8_t control = data[0];
    {
        FuzzPlayer player(started->gc, 5 + control % 6, control & 0x10);
        if (control & 0x20) {
            ScriptObject* variables = ScriptObject::newScriptObject(player, 0);
            variables->setTextFieldName(ScriptAtom::fromPointer(player.classic().intern("t"), ScriptAtom::kKind5));
            SetMemberByName(clipPeerOf(player, &a, true), "t", objectAtom(variables), 0);
        }
        std::string text;
        for (size_t i = 1; i <= size; ++i) {
            if (i == size || data[i] == '\n') {
                exercise(player, text);
                text.clear();
            } else if (data[i]) {
                text += static_cast<char>(data[i]);
            }
        }
        // The bytes as a constant pool: offsets from the input, each entry read twice.
        std::string chars(reinterpret_cast<const char*>(data + 1), size - 1);
        std::vector<uint32_t> offsets;
        for (size_t i = 1; i < size && offsets.size() < 64; ++i)
            offsets.push_back(data[i] * 7u);
        ConstantPool pool(chars, offsets);
        pool.decodeAll(player);
        ScriptAtom entry;
        for (uint32_t i = 0; i <= pool.count(); ++i)
            pool.get(player, i, &entry);
        for (void* node : kNodes)
            releaseClipPeer(player, node);
    }
    static int inputs = 0;
    if (++inputs % 64 == 0)
        started->gc->collect(false, true);
    return 0;
}
