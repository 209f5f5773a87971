#include "runtime/netstream/SoftwareVideoCodecs.h"
#include "runtime/media/H263Bits.h"
#include "runtime/media/Vp6Decoder.h"
#include "runtime/netstream/MediaSample.h"
#include "runtime/netstream/StreamAudioCodec.h"
#include "runtime/netstream/StreamOutputHost.h"
#include "runtime/netstream/YuvFrame.h"
#include "tests/support/VideoFixtures.h"
#include "tests/support/Vp6Writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

std::vector<testing::FlvVideoTag> ffmpegTags(
    const std::string& encoder, const std::string& size, int frames, const std::string& options = "")
{
    return testing::flvVideoTags(testing::ffmpegOutput(".flv",
        "-f lavfi -i testsrc=size=" + size + ":rate=10 -frames:v " + std::to_string(frames) + " -an -c:v " + encoder
            + " " + options + " -f flv"));
}

// Hands one FLV video payload to the codec and takes its picture (an empty one when none came).
DecodedPicture push(MediaCodec& codec, const std::vector<uint8_t>& payload, uint32_t time)
{
    MediaSample* sample = new MediaSample();
    sample->kind = MediaSample::kVideoData;
    sample->data = const_cast<uint8_t*>(payload.data());
    sample->length = uint32_t(payload.size());
    sample->codecClass = 1;
    sample->timeMs = time;
    EXPECT_EQ(codec.pushMessage(sample, false), 1);
    DecodedPicture picture;
    codec.getVideoFrame(time, &picture, false);
    return picture;
}

StreamFormat formatFor(uint32_t codec, StreamOutputHost* host, int32_t width = 0, int32_t height = 0)
{
    StreamFormat format;
    format.videoCodecId = codec;
    format.renderPath = 2;
    format.videoOutputHost = host;
    format.videoWidth = width;
    format.videoHeight = height;
    return format;
}

TEST(SoftwareVideoCodecsTest, SorensonPicturesFollowASizeChangeFromItsFirstSample)
{
    const auto small = ffmpegTags("flv", "320x240", 3);
    const auto large = ffmpegTags("flv", "640x480", 3);
    if (small.empty() || large.empty())
        GTEST_SKIP() << "ffmpeg is not available";
    StreamOutputHost host;
    auto* codec = new SorensonVideoCodec(nullptr);
    const StreamFormat format = formatFor(2, &host, 320, 240);
    ASSERT_EQ(codec->open(&format, nullptr), 1);
    for (size_t i = 0; i < small.size(); ++i) {
        DecodedPicture picture = push(*codec, small[i].payload, uint32_t(i * 100));
        ASSERT_NE(picture.yuvFrame, nullptr);
        EXPECT_EQ(picture.width, 320);
        EXPECT_EQ(picture.timestamp, i * 100);
        codec->releaseVideoFrame(&picture);
    }
    DecodedPicture first = push(*codec, large[0].payload, 1000);
    ASSERT_NE(first.yuvFrame, nullptr);
    EXPECT_EQ(first.width, 640);
    EXPECT_EQ(first.height, 480);
    EXPECT_EQ(first.yuvFrame->width, 640);
    EXPECT_EQ(codec->core()->width(), 640);
    // The picture is the handle's: its top-left luma sample and last chroma row.
    EXPECT_EQ(first.yuvFrame->planes[0][0], codec->core()->planes().y[0]);
    EXPECT_EQ(first.yuvFrame->planes[2][size_t(239 * first.yuvFrame->stride[2] + 319)],
        codec->core()->planes().v[239 * codec->core()->chromaStride() + 319]);
    codec->releaseVideoFrame(&first);
    EXPECT_EQ(codec->framesDecoded(), 4);

    char info[64] = {};
    EXPECT_EQ(codec->getInfo(info, sizeof info), 1);
    EXPECT_STREQ(info, "Software,Sorenson,Sorenson,,");

    // A frame type of 0 is refused; samples before the seek time decode without a picture.
    std::vector<uint8_t> typeZero = large[1].payload;
    typeZero[0] &= 0x0F;
    EXPECT_EQ(push(*codec, typeZero, 1100).yuvFrame, nullptr);
    EXPECT_EQ(codec->framesDecoded(), 4);
    codec->seek(5000);
    EXPECT_EQ(push(*codec, large[1].payload, 1200).yuvFrame, nullptr);
    EXPECT_EQ(codec->framesDecoded(), 5);
    codec->release();

    // Another codec id makes no core.
    auto* other = new SorensonVideoCodec(nullptr);
    const StreamFormat screen = formatFor(3, &host);
    EXPECT_EQ(other->open(&screen, nullptr), 0);
    other->release();
}

