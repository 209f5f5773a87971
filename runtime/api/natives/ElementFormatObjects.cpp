// The natives of lumen.text.engine::FontDescription and ElementFormat: codes read back as their names,
// string setters that accept only the exact names, the clamping of the numbers, and the lock that
// every setter checks first.

#include "runtime/api/natives/ElementFormatObjects.h"

#include "generated/api/ApiLibrary/ElementFormat.h"
#include "generated/api/ApiLibrary/FontDescription.h"
#include "generated/api/ApiLibrary/Ids/FontMetrics.h"
#include "generated/api/ApiLibrary/Objects/FontMetrics.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/api/natives/TextEngineObjects.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/movie/FontTables.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ShellServices.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cmath>
#include <span>

namespace tapestry {

FontDescriptionObject::FontDescriptionObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
}

ElementFormatObject::ElementFormatObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
}

bool ElementFormatObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The description is marked on the first step only, as a trace may be resumed with a later
    // cursor. Without the mark, a description held by nothing but its format could be collected
    // while in use.
    if (cursor == 0)
        gc->markObject(fontDescription.get());
    return BaseObject::gcTrace(gc, cursor);
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::ElementFormatObject;
using tapestry::FontDescriptionClass;
using tapestry::FontDescriptionObject;

namespace {

// One row of a name table. The tables are searched both ways, by name in codeOf and by code in
// nameOf, so within a table neither a name nor a code may appear twice.
struct NamedCode {
    const char* name;
    uint32_t code;
};

// The order matters here: the span below takes the first six rows, so "useDominantBaseline" has to
// stay last and a new baseline would go before it, with the count raised.
constexpr NamedCode kBaselines[] = { { "ideographicTop", 0 }, { "ideographicCenter", 1 }, { "ideographicBottom", 2 },
    { "roman", 3 }, { "ascent", 4 }, { "descent", 5 }, { "useDominantBaseline", 6 } };
// The dominant baseline takes every name but the last.
constexpr std::span<const NamedCode> kDominantBaselines(kBaselines, 6);
constexpr NamedCode kTypographicCases[] = { { "default", 0 }, { "title", 1 }, { "caps", 2 }, { "smallCaps", 3 },
    { "uppercase", 4 }, { "lowercase", 5 }, { "capsAndSmallCaps", 6 } };
constexpr NamedCode kBreakOpportunities[] = { { "auto", 0 }, { "none", 1 }, { "any", 2 }, { "all", 3 } };
constexpr NamedCode kDigitCases[] = { { "default", 0 }, { "lining", 1 }, { "oldStyle", 2 } };
constexpr NamedCode kDigitWidths[] = { { "default", 0 }, { "proportional", 1 }, { "tabular", 2 } };
// Each level's code contains the bits of the levels below it: 7 is 4 + 2 + 1 and includes 3 and 1.
// The codes are therefore not row numbers, and a value such as 2 has no name.
constexpr NamedCode kLigatureLevels[]
    = { { "none", 0 }, { "minimum", 1 }, { "common", 3 }, { "uncommon", 7 }, { "exotic", 15 } };
constexpr NamedCode kKernings[] = { { "off", 0 }, { "on", 1 }, { "auto", 2 } };
// The codes do not follow the angle: 1 is 270 degrees and 3 is 90. Code that needs degrees must
// not multiply the code by 90.
constexpr NamedCode kTextRotations[]
    = { { "rotate0", 0 }, { "rotate270", 1 }, { "rotate180", 2 }, { "rotate90", 3 }, { "auto", 4 } };
constexpr NamedCode kRenderingModes[] = { { "cff", 0 }, { "normal", 1 } };
// For this table and the two after it the codes must stay 0 and 1, because the getters reduce the
// stored field to one of those two before looking up the name.
constexpr NamedCode kFontLookups[] = { { "device", 0 }, { "embeddedCFF", 1 } };
constexpr NamedCode kFontPostures[] = { { "normal", 0 }, { "italic", 1 } };
// The weight and posture codes are also used directly as bits in styleBitsOf, which is a second
// reason to keep them at 0 and 1.
constexpr NamedCode kFontWeights[] = { { "normal", 0 }, { "bold", 1 } };
constexpr NamedCode kCffHintings[] = { { "none", 0 }, { "horizontalStem", 1 } };

// The name of a stored code, or null for a code the table does not name.
String* nameOf(const BaseObject* self, std::span<const NamedCode> table, uint32_t code)
{
    // The search compares codes and does not index the table, so tables with gaps work: code 3
    // among the ligature levels gives "common", the third row.
    for (const NamedCode& entry : table) {
        if (entry.code == code)
            return self->core()->internConstantString(entry.name);
    }
    return nullptr;
}

// The code of an exact name: TypeError 2007 for null, ArgumentError 2008 for any other string (each
// naming the property).
uint32_t codeOf(const BaseObject* self, std::span<const NamedCode> table, String* value, const char* property)
{
    if (!value)
        self->toplevel()->throwTypeError(kErrorNullParameter, property);
    for (const NamedCode& entry : table) {
        // The comparison is exact, so "Bold" does not match "bold".
        if (value->equalsLatin1(entry.name))
            return entry.code;
    }
    // No return follows because the throw does not come back. Callers can rely on getting a code
    // from the table or not continuing at all.
    self->toplevel()->throwArgumentError(kErrorParameterNotAccepted, property);
}

// Null means that no text is held; an empty text comes back as an empty string.
String* textOf(const BaseObject* self, const std::optional<std::string>& text)
{
    return text ? self->core()->newStringUTF8(text->data(), static_cast<int32_t>(text->size())) : nullptr;
}

// Converts before the caller assigns, so a null value raises its error while the old text is still
// in place.
std::string requiredText(const BaseObject* self, String* value, const char* property)
{
    if (!value)
        self->toplevel()->throwTypeError(kErrorNullParameter, property);
    return utf8Text(value);
}

// Replaces NaN only; infinities and negative numbers pass through.
double zeroForNaN(double value) { return std::isnan(value) ? 0.0 : value; }

// Every setter calls this before it looks at the value. On a locked object the throw leaves the
// setter, so nothing is stored. The overload for descriptions differs only in the error it raises,
// and setCode picks between them by the object's type.
void checkUnlocked(ElementFormatObject* self)
{
    if (self->locked)
        self->toplevel()->throwIllegalOperationError(tapestry::kErrorElementFormatLocked);
}

void checkUnlocked(FontDescriptionObject* self)
{
    if (self->locked)
        self->toplevel()->throwIllegalOperationError(tapestry::kErrorFontDescriptionLocked);
}

// A setter of a coded property: the lock, then the name.
template <typename Object, typename Field>
void setCode(Object* self, Field& field, std::span<const NamedCode> table, String* value, const char* property)
{
    // The lock is tested first, so a locked object reports the lock even when the name is wrong
    // too.
    checkUnlocked(self);
    // An unknown name throws before the assignment, and the field keeps its old code. The cast
    // lets one template serve fields of different types, since every table holds small codes.
    field = static_cast<Field>(codeOf(self, table, value, property));
}

// The style bits of a weight and a posture (bold 1, italic 2), each checked as its setter checks it.
int32_t styleBitsOf(const BaseObject* self, String* fontWeight, String* fontPosture)
{
    // Both null checks come before either name is looked up, so a null posture is reported ahead
    // of a misspelt weight.
    if (!fontWeight)
        self->toplevel()->throwTypeError(kErrorNullParameter, "fontWeight");
    if (!fontPosture)
        self->toplevel()->throwTypeError(kErrorNullParameter, "fontPosture");
    uint32_t bold = codeOf(self, kFontWeights, fontWeight, "fontWeight");
    uint32_t italic = codeOf(self, kFontPostures, fontPosture, "fontPosture");
    // The shift binds tighter than the or: "bold" with "italic" gives 1 | 2 = 3, and "normal" with
    // "italic" gives 2.
    return static_cast<int32_t>(bold | italic << 1);
}

} // namespace

