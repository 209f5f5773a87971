/*
 * Turns key presses and named commands into edits, caret moves and clipboard work on a field, and
 * handles focus and input method composition. handleKey looks up a special key with its modifiers
 * in the bindings, which give a command name; runCommand finds the command, asks the field whether
 * it is enabled and performs it. Other keys are typed as characters. The moves work out positions
 * and end in setSelection, with m_selectionStart as the anchor and m_selectionEnd as the caret.
 * Composition keeps its own range, m_imeStart to m_imeEnd, and replaces that range at each update.
 */
#include "runtime/text/richedit/BreakRules.h"
#include "runtime/text/richedit/EDevice.h"
#include "runtime/text/richedit/RichEdit.h"
#include "runtime/text/richedit/Utf16Buffer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace tapestry {

namespace {

// The typing mode the Insert key flips, shared by every field of the process.
std::atomic<bool> g_insertToggled { false };

// Modifier bits that handleKey joins into one mask. A binding has to match the whole mask, so a
// key bound only without shift is not found with shift held.
constexpr int32_t kControl = 0x1;
constexpr int32_t kOption = 0x2;
constexpr int32_t kShift = 0x4;
constexpr int32_t kCommand = 0x8;

// Tab, line feed, carriage return and space are skipped after a word, so a move right by word ends
// in front of the next word and not behind the last one.
bool skippedAfterWord(uint16_t u) { return u == 9 || u == 10 || u == 13 || u == 32; }
} // namespace

// The command table: what each named command needs of the field and what it does.
struct KeyCommands {
    // Each value picks one test in enabled(), which is asked anew at every run, since the
    // selection, the clipboard and the flags can change.
    enum Enabled { kE, kS, kC, kX, kR, kP };
    struct Command {
        const char* name;
        Enabled enabled;
        // The result goes back to the caller of runCommand, which also answers 0 for a command
        // that is unknown or disabled.
        int32_t (*perform)(RichEdit&);
    };
    struct Binding {
        int32_t key;
        int32_t mask;
        const char* name;
    };

    static bool enabled(const RichEdit& f, Enabled e)
    {
        switch (e) {
        case kE:
            return f.editable();
        case kS:
            return f.selectable();
        case kC:
            return f.canCopy();
        case kX:
            return f.canCut();
        case kR:
            return f.canClear();
        case kP:
            return f.canPaste();
        }
        return false;
    }

    static int32_t scrolled(RichEdit& f)
    {
        f.scrollToCaret();
        return 1;
    }
    static int32_t moveLeft(RichEdit& f, bool word, bool extend)
    {
        f.moveHorizontal(false, word, extend);
        return 1;
    }
    static int32_t moveRight(RichEdit& f, bool word, bool extend)
    {
        f.moveHorizontal(true, word, extend);
        return 1;
    }
    // Interaction mode 1 makes the moves that ask here extend the selection as if shift were held.
    static bool extending(const RichEdit& f, bool extend) { return extend || f.m_textInteractionMode == 1; }
    // The caret's line: its first position and the position before its terminator.
    static void lineEnds(const RichEdit& f, int32_t& begin, int32_t& end)
    {
        int32_t l, o;
        f.locateChar(f.m_selectionEnd, l, o);
        begin = f.charIndexOf(l, 0);
        end = l < f.lineCount() ? f.charIndexOf(l, f.line(l)->count()) : begin;
    }
    static int32_t toLineEdge(RichEdit& f, bool end, bool extend)
    {
        if (!f.selectable())
            return 1;
        int32_t b, e;
        lineEnds(f, b, e);
        int32_t caret = end ? e : b;
        f.setSelection(extending(f, extend) ? f.m_selectionStart : caret, caret);
        return 1;
    }
    static int32_t toDocumentEdge(RichEdit& f, bool end, bool extend)
    {
        int32_t caret = end ? f.textLength() : 0;
        // Only the argument counts here, not the interaction mode. Extending to the start rewrites
        // the selection's start and keeps its end: 5 to 9 becomes 0 to 9.
        if (extend) {
            if (end)
                f.setSelection(f.m_selectionStart, caret);
            else
                f.setSelection(0, f.m_selectionEnd);
        } else {
            f.setSelection(caret, caret);
        }
        return scrolled(f);
    }
    // A negative answer is replaced by the position itself, so a caller can pass the result
    // straight to setSelection.
    static int32_t paragraphStart(const RichEdit& f, int32_t pos)
    {
        int32_t p = f.getFirstCharInParagraph(pos);
        return p < 0 ? pos : p;
    }