// Out of memory the codec lets go of its handle, and with it its hold on the shared decoder tables,
// at its next sample (on the decoding thread, not in the heap's callback); every sample is refused
// from then on. The tables go when their last holder lets go.
TEST(SoftwareVideoCodecsTest, SorensonLetsGoOfItsTablesWhenMemoryRunsOut)
{
    const auto tags = ffmpegTags("flv", "176x144", 2);
    if (tags.empty())
        GTEST_SKIP() << "ffmpeg is not available";
    StreamOutputHost host;
    const StreamFormat format = formatFor(2, &host, 176, 144);
    auto* codec = new SorensonVideoCodec(nullptr);
    auto* other = new SorensonVideoCodec(nullptr);
    ASSERT_EQ(codec->open(&format, nullptr), 1);
    ASSERT_EQ(other->open(&format, nullptr), 1);
    const int32_t users = h263DecoderTableUsers();
    ASSERT_GE(users, 2);
    DecodedPicture picture = push(*codec, tags[0].payload, 0);
    ASSERT_NE(picture.yuvFrame, nullptr);
    codec->releaseVideoFrame(&picture);

    codec->memoryPressure().statusChanged(tbgc::HeapStatus::Normal, tbgc::HeapStatus::SoftLimit);
    picture = push(*codec, tags[1].payload, 100);
    EXPECT_NE(picture.yuvFrame, nullptr);
    codec->releaseVideoFrame(&picture);
    codec->memoryPressure().statusChanged(tbgc::HeapStatus::SoftLimit, tbgc::HeapStatus::Aborting);
    EXPECT_NE(codec->core(), nullptr);
    EXPECT_EQ(push(*codec, tags[0].payload, 200).yuvFrame, nullptr);
    EXPECT_EQ(codec->core(), nullptr);
    EXPECT_EQ(h263DecoderTableUsers(), users - 1);
    EXPECT_EQ(codec->framesDecoded(), 2);
    // The other codec still decodes with the tables it holds.
    picture = push(*other, tags[0].payload, 0);
    EXPECT_NE(picture.yuvFrame, nullptr);
    other->releaseVideoFrame(&picture);
    codec->release();
    other->release();
    EXPECT_EQ(h263DecoderTableUsers(), users - 2);
}

// The post-processing option comes from the deblocking level, bits 1 to 3 of the video object's
// flags: level 0 as the stream says (0), 1 off (1), any other the strongest (2).
TEST(SoftwareVideoCodecsTest, SorensonPostProcessingFollowsTheDeblockingLevel)
{
    const auto tags = ffmpegTags("flv", "176x144", 1);
    if (tags.empty())
        GTEST_SKIP() << "ffmpeg is not available";
    struct Case {
        int32_t flags;
        int32_t option;
    };
    for (const Case& c : { Case { 0, 0 }, Case { 1, 0 }, Case { 1 << 1, 1 }, Case { 2 << 1, 2 }, Case { 7 << 1, 2 } }) {
        StreamOutputHost host;
        auto* codec = new SorensonVideoCodec(nullptr);
        StreamFormat format = formatFor(2, &host, 176, 144);
        format.videoObjectFlags = c.flags;
        ASSERT_EQ(codec->open(&format, nullptr), 1);
        DecodedPicture picture = push(*codec, tags[0].payload, 0);
        EXPECT_NE(picture.yuvFrame, nullptr);
        codec->releaseVideoFrame(&picture);
        EXPECT_EQ(codec->core()->core()->postProcessOption(), c.option) << c.flags;
        codec->release();
    }
}

