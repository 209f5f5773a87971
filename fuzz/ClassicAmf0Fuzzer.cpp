// libFuzzer target: the older model's AMF0 reader, the value bridge to the VM and the number readers.
// The first byte picks the codec's strict-array flag (bit 0) and whether the bytes after it are read
// as one value, as a sequence of values (bit 1), or as shared-object data (bit 2); every value read
// is written back and the written bytes read again, and with bit 4 each value is also converted to
// a VM value and back (with a visited table, and as a wrapper without one) in the started builtin
// library. The class "Nop" is registered, so typed objects of that alias are read linked to it and
// constructed (its constructor stores a member on the new object). The input is also given, as a NUL-terminated text,
// to the integer reader in each radix and strictness and to the decimal reader. Every input must end in values or the
// buffer's error flag: never a crash, a read outside the bytes, a hang or unbounded recursion.
#include "LibraryFuzzSupport.h"
#include "runtime/api/natives/ScriptValueBridge.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/NumberToString.h"
#include "runtime/classic/ParseIntRadix.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/rtmp/Amf0Codec.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace tapestry;

class FuzzPlayer final : public ClassicPlayer {
public:
    explicit FuzzPlayer(tbgc::GC* gc)
        : m_gc(gc)
    {
    }
    tbgc::GC* collector() override { return m_gc; }
    bool canScriptAccess(const ScriptObject*) override { return true; }

private:
    tbgc::GC* m_gc;
};

mvmplus::fuzz::StartedLibrary<>* started = nullptr;

// The registered class's constructor: the object it makes gets a member.
void nopConstructor(NativeCallInfo* info)
{
    if (ScriptObject* self = objectOf(info->thisAtom))
        SetMemberByName(self, "made", ScriptAtom::fromBits(ScriptAtom::kTrue), 0);
}

void registerNop(ClassicPlayer& player)
{
    ScriptObject* constructor = ScriptObject::newScriptObject(player, 0);
    constructor->setNativeFunction(&nopConstructor);
    SetMemberByName(constructor, "prototype", objectAtom(ScriptObject::newScriptObject(player, 0)), 0);
    registerClass(player, "Nop", constructor);
}

void bridge(ClassicPlayer& player, ScriptAtom value)
{
    mvmplus::MvmCore* core = started->core;
    mvmplus::ExceptionFrame frame(core);
    try {
        mvmplus::Atom vm = mvmplus::scriptAtomToVmAtom(player, started->toplevel, value);
        mvmplus::VmToScriptVisited visited;
        ScriptAtom back;
        mvmplus::vmAtomToScriptAtom(&back, player, started->toplevel, vm, &visited);
        ScriptAtom wrapped;
        mvmplus::vmAtomToScriptAtom(&wrapped, player, started->toplevel, vm, nullptr);
        mvmplus::scriptAtomToVmAtom(player, started->toplevel, wrapped);
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
    } catch (const mvmplus::fuzz::StackOverflow&) {
    }
}

void readAndWriteBack(
    ClassicPlayer& player, const uint8_t* bytes, size_t size, bool strictArrays, bool sequence, bool bridged)
{
    mvmplus::Amf0Codec reader(player.collector(), player, strictArrays, bytes, static_cast<uint32_t>(size));
    mvmplus::Amf0Codec writer(player.collector(), player, strictArrays);
    std::vector<ScriptAtom> values;
    do {
        ScriptAtom value;
        int32_t before = reader.buffer().position();
        reader.writeValue(&value, !sequence);
        if (reader.buffer().error() || reader.buffer().position() == before)
            break;
        values.push_back(value);
        writer.writeValue(&value, !sequence);
        if (bridged)
            bridge(player, value);
    } while (sequence && reader.buffer().position() < static_cast<int32_t>(size) && values.size() < 4096);
    writer.closeMessage();
    mvmplus::Amf0Codec again(
        player.collector(), player, strictArrays, writer.buffer().data(), writer.buffer().length());
    for (size_t i = 0; i < values.size() && !again.buffer().error(); ++i) {
        ScriptAtom value;
        again.writeValue(&value, !sequence);
    }
}

void readNumbers(const uint8_t* bytes, size_t size)
{
    std::string text(reinterpret_cast<const char*>(bytes), size);
    for (int32_t radix : { 2, 8, 10, 16, 36 }) {
        int32_t value = 0;
        parseIntRadix(text.c_str(), &value, radix, false);
        parseIntRadix(text.c_str(), &value, radix, true);
    }
    double number = 0;
    if (parseDouble(text.c_str(), &number, false)) {
        char* printed = numberToString(number);
        tbgc::sysFree(printed);
    }
    parseDouble(text.c_str(), &number, true);
}

} // namespace

// The library is started before the first input, so that what start-up allocates does not count
// against an input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new mvmplus::fuzz::StartedLibrary<>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    started->core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    readNumbers(data, size);
    if (size < 1)
        return 0;
    {
        FuzzPlayer player(started->gc);
        registerNop(player);
        uint8_t control = data[0];
        if (control & 4) {
            ScriptObject* shared = ScriptObject::newScriptObject(player, 0);
            ScriptObject* sharedData = ScriptObject::newScriptObject(player, 0);
            SetMemberByName(shared, "data", objectAtom(sharedData), 0);
            mvmplus::SharedObjectSections sections { shared, 0, control & 8 ? 4u : 0u, false };
            mvmplus::Amf0Codec reader(player.collector(), player, false, data + 1, static_cast<uint32_t>(size - 1));
            reader.readSharedObjectData(sections, static_cast<int32_t>(size - 1), true);
            mvmplus::Amf0Codec writer(player.collector(), player, false);
            writer.writeSharedObjectData(sections, true);
            writer.writeSharedObjectChanges(sections, true);
        } else {
            readAndWriteBack(player, data + 1, size - 1, control & 1, control & 2, control & 16);
        }
    }
    static int inputs = 0;
    if (++inputs % 64 == 0)
        started->gc->collect(false, true);
    return 0;
}
