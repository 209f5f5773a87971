#pragma once

#include "runtime/vm/base/Atom.h"

#include <string>

namespace mvmplus {
class MethodEnv;
}

// What the course list's two writers (the lesson manager and the course metadata) share: files of
// the two local folders by name, the whole read of a queued file stream, the tolerant parse of
// "viewed.xml" and the move of a completed write over it.
namespace tapestry::course {

// qxIOSPathUtils' File for a name below the documents or the cache folder (null when the name
// could leave the folder).
mvmplus::Atom docPath(mvmplus::MethodEnv* env, const std::u16string& name);
mvmplus::Atom cachePath(mvmplus::MethodEnv* env, const std::u16string& name);
bool fileExists(mvmplus::MethodEnv* env, mvmplus::Atom file);
mvmplus::Atom newFileStreamOfCourse(mvmplus::MethodEnv* env);
// Every byte of an open queued read stream as UTF-8 text; the stream is closed.
std::u16string readWholeStream(mvmplus::MethodEnv* env, mvmplus::Atom stream);
// The list's text as XML: `emptyDocument` for an empty text, and for text that is not well-formed
// or not a "projects" element (set aside).
mvmplus::Atom parseCourseList(mvmplus::MethodEnv* env, const std::u16string& text, const char* emptyDocument);
// Moves whatever is named "viewed.xml" (a file, a folder, a link) to "viewed.xml.damaged", replacing
// an earlier one, with the trace "ERROR: The course list <why>; ...".
void setAsideCourseList(mvmplus::MethodEnv* env, const std::u16string& why);
// The File of "viewed.xml" to read, or null when there is none to read: none at all, or one that was
// set aside because it is not a file or leads out of the documents folder.
mvmplus::Atom courseListFile(mvmplus::MethodEnv* env);
// Moves "viewed.xml.tmp" over "viewed.xml": false when there is nothing to move or it failed.
bool commitCourseList(mvmplus::MethodEnv* env);
// The end of a write of the list: the stream closed, then, when the write and the close went well,
// "viewed.xml.tmp" moved over "viewed.xml"; otherwise (a full disk) "viewed.xml.tmp" is deleted and
// the list stays as it was. Traced either way; false when the list was not replaced.
bool finishCourseListWrite(mvmplus::MethodEnv* env, mvmplus::Atom stream, bool written);

} // namespace tapestry::course
