/*
 * Captures from Linux video devices through the V4l2Io interface, which keeps the device calls
 * replaceable. probe opens a device briefly to read its name and the modes that V4l2FrameConverter
 * can convert; start opens it again, settles format and rate, maps and queues the buffers, and
 * launches captureLoop. That thread takes filled buffers, converts them, gives them back and
 * passes the pictures to the sink. stop joins the thread before release undoes the setup, because
 * the loop uses the descriptor, the buffers and the sink without a lock.
 */
#include "platform/host/capture/V4l2Camera.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

namespace tapestry {

namespace {

// Passes the calls to libv4l2, whose wrappers have to be used together on a descriptor. Opening
// with O_NONBLOCK makes taking a buffer fail with EAGAIN when none is ready, which captureLoop
// relies on.
class LibV4l2Io final : public V4l2Io {
public:
    int open(const std::string& path) override { return v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); }
    int close(int fd) override { return v4l2_close(fd); }
    int ioctl(int fd, unsigned long request, void* argument) override { return v4l2_ioctl(fd, request, argument); }
    void* mmap(size_t length, int fd, int64_t offset) override
    {
        return v4l2_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    }
    int munmap(void* address, size_t length) override { return v4l2_munmap(address, length); }
    // Gives 1 when a frame can be taken, 0 on a time-out, and -1 with errno set on failure.
    int waitForFrame(int fd, int32_t timeoutMs) override
    {
        pollfd watched { fd, POLLIN, 0 };
        const int ready = ::poll(&watched, 1, timeoutMs);
        if (ready <= 0)
            return ready;
        if (watched.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            // poll itself succeeded here and left errno as it was. Setting it keeps a stale EINTR
            // from making captureLoop retry a device that is gone.
            errno = ENODEV;
            return -1;
        }
        return 1;
    }
};

// An ioctl that a signal interrupted is made again.
int call(V4l2Io& io, int fd, unsigned long request, void* argument)
{
    int result;
    do {
        result = io.ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

// Used for the sizes a device lists and for the one it settles on. The limit also keeps the later
// casts to int32_t in range.
bool saneSize(uint32_t width, uint32_t height)
{
    return width > 0 && height > 0 && width <= uint32_t(V4l2FrameConverter::kMaxSide)
        && height <= uint32_t(V4l2FrameConverter::kMaxSide);
}

// The common sizes a device with a range of sizes is offered at, with its largest.
constexpr struct {
    uint32_t width;
    uint32_t height;
} kRangeSizes[] = { { 1920, 1080 }, { 1280, 720 }, { 640, 480 }, { 320, 240 }, { 160, 120 } };

std::vector<V4l2Mode::Interval> readIntervals(V4l2Io& io, int fd, uint32_t format, uint32_t width, uint32_t height)
{
    std::vector<V4l2Mode::Interval> intervals;
    // The index is bounded so that a driver that never reports the end of its list cannot keep the
    // loop going. An empty result means the device lists no usable intervals, and start then asks
    // for the wanted rate as it is.
    for (uint32_t index = 0; index < 64; ++index) {
        v4l2_frmivalenum entry {};
        entry.index = index;
        entry.pixel_format = format;
        entry.width = width;
        entry.height = height;
        if (call(io, fd, VIDIOC_ENUM_FRAMEINTERVALS, &entry) < 0)
            break;
        if (entry.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            // seconds divides by the denominator, so intervals with a zero in them are left out.
            if (entry.discrete.numerator && entry.discrete.denominator)
                intervals.push_back({ entry.discrete.numerator, entry.discrete.denominator });
            continue;
        }
        // A range: its shortest and its longest interval.
        for (const v4l2_fract& bound : { entry.stepwise.min, entry.stepwise.max }) {
            if (bound.numerator && bound.denominator)
                intervals.push_back({ bound.numerator, bound.denominator });
        }
        // A range is described whole by a single entry, so there is nothing more to ask for.
        break;
    }
    return intervals;
}

double seconds(const V4l2Mode::Interval& interval) { return double(interval.numerator) / double(interval.denominator); }

} // namespace

std::shared_ptr<V4l2Io> systemV4l2Io() { return std::make_shared<LibV4l2Io>(); }

// Finds the entries named "video" plus a number and orders them by that number, so video2 comes
// before video10, which sorting by name would reverse.
std::vector<std::string> v4l2DevicePaths(const std::string& folder)
{
    std::vector<std::pair<unsigned long, std::string>> found;
    std::error_code failed;
    // With the error code given, a folder that cannot be opened yields an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= 5 || name.compare(0, 5, "video") != 0)
            continue;
        const std::string number = name.substr(5);
        // Accepts digits alone, and at most six of them, so strtoul cannot overflow.
        if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })
            || number.size() > 6)
            continue;
        found.emplace_back(std::strtoul(number.c_str(), nullptr, 10), entry.path().string());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& item : found)
        paths.push_back(std::move(item.second));
    return paths;
}

