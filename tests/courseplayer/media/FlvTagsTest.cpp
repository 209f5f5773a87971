// The FLV tag list: sequence headers and access units from NAL units, AAC tags, the bytes a tag
// writes, and the searches by time.

#include "generated/courseplayer/media/Ids/FLVTagVideo.h"
#include "generated/courseplayer/media/Ids/qxFLVData.h"
#include "tests/courseplayer/media/SoundTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;
using Bytes = std::vector<uint8_t>;

// Feeds NAL units and AAC frames to a qxFLVData through AddVideoTag and AddAudioTag, then reads
// the resulting tags back from its m_arrFLVTags. The byte checks have a tag write itself into a
// fresh byte array: eleven bytes of FLV tag header, the body from index 11, and four closing size
// bytes. For video the AVC payload starts at index 16, after five bytes of video header. The
// helpers work on whatever object `list` holds at the time, so a test can switch to a new tag list
// halfway.
class FlvTags : public test::SoundTest {
protected:
    FlvTags() { list = makeCourse(N::qxFLVData); }
    Atom bytesOf(const Bytes& values)
    {
        mvmplus::ByteArrayObject* made = byteArray();
        for (uint8_t value : values)
            call(made->toAtom(), "writeByte", { num(value) });
        return hold(made->toAtom());
    }
    Bytes contents(Atom byteArrayAtom)
    {
        auto* b = static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(byteArrayAtom));
        return Bytes(b->buffer().data(), b->buffer().data() + b->buffer().length());
    }
    void nal(uint32_t type, const Bytes& unit, double dts = 1000, double offset = 0)
    {
        call(list, "AddVideoTag", { num(type), bytesOf(unit), num(dts), num(offset), num(0) });
    }
    Atom tag(uint32_t i) { return item(get(list, "m_arrFLVTags"), i); }
    Bytes written(Atom t)
    {
        Atom out = hold(byteArray()->toAtom());
        call(t, "write", { out });
        return contents(out);
    }
    Atom list = mvmplus::nullObjectAtom;
};

TEST_F(FlvTags, AKeyFrameAccessUnitFollowsItsSequenceHeader)
{
    // Bytes 1 to 3 of the SPS are the profile, compatibility and level, which must turn up again
    // in the sequence header.
    const Bytes sps = { 0x67, 0x64, 0x00, 0x1F, 0xAC };
    const Bytes idr = { 0x65, 0x88, 0x84 };
    nal(1, { 0x41, 0x01 });
    EXPECT_EQ(length(get(list, "m_arrFLVTags")), 0u) << "slices before the first delimiter are dropped";
    nal(8, { 0x68, 0xEE });
    EXPECT_EQ(length(get(list, "m_arrFLVTags")), 0u) << "a PPS without an SPS adds nothing";
    nal(9, { 0x09, 0xF0 });
    nal(7, sps);
    nal(8, { 0x68, 0xEE, 0x3C });
    nal(5, idr);
    // This delimiter ends the unit holding the IDR; the one at 1080 ends a unit with no slice in
    // it.
    nal(9, { 0x09, 0xF0 }, 1040);
    nal(9, { 0x09, 0xF0 }, 1080);
    ASSERT_EQ(length(get(list, "m_arrFLVTags")), 2u) << "the empty access unit between two delimiters is dropped";

    Bytes header = written(tag(0));
    EXPECT_EQ(header[0], 9);
    EXPECT_EQ(header[11], 0x17);
    EXPECT_EQ(header[12], 0x00);
    EXPECT_EQ(number(tag(0), "timestamp"), 1000);
    // The decoder configuration: version 1, the SPS's 64 00 1F, then FF for four-byte NAL lengths
    // and E1 for one SPS.
    const Bytes record(header.begin() + 16, header.begin() + 22);
    EXPECT_EQ(record, (Bytes { 0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE1 }));
    EXPECT_EQ(number(item(get(list, "m_arrKeyTags"), 0), "Index"), 0);

    Bytes unit = written(tag(1));
    EXPECT_EQ(unit[11], 0x17);
    EXPECT_EQ(unit[12], 0x01);
    const Bytes payload(unit.begin() + 16, unit.begin() + 16 + 7);
    EXPECT_EQ(payload, (Bytes { 0, 0, 0, 3, 0x65, 0x88, 0x84 })) << "the IDR's 4-byte length, then the IDR";
    EXPECT_EQ(number(tag(1), "Index"), 1);
}

