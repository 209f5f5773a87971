// The text engine's lines: a block's paragraph built from its content for the composition engine
// (characters with their fonts, sizes, colours, baselines and break rules), the line list with its
// validity rules, the making of a line (fitting the next characters into a width, measuring them,
// keeping the other lines' validity), the line's metrics, atoms and baselines, and the XML dump of
// blocks and lines.

#include "generated/api/ApiLibrary/Ids/ColorTransform.h"
#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/TextLine.h"
#include "generated/api/ApiLibrary/Ids/TextLineMirrorRegion.h"
#include "generated/api/ApiLibrary/TextBlock.h"
#include "generated/api/ApiLibrary/TextLine.h"
#include "generated/api/ApiLibrary/TextLineMirrorRegion.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/ElementFormatObjects.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/api/natives/TextEngineHost.h"
#include "runtime/api/natives/TextEngineObjects.h"
#include "runtime/display/TextLineGlyphs.h"
#include "runtime/fonts/FontEngine.h"
#include "runtime/fonts/sfnt/FontAllocator.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/FontSource.h"
#include "runtime/fonts/textlayout/JustifierEngine.h"
#include "runtime/fonts/textlayout/LineComposition.h"
#include "runtime/fonts/textlayout/LineWalker.h"
#include "runtime/fonts/textlayout/Shaping.h"
#include "runtime/fonts/textlayout/TextAnalysis.h"
#include "runtime/foundation/containers/CodePages.h"
#include "runtime/foundation/containers/GuardedInt.h"
#include "runtime/movie/FontTables.h"
#include "runtime/movie/FontTags.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ShellServices.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tapestry {

using mvmplus::kErrorIndexOutOfBounds;
using mvmplus::kErrorInvalidParameter;
using mvmplus::kErrorNullParameter;
using mvmplus::kErrorParameterNotAccepted;
using mvmplus::String;

