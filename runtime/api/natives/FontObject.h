#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/movie/FontTags.h"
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
