#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace tapestry {

// The user's trash as the freedesktop.org trash specification lays it out, so that the desktop's
// own trash can show and restore what the player put there: the folder is $XDG_DATA_HOME/Trash
// (~/.local/share/Trash when that variable is unset or relative); each trashed item lies in its
// files/ folder under a name unique there, beside an info/ file of that name plus ".trashinfo"
// that says where the item came from and when it was trashed.

// The trash folder of the user who runs the program (not made here).
std::string homeTrashDirectory();
// The .trashinfo text of the item at the absolute path, trashed at the local time given.
std::string trashInfoText(std::string_view absolutePath, const std::tm& localTime);

} // namespace tapestry
