#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

// Time-scale change of one channel of 16-bit PCM without a change of pitch: input blocks of
// `inBlock` frames become output blocks of `outBlock` frames by overlap-add at the offset where
// the carried sound and the new block are most alike. A factor above 1 (inBlock > outBlock) plays
// faster; below 1 (down to 0.5) slower, each block repeated at the lags where it is most like
// itself. Blocks that arrive in pieces wait in the staging buffer.
class TempoStretcher {
public:
    static constexpr int32_t kBlockValues = 3000;
    static constexpr int32_t kWorkValues = 6000;

    TempoStretcher();

    // The output block for the rate (the table of known rates, else rate / 30.625), the input
    // block for the factor (below 0.5 taken as 0.5); a new staging buffer only when the old one is
    // too small.
    void configure(double factor, int32_t rate);
    // A new factor at the same rate: only the input block changes.
    void setFactor(double factor);

    // Stretches `count` frames of source into destination (capacity frames). With flush the
    // frames waiting at the end come out too (zero padded, only their share). `spliceIn` is the
    // offset for a block completed from staging (below 0: searched); `spliceOut` the offset chosen
    // for it (-1 when no staged block was completed). Answers the output frames; when they would
    // not fit, answers how many are needed and changes nothing.
    int32_t process(const int16_t* source, int32_t count, int16_t* destination, int32_t capacity, bool flush,
        int32_t spliceIn, int32_t& spliceOut);
    // Copies the frames waiting in staging to out (at most max) and answers how many.
    int32_t takeStaged(int16_t* out, int32_t max);

    int32_t rate() const { return m_rate; }
    int32_t outBlock() const { return m_outBlock; }
    int32_t inBlock() const { return m_inBlock; }
    int32_t overlap() const { return m_overlap; }
    int32_t staged() const { return m_staged; }
    double factor() const { return m_factor; }

    static int32_t outBlockForRate(int32_t rate);

private:
    // One block of inBlock frames (converted into m_block) into outBlock frames at out; answers
    // the offset used.
    int32_t processBlock(const int16_t* in, int16_t* out, int32_t splice);
    // A block of a factor below 1 (in m_block); answers its first repeat lag (0 when it was not
    // repeated). A splice within the lags searched is taken as that lag.
    int32_t expandBlock(int16_t* out, int32_t splice);
    // The lag in [from, to) at which the block is most like itself (first maximum).
    int32_t bestLag(int32_t from, int32_t to) const;
    // The block placed again at `at` in the work buffer, faded in over the copy `lag` before it.
    void placeAgain(int32_t at, int32_t lag);
    void emit(int16_t* out);

    int32_t m_rate = 8000;
    int32_t m_outBlock = 0;
    int32_t m_inBlock = 0;
    int32_t m_overlap = 0;
    std::vector<double> m_block;
    std::vector<double> m_work;
    std::vector<int16_t> m_staging;
    double m_factor = 1.0;
    int32_t m_staged = 0;
};

// The speed-up filter of a channel that plays a net stream's audio: a catch-up count n plays the
// sound n / (n - 1) faster (n below 2: at its own speed), through one stretcher for mono sound or a
// mid and a side stretcher for stereo.
class TempoFilter {
public:
    static constexpr int32_t kMaxFrames = 4096;

    TempoFilter();
    // Makes the stretchers for the format (rate index, 16-bit, stereo, sound format above) ahead of
    // the first catch-up, so that processing allocates nothing while the rate and layout stay.
    void prepare(uint32_t format);
    // Stretches `frames` frames of samples in place (capacityBytes: the size of the caller's
    // buffer) with catch-up count n; answers the frames now in the buffer.
    int32_t process(int16_t* samples, int32_t frames, int32_t n, int32_t capacityBytes, uint32_t format);
    // Copies the frames waiting in the first stretcher's staging to out.
    int32_t flush(int16_t* out, int32_t max);

    // The working rate of a format: its rate index, but Speex and Nellymoser at 16 kHz 16000,
    // Nellymoser at 8 kHz and G.711 8000.
    static int32_t workingRate(uint32_t format);
    int32_t stretchers() const { return int32_t(m_mid != nullptr) + int32_t(m_side != nullptr); }
    // The frames that complete the next input block at the current factor (0 without stretchers).
    int32_t framesToNextBlock() const { return m_mid ? m_mid->inBlock() - m_mid->staged() : 0; }
    double factor() const { return m_factor; }

private:
    void build(int32_t rate, bool stereo, double factor);

    std::unique_ptr<TempoStretcher> m_mid;
    std::unique_ptr<TempoStretcher> m_side;
    int32_t m_rate = 0;
    double m_factor = 1.0;
    std::vector<int16_t> m_midIn;
    std::vector<int16_t> m_midOut;
    std::vector<int16_t> m_sideOut;
};

} // namespace tapestry
