/*
 * Replaces the field's text, from plain text or from HTML. For HTML the tokens are taken one by
 * one: text goes in with the field's current character and paragraph formats, an opening tag saves
 * both on a stack before it changes them, and the matching closing tag puts them back. The field's
 * own formats are thus the working state of the import, and the bottom stack entry returns them to
 * their starting values. Text equal to the present one is skipped unless something forces an
 * import, as a new style sheet does, because styles are applied while the tags are read.
 */
#include "runtime/net/XmlTokenizer.h"
#include "runtime/text/richedit/EDevice.h"
#include "runtime/text/richedit/RichEdit.h"
#include "runtime/text/richedit/TextStyleSheet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <strings.h>

namespace tapestry {

namespace {

// Display of a stack entry: the three of a style, and plain for an entry no style names.
constexpr int32_t kDisplayBlock = 0;
constexpr int32_t kDisplayInline = 1;
constexpr int32_t kDisplayNone = 2;
constexpr int32_t kDisplayPlain = 3;

// Twips a font size may reach unless the running script's flags or the content version lift it.
constexpr int32_t kMaxFontTwips = 2540;
// The running script's compatibility flag that lifts the cap.
constexpr uint32_t kUncappedFontSizeFlag = 0x100;
// The sandbox kinds whose text shows no images: the runtime's and the application's.
constexpr int32_t kRuntimeSandbox = 4;
constexpr int32_t kApplicationSandbox = 5;
// Link addresses keep this many characters up to content version 7.
constexpr size_t kOldUrlLimit = 128;

std::string lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    }
    return text;
}

bool sameText(const std::string& a, const std::string& b, bool lineEndsEqual)
{
    if (!lineEndsEqual)
        return a == b;
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] == 13 ? 10 : a[i], y = b[i] == 13 ? 10 : b[i];
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

// The running state of one HTML import.
class HtmlImport {
public:
    struct Entry {
        std::string tag;
        ECharFormat savedChar;
        EParaFormat savedPara;
        int32_t display = kDisplayBlock;
    };

    explicit HtmlImport(RichEdit& field)
        : f(field)
        , v(field.contentVersion())
    {
    }

    void run(const char* text);

private:
    // Has to run before a handler touches the formats, or the closing tag would bring back the
    // changed ones.
    void push(const char* tag) { stack.push_back({ tag ? tag : "", f.charFormat, f.paraFormat, kDisplayBlock }); }
    void pop()
    {
        if (stack.empty())
            return;
        f.charFormat = stack.back().savedChar;
        f.paraFormat = stack.back().savedPara;
        stack.pop_back();
    }
    bool topIs(const char* tag) const { return !stack.empty() && strcasecmp(stack.back().tag.c_str(), tag) == 0; }
    bool hidden() const { return !stack.empty() && stack.back().display == kDisplayNone; }
    void insert(const std::string& bytes) { f.insertBytes(bytes.c_str(), static_cast<int32_t>(bytes.size()), false); }
    void insertUnit(uint16_t unit)
    {
        if (!hidden())
            f.insertText(&unit, 1, false, true);
    }
    void lineEnd()
    {
        // From version 7 a field without kMultiline gets no line ends from here.
        if (v < 7 || (f.flags & RichEdit::kMultiline))
            insertUnit(10);
    }
    bool textEndsParagraph() const
    {
        EChar last;
        return f.getChar(f.textLength() - 1, last) && (last.ch == 10 || last.ch == 13);
    }
    bool applyStyle(const std::string& name, bool isTag);
    void applyClass(const XmlToken& token)
    {
        if (const char* cls = token.attribute("class"))
            applyStyle(cls, false);
    }
    // The end of a paragraph: its line end takes the terminator format.
    void endParagraph();
    void openTag(const XmlToken& token, const std::string& name);
    void paragraphTag(const XmlToken& token);
    void anchorTag(const XmlToken& token);
    void textFormatTag(const XmlToken& token);
    void fontTag(const XmlToken& token);
    void imageTag(const XmlToken& token);
    // Whether a font tag's size stops at kMaxFontTwips: the running script's flags decide, content
    // version 12 without a script core.
    bool fontSizeCapped() const
    {
        uint32_t scriptFlags = 0;
        if (f.m_host && f.m_host->scriptCompatibilityFlags(scriptFlags))
            return (scriptFlags & kUncappedFontSizeFlag) == 0;
        return v < 12;
    }