    static const Command* find(const char* name)
    {
        // The map is built once and points into the list of commands(), whose elements must not
        // move afterwards. For a name listed twice the first entry wins, since emplace keeps what
        // is there.
        static const std::unordered_map<std::string_view, const Command*> table = [] {
            std::unordered_map<std::string_view, const Command*> map;
            for (const Command& c : commands())
                map.emplace(c.name, &c);
            return map;
        }();
        auto it = table.find(name);
        return it == table.end() ? nullptr : it->second;
    }

    // The commands by name, in the order they are looked up: the edits, then the caret's moves.
    static const std::vector<Command>& commands()
    {
        static const std::vector<Command> list = [] {
            std::vector<Command> all = editingCommands();
            const std::vector<Command> moves = movingCommands();
            all.insert(all.end(), moves.begin(), moves.end());
            return all;
        }();
        return list;
    }

    // Typing, clearing, the clipboard, selecting all and deleting.
    static std::vector<Command> editingCommands()
    {
        return {
            { "InsertSpace", kE,
                [](RichEdit& f) {
                    f.typeChar(32);
                    return 1;
                } },
            { "InsertNonBreakingSpace", kE,
                [](RichEdit& f) {
                    f.typeChar(160);
                    return 1;
                } },
            { "InsertNewline", kE,
                [](RichEdit& f) {
                    // A single-line field answers 0, so the caller can tell that the key was not
                    // used.
                    if (!(f.flags & RichEdit::kMultiline))
                        return 0;
                    f.typeChar(10);
                    return 1;
                } },
            { "Clear", kR,
                [](RichEdit& f) {
                    f.deleteSelection(true);
                    return 1;
                } },
            { "ToggleInsert", kE,
                [](RichEdit&) {
                    // The switch is flipped, yet the result is 0 as if no command had run.
                    g_insertToggled = !g_insertToggled;
                    return 0;
                } },
            { "Copy", kC,
                [](RichEdit& f) {
                    f.copy();
                    return 1;
                } },
            { "Cut", kX,
                [](RichEdit& f) {
                    f.cut();
                    return 1;
                } },
            { "Paste", kP,
                [](RichEdit& f) {
                    f.paste();
                    return 1;
                } },
            { "SelectAll", kS,
                [](RichEdit& f) {
                    f.selectAll(false);
                    return 1;
                } },
            { "ForwardDelete", kE,
                [](RichEdit& f) {
                    f.deleteForward();
                    return scrolled(f);
                } },
            { "BackwardDelete", kE,
                [](RichEdit& f) {
                    f.deleteBackward();
                    return scrolled(f);
                } },
            { "DeleteWordForward", kE,
                [](RichEdit& f) {
                    // The anchor can lie after the caret, so the two positions are ordered before
                    // the deletion, and the caret goes to the lower one, where the gap has closed.
                    int32_t a = f.m_selectionStart;
                    int32_t e = f.wordEndAfter(f.m_selectionEnd);
                    f.deleteRange(std::min(a, e), std::max(a, e));
                    f.setSelection(std::min(a, e), std::min(a, e), false, false, true, true);
                    return scrolled(f);
                } },
            { "DeleteWordBackward", kE,
                [](RichEdit& f) {
                    int32_t s = f.wordStartBefore(f.m_selectionStart);
                    int32_t c = f.m_selectionEnd;
                    f.deleteRange(std::min(s, c), std::max(s, c));
                    f.setSelection(std::min(s, c), std::min(s, c), false, false, true, true);
                    return scrolled(f);
                } },
        };
    }

