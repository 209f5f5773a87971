// The sound classes of lumen.media: Sound loads (MP3 bytes with their tags, PCM, dynamic sounds fed
// by "sampleData" listeners), length, id3 and extract; SoundChannel's start, transform and
// completion in the mixer of a buffer sink; SoundMixer's spectrum, playback mode and transforms;
// and the scripted halves (the default loader context, pan, the enhanced-microphone options).

#include "generated/api/ApiLibrary/Ids/Sound.h"
#include "generated/api/ApiLibrary/Ids/MicrophoneEnhancedOptions.h"
#include "generated/api/ApiLibrary/Ids/SoundChannel.h"
#include "generated/api/ApiLibrary/Ids/SoundLoaderContext.h"
#include "generated/api/ApiLibrary/Ids/SoundMixer.h"
#include "generated/api/ApiLibrary/Ids/SoundTransform.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/api/ApiLibrary/Ids/URLRequestHeader.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "runtime/api/natives/ApiEventDispatch.h"
#include "runtime/api/natives/SoundObject.h"
#include "runtime/api/natives/SoundTransformObject.h"
#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundMix.h"
#include "runtime/media/SoundOutputDevice.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/net/LocalURLStreamProvider.h"
#include "runtime/net/PolicyFileManager.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/Traits.h"
#include "tests/runtime/api/bindings/ClassicStageSupport.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/media/Mp3Fixtures.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace tapestry {
namespace {

using test::SinkSoundOutput;

using mvmplus::Atom;
using mvmplus::BaseObject;

// A "sampleData" listener that writes the next count of its plan (the last one repeats) as float
// frames and records the event's position.
struct SamplePlan {
    // Frame counts, one for each call. An empty plan makes the listener write nothing while it
    // still records positions, which differs from a plan of { 0 }, where the call is counted as
    // well.
    std::vector<int32_t> frames;
    std::vector<double> positions;
    size_t calls = 0;
};
// Listeners are built from a vtable and a null argument alone, so they have no way to be handed a
// plan. They reach the running test's plan through this pointer, which the fixture sets in its
// constructor and clears in its destructor.
SamplePlan* samplePlan = nullptr;
class SampleWriter final : public BaseObject {
public:
    using BaseObject::BaseObject;
    Atom call(int32_t, Atom* argv) override
    {
        mvmplus::Toplevel* top = toplevel();
        Atom event = argv[1];
        // The position is recorded before the plan is looked at, so a call that goes on to write
        // nothing still shows up in positions.
        samplePlan->positions.push_back(mvmplus::atomToNumber(top->getPublicProperty(event, "position")));
        auto* bytes
            = static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(top->getPublicProperty(event, "data")));
        // This return also guards the index below: size() - 1 on an empty vector would wrap round
        // to a huge number.
        if (samplePlan->frames.empty())
            return mvmplus::undefinedAtom;
        // The call count is capped at the last entry. With a plan of { 4096 } each call gets index
        // 0; with two entries the calls would get 0, 1, 1 and so on.
        size_t index = std::min(samplePlan->calls++, samplePlan->frames.size() - 1);
        const float value = 0.25f;
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        // A frame is a left and a right float, hence twice the count: 2048 frames write 4096
        // floats, or 16384 bytes. With a count of 0 the loop does not run and the event's data
        // stays as it came.
        for (int32_t i = 0; i < samplePlan->frames[index] * 2; ++i)
            bytes->buffer().writeFloatBits(bits);
        return mvmplus::undefinedAtom;
    }
};

// A listener that counts the events it hears, by type.
std::vector<std::string>* soundJournal = nullptr;
class SoundJournalListener final : public BaseObject {
public:
    using BaseObject::BaseObject;
    // A security error is logged with its number, as in "securityError 2170", because the tests
    // must tell a refused header (2170) from a refused upload (2049). Other events are logged by
    // their type alone, so the journal compares directly with a list of names in the order they
    // were heard.
    Atom call(int32_t, Atom* argv) override
    {
        mvmplus::Utf8StringBuffer type(mvmplus::atomToString(core(), toplevel()->getPublicProperty(argv[1], "type")));
        std::string line(type.data(), size_t(type.length()));
        if (line == "securityError")
            line += " " + std::to_string(int(mvmplus::atomToNumber(toplevel()->getPublicProperty(argv[1], "errorID"))));
        soundJournal->push_back(line);
        return mvmplus::undefinedAtom;
    }
};

// Fixture that puts a sink in place of the player's sound output. A test moves time by hand:
// output.mixOne() mixes one buffer of 1024 frames and serviceSounds() does the sound work of a
// frame tick. Nothing completes in a test's journal until the matching step has been taken, so the
// order of these calls is part of what is tested.
class Sounds : public test::PlayerCoreTest {
protected:
    Sounds()
    {
        player.setSoundOutput(&output);
        soundJournal = &journal;
        samplePlan = &plan;
    }
    // This body runs before the members and the base class are destroyed, so channels still in the
    // mix are stopped while the sink, the journal and the plan exist. The two global pointers are
    // cleared next, so they do not outlive the members they point to.
    ~Sounds() override
    {
        output.mix.stopAll();
        soundJournal = nullptr;
        samplePlan = nullptr;
    }

