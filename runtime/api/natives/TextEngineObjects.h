#pragma once

#include "generated/api/ApiLibrary/Slots/ContentElement.h"
#include "generated/api/ApiLibrary/Slots/TextBlock.h"
#include "generated/api/ApiLibrary/Slots/TextLine.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/TextEngineHost.h"
#include "runtime/display/TextLineNode.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/BaseObject.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mvmplus {
class String;
class TypedVectorObject;
} // namespace mvmplus

namespace tapestry::fonts {
class FontFace;
struct GlyphString;
struct JustifierEngine;
struct LineDisplayList;
} // namespace tapestry::fonts

namespace tapestry {

class DisplayObject;
class ElementFormatObject;
class EventDispatcherObject;
class FontDescriptionObject;
class GroupElementObject;
class TextBlockObject;
class TextLineObject;
class TextLineMirrorRegionObject;

// Rotation codes count quarter turns against the names: 0 "rotate0", 1 "rotate270", 2 "rotate180",
// 3 "rotate90".
mvmplus::String* rotationName(const mvmplus::BaseObject* self, int32_t code);

// A lumen.text.engine::ContentElement: one node of a text block's content tree. Its block, format,
// mirror and group are what the element was given; the virtuals give what it contributes to the
// block's text.
class ContentElementObject : public mvmplus::BaseObject {
public:
    ContentElementObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    virtual void setTextBlock(TextBlockObject* block) { textBlock = block; }
    // The characters this element adds to its block.
    virtual int32_t rawTextLength() { return 0; }
    // The block's characters of this element (a graphic is U+FDEF), or null.
    virtual mvmplus::String* rawText() { return nullptr; }
    // The element's text as script reads it (a graphic is "").
    virtual mvmplus::String* text() { return nullptr; }

    // The index of the element's first character in its block; -1 outside a block.
    int32_t textBlockBeginIndex();
    // Marks the block's lines over the characters [start, start + count) as changed.
    void invalidateOwnCharacters();

    tbgc::GCMember<TextBlockObject> textBlock;
    tbgc::GCMember<ElementFormatObject> elementFormat;
    tbgc::GCMember<EventDispatcherObject> eventMirror;
    tbgc::GCMember<GroupElementObject> groupElement;
    int32_t textRotation = 0;
    mvmplus::api::ContentElementInstanceSlots m_slots {};
};

class TextElementObject final : public ContentElementObject {
public:
    using ContentElementObject::ContentElementObject;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    int32_t rawTextLength() override;
    mvmplus::String* rawText() override { return m_text.get(); }
    mvmplus::String* text() override { return m_text.get(); }

    // Sets the text; with a block, its lines from this element's first character on are invalid.
    void setText(mvmplus::String* value);
    // Replaces [begin, end) by replacement (RangeError 2006 outside the text).
    void replaceText(int32_t begin, int32_t end, mvmplus::String* replacement, bool invalidate);

    tbgc::GCMember<mvmplus::String> m_text;
};

class GraphicElementObject final : public ContentElementObject {
public:
    using ContentElementObject::ContentElementObject;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    int32_t rawTextLength() override { return 1; }
    mvmplus::String* rawText() override;
    mvmplus::String* text() override;

    // Moves the holder to (x, y) (1/2048 pixel), turned by the rotation code, with the alpha.
    void placeGraphic(int32_t x, int32_t y, int32_t rotation, double alpha);

    tbgc::GCMember<DisplayObject> graphic;
    // The sprite that holds the graphic in a line; made by the constructor.
    tbgc::GCMember<DisplayObject> holder;
    double elementHeight = 0;
    double elementWidth = 0;
};

class GroupElementObject final : public ContentElementObject {
public:
    using ContentElementObject::ContentElementObject;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    void setTextBlock(TextBlockObject* block) override;
    int32_t rawTextLength() override;
    mvmplus::String* rawText() override;
    mvmplus::String* text() override;

    uint32_t count() const;
    ContentElementObject* at(uint32_t index) const;
    // Whether this group or one above it has a rotation.
    bool rotatedFromHere() const;

    tbgc::GCMember<mvmplus::TypedVectorObject> elements;
};

// A lumen.text.engine::TextJustifier: the locale and the line justification code (0 "unjustified",
// 1 "allButLast", 2 "allIncludingLast", 3 "allButMandatoryBreak"). The engine justifier is made on
// first use and kept, so later changes do not reach it.
class TextJustifierObject : public mvmplus::BaseObject {
public:
    TextJustifierObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~TextJustifierObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // The composition engine's justifier for this object; null for the plain class. Engine
    // failures are raised as script errors.
    virtual fonts::JustifierEngine* engineJustifier() { return nullptr; }