// Codecs on several decode threads make and drop their handles (each a hold on the shared decoder
// tables) under the codec-table lock, so the count of holders comes back to where it was.
TEST(SoftwareVideoCodecsTest, SorensonHandlesComeAndGoUnderTheTableLock)
{
    const int32_t before = h263DecoderTableUsers();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i) {
                auto* codec = new SorensonVideoCodec(nullptr);
                const StreamFormat format = formatFor(2, nullptr, 16 + i % 3 * 16, 16);
                codec->open(&format, nullptr);
                codec->release();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(h263DecoderTableUsers(), before);
}

// Screen Video pictures come out in the view's 32-bit surfaces, top-down and bottom-up alike, each
// exactly the decoder's grid (blue, green, red, then 255): for version 1 that is the source frame
// bit for bit (the version 2 encoder is lossy, so there the grid is the reference). Without a
// surface there is no picture.
TEST(SoftwareVideoCodecsTest, ScreenVideoPicturesOfBothVersionsAreTheirSourceFramesInASurface)
{
    const std::vector<uint8_t> source = testing::ffmpegOutput(
        ".rgb", "-f lavfi -i testsrc=size=100x70:rate=10 -frames:v 4 -f rawvideo -pix_fmt bgr24");
    if (source.size() != size_t(100 * 70 * 3 * 4))
        GTEST_SKIP() << "ffmpeg is not available";
    // A view whose surfaces store their rows bottom-up.
    struct BottomUpSurface final : VideoSurface {
        explicit BottomUpSurface(MemoryVideoSurface* memory)
            : memory(memory)
        {
        }
        ~BottomUpSurface() override { memory->release(); }
        int32_t width() const override { return memory->width(); }
        int32_t height() const override { return memory->height(); }
        bool bottomUp() const override { return true; }
        uint8_t* lockPixels(int32_t* rowBytes) override { return memory->lockPixels(rowBytes); }
        void unlockPixels() override { }
        MemoryVideoSurface* memory;
    };
    struct BottomUpView final : VideoSurfaceView {
        PlatformCriticalSection* viewLock() override { return nullptr; }
        int32_t gpuRendererKind() override { return 0; }
        VideoSurface* createSurface(int32_t width, int32_t height, int32_t, uint32_t) override
        {
            MemoryVideoSurface* memory = MemoryVideoSurface::create(width, height);
            return memory ? new BottomUpSurface(memory) : nullptr;
        }
    };
    MemorySurfaceView memoryView;
    BottomUpView bottomUpView;
    for (const char* encoder : { "flashsv", "flashsv2" }) {
        const auto tags = ffmpegTags(encoder, "100x70", 4, "-g 2");
        ASSERT_EQ(tags.size(), 4u) << encoder;
        // The grids a decoder of its own gives for the same packets.
        const bool version2 = std::string(encoder) == "flashsv2";
        std::vector<std::vector<uint8_t>> grids;
        ZlibScreenVideoDecoder reference;
        for (const auto& tag : tags) {
            ScreenVideoPacketHeader header;
            ASSERT_TRUE(ScreenVideoDecoder::readHeader(tag.payload.data(), uint32_t(tag.payload.size()), &header));
            ASSERT_TRUE(
                reference.setGeometry(header.imageWidth, header.imageHeight, header.blockWidth, header.blockHeight));
            ASSERT_GE(reference.decodePacket(tag.payload.data(), uint32_t(tag.payload.size()), header.codec), 0);
            grids.emplace_back(size_t(100 * 70 * 4));
            reference.copyToImage(grids.back().data(), 100 * 4, 100, 70);
        }
        for (VideoSurfaceView* view :
            { static_cast<VideoSurfaceView*>(&memoryView), (VideoSurfaceView*)&bottomUpView }) {
            StreamOutputHost host;
            host.setView(view);
            auto* codec = new ScreenVideoCodec(nullptr);
            const StreamFormat format = formatFor(tags[0].payload[0] & 15, &host);
            ASSERT_EQ(codec->open(&format, nullptr), 1) << encoder;
            for (size_t i = 0; i < tags.size(); ++i) {
                DecodedPicture picture = push(*codec, tags[i].payload, uint32_t(i * 100));
                ASSERT_NE(picture.surface, nullptr) << encoder << " " << i;
                EXPECT_EQ(picture.yuvFrame, nullptr);
                EXPECT_EQ(picture.width, 100);
                EXPECT_EQ(picture.height, 70);
                EXPECT_EQ(picture.surface->width(), 100);
                EXPECT_EQ(picture.surface->height(), 70);
                int32_t rowBytes = 0;
                const uint8_t* pixels = picture.surface->lockPixels(&rowBytes);
                int32_t wrong = 0;
                int32_t notSource = 0;
                for (int32_t y = 0; y < 70; ++y) {
                    const int32_t stored = picture.surface->bottomUp() ? 69 - y : y;
                    const uint8_t* row = pixels + size_t(stored) * size_t(rowBytes);
                    const uint8_t* grid = &grids[i][size_t(y) * 100 * 4];
                    const uint8_t* want = &source[(i * 70 + size_t(y)) * 100 * 3];
                    wrong += std::memcmp(row, grid, 100 * 4) != 0;
                    for (int32_t x = 0; x < 100; ++x)
                        notSource += row[x * 4] != want[x * 3] || row[x * 4 + 1] != want[x * 3 + 1]
                            || row[x * 4 + 2] != want[x * 3 + 2] || row[x * 4 + 3] != 255;
                }
                if (!version2) {
                    EXPECT_EQ(notSource, 0) << encoder << " frame " << i;
                }
                picture.surface->unlockPixels();
                EXPECT_EQ(wrong, 0) << encoder << " frame " << i << (view == &memoryView ? "" : " bottom-up")
                                    << ": rows unlike the grid";
                codec->releaseVideoFrame(&picture);
            }
            EXPECT_TRUE(host.handedOut());
            EXPECT_EQ(codec->framesDecoded(), 4);
            // A 6-byte packet gives no picture.
            const std::vector<uint8_t> six(tags[0].payload.begin(), tags[0].payload.begin() + 6);
            EXPECT_EQ(push(*codec, six, 900).surface, nullptr);
            EXPECT_EQ(codec->framesDecoded(), 4);
            codec->release();
        }
        // A host whose view makes no surface: the packet decodes, the picture stays empty.
        StreamOutputHost bare;
        auto* codec = new ScreenVideoCodec(nullptr);
        const StreamFormat format = formatFor(tags[0].payload[0] & 15, &bare);
        ASSERT_EQ(codec->open(&format, nullptr), 1);
        MediaSample* sample = new MediaSample();
        sample->kind = MediaSample::kVideoData;
        sample->data = const_cast<uint8_t*>(tags[0].payload.data());
        sample->length = uint32_t(tags[0].payload.size());
        sample->codecClass = 1;
        EXPECT_EQ(codec->pushMessage(sample, false), 1);
        EXPECT_FALSE(codec->hasPicture());
        EXPECT_EQ(codec->framesDecoded(), 1);
        EXPECT_FALSE(bare.handedOut());
        codec->release();
    }
}

