// V4L2 cameras against a scripted device behind the camera's calls on its device (formats, sizes,
// intervals, memory-mapped buffers filled with YUYV or MJPEG pictures the test makes): the modes
// read from the device, the format and rate a start asks for, the pictures converted to BGRA bottom
// row first, pictures that do not convert dropped, a device that goes away mid-capture, and the
// buffers and the node given back at every stop. Against the kernel's vivid driver where the
// machine has video device nodes.
#include "platform/host/capture/V4l2Camera.h"
#include "platform/host/capture/CameraDeviceManager.h"
#include "platform/host/capture/SyntheticCamera.h"
#include "platform/host/capture/V4l2FrameConverter.h"
#include "runtime/netstream/CameraInstance.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <jpeglib.h>
#include <linux/videodev2.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <thread>

namespace tapestry {
namespace {

// One frame size a format offers. Its intervals are (numerator, denominator) pairs in seconds per
// frame, so { 1, 15 } means 15 frames a second.
struct ScriptedSize {
    uint32_t width;
    uint32_t height;
    std::vector<std::pair<uint32_t, uint32_t>> intervals;
};

// With `stepwise` set, the size enumeration answers from `range` and ignores `sizes`. The interval
// lookup reads `sizes` alone, so a ranged format with an empty list reports no intervals.
struct ScriptedFormat {
    uint32_t pixelFormat;
    std::vector<ScriptedSize> sizes;
    // A range of sizes instead of the list (min, max, step), when set.
    bool stepwise = false;
    // The kernel's field order is minimum, maximum and step of the width, then the same three of
    // the height.
    v4l2_frmsize_stepwise range {};
};

// One device node: what it answers and what was asked of it.
struct ScriptedDevice {
    std::string card;
    // Reported both as the capabilities of the whole device and as those of this node.
    uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    std::vector<ScriptedFormat> formats;
    // Extra bytes at the end of every row of an uncompressed picture.
    uint32_t rowPadding = 0;
    // The ioctl number to refuse with EINVAL, on each call until the test changes it. Zero refuses
    // none of the requests handled here.
    unsigned long failRequest = 0;
    bool hasAutoFocus = false;
    // The value last written to the autofocus control; a test sees 1 here once a start has
    // switched autofocus on.
    int32_t autoFocus = 0;