    RichEdit& f;
    int32_t v;
    std::vector<Entry> stack;
    // Character format for the line end of the closing paragraph. It is refreshed when a font or
    // span closes, because by the time the closing p comes, the pop has already brought back the
    // format from before that tag.
    ECharFormat terminatorFormat;
    // Whether a style matched the open p, li or styled tag; if so, the format at its closing tag
    // becomes terminatorFormat.
    bool styledParagraph = false;
    bool inParagraph = false;
    // Cleared by the first text token, even a hidden one, or by the first image.
    bool nothingInserted = true;
};

// Callers push first, because the style's display goes into the top entry. Names are looked up in
// lower case, with a dot before a class: the class Intro is searched as .intro. A false result has
// changed nothing, so a caller can try another name.
bool HtmlImport::applyStyle(const std::string& name, bool isTag)
{
    if (!f.m_styleSheet)
        return false;
    const TextStyle* style = f.m_styleSheet->find(lower((isTag ? "" : ".") + name));
    if (!style)
        return false;
    style->applyCharFormat(f.charFormat, v);
    style->applyParaFormat(f.paraFormat);
    if (!stack.empty())
        stack.back().display = style->display;
    return true;
}

void HtmlImport::fontTag(const XmlToken& token)
{
    push("font");
    if (const char* face = token.attribute("face"))
        f.charFormat.setFace(face);
    if (const char* color = token.attribute("color")) {
        // Only the # form is read, and a # without hex digits leaves the colour as it was. The
        // alpha is set to full: #FF8000 becomes 0xffff8000.
        if (color[0] == '#') {
            char* end = nullptr;
            unsigned long value = std::strtoul(color + 1, &end, 16);
            if (end != color + 1) {
                f.charFormat.color = static_cast<uint32_t>(value & 0xffffff) | 0xff000000;
                f.charFormat.clearMetrics();
            }
        }
    }
    int32_t size = 0;
    if (token.attributeInt("size", size)) {
        // attributeInt gives the number, but a sign in the text makes it relative to the current
        // size: +2 on 240 twips is 40 + 240 = 280, stored as -280, while a plain 2 is 40 twips.
        const char* text = token.attribute("size");
        while (*text == ' ' || *text == '\t')
            ++text;
        int64_t twips = static_cast<int64_t>(size) * 20;
        if (*text == '+' || *text == '-')
            twips += f.charFormat.twips();
        if (fontSizeCapped())
            twips = std::min<int64_t>(twips, kMaxFontTwips);
        // The lower bound applies after the sum: -30 on 240 twips would be -360 and becomes 20.
        // The range also lets the 64-bit value fit the 32-bit size.
        twips = std::clamp<int64_t>(twips, 20, 0x7fffff);
        f.charFormat.size = -static_cast<int32_t>(twips);
        f.charFormat.clearMetrics();
    }
    if (v >= 8) {
        double spacing = 0;
        // Infinity and NaN are refused, since lround has no defined result for them. 1.5 becomes
        // 30 twips, which exportHtml writes as 1.5 again.
        if (token.attributeNumber("letterspacing", spacing) && std::isfinite(spacing)) {
            f.charFormat.letterSpacing
                = static_cast<int32_t>(std::clamp(std::lround(spacing * 20), -0x7fffffL, 0x7fffffL));
            f.charFormat.clearMetrics();
        }
        if (const char* kerning = token.attribute("kerning")) {
            int32_t n = 0;
            bool on = strcasecmp(kerning, "true") == 0 || (token.attributeInt("kerning", n) && n != 0);
            // A value that is neither true nor an integer leaves the flag as it was; 0 turns it
            // off.
            bool known = on || token.attributeInt("kerning", n);
            if (known) {
                f.charFormat.styleFlags = on ? f.charFormat.styleFlags | ECharFormat::kKerning
                                             : f.charFormat.styleFlags & ~ECharFormat::kKerning;
                f.charFormat.clearMetrics();
            }
        }
    }
}

