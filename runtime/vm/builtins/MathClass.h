#pragma once

#include "generated/builtin/BuiltinLibrary/Slots/Math.h"
#include "runtime/vm/core/ClassClosure.h"

#include <cstdint>

namespace mvmplus {

// The 31-bit generator behind Math.random: a Galois linear-feedback shift register (tap mask
// 0x48000000) whose state is scrambled by an integer hash. It seeds itself from the monotonic
// counter when made, and again whenever its state reaches 0.
class RandomGenerator {
public:
    RandomGenerator() { seed(); }
    ~RandomGenerator() { m_state = 0; }

    // The next value, from 0 to 0x7fffffff.
    uint32_t next();
    // next() modulo n; 0 for n <= 0.
    uint32_t nextBelow(int32_t n);
    // A number in [0, 1): next() times 2^-31.
    double nextDouble();

    // Sets the state; 0 makes the next step reseed (tests start from known states).
    void setState(uint32_t state) { m_state = state; }
    uint32_t state() const { return m_state; }

private:
    void seed();

    uint32_t m_state = 0;
    uint32_t m_tapMask = 0x48000000;
    uint32_t m_range = 0x7fffffff;
};

// The class object of Math, which has neither instances nor a call: it holds the toplevel's random
// number generator, which Math.random and Number.random share.
class MathClass : public ClassClosure {
public:
    explicit MathClass(VTable* classVTable);

    // TypeError 1076 "Math is not a constructor.".
    Atom construct(int32_t argc, Atom* argv) override;
    // TypeError 1075 "Math is not a function.".
    Atom call(int32_t argc, Atom* argv) override;

    RandomGenerator& randomGenerator() { return m_random; }

private:
    RandomGenerator m_random;

public:
    builtin::MathClassSlots m_slots;
};

} // namespace mvmplus
