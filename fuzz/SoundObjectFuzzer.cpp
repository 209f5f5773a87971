// libFuzzer target: a script Sound over untrusted bytes. The first byte picks the load (MP3 bytes
// handed over whole, MP3 bytes arriving in pieces as a download's would, or PCM of the format,
// channels and rate the second byte picks); then the sound's length, its ID3 record, an extract and
// a few mixed buffers of a channel that plays it. One player, VM core and mixer serve every input.
// Nothing may crash, read outside the data or the sound's buffers, or hang.
#include "fuzz/PlayerFuzzSupport.h"
#include "generated/api/ApiLibrary/Ids/Sound.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/api/natives/SoundObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/media/SoundMix.h"
#include "runtime/media/SoundOutputDevice.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "tests/support/TestSoundDevice.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

using mvmplus::Atom;

// The mixer over a sink that keeps nothing.
class QuietDevice final : public tapestry::test::TestSoundDevice {
public:
    void writeBuffer(tapestry::SoundBufferHeader& header) override { header.busy = false; }
};

class FuzzOutput final : public tapestry::SoundOutput {
public:
    FuzzOutput() { mix.setDevice(&device); }
    tapestry::SoundMix* soundMix() override { return &mix; }
    QuietDevice device;
    tapestry::SoundMix mix;
};

struct Started : tapestry::fuzz::StartedPlayer {
    Started() { player->setSoundOutput(&output); }

    FuzzOutput output;
};

// Runs a step; a script error it raises ends only that step.
template <class Step> void guarded(mvmplus::MvmCore* core, Step step)
{
    mvmplus::ExceptionFrame frame(core);
    try {
        step();
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
    }
}

void run(Started& started, const uint8_t* data, size_t size)
{
    if (size < 2)
        return;
    const uint8_t mode = data[0] % 3;
    const uint8_t parameter = data[1];
    data += 2;
    size -= 2;
    tapestry::PlayerToplevel* top = started.toplevel;
    mvmplus::MvmCore* core = started.core.get();
    void* held[3] = {};
    tbgc::GCRoot root(started.gc, held, sizeof(held));

    mvmplus::ClassClosure* sounds = top->apiClass(mvmplus::api::ClassNumber::Sound);
    mvmplus::ClassClosure* byteArrays = top->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
    Atom argv[1] = { sounds->toAtom() };
    tapestry::SoundObject* sound = tapestry::SoundObject::fromAtom(sounds->construct(0, argv));
    held[0] = sound;
    argv[0] = byteArrays->toAtom();
    auto* bytes = static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(byteArrays->construct(0, argv)));
    held[1] = bytes;
    bytes->buffer().write(data, uint32_t(size));
    bytes->buffer().setPosition(0);
    bytes->buffer().setEndian(mvmplus::DataIOBase::kLittleEndian);

    if (mode == 0) {
        guarded(core, [&] { sound->loadCompressedData(bytes, uint32_t(size)); });
    } else if (mode == 1) {
        // A download: pieces of 1 to 256 bytes, then its end.
        const size_t piece = size_t(parameter) + 1;
        for (size_t at = 0; at < size; at += piece) {
            sound->appendData(data + at, int32_t(std::min(piece, size - at)), true);
            guarded(core, [&] { (void)sound->length(); });
        }
        sound->finishData();
    } else {
        mvmplus::String* format = core->internConstantString(parameter & 1 ? "short" : "float");
        const bool stereo = parameter & 2;
        static constexpr double kRates[] = { 44100, 22050, 11025, 8000, 48000, 96000, 1.5, 32000.25 };
        const double rate = kRates[(parameter >> 2) & 7];
        // A rate of 1.5 Hz makes 29,400 frames of each sample: it gets few samples, since converting
        // the largest output allowed (79 million frames) takes half a minute under the sanitizers.
        const uint32_t samples = std::min(uint32_t(size / (stereo ? 4 : 2)), rate < 100 ? 64u : UINT32_MAX);
        guarded(core, [&] { sound->loadPCM(bytes, samples, format, stereo, rate); });
    }
    guarded(core, [&] { (void)sound->length(); });
    guarded(core, [&] { (void)sound->id3(); });
    argv[0] = byteArrays->toAtom();
    auto* target = static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(byteArrays->construct(0, argv)));
    held[2] = target;
    guarded(core, [&] { (void)sound->extract(target, 4096, 0); });
    guarded(core, [&] { (void)sound->extract(target, 1000, -1); });
    guarded(core, [&] {
        if (tapestry::SoundChannelObject* channel = sound->play(0, 2, nullptr)) {
            for (int i = 0; i < 6; ++i)
                started.output.mix.fillBuffer(i & 1, false);
            channel->stop();
        }
    });
    started.output.mix.stopAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Started* started = new Started();
    run(*started, data, std::min<size_t>(size, 262144));
    return 0;
}