// FontDescription.

// True when the running movie embeds a CFF font of that name in exactly that style, and the font
// engine opens it.
bool FontDescription_static_isFontCompatible(
    FontDescriptionClass* self, String* fontName, String* fontWeight, String* fontPosture)
{
    // A null or empty font name answers false before the style is checked, so a bad weight raises
    // no error in that case. The device variant below instead throws for a null name.
    if (!fontName || fontName->length() == 0)
        return false;
    int32_t style = styleBitsOf(self, fontWeight, fontPosture);
    tapestry::ScriptHost* host = tapestry::ScriptHost::of(dynamic_cast<tapestry::PlayerMvmCore*>(self->core()));
    tapestry::ScriptPlayer* movie = host ? host->movieOfRunningCode() : nullptr;
    // Fonts are looked up in the movie of the running code, so the same call can answer
    // differently in two movies. With no host or no movie the answer is false.
    if (!movie)
        return false;
    std::string name = utf8Text(fontName);
    tapestry::SCharacter* font = movie->lookupFont(name.c_str(), style, tapestry::FontTables::kFont4Fonts, false);
    // Finding the font is not enough: one that the font engine cannot open also answers false.
    return font && font->getFontEngineFont();
}

// True when the device has a font of that name; the style is checked but not looked for.
bool FontDescription_static_isDeviceFontCompatible(
    FontDescriptionClass* self, String* fontName, String* fontWeight, String* fontPosture)
{
    if (!fontName)
        self->toplevel()->throwTypeError(kErrorNullParameter, "fontName");
    // Called for its errors alone, and the bits are dropped. A weight of "heavy" raises an error
    // although the lookup below asks for the plain face whatever the style.
    styleBitsOf(self, fontWeight, fontPosture);
    auto* core = dynamic_cast<tapestry::PlayerMvmCore*>(self->core());
    tapestry::CorePlayer* player = core ? core->player() : nullptr;
    tapestry::ShellServices* shell = player ? player->platformServices().shell : nullptr;
    // Any missing link on the way, from the core to the player to the shell services, ends in
    // false and not in an error.
    return shell && shell->textEngineDeviceFace(utf8Text(fontName), false, false) != nullptr;
}

