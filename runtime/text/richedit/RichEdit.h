#pragma once

#include "runtime/foundation/memory/GCMember.h"
#include "runtime/foundation/memory/GCObject.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SRECT.h"
#include "runtime/text/KeyPress.h"
#include "runtime/text/richedit/ETextFormats.h"
#include "runtime/text/richedit/Utf16Buffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tapestry {

class EDevice;
class RichEdit;
class TextStyleSheet;
struct ImageTag;

// One stored UTF-16 unit with the indexes of its character and paragraph formats.
struct EChar {
    uint16_t ch;
    uint16_t charFormat;
    uint16_t paraFormat;
};

// The characters of a line: a vector whose front can be dropped without moving the rest, so that
// word wrap, which splits a long line after its first few words again and again, hands the rest on
// in constant time. Iterators are pointers.
class ECharArray {
public:
    using value_type = EChar;
    using iterator = EChar*;
    using const_iterator = const EChar*;

    size_t size() const { return m_units.size() - m_head; }
    bool empty() const { return size() == 0; }
    // Room without reallocating, counted from the first character.
    size_t capacity() const { return m_units.capacity() - m_head; }
    EChar* data() { return m_units.data() + m_head; }
    const EChar* data() const { return m_units.data() + m_head; }
    iterator begin() { return data(); }
    iterator end() { return data() + size(); }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size(); }
    EChar& operator[](size_t i) { return m_units[m_head + i]; }
    const EChar& operator[](size_t i) const { return m_units[m_head + i]; }
    EChar& back() { return m_units.back(); }
    const EChar& back() const { return m_units.back(); }

    void reserve(size_t n);
    void assign(const_iterator first, const_iterator last);
    void insert(const_iterator at, const_iterator first, const_iterator last);
    // Drops [first, last); dropping from the front moves nothing.
    void erase(const_iterator first, const_iterator last);
    void swap(ECharArray& other) noexcept
    {
        m_units.swap(other.m_units);
        std::swap(m_head, other.m_head);
    }

private:
    void compact();

    std::vector<EChar> m_units;
    size_t m_head = 0;
};

// One line of a field: its characters, cached metrics (layout units) and cached run measurement.
struct ELine {
    struct Run {
        int32_t count;
        int32_t width;
    };

    explicit ELine(RichEdit* owner)
        : owner(owner)
    {
    }
    ~ELine();
    ELine(const ELine&) = delete;
    ELine& operator=(const ELine&) = delete;

    void invalidateMetrics();
    // Removes n units at pos (nothing outside 0..count-1; n clamped to the end).
    void deleteChars(int32_t pos, int32_t n);
    // Puts n units at pos (clamped to 0..count); overwrite replaces characters, a surrogate pair
    // counting as one.
    void insertChars(int32_t pos, const EChar* chars, int32_t n, bool overwrite);
    // Moves the characters from pos on into the empty line next, in time bounded by pos.
    void moveTailTo(int32_t pos, ELine& next);
    int32_t count() const { return static_cast<int32_t>(chars.size()); }
    int32_t capacity() const { return static_cast<int32_t>(chars.capacity()); }
    bool endsParagraph() const { return !chars.empty() && (chars.back().ch == 10 || chars.back().ch == 13); }

    RichEdit* owner;
    ECharArray chars;
    bool metricsValid = false;
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t leading = 0;
    int32_t height = 0;
    std::unique_ptr<std::vector<Run>> runs;
};

// Where a line's text starts and how much room it has (layout units).
struct ELineBox {
    const EParaFormat* para;
    int32_t totalIndent;
    int32_t left;
    int32_t right;
    int32_t start;
    int32_t room;
};

// What binding a field to a variable of the older scripting model asks of the player and of the
// field's node.
class TextVariableHost {
public:
    virtual ~TextVariableHost() = default;
    // The absolute path of a variable name relative to the field's timeline; empty when the field
    // cannot bind (no player or timeline, or a movie of the newer scripting model).
    virtual std::string resolveVariablePath(const std::string& name) = 0;
    // Registers the field under the path, or removes it, in the player's table of bound fields.
    virtual void addBoundField(const std::string& path) = 0;
    virtual void removeBoundField(const std::string& path) = 0;
    // The variable's text; false when the variable does not exist.
    virtual bool variableText(const std::string& path, std::string& out) = 0;
    virtual void setVariableText(const std::string& path, const std::string& text) = 0;
    virtual void redrawOwner() = 0;
    // Whether the field's node has an instance name.
    virtual bool ownerNamed() = 0;
};

