#include "runtime/foundation/platform/HomeTrash.h"

#include "runtime/foundation/platform/FileUrls.h"

#include <cstdio>
#include <cstdlib>

namespace tapestry {

std::string homeTrashDirectory()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/Trash";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/Trash";
}

std::string trashInfoText(std::string_view absolutePath, const std::tm& localTime)
{
    // The path is escaped as a URI's path: besides what a URL never holds, "#" and "?" would end it.
    char date[80];
    std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d", localTime.tm_year + 1900, localTime.tm_mon + 1,
        localTime.tm_mday, localTime.tm_hour, localTime.tm_min, localTime.tm_sec);
    return "[Trash Info]\nPath=" + percentEscape(absolutePath, "#?") + "\nDeletionDate=" + date + "\n";
}

} // namespace tapestry
