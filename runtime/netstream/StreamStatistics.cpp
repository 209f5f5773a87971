/*
 * Counts the bytes of a stream's messages and turns them into rates, totals and one line of
 * diagnostics text. Received messages go to meters that stamp entries with the player's clock,
 * while pipeline samples go to two playback meters that use times passed in by the caller. Each
 * meter keeps recent entries in a ring for its rates, beside running totals that the ring's size
 * does not limit. The meters do no locking themselves: the StreamStatistics methods take the
 * shared lock around them, except meterFor, which relies on its caller holding it.
 */
#include "runtime/netstream/StreamStatistics.h"

#include "runtime/foundation/platform/Clock.h"
#include "runtime/netstream/StreamLocks.h"
#include "runtime/netstream/StreamPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tapestry {

uint32_t RateMeter::now() const { return m_clock ? m_clock->timerMillis() : 0; }

// The clock stays attached, so a meter can record again at once.
void RateMeter::reset()
{
    for (Entry& e : m_ring)
        e = Entry {};
    total = 0;
    count = 0;
    lastValue = 0;
}

void RateMeter::add(uint32_t bytes, int32_t value)
{
    if (!m_clock)
        return;
    lastValue = value;
    total += bytes;
    count += 1;
    // The count is raised before it picks the slot, so the first entry after a reset lands in slot
    // 1 and slot 0 is filled once the ring wraps. PlaybackMeter::add does it the other way round.
    m_ring[count % kRingSize] = Entry { now(), bytes, kData };
}

void RateMeter::mark(int16_t kind)
{
    if (!m_clock)
        return;
    const uint32_t time = now();
    count += 1;
    // A gap start never takes the last slot: it would be read before the entries it follows.
    if (kind == kGapStart && count % kRingSize == kRingSize - 1) {
        // The filler carries no bytes, so it leaves the sum alone; the gap start then goes to slot
        // 0.
        m_ring[kRingSize - 1] = Entry { time, 0, kData };
        count += 1;
    }
    m_ring[count % kRingSize] = Entry { time, 0, kind };
}

// Bytes per second over roughly the last one to two seconds. Entries up to 1000 ms old count in
// full, then fade linearly to nothing at 2000 ms. With 3000 bytes at age 500 and 1000 bytes at age
// 1500, the sum is 3000 + 500 and the window 1500 ms, which gives 2333.
uint64_t RateMeter::currentRate() const
{
    if (!m_clock)
        return 0;
    const uint32_t at = now();
    double sum = 0;
    bool any = false;
    uint32_t newest = 0;
    uint32_t oldest = 0;
    for (const Entry& e : m_ring) {
        // Time 0 marks a slot never written.
        if (e.kind == kGapStart || e.kind == kGapEnd || e.time == 0)
            continue;
        uint32_t age = at - e.time;
        if (age >= 2000)
            continue;
        if (!any || e.time > newest)
            newest = e.time;
        if (!any || e.time < oldest)
            oldest = e.time;
        any = true;
        sum += age > 1000 ? double(e.bytes) * (1.0 - double(age - 1000) / 1000.0) : double(e.bytes);
    }
    if (sum <= 0)
        return 0;
    // While the oldest counted entry is under a second old, the window is held at 1000 ms, so a
    // single fresh message does not show up as a huge rate.
    double start = at - oldest < 1000 ? double(at) - 1000.0 : double(oldest);
    double window = double(std::max(newest, at)) - start;
    if (window < 1)
        window = 1000;
    return uint64_t(sum * 1000.0 / window);
}

// The average rate over everything still in the ring, with the marked gaps taken out of the time.
// 6000 bytes between 1000 and 5000 with a gap from 2000 to 4000 give 6000 * 1000 / (4000 - 2000) =
// 3000.
uint64_t RateMeter::maxRate() const
{
    double sum = 0;
    bool any = false;
    uint32_t oldest = 0;
    uint32_t newest = 0;
    double gap = 0;
    bool haveStart = false;
    bool haveEnd = false;
    uint32_t start = 0;
    uint32_t end = 0;
    for (const Entry& e : m_ring) {
        if (e.time == 0)
            continue;
        sum += e.bytes;
        if (!any || e.time < oldest)
            oldest = e.time;
        if (!any || e.time > newest)
            newest = e.time;
        any = true;
        if (e.kind == kGapEnd) {
            if (haveStart) {
                if (start < e.time)
                    gap += e.time - start;
                haveStart = false;
            } else {
                // Slots are read in ring order, not time order. After a wrap, a gap's end can sit
                // in a lower slot than its start, so an end without a start is kept until the next
                // start shows whether they belong together.
                end = e.time;
                haveEnd = true;
            }
        } else if (e.kind == kGapStart) {
            if (haveEnd && e.time < end) {
                gap += end - e.time;
            } else {
                start = e.time;
                haveStart = true;
            }
            haveEnd = false;
        }
    }
    if (sum <= 0)
        return 0;
    double span = double(newest) - double(oldest);
    // A zero divisor, from a single moment or a span that is all gap, falls back to the recent
    // rate.
    if (oldest == newest || span == gap)
        return currentRate();
    return uint64_t(sum * 1000.0 / (span - gap));
}

