#pragma once

#include <cstdint>

namespace tapestry {

// What the JPEG decode driver reads through: a positioned reader over loaded data (a movie's tag
// reader) with an end and a sticky overrun flag for data that has not arrived.
class JpegSource {
public:
    virtual ~JpegSource() = default;

    // Copies min(count, end - position) bytes when they have all arrived and advances; otherwise
    // sets the overrun flag and copies nothing. Answers the number of bytes copied.
    virtual int32_t readBytes(void* destination, int32_t count) = 0;
    virtual int32_t position() const = 0;
    virtual void setPosition(int32_t position) = 0;
    virtual int32_t end() const = 0;
    virtual bool overrun() const = 0;
};

} // namespace tapestry