namespace {

constexpr const char* kValidities[] = { "valid", "possiblyInvalid", "invalid", "static" };
constexpr int32_t kValid = 0;
constexpr int32_t kPossiblyInvalid = 1;
constexpr int32_t kInvalid = 2;
constexpr int32_t kStatic = 3;

constexpr char16_t kSoftHyphen = 0x00AD;
constexpr char16_t kGraphicCharacter = 0xFDEF;

ShellServices* shellOf(const mvmplus::BaseObject* self)
{
    auto* core = dynamic_cast<PlayerMvmCore*>(self->core());
    CorePlayer* player = core ? core->player() : nullptr;
    return player ? player->platformServices().shell : nullptr;
}

String* internedResult(const mvmplus::BaseObject* self, const char* name)
{
    return self->core()->internConstantString(name);
}

std::u16string unitsOf(String* text)
{
    if (!text)
        return {};
    mvmplus::Utf16StringBuffer units(text);
    return std::u16string(units.data(), static_cast<size_t>(units.length()));
}

bool hasUnpairedSurrogate(const std::u16string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return true;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

// The engine's break record of a format: ligature level, break class and kerning bits.
struct BreakRecord {
    uint32_t ligatures;
    int32_t breakClass;
    int32_t kerning;
};

BreakRecord breakRecordOf(const ElementFormatObject* format)
{
    // "auto" leaves the choice to the line breaker; "none" forbids a break, "any" and "all" allow
    // one at every character.
    static constexpr int32_t kClasses[]
        = { fonts::kBreakUndecided, fonts::kBreakNone, fonts::kBreakAllowedHere, fonts::kBreakAllowedHere };
    return { format->ligatureLevel & 0xF, kClasses[format->breakOpportunity & 3], format->kerning & 3 };
}

void applyBreakRecord(fonts::GlyphString& s, int32_t slot, const BreakRecord& record)
{
    if (slot < 0 || slot > s.count)
        return;
    fonts::BoundaryEntry& entry = s.boundaries[slot];
    entry.flags = static_cast<uint16_t>((entry.flags & ~fonts::boundary::kLigatureMask) | record.ligatures);
    s.setBreakClass(slot, record.breakClass);
    s.setKerning(slot, record.kerning);
}

// The nearest group holding both elements (null when there is none).
GroupElementObject* commonGroup(ContentElementObject* a, ContentElementObject* b)
{
    for (GroupElementObject* g = a->groupElement.get(); g; g = g->groupElement.get()) {
        for (GroupElementObject* h = b->groupElement.get(); h; h = h->groupElement.get()) {
            if (g == h)
                return g;
        }
    }
    return nullptr;
}

// The walk from the content tree to the engine paragraph.
class ParagraphBuilder {
public:
    ParagraphBuilder(TextBlockObject& block, fonts::GlyphString& s)
        : m_block(block)
        , m_s(s)
    {
    }

    void add(ContentElementObject* element)
    {
        if (element->eventMirror.get())
            m_block.needsMirrorRegions = true;
        int32_t start = m_s.count;
        if (auto* text = dynamic_cast<TextElementObject*>(element)) {
            addText(text);
            embed(element, start);
        } else if (auto* group = dynamic_cast<GroupElementObject*>(element)) {
            for (uint32_t i = 0; i < group->count(); ++i) {
                if (ContentElementObject* child = group->at(i))
                    add(child);
            }
            embed(element, start);
        } else if (auto* graphic = dynamic_cast<GraphicElementObject*>(element)) {
            addGraphic(graphic);
        } else {
            m_block.toplevel()->throwArgumentError(kErrorParameterWrongType, "content", "ContentElement");
        }
    }

    ContentElementObject* lastElement() const { return m_previous; }

private:
    // The characters [start, end) of a rotated element become one embedded run: a nested string
    // with the element's rotation and its eight metrics (six baselines, ascent, descent), widened to
    // hold its inline graphics.
    void embed(ContentElementObject* element, int32_t start)
    {
        int32_t end = m_s.count;
        if (element->textRotation == 0 || end <= start)
            return;
        int32_t metrics[8];
        m_block.computeBaselines(start, end, false, metrics);
        for (int32_t i = start; i < end; ++i) {
            if (m_s.kind(i) == fonts::kGlyphGraphic && m_s.glyphs[i].graphicMetrics) {
                int32_t box[4];
                std::copy(m_s.glyphs[i].graphicMetrics, m_s.glyphs[i].graphicMetrics + 4, box);
                fonts::rotateBox(m_s.rotation(i), box[0], box[1], box[2], box[3]);
                metrics[6] = std::max(metrics[6], -std::min(box[2], box[3]));
                metrics[7] = std::min(metrics[7], -std::max(box[2], box[3]));
            }
        }
        m_s.makeGroup(start, end);
        check();
        auto* record = static_cast<int32_t*>(m_s.client->allocate(8 * sizeof(int32_t)));
        if (!record)
            checkEngineStatus(1, m_block.toplevel());
        std::copy(metrics, metrics + 8, record);
        m_s.glyphs[start].groupRecord = record;
        m_s.setRotation(start, element->textRotation);
    }

    void check()
    {
        if (m_s.error != 0)
            checkEngineStatus(m_s.error, m_block.toplevel());
    }

    void addText(TextElementObject* element)
    {
        std::u16string text = unitsOf(element->m_text.get());
        if (text.empty())
            return;
        ElementFormatObject* format = element->elementFormat.get();
        if (!format)
            m_block.toplevel()->throwIllegalOperationError(kErrorNullElementFormat);
        if (hasUnpairedSurrogate(text))
            m_block.toplevel()->throwError(kErrorUnpairedSurrogate);
        int32_t start = m_s.count;
        m_s.appendText(reinterpret_cast<const uint16_t*>(text.data()), 0, static_cast<int32_t>(text.size()),
            fonts::decodeUtf16, element->textBlockBeginIndex());
        check();
        if (m_s.count - start < static_cast<int32_t>(text.size()))
            m_block.codeUnitsCombined = true;
        applyFormat(element, format, start, m_s.count);
        if (text.find(kSoftHyphen) != std::u16string::npos)
            m_block.softHyphens = true;
    }

    void addGraphic(GraphicElementObject* element)
    {
        // A graphic element without a graphic takes no place, unless the content's version gives it
        // its character.
        if (!element->graphic.get() && !m_block.compatibilitySwitch(kPlayerFlagEmptyGraphicsTakePlace))
            return;
        ElementFormatObject* format = element->elementFormat.get();
        if (!format)
            m_block.toplevel()->throwIllegalOperationError(kErrorNullElementFormat);
        int32_t slot = m_s.count;
        const char16_t replacement = kGraphicCharacter;
        m_s.appendText(
            reinterpret_cast<const uint16_t*>(&replacement), 0, 1, fonts::decodeUtf16, element->textBlockBeginIndex());
        check();
        applyFormat(element, format, slot, m_s.count);
        m_s.setKind(slot, fonts::kGlyphGraphic);
        auto* box = static_cast<int32_t*>(m_s.client->allocate(4 * sizeof(int32_t)));
        if (!box)
            checkEngineStatus(1, m_block.toplevel());
        box[0] = 0;
        box[1] = engineUnits(element->elementWidth);
        box[2] = 0;
        box[3] = -engineUnits(element->elementHeight);
        m_s.glyphs[slot].graphicMetrics = box;
        m_s.glyphs[slot].font = reinterpret_cast<fonts::FontFace*>(element);
        m_s.setRotation(slot, element->textRotation);
    }

    void applyFormat(ContentElementObject* element, ElementFormatObject* format, int32_t start, int32_t end)
    {
        FontDescriptionObject* description = format->fontDescription.get();
        double size = format->fontSize == 0 ? 12 : format->fontSize;
        fonts::FontFace* face = m_block.resolveFont(description);
        if (!format->localeHandle) {
            std::u16string locale = unitsOf(nullptr);
            if (format->locale) {
                const std::string& name = *format->locale;
                format->localeHandle = fonts::lookupLocale(
                    name.c_str(), static_cast<int32_t>(std::min(name.find_first_of("-_"), name.size())), nullptr, 0);
            }
            if (!format->localeHandle)
                format->localeHandle = fonts::lookupLocale("en", 2, nullptr, 0);
        }
        auto run = std::make_unique<RunFormat>();
        uint32_t alpha = static_cast<uint32_t>(std::trunc(format->alpha * 255));
        run->colour = (alpha << 24) | (format->color & 0xFFFFFF);
        run->embedded = description && description->fontLookup != 0;
        const RunFormat* runFormat = run.get();
        m_block.runFormats.push_back(std::move(run));

        int32_t alignment = format->alignmentBaseline == 6 ? format->dominantBaseline : format->alignmentBaseline;
        int32_t shift = -engineUnits(format->baselineShift);
        int32_t trackingLeft = engineUnits(format->trackingLeft / size);
        int32_t trackingRight = engineUnits(format->trackingRight / size);
        for (int32_t i = start; i < end; ++i) {
            fonts::GlyphRecord& record = m_s.glyphs[i];
            if (fonts::GlyphExtra* extra = m_s.makeExtraPrivate(i)) {
                extra->baselineShift = shift;
                extra->alignmentBaseline = static_cast<uint8_t>(alignment);
                extra->dominantBaseline = static_cast<uint8_t>(format->dominantBaseline);
            }
            if (trackingLeft || trackingRight)
                m_s.setTracking(i, trackingLeft, trackingRight);
            record.fontSize = engineUnits(size);
            record.format = runFormat;
            record.font = face;
            record.locale = static_cast<const fonts::LocaleRecord*>(format->localeHandle);
            record.properties = (record.properties & ~(0xFu << fonts::glyphprops::kDigitCaseShift))
                | (static_cast<uint32_t>(format->digitCase & 3) << fonts::glyphprops::kDigitCaseShift)
                | (static_cast<uint32_t>(format->digitWidth & 3) << fonts::glyphprops::kDigitWidthShift);
            m_s.setRotation(i, format->textRotation);
            if (format->typographicCase <= 3)
                m_s.setTypographicCase(i, format->typographicCase);
        }
        check();
        if (format->typographicCase >= 4 && format->typographicCase <= 6) {
            static constexpr int32_t kModes[] = { fonts::kCaseUpper, fonts::kCaseLower, fonts::kCaseCapsAndSmallCaps };
            end = fonts::convertCase(m_s, start, end, kModes[format->typographicCase - 4]);
            check();
        }
        BreakRecord own = breakRecordOf(format);
        if (!m_previous) {
            for (int32_t i = start; i < end; ++i)
                applyBreakRecord(m_s, i, own);
        } else {
            for (int32_t i = start + 1; i < end; ++i)
                applyBreakRecord(m_s, i, own);
            GroupElementObject* group = commonGroup(element, m_previous);
            ElementFormatObject* boundaryFormat
                = group && group->elementFormat.get() ? group->elementFormat.get() : m_previous->elementFormat.get();
            if (boundaryFormat)
                applyBreakRecord(m_s, start, breakRecordOf(boundaryFormat));
        }
        m_previous = element;
    }

    TextBlockObject& m_block;
    fonts::GlyphString& m_s;
    ContentElementObject* m_previous = nullptr;
};

} // namespace

// ---- the line list ----

TextBlockObject::~TextBlockObject() { releaseParagraph(); }

TextLineObject* TextBlockObject::lineAtCharIndex(int32_t index, bool lenient)
{
    ContentElementObject* element = content.get();
    if (!element)
        return nullptr;
    if (index >= 0 && index < element->rawTextLength()) {
        int32_t sum = 0;
        for (TextLineObject* line = firstLine.get(); line; line = line->nextLine.get()) {
            sum += line->rawTextLength;
            if (index < sum)
                return line;
        }
        return lenient ? nullptr : lastLine.get();
    }
    if (lenient)
        return nullptr;
    toplevel()->throwRangeError(kErrorIndexOutOfBounds);
}

void TextBlockObject::invalidateLines(TextLineObject* first, TextLineObject* last, bool contentChange)
{
    if (first && last) {
        TextLineObject* start = contentChange && first->previousLine.get() ? first->previousLine.get() : first;
        bool pastLast = false;
        for (TextLineObject* line = start; line; line = line->nextLine.get()) {
            if (!pastLast) {
                line->setValidity(kInvalid, false);
            } else if (!contentChange && (line->validity == kValid || line->validity == kPossiblyInvalid)) {
                line->setValidity(kPossiblyInvalid, false);
            } else {
                line->setValidity(kInvalid, false);
            }
            if (line == last)
                pastLast = true;
        }
        markFirstInvalidLineStale();
    }
    if (contentChange) {
        paragraphState = 0;
        textLineCreationResult = nullptr;
    }
}

void TextBlockObject::invalidateCharRange(int32_t start, int32_t count, bool contentChange)
{
    // Without a first line no line is touched, wherever the range ends.
    TextLineObject* first = lineAtCharIndex(start, true);
    TextLineObject* last = !first ? nullptr : count > 0 ? lineAtCharIndex(start + count - 1, true) : first;
    if (first && !last)
        last = lastLine.get();
    invalidateLines(first, last, contentChange);
}

TextLineObject* TextBlockObject::firstInvalidLine()
{
    if (!firstInvalidLineStale)
        return firstInvalidLineCache.get();
    firstInvalidLineStale = false;
    TextLineObject* found = nullptr;
    for (TextLineObject* line = firstLine.get(); line && !found; line = line->nextLine.get()) {
        if (line->validity != kValid)
            found = line;
    }
    firstInvalidLineCache = found;
    return found;
}

bool TextBlockObject::releaseLines(TextLineObject* first, TextLineObject* last)
{
    int32_t firstAt = -1, lastAt = -1, at = 0;
    for (TextLineObject* line = firstLine.get(); line; line = line->nextLine.get(), ++at) {
        if (line == first)
            firstAt = at;
        if (line == last)
            lastAt = at;
    }
    if (firstAt < 0 || lastAt < 0)
        return false;
    if (lastAt < firstAt)
        std::swap(first, last);
    TextLineObject* before = first->previousLine.get();
    TextLineObject* after = last->nextLine.get();
    for (TextLineObject* line = first; line; line = line->nextLine.get())
        line->setValidity(kInvalid, false);
    for (TextLineObject* line = first; line;) {
        TextLineObject* next = line == last ? nullptr : line->nextLine.get();
        line->textBlock = nullptr;
        line->nextLine = nullptr;
        line->previousLine = nullptr;
        line = next;
    }
    if (!before && !after) {
        firstLine = nullptr;
        lastLine = nullptr;
    } else if (!before) {
        firstLine = after;
        after->previousLine = nullptr;
    } else if (after) {
        before->nextLine = after;
        after->previousLine = before;
    } else {
        lastLine = before;
        before->nextLine = nullptr;
    }
    markFirstInvalidLineStale();
    return true;
}

// ---- the paragraph ----

void TextBlockObject::releaseParagraph()
{
    if (paragraph)
        fonts::GlyphString::destroy(paragraph);
    paragraph = nullptr;
    analysedEnd = 0;
    runFormats.clear();
    fallbackFormats.clear();
    usedFonts.clear();
    softHyphens = false;
    codeUnitsCombined = false;
}

fonts::FontFace* TextBlockObject::resolveFont(FontDescriptionObject* description)
{
    return resolveTextEngineFont(this, description, &usedFonts);
}

fonts::FontFace* resolveTextEngineFont(
    const mvmplus::BaseObject* self, FontDescriptionObject* description, UsedFonts* usedFonts)
{
    ShellServices* shell = shellOf(self);
    fonts::FontFace* fallback = shell ? shell->textEngineDefaultFace() : nullptr;
    if (!description || !description->fontName)
        return fallback;
    const std::string& list = *description->fontName;
    bool bold = description->fontWeight != 0;
    bool italic = description->fontPosture != 0;
    size_t at = 0;
    while (at <= list.size()) {
        while (at < list.size() && list[at] == ' ')
            ++at;
        size_t comma = std::min(list.find(',', at), list.size());
        size_t entryEnd = comma;
        while (entryEnd > at && list[entryEnd - 1] == ' ')
            --entryEnd;
        if (entryEnd == at)
            break;
        std::string name = list.substr(at, entryEnd - at);
        fonts::FontFace* face = nullptr;
        if (description->fontLookup != 0) {
            ScriptHost* host = ScriptHost::of(dynamic_cast<PlayerMvmCore*>(self->core()));
            ScriptPlayer* movie = host ? host->movieOfRunningCode() : nullptr;
            SCharacter* font = movie
                ? movie->lookupFont(name.c_str(), (bold ? 1 : 0) | (italic ? 2 : 0), FontTables::kFont4Fonts, false)
                : nullptr;
            EngineFont* engineFont = font ? font->getFontEngineFont() : nullptr;
            face = engineFont ? fontEngine()->faceOfFont(engineFont) : nullptr;
            if (face && usedFonts)
                noteUsedFont(*usedFonts, font);
        } else if (shell) {
            face = shell->textEngineDeviceFace(name, bold, italic);
        }
        if (face)
            return face;
        at = comma + 1;
    }
    return fallback;
}

void TextBlockObject::buildParagraph()
{
    releaseParagraph();
    needsMirrorRegions = false;
    rawText = content.get() ? unitsOf(content.get()->rawText()) : std::u16string();
    int32_t status = 0;
    paragraph = fonts::GlyphString::create(textEngineAllocator(), status, bidiLevel);
    if (!paragraph)
        checkEngineStatus(status ? status : 1, toplevel());
    ContentElementObject* element = content.get();
    if (!element)
        return;
    ParagraphBuilder builder(*this, *paragraph);
    builder.add(element);
    int32_t n = paragraph->count;
    ElementFormatObject* groupFormat
        = dynamic_cast<GroupElementObject*>(element) ? element->elementFormat.get() : nullptr;
    if (groupFormat) {
        applyBreakRecord(*paragraph, 0, breakRecordOf(groupFormat));
        applyBreakRecord(*paragraph, n, breakRecordOf(groupFormat));
    } else if (ContentElementObject* last = builder.lastElement(); last && last->elementFormat.get()) {
        applyBreakRecord(*paragraph, n, breakRecordOf(last->elementFormat.get()));
    }
    prepareForAnalysis(*paragraph, 0, n);
    fonts::analyseText(*paragraph, 0, n);
    if (paragraph->error != 0)
        checkEngineStatus(paragraph->error, toplevel());
}

bool TextBlockObject::compatibilitySwitch(uint32_t flag) const
{
    PlayerMvmCore* player = static_cast<PlayerToplevel*>(toplevel())->playerCore();
    return player && (player->currentPlayerCompatibilityFlags().word & flag);
}

void TextBlockObject::prepareForAnalysis(fonts::GlyphString& string, int32_t first, int32_t end) const
{
    if (compatibilitySwitch(kPlayerFlagEarlyGlyphMapping))
        fonts::remapSymbolFonts(string, first, end);
}

void TextBlockObject::computeBaselines(int32_t first, int32_t end, bool vertical, int32_t out[8])
{
    fonts::FontFace* face = nullptr;
    int32_t size = 0;
    if (FontDescriptionObject* description = baselineFontDescription.get()) {
        face = resolveFont(description);
        size = engineUnits(baselineFontSize);
    } else if (paragraph) {
        struct Search {
            static void in(
                const fonts::GlyphString& s, int32_t first, int32_t end, fonts::FontFace*& face, int32_t& size)
            {
                for (int32_t i = first; i < end && i < s.count; ++i) {
                    uint32_t kind = s.kind(i);
                    if (kind == fonts::kGlyphGroup && s.glyphs[i].nested)
                        in(*s.glyphs[i].nested, 0, s.glyphs[i].nested->count, face, size);
                    if (!s.isText(i))
                        continue;
                    if (s.glyphs[i].fontSize > size || !face) {
                        size = s.glyphs[i].fontSize;
                        face = s.glyphs[i].font;
                    }
                }
            }
        };
        Search::in(*paragraph, first, end, face, size);
    }
    int32_t baselines[6] = {};
    if (face)
        fonts::baselineTable(face, size, baselineZero, vertical, baselines);
    std::copy(baselines, baselines + 6, out);
    out[6] = baselineZero <= 2 ? baselines[0] : baselines[4];
    out[7] = baselineZero <= 2 ? baselines[2] : baselines[5];
}

// ---- making lines ----

namespace {

// The tab stops of a block as the composition engine asks for them.
class BlockTabs final : public fonts::TabProvider {
public:
    BlockTabs(TextBlockObject& block, double lineStartOffset)
        : m_block(block)
        , m_offset(lineStartOffset)
        , m_minimumWidth(block.compatibilitySwitch(kPlayerFlagMinimumTabWidth))
    {
    }
    bool minimumTabWidth() override { return m_minimumWidth; }
    bool nextTabStop(int32_t position, fonts::TabStop& stop) override
    {
        TabAnswer answer = tapestry::nextTabStop(m_block.tabStops.get(), m_offset, position);
        stop.position = answer.position;
        stop.alignment = answer.alignment;
        m_token = unitsOf(answer.token);
        stop.token = m_token.data();
        stop.tokenLength = static_cast<int32_t>(m_token.size());
        return true;
    }

private:
    TextBlockObject& m_block;
    double m_offset;
    bool m_minimumWidth;
    std::u16string m_token;
};

// Whether the content's raw text holds a decimal stop's token at a text index.
class RawTextMatcher final : public fonts::DecimalMatcher {
public:
    explicit RawTextMatcher(const std::u16string& text)
        : m_text(text)
    {
    }
    bool startsWithToken(int32_t textIndex, const fonts::TabStop& stop) override
    {
        if (textIndex < 0 || stop.tokenLength <= 0 || !stop.token)
            return false;
        return m_text.compare(static_cast<size_t>(textIndex), static_cast<size_t>(stop.tokenLength), stop.token,
                   static_cast<size_t>(stop.tokenLength))
            == 0;
    }

private:
    const std::u16string& m_text;
};

// The word's soft hyphens as hyphenation points: a soft hyphen strictly inside the word (never its
// first or last character) gives the word's text up to it with a hyphen-minus, shaped as the word.
class SoftHyphens final : public fonts::HyphenationService {
public:
    SoftHyphens(TextBlockObject& block, fonts::GlyphString& paragraph)
        : m_block(block)
        , m_paragraph(paragraph)
    {
    }
    int32_t candidates(int32_t textStart, int32_t textEnd, int32_t&) override
    {
        m_points.clear();
        const std::u16string& text = m_block.rawText;
        for (int32_t p = textStart + 1; p < textEnd - 1 && p < static_cast<int32_t>(text.size()); ++p) {
            if (text[static_cast<size_t>(p)] == kSoftHyphen)
                m_points.push_back(p);
        }
        std::reverse(m_points.begin(), m_points.end());
        m_start = textStart;
        m_end = textEnd;
        return static_cast<int32_t>(m_points.size());
    }
    fonts::GlyphString* buildCandidate(int32_t index, int32_t& errorWord) override
    {
        if (index < 0 || index >= static_cast<int32_t>(m_points.size()))
            return nullptr;
        int32_t p = m_points[static_cast<size_t>(index)];
        const std::u16string& text = m_block.rawText;
        std::u16string word = text.substr(static_cast<size_t>(m_start), static_cast<size_t>(p - m_start)) + u"-"
            + text.substr(static_cast<size_t>(p + 1), static_cast<size_t>(m_end - p - 1));
        fonts::GlyphString* built
            = fonts::GlyphString::create(*m_paragraph.client, errorWord, m_paragraph.paragraphLevel);
        if (!built)
            return nullptr;
        built->appendText(reinterpret_cast<const uint16_t*>(word.data()), 0, static_cast<int32_t>(word.size()),
            fonts::decodeUtf16, m_start);
        // Each character takes the attributes of the paragraph's record of its text index.
        for (int32_t i = 0; i < built->count; ++i) {
            int32_t textIndex = fonts::GlyphString::textIndexOf(built->boundaryWord(i));
            const fonts::GlyphRecord* source = recordAt(textIndex);
            if (!source)
                continue;
            uint32_t code = built->glyphs[i].code;
            fonts::GlyphRecord& target = built->glyphs[i];
            target.font = source->font;
            target.fontSize = source->fontSize;
            target.locale = source->locale;
            target.format = source->format;
            target.code = code;
        }
        m_block.prepareForAnalysis(*built, 0, built->count);
        fonts::analyseText(*built, 0, built->count);
        fonts::shapeText(*built, 0, built->count, nullptr, 0);
        if (built->error != 0) {
            errorWord = built->error;
            fonts::GlyphString::destroy(built);
            return nullptr;
        }
        return built;
    }
    void releaseCandidate(fonts::GlyphString* candidate) override { fonts::GlyphString::destroy(candidate); }

private:
    const fonts::GlyphRecord* recordAt(int32_t textIndex) const
    {
        const fonts::GlyphRecord* found = nullptr;
        for (int32_t i = 0; i < m_paragraph.count; ++i) {
            if (fonts::GlyphString::textIndexOf(m_paragraph.boundaryWord(i)) > textIndex)
                break;
            if (m_paragraph.isText(i))
                found = &m_paragraph.glyphs[i];
        }
        return found;
    }