    int opens = 0;
    int closes = 0;
    // Counts the munmap calls made through the whole io object, because munmap is not told which
    // node a mapping belongs to.
    int unmaps = 0;
    bool streaming = false;
    v4l2_pix_format format {};
    v4l2_fract interval {};
    // The buffer count of the latest VIDIOC_REQBUFS. It is back at 0 once the buffers have been
    // released.
    uint32_t requested = 0;
    std::vector<unsigned long> calls;
    // One block per buffer. mmap hands out pointers straight into these vectors, so a new
    // VIDIOC_REQBUFS, which replaces them, ends the life of earlier mappings.
    std::vector<std::vector<uint8_t>> memory;
    // Indexes of the buffers the device currently holds, oldest first. They are filled in this
    // order.
    std::deque<uint32_t> queued;
    // Pictures waiting for a queued buffer. A picture pushed while no buffer is queued stays here
    // until one is.
    std::deque<std::vector<uint8_t>> pending;
    bool gone = false;
};

// Plays the kernel's part for any number of nodes. The test thread scripts it while a capture
// thread waits in it, so one mutex guards the descriptors and device state its methods touch, and
// one condition variable wakes the waiter on a new picture, a requeued buffer or an unplug.
class ScriptedV4l2Io final : public V4l2Io {
public:
    // Returns the device so that the test can script it and read it back. No lock is taken, so
    // nodes have to be added before another thread uses this object. Adding a path again replaces
    // the node for later opens, while descriptors already open keep the old device.
    std::shared_ptr<ScriptedDevice> add(const std::string& path)
    {
        auto device = std::make_shared<ScriptedDevice>();
        m_nodes[path] = device;
        return device;
    }
    // A picture the device fills its next queued buffer with.
    void push(ScriptedDevice& device, std::vector<uint8_t> picture)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        device.pending.push_back(std::move(picture));
        m_changed.notify_all();
    }
    // Wakes a waiting capture at once instead of leaving it to its timeout. Only the wait and
    // VIDIOC_DQBUF look at `gone`; the other requests still answer, so a stop can go through its
    // whole clean-up.
    void unplug(ScriptedDevice& device)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        device.gone = true;
        m_changed.notify_all();
    }
    // Zero means that each successful open has been matched by a close.
    int openFds()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return int(m_open.size());
    }

    int open(const std::string& path) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_nodes.find(path);
        if (found == m_nodes.end()) {
            errno = ENOENT;
            return -1;
        }
        ++found->second->opens;
        // Descriptor numbers are never reused, so a call with one that was closed earlier finds no
        // entry and fails with EBADF instead of reaching another device.
        m_open[m_nextFd] = found->second;
        return m_nextFd++;
    }
    int close(int fd) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_open.find(fd);
        if (found == m_open.end()) {
            errno = EBADF;
            return -1;
        }
        ++found->second->closes;
        m_open.erase(found);
        return 0;
    }
    void* mmap(size_t length, int fd, int64_t offset) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ScriptedDevice* device = deviceOf(fd);
        // Undoes the offset VIDIOC_QUERYBUF gave out: 8192 / 4096 is buffer 2. The offset is a
        // token and not a position, since a 640 x 480 YUYV buffer is far longer than the 4096
        // bytes between two offsets.
        const size_t index = size_t(offset / kPage);
        // The length has to be exactly the one VIDIOC_QUERYBUF reported; a mapping of any other
        // size fails.
        if (!device || index >= device->memory.size() || device->memory[index].size() != length)
            return MAP_FAILED;
        return device->memory[index].data();
    }
    // Only counts. The memory belongs to the device's vectors and stays until the next
    // VIDIOC_REQBUFS. With neither descriptor nor path to go by, the count goes up on every node.
    int munmap(void*, size_t) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto& entry : m_nodes)
            ++entry.second->unmaps;
        return 0;
    }
    // Returns 1 when a picture can be dequeued, 0 on a timeout and -1 with errno set on failure.
    // The wait releases the mutex, which lets push, unplug and VIDIOC_QBUF in from other threads.
    int waitForFrame(int fd, int32_t timeoutMs) override
    {
        std::unique_lock<std::mutex> held(m_lock);
        ScriptedDevice* device = deviceOf(fd);
        if (!device) {
            errno = EBADF;
            return -1;
        }
        m_changed.wait_for(held, std::chrono::milliseconds(timeoutMs),
            [device] { return device->gone || (!device->pending.empty() && !device->queued.empty()); });
        // Tested before the pictures, so a device that has gone fails even if pictures are still
        // pending.
        if (device->gone) {
            errno = ENODEV;
            return -1;
        }
        return device->pending.empty() || device->queued.empty() ? 0 : 1;
    }
    int ioctl(int fd, unsigned long request, void* argument) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ScriptedDevice* device = deviceOf(fd);
        if (!device) {
            errno = EBADF;
            return -1;
        }
        // Recorded before the scripted failure is looked at, so refused requests are in the list
        // too.
        device->calls.push_back(request);
        if (request == device->failRequest) {
            errno = EINVAL;
            return -1;
        }
        switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* capability = static_cast<v4l2_capability*>(argument);
            // Clears the driver name as well, and gives the card name a zeroed field. A name
            // longer than that field is cut by snprintf, which still ends it with a null.
            std::memset(capability, 0, sizeof(*capability));
            std::snprintf(
                reinterpret_cast<char*>(capability->card), sizeof(capability->card), "%s", device->card.c_str());
            // V4L2_CAP_DEVICE_CAPS tells the caller that `device_caps` is filled in and describes
            // this very node.
            capability->capabilities = device->caps | V4L2_CAP_DEVICE_CAPS;
            capability->device_caps = device->caps;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* description = static_cast<v4l2_fmtdesc*>(argument);
            // EINVAL for an index past the end is how V4L2 ends an enumeration, so a caller counts
            // up from 0 until it gets this answer.
            if (description->index >= device->formats.size())
                return invalid();
            description->pixelformat = device->formats[description->index].pixelFormat;
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* size = static_cast<v4l2_frmsizeenum*>(argument);
            const ScriptedFormat* format = formatOf(*device, size->pixel_format);
            if (!format)
                return invalid();
            if (format->stepwise) {
                // A range is a single entry; index 1 already ends the enumeration.
                if (size->index != 0)
                    return invalid();
                size->type = V4L2_FRMSIZE_TYPE_STEPWISE;
                size->stepwise = format->range;
                return 0;
            }
            if (size->index >= format->sizes.size())
                return invalid();
            size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            size->discrete.width = format->sizes[size->index].width;
            size->discrete.height = format->sizes[size->index].height;
            return 0;
        }
        case VIDIOC_ENUM_FRAMEINTERVALS: {
            auto* entry = static_cast<v4l2_frmivalenum*>(argument);
            const ScriptedSize* size = sizeOf(*device, entry->pixel_format, entry->width, entry->height);
            // An unknown size and the end of the list look the same to the caller: both give
            // EINVAL.
            if (!size || entry->index >= size->intervals.size())
                return invalid();
            entry->type = V4L2_FRMIVAL_TYPE_DISCRETE;
            entry->discrete.numerator = size->intervals[entry->index].first;
            entry->discrete.denominator = size->intervals[entry->index].second;
            return 0;
        }
        case VIDIOC_S_FMT: {
            // Like a real driver, this changes an unsuitable request instead of refusing it, so
            // the caller has to read back what it was given.
            auto* format = static_cast<v4l2_format*>(argument);
            v4l2_pix_format& pix = format->fmt.pix;
            // A size the device does not have: its first one.
            if (!sizeOf(*device, pix.pixelformat, pix.width, pix.height)) {
                pix.pixelformat = device->formats[0].pixelFormat;
                pix.width = device->formats[0].sizes[0].width;
                pix.height = device->formats[0].sizes[0].height;
            }
            const bool compressed = pix.pixelformat == V4L2_PIX_FMT_MJPEG;
            // At 640 x 480 with 24 bytes of padding a row takes 640 * 2 + 24 = 1304 bytes and the
            // picture 1304 * 480 = 625920. MJPEG has no rows, so its line length is 0 and its size
            // is just an upper bound for one compressed picture.
            pix.bytesperline = compressed ? 0 : pix.width * 2 + device->rowPadding;
            pix.sizeimage = compressed ? pix.width * pix.height * 2 : pix.bytesperline * pix.height;
            pix.field = V4L2_FIELD_NONE;
            // VIDIOC_REQBUFS takes the buffer size from this, so the format has to be set before
            // buffers are requested.
            device->format = pix;
            return 0;
        }
        case VIDIOC_G_PARM: {
            auto* parameters = static_cast<v4l2_streamparm*>(argument);
            // The flag says that the frame interval can be set, which is what a caller checks
            // before it uses VIDIOC_S_PARM.
            parameters->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
            parameters->parm.capture.timeperframe = device->interval;
            return 0;
        }
        case VIDIOC_QUERYCTRL:
            // Autofocus is the one control a scripted device can have; a query for another id, or
            // on a device without it, gets EINVAL.
            if (!device->hasAutoFocus || static_cast<v4l2_queryctrl*>(argument)->id != V4L2_CID_FOCUS_AUTO)
                return invalid();
            return 0;
        case VIDIOC_S_CTRL:
            if (static_cast<v4l2_control*>(argument)->id != V4L2_CID_FOCUS_AUTO)
                return invalid();
            device->autoFocus = static_cast<v4l2_control*>(argument)->value;
            return 0;
        case VIDIOC_S_PARM:
            // Stored as given, without rounding to a listed interval, so a test sees the exact
            // fraction the start asked for.
            device->interval = static_cast<v4l2_streamparm*>(argument)->parm.capture.timeperframe;
            return 0;
        case VIDIOC_REQBUFS: {
            auto* request = static_cast<v4l2_requestbuffers*>(argument);
            device->requested = request->count;
            // Grants the full count. A count of 0 leaves no blocks at all, which is how buffers
            // are given back.
            device->memory.assign(request->count, std::vector<uint8_t>(device->format.sizeimage));
            // The old indexes refer to blocks that have just been replaced.
            device->queued.clear();
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* buffer = static_cast<v4l2_buffer*>(argument);
            if (buffer->index >= device->memory.size())
                return invalid();
            buffer->length = uint32_t(device->memory[buffer->index].size());
            // The caller passes this to mmap, which divides it by kPage to find the buffer again.
            buffer->m.offset = buffer->index * kPage;
            return 0;
        }
        case VIDIOC_QBUF:
            device->queued.push_back(static_cast<v4l2_buffer*>(argument)->index);
            // A picture may already be pending with no buffer to go into; this one makes it
            // deliverable, so the waiter has to look again.
            m_changed.notify_all();
            return 0;
        case VIDIOC_DQBUF: {
            if (device->gone) {
                errno = ENODEV;
                return -1;
            }
            // Never blocks: with no picture or no buffer it answers EAGAIN, and the waiting is
            // left to waitForFrame.
            if (device->pending.empty() || device->queued.empty()) {
                errno = EAGAIN;
                return -1;
            }
            auto* buffer = static_cast<v4l2_buffer*>(argument);
            // The oldest queued buffer takes the oldest pending picture. From here on the index is
            // the caller's until it queues the buffer again.
            buffer->index = device->queued.front();
            device->queued.pop_front();
            std::vector<uint8_t>& memory = device->memory[buffer->index];
            const std::vector<uint8_t>& picture = device->pending.front();
            // A picture longer than the buffer is cut. A shorter one leaves old bytes behind it,
            // so only the first `bytesused` bytes count: 4 for the four-byte broken JPEG.
            const size_t used = std::min(picture.size(), memory.size());
            std::memcpy(memory.data(), picture.data(), used);
            buffer->bytesused = uint32_t(used);
            device->pending.pop_front();
            return 0;
        }
        case VIDIOC_STREAMON:
            device->streaming = true;
            return 0;
        case VIDIOC_STREAMOFF:
            device->streaming = false;
            // Stopping the stream takes all buffers out of the device's queue, as V4L2 defines it.
            // Pending pictures stay.
            device->queued.clear();
            return 0;
        default:
            return invalid();
        }
    }

    // The distance between the mmap offsets of two neighbouring buffers, used by VIDIOC_QUERYBUF
    // and undone in mmap.
    static constexpr int64_t kPage = 4096;