    SoundObject* newSound() { return SoundObject::fromAtom(hold(construct(mvmplus::api::ClassNumber::Sound))); }
    // Makes a script object whose call() is the C++ override of Listener. It borrows the instance
    // vtable of Object, so the dispatcher sees an ordinary object.
    template <class Listener> BaseObject* newListener()
    {
        mvmplus::VTable* vtable = toplevel->objectClass()->ivtable();
        // The block has to hold both the C++ class and what the traits of Object ask for, so the
        // larger size is taken. Allocating sizeof(Listener) alone could be too small for the
        // traits.
        size_t size = std::max<size_t>(sizeof(Listener), vtable->traits()->totalSize());
        auto* listener = ::new (BaseObject::allocate(core->gc(), size)) Listener(vtable, nullptr);
        hold(listener->toAtom());
        return listener;
    }
    // One listener object serves all the given types, so events of different types land in one
    // journal in the order they were dispatched.
    void listen(EventDispatcherObject* target, std::initializer_list<const char*> types)
    {
        BaseObject* listener = newListener<SoundJournalListener>();
        for (const char* type : types)
            target->addEventListener(core->internConstantString(type), listener, false, 0, false);
    }
    mvmplus::ByteArrayObject* newBytes(const std::vector<uint8_t>& bytes = {})
    {
        auto* array = static_cast<mvmplus::ByteArrayObject*>(
            mvmplus::atomObject(hold(construct_builtin(mvmplus::builtin::ClassNumber::ByteArray))));
        if (!bytes.empty())
            array->buffer().write(bytes.data(), uint32_t(bytes.size()));
        // Writing moves the position past the bytes, and the load calls are meant to read from the
        // first one, so it is put back to 0.
        array->buffer().setPosition(0);
        return array;
    }
    // The class itself goes in argv[0] as the receiver, which is not counted as an argument; that
    // is why the count is 0 although the array has one entry.
    Atom construct_builtin(uint32_t number)
    {
        mvmplus::ClassClosure* cls = toplevel->builtinClass(number);
        Atom argv[1] = { cls->toAtom() };
        return cls->construct(0, argv);
    }
    // Calls the script method play rather than a native function, so argument conversion is tested
    // too. The result is null when play returns no object, which is why callers assert it before
    // they touch the channel.
    SoundChannelObject* play(SoundObject* sound, double start = 0)
    {
        Atom channel = callMethod(sound->toAtom(), "play", { mvmplus::numberAtom(core.get(), start) });
        return mvmplus::atomIsObject(channel) ? static_cast<SoundChannelObject*>(mvmplus::atomObject(hold(channel)))
                                              : nullptr;
    }
    // The frame tick's sound steps: the script sounds' service, then the player's completions.
    void serviceSounds()
    {
        ApiEventDispatch::of(core.get())->serviceSounds();
        player.deliverSoundCompletions();
    }

    SinkSoundOutput output;
    std::vector<std::string> journal;
    SamplePlan plan;
};

TEST_F(Sounds, TheScriptedHalvesKeepTheirDefaultsAndAcceptedValues)
{
    // A sound made without arguments loads nothing and can load later.
    SoundObject* sound = newSound();
    EXPECT_EQ(sound->client(), nullptr);
    EXPECT_EQ(sound->bufferTime, 1000);
    Atom context = hold(construct(mvmplus::api::ClassNumber::SoundLoaderContext));
    EXPECT_EQ(number(context, "bufferTime"), 1000);
    EXPECT_EQ(get(context, "checkPolicyFile"), mvmplus::falseAtom);

    // pan 0.5 spreads by square roots and reads back; a cross weight reads as no pan.
    Atom transform = hold(construct(mvmplus::api::ClassNumber::SoundTransform,
        { mvmplus::numberAtom(core.get(), 1), mvmplus::numberAtom(core.get(), 0.5) }));
    // The weights are sqrt(1 - 0.5) = 0.7071 on the left and sqrt(1 + 0.5) = 1.2247 on the right.
    // Reading pan turns this round: 1 - 0.7071 squared is 0.5 again, up to rounding, hence the
    // small tolerance.
    EXPECT_NEAR(number(transform, "leftToLeft"), 0.7071, 1e-4);
    EXPECT_NEAR(number(transform, "rightToRight"), 1.2247, 1e-4);
    EXPECT_NEAR(number(transform, "pan"), 0.5, 1e-12);
    // A weight of 0.1 from left to right can't come from a pan value, so the getter answers 0
    // although the two straight weights still hold the spread of 0.5.
    toplevel->setPublicProperty(transform, "leftToRight", mvmplus::numberAtom(core.get(), 0.1));
    EXPECT_EQ(number(transform, "pan"), 0);

    Atom options = hold(construct(mvmplus::api::ClassNumber::MicrophoneEnhancedOptions));
    EXPECT_EQ(text(get(options, "mode")), "fullDuplex");
    toplevel->setPublicProperty(options, "echoPath", mvmplus::intAtom(core.get(), 200));
    EXPECT_EQ(number(options, "echoPath"), 128);
    // The accepted value is chosen to differ from the default "fullDuplex". Reading "speakerMute"
    // after "loud" then proves that a bad value leaves the last good one in place and does not
    // reset the mode.
    toplevel->setPublicProperty(options, "mode", stringAtom("speakerMute"));
    toplevel->setPublicProperty(options, "mode", stringAtom("loud"));
    EXPECT_EQ(text(get(options, "mode")), "speakerMute");
    toplevel->setPublicProperty(options, "autoGain", mvmplus::trueAtom);
    EXPECT_EQ(get(options, "autoGain"), mvmplus::falseAtom);
    EXPECT_EQ(number(options, "isVoiceDetected"), -1);
}

