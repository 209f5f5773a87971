#pragma once

#include <cstdint>
#include <vector>

namespace tapestry {

// A decoded 4:2:0 picture: a full-size luma plane and two half-size chroma planes, each with its
// row bytes. fullRange is set for pictures whose black level is 0 instead of 16.
class YuvFrame {
public:
    // Sizes the planes for a width x height picture (chroma rounded up), keeping their storage.
    void resize(int32_t width, int32_t height)
    {
        this->width = width;
        this->height = height;
        const int32_t chromaWidth = (width + 1) / 2;
        const int32_t chromaHeight = (height + 1) / 2;
        stride[0] = width;
        stride[1] = stride[2] = chromaWidth;
        planes[0].resize(size_t(width) * size_t(height));
        planes[1].resize(size_t(chromaWidth) * size_t(chromaHeight));
        planes[2].resize(size_t(chromaWidth) * size_t(chromaHeight));
    }
    int32_t planeHeight(int32_t plane) const { return plane == 0 ? height : (height + 1) / 2; }

    int32_t width = 0;
    int32_t height = 0;
    bool fullRange = false;
    int32_t stride[3] = { 0, 0, 0 };
    std::vector<uint8_t> planes[3];
};

} // namespace tapestry