void PlaybackMeter::reset()
{
    RateMeter::reset();
    // Opposite extremes, so the first sample sets both bounds.
    minTime = 0xFFFFFFFF;
    maxTime = 0;
    startClock = -1;
    cpuSum = memorySum = 0;
    sampleCount = 0;
}

void PlaybackMeter::add(uint32_t bytes, uint32_t time, int32_t value, double cpuUsage, double memoryBytes)
{
    lastValue = value;
    total += bytes;
    if (startClock == -1)
        startClock = int32_t(now());
    minTime = std::min(minTime, time);
    maxTime = std::max(maxTime, time);
    // Slots fill from 0 and the count is raised afterwards, because rate() reads the first
    // min(count, kSlots) slots.
    m_ring[count % kSlots] = Entry { time, bytes, kData };
    count += 1;
    cpuSum += cpuUsage;
    memorySum += memoryBytes;
    sampleCount += 1;
}

double PlaybackMeter::rate() const
{
    const uint32_t n = std::min<uint32_t>(count, kSlots);
    if (!n)
        return 0;
    double sum = 0;
    uint32_t oldest = m_ring[0].time;
    uint32_t newest = m_ring[0].time;
    for (uint32_t i = 0; i < n; ++i) {
        sum += m_ring[i].bytes;
        oldest = std::min(oldest, m_ring[i].time);
        newest = std::max(newest, m_ring[i].time);
    }
    if (sum == 0)
        return 0;
    // Samples that all share one time are treated as spread over a second, which avoids dividing
    // by zero.
    double span = newest == oldest ? 1000.0 : double(newest - oldest);
    return sum * 1000.0 / span;
}

void StreamStatistics::setClock(StreamPlayer* clock)
{
    StreamLock held(lock);
    for (RateMeter* m : { &received, &audio, &video, &data, &other, static_cast<RateMeter*>(&pipeline),
             static_cast<RateMeter*>(&diagnostics) })
        m->setClock(clock);
}

void StreamStatistics::reset()
{
    StreamLock held(lock);
    for (RateMeter* m : { &received, &audio, &video, &data, &other })
        m->reset();
    // These two go through PlaybackMeter::reset, which also restores the time bounds, the start
    // clock and the processor and memory sums.
    pipeline.reset();
    diagnostics.reset();
}

void StreamStatistics::recordReceived(uint32_t bytes, uint8_t messageType)
{
    StreamLock held(lock);
    if (messageType == 8 || messageType == 40) {
        audio.add(bytes, messageType);
    } else if (messageType == 9 || messageType == 41) {
        video.add(bytes, messageType);
        // Each video message also adds a flat 100 bytes here that received does not get: a
        // 5000-byte one gives video 5000, other 100, received 5000. The meters therefore do not
        // add up to received.
        other.add(100, 51);
    } else {
        data.add(bytes, 18);
    }
    received.add(bytes, 0);
}

void StreamStatistics::recordPipelineSample(
    uint32_t bytes, uint32_t timeMs, int32_t kind, bool diagnosticsOn, uint32_t playerMs)
{
    // The process's CPU seconds per processor and memory go beside every sample; the diagnostics line
    // reports their averages.
    const double cpu = processCpuSecondsPerCore();
    const double memory = double(memoryPages()) * 4096.0;
    StreamLock held(lock);
    pipeline.add(bytes, timeMs, kind, cpu, memory);
    if (diagnosticsOn)
        diagnostics.add(bytes, playerMs, kind, cpu, memory);
}

void StreamStatistics::markGap(int16_t kind)
{
    StreamLock held(lock);
    // Gaps are marked on this meter alone, the one maxBytesPerSecond reads.
    received.mark(kind);
}

// Null for a kind without a meter, which the callers report as 0. The pointer is to a member, so
// use it only while the lock is held.
RateMeter* StreamStatistics::meterFor(int32_t kind)
{
    switch (kind) {
    case 0:
        return &received;
    case 8:
    case 40:
        return &audio;
    case 9:
    case 41:
        return &video;
    case 18:
    case 50:
        return &data;
    case 51:
        return &other;
    default:
        return nullptr;
    }
}