    // The caret's moves by character, word, line, page, paragraph and document, each also extending
    // the selection.
    static std::vector<Command> movingCommands()
    {
        return {
            { "MoveLeft", kS, [](RichEdit& f) { return moveLeft(f, false, false); } },
            { "MoveLeftAndModifySelection", kS, [](RichEdit& f) { return moveLeft(f, false, true); } },
            { "MoveRight", kS, [](RichEdit& f) { return moveRight(f, false, false); } },
            { "MoveRightAndModifySelection", kS, [](RichEdit& f) { return moveRight(f, false, true); } },
            { "MoveUp", kS,
                [](RichEdit& f) {
                    f.moveVertical(false, false);
                    return scrolled(f);
                } },
            { "MoveUpAndModifySelection", kS,
                [](RichEdit& f) {
                    f.moveVertical(false, true);
                    return scrolled(f);
                } },
            { "MoveDown", kS,
                [](RichEdit& f) {
                    f.moveVertical(true, false);
                    return scrolled(f);
                } },
            { "MoveDownAndModifySelection", kS,
                [](RichEdit& f) {
                    f.moveVertical(true, true);
                    return scrolled(f);
                } },
            { "MoveWordLeft", kS, [](RichEdit& f) { return moveLeft(f, true, false); } },
            { "MoveWordLeftAndModifySelection", kS, [](RichEdit& f) { return moveLeft(f, true, true); } },
            { "MoveWordRight", kS, [](RichEdit& f) { return moveRight(f, true, false); } },
            { "MoveWordRightAndModifySelection", kS, [](RichEdit& f) { return moveRight(f, true, true); } },
            { "MoveToBeginningOfLine", kS, [](RichEdit& f) { return toLineEdge(f, false, false); } },
            { "MoveToBeginningOfLineAndModifySelection", kS, [](RichEdit& f) { return toLineEdge(f, false, true); } },
            { "MoveToEndOfLine", kS, [](RichEdit& f) { return toLineEdge(f, true, false); } },
            { "MoveToEndOfLineAndModifySelection", kS, [](RichEdit& f) { return toLineEdge(f, true, true); } },
            { "MoveUpByPageAndModifyCaret", kS,
                [](RichEdit& f) {
                    f.movePage(false, false);
                    return scrolled(f);
                } },
            { "MovePageUpAndModifySelection", kS,
                [](RichEdit& f) {
                    f.movePage(false, true);
                    return scrolled(f);
                } },
            { "MoveDownByPageAndModifyCaret", kS,
                [](RichEdit& f) {
                    f.movePage(true, false);
                    return scrolled(f);
                } },
            { "MovePageDownAndModifySelection", kS,
                [](RichEdit& f) {
                    f.movePage(true, true);
                    return scrolled(f);
                } },
            { "MoveBackwardAndToBeginningOfParagraph", kS,
                [](RichEdit& f) {
                    // The step back comes first, so that a caret already at a paragraph's start
                    // goes on to the paragraph before.
                    f.moveHorizontal(false, false, false);
                    int32_t p = paragraphStart(f, f.m_selectionEnd);
                    f.setSelection(p, p);
                    return 1;
                } },
            { "MoveBackwardAndToBeginningOfParagraphAndModifySelection", kS,
                [](RichEdit& f) {
                    // The anchor is read beforehand because a plain move can collapse the
                    // selection. The new selection starts at the paragraph start of the lower
                    // position and ends at the higher one, whichever of them was the anchor.
                    int32_t anchor = f.m_selectionStart;
                    f.moveHorizontal(false, false, false);
                    f.setSelection(
                        paragraphStart(f, std::min(anchor, f.m_selectionEnd)), std::max(anchor, f.m_selectionEnd));
                    return 1;
                } },
            { "MoveForwardAndToEndOfParagraph", kS,
                [](RichEdit& f) {
                    // The step forward serves the same end: a caret at a paragraph's end goes on
                    // to the next paragraph.
                    f.moveHorizontal(true, false, false);
                    int32_t p = f.getParagraphEnd(f.m_selectionEnd);
                    f.setSelection(p, p);
                    return 1;
                } },
            { "MoveForwardAndToEndOfParagraphAndModifySelection", kS,
                [](RichEdit& f) {
                    int32_t anchor = f.m_selectionStart;
                    f.moveHorizontal(true, false, false);
                    f.setSelection(
                        std::min(anchor, f.m_selectionEnd), f.getParagraphEnd(std::max(anchor, f.m_selectionEnd)));
                    return 1;
                } },
            { "MoveToBeginningOfParagraph", kS,
                [](RichEdit& f) {
                    // There is no step back here, so a caret at a paragraph's start stays in that
                    // paragraph.
                    int32_t p = paragraphStart(f, f.m_selectionStart);
                    f.setSelection(p, p);
                    return scrolled(f);
                } },
            { "MoveToBeginningOfParagraphAndModifySelection", kS,
                [](RichEdit& f) {
                    f.setSelection(paragraphStart(f, f.m_selectionStart), f.m_selectionEnd);
                    return scrolled(f);
                } },
            { "MoveToEndOfParagraph", kS,
                [](RichEdit& f) {
                    int32_t p = f.getParagraphEnd(f.m_selectionEnd);
                    f.setSelection(p, p);
                    return scrolled(f);
                } },
            { "MoveToEndOfParagraphAndModifySelection", kS,
                [](RichEdit& f) {
                    f.setSelection(f.m_selectionStart, f.getParagraphEnd(f.m_selectionEnd));
                    return scrolled(f);
                } },
            { "MoveToBeginningOfDocument", kS, [](RichEdit& f) { return toDocumentEdge(f, false, false); } },
            { "MoveToBeginningOfDocumentAndModifySelection", kS,
                [](RichEdit& f) { return toDocumentEdge(f, false, true); } },
            { "MoveToEndOfDocument", kS, [](RichEdit& f) { return toDocumentEdge(f, true, false); } },
            { "MoveToEndOfDocumentAndModifySelection", kS, [](RichEdit& f) { return toDocumentEdge(f, true, true); } },
        };
    }

