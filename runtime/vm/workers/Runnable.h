#pragma once

namespace tapestry {

// Work that a VMThread runs.
class Runnable {
public:
    virtual void run() = 0;
    virtual ~Runnable() = default;
};

} // namespace tapestry
