/*
 * Checks one captured picture and rewrites it as bottom-up BGRA. A pixel format is first sorted
 * into a Kind, which decides the row size, the checks and the path taken. Simple packed formats go
 * row by row through convertRow straight into the frame; the others go through libv4lconvert into
 * m_bgr and then through the same convertRow as 24-bit BGR. The checks come before the first write
 * to the frame on both paths, so a refused picture leaves it as it was.
 */
#include "platform/host/capture/V4l2FrameConverter.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <libv4l-plugin.h>
#include <libv4lconvert.h>
#include <linux/videodev2.h>

namespace tapestry {

namespace {

// libv4lconvert is made for a device; the converter has none, so it is given one that only says it
// captures and answers nothing else (the library then converts with its defaults).
int noDeviceIoctl(void*, int, unsigned long request, void* argument)
{
    if (request == VIDIOC_QUERYCAP && argument) {
        auto* capability = static_cast<v4l2_capability*>(argument);
        std::memset(capability, 0, sizeof(*capability));
        std::strcpy(reinterpret_cast<char*>(capability->driver), "frames");
        std::strcpy(reinterpret_cast<char*>(capability->card), "frames");
        // V4L2_CAP_DEVICE_CAPS marks device_caps as filled in, so both fields must name the same
        // abilities.
        capability->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
        capability->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        return 0;
    }
    // EINVAL is the usual V4L2 answer for an unsupported request, and it also ends an enumeration.
    errno = EINVAL;
    return -1;
}

ssize_t noDeviceRead(void*, int, void*, size_t)
{
    errno = EINVAL;
    return -1;
}

ssize_t noDeviceWrite(void*, int, const void*, size_t)
{
    errno = EINVAL;
    return -1;
}

libv4l_dev_ops& noDeviceOps()
{
    // Static because the library keeps using the table through its pointer after creation; all
    // converters share this one.
    static libv4l_dev_ops ops = [] {
        libv4l_dev_ops made {};
        made.ioctl = noDeviceIoctl;
        made.read = noDeviceRead;
        made.write = noDeviceWrite;
        return made;
    }();
    return ops;
}

// What the converter does with a format itself, and what libv4lconvert does.
enum class Kind { None, Yuv422, Rgb24, Rgb32, Grey, Library, LibraryPlanar420, LibraryRgb16 };

// The one place a format is admitted: convertible(), preference() and convert() all go by this
// answer. A format added to an existing Kind must also fit that Kind's row size and its branch in
// convertRow.
Kind kindOf(uint32_t format)
{
    switch (format) {
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY:
    case V4L2_PIX_FMT_YVYU:
        return Kind::Yuv422;
    case V4L2_PIX_FMT_BGR24:
    case V4L2_PIX_FMT_RGB24:
        return Kind::Rgb24;
    case V4L2_PIX_FMT_ABGR32:
    case V4L2_PIX_FMT_XBGR32:
    case V4L2_PIX_FMT_BGR32:
        return Kind::Rgb32;
    case V4L2_PIX_FMT_GREY:
        return Kind::Grey;
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
        return Kind::Library;
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420:
    case V4L2_PIX_FMT_NV12:
        return Kind::LibraryPlanar420;
    // Raw Bayer pictures are not taken: libv4lconvert writes past its output for narrow ones.
    case V4L2_PIX_FMT_RGB565:
        return Kind::LibraryRgb16;
    default:
        return Kind::None;
    }
}

// The bytes one packed row of the format takes (the library's compressed formats: none).
int64_t packedRow(Kind kind, int32_t width)
{
    switch (kind) {
    case Kind::Yuv422:
        // Two pixels share four bytes, so an odd width still takes a whole last pair: width 5
        // gives 3 pairs, 12 bytes.
        return (int64_t(width) + 1) / 2 * 4;
    case Kind::Rgb24:
        return int64_t(width) * 3;
    case Kind::Rgb32:
        return int64_t(width) * 4;
    case Kind::Grey:
    // For planar pictures this is the luma row alone; convertWithLibrary checks the room for the
    // chroma planes.
    case Kind::LibraryPlanar420:
        return width;
    case Kind::LibraryRgb16:
        return int64_t(width) * 2;
    default:
        return 0;
    }
}

inline uint8_t clampByte(int32_t value) { return uint8_t(value < 0 ? 0 : (value > 255 ? 255 : value)); }

// BT.601, limited range, in 8-bit fixed point: the chroma terms of a pair of pixels, then each
// pixel's luma.
struct ChromaTerms {
    int32_t blue;
    int32_t green;
    int32_t red;
};

// The factors are the BT.601 ones times 256, for instance 1.596 * 256 = 409 for red. Neutral
// chroma (128, 128) makes all three terms zero, which leaves a grey pixel.
inline ChromaTerms chromaTerms(int32_t u, int32_t v)
{
    const int32_t d = u - 128;
    const int32_t e = v - 128;
    return { 516 * d, -100 * d - 208 * e, 409 * e };
}

// Channel values (-278 to 535 before clamping, 384 added) clamped to a byte.
const uint8_t* clampTable()
{
    static const auto table = [] {
        std::array<uint8_t, 1024> made {};
        for (int32_t i = 0; i < 1024; ++i)
            made[size_t(i)] = clampByte(i - 384);
        return made;
    }();
    // Points at the entry for value 0, so negative channel values are valid indexes: clamp[-1]
    // reads entry 383, which holds 0.
    return table.data() + 384;
}

inline void lumaToBgra(int32_t y, const ChromaTerms& chroma, uint8_t* out)
{
    static const uint8_t* const clamp = clampTable();
    // 298 is 255/219 in 256ths, stretching luma 16..235 to 0..255, and 128 rounds the later shift
    // by 8. With neutral chroma, luma 16 gives 128 >> 8 = 0 and luma 235 gives 65390 >> 8 = 255.
    const int32_t c = 298 * (y - 16) + 128;
    // Blue sits in the lowest byte, so a little-endian host stores the pixel as B, G, R, A. The
    // table replaces a clamp for each channel.
    const uint32_t pixel = uint32_t(clamp[(c + chroma.blue) >> 8]) | uint32_t(clamp[(c + chroma.green) >> 8]) << 8
        | uint32_t(clamp[(c + chroma.red) >> 8]) << 16 | 0xFF000000u;
    std::memcpy(out, &pixel, 4);
}

// One row of packed 4:2:2 with the byte places of the first luma, the second luma, U and V within a
// pair of pixels.
template <int Y0, int Y1, int U, int V> void convertYuv422Pairs(const uint8_t* source, int32_t width, uint8_t* out)
{
    const int32_t pairs = width / 2;
    for (int32_t pair = 0; pair < pairs; ++pair, source += 4, out += 8) {
        const ChromaTerms chroma = chromaTerms(source[U], source[V]);
        lumaToBgra(source[Y0], chroma, out);
        lumaToBgra(source[Y1], chroma, out + 4);
    }
    // The loop has left source at the last, half-used pair. Its chroma is still there because
    // packedRow counts that pair in full; its second luma is ignored.
    if (width & 1)
        lumaToBgra(source[Y0], chromaTerms(source[U], source[V]), out);
}

void convertYuv422Row(uint32_t format, const uint8_t* source, int32_t width, uint8_t* out)
{
    // Every 4:2:2 format not named here is read as YUYV, so a new byte order needs its own branch.
    if (format == V4L2_PIX_FMT_UYVY)
        convertYuv422Pairs<1, 3, 0, 2>(source, width, out);
    else if (format == V4L2_PIX_FMT_YVYU)
        convertYuv422Pairs<0, 2, 3, 1>(source, width, out);
    else
        convertYuv422Pairs<0, 2, 1, 3>(source, width, out);
}

void convertRow(uint32_t format, Kind kind, const uint8_t* source, int32_t width, uint8_t* out)
{
    switch (kind) {
    case Kind::Yuv422:
        convertYuv422Row(format, source, width, out);
        return;
    case Kind::Rgb24: {
        const bool blueFirst = format == V4L2_PIX_FMT_BGR24;
        for (int32_t x = 0; x < width; ++x, source += 3, out += 4) {
            out[0] = blueFirst ? source[0] : source[2];
            out[1] = source[1];
            out[2] = blueFirst ? source[2] : source[0];
            out[3] = 0xFF;
        }
        return;
    }
    // The source is already in B, G, R order; its fourth byte may be padding, so alpha is set
    // rather than copied.
    case Kind::Rgb32:
        for (int32_t x = 0; x < width; ++x, source += 4, out += 4) {
            out[0] = source[0];
            out[1] = source[1];
            out[2] = source[2];
            out[3] = 0xFF;
        }
        return;
    case Kind::Grey:
        for (int32_t x = 0; x < width; ++x, ++source, out += 4) {
            out[0] = out[1] = out[2] = *source;
            out[3] = 0xFF;
        }
        return;
    default:
        return;
    }
}

} // namespace

V4l2FrameConverter::V4l2FrameConverter() = default;

V4l2FrameConverter::~V4l2FrameConverter()
{
    // The handle exists only once a picture has needed the library.
    if (m_library)
        v4lconvert_destroy(m_library);
}

bool V4l2FrameConverter::convertible(uint32_t pixelFormat) { return kindOf(pixelFormat) != Kind::None; }

int32_t V4l2FrameConverter::preference(uint32_t pixelFormat)
{
    switch (kindOf(pixelFormat)) {
    case Kind::Rgb32:
        return 0;
    case Kind::Yuv422:
        return 1;
    case Kind::Rgb24:
        return 2;
    case Kind::LibraryPlanar420:
        return 3;
    case Kind::LibraryRgb16:
    case Kind::Grey:
        return 4;
    case Kind::Library:
        return 5;
    default:
        return 100;
    }
}

bool V4l2FrameConverter::convert(uint32_t pixelFormat, int32_t width, int32_t height, int32_t bytesPerLine,
    const uint8_t* data, size_t size, CaptureFrame& frame)
{
    m_error.clear();
    const Kind kind = kindOf(pixelFormat);
    if (kind == Kind::None) {
        m_error = "pixel format not converted";
        return false;
    }
    // This bound also keeps the later 32-bit sums in range: 8192 * 8192 * 3 is 201326592, which
    // fits an int.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        m_error = "picture size out of range";
        return false;
    }
    if (!data || size == 0) {
        m_error = "empty picture";
        return false;
    }
    const int64_t packed = packedRow(kind, width);
    // Devices may pad their rows, so a given stride wins over the packed size. A compressed format
    // has a packed size of 0, so the next check cannot refuse it.
    const int64_t row = bytesPerLine > 0 ? bytesPerLine : packed;
    if (row < packed) {
        m_error = "rows shorter than the picture's width";
        return false;
    }
    // Compressed pictures have no fixed size, and planar ones are measured in convertWithLibrary.
    // The product is taken in 64 bits so that a huge stride cannot wrap and pass.
    if (kind != Kind::Library && kind != Kind::LibraryPlanar420 && uint64_t(size) < uint64_t(row) * uint64_t(height)) {
        m_error = "picture shorter than its rows";
        return false;
    }
    if (kind == Kind::LibraryPlanar420 || kind == Kind::Library)
        return convertWithLibrary(pixelFormat, width, height, bytesPerLine, data, size, frame);
    // Passes the resolved row, since convertWithLibrary would take a stride of 0 as width bytes: a
    // 640 pixel RGB565 row needs 1280.
    if (kind == Kind::LibraryRgb16)
        return convertWithLibrary(pixelFormat, width, height, int32_t(row), data, size, frame);
    frame.width = width;
    frame.height = height;
    frame.rowBytes = width * 4;
    frame.pixels.resize(size_t(width) * size_t(height) * 4);
    for (int32_t y = 0; y < height; ++y) {
        // Turns the picture upside down: with height 3, source row 0 lands in output row 2.
        uint8_t* out = frame.pixels.data() + size_t(height - 1 - y) * size_t(frame.rowBytes);
        convertRow(pixelFormat, kind, data + size_t(row) * size_t(y), width, out);
    }
    return true;
}