// What the interactive side of a field asks of its node, its player and the platform: events on
// the node's script object, link requests, the player's clock and the platform clipboard. A field
// without a host dispatches nothing, opens nothing, reads the time as 0 and sees an empty clipboard.
class TextFieldHost {
public:
    virtual ~TextFieldHost() = default;
    // Whether the field's node has a script object (events go to it).
    virtual bool hasScriptObject() = 0;
    // A bubbling, non-cancelable "link" event carrying the text after "event:".
    virtual void dispatchLinkEvent(const std::string& text) = 0;
    // A bubbling, cancelable "textInput" event; true when a listener prevented its default.
    virtual bool dispatchTextInput(const std::string& text) = 0;
    virtual void dispatchInteractionModeChange() = 0;
    // Submits the URL request of a link (the node's movie, its security context, marked as coming
    // from a link).
    virtual void submitLinkRequest(const std::string& url, const std::string& target) = 0;
    // Whether the player opens links in a new window ("_blank").
    virtual bool linksOpenInNewWindow() { return false; }
    // Milliseconds since the player started.
    virtual int64_t playerTimeMs() = 0;
    virtual void redrawOwner() { }
    // The change notification of an edit (the "change" event, or the older model's changed action).
    virtual void dispatchChange() { }
    // The scroll notice: the scroll position or its limits changed (the "scroll" event).
    virtual void dispatchScroll() { }
    // Brings the field's device matrix in step with where its node shows (an autosized field's bounds
    // are measured at it); true when it changed.
    virtual bool syncDeviceMatrix() { return false; }
    // The sandbox kind of the field's movie (that of its security origin: 4 the runtime's, 5 the
    // application's), -1 when it has none.
    virtual int32_t movieSandboxKind() { return -1; }
    // The player's code-page setting (System.useCodePage).
    virtual bool usesCodePage() { return false; }
    // The compatibility flags of the running script of the field's movie; false without a script
    // core (a movie of the older model, or no VM).
    virtual bool scriptCompatibilityFlags(uint32_t& flags)
    {
        (void)flags;
        return false;
    }
    // What a text import runs inside (the player's telemetry span, the security context of the
    // field's movie), held until the import ends; null when there is nothing to enter.
    class Scope {
    public:
        virtual ~Scope() = default;
    };
    virtual std::unique_ptr<Scope> enterImport() { return nullptr; }
    // Image nodes of the field: move one (pixels in the field), remove one with its mask.
    virtual void moveImageNode(void* node, double x, double y) { (void)node, (void)x, (void)y; }
    virtual void removeImageNode(void* node, void* mask) { (void)node, (void)mask; }
    // Makes the node of an image from its tag's source (a library symbol, or a file to load, with
    // its policy-file check) among the field's children, named by the image's id when it has one;
    // null when none can be made.
    virtual void* createImageNode(const ImageTag& image)
    {
        (void)image;
        return nullptr;
    }
    // The instance name of an image node (none when it has none).
    virtual std::optional<std::string> imageNodeName(void* node)
    {
        (void)node;
        return std::nullopt;
    }
    // A library image node's size in pixels: set to the image's given size, or read from the node.
    virtual void setImageNodeSize(void* node, int32_t width, int32_t height) { (void)node, (void)width, (void)height; }
    virtual bool imageNodeSize(void* node, int32_t& width, int32_t& height)
    {
        (void)node, (void)width, (void)height;
        return false;
    }
    // A loaded image: its node's first child gets an unfilled rectangle of the size (pixels), and
    // the node can be scaled (percent).
    virtual void drawImageFrame(void* node, int32_t width, int32_t height) { (void)node, (void)width, (void)height; }
    virtual void scaleImageNode(void* node, double xPercent, double yPercent)
    {
        (void)node, (void)xPercent, (void)yPercent;
    }
    // Gives an image node a new rectangular mask (twips, from the field's origin), removing its old
    // mask node first; answers the new mask node (null when none could be made).
    virtual void* replaceImageMask(void* node, void* oldMask, const SRECT& rect)
    {
        (void)node, (void)oldMask, (void)rect;
        return nullptr;
    }
    // ---- The display list's native text-input controller: the platform's editor laid over a
    // focused field. Without one every query answers no and the field follows the rules for none.
    virtual bool hasNativeController() { return false; }
    // The controller's editor is active.
    virtual bool nativeEditorActive() { return false; }
    // The controller lets the field handle pointer releases.
    virtual bool nativeLetsFieldHandleRelease() { return true; }
    // A touch selection runs in the controller.
    virtual bool nativeTouchSelecting() { return false; }
    // The field is the focused object and the controller edits it.
    virtual bool nativeEditsField() { return false; }
    // A press inside the composition hands the controller the selection; one outside asks it to end
    // the composition.
    virtual void nativeTakeSelection(int32_t start, int32_t end) { (void)start, (void)end; }
    virtual void nativeEndComposition() { }
    // A key pressed in a password field: whether it is a non-character key.
    virtual void nativePasswordKey(bool special) { (void)special; }
    // The field's node on the stage: its rectangle in stage twips; false when the node is not in the
    // stage's tree.
    virtual bool ownerStageRect(SRECT& out)
    {
        (void)out;
        return false;
    }
    // The controller's editor follows the field it edits to this stage rectangle (twips).
    virtual void setNativeEditRect(const SRECT& rect) { (void)rect; }
    // The caret's box in field coordinates (twips) for the controller's editor, scrolled and kept
    // inside the layout rectangle; answers whether it was taken.
    virtual bool reportCaretRect(const SRECT& box, bool notifyOnly)
    {
        (void)box, (void)notifyOnly;
        return false;
    }
    // A copy of [start, end) from a field that uses the rich-text clipboard: the script side's
    // clipboard handler makes the copy; true when it gave an object, which the clipboard then holds
    // instead of the plain text.
    virtual bool storeRichTextCopy(int32_t start, int32_t end)
    {
        (void)start, (void)end;
        return false;
    }
    // The platform clipboard: UTF-8 text.
    virtual void setClipboardText(const std::string& text) { (void)text; }
    virtual bool clipboardHasText() { return false; }
    virtual std::string clipboardText() { return {}; }
};