    TextBlockObject& m_block;
    fonts::GlyphString& m_paragraph;
    std::vector<int32_t> m_points;
    int32_t m_start = 0;
    int32_t m_end = 0;
};

// The display nodes of lines draw every glyph as render nodes: no text device, no surfaces.
class LineNodeHost final : public TextLineHost {
public:
    std::unique_ptr<TextLineDevice> createDevice() override { return nullptr; }
    PixelBuffer* createSurface(int32_t, int32_t, int32_t, uint32_t) override { return nullptr; }
    BitmapCache* bitmapCache() override { return nullptr; }
    bool purgingForbidden() const override { return false; }
};

LineNodeHost& lineHost()
{
    static LineNodeHost host;
    return host;
}

// How far a graphic outside embedded runs reaches above and below the baseline (y upward): its box
// (from its origin across its width and down its height) turned with it and moved to its baseline.
struct GraphicExtent {
    GraphicElementObject* element;
    int32_t top, bottom;
};

GraphicExtent graphicExtent(GraphicElementObject* graphic, int32_t y, int32_t rotation)
{
    int32_t x0 = 0, x1 = engineUnits(graphic->elementWidth), y0 = 0, y1 = -engineUnits(graphic->elementHeight);
    fonts::rotateBox(rotation & 3, x0, x1, y0, y1);
    return { graphic, y + std::max(y0, y1), y + std::min(y0, y1) };
}

// What a walk of a composed line gives the line for drawing: its glyphs, graphics and runs.
class LineCollector final : public fonts::LineWalkerClient {
public:
    explicit LineCollector(TextLineObject& line)
        : m_line(line)
    {
    }
    void groupStart(int32_t, int32_t x, int32_t y, int32_t rotation, int32_t ascent, int32_t descent) override
    {
        Origin outer = m_origins.back();
        Origin inner = outer;
        rotateOffset(outer.rotation, inner.x, inner.y, x, y);
        inner.rotation = (outer.rotation + rotation) & 3;
        inner.run = static_cast<int32_t>(m_line.runs.size());
        m_line.runs.push_back({ inner.x, inner.y, inner.rotation, ascent, descent, outer.run });
        m_origins.push_back(inner);
    }
    void groupEnd() override
    {
        if (m_origins.size() > 1)
            m_origins.pop_back();
    }
    void glyph(fonts::FontFace* font, uint32_t glyph, int32_t fontSize, const void* format, int32_t x, int32_t y,
        int32_t rotation) override
    {
        const Origin& origin = m_origins.back();
        int32_t ax = origin.x, ay = origin.y;
        rotateOffset(origin.rotation, ax, ay, x, y);
        LineGlyph made { font, glyph, fontSize, ax, ay, (origin.rotation + rotation) & 3, {} };
        made.run = origin.run;
        made.localX = x;
        made.localY = y;
        if (format)
            made.format = *static_cast<const RunFormat*>(format);
        if (made.format.embedded)
            ++m_line.embeddedGlyphs;
        else
            ++m_line.deviceGlyphs;
        m_line.glyphs.push_back(made);
    }
    void graphic(const void* element, const void*, int32_t x, int32_t y, int32_t rotation) override
    {
        auto* graphic = static_cast<GraphicElementObject*>(const_cast<void*>(element));
        m_line.graphics.push_back(graphic);
        const Origin& origin = m_origins.back();
        LineGlyph item { nullptr, 0, 0, origin.x, origin.y, (origin.rotation + rotation) & 3, {} };
        rotateOffset(origin.rotation, item.x, item.y, x, y);
        item.run = origin.run;
        item.graphic = graphic;
        m_line.glyphs.push_back(item);
        m_graphicPlaces.push_back({ graphic, x, y, rotation });
        // The graphic may reach above the line's ascent or below its descent.
        if (m_origins.size() == 1) {
            GraphicExtent extent = graphicExtent(graphic, y, rotation);
            m_line.extraAscent = std::max(m_line.extraAscent, extent.top);
            m_line.extraDescent = std::min(m_line.extraDescent, extent.bottom);
        }
    }
    // The line's atoms are counted here; an embedded run is one.
    void atom(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override
    {
        if (m_origins.size() == 1)
            ++m_line.atomCount;
    }

    struct GraphicPlace {
        GraphicElementObject* element;
        int32_t x, y, rotation;
    };
    std::vector<GraphicPlace> m_graphicPlaces;

private:
    struct Origin {
        int32_t x = 0, y = 0, rotation = 0, run = -1;
    };
    TextLineObject& m_line;
    std::vector<Origin> m_origins { Origin {} };
};

// The atoms of a line as a walk of its engine line reports them (an embedded run is one atom; a
// graphic's atom reaches as far as the graphic does), each handed to the visitor with its index
// until the visitor answers true.
class AtomCollector final : public fonts::LineWalkerClient {
public:
    using Visitor = std::function<bool(int32_t, const LineAtom&)>;
    AtomCollector(const TextLineObject& line, Visitor visitor)
        : m_line(line)
        , m_visitor(std::move(visitor))
    {
    }
    int32_t count() const { return m_count; }

    void groupStart(int32_t, int32_t, int32_t, int32_t rotation, int32_t, int32_t) override
    {
        m_rotations.push_back((m_rotations.back() + rotation) & 3);
    }
    void groupEnd() override
    {
        // The atom that follows stands for the whole run and reports its rotation.
        if (m_rotations.size() > 1) {
            if (m_rotations.size() == 2)
                m_atomRotation = m_rotations.back();
            m_rotations.pop_back();
        }
    }
    void glyph(fonts::FontFace*, uint32_t, int32_t, const void*, int32_t, int32_t, int32_t rotation) override
    {
        if (m_rotations.size() == 1)
            m_atomRotation = rotation & 3;
    }
    void graphic(const void* element, const void*, int32_t, int32_t y, int32_t rotation) override
    {
        if (m_rotations.size() != 1)
            return;
        auto* graphic = static_cast<GraphicElementObject*>(const_cast<void*>(element));
        m_extents.push_back(graphicExtent(graphic, y, rotation));
    }
    void atomCursors(int32_t startCursor, int32_t endCursor) override
    {
        m_startCursor = startCursor;
        m_endCursor = endCursor;
    }
    void atom(int32_t left, int32_t middle, int32_t right, int32_t startIndex, int32_t endIndex, int32_t startWord,
        int32_t endWord, int32_t level) override
    {
        // Inside an embedded run the clusters are the run's own; the run is one atom of the line.
        if (m_rotations.size() > 1)
            return;
        LineAtom atom {};
        atom.left = std::min(left, right);
        atom.right = std::max(left, right);
        atom.center = middle;
        atom.begin = std::min(startIndex, endIndex);
        atom.end = std::max(startIndex, endIndex);
        atom.level = level;
        atom.rotation = m_atomRotation;
        m_atomRotation = 0;
        atom.wordBoundaryOnLeft = startWord != 0;
        atom.wordBoundaryOnRight = endWord != 0;
        atom.cursorOnLeft = m_startCursor != 0;
        atom.cursorOnRight = m_endCursor != 0;
        atom.top = m_line.metrics[6];
        atom.bottom = m_line.metrics[7];
        // A graphic's atom is the one at its character, and reaches as far as the graphic does.
        atom.graphic = nullptr;
        for (size_t g = 0; g < m_line.graphics.size() && g < m_line.graphicBegins.size(); ++g) {
            if (m_line.graphicBegins[g] == atom.begin)
                atom.graphic = m_line.graphics[g];
        }
        for (const GraphicExtent& extent : m_extents) {
            if (atom.graphic && extent.element == atom.graphic) {
                atom.top = std::max(atom.top, extent.top);
                atom.bottom = std::min(atom.bottom, extent.bottom);
            }
        }
        if (!m_done)
            m_done = m_visitor(m_count, atom);
        ++m_count;
    }

private:
    const TextLineObject& m_line;
    Visitor m_visitor;
    bool m_done = false;
    int32_t m_count = 0;
    std::vector<GraphicExtent> m_extents;
    std::vector<int32_t> m_rotations { 0 };
    // The rotation of what the next atom covers: its glyphs', or an embedded run's.
    int32_t m_atomRotation = 0;
    // Whether the next atom's start and end are caret stops (not inside a ligature glyph).
    int32_t m_startCursor = 1;
    int32_t m_endCursor = 1;
};

// The mirror regions of a line over its text [begin, visibleEnd): rectangles of its atoms for each
// element that has an event mirror (or lies in a group that has one).
class RegionBuilder {
public:
    RegionBuilder(TextLineObject& line, std::vector<LineAtom> atoms, int32_t begin, int32_t visibleEnd)
        : m_line(line)
        , m_atoms(std::move(atoms))
        , m_begin(begin)
        , m_end(visibleEnd)
    {
    }