TEST_F(Sounds, PcmImportPlaysThroughAChannelThatStartsAndCompletes)
{
    // 1000 mono shorts at 44100 Hz: 1000 frames, the first 31 silent.
    std::vector<uint8_t> shorts;
    // The values run from 1000 to 1999, so no input sample is zero and a zero frame in the import
    // must be added silence. The low byte goes first: 1000 is 0x03E8 and is stored as E8 03.
    for (int i = 0; i < 1000; ++i) {
        int16_t value = int16_t(1000 + i);
        shorts.push_back(uint8_t(value));
        shorts.push_back(uint8_t(value >> 8));
    }
    SoundObject* sound = newSound();
    mvmplus::ByteArrayObject* bytes = newBytes(shorts);
    // A ByteArray is big-endian by default, which would turn E8 03 into a negative sample. The
    // order must be set before the load reads the shorts.
    bytes->buffer().setEndian(mvmplus::DataIOBase::kLittleEndian);
    callMethod(sound->toAtom(), "loadPCMFromByteArray",
        { bytes->toAtom(), mvmplus::uintAtom(core.get(), 1000), stringAtom("short"), mvmplus::falseAtom,
            mvmplus::numberAtom(core.get(), 44100) });
    ASSERT_EQ(sound->data().record.sampleCount, 1000u);
    // The imported buffer is interleaved stereo even for mono input, so frame n starts at index n
    // * 2. Frame 30, at index 60, is the last silent one; frame 31, at index 62, holds the first
    // input value.
    const auto* frames = reinterpret_cast<const int16_t*>(sound->data().buffer.data());
    EXPECT_EQ(frames[30 * 2], 0);
    EXPECT_NE(frames[31 * 2], 0);
    EXPECT_NEAR(number(sound->toAtom(), "length"), 1000 / 44.1, 1e-9);

    // 96000 is accepted, 96000.5 refused.
    struct RateCase {
        double rate;
        int32_t id;
    };
    // An id of -1 stands for a load that threw nothing. The two upper rates lie half a hertz apart
    // and so pin the limit as inclusive and checked before any rounding to a whole number; the
    // rate of 1 tests the lower end.
    for (RateCase c : { RateCase { 96000.0, -1 }, RateCase { 96000.5, 2084 }, RateCase { 1.0, 2084 } }) {
        const double rate = c.rate;
        // Each case reads from the first byte again, so a refusal can come from the rate and not
        // from a lack of bytes left by an earlier load.
        bytes->buffer().setPosition(0);
        SoundObject* other = newSound();
        int32_t thrown = errorIdOf(thrownBy([&] {
            callMethod(other->toAtom(), "loadPCMFromByteArray",
                { bytes->toAtom(), mvmplus::uintAtom(core.get(), 10), stringAtom("short"), mvmplus::falseAtom,
                    mvmplus::numberAtom(core.get(), rate) });
        }));
        EXPECT_EQ(thrown, c.id) << rate;
    }

    // A start time of 1000.9 ms is 44,139 samples; -1 ms is -44.
    SoundObject* longer = newSound();
    // 50000 frames of two bytes each, so that the start at sample 44139 still lies inside the
    // sound.
    std::vector<uint8_t> second(2 * 50000, 0);
    mvmplus::ByteArrayObject* silence = newBytes(second);
    callMethod(longer->toAtom(), "loadPCMFromByteArray",
        { silence->toAtom(), mvmplus::uintAtom(core.get(), 50000), stringAtom("short"), mvmplus::falseAtom });
    // At 44.1 samples a millisecond, 1000.9 ms is 44139.69 and -1 ms is -44.1. The expected 44139
    // and -44 show that the fraction is cut off towards zero; rounding down would give -45 for the
    // second.
    SoundChannelObject* late = play(longer, 1000.9);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->channel()->startSample, 44139);
    late->stop();
    SoundChannelObject* early = play(sound, -1);
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(early->channel()->startSample, -44);
    // Both trial channels are stopped before the first mix, so the samples checked below come from
    // one channel.
    early->stop();

    // Played from the start, the channel mixes its frames and completes in the next tick.
    SoundChannelObject* channel = play(sound);
    ASSERT_NE(channel, nullptr);
    listen(channel, { "soundComplete" });
    // One buffer is 1024 stereo frames, or 2048 shorts, and the sound has 1000 frames, so it ends
    // inside this first buffer. The position afterwards is the whole buffer, 1024 / 44.1 = 23.22
    // ms, which is more than the sound's own length of 22.68 ms.
    output.mixOne();
    EXPECT_EQ(output.sink.samples.size(), 2048u);
    EXPECT_EQ(output.sink.samples[31 * 2], 1000);
    EXPECT_EQ(output.sink.samples[31 * 2 + 1], 1000);
    EXPECT_NEAR(number(channel->toAtom(), "position"), 1024 / 44.1, 1e-9);
    serviceSounds();
    EXPECT_EQ(journal, (std::vector<std::string> { "soundComplete" }));
    // The position stays what it was last read while playing.
    channel->stop();
    EXPECT_NEAR(number(channel->toAtom(), "position"), 1024 / 44.1, 1e-9);
}

TEST_F(Sounds, OnlyAChannelThatPlayedToItsEndHearsSoundComplete)
{
    // With each byte 1, a short is 0x0101 in either byte order, so this test can leave the array's
    // endianness alone. The rate is left out as well and takes its default.
    std::vector<uint8_t> shorts(2 * 3000, 1);
    SoundObject* sound = newSound();
    callMethod(sound->toAtom(), "loadPCMFromByteArray",
        { newBytes(shorts)->toAtom(), mvmplus::uintAtom(core.get(), 3000), stringAtom("short"), mvmplus::falseAtom });
    // Stopped by SoundMixer.stopAll halfway: it ends without the event.
    SoundChannelObject* stopped = play(sound);
    ASSERT_NE(stopped, nullptr);
    listen(stopped, { "soundComplete" });
    output.mixOne();
    callStatic(mvmplus::api::ClassNumber::SoundMixer, "stopAll", {});
    // The first buffer covered 1024 of the 3000 frames. Four more would carry an unstopped channel
    // past its end, so an empty journal here is due to stopAll and not to a sound that is still
    // running.
    for (int i = 0; i < 4; ++i) {
        output.mixOne();
        serviceSounds();
    }
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(ScriptSoundChannels::of(core.get())->contains(stopped));

    // Played to its end: the event comes once, from the player's completions.
    SoundChannelObject* finished = play(sound);
    ASSERT_NE(finished, nullptr);
    listen(finished, { "soundComplete" });
    // Four buffers are 4096 frames, enough for all 3000. No tick runs in between, so the
    // completion has to wait until it is asked for below.
    for (int i = 0; i < 4; ++i)
        output.mixOne();
    // This is the first half of the tick on its own. The journal must still be empty after it,
    // with the completion pending either in the mix or on the channel.
    ApiEventDispatch::of(core.get())->serviceSounds();
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(output.mix.completionsPending() || finished->channel()->completionPending);
    player.deliverSoundCompletions();
    EXPECT_EQ(journal, (std::vector<std::string> { "soundComplete" }));
    EXPECT_FALSE(output.mix.completionsPending());
    // Another full tick must not send the event again, since delivery used up the pending
    // completion.
    serviceSounds();
    EXPECT_EQ(journal.size(), 1u);
}

