#pragma once

#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/text/richedit/TextStyleSheet.h"

#include <map>
#include <string>

namespace tapestry {

class ClassicPlayer;
struct NativeCallInfo;
class ScriptObject;

// The style sheet of a text field of the older model: the script object set as its "styleSheet",
// kept alive by this root. A style is the TextFormat its "_styles" object holds under the name, when
// the sheet is a StyleSheet (kind 23) and the style a TextFormat (kind 18); else there is none.
class ClassicTextStyleSheet final : public TextStyleSheet, public tbgc::GCRoot {
public:
    ClassicTextStyleSheet(tbgc::GC* gc, ScriptObject* sheet);
    bool gcTrace(tbgc::GC* gc) override;
    ScriptObject* sheet() const { return m_sheet; }
    const TextStyle* find(const std::string& lowerName) const override;

private:
    ScriptObject* m_sheet;
    mutable std::map<std::string, TextStyle> m_found;
};

// The older model's TextFormat class (110) over a TextFormatData record as the object's native data:
// 0 the constructor (font, size, color, bold, italic, underline, url, target, align, leftMargin,
// rightMargin, indent, leading, letterSpacing, kerning), the nineteen properties as getter/setter
// methods 1 to 38 (seventeen for content before version 8), and 43 "getTextExtent", an own member of
// every instance. Unset properties read null; setters of undefined or null unset them.
// "getTextExtent" measures in a temporary field of the reserved edit-text character 65529 placed on
// the calling timeline (in twips for content before version 7).
//
// Not built: the embedded-font choice of the temporary field (it measures with the field's own
// fonts), and the root movie's dictionary for movies of version 6 and lower (the timeline's movie's
// dictionary serves).
void textFormatClassRoutine(NativeCallInfo* info);
// Makes the object a TextFormat (kind 18, the class's properties on its prototype, its own
// "getTextExtent"); the caller attaches the record.
void initTextFormatObject(ScriptObject* object, ClassicPlayer& player);

// The older model's TextField class (104) over the field's display node and its text engine: 0 the
// constructor (kind 2, "_listeners" holding the object itself), the thirty properties as getter and
// setter methods 1 to 60, the text methods 100 `replaceSelectedText`, 101 `getTextFormat`, 102
// `setTextFormat`, 103 `removeField`, 104 `getDefaultTextFormat`, 105 `setDefaultTextFormat`, 106
// `getFieldDepth`, 107 `replaceText`, 201 `enumerateFonts`, and the rendering settings 300 to 307
// (grid fit, anti-aliasing, thickness, sharpness). A field bound to a variable takes the variable's
// changed value first. While a style sheet is set the editing methods do nothing.
//
// 200 `newTextField` places a dynamic field of character 65529 on the clip.
//
// "styleSheet" (59, 60) keeps the sheet object in a ClassicTextStyleSheet for the field's life.
//
// 308 and 309 read and replace the node's filters as a clip's do. The administrator's device-font
// restriction keeps `enumerateFonts` empty for content it covers.
//
// Not served: the mouse wheel (57, 58, as the class has it) and the display list's text re-render
// flag of a new field or of embedded fonts turned off. The horizontal scroll of
// content from version 9 goes through the device matrix, not the layout matrix.
void textFieldClassRoutine(NativeCallInfo* info);

// The older model's TextRenderer object (native groups 2150 and 2151) over the calling movie's and
// the target's anti-aliasing settings (LegacyTextRenderer.h): its values converted, its tables read as
// arrays of rows with "fontSize", "insideCutoff" and "outsideCutoff".
void textRendererClassRoutine(NativeCallInfo* info);

// The older model's StyleSheet class (113): 0 the constructor (a plain receiver becomes a style
// sheet, kind 23), 100 `_update` (every text field of the player's display lists whose sheet is this
// object imports its text again under it, children before their parents), and the readers of CSS
// text 101 `_parseCSSInternal` (an object of style objects by selector, or null), 102
// `_parseCSSFontFamily` (the runtime's font names, "" when none) and 103 `_parseColor` ("#" and six
// hexadecimal digits, else null). Readers without an argument answer null; strings are made by the
// rules of content version 7.
void styleSheetClassRoutine(NativeCallInfo* info);

} // namespace tapestry
