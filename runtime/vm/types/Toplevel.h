#pragma once

#include "runtime/vm/core/VmError.h"

#include <cstdint>
#include <string>

namespace mvmplus {

class Multiname;
class MvmCore;
class Traits;

// The global environment of one security domain. So far only its error operations: each raises
// the script error of its builtin class with an id and argument texts, as a VmError. The ABC
// reader and the traits raise through the Toplevel they are given and stay quiet without one.
class Toplevel {
public:
    explicit Toplevel(MvmCore* core)
        : m_core(core)
    {
    }
    virtual ~Toplevel() = default;

    MvmCore* core() const { return m_core; }

    [[noreturn]] void throwVerifyError(
        int32_t id, std::string first = {}, std::string second = {}, std::string third = {}) const;
    // The multiname printed in full form.
    [[noreturn]] void throwReferenceError(int32_t id, const Multiname& name) const;
    [[noreturn]] void throwTypeError(int32_t id, std::string first = {}, std::string second = {}) const;

private:
    [[noreturn]] void raise(ErrorClass errorClass, int32_t id, std::vector<std::string> arguments) const;

    MvmCore* m_core;
};

} // namespace mvmplus
