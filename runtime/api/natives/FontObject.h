#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/vm/core/BaseObject.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mvmplus {
class Toplevel;
}

namespace tapestry {

struct SCharacter;

class FontClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// What a font definition of a movie says of itself to scripts: its name, style and type, read by
// fill from a classic font (DefineFont with its font info, DefineFont2, DefineFont3) or an embedded
// outline font (DefineFont4). A font without a readable name fills only its style and type.
struct FontDescription {
    std::optional<std::string> fontName;
    std::string fontStyle;
    std::string fontType;
};
// Null for a character that is no font.
std::optional<FontDescription> describeFont(const SCharacter* font);
// Whether the font has a glyph for every UTF-16 code unit of the text (an empty text: whether the
// font has glyphs at all). False for a font without glyphs or whose code table lies outside its data.
bool fontHasGlyphs(SCharacter* font, const char16_t* text, int32_t length);

// A font-engine status as a script error: 0 nothing, 1 Error 1000 (out of memory), any other Error
// 2161.
void throwFontEngineError(int32_t status, mvmplus::Toplevel* toplevel);

// A lumen.text::Font: the key it is known under (name), its font name, style and type. Every field
// is unset until the object is filled from the font definition its class is bound to (on the first
// read of an unset field) or by the enumeration and registration that make it.
class FontObject final : public mvmplus::BaseObject {
public:
    FontObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);

    std::optional<std::string> name;
    std::optional<std::string> fontName;
    std::optional<std::string> fontStyle;
    std::optional<std::string> fontType;

    // Takes the definition's name, style and type; the name as fontName, a space and fontStyle when
    // the definition has a font name. Another kind of character changes nothing.
    void fill(const SCharacter* font);
    // The font character the object's class is bound to, or null.
    SCharacter* linkedFont() const;
    // Fills the object from its class's font when the field is unset.
    void fillFromClassIfUnset(const std::optional<std::string>& field);
};

} // namespace tapestry