// The host asks a view with a GPU renderer of kind 2 first; a miss with flag 0x1000 is final,
// otherwise the view is asked (again); every surface made marks the host as having handed one out.
TEST(SoftwareVideoCodecsTest, TheOutputHostsSurfacesFollowTheViewsRenderer)
{
    struct CountingView final : VideoSurfaceView {
        PlatformCriticalSection* viewLock() override { return &lock; }
        int32_t gpuRendererKind() override { return kind; }
        VideoSurface* createSurface(int32_t width, int32_t height, int32_t, uint32_t) override
        {
            ++asked;
            bool held = false;
            std::thread([&] {
                held = !lock.tryLock();
                if (!held)
                    lock.unlock();
            }).join();
            EXPECT_TRUE(held) << "asked under the view's lock";
            return asked > failFirst ? MemoryVideoSurface::create(width, height) : nullptr;
        }
        TMutex lock;
        int32_t kind = 0;
        int32_t failFirst = 0;
        int32_t asked = 0;
    };
    struct Case {
        int32_t kind;
        int32_t failFirst;
        uint32_t flags;
        int32_t asked;
        bool made;
    };
    const Case cases[] = {
        { 0, 0, 0x100, 1, true },
        { 2, 0, 0x100, 1, true },
        { 2, 1, 0x100, 2, true },
        { 2, 1, 0x1100, 1, false },
        { 0, 1, 0x1000, 0, false },
        { 1, 2, 0x100, 1, false },
    };
    for (const Case& c : cases) {
        CountingView view;
        view.kind = c.kind;
        view.failFirst = c.failFirst;
        StreamOutputHost host;
        host.setView(&view);
        VideoSurface* surface = host.createSurface(16, 8, 1, c.flags);
        EXPECT_EQ(view.asked, c.asked) << c.kind << " " << c.flags;
        EXPECT_EQ(surface != nullptr, c.made) << c.kind << " " << c.flags;
        EXPECT_EQ(host.handedOut(), c.made);
        // Releasing the record releases its surface.
        DecodedPicture picture;
        picture.surface = surface;
        host.releaseFrameRecord(picture);
        EXPECT_TRUE(picture.empty());
    }
    StreamOutputHost viewless;
    EXPECT_EQ(viewless.createSurface(16, 8, 1, 0x100), nullptr);
    EXPECT_EQ(MemoryVideoSurface::create(0, 8), nullptr);
    EXPECT_EQ(MemoryVideoSurface::create(32767, 1), nullptr);
}

