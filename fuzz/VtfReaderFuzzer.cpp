// libFuzzer target: the VTF texture container reader. The first byte chooses the variant (its low
// three bits), whether alpha block sets are allowed (bit 3), the version hint (bit 4: 1) and the
// player's version level (bit 5: 45, else 58); the rest is the container. With bit 6 set the
// container is drawn as a preview bitmap instead (sides up to 8191, fewer than 2^24 pixels). Raw and coded groups are
// read, LZMA planes through liblzma and JPEG XR planes through the helper program (linked beside
// this program by the build, each run held to 3 seconds). Nothing may crash, read outside the
// input or allocate beyond the bounds: the unpacked texture is held to 64 MB, and a parse that
// succeeds must describe exactly the bytes it produced.
#include "runtime/gpu3d/VtfImage.h"
#include "runtime/gpu3d/VtfReader.h"
#include "runtime/render/bitmaps/PixelStore.h"
#include "runtime/render/codecs/JpegXrDecoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// A store that allocates what it is asked for.
class Store final : public tapestry::PixelStore {
public:
    bool allocate(int32_t, int32_t width, int32_t height, const tapestry::GifColourTable*, bool, bool) override
    {
        m_width = width;
        m_height = height;
        pixels.assign(size_t(width) * height * 4, 0);
        return true;
    }
    bool hasBits() const override { return !pixels.empty(); }
    void lockBits(int32_t) override { }
    void unlockBits() override { }
    uint8_t* getPixels() override { return pixels.data(); }
    void freeBits(int32_t) override { pixels.clear(); }
    int32_t format() const override { return 5; }
    int32_t getWidth() const override { return m_width; }
    int32_t getHeight() const override { return m_height; }
    int32_t rowBytes() const override { return m_width * 4; }
    bool hasAlpha() const override { return false; }
    void setHasAlpha(bool) override { }
    void setFormat(int32_t) override { }
    void setSize(int32_t, int32_t, int32_t) override { }
    void describeMemory(int32_t, uint8_t*, int32_t) override { }
    std::vector<uint8_t> pixels;

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tapestry::JpegXrHelperSettings settings = tapestry::JpegXrDecoder::helperSettings();
    settings.timeoutMs = 3000;
    tapestry::JpegXrDecoder::setHelperSettings(settings);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tapestry;
    if (size < 1)
        return 0;
    const uint8_t choice = data[0];
    VtfReaderHost host;
    host.versionLevel = choice & 0x20 ? 45 : 58;
    host.maxUnpackedBytes = 64u << 20;
    if (choice & 0x40) {
        DecodeLimits limits;
        limits.maxDimension = 8191;
        limits.maxPixels = (1 << 24) - 1;
        Store store;
        VtfImage image(data + 1, static_cast<uint32_t>(size - 1), &store, host, limits);
        bool deferrable = false;
        if (image.readSize(deferrable) && image.decode()
            && store.pixels.size() != size_t(image.width()) * image.height() * 4)
            __builtin_trap();
        return 0;
    }
    VtfReader reader(host, data + 1, size - 1, choice & 8, choice & 0x10 ? 1 : 0);
    if (!reader.parseHeader(static_cast<VtfVariant>(choice & 7)))
        return 0;
    const UnpackedTexture& texture = reader.texture();
    if (texture.dataSize() + UnpackedTexture::kHeaderSize != texture.size() || texture.size() > host.maxUnpackedBytes)
        __builtin_trap();
    size_t total = UnpackedTexture::kHeaderSize;
    for (int32_t face = 0; face < reader.faceCount(); ++face) {
        for (int32_t level = 0; level < reader.levelCount(); ++level) {
            if (reader.levelData(level, face) != texture.data() + total)
                __builtin_trap();
            total += reader.levelSize(level);
        }
    }
    if (total != texture.size())
        __builtin_trap();
    return 0;
}