    // False once the walk has passed the line's end.
    bool walk(ContentElementObject* element)
    {
        int32_t start = element->textBlockBeginIndex();
        int32_t length = element->rawTextLength();
        if (start >= m_end)
            return false;
        if (start + length <= m_begin)
            return true;
        if (auto* group = dynamic_cast<GroupElementObject*>(element)) {
            bool mirrored = group->eventMirror.get() != nullptr;
            if (mirrored)
                m_groups.push_back(group);
            bool more = true;
            for (uint32_t i = 0; i < group->count() && more; ++i) {
                if (ContentElementObject* child = group->at(i))
                    more = walk(child);
            }
            if (mirrored)
                m_groups.pop_back();
            return more;
        }
        if (!element->eventMirror.get() && m_groups.empty())
            return true;
        if (auto* graphic = dynamic_cast<GraphicElementObject*>(element)) {
            if (!graphic->graphic.get())
                return true;
            for (const LineAtom& atom : m_atoms) {
                if (atom.begin == start) {
                    // Whole twips.
                    auto twips = [](double pixels) { return std::trunc(pixels * 20) / 20; };
                    emit(element, twips(atom.left / 2048.0), twips(-atom.top / 2048.0), twips(atom.right / 2048.0),
                        twips(-atom.bottom / 2048.0));
                    break;
                }
            }
            return true;
        }
        bool open = false;
        double l = 0, t = 0, r = 0, b = 0;
        for (const LineAtom& atom : m_atoms) {
            if (atom.begin < std::max(start, m_begin) || atom.begin >= std::min(start + length, m_end))
                continue;
            double al = atom.left / 2048.0, ar = atom.right / 2048.0, at = -atom.top / 2048.0,
                   ab = -atom.bottom / 2048.0;
            constexpr double kTouch = 0.1;
            bool touches = open
                && (std::abs(al - r) <= kTouch || std::abs(ar - l) <= kTouch || std::abs(at - b) <= kTouch
                    || std::abs(ab - t) <= kTouch);
            if (touches) {
                l = std::min(l, al), r = std::max(r, ar), t = std::min(t, at), b = std::max(b, ab);
                continue;
            }
            if (open)
                emit(element, l, t, r, b);
            open = true;
            l = al, r = ar, t = at, b = ab;
        }
        if (open)
            emit(element, l, t, r, b);
        return true;
    }

private:
    void emit(ContentElementObject* element, double l, double t, double r, double b)
    {
        for (GroupElementObject* group : m_groups)
            addRegion(group, l, t, r, b);
        if (element->eventMirror.get())
            addRegion(element, l, t, r, b);
    }

    void addRegion(ContentElementObject* element, double l, double t, double r, double b)
    {
        auto* toplevel = static_cast<PlayerToplevel*>(m_line.toplevel());
        if (!m_line.mirrorRegions.get()) {
            m_line.mirrorRegions = mvmplus::newVectorOfLength(
                toplevel, toplevel->apiClass(mvmplus::api::ClassNumber::TextLineMirrorRegion), 0);
        }
        mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::TextLineMirrorRegion);
        auto* region = static_cast<TextLineMirrorRegionObject*>(
            mvmplus::ClassClosure::createNativeInstance<TextLineMirrorRegionObject>(cls));
        region->textLine = &m_line;
        region->mirror = element->eventMirror.get();
        region->element = element;
        region->left = l, region->top = t, region->right = r, region->bottom = b;
        const double bounds[4] = { l, t, r, b };
        region->bounds = mvmplus::atomObject(toplevel->newRectangleFromBounds(bounds));
        // The element's region before this one: in this line, else the last of the previous line.
        TextLineMirrorRegionObject* before = nullptr;
        for (TextLineMirrorRegionObject* made : m_line.regions()) {
            if (made->element.get() == element)
                before = made;
        }
        if (!before) {
            if (TextLineObject* previous = m_line.previousLine.get(); previous && previous->validity == kValid) {
                for (TextLineMirrorRegionObject* made : previous->regions()) {
                    if (made->element.get() == element)
                        before = made;
                }
            }
        }
        if (before) {
            region->previousRegion = before;
            before->nextRegion = region;
        }
        mvmplus::Atom atom = region->toAtom();
        m_line.mirrorRegions.get()->push(&atom, 1);
    }