void HtmlImport::imageTag(const XmlToken& token)
{
    const char* src = token.attribute("src");
    const int32_t sandbox = f.m_host ? f.m_host->movieSandboxKind() : -1;
    if (v < 7 || !src || sandbox == kRuntimeSandbox || sandbox == kApplicationSandbox)
        return;
    // Without a collector the placeholder and its tag text go in, but no image is recorded.
    RichEdit::ImageTag* recorded = f.imageTags.append(f.m_selectionEnd, src);
    // Gives the code below one object to fill in either case; the scratch one ends with this call.
    std::optional<RichEdit::ImageTag> scratch;
    if (!recorded)
        scratch.emplace(f.m_selectionEnd, src);
    RichEdit::ImageTag& image = recorded ? *recorded : *scratch;
    image.startsText = nothingInserted;
    // The whole stack is searched, because other tags such as b or font may be open between the
    // link and the image.
    if (std::any_of(stack.begin(), stack.end(), [](const Entry& e) { return strcasecmp(e.tag.c_str(), "a") == 0; })) {
        image.linkUrl = f.charFormat.url;
        image.linkTarget = f.charFormat.target;
    }
    // A source naming a picture or movie file anywhere in it is loaded; any other is a library symbol.
    for (const char* kind : { ".jpg", ".swf", ".JPG", ".SWF", ".png", ".PNG", ".gif", ".GIF" }) {
        if (std::strstr(src, kind))
            image.isImageFile = true;
    }
    // Each value is left without its closing quote, which the next attribute or the final piece
    // supplies. For a.png with width 10 the WIDTH piece first closes the quote after a.png, and
    // the last piece closes the one after 10.
    std::string tag = std::string("<IMG SRC=\"") + src;
    auto number = [&](const char* name, const char* upper, int32_t& out) {
        if (token.attributeInt(name, out))
            tag += std::string("\" ") + upper + "=\"" + std::to_string(out);
    };
    number("width", "WIDTH", image.width);
    number("height", "HEIGHT", image.height);
    if (const char* alt = token.attribute("alt")) {
        image.alt = alt;
        tag += std::string("\" ALT=\"") + alt;
    }
    if (const char* id = token.attribute("id")) {
        image.id = id;
        tag += std::string("\" ID=\"") + id;
    }
    if (const char* align = token.attribute("align")) {
        image.align = std::strcmp(align, "right") == 0 ? 1 : 0;
        tag += std::string("\" ALIGN=\"") + (image.align ? "right" : "left");
    }
    number("vspace", "VSPACE", image.vspace);
    number("hspace", "HSPACE", image.hspace);
    if (const char* check = token.attribute("checkpolicyfile")) {
        image.checkPolicyFile = strcasecmp(check, "true") == 0;
        if (image.checkPolicyFile)
            tag += "\" CHECKPOLICYFILE=\"true";
    }
    tag += "\">";
    push("img");
    // The placeholder alone carries the tag text, so text after the image does not repeat it.
    f.charFormat.imageTag = tag;
    f.charFormat.size = -40;
    f.charFormat.clearMetrics();
    insertUnit(32);
    pop();
    nothingInserted = false;
}

void HtmlImport::endParagraph()
{
    // A styled paragraph ends in the format in force at its closing tag; another keeps the one
    // saved by the last font or span, or the one the import began with.
    if (styledParagraph)
        terminatorFormat = f.charFormat;
    if (inParagraph) {
        f.charFormat = terminatorFormat;
        // The unnamed entry on top makes hidden() false for this line end.
        push(nullptr);
        lineEnd();
        pop();
    }
}

// <p>: a paragraph styled by the p or body style and its class, aligned by its attribute.
void HtmlImport::paragraphTag(const XmlToken& token)
{
    push("p");
    bool styled = applyStyle("p", true) || applyStyle("body", true);
    // applyStyle stands first in the ||, so the class is applied on top even after a tag style
    // matched.
    if (const char* cls = token.attribute("class"))
        styled = applyStyle(cls, false) || styled;
    if (const char* align = token.attribute("align")) {
        static const char* const kAlign[] = { "left", "right", "center", "justify" };
        // A given but unknown word means left; without the attribute the alignment from the style
        // or the surrounding tag stays.
        f.paraFormat.align = 0;
        for (int32_t k = 0; k < 4; ++k) {
            if (strcasecmp(align, kAlign[k]) == 0)
                f.paraFormat.align = k;
        }
    }
    styledParagraph = styled;
    inParagraph = true;
}