// The link shown in its hover or active style: state (0 none, 1 hover, 2 active), its run and the
// run's characters as they were before the style.
struct AnchorStyleInfo {
    int32_t state = 0;
    int32_t begin = -1;
    int32_t end = -1;
    std::vector<EChar> savedChars;

    void assign(int32_t newState, int32_t newBegin, int32_t newEnd)
    {
        savedChars.clear();
        state = newState;
        begin = newBegin;
        end = newEnd;
    }
};

// A line's metrics for scripts, in pixels.
struct ELineMetrics {
    double x;
    double width;
    double height;
    double ascent;
    double descent;
    double leading;
};

// An image placed in the text by an img tag: a collected record, listed by its field in the order
// of the tags.
struct ImageTag : tbgc::GCVirtualObject {
    ImageTag(int32_t position, std::string source)
        : position(position)
        , source(std::move(source))
    {
    }
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // The character position of the image's placeholder.
    int32_t position;
    std::string source;
    // An image file (loaded rather than a library symbol), and whether it has loaded.
    bool isImageFile = false;
    bool attached = false;
    // Pixels; 0 when not given.
    int32_t width = 0;
    int32_t height = 0;
    // The alt text (none when the tag has no alt attribute), and the address and target of the link
    // around the tag (no address outside a link).
    std::optional<std::string> alt;
    std::optional<std::string> linkUrl;
    std::string linkTarget;
    // 0 left, 1 right.
    uint32_t align = 0;
    int32_t hspace = 8;
    int32_t vspace = 8;
    // Whether the file's load checks a policy file.
    bool checkPolicyFile = false;
    // Flow state: the top in layout units, 0 idle, 1 waiting below another image, 2 beside the text;
    // the paragraph margin of its side (pixels).
    int32_t top = 0;
    int32_t layoutState = 0;
    int32_t paraLeftMargin = 0;
    int32_t paraRightMargin = 0;
    // The image's display node and its mask (owned by the display list; null when none).
    void* node = nullptr;
    void* mask = nullptr;
    // The image was the first thing of the imported text.
    bool startsText = false;
    tbgc::GCMember<ImageTag> next;
    // The tag's id attribute (none when absent); an image without one takes its node's instance
    // name once the node is made.
    std::optional<std::string> id;
};

// A field's images: a chain of collected records whose head the collector scans as a root. A list
// without a collector holds no images.
class ImageTagList {
public:
    class iterator {
    public:
        explicit iterator(ImageTag* tag)
            : m_tag(tag)
        {
        }
        ImageTag& operator*() const { return *m_tag; }
        ImageTag* operator->() const { return m_tag; }
        iterator& operator++()
        {
            m_tag = m_tag->next.get();
            return *this;
        }
        bool operator==(const iterator& other) const { return m_tag == other.m_tag; }
        bool operator!=(const iterator& other) const { return m_tag != other.m_tag; }

    private:
        ImageTag* m_tag;
    };

    ImageTagList() = default;
    ~ImageTagList();
    ImageTagList(const ImageTagList&) = delete;
    ImageTagList& operator=(const ImageTagList&) = delete;

    // The collector the records are made in (not owned); the list is emptied first.
    void setCollector(tbgc::GC* gc);
    tbgc::GC* collector() const { return m_gc; }
    // A new record at the end of the list; null without a collector.
    ImageTag* append(int32_t position, const std::string& source);
    // Unlinks every record the predicate picks (the collector reclaims them).
    void removeIf(const std::function<bool(ImageTag&)>& pick);
    void clear();
    bool empty() const { return !head(); }
    size_t size() const;
    ImageTag& front() const { return *head(); }
    // The record at index (it must exist).
    ImageTag& operator[](size_t index) const;
    iterator begin() const { return iterator(head()); }
    iterator end() const { return iterator(nullptr); }

private:
    struct Root : tbgc::GCRoot {
        explicit Root(tbgc::GC* gc)
            : tbgc::GCRoot(gc)
        {
        }
        ImageTag* head = nullptr;
    };
    ImageTag* head() const { return m_root ? m_root->head : nullptr; }

    tbgc::GC* m_gc = nullptr;
    std::unique_ptr<Root> m_root;
};

// The classic text field engine: characters stored in lines with interned formats, editing, the
// restrict filter, line layout and word wrap, scrolling, HTML import and export, set-up from an
// edit-text definition, and drawing through the field's device. Rules that changed over the years
// follow the field's content version, given at construction.
class RichEdit {
public:
    using ImageTag = tapestry::ImageTag;
    // Flag word: the low 16 bits as in the edit-text definition, the rest set at run time.
    enum Flag : uint32_t {
        kHasFont = 0x1,
        kHasMaxLength = 0x2,
        kHasTextColor = 0x4,
        kReadOnly = 0x8,
        kPassword = 0x10,
        kMultiline = 0x20,
        kWordWrap = 0x40,
        kHasText = 0x80,
        kUseOutlines = 0x100,
        kHtml = 0x200,
        kWasStatic = 0x400,
        kBorder = 0x800,
        kNoSelect = 0x1000,
        kHasLayout = 0x2000,
        kAutoSize = 0x4000,
        kHasFontClass = 0x8000,
        kNoTextDrawing = 0x20000,
        kScrollHSet = 0x80000,
        kUseRichTextClipboard = 0x100000,
        kBackground = 0x200000,
    };
    enum AutoSize : int32_t { kAutoSizeNone = 0, kAutoSizeLeft = 1, kAutoSizeCenter = 2, kAutoSizeRight = 3 };