String* FontDescription_renderingMode_get(FontDescriptionObject* self)
{
    return nameOf(self, kRenderingModes, self->renderingMode);
}

void FontDescription_renderingMode_set(FontDescriptionObject* self, String* value)
{
    setCode(self, self->renderingMode, kRenderingModes, value, "renderingMode");
}

String* FontDescription_fontLookup_get(FontDescriptionObject* self)
{
    // The field is used as a flag, so any nonzero value reads as "embeddedCFF".
    return nameOf(self, kFontLookups, self->fontLookup ? 1 : 0);
}

void FontDescription_fontLookup_set(FontDescriptionObject* self, String* value)
{
    setCode(self, self->fontLookup, kFontLookups, value, "fontLookup");
}

String* FontDescription_fontName_get(FontDescriptionObject* self) { return textOf(self, self->fontName); }

void FontDescription_fontName_set(FontDescriptionObject* self, String* value)
{
    // Tested before the value, so a locked description reports its lock even for a null name.
    checkUnlocked(self);
    self->fontName = requiredText(self, value, "fontName");
}

String* FontDescription_fontPosture_get(FontDescriptionObject* self)
{
    return nameOf(self, kFontPostures, self->fontPosture ? 1 : 0);
}

void FontDescription_fontPosture_set(FontDescriptionObject* self, String* value)
{
    setCode(self, self->fontPosture, kFontPostures, value, "fontPosture");
}

String* FontDescription_fontWeight_get(FontDescriptionObject* self)
{
    return nameOf(self, kFontWeights, self->fontWeight ? 1 : 0);
}

void FontDescription_fontWeight_set(FontDescriptionObject* self, String* value)
{
    setCode(self, self->fontWeight, kFontWeights, value, "fontWeight");
}

String* FontDescription_cffHinting_get(FontDescriptionObject* self)
{
    return nameOf(self, kCffHintings, self->cffHinting);
}

void FontDescription_cffHinting_set(FontDescriptionObject* self, String* value)
{
    setCode(self, self->cffHinting, kCffHintings, value, "cffHinting");
}

bool FontDescription_locked_get(FontDescriptionObject* self) { return self->locked != 0; }

void FontDescription_locked_set(FontDescriptionObject* self, bool value)
{
    // The lock works in one direction. On an unlocked description, true locks it and false changes
    // nothing; once locked, either value raises the error, so this setter cannot unlock it.
    checkUnlocked(self);
    self->locked = value ? 1 : 0;
}

// ElementFormat.

String* ElementFormat_alignmentBaseline_get(ElementFormatObject* self)
{
    return nameOf(self, kBaselines, self->alignmentBaseline);
}

void ElementFormat_alignmentBaseline_set(ElementFormatObject* self, String* value)
{
    setCode(self, self->alignmentBaseline, kBaselines, value, "alignmentBaseline");
}

double ElementFormat_alpha_get(ElementFormatObject* self) { return self->alpha; }

// NaN and values below 0 store 0, values above 1 store 1.
void ElementFormat_alpha_set(ElementFormatObject* self, double value)
{
    checkUnlocked(self);
    // NaN needs its own test, because it compares false with everything and would otherwise pass
    // both limits and be stored. So -0.5 and NaN give 0, 1.5 gives 1 and 0.25 stays.
    self->alpha = std::isnan(value) || value < 0 ? 0.0 : (value > 1 ? 1.0 : value);
}

double ElementFormat_baselineShift_get(ElementFormatObject* self) { return self->baselineShift; }