// <a>: a link with its styles, address (cut to the old length limit before version 8) and target.
void HtmlImport::anchorTag(const XmlToken& token)
{
    push("a");
    applyStyle("a", true);
    // A class takes the place of the a:link style, while the plain a style is applied in both
    // cases.
    if (token.attribute("class"))
        applyClass(token);
    else
        applyStyle("a:link", true);
    if (const char* href = token.attribute("href")) {
        f.charFormat.url = href;
        if (v <= 7 && f.charFormat.url.size() > kOldUrlLimit)
            f.charFormat.url.resize(kOldUrlLimit);
    }
    if (const char* target = token.attribute("target"))
        f.charFormat.setTarget(target);
}

// <textformat>: the paragraph's margins, indents, leading and tab stops, in pixels.
void HtmlImport::textFormatTag(const XmlToken& token)
{
    push("textformat");
    int32_t n = 0;
    // Multiplied in 64 bits, so a large number is clamped instead of overflowing; 12 pixels give
    // 240.
    auto twips
        = [](int32_t px) { return static_cast<int32_t>(std::clamp<int64_t>(int64_t(px) * 20, -0x7fffff, 0x7fffff)); };
    if (token.attributeInt("leftmargin", n))
        f.paraFormat.leftMargin = twips(n);
    if (token.attributeInt("rightmargin", n))
        f.paraFormat.rightMargin = twips(n);
    if (token.attributeInt("indent", n))
        f.paraFormat.indent = twips(n);
    if (token.attributeInt("blockindent", n))
        f.paraFormat.blockIndent = twips(n);
    if (token.attributeInt("leading", n))
        f.paraFormat.leading = twips(n);
    if (const char* stops = token.attribute("tabstops"))
        f.paraFormat.parseTabStops(stops);
}

void HtmlImport::openTag(const XmlToken& token, const std::string& name)
{
    // The position in this table is the case number in the switch, so a new tag goes at the end.
    // Entries 6 to 8 must also keep the order of kBits, and the closing tags start with the slash
    // that + 1 skips further down.
    static const char* const kTags[] = { "p", "/p", "br", "sbr", "a", "font", "b", "i", "u", "/b", "/i", "/a", "/u",
        "/font", "li", "/li", "textformat", "/textformat", "tab", "img", "span", "/span" };
    int32_t which = -1;
    for (int32_t k = 0; k < static_cast<int32_t>(std::size(kTags)); ++k) {
        if (strcasecmp(name.c_str(), kTags[k]) == 0) {
            which = k;
            break;
        }
    }
    switch (which) {
    case 0: // p
        paragraphTag(token);
        return;
    case 1: // /p
        // The line end goes in before the pop, while the paragraph's own formats still hold.
        endParagraph();
        if (topIs("p"))
            pop();
        styledParagraph = inParagraph = false;
        return;
    case 2: // br
        lineEnd();
        return;
    case 3: // sbr
        insertUnit(13);
        return;
    case 4: // a
        anchorTag(token);
        return;
    case 5:
        fontTag(token);
        return;
    case 6:
    case 7:
    case 8: {
        static const uint32_t kBits[] = { ECharFormat::kBold, ECharFormat::kItalic, ECharFormat::kUnderline };
        push(kTags[which]);
        f.charFormat.styleFlags |= kBits[which - 6];
        f.charFormat.clearMetrics();
        return;
    }
    case 13: // /font
    case 21: // /span
        terminatorFormat = f.charFormat;
        [[fallthrough]];
    case 9:
    case 10:
    case 11:
    case 12:
    case 17:
        // Only the innermost tag can be closed. In the order b, i, /b, /i the /b finds i on top
        // and is ignored, /i is popped, and bold stays until the stack is unwound at the end of
        // run.
        if (topIs(kTags[which] + 1))
            pop();
        return;
    case 14: // li
        // An item starts on a line of its own, unless the text is empty or already ends with a
        // break.
        if (f.textLength() > 0 && !textEndsParagraph())
            lineEnd();
        push("li");
        styledParagraph = applyStyle("li", true);
        if (const char* cls = token.attribute("class"))
            styledParagraph = applyStyle(cls, false) || styledParagraph;
        f.paraFormat.bullet = true;
        return;
    case 15: // /li
        if (styledParagraph)
            terminatorFormat = f.charFormat;
        if (topIs("li")) {
            // Goes in while the bullet is still set, which the pop then takes away.
            lineEnd();
            pop();
        }
        styledParagraph = false;
        return;
    case 16: // textformat
        textFormatTag(token);
        return;
    case 18: // tab
        insertUnit(9);
        return;
    case 19:
        imageTag(token);
        return;
    case 20: // span
        push("span");
        applyClass(token);
        return;
    default:
        break;
    }
    // A closing tag that matches the open one.
    if (name.size() > 1 && name[0] == '/' && !stack.empty()
        && strcasecmp(stack.back().tag.c_str(), name.c_str() + 1) == 0) {
        // The tags that reach this point are not in the table but had a style when they opened;
        // others left no entry.
        int32_t display = stack.back().display;
        if (display == kDisplayInline)
            terminatorFormat = f.charFormat;
        if (display == kDisplayBlock || display == kDisplayNone) {
            // The end of a styled paragraph, whatever ended inside it.
            terminatorFormat = f.charFormat;
            bool show = display != kDisplayNone;
            if (show) {
                ECharFormat saved = f.charFormat;
                f.charFormat = terminatorFormat;
                uint16_t unit = 10;
                // Called directly and not through lineEnd, so the kMultiline test there does not
                // apply to a styled block.
                f.insertText(&unit, 1, false, true);
                f.charFormat = saved;
            }
            styledParagraph = inParagraph = false;
        }
        pop();
        return;
    }
    // Pushed first to give applyStyle an entry for the display. Without a matching style it is
    // popped again at once, so an unknown tag changes nothing and its closing tag finds no entry.
    push(name.c_str());
    if (applyStyle(name, true)) {
        styledParagraph = inParagraph = true;
    } else {
        stack.back().display = kDisplayPlain;
        pop();
    }
}

