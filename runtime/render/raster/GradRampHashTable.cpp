/*
 * Hands out gradient ramps shared between fills with equal stops. getRamp finds or builds an entry
 * that holds the ramp, a copy of the key and the reference count in one block, and releaseRamp
 * gets from the ramp pointer back to that block to drop a reference. The table's words are
 * addresses: keys point at a GradientFill, values at an entry.
 */
#include "runtime/render/raster/GradRampHashTable.h"

#include "runtime/render/raster/GradientRamp.h"
#include "runtime/render/raster/RColor.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tapestry {

namespace {

constexpr int32_t kInitialBuckets = 16;

// The ramp comes first so that a ramp pointer is its entry's address.
struct RampEntry {
    uint32_t ramp[kGradientRampSize];
    GradientFill key;
    int32_t references;
};
static_assert(offsetof(RampEntry, ramp) == 0);

const GradientFill& keyOf(HashTable::Word key) { return *reinterpret_cast<const GradientFill*>(key); }

RampEntry* entryOf(const uint32_t* ramp) { return reinterpret_cast<RampEntry*>(const_cast<uint32_t*>(ramp)); }

int32_t stopCountOf(const GradientFill& fill)
{
    return std::min<int32_t>(fill.gradient.stopCount, GradientStops::kMaxStops);
}

} // namespace

GradRampHashTable::GradRampHashTable()
    : HashTable(kInitialBuckets)
{
}

// Emptied here because onRemove no longer dispatches to this class once the base destructor runs.
GradRampHashTable::~GradRampHashTable() { removeAll(); }

uint32_t GradRampHashTable::hash(Word key)
{
    const GradientFill& fill = keyOf(key);
    int32_t count = stopCountOf(fill);
    uint32_t first = fill.gradient.colours[0];
    uint32_t last = fill.gradient.colours[count > 0 ? count - 1 : 0];
    uint32_t interpolation = fill.flags & 3;
    // Two stops with interpolation 1 give 0x48000000, and end colours 0xff000000 and 0xffffffff
    // add 0x00ffffff. Ratios and inner colours are left for equals to tell apart.
    return ((static_cast<uint32_t>(count) << 26) + (interpolation << 30)) | ((first ^ last) & 0x3fffffff);
}

bool GradRampHashTable::equals(Word a, Word b)
{
    const GradientFill& x = keyOf(a);
    const GradientFill& y = keyOf(b);
    if ((x.flags & 3) != (y.flags & 3) || x.gradient.stopCount != y.gradient.stopCount)
        return false;
    // Capped so that the comparison stays inside the arrays when stopCount is larger.
    size_t count = static_cast<size_t>(stopCountOf(x));
    return std::memcmp(x.gradient.ratios, y.gradient.ratios, count) == 0
        && std::memcmp(x.gradient.colours, y.gradient.colours, count * sizeof(uint32_t)) == 0;
}

void GradRampHashTable::onRemove(Word, Word value) { std::free(reinterpret_cast<RampEntry*>(value)); }

uint32_t* GradRampHashTable::getRamp(const GradientFill& fill)
{
    Word found = 0;
    if (lookup(reinterpret_cast<Word>(&fill), found)) {
        RampEntry* entry = reinterpret_cast<RampEntry*>(found);
        ++entry->references;
        return entry->ramp;
    }
    auto* entry = static_cast<RampEntry*>(std::malloc(sizeof(RampEntry)));
    if (!entry)
        return nullptr;
    // The table keeps the address of this copy, since the caller's fill may be gone by the next
    // lookup.
    std::memcpy(&entry->key, &fill, sizeof(GradientFill));
    entry->key.ramp = nullptr;
    entry->key.floatRamp = nullptr;
    entry->references = 1;
    buildGradientRamp(fill.gradient, entry->ramp, fill.flags & 3);
    if (!insert(reinterpret_cast<Word>(&entry->key), reinterpret_cast<Word>(entry))) {
        std::free(entry);
        return nullptr;
    }
    return entry->ramp;
}

void GradRampHashTable::releaseRamp(uint32_t* ramp)
{
    if (!ramp)
        return;
    RampEntry* entry = entryOf(ramp);
    // The key lies inside the entry being freed, so neither it nor the ramp may be used
    // afterwards.
    if (--entry->references <= 0)
        remove(reinterpret_cast<Word>(&entry->key));
}

int32_t GradRampHashTable::referenceCount(const uint32_t* ramp) { return ramp ? entryOf(ramp)->references : 0; }

} // namespace tapestry