    // Several keys may lead to one command, as command and control both do with key 1. Each pair
    // of key and mask should be listed once, since handleKey stops at the first match. Option and
    // shift make the mask 6, so key 2 with both gives MoveWordRightAndModifySelection.
    static const std::vector<Binding>& bindings()
    {
        static const std::vector<Binding> list = {
            { 32, 0, "InsertSpace" },
            { 32, kShift, "InsertSpace" },
            { 13, 0, "InsertNewline" },
            { 7, 0, "Clear" },
            { 5, 0, "ToggleInsert" },
            { 9, 0, "Cut" },
            { 10, 0, "Copy" },
            { 11, 0, "Paste" },
            { 12, 0, "SelectAll" },
            { 6, 0, "ForwardDelete" },
            { 6, kShift, "ForwardDelete" },
            { 8, 0, "BackwardDelete" },
            { 8, kShift, "BackwardDelete" },
            { 1, 0, "MoveLeft" },
            { 1, kShift, "MoveLeftAndModifySelection" },
            { 2, 0, "MoveRight" },
            { 2, kShift, "MoveRightAndModifySelection" },
            { 14, 0, "MoveUp" },
            { 14, kShift, "MoveUpAndModifySelection" },
            { 15, 0, "MoveDown" },
            { 15, kShift, "MoveDownAndModifySelection" },
            { 16, 0, "MoveUpByPageAndModifyCaret" },
            { 17, 0, "MoveDownByPageAndModifyCaret" },
            { 16, kShift, "MovePageUpAndModifySelection" },
            { 17, kShift, "MovePageDownAndModifySelection" },
            { 32, kOption, "InsertNonBreakingSpace" },
            { 32, kOption | kShift, "InsertNonBreakingSpace" },
            { 6, kOption, "DeleteWordForward" },
            { 8, kOption, "DeleteWordBackward" },
            { 1, kOption, "MoveWordLeft" },
            { 1, kOption | kShift, "MoveWordLeftAndModifySelection" },
            { 2, kOption, "MoveWordRight" },
            { 2, kOption | kShift, "MoveWordRightAndModifySelection" },
            { 1, kCommand, "MoveToBeginningOfLine" },
            { 1, kCommand | kShift, "MoveToBeginningOfLineAndModifySelection" },
            { 2, kCommand, "MoveToEndOfLine" },
            { 2, kCommand | kShift, "MoveToEndOfLineAndModifySelection" },
            { 1, kControl, "MoveToBeginningOfLine" },
            { 1, kControl | kShift, "MoveToBeginningOfLineAndModifySelection" },
            { 2, kControl, "MoveToEndOfLine" },
            { 2, kControl | kShift, "MoveToEndOfLineAndModifySelection" },
            { 14, kOption, "MoveBackwardAndToBeginningOfParagraph" },
            { 14, kOption | kShift, "MoveToBeginningOfParagraphAndModifySelection" },
            { 15, kOption, "MoveForwardAndToEndOfParagraph" },
            { 15, kOption | kShift, "MoveToEndOfParagraphAndModifySelection" },
            { 14, kCommand, "MoveToBeginningOfDocument" },
            { 14, kCommand | kShift, "MoveToBeginningOfDocumentAndModifySelection" },
            { 15, kCommand, "MoveToEndOfDocument" },
            { 15, kCommand | kShift, "MoveToEndOfDocumentAndModifySelection" },
            { 3, 0, "MoveToBeginningOfDocument" },
            { 3, kShift, "MoveToBeginningOfDocumentAndModifySelection" },
            { 4, 0, "MoveToEndOfDocument" },
            { 4, kShift, "MoveToEndOfDocumentAndModifySelection" },
        };
        return list;
    }
};

