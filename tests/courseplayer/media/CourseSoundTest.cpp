// The course sound's load roads and events, and the looping sound's range and fill.

#include "tests/courseplayer/media/SoundTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;
using Lines = std::vector<std::string>;

class CourseSound : public test::SoundTest {
protected:
    uint32_t field(Atom sound, const char* name) { return mvmplus::atomToUint32(get(sound, name)); }
    // One sample-data request served by the sound; the frames written.
    mvmplus::ByteArrayObject* request(Atom sound)
    {
        mvmplus::ByteArrayObject* data = byteArray();
        Atom event = hold(construct(mvmplus::api::ClassNumber::SampleDataEvent,
            { stringAtom("sampleData"), mvmplus::falseAtom, mvmplus::falseAtom, num(0), data->toAtom() }));
        call(sound, "onSampleData", { event });
        return data;
    }
    std::vector<uint8_t> extracted(Atom sound, double from, double count)
    {
        mvmplus::ByteArrayObject* out = byteArray();
        call(sound, "extract", { out->toAtom(), num(count), num(from) });
        return std::vector<uint8_t>(out->buffer().data(), out->buffer().data() + out->buffer().length());
    }
    std::vector<uint8_t> bytes(mvmplus::ByteArrayObject* array)
    {
        return std::vector<uint8_t>(array->buffer().data(), array->buffer().data() + array->buffer().length());
    }
};

TEST_F(CourseSound, TheLoopSkipsTheSilenceAtBothEndsAndRequestsWrapAcrossTheSeam)
{
    // 0.6 s of a tone between two half seconds of silence, loaded from the course folder.
    if (!serve("padded.mp3", 0.6, 0.5))
        GTEST_SKIP() << "ffmpeg is not installed";
    Atom sound = makeCourse(N::qxLoopingSound, { handlerObject() });
    Atom seen = journal(sound, { "load_complete", "load_error" });
    call(sound, "LoadSound", { stringAtom("memory://course/padded.mp3") });
    settle();
    ASSERT_EQ(lines(seen), (Lines { "load_complete" }));
    // The frames as the sound decodes them (the decoder's delay and the encoder's spread around the
    // tone's edges included).
    std::vector<uint8_t> all = extracted(sound, 0, std::trunc(numberOf(get(sound, "length")) * 44.1));
    auto left = [&](uint32_t frame) {
        uint32_t bits = uint32_t(all[frame * 8]) << 24 | uint32_t(all[frame * 8 + 1]) << 16
            | uint32_t(all[frame * 8 + 2]) << 8 | all[frame * 8 + 3];
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    };
    uint32_t frames = uint32_t(all.size() / 8), firstAudible = 0, lastAudible = 0;
    ASSERT_GT(frames, 70000u);
    while (std::abs(left(firstAudible)) <= 0.0099f)
        ++firstAudible;
    for (lastAudible = frames - 1; std::abs(left(lastAudible)) <= 0.0099f; --lastAudible) { }
    // Within two MP3 frames (2,304) of where the tone starts and ends.
    EXPECT_NEAR(double(firstAudible), 22050, 2304);
    EXPECT_NEAR(double(lastAudible - firstAudible), 26460, 2304);
    const uint32_t first = firstAudible, last = lastAudible - 1; // one before the last audible frame
    EXPECT_EQ(field(sound, "m_nFirstValidSample"), first);
    EXPECT_EQ(field(sound, "m_nLastValidSample"), last);
    EXPECT_EQ(field(sound, "m_nSamplesPosition"), first);

    // Eight requests, one of them across the loop's end: each is 4096 frames, the one across the seam
    // the rest of the range and then frames from the loop start.
    uint32_t position = first;
    for (int i = 0; i < 8; ++i) {
        std::vector<uint8_t> expected;
        if (position + 4096 <= last) {
            expected = extracted(sound, position, 4096);
            position += 4096;
        } else {
            expected = extracted(sound, position, last - position);
            std::vector<uint8_t> rest = extracted(sound, first, 4096 - (last - position));
            expected.insert(expected.end(), rest.begin(), rest.end());
            position = first + (4096 - (last - position));
        }
        std::vector<uint8_t> got = bytes(request(sound));
        ASSERT_EQ(got.size(), 4096u * 8) << i;
        EXPECT_EQ(got, expected) << i;
        EXPECT_EQ(field(sound, "m_nSamplesPosition"), position) << i;
    }

    // A request that ends exactly at the loop end leaves the position there; the next starts over.
    set(sound, "m_nSamplesPosition", num(last - 4096));
    request(sound);
    EXPECT_EQ(field(sound, "m_nSamplesPosition"), last);
    EXPECT_EQ(bytes(request(sound)), extracted(sound, first, 4096));
}