    TextLineObject& m_line;
    std::vector<LineAtom> m_atoms;
    int32_t m_begin;
    int32_t m_end;
    std::vector<GroupElementObject*> m_groups;
};

// A glyph's box in font units (x0, y0, x1, y1, y upward): a TrueType glyph's own header, else the
// font's box. False for a glyph without ink.
bool glyphBox(fonts::FontFace& face, uint32_t glyph, int32_t box[4])
{
    int32_t error = 0;
    if (fonts::GlyphLocations* locations = face.glyphLocations()) {
        locations->glyphBounds(error, face.indexToLocFormat() != 0, glyph, box[0], box[1], box[2], box[3]);
        if (error == 0)
            return box[0] < box[2] || box[1] < box[3];
    }
    int32_t font[4];
    face.boundingBox(font);
    std::copy(font, font + 4, box);
    return box[0] < box[2] || box[1] < box[3];
}

// The line's ink bounds in twips: each glyph's box at its size, widened for synthetic bold and
// italic, turned with its run and the line and moved to its origin, with a pixel of margin on the
// right and bottom; the empty rectangle without glyphs.
void measureInk(TextLineObject& line)
{
    int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
    for (const LineGlyph& glyph : line.glyphs) {
        int32_t box[4];
        if (!glyph.face || glyph.face->unitsPerEm() == 0 || !glyphBox(*glyph.face, glyph.glyph, box))
            continue;
        if (glyph.face->syntheticBold()) {
            box[2] += glyph.face->syntheticBoldWidth();
            box[3] += glyph.face->syntheticBoldHeight();
        }
        if (glyph.face->syntheticItalic()) {
            box[0] += std::min(0, box[1]) * 410 / 2048;
            box[2] += std::max(0, box[3]) * 410 / 2048;
        }
        const int64_t upem = glyph.face->unitsPerEm();
        auto scaled = [&](int32_t v) { return static_cast<int32_t>(static_cast<int64_t>(v) * glyph.size / upem); };
        int32_t ox = 0, oy = 0;
        rotateOffset(line.rotation, ox, oy, glyph.x, glyph.y);
        const int32_t turn = (line.rotation + glyph.rotation) & 3;
        for (int32_t cx : { scaled(box[0]), scaled(box[2]) }) {
            for (int32_t cy : { scaled(box[1]), scaled(box[3]) }) {
                int32_t x = ox, y = oy;
                rotateOffset(turn, x, y, cx, cy);
                x0 = std::min<int64_t>(x0, x);
                x1 = std::max<int64_t>(x1, x);
                y0 = std::min<int64_t>(y0, y);
                y1 = std::max<int64_t>(y1, y);
            }
        }
    }
    int32_t* ink = line.inkBounds;
    if (x0 > x1) {
        std::fill(ink, ink + 4, 134217727);
        return;
    }
    auto twips = [](double v) { return std::clamp(v / 2048.0 * 20, -134217727.0, 134217727.0); };
    ink[0] = static_cast<int32_t>(std::floor(twips(static_cast<double>(x0))));
    ink[1] = static_cast<int32_t>(std::ceil(twips(static_cast<double>(x1 + 2048))));
    ink[2] = static_cast<int32_t>(std::floor(twips(static_cast<double>(-y1))));
    ink[3] = static_cast<int32_t>(std::ceil(twips(static_cast<double>(2048 - y0))));
}

// With the developer setting on, the characters that a fallback font shows take its colour (fully
// opaque), embedded runs included: each of their formats gets a copy in that colour.
void colourFallbackGlyphs(TextBlockObject& block, fonts::GlyphString& s, int32_t start, int32_t end,
    std::map<const void*, const RunFormat*>& copies)
{
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(&block);
    CTGlobals* globals = player ? player->globals() : nullptr;
    if (!globals || !globals->settings().lteShowFontFallbackEnable)
        return;
    const uint32_t colour = 0xFF000000 | (globals->settings().lteShowFontFallbackColor & 0xFFFFFF);
    for (int32_t i = std::max(0, start); i < end && i < s.count; ++i) {
        fonts::GlyphRecord& record = s.glyphs[i];
        if (s.kind(i) == fonts::kGlyphGroup && record.nested) {
            colourFallbackGlyphs(block, *record.nested, 0, record.nested->count, copies);
            continue;
        }
        if ((record.flags & fonts::glyphflags::kFallback) == 0 || !record.format)
            continue;
        const RunFormat*& copy = copies[record.format];
        if (!copy) {
            auto made = std::make_unique<RunFormat>(*static_cast<const RunFormat*>(record.format));
            made->colour = colour;
            copy = made.get();
            block.runFormats.push_back(std::move(made));
        }
        record.format = copy;
    }
}

// A reused line starts over as a display object: no children, alpha 1, blend mode "normal", no
// filters, rotation 0, no mask, scale 1, the identity colour transform, visible, at (0, 0).
void resetAsDisplayObject(TextLineObject& line)
{
    if (line.numChildren() > 0)
        line.removeChildren(0, line.numChildren() - 1);
    mvmplus::Toplevel* toplevel = line.toplevel();
    mvmplus::MvmCore* core = line.core();
    const mvmplus::Atom self = line.toAtom();
    toplevel->setPublicProperty(self, "alpha", mvmplus::numberAtom(core, 1));
    toplevel->setPublicProperty(self, "blendMode", core->internStringUTF8("normal", 6)->toAtom());
    toplevel->setPublicProperty(self, "filters", mvmplus::nullObjectAtom);
    toplevel->setPublicProperty(self, "rotation", mvmplus::numberAtom(core, 0));
    toplevel->setPublicProperty(self, "mask", mvmplus::nullObjectAtom);
    toplevel->setPublicProperty(self, "scaleX", mvmplus::numberAtom(core, 1));
    toplevel->setPublicProperty(self, "scaleY", mvmplus::numberAtom(core, 1));
    toplevel->setPublicProperty(self, "visible", mvmplus::trueAtom);
    toplevel->setPublicProperty(self, "x", mvmplus::numberAtom(core, 0));
    toplevel->setPublicProperty(self, "y", mvmplus::numberAtom(core, 0));
    mvmplus::Atom transform = toplevel->getPublicProperty(self, "transform");
    mvmplus::ClassClosure* colours
        = static_cast<PlayerToplevel*>(toplevel)->apiClass(mvmplus::api::ClassNumber::ColorTransform);
    if (colours && mvmplus::atomIsObject(transform) && !mvmplus::atomIsNull(transform)) {
        mvmplus::Atom argv[1] = { colours->toAtom() };
        toplevel->setPublicProperty(transform, "colorTransform", colours->construct(0, argv));
    }
}

// Fills a line with [start, end) of the block's paragraph.
void fillLine(TextLineObject* line, TextBlockObject* block, TextLineObject* previous, TextLineObject* next,
    double width, int32_t start, int32_t begin, int32_t visibleEnd, int32_t end, const int32_t metrics[8],
    const fonts::LineResult& output, bool forceFit, bool reused)
{
    line->textBlock = block;
    line->textBlockBeginIndex = begin;
    line->rawTextLength = end - begin;
    const std::u16string& raw = block->rawText;
    if (end > begin && static_cast<size_t>(end) <= raw.size())
        line->ownText = line->core()->newStringUTF16(raw.data() + begin, end - begin);
    else
        line->ownText = nullptr;
    line->specifiedWidth = width;
    line->previousLine = previous;
    if (previous)
        previous->nextLine = line;
    line->nextLine = next;
    if (next)
        next->previousLine = line;
    line->compositionStart = start;
    line->compositionVisibleEnd = output.visibleEnd;
    line->compositionEnd = output.lineEnd;
    line->forceFit = forceFit;
    line->replayMark = output.hyphenated != 0 || (block->paragraph && block->paragraph->lastSavedIndex >= start);
    line->hasTabs = end > begin && static_cast<size_t>(end) <= raw.size()
        && std::find(raw.begin() + begin, raw.begin() + end, u'\t') != raw.begin() + end;
    line->graphics.clear();
    line->graphicBegins.clear();
    line->graphicPlaces.clear();
    line->atomCount = 0;
    line->cachedAtomIndex = -1;
    line->glyphs.clear();
    line->runs.clear();
    line->deviceGlyphs = 0;
    line->embeddedGlyphs = 0;
    line->usedFonts = block->usedFonts;
    line->unjustifiedTextWidth = output.naturalWidth / 2048.0;
    line->textWidth = output.reachedWidth / 2048.0;
    std::copy(metrics, metrics + 8, line->metrics);
    line->rotation = block->lineRotation;
    line->extraAscent = 0;
    line->extraDescent = 0;
    line->lineCompatibilityOff = !block->compatibilitySwitch(kPlayerFlagLineCompatibility);

    // Logical bounds in twips, turned by the line's rotation.
    int32_t top = static_cast<int32_t>(std::floor(-metrics[6] / 2048.0 * 20));
    int32_t bottom = static_cast<int32_t>(std::ceil(-metrics[7] / 2048.0 * 20));
    int32_t w = static_cast<int32_t>(std::ceil(line->textWidth * 20));
    int32_t h0 = w < 1 ? w : 0, h1 = w < 1 ? 0 : w;
    int32_t v0 = std::min(top, bottom), v1 = std::max(top, bottom);
    int32_t* b = line->logicalBounds;
    switch (line->rotation) {
    case 1:
        b[0] = v0, b[1] = v1, b[2] = -h1, b[3] = -h0;
        break;
    case 2:
        b[0] = -h1, b[1] = -h0, b[2] = -v1, b[3] = -v0;
        break;
    case 3:
        b[0] = -v1, b[1] = -v0, b[2] = h0, b[3] = h1;
        break;
    default:
        b[0] = h0, b[1] = h1, b[2] = v0, b[3] = v1;
    }

    if (reused) {
        resetAsDisplayObject(*line);
        line->validity = kValid;
    }
    fonts::GlyphString& s = *block->paragraph;
    fonts::setBaselineOffsets(s, start, output.lineEnd, metrics);
    colourFallbackGlyphs(*block, s, start, output.lineEnd, block->fallbackFormats);
    // The engine line: one walk of the composed line kept as a display list, which the line's
    // drawing data comes from and its atom queries walk again.
    line->releaseEngineLine();
    line->engineLine
        = fonts::recordLineDisplayList(s, start, output.visibleEnd, output.lineEnd, sizeof(RunFormat), nullptr);
    if (!line->engineLine)
        checkEngineStatus(s.error != 0 ? s.error : 1, block->toplevel());
    LineCollector collector(*line);
    collector.allocator = s.client;
    fonts::replayLineDisplayList(*line->engineLine, collector);
    measureInk(*line);
    for (GraphicElementObject* graphic : line->graphics)
        line->graphicBegins.push_back(graphic->textBlockBeginIndex());
    line->mirrorRegions = nullptr;
    if (block->needsMirrorRegions && block->content.get()) {
        RegionBuilder regions(*line, line->allAtoms(), begin, visibleEnd);
        regions.walk(block->content.get());
    }
    for (const LineCollector::GraphicPlace& place : collector.m_graphicPlaces) {
        int32_t x = 0, y = 0;
        rotateOffset(line->rotation, x, y, place.x, place.y);
        const int32_t rotation = (line->rotation + place.element->textRotation) & 3;
        place.element->placeGraphic(x, -y, rotation, 1.0);
        line->graphicPlaces.push_back({ x, -y, rotation });
        if (DisplayObject* holder = place.element->holder.get())
            line->addChild(holder);
    }
}

// The justifier of the block's lines: its own, else a space justifier for English made once.
fonts::JustifierEngine* justifierEngineOf(TextBlockObject& block)
{
    TextJustifierObject* justifier = block.textJustifier.get();
    if (fonts::JustifierEngine* engine = justifier ? justifier->engineJustifier() : nullptr)
        return engine;
    int32_t status = 0;
    // Kept for the process, it outlives any heap: its memory is the C heap's.
    static fonts::JustifierEngine* plain
        = fonts::createSpaceJustifier(fonts::heapFontAllocator(), status, fonts::lookupLocale("en", 2, nullptr, 0));
    return plain;
}

// Builds the block's paragraph when it has none and analyses it for composition once.
void analyseParagraph(TextBlockObject& block, fonts::JustifierEngine& engine)
{
    if (block.paragraphState == 0) {
        block.buildParagraph();
        block.paragraphState = 1;
    }
    if (block.paragraphState != 1)
        return;
    fonts::GlyphString& paragraph = *block.paragraph;
    // Characters of formats with automatic rotation run along the line, except that full-width ones
    // stand upright on the page in a vertical line.
    bool verticalLine = block.lineRotation == 1 || block.lineRotation == 3;
    fonts::resolveAutoRotation(paragraph, 0, paragraph.count, verticalLine ? (4 - block.lineRotation) & 3 : 0, 0);
    fonts::classifyBreaks(paragraph, 0, paragraph.count, engine);
    ShellServices* shell = shellOf(&block);
    // Where the platform scales fonts non-linearly and the block asks for it, glyphs are measured
    // with the device's hinted metrics.
    const int32_t resolution = shell && shell->scalesFontsNonLinearly() && block.applyNonLinearFontScaling ? 72 : 0;
    block.analysedEnd = fonts::shapeText(
        paragraph, 0, paragraph.count, shell ? shell->textEngineFallbackTable() : nullptr, resolution);
    if (paragraph.error != 0)
        checkEngineStatus(paragraph.error, block.toplevel());
    block.paragraphState = 2;
}

// Composing a line again gives back the replacements (hyphenated words) of the lines after it: of
// the lines from the one after the last made up to the previous line, those from the first with a
// replay mark on are composed again, each from its previous line's end at its own width (the lines
// before it kept their text). Answers the end of the analysed text.
int32_t recomposeLinesUpTo(TextBlockObject& block, TextLineObject* last, TextLineObject* previous, int32_t analysed,
    fonts::JustifierEngine& engine, BlockTabs& tabs, RawTextMatcher& matcher, SoftHyphens& hyphens)
{
    bool replaying = false;
    for (TextLineObject* l = last->nextLine.get(); l && l->validity == kValid; l = l->nextLine.get()) {
        if (l->previousLine.get() == previous)
            break;
        replaying = replaying || l->replayMark;
        if (!replaying) {
            if (l == previous)
                break;
            continue;
        }
        TextLineObject* before = l->previousLine.get();
        fonts::LineResult again;
        int32_t from = before ? before->compositionEnd : 0;
        int32_t lineWidth = l->specifiedWidth < 0 ? 0 : engineUnits(l->specifiedWidth);
        analysed = fonts::composeLine(*block.paragraph, from, analysed, lineWidth, l->forceFit, false, engine, &tabs,
            &matcher, block.softHyphens ? &hyphens : nullptr, again);
        l->compositionStart = from;
        l->compositionVisibleEnd = again.visibleEnd;
        l->compositionEnd = again.lineEnd;
        l->replayMark = again.hyphenated != 0 || block.paragraph->lastSavedIndex >= from;
        if (l == previous)
            break;
    }
    if (block.paragraph->error != 0)
        checkEngineStatus(block.paragraph->error, block.toplevel());
    return analysed;
}

// The line a new line ending at the text index goes before, or null. The successor comes after the
// previous line; lines whose lengths no longer add up (made out of order over changed text) may put
// it before, which would close the list into a ring.
TextLineObject* successorOfNewLine(TextBlockObject& block, TextLineObject* previous, TextLineObject* reuse, int32_t end)
{
    // Nothing comes after a previous line that ends the list (the usual case of lines made in order),
    // so the list need not be walked.
    if (previous && !previous->nextLine.get())
        return nullptr;
    TextLineObject* node = block.lineAtCharIndex(end, true);
    if (node == reuse)
        return nullptr;
    if (node && previous) {
        bool after = false;
        for (TextLineObject* l = previous->nextLine.get(); l && !after; l = l->nextLine.get())
            after = l == node;
        if (!after)
            return nullptr;
    }
    return node;
}

// After a new line went in before its successor: when the lines up to it still hold the text they
// held before, the successors that might have changed are valid again; otherwise the successor
// takes up the difference in length.
void settleSuccessor(TextBlockObject& block, TextLineObject* line, TextLineObject* node, int32_t before)
{
    int32_t total = 0;
    bool allValid = true;
    for (TextLineObject* l = block.firstLine.get(); l; l = l->nextLine.get()) {
        total += l->rawTextLength;
        allValid = allValid && l->validity == kValid;
        if (l == line)
            break;
    }
    if (total == before && allValid) {
        for (TextLineObject* l = node; l && l->validity == kPossiblyInvalid; l = l->nextLine.get())
            l->setValidity(kValid, false);
    } else if (total != before) {
        node->rawTextLength += before - total;
    }
}

} // namespace

TextLineObject* TextBlockObject::createLine(
    TextLineObject* previous, double width, double lineStartOffset, bool forceFit, TextLineObject* reuse)
{
    if (reuse && reuse->textBlock.get())
        reuse->textBlock.get()->releaseLines(reuse, reuse);
    TextEngineLock::Token token;
    TextEngineLock::instance().acquire(token);
    mvmplus::MvmCore* core = this->core();
    mvmplus::ExceptionFrame frame(core);
    try {
        fonts::JustifierEngine* engine = justifierEngineOf(*this);
        analyseParagraph(*this, *engine);
        int32_t analysed = analysedEnd;
        bool vertical = lineRotation == 1 || lineRotation == 3;
        if (reuse && ((width == 0 && !forceFit) || !content.get())) {
            int32_t metrics[8] = {};
            computeBaselines(0, 0, vertical, metrics);
            fonts::LineResult empty;
            reuse->nextLine = nullptr;
            reuse->previousLine = nullptr;
            fillLine(reuse, this, nullptr, nullptr, 0, 0, 0, 0, 0, metrics, empty, forceFit, true);
            reuse->setValidity(kInvalid, false);
            if (width == 0)
                textLineCreationResult = internedResult(this, "insufficientWidth");
            frame.endTryFrame();
            return nullptr;
        }
        int32_t start = previous ? previous->compositionEnd : 0;
        if (start >= analysed) {
            textLineCreationResult = internedResult(this, "complete");
            frame.endTryFrame();
            return nullptr;
        }
        BlockTabs tabs(*this, lineStartOffset);
        RawTextMatcher matcher(rawText);
        SoftHyphens hyphens(*this, *paragraph);
        // Lines made out of order: composing a line again gives back the replacements (hyphenated
        // words) of the lines after it, so the lines from the one after the last made up to the
        // previous line are composed again, each from its previous line's end at its own width.
        TextLineObject* last = lastCreated();
        if (last && previous && last->textBlock.get() == this
            && last->textBlockBeginIndex < previous->textBlockBeginIndex) {
            analysed = recomposeLinesUpTo(*this, last, previous, analysed, *engine, tabs, matcher, hyphens);
            start = previous->compositionEnd;
        }
        fonts::LineResult output;
        int32_t fixedWidth = width < 0 ? 0 : engineUnits(width);
        analysed = fonts::composeLine(*paragraph, start, analysed, fixedWidth, forceFit, false, *engine, &tabs,
            &matcher, softHyphens ? &hyphens : nullptr, output);
        analysedEnd = analysed;
        if (paragraph->error != 0)
            checkEngineStatus(paragraph->error, toplevel());
        // Without fitting something, a line whose first break lies beyond the width is none.
        if (output.lineEnd <= start || (!forceFit && output.naturalWidth > fixedWidth)) {
            textLineCreationResult = internedResult(this, "insufficientWidth");
            frame.endTryFrame();
            return nullptr;
        }
        int32_t metrics[8];
        computeBaselines(start, output.lineEnd, vertical, metrics);
        fonts::GlyphString& s = *paragraph;
        int32_t begin = fonts::GlyphString::textIndexOf(s.boundaryWord(start));
        int32_t visibleEnd = fonts::GlyphString::textIndexOf(s.boundaryWord(output.visibleEnd));
        int32_t end = fonts::GlyphString::textIndexOf(s.boundaryWord(output.lineEnd));

        TextLineObject* node = successorOfNewLine(*this, previous, reuse, end);
        // The text of the lines before the successor, which it settles against.
        int32_t before = 0;
        for (TextLineObject* line = node ? firstLine.get() : nullptr; line && line != node; line = line->nextLine.get())
            before += line->rawTextLength;
        if (end > begin)
            invalidateCharRange(begin, end - begin, false);

        TextLineObject* line = reuse;
        if (line) {
            if (TextLineObject* p = line->previousLine.get(); p && p->nextLine.get() == line)
                p->nextLine = nullptr;
            if (TextLineObject* n = line->nextLine.get(); n && n->previousLine.get() == line)
                n->previousLine = nullptr;
        } else {
            mvmplus::ClassClosure* cls
                = static_cast<PlayerToplevel*>(toplevel())->apiClass(mvmplus::api::ClassNumber::TextLine);
            // The running code's movie lists text lines under their reserved id; the node keeps a
            // character of its own, as a line may outlive the movie.
            ScriptHost* host = ScriptHost::of(dynamic_cast<PlayerMvmCore*>(core));
            if (host && !host->reserveTextLineCharacter())
                toplevel()->throwError(kErrorTextLayoutInternal);
            line = static_cast<TextLineObject*>(mvmplus::ClassClosure::createNativeInstance<TextLineObject>(cls));
            line->m_slots.userData = mvmplus::nullObjectAtom;
            if (CorePlayer* player = line->player())
                line->setSObject(TextLineNode::create(player, line, &lineHost()));
        }
        lastCreatedLine = core->gc()->getWeakRef(line);
        if (previous && previous->nextLine.get())
            previous->nextLine.get()->previousLine = nullptr;
        if (node && node->previousLine.get())
            node->previousLine.get()->nextLine = nullptr;
        fillLine(line, this, previous, node, width, start, begin, visibleEnd, end, metrics, output, forceFit,
            reuse != nullptr);
        if (!previous)
            firstLine = line;
        if (!node)
            lastLine = line;
        if (node)
            settleSuccessor(*this, line, node, before);
        markFirstInvalidLineStale();
        bool emergency = output.lineEnd < s.count && s.breakClass(output.lineEnd) == fonts::kBreakNone;
        textLineCreationResult = internedResult(this, emergency ? "emergency" : "success");
        frame.endTryFrame();
        return line;
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        token.release();
        if (auto* player = dynamic_cast<PlayerMvmCore*>(core))
            player->handleUncaughtExceptionForObject(core->currentException(), this);
        return nullptr;
    }
}

// ---- the line ----

TextLineObject::TextLineObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : DisplayObjectContainer(vtable, delegate)
{
}

TextLineObject::~TextLineObject() { releaseEngineLine(); }

void TextLineObject::releaseEngineLine()
{
    // Freeing the engine line under a walk of it would pull the records from under the walk.
    if (m_walking > 0)
        mvmplus::crashHard();
    if (engineLine)
        fonts::releaseLineDisplayList(*engineLine->allocator, engineLine);
    engineLine = nullptr;
    cachedAtomIndex = -1;
}

size_t TextLineObject::engineLineBytes() const
{
    return engineLine ? sizeof(fonts::LineDisplayList) + static_cast<size_t>(engineLine->opcodeCapacity)
            + static_cast<size_t>(engineLine->operandCapacity) * sizeof(uint32_t)
                      : 0;
}

int32_t TextLineObject::walkAtoms(const std::function<bool(int32_t, const LineAtom&)>& visitor)
{
    if (!engineLine)
        return 0;
    AtomCollector atoms(*this, visitor);
    ++m_walking;
    fonts::replayLineDisplayList(*engineLine, atoms);
    --m_walking;
    atomCount = atoms.count();
    return atoms.count();
}

std::vector<LineAtom> TextLineObject::allAtoms()
{
    std::vector<LineAtom> out;
    walkAtoms([&](int32_t, const LineAtom& atom) {
        out.push_back(atom);
        return false;
    });
    return out;
}

int32_t TextLineObject::findAtom(const std::function<bool(const LineAtom&)>& wanted)
{
    int32_t found = -1;
    walkAtoms([&](int32_t index, const LineAtom& atom) {
        if (!wanted(atom))
            return false;
        found = index;
        cachedAtomIndex = index;
        cachedAtom = atom;
        return true;
    });
    return found;
}

const LineAtom& TextLineObject::atomAt(int32_t index)
{
    if (index != cachedAtomIndex) {
        walkAtoms([&](int32_t at, const LineAtom& atom) {
            if (at != index)
                return false;
            cachedAtomIndex = index;
            cachedAtom = atom;
            return true;
        });
    }
    return cachedAtom;
}

uint64_t TextLineObject::bytesUsed() const
{
    return DisplayObjectContainer::bytesUsed() + glyphs.capacity() * sizeof(LineGlyph) + engineLineBytes()
        + runs.capacity() * sizeof(LineRun) + graphics.capacity() * sizeof(GraphicElementObject*)
        + graphicPlaces.capacity() * sizeof(GraphicPlace) + usedFonts.capacity() * sizeof(EngineFontHoldRef);
}

bool TextLineObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        gc->markObject(textBlock.get());
        gc->markObject(nextLine.get());
        gc->markObject(previousLine.get());
        gc->markObject(ownText.get());
        gc->markObject(mirrorRegions.get());
        for (GraphicElementObject* graphic : graphics)
            gc->markObject(graphic);
        gc->markAtom(m_slots.userData);
    }
    return DisplayObjectContainer::gcTrace(gc, cursor);
}