bool RichEdit::insertToggled() { return g_insertToggled; }

bool RichEdit::commandEnabled(const char* name)
{
    const KeyCommands::Command* c = name ? KeyCommands::find(name) : nullptr;
    return c && KeyCommands::enabled(*this, c->enabled);
}

int32_t RichEdit::runCommand(const char* name)
{
    const KeyCommands::Command* c = name ? KeyCommands::find(name) : nullptr;
    // The test is made here as well, so a caller need not ask commandEnabled first.
    if (!c || !KeyCommands::enabled(*this, c->enabled))
        return 0;
    return c->perform(*this);
}

int32_t RichEdit::handleKey(const KeyPress& key)
{
    // For a password field the native controller hears of the key before it is looked up, whether
    // or not a command follows.
    if ((flags & kPassword) && m_host && m_host->hasNativeController())
        m_host->nativePasswordKey(key.special);
    if (key.special) {
        int32_t mask = (key.control ? kControl : 0) | (key.option ? kOption : 0) | (key.shift ? kShift : 0)
            | (key.command ? kCommand : 0);
        for (const KeyCommands::Binding& b : KeyCommands::bindings()) {
            if (b.key == key.key && b.mask == mask)
                return runCommand(b.name);
        }
        return 0;
    }
    if (key.command || !editable())
        return 0;
    // The view scrolls to the caret even if typeChar refused the character; only the result tells
    // the two cases apart.
    bool typed = typeChar(key.ch);
    scrollToCaret();
    return typed ? 1 : 0;
}

// ---- Moves ----

int32_t RichEdit::wordStartBefore(int32_t pos) const
{
    int32_t i = std::clamp(pos, 0, m_textLength);
    EChar c;
    // A stretch of spaces and hyphens is crossed whole, but any other boundary character ends the
    // walk as soon as it has been passed.
    while (i > 0 && isWordBoundary(i - 1)) {
        getChar(i - 1, c);
        --i;
        if (!isSpaceOrHyphen(c.ch))
            break;
    }
    return wordStartAt(i);
}

int32_t RichEdit::wordEndAfter(int32_t pos) const
{
    int32_t i = std::clamp(pos, 0, m_textLength);
    EChar c;
    // Going right, a boundary character other than a space or hyphen is not passed: the walk stops
    // in front of it and wordEndAt goes on from there.
    while (i < m_textLength && isWordBoundary(i) && getChar(i, c) && isSpaceOrHyphen(c.ch))
        ++i;
    return wordEndAt(i);
}

