// The natives of the text engine's justifiers, tab stops and text blocks: the coded settings with
// their checks, the engine justifiers made on first use, the tab position service the composition
// engine asks while it composes a line, and the block's settings, each change of which that lines
// depend on marks the block's paragraph stale.

#include "generated/api/ApiLibrary/EastAsianJustifier.h"
#include "generated/api/ApiLibrary/SpaceJustifier.h"
#include "generated/api/ApiLibrary/TabStop.h"
#include "generated/api/ApiLibrary/TextBlock.h"
#include "generated/api/ApiLibrary/TextJustifier.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/ElementFormatObjects.h"
#include "runtime/api/natives/TextEngineHost.h"
#include "runtime/api/natives/TextEngineObjects.h"
#include "runtime/fonts/sfnt/FontAllocator.h"
#include "runtime/fonts/textlayout/JustifierEngine.h"
#include "runtime/fonts/textlayout/UnicodeData.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cmath>
#include <span>

namespace tapestry {

using mvmplus::kErrorInvalidParameter;
using mvmplus::kErrorNullParameter;
using mvmplus::kErrorParameterNotAccepted;
using mvmplus::String;

namespace {

// The position of a name in each of these tables is the code stored in the objects: "allButLast"
// is 1 in a justifier's lineJustification. The justification tables' codes go to the engine
// unchanged and the tab codes index kEngineAlignments, so reordering or inserting names changes
// what existing code numbers mean.
constexpr const char* kLineJustifications[]
    = { "unjustified", "allButLast", "allIncludingLast", "allButMandatoryBreak" };
constexpr const char* kJustificationStyles[] = { "pushInKinsoku", "pushOutOnly", "prioritizeLeastAdjustment" };
constexpr const char* kTabAlignments[] = { "start", "center", "end", "decimal" };
constexpr const char* kBaselines[]
    = { "ideographicTop", "ideographicCenter", "ideographicBottom", "roman", "ascent", "descent" };
constexpr const char* kRotations[] = { "rotate0", "rotate270", "rotate180", "rotate90" };

// Turns a stored code back into its script name, the inverse of codeOf over the same table. A code
// outside the table gives null instead of reading past its end; with the four tab alignments, 3
// gives "decimal" and 4 gives null.
String* nameOf(const mvmplus::BaseObject* self, std::span<const char* const> names, int32_t code)
{
    return code >= 0 && code < static_cast<int32_t>(names.size()) ? self->core()->internConstantString(names[code])
                                                                  : nullptr;
}

// The code of an exact name: TypeError 2007 for null, ArgumentError 2008 for another string.
int32_t codeOf(const mvmplus::BaseObject* self, std::span<const char* const> names, String* value, const char* property)
{
    // The null test comes first because the loop calls a method on the string, and it relies on
    // the throw not returning.
    if (!value)
        self->toplevel()->throwTypeError(kErrorNullParameter, property);
    for (size_t i = 0; i < names.size(); ++i) {
        if (value->equalsLatin1(names[i]))
            return static_cast<int32_t>(i);
    }
    // Reached when no name matched. Callers assign the result of codeOf to their field, so the
    // throw leaves the earlier setting in place.
    self->toplevel()->throwArgumentError(kErrorParameterNotAccepted, property);
}

// Marked noreturn so that the setters can test, call this and go on without an else: what follows
// the call runs only for accepted values.
[[noreturn]] void invalidParameter(const mvmplus::BaseObject* self)
{
    self->toplevel()->throwArgumentError(kErrorInvalidParameter);
}

// A null locale gives a null record, which the space justifier passes on to its engine as it is.
// The buffer holds the UTF-16 units for the length of the lookup, which takes a pointer and a
// count, not a terminated string.
const fonts::LocaleRecord* localeOf(String* locale)
{
    if (!locale)
        return nullptr;
    mvmplus::Utf16StringBuffer units(locale);
    return fonts::findLocale(reinterpret_cast<const uint16_t*>(units.data()), units.length());
}

// Null has to be tested apart from the object tag before the atom is cast. Null, primitives and
// objects of other classes all come back as nullptr, which nextTabStop skips and
// TextBlock_setTabStops refuses.
TabStopObject* stopOf(mvmplus::Atom atom)
{
    return mvmplus::atomIsObject(atom) && !mvmplus::atomIsNull(atom)
        ? dynamic_cast<TabStopObject*>(mvmplus::atomObject(atom))
        : nullptr;
}

} // namespace

// Converts to the engine's integer scale, 2048 units to one. Adding a half before the cast
// truncates rounds non-negative values to the nearest unit: 1.5 gives 3072, and 0.333 gives
// 681.984 + 0.5, cut to 682. The spacing fractions of SpaceJustifier go through it too, so there
// 2048 stands for one whole normal space.
int32_t engineUnits(double pixels) { return static_cast<int32_t>(pixels * 2048 + 0.5); }

// Finds where a tab met at x leads. x and the returned position are engine units from the line's
// start, while stop positions and lineStartOffset are pixels, so the offset is taken off each
// stop: a stop at 100 on a line starting at 20 lies at 204800 - 40960 = 163840. The first stop
// beyond x wins, which is the nearest one because TextBlock_setTabStops accepts only
// non-decreasing positions.
TabAnswer nextTabStop(mvmplus::TypedVectorObject* stops, double lineStartOffset, int32_t x)
{
    // Indexed by the stop's alignment code, and not in the same order: start is 1, center 2, end 4
    // and decimal 3.
    static constexpr int32_t kEngineAlignments[] = { 1, 2, 4, 3 };
    int32_t offset = engineUnits(lineStartOffset);
    for (uint32_t i = 0; stops && i < stops->length(); ++i) {
        TabStopObject* stop = stopOf(stops->getAt(i));
        if (!stop)
            continue;
        int32_t position = engineUnits(stop->position) - offset;
        // Strictly greater, so a tab that already stands on a stop moves to a later one instead of
        // advancing by nothing.
        if (position > x) {
            int32_t alignment = kEngineAlignments[stop->alignment & 3];
            // The token goes along only with decimal alignment; the other alignments answer with
            // null even when the stop has one.
            return { position, alignment, alignment == 3 ? stop->decimalAlignmentToken.get() : nullptr };
        }
    }
    // With no stop left, or no list at all, tabs fall on every 48 pixels, counted without the
    // line's offset. For x at 10 pixels on a line starting at 20, 30 / 48 floors to 0, so the
    // answer is 48 - 20 = 28 pixels, or 57344 units. A point exactly on 48 floors to 1 and goes on
    // to 96.
    double n = std::floor((x / 2048.0 + lineStartOffset) / 48);
    return { engineUnits((n * 48 + 48) - lineStartOffset), 1, nullptr };
}

TextJustifierObject::TextJustifierObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
}