TEST_F(Sounds, AChannelsTransformStartsAsTheIdentityAndScalesItsSamples)
{
    // This channel is constructed directly and not returned by play, so its transform can't have
    // come from a playing sound.
    Atom fresh = hold(construct(mvmplus::api::ClassNumber::SoundChannel));
    Atom transform = get(fresh, "soundTransform");
    const std::pair<const char*, double> identity[]
        = { { "volume", 1 }, { "leftToLeft", 1 }, { "rightToLeft", 0 }, { "leftToRight", 0 }, { "rightToRight", 1 } };
    for (auto [name, value] : identity)
        EXPECT_EQ(number(transform, name), value) << name;

    // Half the volume halves the mixed samples.
    std::vector<uint8_t> floats;
    // 2048 stereo frames of the constant 0.5 fill two mixer buffers. The format, channel and rate
    // arguments are left out of the load, so it relies on their defaults: stereo floats.
    for (int i = 0; i < 2048 * 2; ++i) {
        float value = 0.5f;
        uint8_t raw[4];
        std::memcpy(raw, &value, 4);
        floats.insert(floats.end(), raw, raw + 4);
    }
    SoundObject* sound = newSound();
    mvmplus::ByteArrayObject* bytes = newBytes(floats);
    bytes->buffer().setEndian(mvmplus::DataIOBase::kLittleEndian);
    callMethod(sound->toAtom(), "loadPCMFromByteArray", { bytes->toAtom(), mvmplus::uintAtom(core.get(), 2048) });
    Atom half = hold(construct(mvmplus::api::ClassNumber::SoundTransform, { mvmplus::numberAtom(core.get(), 0.5) }));
    Atom channel = hold(callMethod(
        sound->toAtom(), "play", { mvmplus::numberAtom(core.get(), 0), mvmplus::intAtom(core.get(), 0), half }));
    output.mixOne();
    // 0.5 at full scale is 16384, and half the volume makes it 8192. Index 62 is frame 31, the
    // first one after the silence at the start of the import.
    EXPECT_EQ(output.sink.samples[31 * 2], 8192);
    EXPECT_EQ(number(get(channel, "soundTransform"), "volume"), 0.5);
    EXPECT_NEAR(number(channel, "leftPeak"), 0, 1e-12);
    // The first buffer rose from silence to 8192 but went unmeasured, so the first reading was 0.
    // That reading asks for peaks, and the buffer mixed here is constant throughout, which leaves
    // a range of 0 again.
    output.mixOne();
    // Peaks are measured once asked for: a constant buffer has no range.
    EXPECT_EQ(number(channel, "leftPeak"), 0);
    EXPECT_EQ(
        errorIdOf(thrownBy([&] { toplevel->setPublicProperty(channel, "soundTransform", mvmplus::nullObjectAtom); })),
        2007);
}

TEST_F(Sounds, DynamicSoundsPlayWhatTheirListenersWrite)
{
    struct Case {
        const char* name;
        std::vector<int32_t> frames;
        bool playing;
        int32_t uncaught;
    };
    // The counts sit on the edges of what a chunk may hold: 2048 is the fewest frames that keep
    // the sound going, 2047 ends it, and 8193 is refused.
    const Case cases[] = {
        { "full chunks keep it playing", { 2048 }, true, 0 },
        { "a short chunk is the last", { 2047 }, false, 0 },
        { "nothing ends it at once", { 0 }, false, 0 },
        { "an oversized chunk is refused", { 8193 }, false, 2004 },
    };
    for (const Case& c : cases) {
        // The plan is assigned in place, so the global pointer stays valid, and both the call
        // count and the positions start afresh for each case.
        plan = SamplePlan {};
        plan.frames = c.frames;
        SoundObject* sound = newSound();
        BaseObject* writer = newListener<SampleWriter>();
        sound->addEventListener(core->internConstantString("sampleData"), writer, false, 0, false);
        SoundChannelObject* channel = play(sound);
        ASSERT_NE(channel, nullptr) << c.name;
        EXPECT_TRUE(sound->isDynamic());
        // 40 buffers are 40960 frames, far more than one chunk, so a sound whose listener has
        // stopped supplying data has time to run out. The tick follows each buffer so that the
        // listener can be asked for more.
        for (int buffer = 0; buffer < 40; ++buffer) {
            output.mixOne();
            serviceSounds();
        }
        SoundChannel* mixed = channel->channel();
        ASSERT_NE(mixed, nullptr) << c.name;
        EXPECT_EQ(!mixed->stopped, c.playing) << c.name;
        // The channel that is still playing has to stop here. Otherwise its listener would go on
        // drawing from the plan, which the next case shares.
        channel->stop();
    }

    // Positions: 0 first, then the frames written so far.
    plan = SamplePlan {};
    plan.frames = { 4096 };
    SoundObject* sound = newSound();
    sound->addEventListener(core->internConstantString("sampleData"), newListener<SampleWriter>(), false, 0, false);
    SoundChannelObject* channel = play(sound);
    // No buffer has been mixed yet, so play itself must have asked for at least two chunks. The
    // size is asserted first because the next lines index both entries; the second position equals
    // the 4096 frames of the first chunk.
    ASSERT_GE(plan.positions.size(), 2u);
    EXPECT_EQ(plan.positions[0], 0);
    EXPECT_EQ(plan.positions[1], 4096);
    channel->stop();

    // Without a listener an empty sound cannot play.
    EXPECT_EQ(errorIdOf(thrownBy([&] { play(newSound()); })), 2068);
}

TEST_F(Sounds, Mp3BytesGiveTheirLengthTagsAndEvents)
{
    mp3test::Mp3Spec spec;
    spec.id3v2 = 3;
    spec.id3v1 = true;
    std::vector<uint8_t> file = mp3test::makeMp3(spec);
    if (file.empty())
        GTEST_SKIP() << "ffmpeg is not installed";
    // The frame count comes from ffprobe, so the expected length does not depend on the parser
    // under test. Each frame holds 1152 samples, which is 26.12 ms at 44100 Hz.
    int frames = mp3test::ffprobeFrames(spec);
    SoundObject* sound = newSound();
    listen(sound, { "progress", "id3", "complete" });
    callMethod(sound->toAtom(), "loadCompressedDataFromByteArray",
        { newBytes(file)->toAtom(), mvmplus::uintAtom(core.get(), uint32_t(file.size())) });
    // Progress once, "id3" when the v2.3 tag is complete and again for the ID3v1 tag; no "complete".
    EXPECT_EQ(journal, (std::vector<std::string> { "progress", "id3", "id3" }));
    EXPECT_NEAR(number(sound->toAtom(), "length"), frames * 1152 * 1000.0 / 44100, 1e-6);
    Atom id3 = get(sound->toAtom(), "id3");
    // Three values are read through friendly property names and one through its raw frame name,
    // TALB. The track is text, "7", and not a number.
    EXPECT_EQ(text(get(id3, "songName")), "Tone");
    EXPECT_EQ(text(get(id3, "artist")), "Tester");
    EXPECT_EQ(text(get(id3, "TALB")), "Fixtures");
    EXPECT_EQ(text(get(id3, "track")), "7");

    // A version 2.2 tag is skipped without the event.
    mp3test::Mp3Spec plain;
    std::vector<uint8_t> bare = mp3test::makeMp3(plain);
    // A ten-byte ID3 header: the letters, version 2.0, no flags, and a size of 16 for what
    // follows. Header and body make 26 bytes, which is the audioOffset expected below.
    std::vector<uint8_t> tagged = { 'I', 'D', '3', 2, 0, 0, 0, 0, 0, 16 };
    // The frame is a three-letter name, a three-byte size of 10 (octal 012), a zero encoding byte
    // and eight characters. The literal's own terminating zero is the tenth byte of the content,
    // so copying 16 bytes takes it in on purpose.
    const char frame[] = "TT2\0\0\012\0Old tag.";
    tagged.insert(tagged.end(), frame, frame + 16);
    tagged.insert(tagged.end(), bare.begin(), bare.end());
    journal.clear();
    SoundObject* old = newSound();
    listen(old, { "id3" });
    callMethod(old->toAtom(), "loadCompressedDataFromByteArray",
        { newBytes(tagged)->toAtom(), mvmplus::uintAtom(core.get(), uint32_t(tagged.size())) });
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(old->audioOffset, 26);
    EXPECT_NEAR(number(old->toAtom(), "length"), mp3test::ffprobeFrames(plain) * 1152 * 1000.0 / 44100, 1e-6);

    // Bad counts are refused.
    for (uint32_t count : { 0u, uint32_t(file.size() + 1) }) {
        EXPECT_EQ(errorIdOf(thrownBy([&] {
            callMethod(newSound()->toAtom(), "loadCompressedDataFromByteArray",
                { newBytes(file)->toAtom(), mvmplus::uintAtom(core.get(), count) });
        })),
            2084);
    }
}