std::vector<TextLineMirrorRegionObject*> TextLineObject::regions() const
{
    std::vector<TextLineMirrorRegionObject*> out;
    mvmplus::TypedVectorObject* vector = mirrorRegions.get();
    for (uint32_t i = 0; vector && i < vector->length(); ++i) {
        mvmplus::Atom atom = vector->getAt(i);
        if (mvmplus::atomIsObject(atom) && !mvmplus::atomIsNull(atom))
            out.push_back(static_cast<TextLineMirrorRegionObject*>(mvmplus::atomObject(atom)));
    }
    return out;
}

bool TextLineObject::hasOwnListener(String* type, bool callerFilter)
{
    std::vector<TextLineMirrorRegionObject*> all = regions();
    if (!all.empty() && type && (type->equalsLatin1("mouseMove") || type->equalsLatin1("rollOut")))
        return true;
    for (TextLineMirrorRegionObject* region : all) {
        if (EventDispatcherObject* mirror = region->mirror.get(); mirror && mirror->hasOwnListener(type))
            return true;
    }
    return DisplayObjectContainer::hasOwnListener(type, callerFilter);
}

void TextLineObject::invokeListeners(EventObject* event, bool dropExceptions, bool stageFilter)
{
    DisplayObjectContainer::invokeListeners(event, dropExceptions, stageFilter);
    if (!event->stopped() && event->currentTarget() == this)
        mirrorEvent(event);
}

namespace {

// Hands the event to a mirror's own listeners, as their current target.
void deliver(EventDispatcherObject* mirror, EventObject* event)
{
    if (mirror && !event->immediatePropagationStopped())
        mirror->EventDispatcherObject::invokeListeners(event, false, false);
}

} // namespace

void TextLineObject::mirrorEvent(EventObject* event)
{
    std::vector<TextLineMirrorRegionObject*> all = regions();
    if (all.empty() || validity != kValid)
        return;
    auto* mouse = dynamic_cast<MouseEventObject*>(event);
    if (!mouse) {
        for (TextLineMirrorRegionObject* region : all)
            deliver(region->mirror.get(), event);
        return;
    }
    double x = mouse->localX, y = mouse->localY;
    if (event->target() != this) {
        if (auto* target = dynamic_cast<DisplayObject*>(event->target())) {
            auto* toplevel = static_cast<PlayerToplevel*>(this->toplevel());
            mvmplus::Atom global
                = target->localToGlobal(static_cast<PointObject*>(mvmplus::atomObject(toplevel->newPoint(x, y))));
            mvmplus::Atom local = globalToLocal(static_cast<PointObject*>(mvmplus::atomObject(global)));
            x = mvmplus::atomToNumber(toplevel->getPublicProperty(local, "x"));
            y = mvmplus::atomToNumber(toplevel->getPublicProperty(local, "y"));
        }
    }
    auto under = [&](const TextLineMirrorRegionObject* r) {
        return x >= r->left && x < r->right && y >= r->top && y < r->bottom;
    };
    String* type = event->type();
    auto synthetic = [&](const char* name, TextLineMirrorRegionObject* region) {
        auto* toplevel = static_cast<PlayerToplevel*>(this->toplevel());
        mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::MouseEvent);
        mvmplus::MvmCore* vm = core();
        mvmplus::Atom argv[] = { cls->toAtom(), mvmplus::stringAtom(vm->internConstantString(name)), mvmplus::falseAtom,
            mvmplus::falseAtom, mvmplus::numberAtom(vm, x), mvmplus::numberAtom(vm, y), toAtom(), mvmplus::falseAtom,
            mvmplus::falseAtom, mvmplus::falseAtom, mvmplus::falseAtom, mvmplus::intAtom(vm, 0) };
        auto* made = EventObject::fromAtom(cls->construct(11, argv));
        if (!made)
            return;
        made->setTarget(this);
        made->setCurrentTarget(this);
        made->setEventPhase(EventObject::kAtTarget);
        deliver(region->mirror.get(), made);
    };
    if (type->equalsLatin1("mouseMove")) {
        for (TextLineMirrorRegionObject* region : all) {
            if (under(region))
                deliver(region->mirror.get(), event);
        }
        for (TextLineMirrorRegionObject* region : all) {
            if (region->pointerOver && !under(region)) {
                region->pointerOver = false;
                synthetic("mouseOut", region);
            }
        }
        for (TextLineMirrorRegionObject* region : all) {
            if (!region->pointerOver && under(region)) {
                region->pointerOver = true;
                synthetic("mouseOver", region);
            }
        }
    } else if (type->equalsLatin1("mouseOver") || type->equalsLatin1("mouseOut") || type->equalsLatin1("rollOver")) {
        return;
    } else if (type->equalsLatin1("rollOut")) {
        if (event->target() != this)
            return;
        for (TextLineMirrorRegionObject* region : all) {
            if (region->pointerOver) {
                region->pointerOver = false;
                synthetic("mouseOut", region);
            }
        }
    } else {
        for (TextLineMirrorRegionObject* region : all) {
            if (under(region))
                deliver(region->mirror.get(), event);
        }
    }
}

TextLineMirrorRegionObject::TextLineMirrorRegionObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
}

bool TextLineMirrorRegionObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        gc->markObject(textLine.get());
        gc->markObject(nextRegion.get());
        gc->markObject(previousRegion.get());
        gc->markObject(mirror.get());
        gc->markObject(element.get());
        gc->markObject(bounds.get());
    }
    return BaseObject::gcTrace(gc, cursor);
}

