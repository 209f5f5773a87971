// The natives of lumen.text::TextFormat: each property is set or unset (null) in the object's record;
// setters given null or undefined unset the property and keep the old value.

#include "runtime/api/natives/TextFormatObject.h"

#include "generated/api/ApiLibrary/Ids/TextFormat.h"
#include "generated/api/ApiLibrary/TextFormat.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cmath>

namespace tapestry {

// The running code lifts the 127-point cap from the compatibility level that brought it (the
// extra byte's bit of level 12).
constexpr uint32_t kCompatibilityTextSizeCapLifted = 0x20u << 16;

TextFormatObject::TextFormatObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
    , record(this)
{
}

TextFormatObject* TextFormatObject::create(PlayerToplevel* toplevel)
{
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::TextFormat);
    mvmplus::Atom argv[1] = { cls->toAtom() };
    return static_cast<TextFormatObject*>(mvmplus::atomObject(cls->construct(0, argv)));
}

int32_t TextFormatObject::contentVersion() const
{
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(const_cast<TextFormatObject*>(this));
    return player ? player->getContentVersion() : 0;
}

bool TextFormatObject::textSizeCapLifted() const
{
    return core()->currentCompatibilityFlags() & kCompatibilityTextSizeCapLifted;
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::TextFormatData;
using tapestry::TextFormatObject;

namespace {

// ToNumber, rounded to the nearest integer (ties to even).
int32_t roundedInteger(Atom value) { return doubleToInt32(std::nearbyint(atomToNumber(value))); }

String* text(TextFormatObject* self, uint32_t bit, const std::string& value)
{
    if (!self->record.isSet(bit))
        return nullptr;
    return self->core()->newStringUTF8(value.data(), static_cast<int32_t>(value.size()));
}

void setText(TextFormatObject* self, uint32_t bit, std::string& field, String* value)
{
    if (!value) {
        self->record.setMask &= ~bit;
        return;
    }
    field = utf8Text(value);
    self->record.setMask |= bit;
}

Atom integer(TextFormatObject* self, uint32_t bit, int32_t value)
{
    return self->record.isSet(bit) ? intAtom(self->core(), value) : nullObjectAtom;
}

void setInteger(TextFormatObject* self, uint32_t bit, int32_t& field, Atom value)
{
    if (atomIsNullOrUndefined(value)) {
        self->record.setMask &= ~bit;
        return;
    }
    field = roundedInteger(value);
    self->record.setMask |= bit;
}

Atom flag(TextFormatObject* self, uint32_t bit, uint8_t value)
{
    return self->record.isSet(bit) ? booleanAtom(value) : nullObjectAtom;
}

void setFlag(TextFormatObject* self, uint32_t bit, uint8_t& field, Atom value)
{
    if (atomIsNullOrUndefined(value)) {
        self->record.setMask &= ~bit;
        return;
    }
    field = atomToBoolean(value) ? 1 : 0;
    self->record.setMask |= bit;
}

} // namespace

String* TextFormat_align_get(TextFormatObject* self)
{
    if (!self->record.isSet(TextFormatData::kAlign))
        return nullptr;
    const char* name = TextFormatData::alignName(self->record.align);
    return name ? self->core()->internConstantString(name) : nullptr;
}

void TextFormat_align_set(TextFormatObject* self, String* value)
{
    if (!value) {
        self->record.setMask &= ~TextFormatData::kAlign;
        return;
    }
    static constexpr struct {
        const char* name;
        int32_t code;
    } kNames[] = { { "left", TextFormatData::kLeft }, { "center", TextFormatData::kCenter },
        { "right", TextFormatData::kRight }, { "justify", TextFormatData::kJustify } };
    for (const auto& entry : kNames) {
        if (value->equalsLatin1(entry.name)) {
            self->record.align = entry.code;
            self->record.setMask |= TextFormatData::kAlign;
            return;
        }
    }
    self->toplevel()->throwArgumentError(kErrorParameterNotAccepted, "align");
}

String* TextFormat_display_get(TextFormatObject* self)
{
    static constexpr const char* kNames[] = { "block", "inline", "none" };
    int32_t code = self->record.display;
    return code >= 0 && code < 3 ? self->core()->internConstantString(kNames[code]) : nullptr;
}

void TextFormat_display_set(TextFormatObject* self, String* value)
{
    if (!value)
        self->toplevel()->throwNullArgument("display");
    self->record.display = value->equalsLatin1("inline") ? TextFormatData::kInline
        : value->equalsLatin1("block")                   ? TextFormatData::kBlock
        : value->equalsLatin1("none")                    ? TextFormatData::kNone
                                                         : TextFormatData::kOtherDisplay;
}

String* TextFormat_font_get(TextFormatObject* self) { return text(self, TextFormatData::kFont, self->record.font); }

void TextFormat_font_set(TextFormatObject* self, String* value)
{
    if (!value) {
        self->record.setMask &= ~TextFormatData::kFont;
        return;
    }
    Utf16StringBuffer units(value);
    self->record.setFontName(std::u16string(units.data(), static_cast<size_t>(units.length())));
}

String* TextFormat_url_get(TextFormatObject* self) { return text(self, TextFormatData::kUrl, self->record.url); }
void TextFormat_url_set(TextFormatObject* self, String* value)
{
    setText(self, TextFormatData::kUrl, self->record.url, value);
}
String* TextFormat_target_get(TextFormatObject* self)
{
    return text(self, TextFormatData::kTarget, self->record.target);
}
void TextFormat_target_set(TextFormatObject* self, String* value)
{
    setText(self, TextFormatData::kTarget, self->record.target, value);
}

#define TAPESTRY_INTEGER_PROPERTY(name, bit)                                                                           \
    Atom TextFormat_##name##_get(TextFormatObject* self) { return integer(self, bit, self->record.name); }             \
    void TextFormat_##name##_set(TextFormatObject* self, Atom value)                                                   \
    {                                                                                                                  \
        setInteger(self, bit, self->record.name, value);                                                               \
    }
#define TAPESTRY_FLAG_PROPERTY(name, bit)                                                                              \
    Atom TextFormat_##name##_get(TextFormatObject* self) { return flag(self, bit, self->record.name); }                \
    void TextFormat_##name##_set(TextFormatObject* self, Atom value) { setFlag(self, bit, self->record.name, value); }

TAPESTRY_INTEGER_PROPERTY(size, TextFormatData::kSize)
TAPESTRY_INTEGER_PROPERTY(leftMargin, TextFormatData::kLeftMargin)
TAPESTRY_INTEGER_PROPERTY(rightMargin, TextFormatData::kRightMargin)
TAPESTRY_INTEGER_PROPERTY(indent, TextFormatData::kIndent)
TAPESTRY_INTEGER_PROPERTY(blockIndent, TextFormatData::kBlockIndent)
TAPESTRY_INTEGER_PROPERTY(leading, TextFormatData::kLeading)
TAPESTRY_FLAG_PROPERTY(bold, TextFormatData::kBold)
TAPESTRY_FLAG_PROPERTY(italic, TextFormatData::kItalic)
TAPESTRY_FLAG_PROPERTY(underline, TextFormatData::kUnderline)
TAPESTRY_FLAG_PROPERTY(bullet, TextFormatData::kBullet)
TAPESTRY_FLAG_PROPERTY(kerning, TextFormatData::kKerning)

#undef TAPESTRY_INTEGER_PROPERTY
#undef TAPESTRY_FLAG_PROPERTY

Atom TextFormat_color_get(TextFormatObject* self)
{
    return integer(self, TextFormatData::kColor, static_cast<int32_t>(self->record.color));
}

void TextFormat_color_set(TextFormatObject* self, Atom value)
{
    if (atomIsNullOrUndefined(value)) {
        self->record.setMask &= ~TextFormatData::kColor;
        return;
    }
    self->record.color = static_cast<uint32_t>(atomToInt32(value));
    self->record.setMask |= TextFormatData::kColor;
}

Atom TextFormat_letterSpacing_get(TextFormatObject* self)
{
    if (!self->record.isSet(TextFormatData::kLetterSpacing))
        return nullObjectAtom;
    return numberAtom(self->core(), self->record.letterSpacing);
}

void TextFormat_letterSpacing_set(TextFormatObject* self, Atom value)
{
    if (atomIsNullOrUndefined(value)) {
        self->record.setMask &= ~TextFormatData::kLetterSpacing;
        return;
    }
    self->record.letterSpacing = atomToNumber(value);
    self->record.setMask |= TextFormatData::kLetterSpacing;
}

ArrayObject* TextFormat_tabStops_get(TextFormatObject* self)
{
    if (!self->record.isSet(TextFormatData::kTabStops))
        return nullptr;
    ArrayObject* array
        = ArrayClass::of(self->toplevel())->newArrayWithCapacity(static_cast<uint32_t>(self->record.tabStops.size()));
    for (size_t i = 0; i < self->record.tabStops.size(); ++i)
        array->setUintProperty(static_cast<uint32_t>(i), intAtom(self->core(), self->record.tabStops[i]));
    return array;
}

// An empty array frees the stops and leaves the bit as it was.
void TextFormat_tabStops_set(TextFormatObject* self, ArrayObject* value)
{
    if (!value) {
        self->record.setMask &= ~TextFormatData::kTabStops;
        return;
    }
    uint32_t n = value->getLength();
    if (n < 1) {
        self->record.tabStops.clear();
        return;
    }
    std::vector<int32_t> stops(n);
    for (uint32_t i = 0; i < n; ++i)
        stops[i] = roundedInteger(value->getUintProperty(i));
    self->record.setTabStops(stops.data(), static_cast<int32_t>(n));
}

} // namespace mvmplus::api::native