    // device: the field's measuring and drawing device (not owned). The field starts with one empty
    // line and identity device matrices.
    RichEdit(EDevice* device, int32_t contentVersion);
    ~RichEdit();
    RichEdit(const RichEdit&) = delete;
    RichEdit& operator=(const RichEdit&) = delete;

    // A token that lives exactly as long as the field (weak references hold it weakly).
    std::weak_ptr<const void> lifetime() const { return m_lifetime; }

    int32_t contentVersion() const { return m_contentVersion; }
    EDevice* device() const { return m_device; }
    bool notEditable() const { return (flags & kReadOnly) || m_styleSheet; }
    bool embedded() const { return flags & kUseOutlines; }
    bool wordWrap() const { return flags & kWordWrap; }

    // ---- Lines and positions ----
    int32_t lineCount() const { return static_cast<int32_t>(m_lines.size()); }
    ELine* line(int32_t i) const { return m_lines[static_cast<size_t>(i)]; }
    int32_t lineCapacity() const { return static_cast<int32_t>(m_lines.capacity()); }
    int32_t textLength() const { return m_textLength; }
    bool insertLine(int32_t index);
    void removeLines(int32_t first, int32_t last);
    // (line, offset) of a character position.
    void locateChar(int32_t pos, int32_t& line, int32_t& offset) const;
    int32_t charIndexOf(int32_t line, int32_t offset) const;
    bool getChar(int32_t pos, EChar& out) const;
    int32_t internCharFormat(const ECharFormat& format);
    int32_t internParaFormat(const EParaFormat& format);
    int32_t charFormatCount() const { return static_cast<int32_t>(m_charFormats.size()); }
    int32_t paraFormatCount() const { return static_cast<int32_t>(m_paraFormats.size()); }
    const ECharFormat* charFormatAt(int32_t i) const;
    const EParaFormat* paraFormatAt(int32_t i) const;
    // The paragraph format of a line (the current one for an empty line).
    const EParaFormat& lineParaFormat(int32_t line) const;
    void resetMarginOverrides();

    // ---- Editing ----
    // Replaces the selection by n units in the current formats; typed text passes the restrict,
    // maxChars and embedded-glyph filters.
    void insertText(const uint16_t* chars, int32_t n, bool typed, bool scroll);
    // UTF-8 (content version 6 and later) or single bytes; length -1 reads to the NUL below version 6
    // and does nothing from 6.
    void insertBytes(const char* bytes, int32_t length, bool typed);
    // insertText of a buffer's units (no text when it has none).
    void insertBuffer(const Utf16Buffer& buffer, bool typed, bool scroll);
    // insertText of a script string's units, scrolling the caret into view.
    void insertString(const mvmplus::String* string, bool typed);
    void deleteRange(int32_t start, int32_t end);
    void deleteSelection(bool updateFormats);
    // [start, end) as UTF-8 (single or double bytes below version 6); 13 skipped, 10 as separator.
    std::string getTextRange(int32_t start, int32_t end, const char* separator) const;
    // [start, end) as UTF-16 (clamped to the text): 13 dropped, 10 replaced by lineEnd unless it is 0.
    Utf16Buffer getTextUtf16(int32_t start, int32_t end, uint16_t lineEnd) const;
    // Every stored unit of [0, textLength()), returns included: one unit per character position.
    Utf16Buffer getRawTextUtf16() const;
    // Appends [start, end) as getTextUtf16 gives it without replacement.
    void appendTextUtf16(std::vector<uint16_t>& out, int32_t start, int32_t end) const;
    // The stretches of [start, end) in which the character and paragraph formats stay the same.
    struct TextRun {
        int32_t begin;
        int32_t end;
    };
    std::vector<TextRun> getTextRuns(int32_t start, int32_t end) const;
    // Changes the formats of the characters [start, end) (clamped to the text): change alters a copy
    // of each character's formats, which are interned. The touched lines are laid out again: from
    // version 8 up to the last touched line (all the rest when the line count changed), at version 7
    // all the rest, before 7 each touched line is re-wrapped.
    void applyFormatToRange(int32_t start, int32_t end, const std::function<void(ECharFormat&, EParaFormat&)>& change);
    // Sets the colour of the current format and of every interned format.
    void setTextColor(uint32_t color);
    // After the formats for new text were changed: their metrics and the cached text measures are
    // dropped.
    void defaultFormatsChanged();
    // Replaces the whole text by the bytes (UTF-8 from version 6).
    void setPlainText(const char* text);
    int32_t selectionStart() const { return m_selectionStart; }
    int32_t selectionEnd() const { return m_selectionEnd; }

    // ---- Restrict ----
    // An empty pattern: version 9 and later refuse all typed units but line ends; older content clears
    // an active pattern. null clears the pattern.
    void setRestrict(const char* pattern);
    bool hasRestrict() const { return m_hasRestrict; }
    const std::string& restrict() const { return m_restrict; }
    // The pattern as a new script string in the collector; null when no pattern is set.
    mvmplus::String* restrictString(tbgc::GC* gc) const;
    bool checkRestrict(const uint16_t* chars, int32_t n, bool typed) const;

