#pragma once

#include "runtime/vm/core/ClassManifest.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace mvmplus {

class MvmCore;

// The builtin error classes the VM raises, by their class numbers in the builtin library (named
// ErrorKind, as the native class object of Error is ErrorClass).
enum class ErrorKind : int32_t {
    Error = kClassError,
    EvalError = kClassEvalError,
    RangeError = kClassRangeError,
    ReferenceError = kClassReferenceError,
    SyntaxError = kClassSyntaxError,
    TypeError = kClassTypeError,
    URIError = kClassURIError,
    VerifyError = kClassVerifyError,
    ArgumentError = kClassArgumentError,
    IOError = kClassIOError,
    MemoryError = kClassMemoryError,
    IllegalOperationError = kClassIllegalOperationError,
    EOFError = kClassEOFError,
};

// A script error raised by the VM while its toplevel has no error classes yet (before the builtin
// library's script has made them, or for a toplevel without a builtin library): its error class,
// its id, the argument texts and the message made from the id's template. Thrown as a C++
// exception; once the error classes exist the toplevel throws error objects as script
// exceptions instead (Exception.h).
class VmError : public std::exception {
public:
    VmError(MvmCore* core, ErrorKind errorKind, int32_t id, std::vector<std::string> arguments);

    ErrorKind errorKind() const { return m_errorKind; }
    int32_t id() const { return m_id; }
    const std::vector<std::string>& arguments() const { return m_arguments; }
    // "Error #<id>: " and the template with its arguments filled in.
    const std::string& message() const { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    ErrorKind m_errorKind;
    int32_t m_id;
    std::vector<std::string> m_arguments;
    std::string m_message;
};

} // namespace mvmplus