private:
    static int invalid()
    {
        errno = EINVAL;
        return -1;
    }
    // The caller holds m_lock. Null means that the descriptor is not open. The pointer stays good
    // during a wait because the device is also owned by the maps.
    ScriptedDevice* deviceOf(int fd)
    {
        auto found = m_open.find(fd);
        return found == m_open.end() ? nullptr : found->second.get();
    }
    static const ScriptedFormat* formatOf(const ScriptedDevice& device, uint32_t pixelFormat)
    {
        for (const ScriptedFormat& format : device.formats) {
            if (format.pixelFormat == pixelFormat)
                return &format;
        }
        return nullptr;
    }
    // Finds exact matches only. Null covers both an unknown format and a size that the format does
    // not list.
    static const ScriptedSize* sizeOf(
        const ScriptedDevice& device, uint32_t pixelFormat, uint32_t width, uint32_t height)
    {
        const ScriptedFormat* format = formatOf(device, pixelFormat);
        if (!format)
            return nullptr;
        for (const ScriptedSize& size : format->sizes) {
            if (size.width == width && size.height == height)
                return &size;
        }
        return nullptr;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<std::string, std::shared_ptr<ScriptedDevice>> m_nodes;
    std::map<int, std::shared_ptr<ScriptedDevice>> m_open;
    int m_nextFd = 40;
};

// The luma of a test picture's pixel.
uint8_t lumaAt(uint32_t x, uint32_t y) { return uint8_t(16 + (2 * y) % 200 + x % 8); }

