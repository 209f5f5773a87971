#include "runtime/vm/types/Toplevel.h"

#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/platform/VmPlatform.h"
#include "runtime/vm/types/Multiname.h"

#include <cstdlib>

namespace mvmplus {

void Toplevel::raise(ErrorClass errorClass, int32_t id, std::vector<std::string> arguments) const
{
    VmError error(m_core, errorClass, id, std::move(arguments));
    if (errorClass == ErrorClass::VerifyError && m_core && m_core->abortOnVerifyFailure()) {
        std::string line = "VERIFY FAILED: " + error.message() + "\n";
        platformPrint(line.c_str());
        std::exit(1);
    }
    throw error;
}

void Toplevel::throwVerifyError(int32_t id, std::string first, std::string second, std::string third) const
{
    raise(ErrorClass::VerifyError, id, { std::move(first), std::move(second), std::move(third) });
}

void Toplevel::throwReferenceError(int32_t id, const Multiname& name) const
{
    raise(ErrorClass::ReferenceError, id, { name.format() });
}

void Toplevel::throwTypeError(int32_t id, std::string first, std::string second) const
{
    raise(ErrorClass::TypeError, id, { std::move(first), std::move(second) });
}

} // namespace mvmplus
