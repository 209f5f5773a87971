// libFuzzer target: HLS transport stream segments as the course's HLS reader takes them from the
// network. Input layout: byte 0 = the number of cuts (low three bits); then two bytes (big-endian)
// per cut, each an offset into the rest; the rest is the stream, cut at those offsets into
// segments handed in turn to one new demultiplexer (so packets, PES packets, NAL units and ADTS
// frames run across segment ends). No script error may escape; afterwards every tag of the list
// has its own index, every key tag is in the list, every tag writes exactly its header, data and
// previous-tag size, the AAC sequence header of the first audio tag can be made, and the searches
// by time answer -1 or an index of the list. A player core with the course player library is made
// once per process.
#include "fuzz/CourseFuzzSupport.h"
#include "fuzz/FuzzSupport.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/courseplayer/media/Ids/qxHLSVideoParser.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomMakers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace mvmplus;
using tapestry::fuzz::call;

struct Started : tapestry::fuzz::StartedCoursePlayer {
    Started()
        : StartedCoursePlayer("app:/main.mov")
    {
        parserRoot = std::make_unique<tbgc::GCRoot>(gc, &parser, sizeof(parser));
    }
    Atom parser = nullObjectAtom;
    std::unique_ptr<tbgc::GCRoot> parserRoot;
};

Started* started = nullptr;

ByteArrayObject* bytesOf(Toplevel* toplevel, const uint8_t* data, size_t size)
{
    ClassClosure* cls = toplevel->builtinClass(builtin::ClassNumber::ByteArray);
    Atom argv[1] = { cls->toAtom() };
    auto* bytes = static_cast<ByteArrayObject*>(atomObject(cls->construct(0, argv)));
    if (size)
        bytes->buffer().write(data, static_cast<uint32_t>(size));
    bytes->buffer().setPosition(0);
    return bytes;
}

int32_t intOf(Toplevel* toplevel, Atom object, const char* name)
{
    return atomToInt32(toplevel->getPublicProperty(object, name));
}

void checkTagList(Toplevel* toplevel, Atom list)
{
    MvmCore* core = toplevel->core();
    Atom tags = toplevel->getPublicProperty(list, "m_arrFLVTags");
    int32_t count = intOf(toplevel, tags, "length");
    Atom firstAudio = nullObjectAtom;
    for (int32_t i = 0; i < count; ++i) {
        Atom tag = atomObject(tags)->getUintProperty(uint32_t(i));
        if (intOf(toplevel, tag, "Index") != i)
            __builtin_trap();
        ByteArrayObject* out = bytesOf(toplevel, nullptr, 0);
        call(toplevel, tag, "write", { out->toAtom() });
        uint32_t size = atomToUint32(toplevel->getPublicProperty(tag, "dataSize"));
        if (out->buffer().length() != 11 + size + 4)
            __builtin_trap();
        if (intOf(toplevel, tag, "tagType") == 8 && atomIsNullOrUndefined(firstAudio))
            firstAudio = tag;
    }
    Atom keys = toplevel->getPublicProperty(list, "m_arrKeyTags");
    for (int32_t i = 0; i < intOf(toplevel, keys, "length"); ++i) {
        Atom key = atomObject(keys)->getUintProperty(uint32_t(i));
        int32_t at = intOf(toplevel, key, "Index");
        if (at < 0 || at >= count || atomObject(tags)->getUintProperty(uint32_t(at)) != key)
            __builtin_trap();
    }
    if (!atomIsNullOrUndefined(firstAudio)) {
        Atom header = call(toplevel, list, "GetAudioHeader",
            { toplevel->getPublicProperty(firstAudio, "timestamp"),
                toplevel->getPublicProperty(firstAudio, "ByteHeader") });
        call(toplevel, header, "write", { bytesOf(toplevel, nullptr, 0)->toAtom() });
    }
    for (int32_t ms : { -500, 0, 1000, 10000, 1 << 30 }) {
        int32_t key = atomToInt32(call(toplevel, list, "FindKeyFrameByPosition", { intAtom(core, ms) }));
        int32_t video = atomToInt32(
            call(toplevel, list, "FindVideoTagByPosition", { intAtom(core, ms), intAtom(core, key < 0 ? 0 : key) }));
        if (key < -1 || key >= count || video < -1 || video >= count)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new Started();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Toplevel* toplevel = started->toplevel;
    return tapestry::fuzz::runLeadByteInput(
        started->core.get(), data, size, [&](uint8_t lead, const uint8_t* rest, size_t restSize) {
            size_t cuts = lead & 7;
            size_t header = 2 * cuts;
            if (restSize < header)
                return;
            const uint8_t* stream = rest + header;
            size_t length = restSize - header;
            std::vector<size_t> ends;
            for (size_t i = 0; i < cuts; ++i)
                ends.push_back(std::min<size_t>(length, (size_t(rest[2 * i]) << 8) | rest[1 + 2 * i]));
            ends.push_back(length);
            std::sort(ends.begin(), ends.end());
            tapestry::fuzz::expectNoScriptError(started->core.get(), [&] {
                started->parser = started->make(courseplayer::ClassNumber::qxHLSVideoParser);
                size_t from = 0;
                for (size_t end : ends) {
                    call(toplevel, started->parser, "ParseData",
                        { bytesOf(toplevel, stream + from, end - from)->toAtom() });
                    from = end;
                }
                checkTagList(toplevel, toplevel->getPublicProperty(started->parser, "FLVData"));
                call(toplevel, started->parser, "Reset");
                call(toplevel, started->parser, "ParseData", { bytesOf(toplevel, stream, length)->toAtom() });
                call(toplevel, started->parser, "Destroy");
                started->parser = nullObjectAtom;
            });
        });
}