// The engine justifier is not traced by the collector; this object owns it and gives it back here.
TextJustifierObject::~TextJustifierObject() { fonts::releaseJustifier(m_engine); }

bool TextJustifierObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The object's own references are marked only on the first step of a trace; every step then
    // goes on to the base class with the same cursor.
    if (cursor == 0)
        gc->markObject(locale.get());
    return BaseObject::gcTrace(gc, cursor);
}

// Makes the engine on the first call and returns the same one afterwards. The locale, spacings and
// modes are read from the fields at that moment and copied into the engine.
fonts::JustifierEngine* SpaceJustifierObject::engineJustifier()
{
    if (m_engine)
        return m_engine;
    int32_t status = 0;
    fonts::JustifierEngine* engine = fonts::createSpaceJustifier(textEngineAllocator(), status, localeOf(locale.get()));
    // A failed creation that left the status at 0 is reported as 1, so that it still counts as a
    // failure. The lines below use the engine without another test and rely on this call not
    // returning.
    if (!engine)
        checkEngineStatus(status ? status : 1, toplevel());
    engine->wordSpaceRule.minimum = engineUnits(minimumSpacing);
    engine->wordSpaceRule.optimum = engineUnits(optimumSpacing);
    engine->wordSpaceRule.maximum = engineUnits(maximumSpacing);
    // Without letter spacing the engine keeps the rule it was created with. With it, letters
    // prefer no extra space and may gain up to 2048 units, but never shrink below 0.
    if (letterSpacing) {
        engine->letterSpacingRule.minimum = 0;
        engine->letterSpacingRule.optimum = 0;
        engine->letterSpacingRule.maximum = 2048;
    }
    engine->justificationMode = lineJustification;
    // Stored only after every setting is in place, so an error on the way leaves no engine here
    // and the next call tries again.
    m_engine = engine;
    return m_engine;
}

