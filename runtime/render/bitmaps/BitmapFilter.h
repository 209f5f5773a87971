#pragma once

#include "runtime/render/raster/SRECT.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace tbgc {
class RCObject;
}

namespace tapestry {

class BackgroundThreadManager;
class BitmapFilter;
class PixelBuffer;

// Filter units to buffer pixels, per axis (the display object's scale on the device; 1 and 1 for
// bitmap data).
struct FilterScale {
    double x = 1.0;
    double y = 1.0;
};

// One band of a filter application as a worker runs it: applyBand with exactly these values.
struct FilterJob {
    const BitmapFilter* filter = nullptr;
    PixelBuffer* source = nullptr;
    SRECT sourceRect {};
    PixelBuffer* destination = nullptr;
    SRECT destinationRect {};
    SRECT bounds {};
    const FilterScale* scale = nullptr;
    void* extra = nullptr;
    SRECT extraRect {};
};

// The GPU side of a bitmap filter, made by a GPU renderer the first time the filter is drawn there.
class BitmapFilterGpuObject {
public:
    virtual ~BitmapFilterGpuObject() = default;
};

// What makes the GPU side of a filter: a GPU renderer (null when it has no GPU class for the filter).
class BitmapFilterGpuFactory {
public:
    virtual ~BitmapFilterGpuFactory() = default;
    virtual std::unique_ptr<BitmapFilterGpuObject> createGpuFilter(BitmapFilter& filter) = 0;
};

// The script side a filter's script object is made in: the toplevel of the script that asks.
class FilterScriptToplevel {
public:
    virtual ~FilterScriptToplevel() = default;
    // A new script object of the filter class named className, holding a copy of filter's
    // parameters; null when the toplevel has no such class.
    virtual tbgc::RCObject* newFilterObject(const char* className, const BitmapFilter& filter) = 0;
};

// A bitmap filter: its parameters, the rectangle its output covers, its application from a source
// buffer into a destination buffer (split into bands of rows over the worker pool), and equality
// with another filter so that callers can tell whether a filter list changed. Filters read and write
// 32-bit buffers of format 1 (opaque) or 2 (premultiplied); other formats fail. A filter is linked
// into at most one FilterList, which owns it.
class BitmapFilter {
public:
    // typeId: the movie-file filter id.
    enum TypeId : int32_t {
        kDropShadow = 0,
        kBlur = 1,
        kGlow = 2,
        kBevel = 3,
        kGradientGlow = 4,
        kConvolution = 5,
        kColorMatrix = 6,
        kGradientBevel = 7,
        kDisplacementMap = 8,
        kShader = 10,
    };
    // Destinations of more pixels than this are split into bands.
    static constexpr int64_t kBandThreshold = 4000;

    BitmapFilter() = default;
    virtual ~BitmapFilter();
    BitmapFilter(const BitmapFilter&) = delete;
    BitmapFilter& operator=(const BitmapFilter&) = delete;

    // The API's class code and class name, and the movie-file id.
    virtual int32_t apiClassCode() const = 0;
    virtual int32_t typeId() const = 0;
    virtual const char* className() const = 0;
    // The rectangle the output covers for sourceRect, every margin multiplied by factor; bounds is
    // the whole source buffer.
    virtual void outputBounds(const SRECT& bounds, const SRECT& sourceRect, SRECT& outRect, int32_t factor,
        const FilterScale& scale) const = 0;
    // Filters sourceRect of source into destination. destRect is the output rectangle in destination
    // coordinates moved left and up by the filter's margins; each filter moves it back by its own
    // shift. True on success (an empty output succeeds without writing); false on a null buffer, an
    // unsupported format, a failed lock or a failed allocation. pool, when given, serves the bands.
    virtual bool apply(PixelBuffer* source, const SRECT& sourceRect, PixelBuffer* destination, const SRECT& destRect,
        const SRECT& bounds, const FilterScale& scale, BackgroundThreadManager* pool)
        = 0;
    // One band: reads only the source, the parameters and read-only caches, writes only the
    // destination rows of its band.
    virtual bool applyBand(const FilterJob& job) const = 0;
    // A new filter of the same class with the same parameters (no list links).
    virtual std::unique_ptr<BitmapFilter> clone() const = 0;
    // A new script object of the class className names, made in toplevel, holding a copy of the
    // filter.
    virtual tbgc::RCObject* createScriptObject(FilterScriptToplevel& toplevel) const
    {
        return toplevel.newFilterObject(className(), *this);
    }
    // The same typeId and equal compared parameters.
    virtual bool equals(const BitmapFilter& other) const = 0;
    // The collected script object the record refers to (a shader filter's Shader), or null. It is
    // held by a counted reference; whoever keeps the record in collected memory marks it when traced.
    virtual tbgc::RCObject* scriptObject() const { return nullptr; }