// The glyphs of an embedded run go from its origin, turned by its rotation (runs do not nest: no
// rotation lies below a rotated group).
void TextLineObject::replayCommands(TextLineCommandHandler& handler) const
{
    int32_t open = -1;
    for (const LineGlyph& glyph : glyphs) {
        if (!glyph.face)
            continue;
        if (glyph.run != open) {
            if (open >= 0)
                handler.restore();
            open = glyph.run;
            if (open >= 0) {
                const LineRun& run = runs[static_cast<size_t>(open)];
                handler.origin(run.x, run.y, run.rotation);
            }
        }
        // The glyph's own turn within the run it lies in (the handler turns by the run's).
        const int32_t own
            = open >= 0 ? (glyph.rotation - runs[static_cast<size_t>(open)].rotation) & 3 : glyph.rotation;
        GlyphRunDescriptor run { glyph.face, glyph.size, glyph.format.colour, false, false, 0, own };
        if (open >= 0)
            handler.glyph(run, glyph.glyph, glyph.localX, glyph.localY);
        else
            handler.glyph(run, glyph.glyph, glyph.x, glyph.y);
    }
    if (open >= 0)
        handler.restore();
}

SRECT TextLineObject::boundsRect() const
{
    SRECT r;
    r.xmin = inkBounds[0];
    r.xmax = inkBounds[1];
    r.ymin = inkBounds[2];
    r.ymax = inkBounds[3];
    return r;
}

SRECT TextLineObject::otherRect() const
{
    SRECT r;
    r.xmin = logicalBounds[0];
    r.xmax = logicalBounds[1];
    r.ymin = logicalBounds[2];
    r.ymax = logicalBounds[3];
    return r;
}

void TextLineObject::setValidity(int32_t value, bool notify)
{
    validity = value;
    if (value == kStatic) {
        textBlock = nullptr;
        // The graphics may have moved to a line made since; a static line keeps its own.
        for (size_t i = 0; i < graphics.size() && i < graphicPlaces.size(); ++i) {
            const GraphicPlace& place = graphicPlaces[i];
            graphics[i]->placeGraphic(place.x, place.y, place.rotation, 1.0);
            if (DisplayObject* holder = graphics[i]->holder.get())
                addChild(holder);
        }
    }
    if (notify && textBlock.get())
        textBlock.get()->markFirstInvalidLineStale();
}

// ---- the dump ----

namespace {

// Lengths in 1/2048 pixel as pixels with exactly eleven decimals (exact for every unit).
std::string engineNumber(int32_t value)
{
    int64_t v = value;
    std::string out = v < 0 ? "-" : "";
    uint64_t magnitude = static_cast<uint64_t>(v < 0 ? -v : v);
    out += std::to_string(magnitude / 2048) + ".";
    // 1/2048 = 0.00048828125: eleven digits hold the fraction exactly.
    uint64_t fraction = (magnitude % 2048) * 48828125ull;
    std::string digits = std::to_string(fraction);
    out += std::string(11 - digits.size(), '0') + digits;
    return out;
}

int32_t rotationDegrees(int32_t code) { return code == 0 ? 0 : 360 - 90 * (code & 3); }

// The index of a graphic's holder among the line's children; -1 without a graphic or holder, or
// when the lookup raises.
int32_t childIndex(TextLineObject* line, GraphicElementObject* graphic)
{
    DisplayObject* holder = graphic->graphic.get() ? graphic->holder.get() : nullptr;
    if (!holder)
        return -1;
    int32_t index = -1;
    mvmplus::ExceptionFrame frame(line->core());
    try {
        index = line->getChildIndex(holder);
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        index = -1;
    }
    return index;
}

// What the dump says of a glyph's font: a device font's first family name and bold and italic bits
// as its face reports them; an embedded font's definition in the running movie (its name, or
// "Builtin-Notdef" without one, as for the default font, and its style flags); an empty name when
// neither answers.
struct DumpFont {
    bool embedded = true;
    std::string name;
    bool bold = false;
    bool italic = false;
};

struct FirstFamilyName final : fonts::FamilyNameCallback {
    FirstFamilyName() { deliver = take; }
    static int32_t take(
        fonts::FamilyNameCallback* self, const uint16_t* characters, int32_t count, int32_t bold, int32_t italic)
    {
        auto* names = static_cast<FirstFamilyName*>(self);
        std::string utf8;
        for (int32_t i = 0; i < count; ++i) {
            uint32_t c = characters[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && characters[i + 1] >= 0xDC00
                && characters[i + 1] <= 0xDFFF)
                c = 0x10000 + ((c - 0xD800) << 10) + (characters[++i] - 0xDC00);
            // At most 99 bytes, never part of a character.
            std::string encoded;
            appendUtf8(encoded, c);
            if (utf8.size() + encoded.size() > 99)
                break;
            utf8 += encoded;
        }
        names->font.name = utf8;
        names->font.bold = bold != 0;
        names->font.italic = italic != 0;
        return 0;
    }
    DumpFont font;
};

DumpFont describeDumpFont(fonts::FontFace* face, const mvmplus::BaseObject* self)
{
    DumpFont font;
    if (!face)
        return font;
    // The face's tables are read under the engine's lock, so that no purge frees them meanwhile.
    TextEngineLock::Token token;
    TextEngineLock::instance().acquire(token);
    if (face->sourceKind() == fonts::FontSource::kPlatform) {
        FirstFamilyName names;
        names.font.embedded = false;
        int32_t error = 0;
        face->familyNames(error, &names);
        return error == 0 ? names.font : DumpFont { false, "", false, false };
    }
    // The default font stands for a definition without a name.
    if (ShellServices* shell = shellOf(self); shell && face == shell->textEngineDefaultFace())
        return DumpFont { true, "Builtin-Notdef", false, false };
    ScriptHost* host = ScriptHost::of(dynamic_cast<PlayerMvmCore*>(self->core()));
    ScriptPlayer* movie = host ? host->movieOfRunningCode() : nullptr;
    FontEngine* engine = fontEngine();
    if (!movie || !engine)
        return font;
    SCharacter* definition = nullptr;
    movie->fontTables().forEach(FontTables::kFont4Fonts, [&](const char*, SCharacter* character) {
        if (definition || !character)
            return;
        if (EngineFont* engineFont = character->getFontEngineFont();
            engineFont && engine->faceOfFont(engineFont) == face)
            definition = character;
    });
    if (!definition)
        return font;
    if (std::optional<FontDescription> described = describeFont(definition)) {
        font.name = described->fontName.value_or("Builtin-Notdef");
        font.bold = described->fontStyle == "bold" || described->fontStyle == "boldItalic";
        font.italic = described->fontStyle == "italic" || described->fontStyle == "boldItalic";
    }
    return font;
}

class DumpWriter {
public:
    explicit DumpWriter(const mvmplus::BaseObject* self)
        : m_self(self)
    {
    }
    const DumpFont& fontOf(fonts::FontFace* face)
    {
        auto found = m_fonts.find(face);
        if (found == m_fonts.end())
            found = m_fonts.emplace(face, describeDumpFont(face, m_self)).first;
        return found->second;
    }
    void declaration() { m_out += "<?xml version='1.0' encoding='UTF-8'?>\n"; }
    void open(int32_t depth, const std::string& text)
    {
        m_out += std::string(static_cast<size_t>(2 * depth), ' ') + text;
    }
    static std::string number(const char* name, int32_t value)
    {
        return std::string(" ") + name + "='" + engineNumber(value) + "'";
    }
    static std::string integer(const char* name, int32_t value)
    {
        return std::string(" ") + name + "='" + std::to_string(value) + "'";
    }
    static std::string flag(const char* name, bool value)
    {
        return std::string(" ") + name + "='" + (value ? "y" : "n") + "'";
    }
    static std::string text(const char* name, const std::string& value)
    {
        return std::string(" ") + name + "='" + value + "'";
    }
    static std::string colour(const char* name, uint32_t value)
    {
        char digits[9];
        std::snprintf(digits, sizeof(digits), "%08X", value);
        return std::string(" ") + name + "='#" + digits + "'";
    }

    void line(TextLineObject* line, int32_t depth)
    {
        open(depth,
            "<line" + number("ascent", line->metrics[6]) + number("descent", -line->metrics[7])
                + integer("rotation", rotationDegrees(line->rotation)) + ">\n");
        open(depth + 1, "<elements>\n");
        int32_t rotation = line->rotation;
        // The embedded runs open around their glyphs (glyph positions are the line's already).
        std::vector<int32_t> openRuns;
        int32_t inner = depth + 2;
        auto closeTo = [&](int32_t run) {
            while (!openRuns.empty() && openRuns.back() != run) {
                openRuns.pop_back();
                inner -= 2;
                open(inner + 2, "</elements>\n");
                open(inner + 1, "</line>\n");
                open(inner, "</embeddedRun>\n");
            }
        };
        for (const LineGlyph& glyph : line->glyphs) {
            std::vector<int32_t> chain;
            for (int32_t r = glyph.run; r >= 0; r = line->runs[static_cast<size_t>(r)].parent)
                chain.insert(chain.begin(), r);
            size_t common = 0;
            while (common < chain.size() && common < openRuns.size() && chain[common] == openRuns[common])
                ++common;
            closeTo(common ? openRuns[common - 1] : -1);
            for (size_t k = common; k < chain.size(); ++k) {
                const LineRun& run = line->runs[static_cast<size_t>(chain[k])];
                int32_t rx = 0, ry = 0;
                rotateOffset(rotation, rx, ry, run.x, run.y);
                open(inner, "<embeddedRun" + number("x", rx) + number("y", -ry) + ">\n");
                open(inner + 1,
                    "<line" + number("ascent", run.ascent) + number("descent", -run.descent)
                        + integer("rotation", rotationDegrees((rotation + run.rotation) & 3)) + ">\n");
                open(inner + 2, "<elements>\n");
                inner += 2;
                openRuns.push_back(chain[k]);
            }
            int32_t x = 0, y = 0;
            rotateOffset(rotation, x, y, glyph.x, glyph.y);
            if (glyph.graphic) {
                open(inner + (openRuns.empty() ? 0 : 1),
                    "<graphic" + integer("child", childIndex(line, glyph.graphic)) + number("x", x) + number("y", -y)
                        + integer("rotation", rotationDegrees((rotation + glyph.rotation) & 3)) + "/>\n");
                continue;
            }
            const DumpFont& font = fontOf(glyph.face);
            open(inner + (openRuns.empty() ? 0 : 1),
                "<glyph" + flag("isEmbedded", font.embedded) + text("fontName", font.name) + flag("isBold", font.bold)
                    + flag("isItalic", font.italic) + integer("gid", static_cast<int32_t>(glyph.glyph))
                    + number("pointSize", glyph.size) + number("x", x) + number("y", -y)
                    + integer("rotation", rotationDegrees((rotation + glyph.rotation) & 3))
                    + colour("color", glyph.format.colour) + "/>\n");
        }
        closeTo(-1);
        open(depth + 1, "</elements>\n");
        open(depth + 1, "<clusters>\n");
        for (const LineAtom& atom : line->allAtoms()) {
            open(depth + 2,
                "<cluster" + number("xLeft", atom.left) + number("xCenter", atom.center) + number("xRight", atom.right)
                    + flag("cursorOnLeft", atom.cursorOnLeft) + flag("cursorOnRight", atom.cursorOnRight)
                    + flag("wordBoundaryOnLeft", atom.wordBoundaryOnLeft)
                    + flag("wordBoundaryOnRight", atom.wordBoundaryOnRight) + "/>\n");
        }
        open(depth + 1, "</clusters>\n");
        open(depth, "</line>\n");
    }

    String* result(mvmplus::MvmCore* core) const
    {
        return core->newStringUTF8(m_out.data(), static_cast<int32_t>(m_out.size()));
    }

private:
    const mvmplus::BaseObject* m_self;
    std::map<const fonts::FontFace*, DumpFont> m_fonts;
    std::string m_out;
};

} // namespace

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::TextBlockObject;
using tapestry::TextLineObject;

// TextBlock.

TextLineObject* TextBlock_firstInvalidLine_get(TextBlockObject* self) { return self->firstInvalidLine(); }

TextLineObject* TextBlock_firstLine_get(TextBlockObject* self) { return self->firstLine.get(); }

TextLineObject* TextBlock_lastLine_get(TextBlockObject* self) { return self->lastLine.get(); }

