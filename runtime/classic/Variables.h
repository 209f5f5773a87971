#pragma once

#include "runtime/classic/ScriptAtom.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tapestry {

class ClassicPlayer;
class ScriptObject;
class StringRep16;

// Variables of the older model: plain names ("x"), paths with a final variable ("_root.a.x", "/a:x",
// "a:x") and slash paths to clips ("/a/b"), read and written along the scope chain. Old code (the
// running code's version below 5) splits at '.' only before "scroll" and "maxscroll".

// The objects searched for a variable, innermost first: the timeline's peer (null: level 0's root
// clip), then, for new code, the global object (made on demand). Empty without a timeline.
void buildScopeChain(ClassicPlayer& player, void* timeline, std::vector<ScriptObject*>* out);

// The position of the separator between path and variable in a name, or -1: for new code the last
// '.' or ':'; for old code a final ".scroll" or ".maxscroll" (by the case rule), else the last ':'.
int32_t findVariableSeparator(ClassicPlayer& player, const StringRep16* name);
// The same rules for a C string: a pointer to the separator, or null.
const char* findPathSeparator(ClassicPlayer& player, const char* text);
// The last occurrence of either character, or null.
const char* findLastOfTwo(char first, char second, const char* text);

// Reads a variable: true when found, with its value and its owner: with kReportOwner in flags the
// object the reader found it on (else the scope object searched), otherwise the object a path part
// led to (null without one).
bool getVariable(
    ClassicPlayer& player, void* timeline, StringRep16* name, ScriptAtom* out, ScriptObject** owner, uint32_t flags);
// The value as a new sysAlloc'd UTF-8 text (freed with sysFree), or null when not found.
char* getVariableAsText(ClassicPlayer& player, void* timeline, StringRep16* name);
char* getVariableAsTextByName(ClassicPlayer& player, void* timeline, const char* name);
// The same with the string conversion of native parameters (an object other than a String gives
// the empty text and a console line).
char* getVariableAsParameterText(ClassicPlayer& player, void* timeline, StringRep16* name);

// Writes a variable: on the first scope object (after its path part) that takes it; the timeline
// takes every store the global object does not already have a setter for.
void setVariable(ClassicPlayer& player, void* timeline, StringRep16* name, ScriptAtom value);
// The value is a string, decoded by the player's content version.
void setVariableByName(ClassicPlayer& player, void* timeline, const char* name, const char* value);

// Frame references: "[path sep] frame" where frame is a number or a label. The clip the path part
// names (the timeline without one; null when it names none), rest set to the frame part.
void* splitFrameReference(ClassicPlayer& player, const char* text, void* timeline, std::string* rest);
// The clip and 0-based frame of a reference, or null (frame number 0, an unknown label, an
// unreachable clip). The timeline defaults to level 0's root clip.
void* resolveFrameReference(ClassicPlayer& player, const char* text, void* timeline, int32_t* frame);

// The constant pool of an action block: its characters and, per entry, the offset of its text; an
// entry becomes the interned name of its text on first access (UTF-8 for content of version 6 and
// later, Latin-1 before).
class ConstantPool {
public:
    ConstantPool(std::string chars, std::vector<uint32_t> offsets);
    // False (out undefined) for an index past the end.
    bool get(ClassicPlayer& player, uint32_t index, ScriptAtom* out);
    // Decodes every entry (a movie does this once it has finished loading).
    void decodeAll(ClassicPlayer& player);
    uint32_t count() const { return static_cast<uint32_t>(m_entries.size()); }

private:
    std::string m_chars;
    std::vector<ScriptAtom> m_entries;
};

} // namespace tapestry