uint64_t StreamStatistics::bytesPerSecond(int32_t kind)
{
    StreamLock held(lock);
    RateMeter* meter = meterFor(kind);
    return meter ? meter->currentRate() : 0;
}

uint64_t StreamStatistics::byteCount(int32_t kind)
{
    StreamLock held(lock);
    RateMeter* meter = meterFor(kind);
    return meter ? uint64_t(meter->total) : 0;
}

uint64_t StreamStatistics::maxBytesPerSecond()
{
    StreamLock held(lock);
    return received.maxRate();
}

double StreamStatistics::playbackBytesPerSecond()
{
    StreamLock held(lock);
    return pipeline.rate();
}

std::string StreamStatistics::diagnosticsLine(const LineInputs& in)
{
    // No frame rate samples means no line at all; this also protects the division by fpsSamples
    // below.
    if (in.fpsSamples == 0)
        return {};
    StreamLock held(lock);
    std::string line;
    char part[256];
    auto append = [&](int n) {
        // snprintf returns the length it wanted, not what it wrote: a result of 300 appends only
        // the 255 characters that fit. A negative result appends nothing.
        if (n > 0)
            line.append(part, size_t(std::min<int>(n, int(sizeof part) - 1)));
    };
    if (in.hasPipeline) {
        // Needs more than a second of samples. On an empty meter minTime + 1000 wraps round to
        // 999, which maxTime 0 does not exceed, so this is false.
        const bool span = pipeline.maxTime > pipeline.minTime + 1000;
        const double duration = double(pipeline.maxTime) - double(pipeline.minTime);
        // Adding 0.005 before the floor rounds to two decimals: 100 samples over 3000 ms give
        // 33.33.
        double encodedFps = span ? std::floor((double(pipeline.count) * 1000.0 / duration + 0.005) * 100.0) / 100.0 : 0;
        double renderingFps = std::floor((in.fpsSum / in.fpsSamples + 0.005) * 100.0) / 100.0;
        append(std::snprintf(part, sizeof part, "videoStartTime=%d,encodedFPS=%f,renderingFPS=%f,droppedFrames=%u,",
            diagnostics.startClock, encodedFps, renderingFps, in.droppedFrames));
        const char* codec = in.videoCodec == 2 ? "sorenson"
            : in.videoCodec == 3               ? "homebrew"
            : in.videoCodec == 4               ? "vp6"
            : in.videoCodec == 7               ? "h264"
                                               : "???";
        append(std::snprintf(part, sizeof part, "codec=%s", codec));
        if (span) {
            // Shifting by 7 is times 8 over 1024, bytes to kilobits: 128000 bytes a second print
            // as 1000k. Below 128 the result is 0 and the field is left out.
            uint32_t bitrate = uint32_t(pipeline.total * 1000.0 / duration) >> 7;
            if (bitrate)
                append(std::snprintf(part, sizeof part, ",encodedVideoBitrate=%uk", bitrate));
        }
        if (diagnostics.maxTime > diagnostics.minTime + 1000) {
            double d = double(diagnostics.maxTime) - double(diagnostics.minTime);
            uint32_t bitrate = uint32_t(diagnostics.total * 1000.0 / d) >> 7;
            if (bitrate)
                append(std::snprintf(part, sizeof part, ",renderingVideoBitrate=%uk", bitrate));
        }
        if (diagnostics.sampleCount) {
            double cpu = diagnostics.cpuSum / diagnostics.sampleCount;
            double memory = diagnostics.memorySum / diagnostics.sampleCount;
            if (cpu > 0)
                append(std::snprintf(part, sizeof part, ",averageCPUUsage=%f", cpu));
            if (memory > 0)
                append(std::snprintf(part, sizeof part, ",averageMemoryUsage=%f", memory));
        }
        append(std::snprintf(part, sizeof part, ",width=%d,height=%d", in.width, in.height));
    } else {
        append(std::snprintf(part, sizeof part, "encodedFPS=%f,droppedFrames=%u", 0.0, in.droppedFrames));
    }
    line += ",hardwareDecode=";
    line += in.pipelineVideoMode == 2 || in.pipelineVideoMode == 3 ? "yes" : "no";
    line += ",render=";
    line += in.stageVideo ? "StageVideo" : "Video";
    // Appended to the string directly, so the size of part does not cut a long url.
    line += ",url=" + in.url + "\r\n";
    return line;
}

} // namespace tapestry