TEST(SoftwareVideoCodecsTest, StreamPlatformMakesTheSoftwareCodecs)
{
    StreamDecodePlatform platform;
    for (uint32_t id : { 2u, 3u, 4u, 5u, 6u }) {
        MediaCodec* codec = platform.createSoftwareVideoDecoder(id);
        ASSERT_NE(codec, nullptr) << id;
        EXPECT_EQ(dynamic_cast<SoftwareVideoCodec*>(codec) != nullptr, true);
        codec->release();
    }
    EXPECT_EQ(platform.createSoftwareVideoDecoder(7), nullptr);
}

// A VP6 core that knows only frame headers: {key byte, width / 16, height / 16} frames; a key byte
// with bit 7 set is an inter frame, a size byte of 0 fails the header. Its pictures are flat planes
// of the frame's third byte.
class FakeVp6Core final : public Vp6Core {
public:
    static std::vector<FakeVp6Core*>& made()
    {
        static std::vector<FakeVp6Core*> cores;
        return cores;
    }
    static std::unique_ptr<Vp6Core> make()
    {
        auto core = std::make_unique<FakeVp6Core>();
        made().push_back(core.get());
        return core;
    }
    void setPostProcessing(int32_t value, int32_t) override { selections.push_back(value); }
    int32_t peekSize(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height) override
    {
        ++peeks;
        if (length < 3 || data[1] == 0 || data[2] == 0)
            return kVp6BadHeader;
        *width = data[1] * 16;
        *height = data[2] * 16;
        return kVp6Ok;
    }
    int32_t decode(const uint8_t* data, uint32_t length) override
    {
        if (length < 3 || data[1] == 0)
            return kVp6BadFrame;
        if (!(data[0] & 0x80)) {
            codedWidth = data[1] * 16;
            codedHeight = data[2] * 16;
        }
        if (codedWidth == 0)
            return kVp6BadFrame;
        plane.assign(size_t(codedWidth) * size_t(codedHeight), data[2]);
        decoded.push_back(uint32_t(length));
        return kVp6Ok;
    }
    int32_t finishPicture(const VideoImage*, int32_t width, int32_t height) override
    {
        published = width <= codedWidth && height <= codedHeight && !plane.empty();
        return published ? kVp6Ok : kVp6BadFrame;
    }
    void attachAlpha(Vp6Core* companion) override { alpha = static_cast<FakeVp6Core*>(companion); }
    bool currentPlanes(YuvPlanes* planes) const override
    {
        if (!published)
            return false;
        planes->y = planes->u = planes->v = plane.data();
        planes->lumaStride = codedWidth;
        planes->chromaStride = codedWidth / 2;
        return true;
    }

