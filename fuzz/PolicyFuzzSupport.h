#pragma once

// What the policy fuzz targets share: an abort on a broken expectation, and a policy log that checks
// every message's level, number and argument count.
#include "runtime/net/PolicyFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace tapestry::fuzz {

inline void check(bool condition)
{
    if (!condition)
        std::abort();
}

class CheckingPolicyLog final : public PolicyLog {
public:
    void policyMessage(int32_t level, int32_t id, const std::vector<std::string>& arguments) override
    {
        check(level == 0 || level == 2 || level == 3);
        check(id > 0 && arguments.size() <= 3);
    }
};

} // namespace tapestry::fuzz
