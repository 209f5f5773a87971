// Writes the seeds of the fuzz targets whose inputs are laid out by their own fuzzer, into three
// subfolders of a folder: "interpreter" (method bodies: the four header bytes, handlers, code made
// with the bytecode assembler), "events" (listener actions and operation programs) and "bytearray"
// (texts, numbers and bodies compressed by the byte array itself in each of its formats).
#include "fuzz/FuzzSupport.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/core/Toplevel.h"
#include "tools/abc/BytecodeAssembler.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tapestry::abc;
using Bytes = std::vector<uint8_t>;

void save(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A body: max stack, locals, scope depth, handlers (from, to, target) and the assembled code.
Bytes body(
    uint8_t maxStack, uint8_t locals, uint8_t scopeDepth, const std::vector<Bytes>& handlers, BytecodeAssembler& code)
{
    Bytes bytes { maxStack, locals, scopeDepth, static_cast<uint8_t>(handlers.size()) };
    for (const Bytes& handler : handlers)
        bytes.insert(bytes.end(), handler.begin(), handler.end());
    Bytes assembled = code.finish();
    bytes.insert(bytes.end(), assembled.begin(), assembled.end());
    return bytes;
}

std::vector<Bytes> interpreterSeeds()
{
    std::vector<Bytes> seeds;
    {
        // Arithmetic over the parameters, returned.
        BytecodeAssembler code;
        code.op(OP_getlocal0);
        code.op(OP_pushscope);
        code.op(OP_getlocal1);
        code.pushbyte(5);
        code.op(OP_add);
        code.op(OP_getlocal2);
        code.op(OP_add);
        code.op(OP_returnvalue);
        seeds.push_back(body(4, 3, 1, {}, code));
    }
    {
        // A counting loop: its backward branch is where the time-out is served.
        BytecodeAssembler code;
        Label top = code.newLabel();
        Label test = code.newLabel();
        code.pushbyte(0);
        code.op(OP_setlocal3);
        code.branch(OP_jump, test);
        code.bind(top);
        code.op(OP_label);
        code.op(OP_inclocal_i, 3);
        code.bind(test);
        code.op(OP_getlocal3);
        code.pushbyte(100);
        code.branch(OP_iflt, top);
        code.op(OP_getlocal3);
        code.op(OP_returnvalue);
        seeds.push_back(body(2, 4, 0, {}, code));
    }
    {
        // An object and an array built, a property read by name, a type test.
        BytecodeAssembler code;
        code.op(OP_pushstring, 1);
        code.op(OP_getlocal1);
        code.op(OP_newobject, 1);
        code.op(OP_dup);
        code.op(OP_getproperty, 1);
        code.op(OP_pop);
        code.op(OP_getlocal1);
        code.op(OP_getlocal2);
        code.op(OP_newarray, 3);
        code.op(OP_typeof);
        code.op(OP_returnvalue);
        seeds.push_back(body(6, 3, 0, {}, code));
    }
    {
        // A thrown value caught by the body's own handler.
        BytecodeAssembler code;
        code.op(OP_getlocal0);
        code.op(OP_pushscope);
        code.op(OP_getlocal1);
        code.op(OP_throw);
        code.op(OP_getlocal0);
        code.op(OP_pushscope);
        code.op(OP_returnvalue);
        seeds.push_back(body(3, 3, 2, { { 2, 4, 4 } }, code));
    }
    {
        // A switch over a parameter, and a call of the script's own function (recursion).
        BytecodeAssembler code;
        Label first = code.newLabel();
        Label second = code.newLabel();
        Label other = code.newLabel();
        code.op(OP_getlocal1);
        code.op(OP_convert_i);
        code.lookupswitch(other, { first, second });
        code.bind(first);
        code.op(OP_pushtrue);
        code.op(OP_returnvalue);
        code.bind(second);
        code.op(OP_findpropstrict, 1);
        code.op(OP_getlocal1);
        code.op(OP_getlocal2);
        code.op(OP_callproperty, 1, 2);
        code.op(OP_returnvalue);
        code.bind(other);
        code.op(OP_returnvoid);
        seeds.push_back(body(4, 3, 0, {}, code));
    }
    return seeds;
}

// Event programs: eight listener actions, then operations of three bytes (operation, a, b).
std::vector<Bytes> eventSeeds()
{
    return {
        // Plain listeners added in both phases and dispatched, bubbling and not.
        { 0, 0, 0, 0, 0, 0, 0, 0, /**/ 0, 0x00, 0x80, 1, 0x20, 0x91, 0, 0x01, 0xa2, 3, 0x20, 0, 3, 0x00, 0, 5, 0x00,
            0 },
        // Listeners that throw, stop, stop at once and prevent the default, on a chained dispatcher.
        { 1, 2, 3, 4, 0, 0, 0, 0, /**/ 0, 0x00, 0x80, 0, 0x00, 0x81, 0, 0x01, 0x82, 0, 0x00, 0x83, 3, 0x60, 0, 3, 0x20,
            0 },
        // Listeners that add, remove and dispatch again mid-dispatch.
        { 5, 6, 7, 0x55, 0x36, 0x47, 0, 0, /**/ 0, 0x00, 0x80, 0, 0x00, 0x81, 0, 0x00, 0x82, 0, 0x04, 0x83, 3, 0x00, 0,
            2, 0x00, 0x81, 3, 0x00, 0 },
        // Weak listeners, a collection, then dispatches and the has-listener tests.
        { 0, 0, 0, 0, 0, 0, 0, 0, /**/ 0, 0x40, 0x81, 0, 0x40, 0x83, 8, 0x00, 0, 3, 0x00, 0, 5, 0x00, 0, 5, 0x01, 0 },
        // An unhandled IOErrorEvent and the activation broadcast.
        { 0, 1, 0, 0, 0, 0, 0, 0, /**/ 0, 0x08, 0x80, 6, 0x00, 0, 6, 0x08, 0, 7, 0x01, 0, 7, 0x00, 0 },
    };
}

Bytes text(const std::string& value) { return Bytes(value.begin(), value.end()); }

// The byte array's seeds: raw values to read, and one body compressed in each format.
std::vector<Bytes> byteArraySeeds(mvmplus::Toplevel* toplevel)
{
    std::vector<Bytes> seeds = {
        { 0x00, 0x05, 'h', 'e', 'l', 'l', 'o', 0x01, 0x3f, 0xf0, 0, 0, 0, 0, 0, 0, 0x7f, 0xff, 0xff, 0xff },
        text("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBB\xBF"),
    };
    const Bytes plain = text("the byte array's body, compressed: the body, the body, the body");
    for (auto algorithm : { mvmplus::ByteArrayBuffer::Algorithm::Zlib, mvmplus::ByteArrayBuffer::Algorithm::Deflate,
             mvmplus::ByteArrayBuffer::Algorithm::Lzma }) {
        mvmplus::ByteArrayBuffer buffer(toplevel);
        buffer.write(plain.data(), static_cast<uint32_t>(plain.size()));
        buffer.compress(algorithm);
        seeds.emplace_back(buffer.data(), buffer.data() + buffer.length());
    }
    return seeds;
}

void saveAll(const std::filesystem::path& folder, const std::vector<Bytes>& seeds)
{
    std::filesystem::create_directories(folder);
    for (size_t i = 0; i < seeds.size(); ++i)
        save(folder / ("seed" + std::to_string(i)), seeds[i]);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: small_fuzz_seeds <folder>\n");
        return 2;
    }
    const std::filesystem::path root(argv[1]);
    saveAll(root / "interpreter", interpreterSeeds());
    saveAll(root / "events", eventSeeds());
    mvmplus::fuzz::withFreshCore([&](mvmplus::MvmCore* core) {
        mvmplus::Toplevel toplevel(core);
        core->setCurrentToplevel(&toplevel);
        saveAll(root / "bytearray", byteArraySeeds(&toplevel));
        core->setCurrentToplevel(nullptr);
    });
    return 0;
}