    // ---- Break rules ----
    int32_t fontLanguageCode() const { return languageCode; }
    bool canBreakAfter(int32_t pos) const;
    bool isWordBoundary(int32_t pos) const;
    void legacyRewrap(int32_t line);

    // ---- Metrics, scrolling, device mapping ----
    // Takes a new device matrix (field coordinates to device pixels); answers whether translation or
    // scale changed, and then re-derives the layout rectangle.
    bool setDeviceMatrix(const MATRIX& matrix);
    // Measures and draws through another device from now on (every cached metric is dropped and
    // the text laid out again).
    void setDevice(EDevice* device);
    const MATRIX& deviceMatrix() const { return m_deviceMatrix; }
    int32_t deviceScaleLength(int32_t length, bool vertical);
    double lengthToPixels(int32_t length) const;
    bool setLayoutRect(const SRECT& rect);
    const SRECT& layoutRect() const { return m_layoutRect; }
    void setBounds(const SRECT& rect);
    const SRECT& bounds() const { return m_bounds; }
    void invalidateLayout();
    void relayoutFromLine(int32_t first, int32_t keep);
    void lineMetrics(int32_t line);
    void ensureMetrics(ECharFormat& format);
    int32_t uniformLineHeight();
    // The height of the tallest line from scrollV to the end, in layout units (kept until the text or
    // the layout changes).
    int32_t maxLineHeight();
    double charX(int32_t line, int32_t position, int32_t* lineEnd, bool unaligned);
    int32_t textWidth();
    int32_t textHeight();
    int32_t maxScrollV();
    void setScrollV(int32_t line);
    int32_t scrollVBy(int32_t delta);
    int32_t maxScrollH();
    void setScrollH(int32_t x);
    int32_t visibleLineCount();
    int32_t heightAboveScroll();
    void scrollToCaret();
    int32_t scrollV() const { return m_scrollV; }
    // The scroll notice (content version 6 and later): when the vertical or horizontal scroll or its
    // limit differs from what was last announced, the values are kept and a field with a script
    // object hears "scroll"; then the images move to their places. Called after the edits and
    // scrolls of script and of the user.
    void notifyScroll();
    // Keeps the native text-input controller's editor over this field while it edits it: a changed
    // stage rectangle of an editable field on the stage is handed to it; otherwise the rectangle
    // last handed is forgotten. Run at every draw.
    void syncNativeEditRect();
    int32_t scrollH() const { return m_scrollH; }

    // ---- Line layout ----
    ELineBox lineBox(int32_t line);
    double measureLine(
        int32_t line, int32_t first, int32_t n, int32_t* rightOut, bool widthOnly, bool unaligned, double startOffset);
    int32_t wrapParagraph(int32_t line, int32_t meanWidth);
    bool wrapLineAtWidth(int32_t line, int32_t count, int32_t meanWidth);
    // Splits the line at most once (true when it did), joining soft-wrapped lines first.
    bool wrapLineLegacy(int32_t line, int32_t meanWidth);
    // Autosized bounds.
    SRECT getBounds();
    void setAutoSize(int32_t kind);
    bool boundsDirty = false;

    // ---- HTML ----
    // Replaces the whole text; false when nothing changed.
    bool setHtmlText(const char* text, bool asHtml);
    std::string exportHtml(int32_t start, int32_t end);
    std::string getHtmlText();
    // Sets the style sheet (not owned; null removes it) and re-imports the text under it.
    void setStyleSheet(const TextStyleSheet* sheet);
    const TextStyleSheet* styleSheet() const { return m_styleSheet; }
    bool hasStyleSheet() const { return m_styleSheet; }

    // ---- Set-up from an edit-text definition ----
    // The definition body after the character id and bounds (null: none). fontName: the face of
    // the font the definition names (null when it names none or it was not found); fontFlags: that
    // font's flag byte (bold 0x1, italic 0x2, Shift-JIS 0x40).
    struct Definition {
        const uint8_t* data = nullptr;
        size_t size = 0;
        const char* fontName = nullptr;
        uint8_t fontFlags = 0;
        // The movie uses the newer scripting model (fonts may be named by class).
        bool newerModel = false;
    };
    void initFromDefinition(const Definition& definition, const SRECT& bounds);
    void initFromEditText(ECharFormat& format, EParaFormat* para);
    const std::string* initialText() const { return m_hasInitialText ? &m_initialText : nullptr; }
    const std::string& variableName() const { return m_variableName; }

    // ---- Variable binding ----
    // The player side of variable binding (not owned; null: the field binds to nothing). Set before
    // initFromDefinition.
    void setVariableHost(TextVariableHost* host) { m_variableHost = host; }
    // Drops the current binding and binds the variable name anew; a field that was bound re-reads
    // the variable at once.
    void bindVariable();
    void setVariableName(const std::string& name);
    // Drops the binding without binding again (the field or the player goes away).
    void unbindVariable();
    // Re-reads the bound variable: the first sync after binding imports its text, or, when the
    // variable does not exist, imports the initial text and writes it to the variable.
    void syncVariable();
    // Writes the field's text (its HTML in an HTML field) to the bound variable, if any.
    void writeVariable();
    const std::string& variablePath() const { return m_variablePath; }