void RichEdit::moveHorizontal(bool right, bool word, bool extend)
{
    if (!selectable())
        return;
    extend = KeyCommands::extending(*this, extend);
    int32_t anchor = m_selectionStart;
    int32_t caret = m_selectionEnd;
    if (word) {
        if (right) {
            caret = wordEndAfter(caret);
            EChar c;
            while (caret < m_textLength && getChar(caret, c) && skippedAfterWord(c.ch))
                ++caret;
        } else {
            caret = wordStartBefore(caret);
        }
    } else if (anchor == caret || extend) {
        caret = std::clamp(caret + (right ? 1 : -1), 0, m_textLength);
    } else {
        // A plain move with text selected takes no step but collapses to the edge on its side:
        // with 3 to 8 selected, right gives 8 and left gives 3.
        caret = right ? std::max(anchor, caret) : std::min(anchor, caret);
    }
    caret = stepOverPair(caret, right);
    if (!extend)
        anchor = caret;
    setSelection(anchor, caret);
}

int32_t RichEdit::nearestColumn(int32_t lineIndex, double x)
{
    const ELine* l = line(lineIndex);
    // The terminator is not a column to land behind, so the last choice is the position in front
    // of it.
    int32_t limit = l->count() - (l->endsParagraph() ? 1 : 0);
    // The first column whose x is not left of the target.
    int32_t lo = 0, hi = limit;
    // The halving relies on charX not decreasing from one column to the next.
    while (lo < hi) {
        int32_t mid = (lo + hi) / 2;
        if (charX(lineIndex, mid, nullptr, false) < x)
            lo = mid + 1;
        else
            hi = mid;
    }
    double at = charX(lineIndex, lo, nullptr, false);
    if (at != x && lo > 0) {
        double before = charX(lineIndex, lo - 1, nullptr, false);
        // The nearer column wins and a tie goes right: between 100 and 200, an x of 140 gives the
        // left one, as 60 is more than 50, and 150 the right one. Past the last column at - x is
        // negative, so the caret stays there.
        if (at - x > (at - before) / 2)
            --lo;
    }
    return lo;
}

// Without a line above or below, the caret stays where it is, but a plain move still collapses the
// selection to it.
void RichEdit::moveVertical(bool down, bool extend)
{
    if (!selectable())
        return;
    extend = KeyCommands::extending(*this, extend);
    DeviceScope scope(m_device);
    int32_t l, o;
    locateChar(m_selectionEnd, l, o);
    int32_t target = down ? l + 1 : l - 1;
    int32_t caret = m_selectionEnd;
    if (target >= 0 && target < lineCount()) {
        // The aim is m_caretX and not the caret's present x. The flag has to be up before
        // setSelection is called below.
        m_keepCaretX = true;
        caret = stepOverPair(charIndexOf(target, nearestColumn(target, m_caretX)), down);
    }
    setSelection(extend ? m_selectionStart : caret, caret, false, false, true, true);
}

void RichEdit::movePage(bool down, bool extend)
{
    if (!selectable())
        return;
    extend = KeyCommands::extending(*this, extend);
    DeviceScope scope(m_device);
    int32_t visible = visibleLineCount();
    int32_t maxV = maxScrollV();
    // The view moves by a full page but stays between 0 and maxV. The caret's target below is
    // reckoned without that limit, so the caret can still move when the view cannot.
    m_scrollV = std::max(0, std::min(maxV, m_scrollV + (down ? visible : -visible)));
    int32_t l, o;
    locateChar(m_selectionEnd, l, o);
    int32_t target = l + (down ? visible : -visible);
    int32_t caret;
    if (target < 0)
        caret = 0;
    else if (target >= lineCount())
        caret = m_textLength;
    else
        caret = stepOverPair(charIndexOf(target, o), down);
    setSelection(extend ? m_selectionStart : caret, caret, true);
}

// ---- Deleting ----

