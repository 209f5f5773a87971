#pragma once

#include <cstdint>

namespace tapestry {

// The arrival spread of a live audio stream's messages: each window of about ten seconds of audio
// measures how far the messages' arrival drifts against their timestamps; the estimate weights the
// last fifteen completed windows by Fibonacci numbers (the newest most) within 120..3000 ms. The
// stream speaker buffers about that much audio and plays faster when it holds more.
class AudioLatencyEstimator {
public:
    static constexpr int32_t kWindows = 16;

    AudioLatencyEstimator() { init(); }

    void init();
    void reset();
    // Starts the current window again (the stream's audio format changed).
    void restartWindow();
    // Keeps the current window's spread and starts a new reference (after a gap).
    void carry();
    // A message with its timestamp and duration arrived now (the runtime's millisecond clock).
    void add(uint32_t timestamp, int32_t durationMs);
    void add(uint32_t timestamp, int32_t durationMs, int32_t nowMs);
    uint32_t estimate() const;
    int32_t maximum() const { return m_maximum; }
    int32_t furtherLimit() const { return m_furtherLimit; }
    int32_t currentWindow() const { return m_current; }

private:
    struct Window {
        double first;
        double largest;
        double carried;
    };
    void clearWindow(Window& w);

    int32_t m_current = 0;
    int32_t m_filled = 0;
    int32_t m_windowLength = 10000;
    int32_t m_estimate = 120;
    int32_t m_minimum = 120;
    int32_t m_maximum = 3000;
    int32_t m_furtherLimit = 8000;
    Window m_windows[kWindows] {};
};

} // namespace tapestry