TEST_F(Sounds, ExtractRepeatsFramesOfSlowerRatesAt44k)
{
    // A 22050 Hz mono 16-bit sound: every frame comes out twice, left = right.
    SoundObject* sound = newSound();
    // The sound data is filled in by hand instead of by a load, because loadPCMFromByteArray would
    // convert it to the output rate and the repeating done by extract would not be seen.
    SoundData& data = sound->data();
    for (int i = 0; i < 100; ++i) {
        int16_t value = int16_t(i * 100);
        data.buffer.push_back(uint8_t(value));
        data.buffer.push_back(uint8_t(value >> 8));
    }
    // 100 mono shorts are 200 bytes, while sampleCount stays 100. prepare() comes last, once the
    // format, the count, the owner and the data range are all set.
    data.length = int32_t(data.buffer.size());
    data.record.format = 0x3A;
    data.record.sampleCount = 100;
    data.record.setDataOwner(&data, &SoundData::resolve);
    data.record.setSampleData(0, data.length);
    data.record.prepare();
    mvmplus::ByteArrayObject* target = newBytes();
    // The floats are read back below through a pointer cast, so they must be written in the byte
    // order of the machine.
    target->buffer().setEndian(mvmplus::DataIOBase::kLittleEndian);
    Atom written = callMethod(sound->toAtom(), "extract",
        { target->toAtom(), mvmplus::numberAtom(core.get(), 20), mvmplus::numberAtom(core.get(), 0) });
    EXPECT_EQ(mvmplus::atomToNumber(written), 20);
    ASSERT_EQ(target->buffer().length(), 20u * 8);
    const auto* floats = reinterpret_cast<const float*>(target->buffer().data());
    for (int frame = 0; frame < 20; ++frame) {
        // The integer division gives each source frame twice: output frames 6 and 7 both come from
        // source frame 3, whose value 300 becomes 300 / 32768.
        float expected = float((frame / 2) * 100 / 32768.0);
        EXPECT_FLOAT_EQ(floats[frame * 2], expected) << frame;
        EXPECT_FLOAT_EQ(floats[frame * 2 + 1], expected) << frame;
    }
    // -1 goes on where the last call stopped.
    callMethod(sound->toAtom(), "extract", { target->toAtom(), mvmplus::numberAtom(core.get(), 2) });
    ASSERT_EQ(target->buffer().length(), 22u * 8);
    // Index 40 is the left side of output frame 20, the first of the second call. It comes from
    // source frame 10, value 1000, so extraction went on where it had stopped, and its output was
    // appended to the 20 frames already there.
    EXPECT_FLOAT_EQ(reinterpret_cast<const float*>(target->buffer().data())[40], float(10 * 100 / 32768.0));
}