void RichEdit::deleteForward()
{
    int32_t a = std::min(m_selectionStart, m_selectionEnd);
    int32_t b = std::max(m_selectionStart, m_selectionEnd);
    if (a != b) {
        deleteSelection(true);
        return;
    }
    if (a >= m_textLength)
        return;
    EChar c, n;
    // A surrogate pair is deleted as one character, or half of it would remain as an invalid unit.
    // The second unit is read only after a high surrogate.
    int32_t count = getChar(a, c) && isHighSurrogate(c.ch) && getChar(a + 1, n) && isLowSurrogate(n.ch) ? 2 : 1;
    deleteRange(a, a + count);
    setSelection(a, a, false, false, true, true);
}

void RichEdit::deleteBackward()
{
    int32_t a = std::min(m_selectionStart, m_selectionEnd);
    int32_t b = std::max(m_selectionStart, m_selectionEnd);
    if (a != b || a == 0) {
        deleteSelection(true);
        return;
    }
    EChar c, p;
    // Here the pair is met from its far end: the low half lies just before the caret, and a >= 2
    // keeps the second read at position 0 or later.
    int32_t start = getChar(a - 1, c) && isLowSurrogate(c.ch) && a >= 2 && getChar(a - 2, p) && isHighSurrogate(p.ch)
        ? a - 2
        : a - 1;
    deleteRange(start, a);
    setSelection(start, start, false, false, true, true);
}

// ---- Clipboard, select all, focus ----

bool RichEdit::canCopy() const { return !(flags & kPassword) && m_selectionStart != m_selectionEnd; }

bool RichEdit::canCut() const { return canCopy() && editable(); }

// Unlike canCut this holds for password fields too: their text can be deleted but not copied.
bool RichEdit::canClear() const { return m_selectionStart != m_selectionEnd && editable(); }

bool RichEdit::canPaste() const { return editable() && m_host && m_host->clipboardHasText(); }

void RichEdit::copy()
{
    if (!canCopy() || !m_host)
        return;
    int32_t a = std::min(m_selectionStart, m_selectionEnd);
    int32_t b = std::max(m_selectionStart, m_selectionEnd);
    // When the host has stored the rich copy, the plain text is not written as well.
    if ((flags & kUseRichTextClipboard) && m_host->hasScriptObject() && m_host->storeRichTextCopy(a, b))
        return;
    m_host->setClipboardText(getTextRange(a, b, "\r"));
}

void RichEdit::cut()
{
    if (!canCut())
        return;
    // The selection must be copied while its text is still there.
    copy();
    deleteSelection(true);
}

void RichEdit::paste()
{
    if (!editable() || !m_host || !m_host->clipboardHasText())
        return;
    std::string text = m_host->clipboardText();
    std::string kept;
    kept.reserve(text.size());
    bool multiline = flags & kMultiline;
    // Working on bytes is enough, as 10 and 13 never occur inside a longer UTF-8 sequence.
    for (size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (!multiline && (ch == '\r' || ch == '\n'))
            continue;
        // From version 13 a lone carriage return becomes a line feed. One followed by a line feed
        // stays, so the pair is not turned into two line feeds.
        if (multiline && m_contentVersion >= 13 && ch == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))
            ch = '\n';
        kept += ch;
    }
    // The script is offered the filtered text first; if the call returns true, nothing is inserted
    // here and the selection is not deleted.
    if (m_host->hasScriptObject() && m_host->dispatchTextInput(kept))
        return;
    Utf16Buffer units = Utf16Buffer::fromUtf8(kept.data(), static_cast<int32_t>(kept.size()));
    // Filtering can leave nothing, for example when a single-line field gets only line breaks; the
    // selection is then deleted all the same.
    if (units.count() > 0)
        insertText(units.data(), units.count(), true, true);
    else
        deleteSelection(true);
    scrollToCaret();
}

void RichEdit::selectAll(bool keepScroll)
{
    if (!selectable())
        return;
    setSelection(0, m_textLength);
    if (!keepScroll)
        setScrollH(0);
    if (m_host && m_host->hasNativeController() && m_host->nativeTouchSelecting())
        m_dragSelecting = true;
}

void RichEdit::setFocus(bool focused)
{
    if (focused)
        reportCaretRect(false);
    else
        onFocusLost();
    // Gaining and losing focus both return the mode to 0, so plain moves stop extending the
    // selection.
    setTextInteractionMode(0);
}

