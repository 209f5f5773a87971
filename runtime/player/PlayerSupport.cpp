#include "runtime/player/PlayerSupport.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace tapestry {

bool parseBooleanText(const char* text)
{
    if (!text)
        return false;
    // A text that starts with a decimal number counts as that number (no "inf", "nan" or hex).
    bool numeric = text[0] && std::strchr("+-.0123456789", text[0]) && text[1] != 'x' && text[1] != 'X';
    char* end = nullptr;
    double number = numeric ? std::strtod(text, &end) : 0;
    if (numeric && end != text)
        return number != 0;
    return strcasecmp(text, "true") == 0 || strcasecmp(text, "yes") == 0;
}

std::string remotingFailureDescription(int32_t httpStatus)
{
    if (httpStatus == 0)
        return "HTTP: Failed";
    return "HTTP: Status " + std::to_string(httpStatus);
}

} // namespace tapestry