TEST_F(Sounds, TheMixerNativesActOnTheOutput)
{
    // No channel: 512 zeros in either mode.
    for (bool fft : { false, true }) {
        // The array starts with three non-zero bytes to prove that the spectrum replaces the
        // content instead of being added to it. The result is 512 floats of 4 bytes, 2048 in all,
        // with the position back at 0 for reading.
        mvmplus::ByteArrayObject* bytes = newBytes({ 1, 2, 3 });
        callStatic(mvmplus::api::ClassNumber::SoundMixer, "computeSpectrum",
            { bytes->toAtom(), fft ? mvmplus::trueAtom : mvmplus::falseAtom });
        ASSERT_EQ(bytes->buffer().length(), 2048u);
        EXPECT_EQ(bytes->buffer().position(), 0u);
        const uint8_t* raw = bytes->buffer().data();
        EXPECT_TRUE(std::all_of(raw, raw + 2048, [](uint8_t b) { return b == 0; }));
    }
    EXPECT_EQ(errorIdOf(thrownBy([&] {
        callStatic(mvmplus::api::ClassNumber::SoundMixer, "computeSpectrum",
            { newBytes()->toAtom(), mvmplus::falseAtom, mvmplus::intAtom(core.get(), -1) });
    })),
        2027);

    // The playback mode: "media" first; "voice" switches the category; "ambient" needs API above 22.
    auto mode = [&] { return text(callStatic(mvmplus::api::ClassNumber::SoundMixer, "audioPlaybackMode", {})); };
    // These are static properties, so they are read and set on the class object itself.
    Atom cls = toplevel->apiClass(mvmplus::api::ClassNumber::SoundMixer)->toAtom();
    EXPECT_EQ(text(get(cls, "audioPlaybackMode")), "media");
    toplevel->setPublicProperty(cls, "audioPlaybackMode", stringAtom("voice"));
    EXPECT_EQ(text(get(cls, "audioPlaybackMode")), "voice");
    EXPECT_EQ(output.mix.category(), uint32_t('p' << 24 | 'l' << 16 | 'a' << 8 | 'r'));
    // The same value is tried at level 22 and at 23, which pins the step between them. The refusal
    // is an error, not a silent return to the old mode.
    player.testApiLevel = 22;
    EXPECT_EQ(
        errorIdOf(thrownBy([&] { toplevel->setPublicProperty(cls, "audioPlaybackMode", stringAtom("ambient")); })),
        2004);
    player.testApiLevel = 23;
    toplevel->setPublicProperty(cls, "audioPlaybackMode", stringAtom("ambient"));
    EXPECT_EQ(text(get(cls, "audioPlaybackMode")), "ambient");
    (void)mode;

    // The global transform and the buffer time are the player's.
    Atom quiet = hold(construct(mvmplus::api::ClassNumber::SoundTransform, { mvmplus::numberAtom(core.get(), 0.25) }));
    toplevel->setPublicProperty(cls, "soundTransform", quiet);
    // The player keeps the volume as a percentage, so 0.25 is stored as 25 and divided again when
    // script reads it.
    EXPECT_EQ(player.globalSoundTransform().volume, 25);
    EXPECT_EQ(number(get(cls, "soundTransform"), "volume"), 0.25);
    toplevel->setPublicProperty(cls, "bufferTime", mvmplus::intAtom(core.get(), 300));
    EXPECT_EQ(player.streamBufferTime(), 300);
    EXPECT_EQ(
        errorIdOf(thrownBy([&] { toplevel->setPublicProperty(cls, "bufferTime", mvmplus::intAtom(core.get(), -1)); })),
        2027);
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// Loading is asynchronous: load returns before any data has arrived, and draining the message
// queue brings in the events. The test plays the sound between those two points.
TEST_F(Sounds, AUrlLoadStreamsIntoAChannelThatWaitsForItsFirstFrame)
{
    mp3test::Mp3Spec spec;
    spec.id3v2 = 3;
    std::vector<uint8_t> file = mp3test::makeMp3(spec);
    if (file.empty())
        GTEST_SKIP() << "ffmpeg is not installed";
    InMemoryUrls::put("memory://tests/tone.mp3", file);
    makeRemoteContext();
    SoundObject* sound = newSound();
    listen(sound, { "open", "id3", "complete", "ioError" });
    Atom request = hold(construct(mvmplus::api::ClassNumber::URLRequest, { stringAtom("memory://tests/tone.mp3") }));
    mvmplus::Exception* refused = thrownBy([&] { callMethod(sound->toAtom(), "load", { request }); });
    ASSERT_EQ(refused, nullptr) << messageOf(refused);
    EXPECT_EQ(sound->bufferTime, 1000);
    EXPECT_TRUE(sound->data().record.isBuffering);
    // Played before any data came: the channel waits in the mixer.
    SoundChannelObject* channel = play(sound);
    ASSERT_NE(channel, nullptr);
    // A channel with no data must neither advance nor end. If an empty buffer counted as the end
    // of the sound, the channel would be gone by the time the file has loaded.
    output.mixOne();
    EXPECT_EQ(channel->channel()->playedSamples, 0);
    // Unlike a load from a byte array, a URL load sends "open" and "complete". "id3" comes once
    // here because the file has one tag, at its start.
    player.drainAsyncMessages(1000);
    EXPECT_EQ(journal, (std::vector<std::string> { "open", "id3", "complete" }));
    EXPECT_NEAR(number(sound->toAtom(), "length"), mp3test::ffprobeFrames(spec) * 1152 * 1000.0 / 44100, 1e-6);
    EXPECT_EQ(number(sound->toAtom(), "bytesLoaded"), double(file.size()));
    // Once loaded it plays.
    output.sink.samples.clear();
    output.mixOne();
    EXPECT_GT(channel->channel()->playedSamples, 0);
    EXPECT_TRUE(std::any_of(output.sink.samples.begin(), output.sink.samples.end(), [](int16_t s) { return s != 0; }));
    // A second load is refused; the stream closes once, then close is IOError 2029.
    EXPECT_EQ(errorIdOf(thrownBy([&] { callMethod(sound->toAtom(), "load", { request }); })), 2037);
    // The first close succeeds although the file has loaded completely, so completing does not by
    // itself count as closing.
    EXPECT_EQ(thrownBy([&] { callMethod(sound->toAtom(), "close"); }), nullptr);
    EXPECT_EQ(errorIdOf(thrownBy([&] { callMethod(sound->toAtom(), "close"); })), 2029);
    // The table of URLs is reached through static calls and is not part of the fixture, so each
    // test takes out what it put in.
    InMemoryUrls::remove("memory://tests/tone.mp3");

    // A redirect keeps the query of the URL first asked for.
    EXPECT_EQ(SoundStreamClient::finalUrl("http://a.example/s.mp3?k=1", "http://b.example/t.mp3?x=2"),
        "http://b.example/t.mp3?k=1");
    EXPECT_EQ(SoundStreamClient::finalUrl("http://a.example/s.mp3", "mhtml:http://b.example/t.mht!part"),
        "http://b.example/t.mht");
}

TEST_F(Sounds, ASmallLocalFileCheckedForItsPolicyFileCompletes)
{
    // Application content may read it: the policy-file step is answered at once, and the file is read,
    // and completes, within the transfer's open.
    makeRemoteContext();
    // The kind, the flag and the delegate are changed together so that they describe the same
    // sandbox; makeRemoteContext() has to come first because it sets up the context they apply to.
    remoteOrigin.kind = kSandboxApplication;
    remoteOrigin.isApplication = true;
    remoteOrigin.delegate = SandboxDelegate::forKind(kSandboxApplication);
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/tapestry-sound-file-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/s.mp3";
    // Three bytes hold no playable MP3 frame. The load must still send "complete" and report 3
    // bytes, with no error event.
    std::ofstream(file, std::ios::binary) << std::string(3, '\x01');
    SoundObject* sound = newSound();
    listen(sound, { "open", "complete", "ioError", "securityError" });
    Atom request = hold(construct(mvmplus::api::ClassNumber::URLRequest, { stringAtom(("file://" + file).c_str()) }));
    Atom context = hold(construct(
        mvmplus::api::ClassNumber::SoundLoaderContext, { mvmplus::numberAtom(core.get(), 1000), mvmplus::trueAtom }));
    mvmplus::Exception* refused = thrownBy([&] { callMethod(sound->toAtom(), "load", { request, context }); });
    ASSERT_EQ(refused, nullptr) << messageOf(refused);
    // More rounds than needed are run so that a late error or a repeated event would show in the
    // journal.
    for (int i = 0; i < 5; ++i)
        player.drainAsyncMessages(1000);
    EXPECT_EQ(journal, (std::vector<std::string> { "open", "complete" }));
    EXPECT_EQ(number(sound->toAtom(), "bytesLoaded"), 3);
    std::filesystem::remove_all(folder);
}

// MP3 files read from file: URLs by application content: one block of the file provider, several
// blocks read on its thread, a slower MPEG 2 rate, and a sound shorter than its buffer time. Each
// finds its first frame, has the length of its frames, extracts, plays and stops buffering once
// it is complete.
TEST_F(Sounds, Mp3FilesFromFileUrlsLoadPlayAndExtract)
{
    makeRemoteContext();
    remoteOrigin.kind = kSandboxApplication;
    remoteOrigin.isApplication = true;
    remoteOrigin.delegate = SandboxDelegate::forKind(kSandboxApplication);
    char folder[] = "/tmp/tapestry-sound-file-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    // Removed however the test ends.
    struct Folder {
        const char* path;
        ~Folder() { std::filesystem::remove_all(path); }
    } removal { folder };
    struct Case {
        int rate;
        int channels;
        double seconds;
        int samplesPerFrame;
    };
    // A frame holds 1152 samples at 44100 Hz but 576 at 22050 Hz, so a frame lasts 26.12 ms in
    // both. The sound of 0.3 s is shorter than the default buffer time of 1000 ms and would keep
    // buffering if completion did not end it.
    const Case cases[] = {
        { 44100, 2, 1.5, 1152 },
        { 44100, 2, 6.0, 1152 },
        { 22050, 1, 1.5, 576 },
        { 44100, 1, 0.3, 1152 },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::to_string(each.rate) + " Hz, " + std::to_string(each.seconds) + " s");
        mp3test::Mp3Spec spec;
        spec.rate = each.rate;
        spec.channels = each.channels;
        spec.seconds = each.seconds;
        std::vector<uint8_t> file = mp3test::makeMp3(spec);
        if (file.empty())
            GTEST_SKIP() << "ffmpeg is not installed";
        const int frames = mp3test::ffprobeFrames(spec);
        const std::string path = std::string(folder) + "/s" + std::to_string(&each - cases) + ".mp3";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), long(file.size()));

        journal.clear();
        SoundObject* sound = newSound();
        listen(sound, { "open", "complete", "ioError", "securityError" });
        Atom request
            = hold(construct(mvmplus::api::ClassNumber::URLRequest, { stringAtom(("file://" + path).c_str()) }));
        mvmplus::Exception* refused = thrownBy([&] { callMethod(sound->toAtom(), "load", { request }); });
        ASSERT_EQ(refused, nullptr) << messageOf(refused);
        // A file of more than one block is read on the provider's thread.
        for (int i = 0; i < 500 && (journal.empty() || journal.back() != "complete"); ++i) {
            player.drainAsyncMessages(1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(journal, (std::vector<std::string> { "open", "complete" }));
        EXPECT_EQ(number(sound->toAtom(), "bytesLoaded"), double(file.size()));
        // The format is the same for all four files, although one is mono at half the rate. The
        // file's true rate is therefore kept apart, in mp3SampleRate.
        EXPECT_EQ(sound->data().record.format, 0x2F);
        EXPECT_EQ(sound->mp3SampleRate, each.rate);
        // The tolerance of 0.03 ms is a little more than one sample at 44100 Hz, which lasts
        // 0.0227 ms.
        EXPECT_NEAR(number(sound->toAtom(), "length"), frames * each.samplesPerFrame * 1000.0 / each.rate, 0.03);
        EXPECT_EQ(get(sound->toAtom(), "isBuffering"), mvmplus::falseAtom);

        mvmplus::ByteArrayObject* target = newBytes();
        // 4096 frames are about 93 ms, which even the shortest file can supply, so the full count
        // is expected in each case.
        Atom written = callMethod(sound->toAtom(), "extract",
            { target->toAtom(), mvmplus::numberAtom(core.get(), 4096), mvmplus::numberAtom(core.get(), 0) });
        EXPECT_EQ(mvmplus::atomToNumber(written), 4096);
        EXPECT_EQ(target->buffer().length(), 4096u * 8);
        const uint8_t* raw = target->buffer().data();
        EXPECT_TRUE(std::any_of(raw, raw + target->buffer().length(), [](uint8_t b) { return b != 0; }));

        SoundChannelObject* channel = play(sound);
        ASSERT_NE(channel, nullptr);
        output.sink.samples.clear();
        output.mixOne();
        EXPECT_GT(channel->channel()->playedSamples, 0);
        EXPECT_TRUE(
            std::any_of(output.sink.samples.begin(), output.sink.samples.end(), [](int16_t s) { return s != 0; }));
        // Stopping the channel keeps it out of the next case's buffer, where its samples could
        // hide a silent sound.
        channel->stop();
    }
}