namespace {

int32_t findBoundary(TextBlockObject* self, int32_t index, bool next, bool word)
{
    int32_t n = self->content.get() ? self->content.get()->rawTextLength() : 0;
    if (index < 0 || index >= n)
        self->toplevel()->throwRangeError(kErrorIndexOutOfBounds);
    TextLineObject* line = self->lineAtCharIndex(index, false);
    if (line && line->validity != tapestry::kValid)
        self->toplevel()->throwIllegalOperationError(tapestry::kErrorTextLineInvalid);
    if (self->paragraphState == 0) {
        tapestry::TextEngineLock::Token token;
        tapestry::TextEngineLock::instance().acquire(token);
        MvmCore* core = self->core();
        ExceptionFrame frame(core);
        try {
            self->buildParagraph();
            self->paragraphState = 1;
            frame.endTryFrame();
        } catch (Exception*) {
            frame.beginCatchFrame();
            token.release();
            if (auto* player = dynamic_cast<tapestry::PlayerMvmCore*>(core))
                player->handleUncaughtExceptionForObject(core->currentException(), self);
            return 0;
        }
    }
    int32_t found = next ? self->paragraph->nextBoundary(index, word) : self->paragraph->previousBoundary(index, word);
    if (found < 0)
        self->toplevel()->throwArgumentError(kErrorIndexOutOfBounds);
    return found;
}

} // namespace

int32_t TextBlock_findNextAtomBoundary(TextBlockObject* self, int32_t afterCharIndex)
{
    return findBoundary(self, afterCharIndex, true, false);
}

int32_t TextBlock_findPreviousAtomBoundary(TextBlockObject* self, int32_t beforeCharIndex)
{
    return findBoundary(self, beforeCharIndex, false, false);
}

int32_t TextBlock_findNextWordBoundary(TextBlockObject* self, int32_t afterCharIndex)
{
    return findBoundary(self, afterCharIndex, true, true);
}

int32_t TextBlock_findPreviousWordBoundary(TextBlockObject* self, int32_t beforeCharIndex)
{
    return findBoundary(self, beforeCharIndex, false, true);
}

TextLineObject* TextBlock_getTextLineAtCharIndex(TextBlockObject* self, int32_t charIndex)
{
    return self->lineAtCharIndex(charIndex, false);
}

TextLineObject* TextBlock_DoCreateTextLine(TextBlockObject* self, TextLineObject* previousLine, double width,
    double lineOffset, bool fitSomething, TextLineObject* reuseLine)
{
    return self->createLine(previousLine, width, lineOffset, fitSomething, reuseLine);
}

void TextBlock_releaseLines(TextBlockObject* self, TextLineObject* firstLine, TextLineObject* lastLine)
{
    if (!firstLine)
        self->toplevel()->throwTypeError(kErrorNullParameter, "firstLine");
    if (!lastLine)
        self->toplevel()->throwTypeError(kErrorNullParameter, "lastLine");
    if (!self->releaseLines(firstLine, lastLine))
        self->toplevel()->throwArgumentError(kErrorInvalidParameter);
}

String* TextBlock_dump(TextBlockObject* self)
{
    tapestry::DumpWriter writer(self);
    writer.declaration();
    writer.open(0, "<block>\n");
    for (TextLineObject* line = self->firstLine.get(); line && line->validity == tapestry::kValid;
         line = line->nextLine.get())
        writer.line(line, 1);
    writer.open(0, "</block>\n");
    return writer.result(self->core());
}

// TextLine.

TextBlockObject* TextLine_textBlock_get(TextLineObject* self) { return self->textBlock.get(); }

bool TextLine_hasGraphicElement_get(TextLineObject* self) { return !self->graphics.empty(); }

bool TextLine_hasTabs_get(TextLineObject* self) { return self->hasTabs; }

TextLineObject* TextLine_nextLine_get(TextLineObject* self) { return self->nextLine.get(); }

TextLineObject* TextLine_previousLine_get(TextLineObject* self) { return self->previousLine.get(); }

double TextLine_ascent_get(TextLineObject* self) { return self->metrics[6] / 2048.0; }

double TextLine_descent_get(TextLineObject* self) { return -self->metrics[7] / 2048.0; }

double TextLine_textHeight_get(TextLineObject* self) { return TextLine_ascent_get(self) + TextLine_descent_get(self); }

double TextLine_textWidth_get(TextLineObject* self) { return self->textWidth; }

double TextLine_totalAscent_get(TextLineObject* self)
{
    return std::max(TextLine_ascent_get(self), self->extraAscent / 2048.0);
}

double TextLine_totalDescent_get(TextLineObject* self)
{
    return std::max(TextLine_descent_get(self), -self->extraDescent / 2048.0);
}

double TextLine_totalHeight_get(TextLineObject* self)
{
    return TextLine_totalAscent_get(self) + TextLine_totalDescent_get(self);
}

int32_t TextLine_textBlockBeginIndex_get(TextLineObject* self) { return self->textBlockBeginIndex; }

int32_t TextLine_rawTextLength_get(TextLineObject* self) { return self->rawTextLength; }

double TextLine_specifiedWidth_get(TextLineObject* self) { return self->specifiedWidth; }

double TextLine_unjustifiedTextWidth_get(TextLineObject* self) { return self->unjustifiedTextWidth; }

String* TextLine_validity_get(TextLineObject* self)
{
    return self->core()->internConstantString(tapestry::kValidities[self->validity & 3]);
}

// Script may only move a line towards invalid and static; a static line never changes again.
void TextLine_validity_set(TextLineObject* self, String* value)
{
    if (!value)
        self->toplevel()->throwTypeError(kErrorNullParameter, "validity");
    int32_t wanted = -1;
    for (int32_t i = 0; i < 4; ++i) {
        if (value->equalsLatin1(tapestry::kValidities[i]))
            wanted = i;
    }
    // A name outside the four is refused like a refused change.
    if (wanted < 0)
        self->toplevel()->throwArgumentError(kErrorParameterNotAccepted, "validity");
    int32_t current = self->validity;
    if (wanted == current)
        return;
    bool accepted = current != tapestry::kStatic && (wanted == tapestry::kInvalid || wanted == tapestry::kStatic);
    if (!accepted)
        self->toplevel()->throwArgumentError(kErrorParameterNotAccepted, "validity");
    self->setValidity(wanted, true);
}

int32_t TextLine_atomCount_get(TextLineObject* self) { return self->atomCount; }

BaseObject* TextLine_mirrorRegions_get(TextLineObject* self) { return self->mirrorRegions.get(); }

// TextLineMirrorRegion.

TextLineObject* TextLineMirrorRegion_textLine_get(tapestry::TextLineMirrorRegionObject* self)
{
    return self->textLine.get();
}

tapestry::TextLineMirrorRegionObject* TextLineMirrorRegion_nextRegion_get(tapestry::TextLineMirrorRegionObject* self)
{
    return self->nextRegion.get();
}

tapestry::TextLineMirrorRegionObject* TextLineMirrorRegion_previousRegion_get(
    tapestry::TextLineMirrorRegionObject* self)
{
    return self->previousRegion.get();
}

tapestry::EventDispatcherObject* TextLineMirrorRegion_mirror_get(tapestry::TextLineMirrorRegionObject* self)
{
    return self->mirror.get();
}

// Only while the region's line is valid.
tapestry::ContentElementObject* TextLineMirrorRegion_element_get(tapestry::TextLineMirrorRegionObject* self)
{
    TextLineObject* line = self->textLine.get();
    if (!line || line->validity != tapestry::kValid)
        self->toplevel()->throwIllegalOperationError(tapestry::kErrorTextLineInvalid);
    return self->element.get();
}

tapestry::RectangleObject* TextLineMirrorRegion_bounds_get(tapestry::TextLineMirrorRegionObject* self)
{
    return static_cast<tapestry::RectangleObject*>(self->bounds.get());
}

namespace {

const tapestry::LineAtom& atomAt(TextLineObject* self, int32_t index)
{
    if (index < 0 || index >= self->atomCount)
        self->toplevel()->throwRangeError(kErrorIndexOutOfBounds);
    return self->atomAt(index);
}

} // namespace

int32_t TextLine_getAtomIndexAtPoint(TextLineObject* self, double stageX, double stageY)
{
    double x = std::isnan(stageX) ? 0 : stageX;
    double y = std::isnan(stageY) ? 0 : stageY;
    // The stage point in the line's coordinates, in the engine's units with y upward.
    auto* toplevel = static_cast<tapestry::PlayerToplevel*>(self->toplevel());
    Atom point = toplevel->newPoint(x, y);
    Atom local = self->globalToLocal(static_cast<tapestry::PointObject*>(atomObject(point)));
    double lx = atomToNumber(toplevel->getPublicProperty(local, "x")) * 2048;
    double ly = -atomToNumber(toplevel->getPublicProperty(local, "y")) * 2048;
    return self->findAtom([&](const tapestry::LineAtom& atom) {
        return lx >= atom.left && lx <= atom.right && ly >= atom.bottom && ly <= atom.top;
    });
}

int32_t TextLine_getAtomIndexAtCharIndex(TextLineObject* self, int32_t charIndex)
{
    return self->findAtom(
        [&](const tapestry::LineAtom& atom) { return atom.begin <= charIndex && charIndex < atom.end; });
}

tapestry::RectangleObject* TextLine_getAtomBounds(TextLineObject* self, int32_t atomIndex)
{
    const tapestry::LineAtom& atom = atomAt(self, atomIndex);
    constexpr double k = 1 / 2048.0;
    const double bounds[4] = { k * atom.left, -k * atom.top, k * atom.right, -k * atom.bottom };
    Atom made = static_cast<tapestry::PlayerToplevel*>(self->toplevel())->newRectangleFromBounds(bounds);
    return static_cast<tapestry::RectangleObject*>(atomObject(made));
}

int32_t TextLine_getAtomBidiLevel(TextLineObject* self, int32_t atomIndex) { return atomAt(self, atomIndex).level; }

String* TextLine_getAtomTextRotation(TextLineObject* self, int32_t atomIndex)
{
    return tapestry::rotationName(self, atomAt(self, atomIndex).rotation);
}

int32_t TextLine_getAtomTextBlockBeginIndex(TextLineObject* self, int32_t atomIndex)
{
    return atomAt(self, atomIndex).begin;
}

int32_t TextLine_getAtomTextBlockEndIndex(TextLineObject* self, int32_t atomIndex)
{
    return atomAt(self, atomIndex).end;
}

double TextLine_getAtomCenter(TextLineObject* self, int32_t atomIndex)
{
    return atomAt(self, atomIndex).center / 2048.0;
}

bool TextLine_getAtomWordBoundaryOnLeft(TextLineObject* self, int32_t atomIndex)
{
    return atomAt(self, atomIndex).wordBoundaryOnLeft;
}

tapestry::DisplayObject* TextLine_getAtomGraphic(TextLineObject* self, int32_t atomIndex)
{
    tapestry::GraphicElementObject* graphic = atomAt(self, atomIndex).graphic;
    return graphic ? graphic->graphic.get() : nullptr;
}

double TextLine_getBaselinePosition(TextLineObject* self, String* baseline)
{
    static constexpr const char* kBaselines[]
        = { "ideographicTop", "ideographicCenter", "ideographicBottom", "roman", "ascent", "descent" };
    if (!baseline)
        self->toplevel()->throwTypeError(kErrorNullParameter, "baseline");
    for (int32_t i = 0; i < 6; ++i) {
        if (baseline->equalsLatin1(kBaselines[i]))
            return -self->metrics[i] / 2048.0;
    }
    self->toplevel()->throwArgumentError(kErrorParameterNotAccepted, "baseline");
}

String* TextLine_dump(TextLineObject* self)
{
    if (self->validity != tapestry::kValid)
        return nullptr;
    tapestry::DumpWriter writer(self);
    writer.declaration();
    writer.line(self, 0);
    return writer.result(self->core());
}

} // namespace mvmplus::api::native
