#pragma once

#include "runtime/foundation/containers/HashTable.h"

#include <cstdint>

namespace tapestry {

struct GradientFill;

// A player's cache of gradient ramps: one 257-entry ramp per distinct stop list, shared by every
// fill of the player that uses those stops. Two gradients share a ramp when their interpolation
// bits, stop counts, stop ratios and stop colours are equal; spread method, focal ratio and matrices
// do not matter. Entries are counted: each getRamp takes a reference, each releaseRamp drops one,
// and the last release removes and frees the entry. Used on the player's painting thread.
class GradRampHashTable final : public HashTable {
public:
    GradRampHashTable();
    ~GradRampHashTable() override;

    // The shared ramp of the fill's stops, built on a miss; null when memory runs out.
    uint32_t* getRamp(const GradientFill& fill);
    // Drops one reference on a ramp this table gave out.
    void releaseRamp(uint32_t* ramp);
    // The references held on a ramp this table gave out.
    static int32_t referenceCount(const uint32_t* ramp);

protected:
    uint32_t hash(Word key) override;
    bool equals(Word a, Word b) override;
    void onRemove(Word key, Word value) override;
};

} // namespace tapestry