    tbgc::GCMember<mvmplus::String> locale;
    int32_t lineJustification = 0;

protected:
    fonts::JustifierEngine* m_engine = nullptr;
};

class SpaceJustifierObject final : public TextJustifierObject {
public:
    using TextJustifierObject::TextJustifierObject;
    fonts::JustifierEngine* engineJustifier() override;

    bool letterSpacing = false;
    double minimumSpacing = 0.5;
    double optimumSpacing = 1.0;
    double maximumSpacing = 1.5;
};

class EastAsianJustifierObject final : public TextJustifierObject {
public:
    using TextJustifierObject::TextJustifierObject;
    fonts::JustifierEngine* engineJustifier() override;

    int32_t justificationStyle = 0; // 0 "pushInKinsoku", 1 "pushOutOnly", 2 "prioritizeLeastAdjustment"
    bool composeTrailingIdeographicSpaces = false;
};

// A lumen.text.engine::TabStop: alignment code (0 "start", 1 "center", 2 "end", 3 "decimal"),
// position in pixels from the paragraph's start, and the decimal token.
class TabStopObject final : public mvmplus::BaseObject {
public:
    TabStopObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    int32_t alignment = 0;
    double position = 0;
    tbgc::GCMember<mvmplus::String> decimalAlignmentToken;
};

// What a run of the paragraph is drawn with, kept by the block for its paragraph and copied into
// the lines made from it: the colour with its alpha (0xAARRGGBB) and whether its description asks
// for an embedded font.
struct RunFormat {
    uint32_t colour = 0xFF000000;
    bool embedded = false;
};

// A lumen.text.engine::TextBlock: a paragraph's content and settings, the composition engine's
// paragraph made from them, and the doubly linked list of the lines made from it. Every change of
// the content or of the settings that lines depend on marks its lines invalid.
class TextBlockObject final : public mvmplus::BaseObject {
public:
    TextBlockObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~TextBlockObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // The line holding character index (lenient: null when there is none; strict: the last line
    // past the lines made, RangeError 2006 outside the content).
    TextLineObject* lineAtCharIndex(int32_t index, bool lenient);
    // Lines from first (its previous one with contentChange) to last become invalid; the lines
    // after them possibly invalid, or invalid with contentChange, which also marks the paragraph
    // stale.
    void invalidateLines(TextLineObject* first, TextLineObject* last, bool contentChange);
    // invalidateLines over the lines holding [start, start + count) (start alone for count 0).
    void invalidateCharRange(int32_t start, int32_t count, bool contentChange);
    void invalidateAll() { invalidateLines(firstLine.get(), lastLine.get(), true); }
    // Takes [first, last] (either order) out of the list; false when a line is not in it.
    bool releaseLines(TextLineObject* first, TextLineObject* last);
    void markFirstInvalidLineStale()
    {
        firstInvalidLineStale = true;
        firstInvalidLineCache = nullptr;
    }
    TextLineObject* firstInvalidLine();

    // The composition engine's paragraph of the content (the engine lock held); script errors for
    // bad content.
    void buildParagraph();
    // Drops the engine paragraph and what it used.
    void releaseParagraph();
    // Whether the running code's version-compatibility flags have the player flag (PlayerCompatibilityFlags.h).
    bool compatibilitySwitch(uint32_t flag) const;
    // What runs over a paragraph (or a hyphenated word's) before its analysis: the early mapping of
    // symbol fonts' characters when the content's version asks for it.
    void prepareForAnalysis(fonts::GlyphString& string, int32_t first, int32_t end) const;
    // The face of a description's name list (the default face when no name gives one).
    fonts::FontFace* resolveFont(FontDescriptionObject* description);
    // The six baselines of [first, end) of the paragraph and the ascent and descent (1/2048 pixel,
    // upward).
    void computeBaselines(int32_t first, int32_t end, bool vertical, int32_t out[8]);
    // DoCreateTextLine.
    TextLineObject* createLine(
        TextLineObject* previous, double width, double lineStartOffset, bool forceFit, TextLineObject* reuse);