// A sound belongs to the movie whose code made it: stopping that movie's sounds stops its channel,
// another movie's stop leaves it playing.
TEST_F(Sounds, ASoundIsStoppedWithTheMovieWhoseCodeMadeIt)
{
    makeRemoteContext();
    ScriptPlayer movie(&player);
    ScriptPlayer other(&player);
    // The movie is set just while the sound is constructed and is cleared before the load and the
    // play. The owner must therefore be taken at construction, not looked up when the channel
    // starts.
    remoteContext->setScriptPlayer(&movie);
    SoundObject* sound = newSound();
    remoteContext->setScriptPlayer(nullptr);
    EXPECT_EQ(sound->ownerMovie(), &movie);
    std::vector<uint8_t> shorts(2000 * 2, 0x10);
    callMethod(sound->toAtom(), "loadPCMFromByteArray",
        { newBytes(shorts)->toAtom(), mvmplus::uintAtom(core.get(), 2000), stringAtom("short"), mvmplus::falseAtom });
    SoundChannelObject* channel = play(sound);
    ASSERT_NE(channel, nullptr);
    // No buffer is mixed in this test, so the channel can't end by itself: the change in its
    // stopped flag comes from stopMovie.
    output.mix.stopMovie(&other);
    EXPECT_FALSE(channel->channel()->stopped);
    output.mix.stopMovie(&movie);
    EXPECT_TRUE(channel->channel()->stopped);
    channel->stop();
}