void ElementFormat_baselineShift_set(ElementFormatObject* self, double value)
{
    checkUnlocked(self);
    // The number is stored as given, with no limits; negative shifts are accepted.
    self->baselineShift = value;
}

String* ElementFormat_breakOpportunity_get(ElementFormatObject* self)
{
    return nameOf(self, kBreakOpportunities, self->breakOpportunity);
}

void ElementFormat_breakOpportunity_set(ElementFormatObject* self, String* value)
{
    setCode(self, self->breakOpportunity, kBreakOpportunities, value, "breakOpportunity");
}

uint32_t ElementFormat_color_get(ElementFormatObject* self) { return self->color; }

void ElementFormat_color_set(ElementFormatObject* self, uint32_t value)
{
    checkUnlocked(self);
    // All 32 bits are kept; the top byte is not masked off.
    self->color = value;
}

String* ElementFormat_dominantBaseline_get(ElementFormatObject* self)
{
    return nameOf(self, kDominantBaselines, self->dominantBaseline);
}

void ElementFormat_dominantBaseline_set(ElementFormatObject* self, String* value)
{
    // The shorter table makes "useDominantBaseline" an ArgumentError here, although
    // alignmentBaseline accepts it.
    setCode(self, self->dominantBaseline, kDominantBaselines, value, "dominantBaseline");
}

FontDescriptionObject* ElementFormat_fontDescription_get(ElementFormatObject* self)
{
    // Hands out the stored object itself, not a copy. One that came in through the setter is
    // locked, so a script cannot change the format's font through it.
    return self->fontDescription.get();
}

// A format in use fixes its font description: the description is locked when stored.
void ElementFormat_fontDescription_set(ElementFormatObject* self, FontDescriptionObject* value)
{
    // This is the format's own lock. Whether the description is locked is not asked, so several
    // formats can share one.
    checkUnlocked(self);
    if (!value)
        self->toplevel()->throwTypeError(kErrorNullParameter, "fontDescription");
    self->fontDescription = value;
    // Written to the field directly, because FontDescription_locked_set would throw for a
    // description that another format has already locked. It is the caller's object that gets
    // locked, so the script can no longer change it through any reference.
    value->locked = 1;
}

String* ElementFormat_digitCase_get(ElementFormatObject* self) { return nameOf(self, kDigitCases, self->digitCase); }

void ElementFormat_digitCase_set(ElementFormatObject* self, String* value)
{
    setCode(self, self->digitCase, kDigitCases, value, "digitCase");
}

String* ElementFormat_digitWidth_get(ElementFormatObject* self) { return nameOf(self, kDigitWidths, self->digitWidth); }

void ElementFormat_digitWidth_set(ElementFormatObject* self, String* value)
{
    setCode(self, self->digitWidth, kDigitWidths, value, "digitWidth");
}

String* ElementFormat_ligatureLevel_get(ElementFormatObject* self)
{
    return nameOf(self, kLigatureLevels, self->ligatureLevel);
}

void ElementFormat_ligatureLevel_set(ElementFormatObject* self, String* value)
{
    // Stores the level's bit code, not its row: "uncommon" is kept as 7.
    setCode(self, self->ligatureLevel, kLigatureLevels, value, "ligatureLevel");
}

double ElementFormat_fontSize_get(ElementFormatObject* self) { return self->fontSize; }

void ElementFormat_fontSize_set(ElementFormatObject* self, double value)
{
    checkUnlocked(self);
    // NaN is not below 0, so it gets past this test and is stored as 0 on the next step. A
    // negative size throws and leaves the old size in place.
    if (value < 0)
        self->toplevel()->throwArgumentError(kErrorInvalidParameter);
    self->fontSize = zeroForNaN(value);
}

String* ElementFormat_kerning_get(ElementFormatObject* self) { return nameOf(self, kKernings, self->kerning); }

void ElementFormat_kerning_set(ElementFormatObject* self, String* value)
{
    setCode(self, self->kerning, kKernings, value, "kerning");
}

String* ElementFormat_locale_get(ElementFormatObject* self) { return textOf(self, self->locale); }

void ElementFormat_locale_set(ElementFormatObject* self, String* value)
{
    checkUnlocked(self);
    // Only null is refused; the text is not checked to be a known locale.
    self->locale = requiredText(self, value, "locale");
}

String* ElementFormat_textRotation_get(ElementFormatObject* self)
{
    return nameOf(self, kTextRotations, self->textRotation);
}

void ElementFormat_textRotation_set(ElementFormatObject* self, String* value)
{
    setCode(self, self->textRotation, kTextRotations, value, "textRotation");
}

double ElementFormat_trackingRight_get(ElementFormatObject* self) { return self->trackingRight; }

