#include "runtime/media/TempoFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tapestry {

namespace {

constexpr int32_t kStagingSlack = 512;
// The slowest factor: down to it, three more placements of a block always fill an output block.
constexpr double kSmallestFactor = 0.5;
// A repeat lag must not be longer than the period of a 60 Hz tone.
constexpr int32_t kLowestRepeatHz = 60;
// The largest factor a catch-up count gives (n = 2): staging is made for it once.
constexpr double kLargestFactor = 2.0;

int16_t clampSample(double value)
{
    const double truncated = std::trunc(value);
    return int16_t(std::clamp(truncated, -32767.0, 32767.0));
}

int16_t clampSum(int32_t value) { return int16_t(std::clamp(value, -32767, 32767)); }

} // namespace

TempoStretcher::TempoStretcher() = default;

int32_t TempoStretcher::outBlockForRate(int32_t rate)
{
    switch (rate) {
    case 8000:
    case 10000:
        return 270;
    case 11000:
    case 11025:
        return 360;
    case 12000:
        return 370;
    case 16000:
        return 510;
    case 22000:
    case 22050:
        return 730;
    case 44000:
        return 1200;
    case 44100:
        return 1480;
    default:
        return std::max(1, int32_t(rate / 30.625));
    }
}

void TempoStretcher::configure(double factor, int32_t rate)
{
    m_rate = rate;
    m_staged = 0;
    m_overlap = 0;
    m_outBlock = outBlockForRate(rate);
    setFactor(factor);
}

void TempoStretcher::setFactor(double factor)
{
    // Slowing down goes to half speed at most (three repeats of a block fill its output block
    // only down to there); no factor plays at 1.
    m_factor = std::isnan(factor) ? 1.0 : std::max(factor, kSmallestFactor);
    m_inBlock = std::max(1, int32_t(m_outBlock * m_factor));
    if (m_staging.size() < size_t(m_inBlock + kStagingSlack)) {
        m_staging.assign(size_t(m_inBlock + kStagingSlack), 0);
        m_staged = 0;
    }
    // Rates beyond the table's make larger blocks than the fixed sizes hold.
    const size_t block = size_t(std::max(kBlockValues, m_inBlock));
    // A slowed block is placed up to four times behind what is carried.
    const size_t work = size_t(std::max(kWorkValues, 4 * (m_inBlock + m_outBlock)));
    if (m_block.size() < block)
        m_block.assign(block, 0);
    if (m_work.size() < work)
        m_work.assign(work, 0);
}

void TempoStretcher::emit(int16_t* out)
{
    for (int32_t i = 0; i < m_outBlock; ++i)
        out[i] = clampSample(m_work[size_t(i)]);
}

int32_t TempoStretcher::processBlock(const int16_t* in, int16_t* out, int32_t splice)
{
    for (int32_t i = 0; i < m_inBlock; ++i)
        m_block[size_t(i)] = in[i];
    double* work = m_work.data();
    const double* block = m_block.data();
    if (m_inBlock == m_outBlock) {
        if (m_overlap == 0) {
            std::memcpy(out, in, size_t(m_inBlock) * sizeof(int16_t));
            return 0;
        }
        std::memmove(work, work + m_outBlock, size_t(m_overlap) * sizeof(double));
        std::memcpy(work + m_overlap, block, size_t(m_inBlock) * sizeof(double));
        emit(out);
        return 0;
    }
    if (m_inBlock < m_outBlock)
        return expandBlock(out, splice);
    if (2 * m_outBlock >= m_inBlock + m_overlap) {
        // Not enough carried to splice: the block follows what is carried, which grows.
        std::memmove(work, work + m_outBlock, size_t(m_overlap) * sizeof(double));
        std::memcpy(work + m_overlap, block, size_t(m_inBlock) * sizeof(double));
        m_overlap += m_inBlock - m_outBlock;
        emit(out);
        return 0;
    }
    // The splice: the offset where the block matches the carried sound best (first maximum).
    const int32_t range = m_inBlock - m_outBlock;
    int32_t a = splice;
    if (a < 0 || a >= range) {
        a = 0;
        double best = -std::numeric_limits<double>::infinity();
        for (int32_t at = 0; at < range; ++at) {
            double sum = 0;
            for (int32_t j = 0; j < m_overlap; ++j)
                sum += work[m_outBlock + j] * block[at + j];
            if (sum > best) {
                best = sum;
                a = at;
            }
        }
    }
    for (int32_t j = 0; j < m_overlap; ++j) {
        const double w = (std::cos(j * M_PI / m_overlap) + 1) / 2;
        work[j] = w * work[m_outBlock + j] + (1 - w) * block[a + j];
    }
    for (int32_t k = 0; m_overlap + a + k < m_inBlock; ++k)
        work[m_overlap + k] = block[m_overlap + a + k];
    m_overlap = m_inBlock - a - m_outBlock;
    emit(out);
    return a;
}