// Follows the same create-once pattern as the space justifier, but takes no locale and sets the
// style and the treatment of trailing spaces instead of spacing rules.
fonts::JustifierEngine* EastAsianJustifierObject::engineJustifier()
{
    if (m_engine)
        return m_engine;
    int32_t status = 0;
    fonts::JustifierEngine* engine = fonts::createEastAsianJustifier(textEngineAllocator(), status);
    if (!engine)
        checkEngineStatus(status ? status : 1, toplevel());
    engine->eastAsianStyle = justificationStyle;
    // The script setting and the engine flag have opposite senses: spaces that are not composed
    // into the line hang.
    engine->trailingSpacesHang = !composeTrailingIdeographicSpaces;
    engine->justificationMode = lineJustification;
    m_engine = engine;
    return m_engine;
}

TabStopObject::TabStopObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
}

bool TabStopObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(decimalAlignmentToken.get());
    return BaseObject::gcTrace(gc, cursor);
}

TextBlockObject::TextBlockObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
}

bool TextBlockObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // Every collected reference the block holds has to be marked here, including the links to its
    // lines; a new one left out could be freed while still in use. The user data is an atom of any
    // script type, so it goes through markAtom.
    if (cursor == 0) {
        gc->markObject(baselineFontDescription.get());
        gc->markObject(content.get());
        gc->markObject(textJustifier.get());
        gc->markObject(tabStops.get());
        gc->markObject(textLineCreationResult.get());
        gc->markObject(firstInvalidLineCache.get());
        gc->markObject(firstLine.get());
        gc->markObject(lastLine.get());
        gc->markObject(lastCreatedLine.get());
        gc->markAtom(m_slots.userData);
    }
    return BaseObject::gcTrace(gc, cursor);
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::EastAsianJustifierObject;
using tapestry::SpaceJustifierObject;
using tapestry::TabStopObject;
using tapestry::TextBlockObject;
using tapestry::TextJustifierObject;

// TextJustifier.

String* TextJustifier_locale_get(TextJustifierObject* self) { return self->locale.get(); }

void TextJustifier_setLocale(TextJustifierObject* self, String* value)
{
    if (!value)
        self->toplevel()->throwTypeError(kErrorNullParameter, "locale");
    // Checked after null, since the length is read from the string. Only the length is tested
    // here; the text is looked up as a locale when the engine justifier is made.
    if (value->length() < 2)
        tapestry::invalidParameter(self);
    self->locale = self->core()->internString(value);
}

String* TextJustifier_lineJustification_get(TextJustifierObject* self)
{
    return tapestry::nameOf(self, tapestry::kLineJustifications, self->lineJustification);
}

void TextJustifier_lineJustification_set(TextJustifierObject* self, String* value)
{
    self->lineJustification = tapestry::codeOf(self, tapestry::kLineJustifications, value, "lineJustification");
}

// SpaceJustifier: the spacings are fractions of the normal space and stay ordered (a NaN passes).

bool SpaceJustifier_letterSpacing_get(SpaceJustifierObject* self) { return self->letterSpacing; }

void SpaceJustifier_letterSpacing_set(SpaceJustifierObject* self, bool value) { self->letterSpacing = value; }

double SpaceJustifier_minimumSpacing_get(SpaceJustifierObject* self) { return self->minimumSpacing; }

void SpaceJustifier_minimumSpacing_set(SpaceJustifierObject* self, double value)
{
    // Keeps 0 <= minimum <= optimum <= maximum together with the two setters below. Each compares
    // with the current neighbours, so the order of calls matters: going from 0.5, 1, 1.5 to 2,
    // 2.5, 3 works only with the maximum first, then the optimum, then the minimum.
    if (value < 0 || value > self->optimumSpacing)
        tapestry::invalidParameter(self);
    self->minimumSpacing = value;
}

double SpaceJustifier_optimumSpacing_get(SpaceJustifierObject* self) { return self->optimumSpacing; }