// A YUYV picture of lumaAt whose chroma pairs are (u, v), with `padding` spare bytes a row.
std::vector<uint8_t> yuyvPicture(uint32_t width, uint32_t height, uint8_t u, uint8_t v, uint32_t padding)
{
    std::vector<uint8_t> picture;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; x += 2) {
            // Two pixels share one chroma pair, stored as Y0 U Y1 V. The width has to be even, or
            // the last pair would add a pixel beyond the row. Luma runs from 16 to 16 + 198 + 7 =
            // 221, which stays inside the limited range.
            picture.push_back(lumaAt(x, y));
            picture.push_back(u);
            picture.push_back(lumaAt(x + 1, y));
            picture.push_back(v);
        }
        // The filler differs from the picture's bytes around it, so a converter that ignored the
        // row length would drift further off with each row and miss the expected colours.
        picture.insert(picture.end(), padding, 0xEE);
    }
    return picture;
}

// BT.601 limited range, in floating point: the reference the fixed-point conversion is held to.
void referenceBgr(double y, double u, double v, double out[3])
{
    // Stretches luma 16..235 to 0..255, as 255 / 219 is about 1.164383. For y 16, u 90, v 240 this
    // is 0, red becomes 1.596027 * 112 = 178.8, and green and blue fall below zero and are clamped
    // to 0.
    const double c = 1.164383 * (y - 16);
    // The output is in B, G, R order, so red goes to index 2.
    out[2] = c + 1.596027 * (v - 128);
    out[1] = c - 0.391762 * (u - 128) - 0.812968 * (v - 128);
    out[0] = c + 2.017232 * (u - 128);
    for (int i = 0; i < 3; ++i)
        out[i] = out[i] < 0 ? 0 : (out[i] > 255 ? 255 : out[i]);
}

// A baseline JPEG (4:2:2, as cameras send) whose top half is red and bottom half blue.
std::vector<uint8_t> jpegPicture(uint32_t width, uint32_t height)
{
    jpeg_compress_struct compress {};
    jpeg_error_mgr errors {};
    // The compressor keeps a pointer to `errors`, which therefore has to live as long as it does.
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    // With a null pointer and size 0 the library allocates the output itself and grows it as
    // needed; the memory is the caller's to free.
    jpeg_mem_dest(&compress, &bytes, &size);
    compress.image_width = width;
    compress.image_height = height;
    compress.input_components = 3;
    compress.in_color_space = JCS_RGB;
    // Needs the input colour space set above, and resets the sampling factors, so the 4:2:2 choice
    // has to come after it.
    jpeg_set_defaults(&compress);
    jpeg_set_quality(&compress, 90, TRUE);
    // Luma at twice the horizontal resolution of chroma and the same vertical resolution is 4:2:2;
    // the default would halve the chroma rows as well.
    compress.comp_info[0].h_samp_factor = 2;
    compress.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&compress, TRUE);
    std::vector<uint8_t> row(size_t(width) * 3);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const bool top = y < height / 2;
            row[x * 3] = top ? 230 : 20;
            row[x * 3 + 1] = 20;
            row[x * 3 + 2] = top ? 20 : 230;
        }
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&compress, rows, 1);
    }
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);
    // The pointer and size are final only after jpeg_finish_compress. Destroying the compressor
    // does not free this block, hence the copy and the free.
    std::vector<uint8_t> picture(bytes, bytes + size);
    free(bytes);
    return picture;
}

// What a source hands on, for the test thread to wait for.
struct Received {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<CaptureFrame> frames;
    // The sink holds a pointer to this object, so the source has to be stopped before the object
    // goes out of scope.
    CaptureSource::FrameSink sink()
    {
        return [this](CaptureFrame&& frame) {
            std::lock_guard<std::mutex> guard(lock);
            frames.push_back(std::move(frame));
            arrived.notify_all();
        };
    }
    // True once at least `count` frames have come in. Gives up after ten seconds, so a capture
    // that hangs fails the test instead of blocking the run.
    bool waitFor(size_t count)
    {
        std::unique_lock<std::mutex> held(lock);
        return arrived.wait_for(held, std::chrono::seconds(10), [&] { return frames.size() >= count; });
    }
};

// Gives each test a fresh io object with one webcam at /dev/video0 and a node at /dev/video1 that
// is not a camera. Tests change `camera` before a start and read back what the source did to it.
class V4l2Cameras : public ::testing::Test {
protected:
    void SetUp() override
    {
        camera = io->add("/dev/video0");
        camera->card = "Scripted Webcam";
        camera->formats = {
            { V4L2_PIX_FMT_YUYV, { { 640, 480, { { 1, 30 }, { 1, 15 } } }, { 320, 240, { { 1, 30 } } } } },
            { V4L2_PIX_FMT_H264, { { 1920, 1080, { { 1, 30 } } } } },
            { V4L2_PIX_FMT_MJPEG, { { 1280, 720, { { 1, 30 } } }, { 640, 480, { { 1, 30 } } } } },
        };
        // The metadata node a webcam has beside its capture node.
        io->add("/dev/video1")->caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    }
    std::unique_ptr<V4l2CaptureSource> probe(const std::string& path = "/dev/video0")
    {
        return V4l2CaptureSource::probe(io, path);
    }
    size_t count(unsigned long request) const
    {
        return size_t(std::count(camera->calls.begin(), camera->calls.end(), request));
    }

    std::shared_ptr<ScriptedV4l2Io> io = std::make_shared<ScriptedV4l2Io>();
    std::shared_ptr<ScriptedDevice> camera;
};