int32_t TempoStretcher::bestLag(int32_t from, int32_t to) const
{
    const double* block = m_block.data();
    int32_t lag = from;
    double best = -std::numeric_limits<double>::infinity();
    for (int32_t g = from; g < to; ++g) {
        double sum = 0;
        for (int32_t i = 0; i + g < m_inBlock; ++i)
            sum += block[i] * block[g + i];
        if (sum > best) {
            best = sum;
            lag = g;
        }
    }
    return lag;
}

void TempoStretcher::placeAgain(int32_t at, int32_t lag)
{
    // The block again at `at`; over its first inBlock - lag frames it fades in from the copy placed
    // `lag` frames before it (what the work buffer holds there).
    double* work = m_work.data();
    const double* block = m_block.data();
    const int32_t join = m_inBlock - lag;
    for (int32_t i = 0; i < join; ++i) {
        if (join == 1) {
            work[at] = (work[at] + block[0]) / 2;
            continue;
        }
        const double l = (std::cos(i * M_PI / join) + 1) / 2;
        work[at + i] = work[at + i] * l + block[i] * (1 - l);
    }
    for (int32_t i = std::max(join, 0); i < m_inBlock; ++i)
        work[at + i] = block[i];
}

int32_t TempoStretcher::expandBlock(int16_t* out, int32_t splice)
{
    double* work = m_work.data();
    const double* block = m_block.data();
    std::memmove(work, work + m_outBlock, size_t(m_overlap) * sizeof(double));
    if (m_inBlock >= m_outBlock - m_overlap) {
        // Enough is carried: the block follows it.
        std::memcpy(work + m_overlap, block, size_t(m_inBlock) * sizeof(double));
        m_overlap += m_inBlock - m_outBlock;
        emit(out);
        return 0;
    }
    // Material is missing: the block is repeated (up to three more times) at lags where it matches
    // itself best, each no longer than the period of a 60 Hz tone.
    const double r = double(m_inBlock) / double(m_outBlock);
    double first;
    if (r >= 0.66)
        first = m_outBlock - m_inBlock - m_overlap;
    else if (r >= 0.61)
        first = (2.0 * m_inBlock - m_outBlock) / 2;
    else if (r >= 0.55)
        first = (2.3 * m_inBlock - m_outBlock) / 3;
    else
        first = (2.8 * m_inBlock - m_outBlock) / 3.3;
    // Lags are at least 1 (a block of one frame repeats at 1).
    const auto lagFrom = [&](double value) { return std::max(1, std::min(int32_t(value), m_inBlock - 1)); };
    const int32_t e = lagFrom(first);
    const auto tooLong = [&](int32_t lag) { return m_rate / lag < kLowestRepeatHz; };
    int32_t g = splice >= e && splice < m_inBlock ? splice : bestLag(e, m_inBlock);
    if (tooLong(g))
        g = e;
    std::memcpy(work + m_overlap, block, size_t(m_inBlock) * sizeof(double));
    int32_t at = m_overlap + g;
    placeAgain(at, g);
    if (at + m_inBlock < m_outBlock) {
        const double t = r >= 0.55 ? e / 2.2 : e * 0.3;
        const int32_t u = lagFrom(e + t);
        int32_t g2 = bestLag(u, m_inBlock);
        if (tooLong(g2))
            g2 = bestLag(u, std::min(m_inBlock, u + m_inBlock / 2));
        at += g2;
        placeAgain(at, g2);
        if (at + m_inBlock < m_outBlock) {
            const int32_t g3 = bestLag(lagFrom(r >= 0.55 ? 2.0 * u : u + 0.9 * u), m_inBlock);
            // Three repeats fill the block down to half speed; blocks of a few frames, where
            // truncation shortens the lags, repeat at the same lag until it is filled.
            while (at + m_inBlock < m_outBlock) {
                at += g3;
                placeAgain(at, g3);
            }
        }
    }
    m_overlap = at + m_inBlock - m_outBlock;
    emit(out);
    return g;
}

int32_t TempoStretcher::process(const int16_t* source, int32_t count, int16_t* destination, int32_t capacity,
    bool flush, int32_t spliceIn, int32_t& spliceOut)
{
    spliceOut = -1;
    if (m_outBlock <= 0 || count < 0)
        return 0;
    const int32_t total = count + m_staged;
    const int32_t whole = total / m_inBlock;
    const int32_t leftover = total - whole * m_inBlock;
    const int32_t tail = flush ? int32_t(leftover / m_factor) : 0;
    const int32_t needed = m_outBlock * whole + tail;
    if (capacity < needed)
        return needed;
    int16_t* out = destination;
    int32_t used = 0;
    if (m_staged > 0) {
        const int32_t take = std::min(m_inBlock - m_staged, count);
        std::memcpy(m_staging.data() + m_staged, source, size_t(take) * sizeof(int16_t));
        m_staged += take;
        used = take;
        if (m_staged == m_inBlock) {
            spliceOut = processBlock(m_staging.data(), out, spliceIn);
            out += m_outBlock;
            m_staged = 0;
        }
    }
    while (count - used >= m_inBlock) {
        processBlock(source + used, out, -1);
        out += m_outBlock;
        used += m_inBlock;
    }
    const int32_t rest = count - used;
    std::memcpy(m_staging.data() + m_staged, source + used, size_t(rest) * sizeof(int16_t));
    m_staged += rest;
    if (flush && m_staged > 0) {
        // The frames waiting, padded to a block, give only their share.
        std::fill(m_staging.begin() + m_staged, m_staging.begin() + m_inBlock, int16_t(0));
        std::vector<int16_t> block(static_cast<size_t>(m_outBlock));
        processBlock(m_staging.data(), block.data(), -1);
        std::memcpy(out, block.data(), size_t(tail) * sizeof(int16_t));
        out += tail;
        m_staged = 0;
    }
    return int32_t(out - destination);
}

