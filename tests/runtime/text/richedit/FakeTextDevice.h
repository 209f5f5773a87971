#pragma once

#include "runtime/text/richedit/EDevice.h"
#include "runtime/text/richedit/ETextFormats.h"

#include <set>
#include <string>
#include <vector>

namespace tapestry::test {

// A device with fixed metrics: every unit is `advance` layout units wide (no kerning), every format
// has ascent 16 and descent 4 (so lines are 20 units tall, mid height 10). Drawing is recorded as
// text lines, in order.
class FakeTextDevice : public EDevice {
public:
    explicit FakeTextDevice(bool embedded = false, int32_t advance = 10)
        : EDevice(embedded)
        , advance(advance)
    {
    }

    void selectFormat(const ECharFormat& format) override { selected = &format; }
    void formatMetrics(const ECharFormat&, int32_t& ascent, int32_t& descent) override
    {
        ascent = 16;
        descent = 4;
    }
    double measureChars(const uint16_t*, const uint16_t*, int32_t count, double) override
    {
        measuredUnits += count;
        return static_cast<double>(count) * advance;
    }
    uint16_t glyphIndex(const ECharFormat&, uint16_t ch) override { return missing.count(ch) ? kNoGlyph : ch; }

    void drawChars(
        double x, double baseline, const uint16_t* chars, const uint16_t*, int32_t count, uint32_t color) override
    {
        std::string text;
        for (int32_t i = 0; i < count; ++i)
            text += static_cast<char>(chars[i] < 128 ? chars[i] : '?');
        record("chars " + text + " at " + std::to_string(static_cast<int>(x)) + ","
            + std::to_string(static_cast<int>(baseline)) + " colour " + std::to_string(color));
    }
    void drawBackgroundAndBorder(const SRECT&, uint32_t, uint32_t, bool border, bool background) override
    {
        record(std::string("background ") + (background ? "1" : "0") + " border " + (border ? "1" : "0"));
    }
    void drawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t) override
    {
        record("line " + std::to_string(x0) + "," + std::to_string(y0) + " to " + std::to_string(x1) + ","
            + std::to_string(y1));
    }
    void pushClip(const SRECT&) override { record("clip"); }
    void popClip() override { record("unclip"); }

    void record(const std::string& line) { drawn.push_back(line); }

    int32_t advance;
    // Units handed to measureChars so far.
    int64_t measuredUnits = 0;
    std::set<uint16_t> missing;
    const ECharFormat* selected = nullptr;
    std::vector<std::string> drawn;
};

// UTF-16 of an ASCII text.
inline std::vector<uint16_t> units(const std::string& text) { return std::vector<uint16_t>(text.begin(), text.end()); }

} // namespace tapestry::test
