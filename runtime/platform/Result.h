#pragma once

// The result of platform-facing work: a value, or the error that kept it from being made. Both are
// [[nodiscard]], so a failure that nobody looks at is a compiler warning.
//
//     Result<InfoDictionary> readInfo(const std::string& path)
//     {
//         std::string bytes = TAPESTRY_TRY(readWholeFile(path)); // returns the error on failure
//         if (bytes.empty())
//             return Error { "the file is empty" };
//         return parse(bytes);
//     }
//
// `Status` is the result of work that makes no value. Platform-facing code returns these instead of
// throwing: script errors are raised by the callers in script-facing code, from the error's message
// and code. A service whose callers need more than a message and a code to raise the right script
// error names its own error record as the second parameter (`Result<FileObject, FileError>`); it is
// still this one result type, and TAPESTRY_TRY passes such an error on to a function of the same error
// record.

#include <cassert>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tapestry {

// What went wrong, said for a person; code is the failing library's or the system's number for it
// (an errno, a library status), 0 when it has none.
struct [[nodiscard]] Error {
    std::string message;
    int32_t code = 0;
};

template <typename T, typename E = Error> class [[nodiscard]] Result {
public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    // A value of a type that converts to T: a string literal for a string, nullopt for an optional.
    template <typename U>
    requires(
        !std::is_same_v<std::remove_cvref_t<U>, T> && std::is_convertible_v<U&&, T> && !std::is_convertible_v<U&&, E>)
        Result(U&& value)
        : m_state(std::in_place_index<0>, T(std::forward<U>(value)))
    {
    }
    Result(E error)
        : m_state(std::in_place_index<1>, std::move(error))
    {
    }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value()
    {
        assert(ok() && "the value of a failed result");
        return std::get<0>(m_state);
    }
    const T& value() const
    {
        assert(ok() && "the value of a failed result");
        return std::get<0>(m_state);
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    // The value, or the fallback when the work failed.
    T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }

    const E& error() const
    {
        assert(!ok() && "the error of a result that holds a value");
        return std::get<1>(m_state);
    }

    // For TAPESTRY_TRY: the value or the error, moved out.
    T releaseValue() { return std::move(value()); }
    E releaseError() { return std::move(std::get<1>(m_state)); }

private:
    std::variant<T, E> m_state;
};

template <typename E> class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error)
        : m_error(std::move(error))
    {
    }

    bool ok() const { return !m_error; }
    explicit operator bool() const { return ok(); }

    const E& error() const
    {
        assert(!ok() && "the error of a result that succeeded");
        return *m_error;
    }

    void releaseValue() { }
    E releaseError() { return std::move(*m_error); }

private:
    std::optional<E> m_error;
};

using Status = Result<void>;

} // namespace tapestry

// Evaluates a Result; on failure returns its error from the enclosing function (whose result may be
// of any type), otherwise gives its value (nothing for a Status).
#define TAPESTRY_TRY(expression)                                                                                       \
    __extension__({                                                                                                    \
        auto&& tapestryTryResult = (expression);                                                                       \
        if (!tapestryTryResult.ok())                                                                                   \
            return tapestryTryResult.releaseError();                                                                   \
        tapestryTryResult.releaseValue();                                                                              \
    })