TEST_F(V4l2Cameras, ModesComeFromTheDevicesFormatsSizesAndIntervals)
{
    auto stepper = io->add("/dev/video2");
    stepper->card = "Stepper";
    ScriptedFormat ranged { V4L2_PIX_FMT_UYVY, {} };
    ranged.stepwise = true;
    // Widths 16 to 1280 in steps of 16 and heights 16 to 720 in steps of 8.
    ranged.range = { 16, 1280, 16, 16, 720, 8 };
    stepper->formats = { ranged };
    auto sources = listV4l2Sources(io, { "/dev/video0", "/dev/video1", "/dev/video2", "/dev/video9" });
    // The metadata node and the missing node are no cameras; every node opened was closed again.
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(io->openFds(), 0);
    auto* webcam = static_cast<V4l2CaptureSource*>(sources[0].get());
    EXPECT_EQ(webcam->name(), "Scripted Webcam");
    EXPECT_EQ(webcam->position(), CaptureSource::kUnknown);
    // H.264 is not a picture format here; the sizes of the others, largest first, each once.
    ASSERT_EQ(webcam->modes().size(), 4u);
    // The four modes are two YUYV and two MJPEG sizes. 640 x 480 is in both formats, so three
    // sizes are left.
    std::vector<std::pair<int32_t, int32_t>> sizes;
    for (const CaptureSource::Size& size : webcam->sizes())
        sizes.emplace_back(size.width, size.height);
    EXPECT_EQ(sizes, (std::vector<std::pair<int32_t, int32_t>> { { 1280, 720 }, { 640, 480 }, { 320, 240 } }));
    // The first mode is the webcam's first listed one, 640 x 480 YUYV, with its 1/30 and 1/15
    // intervals in the device's order.
    EXPECT_EQ(webcam->modes()[0].intervals.size(), 2u);
    EXPECT_EQ(webcam->modes()[0].intervals[1].denominator, 15u);
    // 640 x 480 is captured as YUYV (no decoding), 1280 x 720 only as MJPEG, and a size the device
    // lacks as the nearest one.
    EXPECT_EQ(webcam->chooseMode(640, 480)->pixelFormat, uint32_t(V4L2_PIX_FMT_YUYV));
    EXPECT_EQ(webcam->chooseMode(1280, 720)->pixelFormat, uint32_t(V4L2_PIX_FMT_MJPEG));
    EXPECT_EQ(webcam->chooseMode(300, 220)->width, 320);
    // A range of sizes offers its largest and the common sizes that lie on its steps.
    sizes.clear();
    for (const CaptureSource::Size& size : sources[1]->sizes())
        sizes.emplace_back(size.width, size.height);
    // 160 x 120 is offered because (160 - 16) / 16 = 9 and (120 - 16) / 8 = 13 are whole steps,
    // and 1280 x 720 because it is the upper end of the range.
    EXPECT_EQ(
        sizes, (std::vector<std::pair<int32_t, int32_t>> { { 1280, 720 }, { 640, 480 }, { 320, 240 }, { 160, 120 } }));
}

TEST(V4l2DeviceNodes, AreListedInTheOrderOfTheirNumbers)
{
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "v4l2-nodes";
    // Files left by an earlier run would otherwise show up in the list.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Sorted as text, video10 would come before video2, so these names tell a numeric order from
    // an alphabetical one. "videoX" and "video" have no number and the last kinds have another
    // prefix, so none of them may be listed. Plain files are enough here.
    for (const char* name : { "video10", "video2", "video0", "videoX", "vbi0", "video", "media0" })
        std::ofstream(folder / name).put('\n');
    std::vector<std::string> names;
    for (const std::string& path : v4l2DevicePaths(folder.string()))
        names.push_back(std::filesystem::path(path).filename().string());
    EXPECT_EQ(names, (std::vector<std::string> { "video0", "video2", "video10" }));
    EXPECT_TRUE(v4l2DevicePaths((folder / "missing").string()).empty());
    std::filesystem::remove_all(folder);
}

TEST_F(V4l2Cameras, TheyJoinTheDeviceListBesideTheSyntheticCamera)
{
    CameraDeviceManager manager([this] {
        std::vector<std::unique_ptr<CaptureSource>> sources = listV4l2Sources(io, { "/dev/video0", "/dev/video1" });
        sources.push_back(std::make_unique<SyntheticCameraSource>());
        return sources;
    });
    // Cameras are named by their place in the list. The metadata node takes no place, so the
    // synthetic camera is "1" and there is no "2".
    CoreCamera* webcam = manager.findByName("0");
    CoreCamera* synthetic = manager.findByName("1");
    ASSERT_NE(webcam, nullptr);
    ASSERT_NE(synthetic, nullptr);
    EXPECT_EQ(manager.findByName("2"), nullptr);
    EXPECT_EQ(manager.platformName(*webcam), "Scripted Webcam");
    EXPECT_EQ(manager.platformName(*synthetic), "Synthetic Camera");
}

