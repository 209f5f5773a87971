#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tapestry {

// Fills the buffer with bytes from the system's random source. False when the source fails.
bool fillPseudoRandomBytes(void* buffer, size_t length);

// The platform's secure random source, obtained for one use and released after it. Its operations,
// in slot order: the destructor, one that does nothing, the deleting destructor, and fill.
class SecureRandomSource {
public:
    enum FillResult : int32_t { kFilled = 0, kNoBuffer = 1, kGeneratorFailed = 2 };

    // The system's cryptographic generator; null when the object cannot be made.
    static std::unique_ptr<SecureRandomSource> obtain();

    virtual ~SecureRandomSource() = default;
    virtual void doNothing() { }
    // Fills count bytes of the buffer from the system's cryptographic generator.
    virtual FillResult fill(void* buffer, size_t count);
};

} // namespace tapestry
