#pragma once

// The file operations' results in tests that need them to succeed.

#include "runtime/services/FileObject.h"

#include <gtest/gtest.h>
#include <type_traits>

namespace tapestry {

// The value of a file operation that must succeed (nothing for a FileStatus); a failure fails the test.
template <typename T> T succeeded(FileResult<T> result)
{
    if (!result) {
        ADD_FAILURE() << "file error " << result.error().id() << " " << result.error().detail();
        if constexpr (std::is_void_v<T>)
            return;
        else
            return T {};
    }
    return result.releaseValue();
}

} // namespace tapestry