TEST_F(V4l2Cameras, YuyvPicturesArriveAsBgraBottomRowFirstAtTheNearestRate)
{
    // Set before the start, because the device works out its row length when the format is set.
    camera->rowPadding = 24;
    camera->hasAutoFocus = true;
    auto source = probe();
    ASSERT_NE(source, nullptr);
    Received received;
    // Of the two rates at this size, 15 is 3 away from the requested 12 and 30 is 18 away.
    ASSERT_TRUE(source->start(640, 480, 12, received.sink()));
    EXPECT_EQ(camera->format.pixelformat, uint32_t(V4L2_PIX_FMT_YUYV));
    EXPECT_EQ(camera->format.width, 640u);
    // 12 fps lies nearest to the device's 1/15 s.
    EXPECT_EQ(camera->interval.numerator, 1u);
    EXPECT_EQ(camera->interval.denominator, 15u);
    EXPECT_EQ(camera->autoFocus, 1);
    EXPECT_EQ(camera->requested, V4l2CaptureSource::kBufferCount);
    EXPECT_TRUE(camera->streaming);
    // No picture has been pushed yet, so nothing can have been dequeued and all buffers must still
    // be with the device.
    EXPECT_EQ(camera->queued.size(), V4l2CaptureSource::kBufferCount);

    // More pictures than buffers: each buffer goes back to the device.
    for (int i = 0; i < 6; ++i)
        io->push(*camera, yuyvPicture(640, 480, 90, 240, 24));
    ASSERT_TRUE(received.waitFor(6));
    // Read without the lock: the six pushed pictures have all arrived, so the capture thread has
    // nothing more to append.
    const CaptureFrame& frame = received.frames[5];
    ASSERT_EQ(frame.width, 640);
    ASSERT_EQ(frame.height, 480);
    ASSERT_EQ(frame.rowBytes, 640 * 4);
    double worst = 0;
    // The samples cover the first and last row and column, both pixels of a chroma pair, and row
    // 100, where the luma pattern starts again.
    for (uint32_t y : { 0u, 1u, 100u, 479u }) {
        for (uint32_t x : { 0u, 1u, 5u, 639u }) {
            double want[3];
            referenceBgr(lumaAt(x, y), 90, 240, want);
            // Picture row y is the frame's row 479 - y.
            const uint8_t* got = frame.pixels.data() + (size_t(479 - y) * 640 + x) * 4;
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(double(got[c]) - want[c]));
            EXPECT_EQ(got[3], 0xFF);
        }
    }
    // One step of difference is allowed for the rounding of the fixed-point conversion.
    EXPECT_LE(worst, 1.0);
    EXPECT_EQ(source->framesDelivered(), 6);

    source->stop();
    EXPECT_FALSE(camera->streaming);
    // The fixture makes one start here, so the count is exactly one unmap per buffer.
    EXPECT_EQ(camera->unmaps, int(V4l2CaptureSource::kBufferCount));
    EXPECT_EQ(camera->requested, 0u);
    EXPECT_EQ(io->openFds(), 0);
    // Nothing arrives after the stop.
    io->push(*camera, yuyvPicture(640, 480, 128, 128, 24));
    // Gives a capture thread that had wrongly survived the stop time to deliver the picture just
    // pushed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard<std::mutex> guard(received.lock);
    EXPECT_EQ(received.frames.size(), 6u);
}