void HtmlImport::run(const char* text)
{
    // Stays set for the whole token loop; the relayout at the end of this method covers the text
    // put in meanwhile.
    if (v >= 8)
        f.batchInsert = true;
    XmlTokenizer tokenizer;
    tokenizer.setInput(text, v, f.condenseWhite, v == 6 || v == 7);
    tokenizer.setCodePageEntities(f.m_host && f.m_host->usesCodePage());
    // From version 8 a field without a definition keeps the formats it has. Before that the
    // character format starts afresh each time, and of the paragraph format only the alignment
    // does, because initFromEditText fills the paragraph from version 8 on.
    if (f.m_hasDefinition || v < 8) {
        f.initFromEditText(f.charFormat, &f.paraFormat);
        if (v < 8)
            f.paraFormat.align = EParaFormat::kLeft;
    }
    // The bottom entry holds the starting formats, and as no tag matches it, it stays until the
    // final loop.
    push(nullptr);
    terminatorFormat = f.charFormat;
    XmlToken token;
    while (tokenizer.nextToken(token)) {
        if (token.type == XmlToken::kText) {
            nothingInserted = false;
            if (hidden())
                continue;
            std::string bytes = token.text;
            // White space is dropped at the start of the text and after white space already
            // inserted: after "a " the token " b" goes in as "b". For a token of white space alone
            // find_first_not_of returns npos, which erases it whole.
            if (v >= 8 && f.condenseWhite) {
                EChar last;
                bool trim = f.textLength() == 0
                    || (f.getChar(f.textLength() - 1, last)
                        && (last.ch == 9 || last.ch == 10 || last.ch == 13 || last.ch == 32));
                if (trim)
                    bytes.erase(0, bytes.find_first_not_of("\t\n\r "));
            }
            if (!bytes.empty())
                insert(bytes);
        } else if (token.type == XmlToken::kTag && !token.text.empty()) {
            openTag(token, token.text);
        }
    }
    // Unclosed tags end here: the current formats return to those before the text.
    while (!stack.empty())
        pop();
    if (v >= 8) {
        f.batchInsert = false;
        f.relayoutFromLine(0, 0);
        // Images after the last line break are placed below the text.
        f.layoutImages();
    }
}