V4l2CaptureSource::V4l2CaptureSource(std::shared_ptr<V4l2Io> io, std::string path)
    : m_io(std::move(io))
    , m_path(std::move(path))
{
}

V4l2CaptureSource::~V4l2CaptureSource() { stop(); }

// Returns null unless the device opens, can capture video by streaming and has at least one
// convertible mode. The descriptor is closed again on both outcomes, so a source that is not
// started does not hold the device open.
std::unique_ptr<V4l2CaptureSource> V4l2CaptureSource::probe(std::shared_ptr<V4l2Io> io, const std::string& path)
{
    if (!io)
        return nullptr;
    const int fd = io->open(path);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<V4l2CaptureSource> source(new V4l2CaptureSource(io, path));
    v4l2_capability capability {};
    bool usable = call(*io, fd, VIDIOC_QUERYCAP, &capability) == 0;
    if (usable) {
        // One piece of hardware can have several device nodes. capabilities describes the hardware
        // as a whole, while device_caps, when present, describes the node that was opened, and
        // that is what matters here.
        const uint32_t caps
            = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
        usable = (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
    }
    if (usable) {
        const char* card = reinterpret_cast<const char*>(capability.card);
        // The card name is a fixed field, so the length is limited to the field in case no
        // terminator is found.
        source->m_name.assign(card, strnlen(card, sizeof(capability.card)));
        source->readModes(fd);
    }
    io->close(fd);
    if (!usable || source->m_modes.empty())
        return nullptr;
    return source;
}

// Fills m_modes with each convertible format and size, and the intervals of each pair. The format
// and size indexes are bounded for the same reason as in readIntervals.
void V4l2CaptureSource::readModes(int fd)
{
    for (uint32_t formatIndex = 0; formatIndex < 64; ++formatIndex) {
        v4l2_fmtdesc description {};
        description.index = formatIndex;
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (call(*m_io, fd, VIDIOC_ENUM_FMT, &description) < 0)
            break;
        const uint32_t format = description.pixelformat;
        if (!V4l2FrameConverter::convertible(format))
            continue;
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
        for (uint32_t sizeIndex = 0; sizeIndex < 256; ++sizeIndex) {
            v4l2_frmsizeenum size {};
            size.index = sizeIndex;
            size.pixel_format = format;
            if (call(*m_io, fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0) {
                // A failure at index 0 means the device lists no sizes; at a later index it is
                // just the end of the list.
                if (sizeIndex == 0) {
                    // No sizes listed: the size the device is set to.
                    v4l2_format current {};
                    current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
                    if (call(*m_io, fd, VIDIOC_G_FMT, &current) == 0)
                        sizes.emplace_back(current.fmt.pix.width, current.fmt.pix.height);
                }
                break;
            }
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                sizes.emplace_back(size.discrete.width, size.discrete.height);
                continue;
            }
            const v4l2_frmsize_stepwise& range = size.stepwise;
            // A step of 0 is taken as 1, since the step is a divisor in the check below.
            const uint32_t stepWidth = std::max<uint32_t>(range.step_width, 1);
            const uint32_t stepHeight = std::max<uint32_t>(range.step_height, 1);
            sizes.emplace_back(range.max_width, range.max_height);
            for (const auto& common : kRangeSizes) {
                // A common size must lie in the range and on its steps. With a minimum of 160x120
                // and steps of 16, 1280x720 is left out: 1120 divides by 16, but 600 leaves 8.
                if (common.width >= range.min_width && common.width <= range.max_width
                    && common.height >= range.min_height && common.height <= range.max_height
                    && (common.width - range.min_width) % stepWidth == 0
                    && (common.height - range.min_height) % stepHeight == 0)
                    sizes.emplace_back(common.width, common.height);
            }
            break;
        }
        for (const auto& size : sizes) {
            if (!saneSize(size.first, size.second))
                continue;
            // The largest size of a range can also be one of the common sizes, and drivers may
            // repeat entries; a format and size pair is kept once.
            const bool known = std::any_of(m_modes.begin(), m_modes.end(), [&](const V4l2Mode& mode) {
                return mode.pixelFormat == format && uint32_t(mode.width) == size.first
                    && uint32_t(mode.height) == size.second;
            });
            if (known)
                continue;
            V4l2Mode mode;
            mode.pixelFormat = format;
            mode.width = int32_t(size.first);
            mode.height = int32_t(size.second);
            mode.intervals = readIntervals(*m_io, fd, format, size.first, size.second);
            m_modes.push_back(std::move(mode));
        }
    }
}

// Several formats can share a size, which is listed once. Sorting by area in 64 bits gives the
// largest-first order that CaptureSource promises.
std::vector<CaptureSource::Size> V4l2CaptureSource::sizes() const
{
    std::vector<Size> sizes;
    for (const V4l2Mode& mode : m_modes) {
        const bool known = std::any_of(sizes.begin(), sizes.end(),
            [&mode](const Size& size) { return size.width == mode.width && size.height == mode.height; });
        if (!known)
            sizes.push_back({ mode.width, mode.height });
    }
    std::stable_sort(sizes.begin(), sizes.end(),
        [](const Size& a, const Size& b) { return int64_t(a.width) * a.height > int64_t(b.width) * b.height; });
    return sizes;
}

// Picks the mode whose area is nearest to the one asked for. For 800x600 (480000), 640x480 is
// 172800 away and 1280x720 is 441600 away, so 640x480 wins. Null when there are no modes;
// otherwise the pointer refers into m_modes.
const V4l2Mode* V4l2CaptureSource::chooseMode(int32_t width, int32_t height) const
{
    const V4l2Mode* best = nullptr;
    int64_t bestDistance = 0;
    const int64_t area = int64_t(width) * height;
    for (const V4l2Mode& mode : m_modes) {
        const bool exact = mode.width == width && mode.height == height;
        // An exact match gets -1 so that it beats a mode of another shape with the same area,
        // whose distance is 0. Equal distances go to the format with the lower preference value.
        const int64_t distance = exact ? -1 : std::llabs(int64_t(mode.width) * mode.height - area);
        if (!best || distance < bestDistance
            || (distance == bestDistance
                && V4l2FrameConverter::preference(mode.pixelFormat)
                    < V4l2FrameConverter::preference(best->pixelFormat))) {
            best = &mode;
            bestDistance = distance;
        }
    }
    return best;
}

bool V4l2CaptureSource::start(int32_t width, int32_t height, int32_t fps, FrameSink sink)
{
    // stop takes m_lock itself, so it has to run before the guard below. It also leaves the source
    // closed, so the setup starts from nothing.
    stop();
    std::lock_guard<std::mutex> guard(m_lock);
    const V4l2Mode* mode = chooseMode(width, height);
    if (!sink || width <= 0 || height <= 0 || !mode)
        return false;
    m_fd = m_io->open(m_path);
    if (m_fd < 0)
        return false;
    v4l2_format format {};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = uint32_t(mode->width);
    format.fmt.pix.height = uint32_t(mode->height);
    format.fmt.pix.pixelformat = mode->pixelFormat;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    // The device may take another size or format than asked: its answer is what it sends.
    if (call(*m_io, m_fd, VIDIOC_S_FMT, &format) < 0 || !V4l2FrameConverter::convertible(format.fmt.pix.pixelformat)
        || !saneSize(format.fmt.pix.width, format.fmt.pix.height) || format.fmt.pix.bytesperline > (1u << 20)) {
        release();
        return false;
    }
    // From here on the device's answer counts, not the mode asked for: the loop converts by these
    // values.
    m_format = format.fmt.pix.pixelformat;
    m_width = int32_t(format.fmt.pix.width);
    m_height = int32_t(format.fmt.pix.height);
    m_bytesPerLine = int32_t(format.fmt.pix.bytesperline);

    // Continuous automatic focus where the device has it (a device that refuses keeps its own).
    v4l2_queryctrl focus {};
    focus.id = V4L2_CID_FOCUS_AUTO;
    if (call(*m_io, m_fd, VIDIOC_QUERYCTRL, &focus) == 0 && !(focus.flags & V4L2_CTRL_FLAG_DISABLED)) {
        v4l2_control on { V4L2_CID_FOCUS_AUTO, 1 };
        call(*m_io, m_fd, VIDIOC_S_CTRL, &on);
    }

    // The rate: the device's interval nearest to the one asked for (a device that cannot set its
    // rate captures at its own).
    v4l2_streamparm parameters {};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (fps > 0 && call(*m_io, m_fd, VIDIOC_G_PARM, &parameters) == 0
        && (parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) {
        V4l2Mode::Interval wanted { 1, uint32_t(fps) };
        V4l2Mode::Interval chosen = wanted;
        // The listed intervals belong to the chosen mode, so they apply only if the device
        // accepted its format and size unchanged.
        const V4l2Mode* taken
            = (mode->pixelFormat == m_format && mode->width == m_width && mode->height == m_height) ? mode : nullptr;
        if (taken && !taken->intervals.empty()) {
            chosen = taken->intervals.front();
            for (const V4l2Mode::Interval& offered : taken->intervals) {
                // Intervals are compared as durations: for 15 frames a second (0.067 s), 1/20
                // (0.050 s) is nearer than 1/30 (0.033 s).
                if (std::fabs(seconds(offered) - seconds(wanted)) < std::fabs(seconds(chosen) - seconds(wanted)))
                    chosen = offered;
            }
        }
        parameters.parm.capture.timeperframe.numerator = chosen.numerator;
        parameters.parm.capture.timeperframe.denominator = chosen.denominator;
        call(*m_io, m_fd, VIDIOC_S_PARM, &parameters);
    }

    v4l2_requestbuffers request {};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    // The driver may grant another number of buffers than asked for, so the code below goes by
    // request.count as it came back.
    if (call(*m_io, m_fd, VIDIOC_REQBUFS, &request) < 0 || request.count == 0 || request.count > 32) {
        release();
        return false;
    }
    m_buffers.resize(request.count);
    for (uint32_t index = 0; index < request.count; ++index) {
        v4l2_buffer buffer {};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = index;
        if (call(*m_io, m_fd, VIDIOC_QUERYBUF, &buffer) < 0 || buffer.length == 0) {
            release();
            return false;
        }
        void* address = m_io->mmap(buffer.length, m_fd, int64_t(buffer.m.offset));
        if (address == MAP_FAILED || !address) {
            release();
            return false;
        }
        // Stored before the buffer is queued, so that release unmaps it if queueing fails.
        m_buffers[index] = { address, buffer.length };
        // The driver fills queued buffers only, so they are handed over before the stream starts.
        if (call(*m_io, m_fd, VIDIOC_QBUF, &buffer) < 0) {
            release();
            return false;
        }
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (call(*m_io, m_fd, VIDIOC_STREAMON, &type) < 0) {
        release();
        return false;
    }
    m_streaming = true;
    m_sink = std::move(sink);
    m_delivered = 0;
    m_dropped = 0;
    // The sink, the counters and this flag are set before the thread exists. Were the flag set
    // later, the loop could see false and end at once.
    m_running = true;
    m_thread = std::thread([this] { captureLoop(); });
    return true;
}

// Runs without m_lock, because stop holds that lock while it joins this thread. When the loop ends
// by itself it leaves the descriptor and the buffers in place until stop releases them.
void V4l2CaptureSource::captureLoop()
{
    V4l2FrameConverter converter;
    while (m_running.load()) {
        // Nothing interrupts this wait when m_running is cleared, so kWaitMs bounds how long stop
        // may have to wait for it.
        const int ready = m_io->waitForFrame(m_fd, kWaitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        // A device that went away (or fails) ends the capture; the device keeps its last picture.
        if (ready < 0)
            return;
        if (ready == 0)
            continue;
        v4l2_buffer buffer {};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (call(*m_io, m_fd, VIDIOC_DQBUF, &buffer) < 0) {
            // No buffer was ready after all, so the loop goes back to waiting.
            if (errno == EAGAIN)
                continue;
            return;
        }
        if (buffer.index >= m_buffers.size())
            return;
        const Buffer& mapped = m_buffers[buffer.index];
        CaptureFrame frame;
        bool converted = false;
        if (!(buffer.flags & V4L2_BUF_FLAG_ERROR)) {
            // A driver that reports 0 bytes used is taken to have filled the buffer. A larger
            // count than the mapping is cut to it, so the converter does not read past its end.
            const size_t used = buffer.bytesused ? std::min<size_t>(buffer.bytesused, mapped.length) : mapped.length;
            converted = converter.convert(
                m_format, m_width, m_height, m_bytesPerLine, static_cast<const uint8_t*>(mapped.address), used, frame);
        }
        // The buffer goes back to the device before the picture is handed on.
        const bool queued = call(*m_io, m_fd, VIDIOC_QBUF, &buffer) == 0;
        // Conversion had to finish before the buffer was queued again, as the device may overwrite
        // it from then on. A slow sink therefore does not keep a buffer from the device.
        if (converted) {
            ++m_delivered;
            m_sink(std::move(frame));
        } else {
            ++m_dropped;
        }
        // Checked after the handover, so a picture already converted still reaches the sink before
        // the capture ends.
        if (!queued)
            return;
    }
}

// Undoes as much of start as was done, and does nothing when no device is open. The capture thread
// must not be running. The order matters: the stream stops, the mappings go, the driver frees its
// buffers, and then the descriptor closes.
void V4l2CaptureSource::release()
{
    if (m_fd < 0)
        return;
    if (m_streaming) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        call(*m_io, m_fd, VIDIOC_STREAMOFF, &type);
        m_streaming = false;
    }
    for (const Buffer& buffer : m_buffers) {
        if (buffer.address)
            m_io->munmap(buffer.address, buffer.length);
    }
    if (!m_buffers.empty()) {
        v4l2_requestbuffers none {};
        // A request for 0 buffers frees those the driver holds, which it can refuse while they are
        // still mapped.
        none.count = 0;
        none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        none.memory = V4L2_MEMORY_MMAP;
        call(*m_io, m_fd, VIDIOC_REQBUFS, &none);
    }
    m_buffers.clear();
    m_io->close(m_fd);
    m_fd = -1;
}

// Can be called on a source that never started. The sink must not call it, because the capture
// thread would then be joining itself.
void V4l2CaptureSource::stop()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
    release();
    m_sink = nullptr;
}

std::vector<std::unique_ptr<CaptureSource>> listV4l2Sources(
    const std::shared_ptr<V4l2Io>& io, const std::vector<std::string>& paths)
{
    std::vector<std::unique_ptr<CaptureSource>> sources;
    for (const std::string& path : paths) {
        // Paths that probe turns down are left out, and the rest keep the order of the list.
        if (std::unique_ptr<V4l2CaptureSource> source = V4l2CaptureSource::probe(io, path))
            sources.push_back(std::move(source));
    }
    return sources;
}

} // namespace tapestry