void ElementFormat_trackingRight_set(ElementFormatObject* self, double value)
{
    checkUnlocked(self);
    // Negative tracking is kept as it is, and only NaN is replaced, by 0.
    self->trackingRight = zeroForNaN(value);
}

double ElementFormat_trackingLeft_get(ElementFormatObject* self) { return self->trackingLeft; }

void ElementFormat_trackingLeft_set(ElementFormatObject* self, double value)
{
    checkUnlocked(self);
    self->trackingLeft = zeroForNaN(value);
}

String* ElementFormat_typographicCase_get(ElementFormatObject* self)
{
    return nameOf(self, kTypographicCases, self->typographicCase);
}

void ElementFormat_typographicCase_set(ElementFormatObject* self, String* value)
{
    setCode(self, self->typographicCase, kTypographicCases, value, "typographicCase");
}

bool ElementFormat_locked_get(ElementFormatObject* self) { return self->locked != 0; }

void ElementFormat_locked_set(ElementFormatObject* self, bool value)
{
    // As with the description, a locked format cannot be unlocked here. The two locks are
    // separate: the description is locked from the moment it is assigned, even while the format
    // itself can still be changed.
    checkUnlocked(self);
    self->locked = value ? 1 : 0;
}

// The metrics of the face the text engine resolves the description to, at the format's size; the
// sub- and superscript offsets are fractions of the em.
generated::FontMetricsObject* ElementFormat_getFontMetrics(ElementFormatObject* self)
{
    tapestry::fonts::FontFace* face = tapestry::resolveTextEngineFont(self, self->fontDescription.get(), nullptr);
    // Held as a double so that the divisions below are not integer divisions, which would cut most
    // of the results to 0.
    double u = face ? face->unitsPerEm() : 0;
    // Covers both a description that resolves to no face and a face with an em of 0, by which
    // everything below divides.
    if (!face || u == 0)
        self->toplevel()->throwError(tapestry::kErrorTextLayoutInternal);
    // Font units become text units as value / u * s: 200 units in an em of 1000 at size 12 give
    // 2.4.
    double s = self->fontSize;
    // Filled in by the two calls below, which take them by reference.
    int32_t strikePosition = 0, strikeThickness = 0, underlinePosition = 0, underlineThickness = 0;
    face->strikeoutMetrics(strikePosition, strikeThickness);
    face->underlineMetrics(underlinePosition, underlineThickness);
    int32_t box[4] = {};
    face->boundingBox(box);
    const tapestry::fonts::ScriptMetrics& sub = face->subscriptMetrics();
    const tapestry::fonts::ScriptMetrics& super = face->superscriptMetrics();
    double gap = face->lineMetrics().lineGap;
    auto* toplevel = static_cast<tapestry::PlayerToplevel*>(self->toplevel());
    // Fonts measure y upward and the rectangle downward, so the vertical edges are negated and
    // change places: the font's top becomes the upper edge. A box of -100, -200, 1000, 900 in an
    // em of 1000 at size 10 gives left -1, top -9, right 10 and bottom 2.
    const double emBox[4] = { box[0] / u * s, -box[3] / u * s, box[2] / u * s, -box[1] / u * s };
    Atom rectangle = toplevel->newRectangleFromBounds(emBox);
    MvmCore* core = self->core();
    // The order is that of the constructor's parameters. Line positions are negated for the
    // downward axis: an underline at -100 in an em of 1000 at size 10 becomes 1, below the
    // baseline. The superscript offset is negated and the subscript offset is not. Both leave out
    // the size, so an offset of 140 stays 0.14 at any font size.
    const Atom arguments[]
        = { rectangle, numberAtom(core, -strikePosition / u * s), numberAtom(core, strikeThickness / u * s),
              numberAtom(core, -underlinePosition / u * s), numberAtom(core, underlineThickness / u * s),
              numberAtom(core, sub.yOffset / u), numberAtom(core, sub.ySize / u), numberAtom(core, -super.yOffset / u),
              numberAtom(core, super.ySize / u), numberAtom(core, gap / u * s) };
    ClassClosure* cls = toplevel->apiClass(ClassNumber::FontMetrics);
    // Slot 0 holds the class as receiver and the ten values follow. The count given to construct
    // leaves the receiver out, so a further argument means raising both the 11 here and the 10
    // below.
    Atom argv[11] = { cls->toAtom() };
    std::copy(std::begin(arguments), std::end(arguments), argv + 1);
    return static_cast<generated::FontMetricsObject*>(atomObject(cls->construct(10, argv)));
}

} // namespace mvmplus::api::native