    std::vector<int32_t> selections;
    std::vector<uint32_t> decoded;
    int32_t peeks = 0;
    int32_t codedWidth = 0;
    int32_t codedHeight = 0;
    bool published = false;
    FakeVp6Core* alpha = nullptr;
    std::vector<uint8_t> plane;
};

// The VP6 payload layout through a fake core: the adjustment byte crops the key frame's coded size
// (0x12 on 320 x 240 gives 319 x 238), codec 5 splits the colour and alpha frames at the 24-bit
// offset and sizes by the alpha frame, the deblocking bits of the video object choose the
// post-processing, and without a core every sample is refused.
TEST(SoftwareVideoCodecsTest, Vp6PayloadsThroughAFakeCore)
{
    StreamOutputHost host;
    FakeVp6Core::made().clear();
    auto* codec = new Vp6VideoCodec(nullptr, &FakeVp6Core::make);
    StreamFormat format = formatFor(4, &host);
    format.videoObjectFlags = 3 << 1;
    ASSERT_EQ(codec->open(&format, nullptr), 1);
    DecodedPicture picture = push(*codec, { 0x14, 0x12, 0x00, 20, 15 }, 0);
    ASSERT_NE(picture.yuvFrame, nullptr);
    EXPECT_EQ(picture.width, 319);
    EXPECT_EQ(picture.height, 238);
    EXPECT_EQ(picture.yuvFrame->planes[0][0], 15);
    codec->releaseVideoFrame(&picture);
    ASSERT_EQ(FakeVp6Core::made().size(), 1u);
    FakeVp6Core* core = FakeVp6Core::made()[0];
    EXPECT_EQ(core->selections, (std::vector<int32_t> { -1, 3 }));
    EXPECT_EQ(core->alpha, nullptr);
    // An inter frame keeps the size and is not peeked; a sample of 1 byte is refused.
    picture = push(*codec, { 0x24, 0x00, 0x80, 20, 9 }, 40);
    ASSERT_NE(picture.yuvFrame, nullptr);
    EXPECT_EQ(picture.width, 319);
    codec->releaseVideoFrame(&picture);
    EXPECT_EQ(core->peeks, 1);
    EXPECT_EQ(push(*codec, { 0x14 }, 80).yuvFrame, nullptr);
    EXPECT_EQ(codec->framesDecoded(), 2);
    char info[64] = {};
    EXPECT_EQ(codec->getInfo(info, sizeof info), 1);
    EXPECT_STREQ(info, "Software,VP6,On2,,");
    codec->release();

    // Codec 5: offset 3, a colour frame of 3 bytes, then the alpha frame (coded 160 x 128).
    FakeVp6Core::made().clear();
    auto* alpha = new Vp6VideoCodec(nullptr, &FakeVp6Core::make);
    const StreamFormat alphaFormat = formatFor(5, &host);
    ASSERT_EQ(alpha->open(&alphaFormat, nullptr), 1);
    EXPECT_TRUE(alpha->hasAlpha());
    picture = push(*alpha, { 0x15, 0x00, 0x00, 0x00, 0x03, 0x00, 20, 15, 0x00, 10, 8 }, 0);
    ASSERT_NE(picture.yuvFrame, nullptr);
    EXPECT_EQ(picture.width, 160);
    EXPECT_EQ(picture.height, 128);
    alpha->releaseVideoFrame(&picture);
    ASSERT_EQ(FakeVp6Core::made().size(), 2u);
    EXPECT_EQ(static_cast<FakeVp6Core*>(alpha->core())->alpha, alpha->alphaCore());
    EXPECT_EQ(static_cast<FakeVp6Core*>(alpha->alphaCore())->decoded, (std::vector<uint32_t> { 3 }));
    EXPECT_EQ(static_cast<FakeVp6Core*>(alpha->core())->decoded, (std::vector<uint32_t> { 3 }));
    // An offset that leaves fewer than 3 bytes for the alpha frame gives no picture.
    EXPECT_EQ(push(*alpha, { 0x15, 0x00, 0x00, 0x00, 0x06, 0x00, 20, 15, 1, 2 }, 40).yuvFrame, nullptr);
    EXPECT_EQ(alpha->framesDecoded(), 1);
    alpha->release();

    // The platform's codec has the runtime's core: a frame that does not decode is refused.
    StreamDecodePlatform platform;
    MediaCodec* refusing = platform.createSoftwareVideoDecoder(4);
    ASSERT_NE(refusing, nullptr);
    const StreamFormat plain = formatFor(4, &host);
    ASSERT_EQ(refusing->open(&plain, nullptr), 1);
    EXPECT_EQ(push(*refusing, { 0x14, 0x00, 0x00, 20, 15 }, 0).yuvFrame, nullptr);
    refusing->release();
}