    // ---- Point and line queries (RichEditQueries.cpp) ----
    // The (line, offset) under a point in layout units; strict gives (-1, -1) below the last line.
    void pointToLineChar(int32_t x, int32_t y, bool nearest, bool strict, int32_t& lineOut, int32_t& offset);
    int32_t charIndexAtPoint(int32_t x, int32_t y);
    int32_t charAtX(int32_t line, int32_t x, bool unaligned);
    // Points in pixels of the field's coordinates.
    int32_t getCharIndexAtPoint(double x, double y);
    int32_t getCharIndexNearestPoint(double x, double y);
    int32_t getLineIndexAtPoint(double x, double y);
    int32_t getLineIndexOfChar(int32_t pos) const;
    int32_t getFirstCharInParagraph(int32_t pos) const;
    int32_t getParagraphEnd(int32_t pos) const;
    int32_t getParagraphLength(int32_t pos) const;
    int32_t getLineOffset(int32_t line) const;
    int32_t getLineLength(int32_t line) const;
    // The line's units, a run of line ends at its end given as one 13; false outside the field.
    bool getLineText(int32_t line, Utf16Buffer& out) const;
    bool getLineMetrics(int32_t line, ELineMetrics& out);
    // The rectangle of a character in the field's coordinates (twips); false when it has none.
    bool getCharBoundaries(int32_t pos, bool atLineEnd, SRECT& out);
    bool fromDefinition() const { return m_hasDefinition; }

    // ---- Selection, caret, pointer and links (RichEditSelection.cpp) ----
    // The interactive side's host (not owned; null: none).
    void setFieldHost(TextFieldHost* host) { m_host = host; }
    TextFieldHost* fieldHost() const { return m_host; }
    // Sets the selection (clamped to the text); the caret is the active end. notifyOnly leaves the
    // scroll; rememberZero copies (0, 0) into the saved selection too; updateFormats takes the
    // current formats from the character at the caret.
    void setSelection(int32_t start, int32_t end, bool notifyOnly = false, bool rememberZero = false,
        bool updateFormats = true, bool force = false);
    // Unit 0: [start, end]; 1: widened to words; 2: widened to paragraphs.
    void selectUnit(int32_t unit, int32_t start, int32_t end);
    enum PointerType : int32_t { kPress = 0, kMove = 1, kRelease = 2, kCancel = 3 };
    // A pointer event at (x, y) in stage coordinates (twips).
    void handlePointer(int32_t x, int32_t y, int32_t type, int32_t clickCount);
    // Scrolls once per 100 ms while a drag selection holds the pointer outside the field; called
    // once a frame.
    void autoScrollTick();
    bool getLinkAtPoint(int32_t x, int32_t y, std::string& url, std::string& target, bool stageCoordinates);
    // The image whose box holds a point (layout units; stage coordinates for embedded fonts), or null.
    const ImageTag* imageAtPoint(int32_t x, int32_t y, bool stageCoordinates);
    void openLink(const std::string& address, const std::string& target);
    // Types one unit; false when a textInput listener kept it out.
    bool typeChar(uint16_t unit);
    void setTextInteractionMode(int32_t mode);
    int32_t textInteractionMode() const { return m_textInteractionMode; }
    bool dragSelecting() const { return m_dragSelecting; }
    bool pointerEventHandled() const { return m_pointerEventHandled; }
    int32_t savedSelectionStart() const { return m_savedSelectionStart; }
    // The remembered selection (both ends -1: none).
    void setSavedSelection(int32_t start, int32_t end)
    {
        m_savedSelectionStart = start;
        m_savedSelectionEnd = end;
    }
    int32_t savedSelectionEnd() const { return m_savedSelectionEnd; }
    int32_t wordStartAt(int32_t pos) const;
    int32_t wordEndAt(int32_t pos) const;

    // ---- Link hover and active styles (RichEditLinkStyles.cpp) ----
    // Tracks the link under a point (layout units; stage coordinates for embedded fonts) and shows
    // it in the style sheet's "A:hover" style, or "A:active" while the pointer is down.
    void updateLinkHover(int32_t x, int32_t y);
    const AnchorStyleInfo& hoverLink() const { return m_hoverLink; }

    // ---- Keyboard commands and clipboard (RichEditKeys.cpp) ----
    // 1 when the key was consumed.
    int32_t handleKey(const KeyPress& key);
    int32_t runCommand(const char* name);
    bool commandEnabled(const char* name);
    bool editable() const { return !notEditable(); }
    bool selectable() const { return !(flags & kNoSelect); }
    bool canCopy() const;
    bool canCut() const;
    bool canClear() const;
    bool canPaste() const;
    void copy();
    void cut();
    void paste();
    void selectAll(bool keepScroll);
    void setFocus(bool focused);
    void onFocusLost();
    // Hands the caret's box to the native controller while it edits this field; true when taken.
    bool reportCaretRect(bool notifyOnly);
    void saveSelection();
    void restoreSelection();
    // Input-method composition: the composed run stays selectable as [imeStart, imeEnd).
    void selectComposition();
    void getComposition(int32_t& start, int32_t& end) const
    {
        start = m_imeStart;
        end = m_imeEnd;
    }
    // Replaces the composition by text, its selection [selectionStart, selectionEnd) inside it.
    void setComposition(const Utf16Buffer& text, int32_t selectionStart, int32_t selectionEnd);
    // Replaces the composition by committed text and ends it.
    void commitComposition(const Utf16Buffer& text);
    // Commits text typed through the input method (a cancelable textInput event first).
    void insertComposedText(const Utf16Buffer& text);
    int32_t wordStartBefore(int32_t pos) const;
    int32_t wordEndAfter(int32_t pos) const;
    bool alwaysShowSelection = false;
    // The typing mode the Insert key flips for every field of the process (typed text then
    // overwrites).
    static bool insertToggled();