TEST_F(FlvTags, AudioTagsAndWrittenSizes)
{
    // The fractional time is cut, not rounded: 1000.9 is stored as 1000.
    call(list, "AddAudioTag", { num(1000.9), bytesOf({ 1, 2, 3 }), bytesOf({ 0xFF, 0xF1, 0x50, 0x80 }) });
    Bytes audio = written(tag(0));
    EXPECT_EQ(number(tag(0), "timestamp"), 1000);
    EXPECT_EQ(audio[0], 8);
    EXPECT_EQ(audio[11], 0xAF);
    EXPECT_EQ(audio[12], 0x01);
    Atom header = call(list, "GetAudioHeader", { num(0), get(tag(0), "ByteHeader") });
    Bytes sequence = written(header);
    EXPECT_EQ(sequence[12], 0x00);
    // The last four bytes are the tag's size field, so they are left out. 0x50 and 0x80 hold
    // object type 2, rate index 4 and two channels; packed as 00010 0100 0010 000 they give 12 10.
    EXPECT_EQ(Bytes(sequence.begin() + 13, sequence.end() - 4), (Bytes { 0x12, 0x10 }))
        << "the ADTS header's AAC LC, 44.1 kHz, two channels as the decoder's configuration";
    EXPECT_EQ(length(get(list, "m_arrFLVTags")), 1u) << "the sequence header is not added";

    Atom video = makeCourse(N::FLVTagVideo);
    set(video, "data", bytesOf(Bytes(20, 7)));
    Bytes out = written(video);
    // 11 header bytes, 5 video bytes and 20 data bytes make 36, the size stored at the end; the
    // field itself adds 4.
    ASSERT_EQ(out.size(), 40u);
    EXPECT_EQ(Bytes(out.end() - 4, out.end()), (Bytes { 0, 0, 0, 36 }));
    set(video, "avcCompositionTimeOffset", num(-40));
    // The offset is signed, so a negative one must not come back as a large positive number.
    EXPECT_EQ(number(video, "avcCompositionTimeOffset"), -40);
}

TEST_F(FlvTags, SearchesByTimeFindKeyFramesAndVideoTags)
{
    // Each SPS and PPS pair adds one sequence header, which counts as a key tag, so no slices are
    // needed here.
    for (double at : { 0.0, 5000.0 }) {
        nal(7, { 0x67, 0x42, 0, 0x1E }, at);
        nal(8, { 0x68, 1 }, at);
    }
    EXPECT_EQ(numberOf(call(list, "FindKeyFrameByPosition", { num(4999) })), 0);
    EXPECT_EQ(numberOf(call(list, "FindKeyFrameByPosition", { num(5000) })), 1);
    EXPECT_EQ(numberOf(call(list, "FindKeyFrameByPosition", { num(-1) })), -1);

    Atom other = makeCourse(N::qxFLVData);
    // From here nal() fills the new list, whose video tags are not mixed with the headers above.
    list = other;
    for (double at : { 0.0, 40.0, 80.0, 120.0 }) {
        nal(9, { 0x09 }, at);
        nal(1, { 0x41 }, at);
    }
    EXPECT_EQ(numberOf(call(list, "FindVideoTagByPosition", { num(40) })), 1);
    EXPECT_EQ(numberOf(call(list, "FindVideoTagByPosition", { num(50) })), 1) << "the one before the tag at 80";
    // 500 is later than any time fed in, so there is no following tag to bound the search.
    EXPECT_EQ(numberOf(call(list, "FindVideoTagByPosition", { num(500) })), -1);
}

} // namespace
} // namespace tapestry
