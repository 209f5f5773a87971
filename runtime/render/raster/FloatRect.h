#pragma once

namespace tapestry {

// A rectangle of 32-bit floats; a coordinate equal to kEmpty (the float form of SRECT's empty
// marker) marks it empty.
struct FloatRect {
    static constexpr float kEmpty = 134217728.0f;

    float left;
    float top;
    float right;
    float bottom;

    static constexpr FloatRect empty() { return { kEmpty, kEmpty, kEmpty, kEmpty }; }
    bool isEmpty() const { return left == kEmpty; }
    // An empty rectangle becomes the point; otherwise x below left moves left, else x above right
    // moves right; y likewise with top and bottom.
    void addPoint(float x, float y);
};

} // namespace tapestry
