/*
 * Holds the rasterizer's constant lookup tables, picks its span functions per pixel format, and
 * answers questions about the processor. The numeric tables are constant-initialized and can be
 * read at any time, whereas the function tables and the point hook are null until InitRasterTables
 * has run. The worker count and SIMD getters run that set-up themselves; rasterTablesBuilt only
 * reports on it. The processor queries are independent of it and remember their own answers.
 */
#include "runtime/render/raster/RasterTables.h"

#include "runtime/foundation/platform/Clock.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SpanPainters.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>

namespace tapestry {

namespace {

// Starts at 1 to keep clear of a division by zero, leaving entry 0 at 0. The quotient is
// truncated: entry 3 is 5592405, so three times it falls one short of 2^24.
constexpr std::array<uint32_t, 513> makeEdgeReciprocalTable()
{
    std::array<uint32_t, 513> table {};
    for (uint32_t i = 1; i < table.size(); ++i)
        table[i] = 16777216u / i;
    return table;
}

constexpr std::array<float, 513> makeFloatReciprocalTable()
{
    std::array<float, 513> table {};
    for (size_t i = 1; i < table.size(); ++i)
        table[i] = 1.0f / static_cast<float>(i);
    return table;
}

// Alpha is set here and in neither the green table nor the plain one, so OR-ing one entry of each
// gives an opaque pixel. Entry 1 is 0xFF0F0000.
constexpr std::array<uint32_t, 32> makeExpandRed()
{
    std::array<uint32_t, 32> table {};
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = 0xFF000000u | static_cast<uint32_t>(Expand5To8Table[i]) << 16;
    return table;
}

constexpr std::array<uint32_t, 32> makeExpandGreen()
{
    std::array<uint32_t, 32> table {};
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<uint32_t>(Expand5To8Table[i]) << 8;
    return table;
}

int32_t saturate128(__int128 value)
{
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Guards the plain variables below and the function tables; they are written only inside the
// call_once.
std::once_flag s_initOnce;
std::atomic<bool> s_tablesBuilt { false };
int32_t s_workerCount = 0;
bool s_simd = false;

} // namespace

constinit const std::array<uint32_t, 513> EdgeReciprocalTable = makeEdgeReciprocalTable();
constinit const std::array<float, 513> FloatReciprocalTable = makeFloatReciprocalTable();
// Entries 11 and 12 are both 95, and 27 and 28 both 223, so shifting a widened value right by 3
// does not always return the index: 12 comes back as 11.
constexpr std::array<uint8_t, 32> Expand5To8Table = {
    0,
    15,
    23,
    31,
    39,
    47,
    55,
    63,
    71,
    79,
    87,
    95,
    95,
    111,
    119,
    127,
    135,
    143,
    151,
    159,
    167,
    175,
    183,
    191,
    199,
    207,
    215,
    223,
    223,
    239,
    247,
    255,
};
// Must stay below Expand5To8Table: constinit needs that table's values to be known at this point.
constinit const std::array<uint32_t, 32> Expand5To8RedTable = makeExpandRed();
constinit const std::array<uint32_t, 32> Expand5To8GreenTable = makeExpandGreen();
// Every threshold is below 8, one step of a 5-bit channel, so dithering raises the cut value by at
// most one. Channel 100 gives 12 with threshold 3 (103 >> 3) and 13 with threshold 4 (104 >> 3).
constinit const uint8_t SolidDitherMatrix[4][4] = {
    { 7, 0, 5, 1 },
    { 2, 6, 4, 3 },
    { 4, 3, 7, 2 },
    { 0, 6, 1, 5 },
};

WriteSpanFn PackSpanTable[3] = {};
DrawRunFn SolidRunTable[3] = {};
ReadSpanFn UnpackSpanTable[3] = {};
TransformPointFn transformPointHook = nullptr;

void InitRasterTables()
{
    // Threads arriving while the set-up runs wait for it to finish, so on return the tables are
    // filled for every caller.
    std::call_once(s_initOnce, [] {
        // The cap of 15 matches the pool indices 1 to 15 that RasterHost keeps for band workers: 8
        // processors give 8, 32 give 15.
        s_workerCount = std::min(cpuCount(), 15);
        s_simd = true;
        PackSpanTable[0] = packSpan555;
        PackSpanTable[1] = PackSpanTable[2] = packSpan32;
        SolidRunTable[0] = drawSolidRun555;
        SolidRunTable[1] = SolidRunTable[2] = drawSolidRun32;
        UnpackSpanTable[0] = unpackSpan555;
        UnpackSpanTable[1] = UnpackSpanTable[2] = unpackSpan32;
        transformPointHook = transformPointSaturated;
        // Stored last with release order, so a thread that reads true through the acquire load in
        // rasterTablesBuilt also sees everything written above.
        s_tablesBuilt.store(true, std::memory_order_release);
    });
}

bool rasterTablesBuilt() { return s_tablesBuilt.load(std::memory_order_acquire); }

int32_t rasterWorkerCount()
{
    InitRasterTables();
    return s_workerCount;
}

bool rasterUsesSimd()
{
    InitRasterTables();
    return s_simd;
}

// Whether the processor has a feature, asked once at each use (the builtin takes only a literal
// name); false off x86.
#if defined(__x86_64__) || defined(__i386__)
#define RASTER_CPU_HAS(feature)                                                                                        \
    ([] {                                                                                                              \
        static const bool s_has = [] {                                                                                 \
            __builtin_cpu_init();                                                                                      \
            return __builtin_cpu_supports(feature) != 0;                                                               \
        }();                                                                                                           \
        return s_has;                                                                                                  \
    }())
#else
#define RASTER_CPU_HAS(feature) false
#endif

// Each use of the macro expands to its own lambda with its own static, so every feature has a
// separate cached answer whose first evaluation is thread-safe.
bool rasterHasAvx2() { return RASTER_CPU_HAS("avx2"); }

bool rasterHasAvx2AndBmi2() { return RASTER_CPU_HAS("bmi2") && rasterHasAvx2(); }

bool rasterHasPopcnt() { return RASTER_CPU_HAS("popcnt"); }

#undef RASTER_CPU_HAS

void transformPointSaturated(const MATRIX& matrix, const SPOINT& in, SPOINT& out)
{
    const auto& m = matrix._fixed;
    // Two products of 32-bit values can add up to 2^63, one more than a signed 64-bit integer
    // holds, hence the 128-bit sums. With a = 0x10000, c = 0, tx = 3 and in.x = 5 the sum is 8 <<
    // 16, giving 8.
    __int128 x = static_cast<__int128>(m.a) * in.x + static_cast<__int128>(m.c) * in.y
        + (static_cast<__int128>(matrix.tx) << 16);
    __int128 y = static_cast<__int128>(m.b) * in.x + static_cast<__int128>(m.d) * in.y
        + (static_cast<__int128>(matrix.ty) << 16);
    // The shift rounds down, so half of -1 becomes -1, not 0. Both sums are complete before out is
    // written, so out may be the same point as in.
    out.x = saturate128(x >> 16);
    out.y = saturate128(y >> 16);
}

} // namespace tapestry