// A remote page of a.example loads sounds from b.example, whose policy file grants a.example its data
// and the header X-Token, and from c.example, which has none.
TEST_F(Sounds, ALoadFromAnotherSiteAsksForItsUploadHeadersAndPolicyFileFirst)
{
    // The policy makes two separate grants to a.example, one for reading data and one for sending
    // X-Token. The cases below test them independently.
    const std::string policy = "<cross-domain-policy><allow-access-from domain=\"a.example\"/>"
                               "<allow-http-request-headers-from domain=\"a.example\" headers=\"X-Token\"/>"
                               "</cross-domain-policy>";
    InMemoryUrls::put("http://b.example/crossdomain.xml", { policy.begin(), policy.end() });
    // All three hosts serve the same three bytes, so differences between the cases come from the
    // host and the request, not from the content.
    for (const char* url : { "http://a.example/s.mp3", "http://b.example/s.mp3", "http://c.example/s.mp3" })
        InMemoryUrls::put(url, { 1, 2, 3 });
    makeRemoteContext();
    remoteOrigin.kind = kSandboxRemote;
    // The filename in the part's header is what makes this form body a file upload. Its boundary B
    // has to match the one in the content type set below.
    const char* upload = "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n\r\nhi\r\n--B--\r\n";
    struct Case {
        const char* url;
        const char* header; // a custom request header, or null
        bool uploadsFile;
        bool checkPolicyFile;
        std::vector<std::string> events;
        // Whether script may read the sound's data. It is compared just for loads that complete.
        bool inaccessible;
    };
    // The first two cases differ in checkPolicyFile alone: without the check the data stays
    // unreadable although the policy would grant it. X-Other is refused by b.example but accepted
    // by a.example, the page's own site, which needs no grant. An upload goes through to b.example
    // and fails at c.example, which has no policy.
    const Case cases[] = {
        { "http://b.example/s.mp3", nullptr, false, false, { "open", "complete" }, true },
        { "http://b.example/s.mp3", nullptr, false, true, { "open", "complete" }, false },
        // No policy grants c.example's data: the sound still loads, unreadable.
        { "http://c.example/s.mp3", nullptr, false, true, { "open", "complete" }, true },
        { "http://b.example/s.mp3", "X-Token", false, false, { "open", "complete" }, true },
        { "http://b.example/s.mp3", "X-Other", false, false, { "securityError 2170" }, true },
        { "http://a.example/s.mp3", "X-Other", false, false, { "open", "complete" }, false },
        { "http://c.example/s.mp3", nullptr, true, false, { "securityError 2049" }, true },
        { "http://b.example/s.mp3", nullptr, true, false, { "open", "complete" }, true },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::string(each.url) + (each.header ? std::string(" ") + each.header : "")
            + (each.uploadsFile ? " upload" : "") + (each.checkPolicyFile ? " policy" : ""));
        journal.clear();
        SoundObject* sound = newSound();
        listen(sound, { "open", "complete", "ioError", "securityError" });
        Atom request = hold(construct(mvmplus::api::ClassNumber::URLRequest, { stringAtom(each.url) }));
        if (each.header) {
            Atom header
                = construct(mvmplus::api::ClassNumber::URLRequestHeader, { stringAtom(each.header), stringAtom("1") });
            // requestHeaders is an array, so the header is stored under the index "0".
            toplevel->setPublicProperty(toplevel->getPublicProperty(request, "requestHeaders"), "0", header);
        }
        if (each.uploadsFile) {
            toplevel->setPublicProperty(request, "method", stringAtom("POST"));
            toplevel->setPublicProperty(request, "contentType", stringAtom("multipart/form-data; boundary=B"));
            toplevel->setPublicProperty(request, "data", stringAtom(upload));
        }
        Atom context = hold(construct(mvmplus::api::ClassNumber::SoundLoaderContext,
            { mvmplus::numberAtom(core.get(), 1000), each.checkPolicyFile ? mvmplus::trueAtom : mvmplus::falseAtom }));
        mvmplus::Exception* refused = thrownBy([&] { callMethod(sound->toAtom(), "load", { request, context }); });
        ASSERT_EQ(refused, nullptr) << messageOf(refused);
        // A policy request and the load that waits for it take turns: servicing moves the policy
        // files on, and draining delivers what has arrived. Several rounds are needed because the
        // load can start only after the policy has been answered.
        for (int i = 0; i < 20; ++i) {
            player.policyFiles().service();
            player.drainAsyncMessages(1000);
        }
        EXPECT_EQ(journal, each.events);
        // A refused load must also let go of its stream client. For a completed one the journal
        // can't show whether the data is readable, so that is checked here.
        if (each.events.back() == "complete")
            EXPECT_EQ(sound->isURLInaccessible(), each.inaccessible);
        else
            EXPECT_EQ(sound->client(), nullptr);
    }
    // A redirect of a load carrying custom headers: to a host that grants them it goes on, else
    // securityError 2170 ends it.
    for (const char* to : { "http://b.example/moved.mp3", "http://c.example/moved.mp3" }) {
        SCOPED_TRACE(to);
        journal.clear();
        SoundObject* sound = newSound();
        listen(sound, { "open", "complete", "ioError", "securityError" });
        Atom request = hold(construct(mvmplus::api::ClassNumber::URLRequest, { stringAtom("http://a.example/s.mp3") }));
        callMethod(sound->toAtom(), "load", { request });
        ASSERT_NE(sound->client(), nullptr);
        // The redirect is simulated by a direct call before any message is drained, while the load
        // is still open. True means the load has to wait for the target's policy. The moved.mp3
        // addresses are not in the URL table; the permission is what decides the outcome here.
        EXPECT_TRUE(sound->client()->redirectNeedsPermission(to, { "X-Token" }));
        for (int i = 0; i < 20; ++i) {
            player.policyFiles().service();
            player.drainAsyncMessages(1000);
        }
        // b.example's policy names X-Token for a.example, so the load goes on to complete.
        // c.example has no policy file, so no grant can be found.
        const bool granted = std::string(to).find("b.example") != std::string::npos;
        const std::vector<std::string> expected = granted ? std::vector<std::string> { "open", "complete" }
                                                          : std::vector<std::string> { "securityError 2170" };
        EXPECT_EQ(journal, expected);
    }
    for (const char* url : { "http://b.example/crossdomain.xml", "http://a.example/s.mp3", "http://b.example/s.mp3",
             "http://c.example/s.mp3" })
        InMemoryUrls::remove(url);
}

} // namespace
} // namespace tapestry