    // ---- Images in text (RichEditImages.cpp) ----
    // The collector the field's image records are made in (not owned; without one the HTML import
    // records no images).
    void setCollector(tbgc::GC* gc) { imageTags.setCollector(gc); }
    // Drops the images placed in [start, end] (their nodes through the host) and moves later ones
    // back by end - start.
    void removeImages(int32_t start, int32_t end);
    // The flow of images beside the text after a finished line of count characters (startsText:
    // the first image, before line 0 is broken): activates images, stacks them and narrows the
    // next line through its paragraph format's margin overrides.
    void flowImages(int32_t count, int32_t line, bool startsText);
    void resetImageFlow();
    // The starting totals of the image flow: the heights and counts of lines 0..line-1.
    void measureImageFlow(int32_t line);
    // Places the images whose position lies in or after the last non-empty line below all text
    // (stacked on the images of their side from content version 9), making their nodes when
    // missing, and moves their nodes.
    void placeTrailingImages();
    // Makes an image's node through the host when it has none and attaches it: a library image
    // takes its given size (or gives the node's), is positioned and gets its mask; an image file is
    // positioned when its size is given.
    void ensureImageNode(ImageTag& image);
    // A loaded image file reports its natural size (pixels): its frame is drawn; with a given size
    // it is masked and scaled to it, otherwise the text is laid out again around the loaded size.
    void onImageLoaded(void* node, int32_t width, int32_t height);
    // The mask rectangle of an image (twips): the field's bounds less 60 twips of height.
    SRECT imageMaskRect() const;
    // Where an image's node goes (pixels); false when it is not moved (no node, or an image file
    // not loaded and without a size). scrollOffset 0 means the height above the scroll.
    bool imagePosition(const ImageTag& image, int32_t scrollOffset, double& x, double& y);
    // Moves every image node through the host.
    void positionImages();
    // After the layout rectangle changed: the trailing images placed, every image node moved and
    // every image with a size and a node given a new mask.
    void layoutImages();

    // ---- Drawing ----
    void measureLineRuns(int32_t line);
    // Draws the field through its device; deviceRect: the field's rectangle in device space.
    void draw(void* target, const SRECT* clip);

    // Public state the scripting side reads and writes directly.
    uint32_t flags = 0;
    int32_t maxChars = 0;
    bool condenseWhite = false;
    bool batchInsert = false;
    bool importing = false;
    bool overwriteMode = false;
    int32_t autoSize = kAutoSizeNone;
    int32_t languageCode = 1;
    uint32_t borderColor = 0xff000000;
    uint32_t backgroundColor = 0xffffffff;
    ECharFormat charFormat;
    EParaFormat paraFormat;
    bool caretVisible = false;
    ImageTagList imageTags;

private:
    // Grows the autosized bounds until their layout rectangle holds the text's height in device
    // space.
    void holdTextHeight();
    // Autosized bounds reach the bottom of every image with both its vspaces and, without word wrap
    // from content version 11, its width with both hspaces.
    void holdImages();
    friend struct ELine;
    friend struct KeyCommands;
    void pressAt(int32_t clickCount);
    void releaseAt();
    void moveTo();
    void dragUpdate();
    void startDrag(int32_t unit, int32_t anchor);
    // Touch scrolling of a field whose native editor is not active: a line per line height the
    // pointer moved, or 16 units sideways per move of more than 5.
    void dragScroll();
    // A native controller exists and its editor is not active.
    bool nativeControllerIdle() const;
    int32_t nearestPosition(int32_t x, int32_t y);
    int32_t characterUnderPoint(int32_t x, int32_t y);
    int32_t stepOverPair(int32_t pos, bool forward) const;
    void moveHorizontal(bool right, bool word, bool extend);
    void moveVertical(bool down, bool extend);
    void movePage(bool down, bool extend);
    int32_t nearestColumn(int32_t line, double x);
    void deleteForward();
    void deleteBackward();
    void pixelPointToLayout(double x, double y, int32_t& outX, int32_t& outY);
    std::vector<EChar> copyChars(int32_t begin, int32_t end) const;
    void restoreChars(int32_t begin, const std::vector<EChar>& saved);
    friend class HtmlImport;
    void markMeasurementsStale();
    // After an insertion (content version 9 and later): the images after the caret move by the
    // inserted length, and the whole text is laid out and its images placed again.
    void replaceImagesAfterEdit(int32_t caret, int32_t inserted);
    void splitLineAfter(int32_t line, int32_t offset);
    void joinNextLine(int32_t line);
    double measureRun(int32_t line, int32_t from, int32_t count, double x, bool password);
    // measureLine without bringing the line's metrics up to date (word wrap, which splits the line
    // before its metrics are read, measures through this).
    double measureLineText(
        int32_t line, int32_t first, int32_t n, int32_t* rightOut, bool widthOnly, bool unaligned, double startOffset);
    void selectFormat(uint16_t index);
    int32_t meanCharWidth(int32_t line);
    bool canBreakBetween(uint16_t ch, uint16_t next) const;
    bool startsParagraph(int32_t line) const;
    bool nthLineOverride(const EParaFormat& para, int32_t line, bool right, int32_t& out) const;
    // The scaled left and right margins of a line for word wrap: the paragraph's margins, raised to
    // the line's overrides beside images (indents not included).
    void wrapMargins(int32_t line, int32_t& left, int32_t& right);
    // Word wrap's calls into the image flow: the first image before line 0 is broken (when it
    // starts the text), and the images beside the line after a finished one.
    void flowLeadingImage(int32_t line);
    void flowImagesAfterLine(int32_t line);