    int32_t lineRotation = 0;
    int32_t baselineZero = 3; // 0..5: ideographic top, center, bottom, roman, ascent, descent
    bool applyNonLinearFontScaling = false;
    tbgc::GCMember<FontDescriptionObject> baselineFontDescription;
    double baselineFontSize = 12.0;
    tbgc::GCMember<ContentElementObject> content;
    int32_t bidiLevel = 0;
    tbgc::GCMember<TextLineObject> firstInvalidLineCache;
    bool firstInvalidLineStale = false;
    tbgc::GCMember<TextLineObject> firstLine;
    tbgc::GCMember<TextLineObject> lastLine;
    tbgc::GCMember<TextJustifierObject> textJustifier;
    tbgc::GCMember<mvmplus::TypedVectorObject> tabStops;
    // 0 none or stale, 1 built, 2 analysed for composition.
    int32_t paragraphState = 0;
    tbgc::GCMember<mvmplus::String> textLineCreationResult;
    bool codeUnitsCombined = false;
    // The line made last, held weakly: it does not keep a line alive that script has let go.
    tbgc::GCMember<tbgc::GCWeakRef> lastCreatedLine;
    TextLineObject* lastCreated() const
    {
        return lastCreatedLine.get() ? static_cast<TextLineObject*>(lastCreatedLine.get()->get()) : nullptr;
    }
    mvmplus::api::TextBlockInstanceSlots m_slots {};

    // The engine's paragraph and what its records point at.
    fonts::GlyphString* paragraph = nullptr;
    int32_t analysedEnd = 0;
    std::vector<std::unique_ptr<RunFormat>> runFormats;
    // The copies of runFormats in the font-fallback colour, by the format they copy.
    std::map<const void*, const RunFormat*> fallbackFormats;
    UsedFonts usedFonts;
    // The raw text of the content when the paragraph was built.
    std::u16string rawText;
    bool softHyphens = false;
    bool needsMirrorRegions = false;
};

// One cluster of a line: its box (1/2048 pixel, y upward: left, bottom, right, top), center, text
// range in text order, bidi level, rotation code, whether a word starts and ends at it, whether its
// start and end are caret stops of the text (not inner boundaries of a ligature glyph), and the
// graphic element it shows.
struct LineAtom {
    int32_t left, bottom, right, top;
    int32_t center;
    int32_t begin, end;
    int32_t level;
    int32_t rotation;
    bool wordBoundaryOnLeft;
    bool wordBoundaryOnRight;
    bool cursorOnLeft;
    bool cursorOnRight;
    GraphicElementObject* graphic;
};

// An embedded run of a line: its origin in the line (1/2048 pixel, y upward), its rotation, its
// ascent and descent, and the run it lies in (-1 for none).
struct LineRun {
    int32_t x, y;
    int32_t rotation;
    int32_t ascent, descent;
    int32_t parent;
};

// A glyph of a line as its drawing and the dump need it.
struct LineGlyph {
    fonts::FontFace* face;
    uint32_t glyph;
    int32_t size;
    int32_t x, y; // 1/2048 pixel, y upward
    int32_t rotation;
    RunFormat format;
    int32_t run = -1; // the embedded run it lies in
    int32_t localX = 0, localY = 0; // from the run's origin, before its rotation
    GraphicElementObject* graphic = nullptr; // an inline graphic in the walk's order (no face)
};

// A lumen.text.engine::TextLine: one composed line of a block, a display object container that
// shows it. Its metrics are kept in the composition engine's units (1/2048 pixel, upward).
class TextLineObject final : public DisplayObjectContainer, public TextLineRecord {
public:
    TextLineObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~TextLineObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;
    // The display object's bytes and the line's composed data (glyphs, engine line, runs, graphics).
    uint64_t bytesUsed() const override;

    // The engine line (one walk of the composed line, kept as a display list) is walked again for
    // the atoms, which are never stored: each atom in turn goes to the visitor until it answers
    // true; the answer is the number of atoms walked (all of them unless the visitor stopped).
    int32_t walkAtoms(const std::function<bool(int32_t, const LineAtom&)>& visitor);
    std::vector<LineAtom> allAtoms();
    // The index of the first atom that is wanted (loaded into the atom cache), or -1.
    int32_t findAtom(const std::function<bool(const LineAtom&)>& wanted);
    // Atom index (0 <= index < atomCount), from the cache when it holds that one.
    const LineAtom& atomAt(int32_t index);
    // Frees the engine line; never while it is walked (the process stops).
    void releaseEngineLine();
    size_t engineLineBytes() const;

    // What the line's display node draws: every glyph goes to render nodes.
    void replayCommands(TextLineCommandHandler& handler) const override;
    int32_t lineRotation() const override { return rotation; }
    int32_t deviceGlyphCount() const override { return 0; }
    int32_t embeddedGlyphCount() const override { return deviceGlyphs + embeddedGlyphs; }
    bool allGlyphsToNodes() const override { return true; }
    SRECT boundsRect() const override;
    SRECT otherRect() const override;
    bool advancedRendering() const override { return false; }

    // 0 "valid", 1 "possiblyInvalid", 2 "invalid", 3 "static". A static line drops its block; with
    // notify the block's first invalid line is looked up again.
    void setValidity(int32_t value, bool notify);