int32_t TempoStretcher::takeStaged(int16_t* out, int32_t max)
{
    const int32_t count = std::min(m_staged, std::max(max, 0));
    if (out && count > 0)
        std::memcpy(out, m_staging.data(), size_t(count) * sizeof(int16_t));
    return count;
}

TempoFilter::TempoFilter()
    : m_midIn(size_t(kMaxFrames))
    , m_midOut(size_t(kMaxFrames))
    , m_sideOut(size_t(kMaxFrames))
{
}

int32_t TempoFilter::workingRate(uint32_t format)
{
    switch (format >> 4) {
    case 4:
    case 11:
        return 16000;
    case 5:
    case 7:
    case 8:
        return 8000;
    default: {
        constexpr int32_t kRates[4] = { 5512, 11025, 22050, 44100 };
        return kRates[(format >> 2) & 3];
    }
    }
}

void TempoFilter::build(int32_t rate, bool stereo, double factor)
{
    auto make = [&] {
        auto stretcher = std::make_unique<TempoStretcher>();
        // Staging made once for the largest factor, so a later factor does not replace it.
        stretcher->configure(kLargestFactor, rate);
        stretcher->setFactor(factor);
        return stretcher;
    };
    m_mid = make();
    m_side = stereo ? make() : nullptr;
    m_rate = rate;
    m_factor = factor;
}

void TempoFilter::prepare(uint32_t format)
{
    const int32_t rate = workingRate(format);
    const bool stereo = format & 1;
    if (!m_mid || rate != m_rate || stereo != bool(m_side))
        build(rate, stereo, m_factor);
}

int32_t TempoFilter::process(int16_t* samples, int32_t frames, int32_t n, int32_t capacityBytes, uint32_t format)
{
    if (n == 0 && !m_mid)
        return frames;
    const double factor = n >= 2 ? double(n) / double(n - 1) : 1.0;
    const int32_t rate = workingRate(format);
    const bool stereo = format & 1;
    if (!m_mid || rate != m_rate || stereo != bool(m_side)) {
        build(rate, stereo, factor);
    } else if (factor != m_factor) {
        m_mid->setFactor(factor);
        if (m_side)
            m_side->setFactor(factor);
        m_factor = factor;
    }
    if (frames > kMaxFrames || frames <= 0 || !samples)
        return 0;
    int32_t splice = -1;
    if (!stereo) {
        std::memcpy(m_midIn.data(), samples, size_t(frames) * sizeof(int16_t));
        const int32_t capacity = std::max(capacityBytes, 0) / 2;
        const int32_t made = m_mid->process(m_midIn.data(), frames, samples, capacity, false, -1, splice);
        return made <= capacity ? made : 0;
    }
    const int32_t capacity = std::min(std::max(capacityBytes, 0) / 4, kMaxFrames);
    for (int32_t i = 0; i < frames; ++i)
        m_midIn[size_t(i)] = int16_t((int32_t(samples[2 * i]) + samples[2 * i + 1]) / 2);
    const int32_t made = m_mid->process(m_midIn.data(), frames, m_midOut.data(), capacity, false, -1, splice);
    // Output that would not fit: nothing was taken.
    if (made > capacity)
        return 0;
    // The side takes the same frames (and the mid's splice for a block completed from staging), so
    // that both stay in step even when no block was completed.
    for (int32_t i = 0; i < frames; ++i)
        m_midIn[size_t(i)] = int16_t((int32_t(samples[2 * i]) - samples[2 * i + 1]) / 2);
    int32_t sideSplice = -1;
    m_side->process(m_midIn.data(), frames, m_sideOut.data(), capacity, false, splice, sideSplice);
    for (int32_t i = 0; i < made; ++i) {
        const int32_t mid = m_midOut[size_t(i)];
        const int32_t side = m_sideOut[size_t(i)];
        samples[2 * i] = clampSum(mid + side);
        samples[2 * i + 1] = clampSum(mid - side);
    }
    return made;
}

int32_t TempoFilter::flush(int16_t* out, int32_t max) { return m_mid ? m_mid->takeStaged(out, max) : 0; }

} // namespace tapestry