void SpaceJustifier_optimumSpacing_set(SpaceJustifierObject* self, double value)
{
    if (value < self->minimumSpacing || value > self->maximumSpacing)
        tapestry::invalidParameter(self);
    self->optimumSpacing = value;
}

double SpaceJustifier_maximumSpacing_get(SpaceJustifierObject* self) { return self->maximumSpacing; }

void SpaceJustifier_maximumSpacing_set(SpaceJustifierObject* self, double value)
{
    // Only the lower side is bounded; the maximum itself has no upper limit.
    if (value < self->optimumSpacing)
        tapestry::invalidParameter(self);
    self->maximumSpacing = value;
}

void SpaceJustifier_cloneSpacing(SpaceJustifierObject* self, SpaceJustifierObject* justifier)
{
    if (!justifier)
        self->toplevel()->throwTypeError(kErrorNullParameter, "justifier");
    // Copied straight into the fields, because the setters could reject a value against a
    // neighbour not yet replaced. Letter spacing is not part of the copy.
    self->minimumSpacing = justifier->minimumSpacing;
    self->optimumSpacing = justifier->optimumSpacing;
    self->maximumSpacing = justifier->maximumSpacing;
}

// EastAsianJustifier.

String* EastAsianJustifier_justificationStyle_get(EastAsianJustifierObject* self)
{
    return tapestry::nameOf(self, tapestry::kJustificationStyles, self->justificationStyle);
}

void EastAsianJustifier_justificationStyle_set(EastAsianJustifierObject* self, String* value)
{
    self->justificationStyle = tapestry::codeOf(self, tapestry::kJustificationStyles, value, "justificationStyle");
}

bool EastAsianJustifier_composeTrailingIdeographicSpaces_get(EastAsianJustifierObject* self)
{
    return self->composeTrailingIdeographicSpaces;
}

void EastAsianJustifier_composeTrailingIdeographicSpaces_set(EastAsianJustifierObject* self, bool value)
{
    self->composeTrailingIdeographicSpaces = value;
}

// TabStop.

String* TabStop_alignment_get(TabStopObject* self)
{
    return tapestry::nameOf(self, tapestry::kTabAlignments, self->alignment);
}

void TabStop_alignment_set(TabStopObject* self, String* value)
{
    // The stored code is the script's order; nextTabStop translates it into the engine's numbers.
    self->alignment = tapestry::codeOf(self, tapestry::kTabAlignments, value, "alignment");
}

double TabStop_position_get(TabStopObject* self) { return self->position; }

void TabStop_position_set(TabStopObject* self, double value)
{
    if (value < 0)
        tapestry::invalidParameter(self);
    self->position = value;
}

String* TabStop_decimalAlignmentToken_get(TabStopObject* self) { return self->decimalAlignmentToken.get(); }

void TabStop_decimalAlignmentToken_set(TabStopObject* self, String* value)
{
    if (!value)
        self->toplevel()->throwTypeError(kErrorNullParameter, "decimalAlignmentToken");
    self->decimalAlignmentToken = self->core()->internString(value);
}

// TextBlock.

bool TextBlock_applyNonLinearFontScaling_get(TextBlockObject* self) { return self->applyNonLinearFontScaling; }

void TextBlock_applyNonLinearFontScaling_set(TextBlockObject* self, bool value)
{
    self->applyNonLinearFontScaling = value;
}

tapestry::FontDescriptionObject* TextBlock_baselineFontDescription_get(TextBlockObject* self)
{
    return self->baselineFontDescription.get();
}

void TextBlock_baselineFontDescription_set(TextBlockObject* self, tapestry::FontDescriptionObject* value)
{
    self->baselineFontDescription = value;
}

double TextBlock_baselineFontSize_get(TextBlockObject* self) { return self->baselineFontSize; }

void TextBlock_baselineFontSize_set(TextBlockObject* self, double value)
{
    if (value < 0)
        tapestry::invalidParameter(self);
    self->baselineFontSize = value;
}

String* TextBlock_baselineZero_get(TextBlockObject* self)
{
    return tapestry::nameOf(self, tapestry::kBaselines, self->baselineZero);
}