void RichEdit::onFocusLost()
{
    // The selection has to be saved before the collapse to 0 below, or restoreSelection would have
    // only that to bring back.
    if (m_host && m_host->hasScriptObject()) {
        m_savedSelectionStart = m_selectionStart;
        m_savedSelectionEnd = m_selectionEnd;
    }
    if (!alwaysShowSelection)
        setSelection(0, 0, true, false, false);
}

void RichEdit::saveSelection()
{
    m_savedSelectionStart = m_selectionStart;
    m_savedSelectionEnd = m_selectionEnd;
}

void RichEdit::restoreSelection()
{
    // Two negative ends are no usable selection, so the whole text is selected instead.
    if (m_savedSelectionStart < 0 && m_savedSelectionEnd < 0)
        setSelection(0, m_textLength);
    else
        setSelection(m_savedSelectionStart, m_savedSelectionEnd);
}

} // namespace tapestry

namespace tapestry {

// ---- Composition ----

void RichEdit::selectComposition()
{
    // An empty range leaves the selection alone, so the first text of a composition replaces what
    // is selected or goes in at the caret.
    if (m_imeStart < m_imeEnd)
        setSelection(m_imeStart, m_imeEnd, true, false, false);
}

// Each call replaces the text of the previous one. selectionStart and selectionEnd count from the
// start of the composed text and are clamped to its length.
void RichEdit::setComposition(const Utf16Buffer& text, int32_t selectionStart, int32_t selectionEnd)
{
    if (!editable())
        return;
    // The flag is up for the whole replacement, including the selection changes, and a new way out
    // of the method would have to clear it.
    m_imeComposing = true;
    selectComposition();
    if (text.count() > 0)
        insertText(text.data(), text.count(), false, true);
    else
        deleteSelection(false);
    // The range is read back from the caret after the insertion: 3 units with the caret at 10 give
    // 7 to 10.
    m_imeEnd = m_selectionEnd;
    m_imeStart = std::max(m_imeEnd - text.count(), 0);
    setSelection(m_imeStart + std::clamp(selectionStart, 0, text.count()),
        m_imeStart + std::clamp(selectionEnd, 0, text.count()), true, false, false);
    m_imeComposing = false;
}

void RichEdit::commitComposition(const Utf16Buffer& text)
{
    m_imeComposing = true;
    selectComposition();
    if (text.count() > 0)
        insertText(text.data(), text.count(), true, true);
    else
        deleteSelection(false);
    writeVariable();
    // The range is emptied so that the next composition starts at the selection and not over the
    // committed text.
    m_imeStart = m_imeEnd = 0;
    setSelection(m_selectionStart, m_selectionEnd, false, false, false, true);
    m_imeComposing = false;
}

void RichEdit::insertComposedText(const Utf16Buffer& text)
{
    // Without a composition in progress there is nothing to replace, and the call does nothing.
    if (!editable() || m_imeStart >= m_imeEnd)
        return;
    if (m_host && m_host->hasScriptObject()) {
        std::string utf8;
        const std::vector<uint16_t>& u = text.units;
        for (size_t i = 0; i < u.size(); ++i) {
            if (isHighSurrogate(u[i]) && i + 1 < u.size() && isLowSurrogate(u[i + 1])) {
                // A pair is joined into one code point before it is encoded: d83d de00 gives
                // 0x10000 + 0xf400 + 0x200 = 0x1f600. The extra step of i skips the low half.
                appendUtf8(utf8, 0x10000 + ((static_cast<uint32_t>(u[i]) - 0xd800) << 10) + (u[i + 1] - 0xdc00));
                ++i;
            } else {
                appendUtf8(utf8, u[i]);
            }
        }
        // If the script has taken the text, an empty commit removes the composed units, and the
        // change event below is not sent.
        if (m_host->dispatchTextInput(utf8)) {
            commitComposition(Utf16Buffer {});
            return;
        }
    }
    commitComposition(text);
    if (m_host)
        m_host->dispatchChange();
}

} // namespace tapestry