TEST_F(CourseSound, SilentTinyAndEmptySoundsStillAnswerEveryRequest)
{
    Atom silent = pcmSound(N::qxLoopingSound, std::vector<float>(10000, 0.0f));
    call(silent, "FindStartAndEnd");
    EXPECT_EQ(field(silent, "m_nFirstValidSample"), 0u);
    EXPECT_EQ(field(silent, "m_nLastValidSample"), 10000u) << "a silent file loops over its whole length";
    EXPECT_EQ(bytes(request(silent)).size(), 4096u * 8);

    // Audible frames 100 and 101 only: a range of no frame, which is filled with silence.
    std::vector<float> blip(1000, 0.0f);
    blip[100] = blip[101] = 0.5f;
    Atom tiny = pcmSound(N::qxLoopingSound, blip);
    call(tiny, "FindStartAndEnd");
    EXPECT_EQ(field(tiny, "m_nLastValidSample"), field(tiny, "m_nFirstValidSample"));
    std::vector<uint8_t> filled = bytes(request(tiny));
    EXPECT_EQ(filled, std::vector<uint8_t>(4096 * 8, 0));

    Atom empty = makeCourse(N::qxLoopingSound, { mvmplus::nullObjectAtom });
    call(empty, "FindStartAndEnd");
    EXPECT_EQ(field(empty, "m_nLastValidSample"), 0u);
    EXPECT_EQ(bytes(request(empty)).size(), 4096u * 8);
}

TEST_F(CourseSound, ARemoteLoadEndsWithLoadCompleteAndAMissingFileWithTheErrorFirst)
{
    if (!serve("tone.mp3"))
        GTEST_SKIP() << "ffmpeg is not installed";
    Atom handler = handlerObject();
    Atom sound = makeCourse(N::qxSound, { handler });
    Atom seen = journal(sound, { "load_complete", "load_error" });
    call(sound, "LoadSound", { stringAtom("memory://course/tone.mp3") });
    settle();
    EXPECT_EQ(lines(seen), (Lines { "load_complete" }));
    EXPECT_EQ(text(get(sound, "url")), "memory://course/tone.mp3");
    EXPECT_GT(numberOf(get(sound, "length")), 150);

    Atom missing = makeCourse(N::qxSound, { handler });
    Atom heard = journal(missing, { "load_complete", "load_error" });
    call(missing, "LoadSound", { stringAtom("memory://course/none.mp3") });
    settle();
    EXPECT_EQ(lines(heard), (Lines { "load_error", "load_complete" }));
    EXPECT_EQ(traces().size(), 1u);

    // A looping sound that loaded serves sample requests until it is destroyed.
    Atom looping = makeCourse(N::qxLoopingSound, { handler });
    Atom loopSeen = journal(looping, { "load_complete", "load_error" });
    call(looping, "LoadSound", { stringAtom("memory://course/tone.mp3") });
    settle();
    EXPECT_EQ(lines(loopSeen), (Lines { "load_complete" }));
    EXPECT_TRUE(mvmplus::atomToBoolean(call(looping, "hasEventListener", { stringAtom("sampleData") })));
    call(looping, "Destroy");
    EXPECT_FALSE(mvmplus::atomToBoolean(call(looping, "hasEventListener", { stringAtom("sampleData") })));
}

} // namespace
} // namespace tapestry