bool V4l2FrameConverter::convertWithLibrary(uint32_t pixelFormat, int32_t width, int32_t height, int32_t bytesPerLine,
    const uint8_t* data, size_t size, CaptureFrame& frame)
{
    const Kind kind = kindOf(pixelFormat);
    // The lowest bit of the OR is set when either side is odd.
    if (kind == Kind::LibraryPlanar420 && ((width | height) & 1)) {
        m_error = "subsampled picture of an odd size";
        return false;
    }
    if (kind == Kind::LibraryPlanar420) {
        // The library reads packed planes: a luma plane and two quarter planes (or one interleaved).
        if (bytesPerLine > 0 && bytesPerLine != width) {
            m_error = "padded planar rows";
            return false;
        }
        // A quarter-size U and V plane add half the luma size: 640 x 480 needs 460800 bytes.
        if (uint64_t(size) < uint64_t(width) * uint64_t(height) * 3 / 2) {
            m_error = "picture shorter than its planes";
            return false;
        }
    }
    // Created on first use and kept for later pictures; after a failure it stays null, so the next
    // picture tries again.
    if (!m_library) {
        m_library = v4lconvert_create_with_dev_ops(-1, nullptr, &noDeviceOps());
        if (!m_library) {
            m_error = "libv4lconvert unavailable";
            return false;
        }
    }
    v4l2_format source {};
    source.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    source.fmt.pix.width = uint32_t(width);
    source.fmt.pix.height = uint32_t(height);
    source.fmt.pix.pixelformat = pixelFormat;
    source.fmt.pix.field = V4L2_FIELD_NONE;
    source.fmt.pix.bytesperline = uint32_t(kind == Kind::Library ? 0 : (bytesPerLine > 0 ? bytesPerLine : width));
    source.fmt.pix.sizeimage = uint32_t(size);
    // Starting from a copy keeps the size and field equal, so only the pixel format and its layout
    // differ.
    v4l2_format target = source;
    target.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    target.fmt.pix.bytesperline = uint32_t(width) * 3;
    target.fmt.pix.sizeimage = uint32_t(width) * uint32_t(height) * 3;
    m_bgr.resize(size_t(target.fmt.pix.sizeimage));
    const int converted = v4lconvert_convert(m_library, &source, &target, const_cast<uint8_t*>(data),
        int(size > size_t(INT32_MAX) ? INT32_MAX : size), m_bgr.data(), int(m_bgr.size()));
    // Catches both the library's -1 and a short result, before the frame is touched.
    if (converted < int(m_bgr.size())) {
        const char* message = v4lconvert_get_error_message(m_library);
        // The text is copied into m_error so its trailing line ends can be cut off.
        m_error = message && *message ? message : "picture not decoded";
        while (!m_error.empty() && m_error.back() == '\n')
            m_error.pop_back();
        return false;
    }
    frame.width = width;
    frame.height = height;
    frame.rowBytes = width * 4;
    frame.pixels.resize(size_t(width) * size_t(height) * 4);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* out = frame.pixels.data() + size_t(height - 1 - y) * size_t(frame.rowBytes);
        convertRow(V4L2_PIX_FMT_BGR24, Kind::Rgb24, m_bgr.data() + size_t(y) * size_t(width) * 3, width, out);
    }
    return true;
}

} // namespace tapestry