// Real VP6 streams through the runtime's core: codec 4 pictures are the decoder's frames cropped by the
// adjustment byte, codec 5 pictures carry the alpha frame's luma as their A plane.
TEST(SoftwareVideoCodecsTest, Vp6StreamsThroughTheRuntimesCore)
{
    for (const uint32_t codecId : { 4u, 5u }) {
        testing::Vp6StreamWriter colourWriter(3, 2, 8, 3, true, 3);
        testing::Vp6StreamWriter alphaWriter(3, 2, 8, 0, true, 4);
        auto colourCheck = Vp6Decoder::create();
        auto alphaCheck = Vp6Decoder::create();
        StreamOutputHost host;
        auto* codec = new Vp6VideoCodec(nullptr);
        const StreamFormat format = formatFor(codecId, &host);
        ASSERT_EQ(codec->open(&format, nullptr), 1);
        for (int32_t i = 0; i < 4; ++i) {
            testing::Vp6FrameOptions o;
            o.keyFrame = i == 0;
            o.huffman = i == 2;
            const std::vector<uint8_t> colour = colourWriter.frame(o);
            const std::vector<uint8_t> alpha = alphaWriter.frame(o);
            ASSERT_TRUE(colourCheck->decode(colour.data(), uint32_t(colour.size())));
            ASSERT_TRUE(alphaCheck->decode(alpha.data(), uint32_t(alpha.size())));
            std::vector<uint8_t> payload = { uint8_t((o.keyFrame ? 0x10 : 0x20) | codecId), 0x21 };
            if (codecId == 5) {
                const uint32_t length = uint32_t(colour.size());
                payload.insert(payload.end(), { uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length) });
            }
            payload.insert(payload.end(), colour.begin(), colour.end());
            if (codecId == 5)
                payload.insert(payload.end(), alpha.begin(), alpha.end());
            DecodedPicture picture = push(*codec, payload, uint32_t(40 * i));
            ASSERT_NE(picture.yuvFrame, nullptr) << codecId << " " << i;
            EXPECT_EQ(picture.width, 46);
            EXPECT_EQ(picture.height, 31);
            const YuvFrame& frame = *picture.yuvFrame;
            const Vp6FrameBuffer& expected = *colourCheck->output();
            for (int32_t row = 0; row < 31; ++row) {
                ASSERT_EQ(
                    std::memcmp(frame.planes[0] + row * frame.stride[0], expected.y + row * expected.lumaStride, 46), 0)
                    << codecId << " frame " << i << " row " << row;
            }
            for (int32_t row = 0; row < 15; ++row) {
                ASSERT_EQ(
                    std::memcmp(frame.planes[1] + row * frame.stride[1], expected.u + row * expected.chromaStride, 23),
                    0);
                ASSERT_EQ(
                    std::memcmp(frame.planes[2] + row * frame.stride[2], expected.v + row * expected.chromaStride, 23),
                    0);
            }
            if (codecId == 5) {
                ASSERT_NE(frame.planes[3], nullptr);
                const Vp6FrameBuffer& a = *alphaCheck->output();
                for (int32_t row = 0; row < 31; ++row)
                    ASSERT_EQ(std::memcmp(frame.planes[3] + row * frame.stride[3], a.y + row * a.lumaStride, 46), 0)
                        << row;
            } else {
                EXPECT_EQ(frame.planes[3], nullptr);
            }
            codec->releaseVideoFrame(&picture);
        }
        EXPECT_EQ(codec->framesDecoded(), 4);
        codec->release();
    }
}

} // namespace
} // namespace tapestry