TEST_F(V4l2Cameras, MjpegPicturesAreDecodedAndBrokenOnesDropped)
{
    auto source = probe();
    ASSERT_NE(source, nullptr);
    Received received;
    ASSERT_TRUE(source->start(1280, 720, 30, received.sink()));
    EXPECT_EQ(source->capturingFormat(), uint32_t(V4L2_PIX_FMT_MJPEG));
    EXPECT_EQ(camera->interval.denominator, 30u);
    std::vector<uint8_t> picture = jpegPicture(1280, 720);
    std::vector<uint8_t> cut(picture.begin(), picture.begin() + long(picture.size() / 3));
    // Begins with JPEG's start marker, so a look at the first two bytes alone would not reject it.
    io->push(*camera, { 0xFF, 0xD8, 0x00, 0x13 });
    io->push(*camera, cut);
    io->push(*camera, picture);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Dropped pictures never reach the sink, so waiting on `received` could not tell when all
    // three have been dealt with. The two counters together can.
    while (source->framesDelivered() + source->framesDropped() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    source->stop();
    ASSERT_EQ(source->framesDelivered() + source->framesDropped(), 3);
    // The four bytes are no picture (the cut one may be decoded with its missing rows grey).
    EXPECT_GE(source->framesDropped(), 1);
    // The source is stopped, so the frames can be read without the lock.
    ASSERT_GE(received.frames.size(), 1u);
    // Pictures are taken in the order they were pushed, so the whole one is the last to arrive.
    const CaptureFrame& frame = received.frames.back();
    ASSERT_EQ(frame.width, 1280);
    ASSERT_EQ(frame.height, 720);
    // The bottom half (the frame's first rows) blue, the top half red, within JPEG's error.
    const uint8_t* bottom = frame.pixels.data() + (size_t(100) * 1280 + 600) * 4;
    const uint8_t* top = frame.pixels.data() + (size_t(600) * 1280 + 600) * 4;
    EXPECT_NEAR(bottom[0], 230, 12);
    EXPECT_NEAR(bottom[2], 20, 12);
    EXPECT_NEAR(top[0], 20, 12);
    EXPECT_NEAR(top[2], 230, 12);
    EXPECT_EQ(top[3], 0xFF);
    EXPECT_EQ(io->openFds(), 0);
}

TEST_F(V4l2Cameras, AFailedStartAndADeviceThatGoesGiveEverythingBack)
{
    auto source = probe();
    ASSERT_NE(source, nullptr);
    Received received;
    // The failure comes before any buffer is mapped, so the node has to be closed and nothing
    // unmapped.
    camera->failRequest = VIDIOC_REQBUFS;
    EXPECT_FALSE(source->start(320, 240, 30, received.sink()));
    EXPECT_EQ(io->openFds(), 0);
    EXPECT_EQ(camera->unmaps, 0);
    // This request comes last in a start, when all buffers are mapped already, so the failed start
    // has to unmap each one.
    camera->failRequest = VIDIOC_STREAMON;
    EXPECT_FALSE(source->start(320, 240, 30, received.sink()));
    EXPECT_EQ(io->openFds(), 0);
    EXPECT_EQ(camera->unmaps, int(V4l2CaptureSource::kBufferCount));

    camera->failRequest = 0;
    // The counter adds up over starts and still holds the unmaps of the failed one.
    camera->unmaps = 0;
    ASSERT_TRUE(source->start(320, 240, 30, received.sink()));
    io->push(*camera, yuyvPicture(320, 240, 128, 128, 0));
    ASSERT_TRUE(received.waitFor(1));
    // Unplugged while capturing: the capture thread ends by itself; the stop still gives back the
    // buffers and the node.
    io->unplug(*camera);
    // Leaves the capture thread time to notice the loss, so that the stop meets a thread that has
    // already finished.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    source->stop();
    EXPECT_EQ(camera->unmaps, int(V4l2CaptureSource::kBufferCount));
    EXPECT_EQ(io->openFds(), 0);
    EXPECT_EQ(received.frames.size(), 1u);
}

// Through the platform camera and a player's camera object: the device's picture, cut to the
// camera's 160 x 120 buffers at its centre.
TEST_F(V4l2Cameras, CameraCaptureThreadFramesReachACameraObject)
{
    HostCamera device(probe(), nullptr, "0");
    // Set before capture begins, since the mode decides the size the device is opened with, as the
    // width check below shows.
    device.core().setMode(320, 240, 30, true);
    CameraInstance instance(device.core(), false, nullptr, nullptr);
    struct Display final : CameraDisplaySink {
        bool showCameraFrame(const uint8_t* pixels, int32_t width, int32_t height, const MediaMessage*) override
        {
            // Copied so that the pixels can be checked after this call has returned.
            shown.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
            shownWidth = width;
            return true;
        }
        std::vector<uint8_t> shown;
        int32_t shownWidth = 0;
    } display;
    instance.attachDisplay(&display);
    instance.pump();
    ASSERT_TRUE(device.capturing());
    EXPECT_EQ(camera->format.width, 320u);
    io->push(*camera, yuyvPicture(320, 240, 128, 128, 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Capture runs on another thread, so the first pumps may find no picture yet. The deadline
    // keeps a lost picture from looping forever.
    while (display.shown.empty() && std::chrono::steady_clock::now() < deadline) {
        instance.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(display.shownWidth, 320);
    // Grey (no chroma): the frame's last row holds the picture's top row (luma 16 + x % 8).
    const uint8_t* last = display.shown.data() + size_t(239) * 320 * 4;
    EXPECT_EQ(last[0], 0);
    // Pixel 7 has luma 23, which is 7 above black: (298 * 7 + 128) >> 8 = 2214 >> 8 = 8. The
    // factor 298 / 256 is the fixed-point form of 1.164.
    EXPECT_EQ(last[4 * 7], uint8_t((298 * 7 + 128) >> 8));
    // `display` goes out of scope before `instance`, so it has to be detached first. Detaching the
    // only display also ends the capture and closes the node.
    instance.detachDisplay(&display);
    EXPECT_FALSE(device.capturing());
    EXPECT_EQ(io->openFds(), 0);
}

TEST(V4l2FrameConversion, EachFormatGivesBgraBottomRowFirstAndShortPicturesAreRefused)
{
    struct Case {
        const char* name;
        uint32_t format;
        int32_t width;
        int32_t height;
        // Zero means rows without padding. In "rgb24 rows" a length of 4 skips one spare byte
        // after each three-byte pixel, so the last row is 4, 5, 6 and the blue byte 6. "rows too
        // short" gives 5 where two pixels need 6.
        int32_t bytesPerLine;
        std::vector<uint8_t> bytes;
        // The refused cases each isolate a cause: "short yuyv" has 8 of 16 bytes and "short nv12"
        // 5 of 4 + 2, while "odd nv12" and "too wide" carry plenty of bytes and fail on their
        // width alone.
        bool converts;
        // The frame's first pixel (picture's last row) as B, G, R.
        uint8_t blue, green, red;
    };
    // "uyvy red" has luma 81, u 90 and v 240: 1.164 * 65 + 1.596 * 112 is about 254 for red, and
    // green and blue land just below 0. "nv12 grey" gives 1.164 * 110, about 128. The "odd width"
    // row carries a full second pair for its third pixel.
    const std::vector<Case> cases = {
        { "yuyv white", V4L2_PIX_FMT_YUYV, 2, 1, 0, { 235, 128, 235, 128 }, true, 255, 255, 255 },
        { "uyvy red", V4L2_PIX_FMT_UYVY, 2, 1, 0, { 90, 81, 240, 81 }, true, 0, 0, 255 },
        { "yvyu black", V4L2_PIX_FMT_YVYU, 2, 1, 0, { 16, 128, 16, 128 }, true, 0, 0, 0 },
        { "odd width", V4L2_PIX_FMT_YUYV, 3, 1, 0, { 16, 128, 16, 128, 235, 128, 235, 128 }, true, 0, 0, 0 },
        { "rgb24 rows", V4L2_PIX_FMT_RGB24, 1, 2, 4, { 1, 2, 3, 0, 4, 5, 6, 0 }, true, 6, 5, 4 },
        { "bgr24", V4L2_PIX_FMT_BGR24, 1, 1, 0, { 7, 8, 9 }, true, 7, 8, 9 },
        { "xbgr32", V4L2_PIX_FMT_XBGR32, 1, 1, 0, { 7, 8, 9, 0 }, true, 7, 8, 9 },
        { "grey", V4L2_PIX_FMT_GREY, 2, 1, 0, { 77, 78 }, true, 77, 77, 77 },
        { "nv12 grey", V4L2_PIX_FMT_NV12, 2, 2, 0, { 126, 126, 126, 126, 128, 128 }, true, 128, 128, 128 },
        { "short yuyv", V4L2_PIX_FMT_YUYV, 4, 2, 0, { 16, 128, 16, 128, 16, 128, 16, 128 }, false, 0, 0, 0 },
        { "rows too short", V4L2_PIX_FMT_RGB24, 2, 1, 5, { 1, 2, 3, 4, 5, 6 }, false, 0, 0, 0 },
        { "short nv12", V4L2_PIX_FMT_NV12, 2, 2, 0, { 1, 2, 3, 4, 5 }, false, 0, 0, 0 },
        { "odd nv12", V4L2_PIX_FMT_NV12, 3, 2, 0, std::vector<uint8_t>(64, 128), false, 0, 0, 0 },
        { "not a jpeg", V4L2_PIX_FMT_MJPEG, 16, 16, 0, std::vector<uint8_t>(300, 0x41), false, 0, 0, 0 },
        { "bayer", V4L2_PIX_FMT_SRGGB8, 4, 2, 0, std::vector<uint8_t>(8, 9), false, 0, 0, 0 },
        { "h264", V4L2_PIX_FMT_H264, 2, 2, 0, std::vector<uint8_t>(64, 0), false, 0, 0, 0 },
        { "zero size", V4L2_PIX_FMT_GREY, 0, 1, 0, { 1 }, false, 0, 0, 0 },
        { "too wide", V4L2_PIX_FMT_GREY, 9000, 1, 0, std::vector<uint8_t>(9000, 1), false, 0, 0, 0 },
    };
    // Shared by all cases, so anything it keeps from one format or size must not show in the next
    // result.
    V4l2FrameConverter converter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureFrame frame;
        // An impossible width as a marker: a refused picture has to leave the frame untouched, so
        // the marker must still be there afterwards.
        frame.width = -7;
        const bool converted
            = converter.convert(c.format, c.width, c.height, c.bytesPerLine, c.bytes.data(), c.bytes.size(), frame);
        ASSERT_EQ(converted, c.converts);
        if (!converted) {
            EXPECT_FALSE(converter.error().empty());
            EXPECT_EQ(frame.width, -7);
            continue;
        }
        ASSERT_EQ(frame.width, c.width);
        ASSERT_EQ(frame.rowBytes, c.width * 4);
        ASSERT_EQ(frame.pixels.size(), size_t(c.width) * size_t(c.height) * 4);
        // Two steps of tolerance cover rounding, as the expected values are whole numbers written
        // by hand.
        EXPECT_NEAR(frame.pixels[0], c.blue, 2);
        EXPECT_NEAR(frame.pixels[1], c.green, 2);
        EXPECT_NEAR(frame.pixels[2], c.red, 2);
        EXPECT_EQ(frame.pixels[3], 0xFF);
    }
}

// The kernel's virtual test driver, where this machine has video device nodes.
TEST(V4l2Vivid, ADeviceOfTheVirtualDriverCaptures)
{
    const std::vector<std::string> paths = v4l2DevicePaths();
    if (paths.empty())
        GTEST_SKIP() << "no /dev/video* on this machine: the vivid capture test did not run";
    std::shared_ptr<V4l2Io> io = systemV4l2Io();
    std::string vivid;
    for (const std::string& path : paths) {
        // A node may exist and still refuse to open, for want of permission for example; it is
        // passed over.
        const int fd = io->open(path);
        if (fd < 0)
            continue;
        v4l2_capability capability {};
        // The test for an empty `vivid` makes the first matching node win, while the loop goes on
        // and closes each node it opened.
        if (io->ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0
            && std::strcmp(reinterpret_cast<const char*>(capability.driver), "vivid") == 0 && vivid.empty())
            vivid = path;
        io->close(fd);
    }
    if (vivid.empty())
        GTEST_SKIP() << "no vivid device among " << paths.size() << " video nodes: the vivid capture test did not run";
    auto source = V4l2CaptureSource::probe(io, vivid);
    ASSERT_NE(source, nullptr);
    ASSERT_FALSE(source->sizes().empty());
    Received received;
    // The driver may settle on another size, so the checks below ask only for a frame that is
    // consistent in itself.
    ASSERT_TRUE(source->start(640, 480, 30, received.sink()));
    // Does not end the test when it fails, so the stop below still runs before `received` goes
    // away.
    EXPECT_TRUE(received.waitFor(3));
    source->stop();
    ASSERT_GE(received.frames.size(), 1u);
    EXPECT_GT(received.frames[0].width, 0);
    // Rows follow each other without gaps, and the pixel block holds exactly the frame.
    EXPECT_EQ(
        size_t(received.frames[0].rowBytes) * size_t(received.frames[0].height), received.frames[0].pixels.size());
}

} // namespace
} // namespace tapestry
