/*
 * Builds the complete message at construction, so what() only returns stored text.
 */
#include "runtime/vm/core/VmError.h"

#include "runtime/vm/base/ErrorMessages.h"
#include "runtime/vm/core/MvmCore.h"

namespace mvmplus {

namespace {

std::string argumentAt(const std::vector<std::string>& arguments, size_t index)
{
    // Templates get three arguments whatever the caller supplied, so missing ones become empty
    // text.
    return index < arguments.size() ? arguments[index] : std::string();
}

} // namespace

VmError::VmError(MvmCore* core, ErrorKind errorKind, int32_t id, std::vector<std::string> arguments)
    : m_errorKind(errorKind)
    , m_id(id)
    , m_arguments(std::move(arguments))
{
    int32_t language = core ? core->languageIndex() : 0;
    m_message = errorMessageText(id, false, language);
    // An id without a template keeps just the text set above.
    if (const char* messageTemplate = errorMessageTemplate(id, language)) {
        m_message += ": ";
        m_message += formatErrorTemplate(
            messageTemplate, argumentAt(m_arguments, 0), argumentAt(m_arguments, 1), argumentAt(m_arguments, 2));
    }
}

} // namespace mvmplus