bool RichEdit::setHtmlText(const char* text, bool asHtml)
{
    if (!text)
        text = "";
    std::unique_ptr<TextFieldHost::Scope> scope = m_host ? m_host->enterImport() : nullptr;
    // asHtml alone is not enough: without kHtml or a style sheet the tags go in as plain text.
    // With a style sheet the text is parsed even if asHtml is false.
    bool html = asHtml ? (flags & kHtml) || m_styleSheet : m_styleSheet != nullptr;
    bool equal = false;
    if (asHtml) {
        // Formats the caret took from the text give way to those from before, unless a bound
        // variable or older content keeps them (then only their link goes).
        if (m_contentVersion < 9 || !m_savedFormatsValid || !m_variableName.empty()) {
            charFormat.url.clear();
            charFormat.setTarget(nullptr);
        } else {
            charFormat = m_savedCharFormat;
            paraFormat = m_savedParaFormat;
            m_savedFormatsValid = false;
        }
        // Reads the old text, so it has to come before the deletion. A plain field gives its text
        // back with CR as line end, so CR and LF count as equal for it.
        equal = sameText(getHtmlText(), text, !((flags & kHtml) || m_styleSheet));
    } else if (m_selectionStart == 0 && m_selectionEnd == 0
        && m_textLength == static_cast<int32_t>(std::strlen(text))) {
        equal = getTextRange(0, m_textLength, "\r") == text;
    }
    // The same text still counts as new when the field now shows at another place or scale.
    const bool moved = m_host && m_host->syncDeviceMatrix();
    if (equal && !moved && !m_firstImportPending)
        return false;

    // Paired with end() below; the early return comes before it, so the two stay balanced.
    m_device->begin(nullptr, nullptr);
    m_firstImportPending = false;
    if (m_styleSheet) {
        m_styledSource = text;
        // The hovered link's saved characters belong to the text that goes.
        m_hoverLink.assign(0, -1, -1);
    }
    if (m_charFormats.size() > 1)
        m_charFormats.resize(1);
    // Kept over the deletion and clamped to the new length at the end: 5 to 9 becomes 5 to 7 in a
    // text of 7.
    int32_t savedStart = m_selectionStart, savedEnd = m_selectionEnd;
    m_selectionStart = 0;
    m_selectionEnd = m_textLength;
    deleteRange(0, m_textLength);
    imageTags.clear();
    // The new text starts at 0, and imageTag records m_selectionEnd as the place of an image.
    m_selectionStart = m_selectionEnd = 0;
    if (!html) {
        importing = true;
        std::string copy = text;
        std::replace(copy.begin(), copy.end(), '\r', '\n');
        insertBytes(copy.c_str(), static_cast<int32_t>(copy.size()), false);
    } else {
        HtmlImport(*this).run(text);
    }
    // Has to wait for the new text, which sets the limits.
    m_scrollV = std::clamp(m_scrollV, 0, maxScrollV());
    m_scrollH = std::clamp(m_scrollH, 0, maxScrollH());
    m_selectionStart = std::clamp(savedStart, 0, m_textLength);
    m_selectionEnd = std::clamp(savedEnd, 0, m_textLength);
    // The kept selection of a field with a script object stays within the new text (both ends
    // negative still mean that none was kept).
    if (m_host && m_host->hasScriptObject()) {
        m_savedSelectionStart = std::min(m_savedSelectionStart, m_textLength);
        m_savedSelectionEnd = std::min(m_savedSelectionEnd, m_textLength);
    }
    importing = false;
    m_device->end();
    return true;
}

void RichEdit::setStyleSheet(const TextStyleSheet* sheet)
{
    // The source is preferred because an export writes no classes for the new sheet to match. It
    // is copied, since m_styledSource is cleared before the import reads it.
    std::string source = m_styledSource.empty() ? exportHtml(0, m_textLength) : m_styledSource;
    m_styleSheet = sheet;
    // setHtmlText fills it again only with a sheet set; without one it stays empty.
    m_styledSource.clear();
    // Keeps setHtmlText from returning early when the text is the same and only the sheet is new.
    m_firstImportPending = true;
    setHtmlText(source.c_str(), true);
}

} // namespace tapestry