void TextBlock_baselineZero_set(TextBlockObject* self, String* value)
{
    self->baselineZero = tapestry::codeOf(self, tapestry::kBaselines, value, "baselineZero");
}

tapestry::ContentElementObject* TextBlock_content_get(TextBlockObject* self) { return self->content.get(); }

void TextBlock_content_set(TextBlockObject* self, tapestry::ContentElementObject* value)
{
    // Only text, graphic and group elements can be the content, and null clears it. Both checks
    // run before anything changes, so a refused element leaves the old content attached.
    if (value && !dynamic_cast<tapestry::TextElementObject*>(value)
        && !dynamic_cast<tapestry::GraphicElementObject*>(value) && !dynamic_cast<tapestry::GroupElementObject*>(value))
        tapestry::invalidParameter(self);
    // An element inside a group belongs to that group and cannot also be the root of a block.
    if (value && value->groupElement.get())
        tapestry::invalidParameter(self);
    // The old element is detached before the new one is attached. When the same element is set
    // again this order leaves it attached; the reverse would end with its block cleared.
    if (tapestry::ContentElementObject* old = self->content.get())
        old->setTextBlock(nullptr);
    self->content = value;
    if (value)
        value->setTextBlock(self);
    self->invalidateAll();
}

int32_t TextBlock_bidiLevel_get(TextBlockObject* self) { return self->bidiLevel; }

void TextBlock_bidiLevel_set(TextBlockObject* self, int32_t value)
{
    if (value < 0)
        tapestry::invalidParameter(self);
    self->bidiLevel = value;
    self->invalidateAll();
}

TextJustifierObject* TextBlock_getTextJustifier(TextBlockObject* self) { return self->textJustifier.get(); }

void TextBlock_setTextJustifier(TextBlockObject* self, TextJustifierObject* value)
{
    if (!value)
        self->toplevel()->throwTypeError(kErrorNullParameter, "textJustifier");
    // A justifier has to be one of the two classes that make an engine justifier in this code;
    // another subclass of TextJustifier is refused.
    if (!dynamic_cast<SpaceJustifierObject*>(value) && !dynamic_cast<EastAsianJustifierObject*>(value))
        tapestry::invalidParameter(self);
    self->textJustifier = value;
    self->invalidateAll();
}

String* TextBlock_textLineCreationResult_get(TextBlockObject* self) { return self->textLineCreationResult.get(); }

String* TextBlock_lineRotation_get(TextBlockObject* self)
{
    return tapestry::nameOf(self, tapestry::kRotations, self->lineRotation);
}

void TextBlock_lineRotation_set(TextBlockObject* self, String* value)
{
    self->lineRotation = tapestry::codeOf(self, tapestry::kRotations, value, "lineRotation");
    self->invalidateAll();
}

BaseObject* TextBlock_getTabStops(TextBlockObject* self) { return self->tabStops.get(); }

// Positions may repeat but never decrease.
void TextBlock_setTabStops(TextBlockObject* self, BaseObject* value)
{
    // Null, or a value that is not an object vector of this kind, gives a null list: the loop is
    // skipped, the stops are cleared and nextTabStop falls back to its 48 pixel steps.
    auto* stops = dynamic_cast<TypedVectorObject*>(value);
    // Starts below every position so that the first stop passes. Positions 10, 10, 40 are
    // accepted, while 10, 40, 30 fail at 30. A null element is refused as well.
    double previous = -INFINITY;
    for (uint32_t i = 0; stops && i < stops->length(); ++i) {
        TabStopObject* stop = tapestry::stopOf(stops->getAt(i));
        if (!stop || stop->position < previous)
            tapestry::invalidParameter(self);
        previous = stop->position;
    }
    // Assigned only after the whole list has passed. The block keeps a reference to the script's
    // own vector, not a copy.
    self->tabStops = stops;
    self->invalidateAll();
}

// The lines already made keep their own composed data.
void TextBlock_releaseLineCreationData(TextBlockObject* self)
{
    // Drops the paragraph and resets its state together, so that the state does not describe a
    // paragraph already released. Unlike the setters, this does not call invalidateAll.
    self->releaseParagraph();
    self->paragraphState = 0;
}

} // namespace mvmplus::api::native