    EDevice* m_device;
    int32_t m_contentVersion;
    std::vector<ELine*> m_lines;
    std::vector<ECharFormat> m_charFormats;
    std::vector<EParaFormat> m_paraFormats;
    int32_t m_textLength = 0;
    int32_t m_selectionStart = 0;
    int32_t m_selectionEnd = 0;
    std::string m_restrict;
    bool m_hasRestrict = false;
    MATRIX m_deviceMatrix;
    MATRIX m_inverseMatrix;
    bool m_inverseValid = true;
    SRECT m_layoutRect = SRECT::empty();
    SRECT m_bounds = { 0, 0, 0, 0 };
    bool m_layoutWordWrap = false;
    int32_t m_scrollV = 0;
    int32_t m_scrollH = 0;
    // scrollV, maxScrollV, scrollH and maxScrollH as the last scroll notice announced them.
    int32_t m_reportedScroll[4] = {};
    int32_t m_textWidthCache = -1;
    int32_t m_maxLineHeightCache = -1;
    bool m_autoSizeValid = false;
    bool m_firstImportPending = true;
    std::string m_styledSource;
    const TextStyleSheet* m_styleSheet = nullptr;
    std::string m_initialText;
    bool m_hasInitialText = false;
    std::string m_variableName;
    std::string m_variablePath;
    TextVariableHost* m_variableHost = nullptr;
    bool m_variableFirstSync = true;
    bool m_syncingVariable = false;
    std::vector<uint8_t> m_definition;
    bool m_hasDefinition = false;
    std::string m_definitionFont;
    bool m_definitionHasFont = false;
    uint8_t m_definitionFontFlags = 0;
    bool m_definitionNewerModel = false;

    // The stage rectangle last handed to the native editor (empty: none).
    SRECT m_lastDrawRect = SRECT::empty();
    TextFieldHost* m_host = nullptr;
    int32_t m_savedSelectionStart = 0;
    int32_t m_savedSelectionEnd = 0;
    ECharFormat m_savedCharFormat;
    EParaFormat m_savedParaFormat;
    bool m_savedFormatsValid = false;
    double m_caretX = 0;
    bool m_keepCaretX = false;
    // The pointer: the point in layout units and as received, the down point, the press.
    int32_t m_pointerX = 0;
    int32_t m_pointerY = 0;
    int32_t m_receivedX = 0;
    int32_t m_receivedY = 0;
    int32_t m_downX = 0;
    int32_t m_downY = 0;
    int32_t m_downStageX = 0;
    int32_t m_downStageY = 0;
    int64_t m_pressTime = 0;
    bool m_pressed = false;
    bool m_pointerDown = false;
    bool m_clickInSelection = false;
    // The caret is placed at the release (a tap while the native editor is not active).
    bool m_pendingCaretPlace = false;
    int32_t m_dragLastX = 0;
    int32_t m_dragLastY = 0;
    bool m_dragSelecting = false;
    int32_t m_selectionUnit = 0;
    int32_t m_dragAnchor = 0;
    int32_t m_dragFocus = 0;
    bool m_autoScrolled = false;
    int64_t m_lastAutoScrollTime = 0;
    int32_t m_textInteractionMode = 0;
    bool m_pointerEventHandled = false;
    AnchorStyleInfo m_hoverLink;
    int32_t m_imeStart = 0;
    int32_t m_imeEnd = 0;
    bool m_imeComposing = false;
    int32_t m_imageLayoutChars = 0;
    int32_t m_imageLayoutHeight = 0;
    std::shared_ptr<const void> m_lifetime = std::make_shared<int>(0);
};

// A weak reference to a field: it reads as null once the field is gone.
class RichEditRef {
public:
    RichEditRef() = default;
    RichEditRef(RichEdit* field)
        : m_field(field)
        , m_lifetime(field ? field->lifetime() : std::weak_ptr<const void>())
    {
    }
    RichEdit* get() const { return m_field && !m_lifetime.expired() ? m_field : nullptr; }
    operator RichEdit*() const { return get(); }
    RichEdit* operator->() const { return get(); }

private:
    RichEdit* m_field = nullptr;
    std::weak_ptr<const void> m_lifetime;
};

} // namespace tapestry