    // A line with mirror regions takes part in mouse moves and roll-outs, and in any event a
    // region's mirror listens to; after its own listeners, an event at the line goes on to the
    // mirrors of the regions it concerns.
    bool hasOwnListener(mvmplus::String* type, bool callerFilter = false) override;
    void invokeListeners(EventObject* event, bool dropExceptions = false, bool stageFilter = false) override;
    void mirrorEvent(EventObject* event);
    std::vector<TextLineMirrorRegionObject*> regions() const;

    tbgc::GCMember<TextBlockObject> textBlock;
    tbgc::GCMember<TextLineObject> nextLine;
    tbgc::GCMember<TextLineObject> previousLine;
    int32_t validity = 0;
    int32_t compositionStart = 0;
    int32_t compositionVisibleEnd = 0;
    int32_t compositionEnd = 0;
    bool forceFit = false;
    // The composition replaced text at the line's end (a hyphenated word): the line is composed
    // again when a later line is made out of order, since composing an earlier one gives it back.
    bool replayMark = false;
    tbgc::GCMember<mvmplus::String> ownText;
    int32_t rawTextLength = 0;
    double specifiedWidth = 0;
    double unjustifiedTextWidth = 0;
    int32_t textBlockBeginIndex = 0;
    double textWidth = 0;
    bool hasTabs = false;
    // Twips: xmin, xmax, ymin, ymax.
    int32_t inkBounds[4] = {};
    int32_t logicalBounds[4] = {};
    int32_t deviceGlyphs = 0;
    int32_t embeddedGlyphs = 0;
    std::vector<GraphicElementObject*> graphics;
    // The text index of each graphic when the line was made.
    std::vector<int32_t> graphicBegins;
    // Where each of the graphics was placed (1/2048 pixel, y downward) and its rotation: a line made
    // static places them there again and takes them back as children.
    struct GraphicPlace {
        int32_t x, y, rotation;
    };
    std::vector<GraphicPlace> graphicPlaces;
    UsedFonts usedFonts;
    fonts::LineDisplayList* engineLine = nullptr;
    int32_t atomCount = 0;
    // The atom last looked up (-1: none).
    int32_t cachedAtomIndex = -1;
    LineAtom cachedAtom {};
    std::vector<LineGlyph> glyphs;
    std::vector<LineRun> runs;
    // The six baselines (ideographic top, center, bottom, roman, ascent, descent), then the line's
    // ascent and descent.
    int32_t metrics[8] = {};
    int32_t rotation = 0; // the block's line rotation when the line was filled
    int32_t extraAscent = 0;
    int32_t extraDescent = 0;
    // The content that made the line had the line compatibility switch off.
    bool lineCompatibilityOff = false;
    tbgc::GCMember<mvmplus::TypedVectorObject> mirrorRegions;
    mvmplus::api::TextLineInstanceSlots m_slots {};

private:
    // Raised while the engine line is walked.
    int32_t m_walking = 0;
};

// A lumen.text.engine::TextLineMirrorRegion: the part of a line (bounds in its pixels) that shows
// an element with an event mirror, linked to the element's regions before and after it.
class TextLineMirrorRegionObject final : public mvmplus::BaseObject {
public:
    TextLineMirrorRegionObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    tbgc::GCMember<TextLineObject> textLine;
    tbgc::GCMember<TextLineMirrorRegionObject> nextRegion;
    tbgc::GCMember<TextLineMirrorRegionObject> previousRegion;
    tbgc::GCMember<EventDispatcherObject> mirror;
    tbgc::GCMember<ContentElementObject> element;
    tbgc::GCMember<mvmplus::BaseObject> bounds;
    double left = 0, top = 0, right = 0, bottom = 0;
    bool pointerOver = false;
};

// The face of a font description's name list: each name in turn (spaces around it dropped; an
// empty name ends the list), looked up among the running movie's embedded fonts or the device's
// fonts; the default face when none gives one. The embedded fonts are held in usedFonts.
fonts::FontFace* resolveTextEngineFont(
    const mvmplus::BaseObject* self, FontDescriptionObject* description, UsedFonts* usedFonts);

// Pixels as the composition engine's 1/2048 pixel units: v x 2048 + 0.5, truncated.
int32_t engineUnits(double pixels);

// The composition engine's question while it composes a line of a block: the first tab stop after
// position x (1/2048 pixel from the line's start) for a line that starts lineStartOffset pixels
// into the paragraph; without one, the default stops every 48 pixels of the paragraph. Alignments
// as the engine codes them: 1 start, 2 center, 3 decimal, 4 end.
struct TabAnswer {
    int32_t position;
    int32_t alignment;
    mvmplus::String* token; // decimal stops only
};
TabAnswer nextTabStop(mvmplus::TypedVectorObject* stops, double lineStartOffset, int32_t x);

} // namespace tapestry
