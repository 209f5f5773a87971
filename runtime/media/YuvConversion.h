#pragma once

#include <cstdint>

namespace tapestry {

// Conversion of planar 4:2:0 YUV video frames into 32-bit pixels (0xAARRGGBB, opaque), with three
// colour matrices: 0 BT.601, 1 BT.709, 2 SMPTE 240M; video range (Y 16..235) unless full range.
namespace yuv {

enum Matrix : int32_t { kBt601 = 0, kBt709 = 1, kSmpte240 = 2 };

// The matrix for a source's blue-difference coefficient; with the range flag set the coefficient
// is first scaled by 224/255.
Matrix chooseMatrix(double coefficient, bool rangeFlag);

// Fixed-point (16.16) coefficients of a matrix and range.
struct Table {
    Matrix matrix = kBt601;
    bool fullRange = false;
    int32_t yScale = 0;
    int32_t yOffset = 0;
    int32_t redFromV = 0;
    int32_t greenFromU = 0;
    int32_t greenFromV = 0;
    int32_t blueFromU = 0;
};
Table makeTable(Matrix matrix, bool fullRange);

// One frame's planes: U and V at half the width and height.
struct Planes {
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
    int32_t yStride = 0;
    int32_t uvStride = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Converts rows [firstRow, firstRow + rows) of the even width (width rounded down to a multiple
// of 2) into out, whose rows are outStride bytes apart.
void convertRows(
    const Planes& planes, const Table& table, int32_t firstRow, int32_t rows, uint8_t* out, int32_t outStride);

// How a conversion of `rows` rows is split: below 64 rows it runs on the caller alone; from 64,
// over up to 15 idle workers and the caller, in equal bands with the remainder in the last.
struct BandPlan {
    int32_t bands = 1;
    int32_t rowsPerBand = 0;
    int32_t lastBandRows = 0;
};
BandPlan planBands(int32_t rows, int32_t idleWorkers);

} // namespace yuv
} // namespace tapestry