    // The GPU side of the filter, made through the renderer on first request and kept with the
    // filter; null when the renderer has no GPU class for it.
    BitmapFilterGpuObject* gpuResource(BitmapFilterGpuFactory& renderer);
    BitmapFilterGpuObject* currentGpuResource() const { return m_gpu.get(); }
    // Deletes the GPU side (the GL objects are gone); the next request makes a new one.
    void releaseGL() { m_gpu.reset(); }
    // The GPU side is made again on request rather than restored.
    bool restoreGL() { return false; }
    int32_t memoryUsed() const { return 0; }

    // The content version whose rules the filter follows: below 10, a blur whose output is its whole
    // destination always blurs there in place, and a shadow reads the object for the pixels of a
    // clipped output from the unclipped output's origin. Clones keep it.
    static constexpr int32_t kCurrentRules = 10;
    int32_t contentVersion() const { return m_contentVersion; }
    void setContentVersion(int32_t version) { m_contentVersion = version; }

    // The links of the owning filter list.
    BitmapFilter* next = nullptr;
    BitmapFilter* previous = nullptr;

protected:
    // The shared band split: locks source over sourceLock and destination over destRect (false when
    // a lock fails) and runs applyBand over bands of the rows of sourceRect and destRect, on workers
    // of the pool when the destination has more than kBandThreshold pixels (always with alwaysBand),
    // the calling thread doing the last band, which absorbs the remainder. Every band carries extra
    // and its rows of extraRect.
    bool applyInBands(PixelBuffer& source, const SRECT& sourceLock, const SRECT& sourceRect, PixelBuffer& destination,
        const SRECT& destRect, const SRECT& bounds, const FilterScale& scale, BackgroundThreadManager* pool,
        bool alwaysBand = false, void* extra = nullptr, const SRECT& extraRect = SRECT {}) const;
    // A whole copy of source, for a filter that must read it while writing it in place; null when
    // the copy cannot be made.
    static std::unique_ptr<PixelBuffer> copyOfSource(PixelBuffer& source, BackgroundThreadManager* pool);

private:
    std::unique_ptr<BitmapFilterGpuObject> m_gpu;
    int32_t m_contentVersion = kCurrentRules;
};

// Whether a buffer holds pixels a filter works on: formats 1 and 2.
bool isFilterFormat(const PixelBuffer* buffer);
// A rectangle with no pixels (the empty rectangle or one turned inside out).
inline bool hasNoPixels(const SRECT& rect)
{
    return rect.isEmpty() || rect.xmin >= rect.xmax || rect.ymin >= rect.ymax;
}

// A 64-bit coordinate held at the 32-bit limits.
inline int32_t saturate32(int64_t value)
{
    return static_cast<int32_t>(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
}

// A rectangle in 64 bits: the placement arithmetic of a filter may reach past 32-bit coordinates.
struct WideRect {
    int64_t xmin, xmax, ymin, ymax;

    static WideRect of(const SRECT& rect) { return { rect.xmin, rect.xmax, rect.ymin, rect.ymax }; }
    WideRect moved(int64_t dx, int64_t dy) const { return { xmin + dx, xmax + dx, ymin + dy, ymax + dy }; }
    // The part inside clip (a 32-bit rectangle), or the empty rectangle.
    SRECT clippedTo(const SRECT& clip) const;
};

// The parts of outer outside inner, at most four, in this order: the strip left of inner and the
// strip right of it (outer's full height), the strip above and the strip below (inner's horizontal
// extent within outer). outer itself when the two do not intersect; none when outer is empty.
int32_t rectDifference(const SRECT& inner, const SRECT& outer, SRECT pieces[4]);

// The pixels of a locked 32-bit buffer addressed from (0, 0): rows step by stride bytes (negative
// for bottom-up storage). Filters read and write through it inside their lock.
struct FilterPixels {
    uint8_t* origin = nullptr;
    int64_t stride = 0;

    // False when the buffer is not locked.
    bool attach(const PixelBuffer& buffer);
    uint32_t get(int32_t x, int32_t y) const
    {
        uint32_t value;
        std::memcpy(&value, origin + y * stride + int64_t { x } * 4, 4);
        return value;
    }
    void set(int32_t x, int32_t y, uint32_t value) const
    {
        std::memcpy(origin + y * stride + int64_t { x } * 4, &value, 4);
    }
};

} // namespace tapestry
