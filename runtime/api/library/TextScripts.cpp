// The scripted members of the text classes: StyleSheet's two style tables (the raw styles in _css,
// the TextFormats in the native _styles) and its CSS-to-format mapping over the natives of
// StyleSheetObject.h, the constructor of CSMSettings and the constructor of TextFormat.

#include "generated/api/ApiLibrary/AntiAliasType.h"
#include "generated/api/ApiLibrary/AutoCapitalize.h"
#include "generated/api/ApiLibrary/BreakOpportunity.h"
#include "generated/api/ApiLibrary/CFFHinting.h"
#include "generated/api/ApiLibrary/CSMSettings.h"
#include "generated/api/ApiLibrary/CompositionAttributeRange.h"
#include "generated/api/ApiLibrary/DigitCase.h"
#include "generated/api/ApiLibrary/DigitWidth.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/Font.h"
#include "generated/api/ApiLibrary/FontLookup.h"
#include "generated/api/ApiLibrary/FontPosture.h"
#include "generated/api/ApiLibrary/FontStyle.h"
#include "generated/api/ApiLibrary/FontType.h"
#include "generated/api/ApiLibrary/FontWeight.h"
#include "generated/api/ApiLibrary/GridFitType.h"
#include "generated/api/ApiLibrary/Ids/TextFormat.h"
#include "generated/api/ApiLibrary/InteractiveObject.h"
#include "generated/api/ApiLibrary/JustificationStyle.h"
#include "generated/api/ApiLibrary/Kerning.h"
#include "generated/api/ApiLibrary/LigatureLevel.h"
#include "generated/api/ApiLibrary/LineJustification.h"
#include "generated/api/ApiLibrary/Objects/CompositionAttributeRange.h"
#include "generated/api/ApiLibrary/Objects/TextExtent.h"
#include "generated/api/ApiLibrary/Objects/TextLineMetrics.h"
#include "generated/api/ApiLibrary/Objects/TextRun.h"
#include "generated/api/ApiLibrary/RenderingMode.h"
#include "generated/api/ApiLibrary/ReturnKeyLabel.h"
#include "generated/api/ApiLibrary/SoftKeyboardType.h"
#include "generated/api/ApiLibrary/StageTextClearButtonMode.h"
#include "generated/api/ApiLibrary/StyleSheet.h"
#include "generated/api/ApiLibrary/TabAlignment.h"
#include "generated/api/ApiLibrary/TextBaseline.h"
#include "generated/api/ApiLibrary/TextColorType.h"
#include "generated/api/ApiLibrary/TextDisplayMode.h"
#include "generated/api/ApiLibrary/TextExtent.h"
#include "generated/api/ApiLibrary/TextField.h"
#include "generated/api/ApiLibrary/TextFieldAutoSize.h"
#include "generated/api/ApiLibrary/TextFieldType.h"
#include "generated/api/ApiLibrary/TextFormat.h"
#include "generated/api/ApiLibrary/TextFormatAlign.h"
#include "generated/api/ApiLibrary/TextFormatDisplay.h"
#include "generated/api/ApiLibrary/TextInteractionMode.h"
#include "generated/api/ApiLibrary/TextLineCreationResult.h"
#include "generated/api/ApiLibrary/TextLineMetrics.h"
#include "generated/api/ApiLibrary/TextLineValidity.h"
#include "generated/api/ApiLibrary/TextRotation.h"
#include "generated/api/ApiLibrary/TextRun.h"
#include "generated/api/ApiLibrary/TextSnapshot.h"
#include "generated/api/ApiLibrary/TypographicCase.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/natives/StyleSheetObject.h"
#include "runtime/api/natives/TextFieldObject.h"
#include "runtime/api/natives/TextFormatObject.h"
#include "runtime/api/natives/TextRendererClass.h"
#include "runtime/api/natives/TextSnapshotObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/NumberText.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/XMLClass.h"
#include "runtime/vm/builtins/XMLListObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/builtins/xml/XmlSerializer.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace mvmplus::api::compiled {

namespace {

// Makes an empty instance of the built-in Object class. Both style tables start this way, and so
// does each copy that StyleSheet__copy hands out.
Atom newPlainObject(Toplevel* toplevel)
{
    ClassClosure* objectClass = toplevel->builtinClass(kClassObject);
    // The class itself sits in argv[0] as the receiver and is not counted, so an argument count of
    // 0 still goes with an array of one entry. The other construct and call sites here follow the
    // same layout.
    Atom argv[1] = { objectClass->toAtom() };
    return objectClass->construct(0, argv);
}

// The raw styles' table is a counted reference of the sheet (released when the sheet goes).
void storeCss(tapestry::StyleSheetObject* self, Atom table)
{
    // The store goes through the collector's write barrier, which needs the owning sheet as well
    // as the slot address. A plain assignment to _css would bypass it, so replace the table only
    // through this helper.
    atomStoreBarrier(self->core()->gc(), self, &self->m_slots._css, table);
}

// The lower-cased style name; a null name is TypeError 1009.
Atom styleKey(tapestry::StyleSheetObject* self, String* name)
{
    // The check has to come before toLowerCase, which would otherwise be called on a null pointer.
    if (!name)
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
    // getStyle and setStyle both build their keys here, so "Heading" and "HEADING" reach the same
    // entry.
    return stringAtom(self->core()->internString(name->toLowerCase()));
}

// The value read as text equals the word: the string itself, or the string form of an object
// (abstract equality with a string converts the object to a primitive first).
bool equalsWord(MvmCore* core, Atom value, const char* word)
{
    // Numbers and booleans never match, whatever their text form would be: a boolean true is not
    // the word "true". A missing property, read as undefined, does not match either.
    if (!atomIsString(value) && !atomIsObject(value))
        return false;
    return atomToString(core, value)->equalsLatin1(word);
}

// Reads the value as an integer by way of its text, even when it is already a number. The result
// is a double, so callers can receive NaN for text with no number in it.
double parseIntOf(MvmCore* core, Atom value)
{
    Utf16StringBuffer text(atomToString(core, value));
    return parseIntegerText<char16_t>(text.data(), text.length(), 0, false);
}

double parseFloatOf(MvmCore* core, Atom value)
{
    Utf16StringBuffer text(atomToString(core, value));
    // The variable is left unset here because it is read only when parseDecimal reports success;
    // text that does not parse gives NaN instead.
    double out;
    return parseDecimal<char16_t>(text.data(), text.length(), out, false) ? out
                                                                          : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

// Gives the sheet two separate empty tables. The other methods turn _css into an object pointer
// without checking it, so it must hold an object from construction onwards; clear keeps this true
// by storing a new object rather than null.
void StyleSheet_constructor(tapestry::StyleSheetObject* self, MethodEnv* env)
{
    storeCss(self, newPlainObject(self->toplevel()));
    EventDispatcher_constructor(self, nullptr, env);
    native::StyleSheet__styles_set(self, newPlainObject(self->toplevel()));
}

// A copy of the raw style under the lower-cased name, or null.
Atom StyleSheet_getStyle(tapestry::StyleSheetObject* self, String* styleName, MethodEnv* env)
{
    Atom key = styleKey(self, styleName);
    Atom stored = atomObject(self->m_slots._css)->getAtomProperty(key);
    // An unknown name gives null, while a name whose stored style is null gives an empty object,
    // because StyleSheet__copy turns null into one. After setStyle("a", 5) the table holds null
    // under "a", and getStyle("a") returns an empty object.
    if (atomIsUndefined(stored))
        return nullObjectAtom;
    // The caller gets a copy, so adding or changing properties on it does not alter the sheet. A
    // change takes effect only when it is passed back through setStyle.
    return StyleSheet__copy(self, stored, env);
}

// Stores a copy of the style, derives its format and then tells the native side. A null style is
// stored as an empty object and still gets a format; undefined or a non-object is stored as null
// and gets a null format. In neither case is the name removed from the tables.
void StyleSheet_setStyle(tapestry::StyleSheetObject* self, String* styleName, Atom styleObject, MethodEnv* env)
{
    Atom key = styleKey(self, styleName);
    atomObject(self->m_slots._css)->setAtomProperty(key, StyleSheet__copy(self, styleObject, env));
    // doTransform reads the style back from _css by its key, so the copy must already be stored.
    // The key is passed rather than styleName so that both tables use the same lower-cased name.
    StyleSheet_doTransform(self, atomToString(self->core(), key), env);
    // The update comes last, when the raw table and the format table agree again.
    native::StyleSheet__update(self);
}

void StyleSheet_clear(tapestry::StyleSheetObject* self, MethodEnv*)
{
    // Both tables are replaced together by new empty objects, and the native side is told only
    // after both are empty. Resetting one alone would leave formats without raw styles, or the
    // reverse.
    storeCss(self, newPlainObject(self->toplevel()));
    native::StyleSheet__styles_set(self, newPlainObject(self->toplevel()));
    native::StyleSheet__update(self);
}

// Lists the keys of the raw table, so the names appear as they were stored, not as the caller
// first spelled them. The array is new on each call, and changing it does not affect the sheet.
ArrayObject* StyleSheet_styleNames_get(tapestry::StyleSheetObject* self, MethodEnv*)
{
    ArrayObject* names = ArrayClass::of(self->toplevel())->newArrayWithCapacity(0);
    BaseObject* css = atomObject(self->m_slots._css);
    // Enumeration starts from index 0, and a returned index of 0 means there are no more names.
    // This is why the loop tests for index > 0 and passes the last index back in.
    for (int32_t index = css->nextNameIndex(0); index > 0; index = css->nextNameIndex(index))
        names->push(css->nextName(index));
    return names;
}

// Merges the parsed rules into the existing tables. A style with the same name is replaced as a
// whole, not property by property, and names absent from the text keep their styles.
void StyleSheet_parseCSS(tapestry::StyleSheetObject* self, String* CSSText, MethodEnv* env)
{
    Atom parsed = native::StyleSheet__parseCSSInternal(self, CSSText);
    // When the parser returns something other than an object, neither table is touched, but the
    // update at the end still runs.
    if (atomIsObject(parsed)) {
        BaseObject* result = atomObject(parsed);
        BaseObject* css = atomObject(self->m_slots._css);
        for (int32_t index = result->nextNameIndex(0); index > 0; index = result->nextNameIndex(index)) {
            // Names are used as the parser returned them, without styleKey. getStyle looks up
            // lower-cased names, so finding these entries depends on the parser supplying them in
            // lower case.
            Atom name = stringAtom(atomToString(self->core(), result->nextName(index)));
            // The copy is stored before doTransform runs, because doTransform takes its input from
            // _css and not from the parser's result.
            css->setAtomProperty(name, StyleSheet__copy(self, result->getAtomProperty(name), env));
            StyleSheet_doTransform(self, atomToString(self->core(), name), env);
        }
    }
    native::StyleSheet__update(self);
}

// The format of a style, its CSS properties mapped in a fixed order through the format's setters.
tapestry::TextFormatObject* StyleSheet_transform(tapestry::StyleSheetObject* self, Atom style, MethodEnv*)
{
    // No style gives no format, which doTransform records as a null entry. An empty style object
    // passes this test and gets a real format.
    if (atomIsNullOrUndefined(style) || atomIsNull(style))
        return nullptr;
    Toplevel* toplevel = self->toplevel();
    MvmCore* core = self->core();
    ClassClosure* formatClass = dynamic_cast<tapestry::PlayerToplevel*>(toplevel)->apiClass(ClassNumber::TextFormat);
    Atom argv[1] = { formatClass->toAtom() };
    Atom format = formatClass->construct(0, argv);
    // These helpers go through public property lookup, so the style may be any object with the
    // right property names, and each value written to the format passes through its own setter.
    auto read = [&](const char* name) { return toplevel->getPublicProperty(style, name); };
    auto set = [&](const char* name, Atom value) { toplevel->setPublicProperty(format, name, value); };
    auto asString = [&](Atom value) { return stringAtom(atomToString(core, value)); };
    Atom value = read("textAlign");
    // The truth test used for most properties skips missing values, empty strings and the number
    // 0. The string "0" is true, so a marginLeft of "0" is written as a zero margin while a
    // numeric 0 is skipped.
    if (atomToBoolean(value))
        set("align", asString(value));
    value = read("fontSize");
    if (atomToBoolean(value)) {
        double size = parseIntOf(core, value);
        // Only positive sizes are written. "0" passes the truth test but stops here, and so does
        // text that parses to NaN, since any comparison with NaN is false.
        if (size > 0)
            set("size", numberAtom(core, size));
    }
    value = read("textDecoration");
    // Only the two known words have an effect. Any other value, or none, leaves underline as the
    // new format has it; fontWeight and fontStyle work the same way.
    if (equalsWord(core, value, "none"))
        set("underline", falseAtom);
    else if (equalsWord(core, value, "underline"))
        set("underline", trueAtom);
    // The names differ between the two sides: the style says marginLeft where the format says
    // leftMargin. Each pair is source first, destination second.
    for (auto [from, to] :
        { std::pair { "marginLeft", "leftMargin" }, { "marginRight", "rightMargin" }, { "leading", "leading" } }) {
        value = read(from);
        if (atomToBoolean(value))
            set(to, numberAtom(core, parseIntOf(core, value)));
    }
    value = read("kerning");
    // Unlike the other properties, kerning is always written. The last branch takes everything
    // that is not one of the two words, including a missing value, and writes whatever number its
    // text parses to.
    if (equalsWord(core, value, "true"))
        set("kerning", intAtom(core, 1));
    else if (equalsWord(core, value, "false"))
        set("kerning", intAtom(core, 0));
    else
        set("kerning", numberAtom(core, parseIntOf(core, value)));
    value = read("letterSpacing");
    // Letter spacing is parsed as a decimal, so a fraction such as "0.5" is kept, where the
    // integer parse used for margins and indent would drop it.
    if (atomToBoolean(value))
        set("letterSpacing", numberAtom(core, parseFloatOf(core, value)));
    value = read("fontFamily");
    // The CSS font list goes through the native parser first, and the format receives the string
    // it returns, not the raw CSS text.
    if (atomToBoolean(value))
        set("font", stringAtom(native::StyleSheet__parseCSSFontFamily(self, atomToString(core, value))));
    value = read("display");
    if (atomToBoolean(value))
        set("display", asString(value));
    value = read("fontWeight");
    if (equalsWord(core, value, "bold"))
        set("bold", trueAtom);
    else if (equalsWord(core, value, "normal"))
        set("bold", falseAtom);
    value = read("fontStyle");
    if (equalsWord(core, value, "italic"))
        set("italic", trueAtom);
    else if (equalsWord(core, value, "normal"))
        set("italic", falseAtom);
    value = read("textIndent");
    if (atomToBoolean(value))
        set("indent", numberAtom(core, parseIntOf(core, value)));
    value = read("color");
    // Black written as text, such as "#000000", is a non-empty string and passes the truth test. A
    // numeric 0 does not, and the format's color is then left alone.
    if (atomToBoolean(value))
        set("color", numberAtom(core, native::StyleSheet__parseColor(self, atomToString(core, value))));
    return dynamic_cast<tapestry::TextFormatObject*>(atomObject(format));
}

// Derives the format for one entry of _css and stores it under the same name in the native styles
// table. The name must already be in the form used as a key, since it is not lower-cased here. A
// missing or null raw style stores null, which replaces any earlier format.
void StyleSheet_doTransform(tapestry::StyleSheetObject* self, String* n, MethodEnv* env)
{
    Atom name = stringAtom(n);
    Atom raw = atomObject(self->m_slots._css)->getAtomProperty(name);
    tapestry::TextFormatObject* format = StyleSheet_transform(self, raw, env);
    Atom styles = native::StyleSheet__styles_get(self);
    if (atomIsObject(styles))
        atomObject(styles)->setAtomProperty(name, format ? format->toAtom() : nullObjectAtom);
}

// A plain object with the enumerable properties of an object (null included, which copies to an
// empty object); null for any other type.
Atom StyleSheet__copy(tapestry::StyleSheetObject* self, Atom o, MethodEnv*)
{
    // Undefined is rejected first and null is let through. The typeof test then drops values such
    // as functions and XML, whose type names are "function" and "xml"; arrays are "object" and are
    // copied to a plain object under their index names.
    if (atomIsUndefined(o) || (!atomIsNull(o) && !(atomIsObject(o) && self->core()->typeOf(o)->equalsLatin1("object"))))
        return nullObjectAtom;
    Atom copy = newPlainObject(self->toplevel());
    if (atomIsNull(o))
        return copy;
    BaseObject* source = atomObject(o);
    BaseObject* target = atomObject(copy);
    // The copy is one level deep: a value that is itself an object is shared between source and
    // copy. Names are turned into strings first, so numeric names such as array indexes are read
    // and written as text keys.
    for (int32_t index = source->nextNameIndex(0); index > 0; index = source->nextNameIndex(index)) {
        Atom name = stringAtom(atomToString(self->core(), source->nextName(index)));
        target->setAtomProperty(name, source->getAtomProperty(name));
    }
    return copy;
}

void StyleSheet_classInit(tapestry::StyleSheetClass*, MethodEnv*) { }

// A plain object: the values go to its public slots.
void CSMSettings_constructor(
    BaseObject* self, double fontSize, double insideCutoff, double outsideCutoff, MethodEnv* env)
{
    Toplevel* toplevel = env->toplevel();
    MvmCore* core = env->core();
    toplevel->setPublicProperty(self->toAtom(), "fontSize", numberAtom(core, fontSize));
    toplevel->setPublicProperty(self->toAtom(), "insideCutoff", numberAtom(core, insideCutoff));
    toplevel->setPublicProperty(self->toAtom(), "outsideCutoff", numberAtom(core, outsideCutoff));
}

void CSMSettings_classInit(tapestry::CSMSettingsClass*, MethodEnv*) { }

// Each argument that is not null goes to its setter, in order.
void TextFormat_constructor(tapestry::TextFormatObject* self, String* font, Atom size, Atom color, Atom bold,
    Atom italic, Atom underline, String* url, String* target, String* align, Atom leftMargin, Atom rightMargin,
    Atom indent, Atom leading, MethodEnv*)
{
    // Null stands for "not given" and leaves the property as the native side made it. Undefined is
    // not null, so it does reach the setter. The string arguments are tested as pointers instead,
    // so an empty string counts as given and is passed on.
    auto atom = [](Atom value, void (*set)(tapestry::TextFormatObject*, Atom), tapestry::TextFormatObject* self) {
        if (!atomIsNull(value))
            set(self, value);
    };
    if (font)
        native::TextFormat_font_set(self, font);
    atom(size, native::TextFormat_size_set, self);
    atom(color, native::TextFormat_color_set, self);
    atom(bold, native::TextFormat_bold_set, self);
    atom(italic, native::TextFormat_italic_set, self);
    atom(underline, native::TextFormat_underline_set, self);
    if (url)
        native::TextFormat_url_set(self, url);
    if (target)
        native::TextFormat_target_set(self, target);
    if (align)
        native::TextFormat_align_set(self, align);
    atom(leftMargin, native::TextFormat_leftMargin_set, self);
    atom(rightMargin, native::TextFormat_rightMargin_set, self);
    atom(indent, native::TextFormat_indent_set, self);
    atom(leading, native::TextFormat_leading_set, self);
}

void TextFormat_classInit(tapestry::TextFormatClass*, MethodEnv*) { }

// The native half made the field with its defaults.
void TextField_constructor(tapestry::TextFieldObject* self, MethodEnv* env)
{
    InteractiveObject_constructor(self, env);
}

void TextField_classInit(tapestry::TextFieldClass*, MethodEnv*) { }

// Replaces the empty range at the end of the text.
void TextField_appendText(tapestry::TextFieldObject* self, String* newText, MethodEnv*)
{
    String* text = native::TextField_text_get(self);
    // A null text counts as length 0. Using n for both ends removes nothing: with "abc" in the
    // field, the new text goes in at 3..3.
    int32_t n = text ? text->length() : 0;
    native::TextField_replaceText(self, n, n, newText);
}

// The text from selectionBeginIndex to selectionEndIndex.
String* TextField_selectedText_get(tapestry::TextFieldObject* self, MethodEnv* env)
{
    Utf16StringBuffer text(native::TextField_text_get(self));
    int32_t begin = std::clamp(native::TextField_selectionBeginIndex_get(self), 0, text.length());
    // The end is clamped to at least the begin, so the length below cannot be negative. With five
    // characters, 3..9 becomes 3..5 and gives two characters, while 3..2 becomes 3..3 and gives an
    // empty string.
    int32_t end = std::clamp(native::TextField_selectionEndIndex_get(self), begin, text.length());
    return env->core()->newStringUTF16(text.data() + begin, end - begin);
}

namespace {

// The format properties that travel in rich text, in the order their attributes are written.
constexpr const char* kRichTextFields[] = { "font", "size", "color", "bold", "italic", "underline", "url", "target",
    "align", "leftMargin", "rightMargin", "indent", "leading", "blockIndent", "kerning", "letterSpacing", "display" };

XMLClass* xmlClassOf(Toplevel* toplevel) { return static_cast<XMLClass*>(toplevel->builtinClass(kClassXML)); }

// Builds a name in the public namespace. With attribute set, it refers to an XML attribute instead
// of a child element, so the same helper serves for property, element and attribute names.
Multiname publicName(MvmCore* core, const char* name, bool attribute = false)
{
    return Multiname(core->findPublicNamespace(), core->internStringLatin1(name), attribute);
}

// Element content with its markup characters escaped.
void appendEscaped(std::u16string& out, const char16_t* text, int32_t length)
{
    // One pass over the source characters, so an ampersand that an escape adds is not escaped
    // again: "a<b" becomes "a&lt;b". Quotes are left alone because the result is used only as
    // element content, never inside an attribute value.
    for (int32_t i = 0; i < length; ++i) {
        switch (text[i]) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        default:
            out += text[i];
        }
    }
}

// The text of an element's children (their list's string form) without its first and last
// characters, as String.substring(1, length - 1) cuts it.
std::u16string runTextOf(MvmCore* core, const XmlSettings& settings, const XmlNode* element)
{
    std::vector<const XmlNode*> children;
    for (uint32_t i = 0; i < element->numChildren(); ++i)
        children.push_back(element->childAt(i));
    Utf16StringBuffer text(xmlNodesToString(core, settings, children.data(), static_cast<uint32_t>(children.size())));
    int32_t length = text.length();
    // Both bounds are clamped and then put in order, as substring does. "(hi)" gives 1..3, "hi";
    // "()" gives 1..1, empty; a single character gives 1 and 0, which swap to 0..1 and keep it;
    // empty text gives 0..0.
    int32_t from = std::clamp(1, 0, length);
    int32_t to = std::clamp(length - 1, 0, length);
    if (from > to)
        std::swap(from, to);
    return std::u16string(text.data() + from, static_cast<size_t>(to - from));
}

} // namespace

// The rich-text form of a range: one "textformat" element per run, its set properties as
// attributes and its text wrapped in parentheses, so that spaces at either end survive.
String* TextField_getXMLText(tapestry::TextFieldObject* self, int32_t beginIndex, int32_t endIndex, MethodEnv*)
{
    ArrayObject* runs = native::TextField_getTextRuns(self, beginIndex, endIndex);
    Utf16StringBuffer raw(native::TextField_getRawText(self));
    Toplevel* toplevel = self->toplevel();
    MvmCore* core = self->core();
    XMLClass* xmlClass = xmlClassOf(toplevel);
    XMLObject* root = xmlClass->toXML(stringAtom(core->newStringLatin1("<lumenrichtext version=\"1\"/>")));
    Multiname appendChild = publicName(core, "appendChild");
    // With no run list the loop is skipped, and the result is the bare root element with its
    // version, which insertXMLText still accepts.
    uint32_t count = runs ? runs->getLength() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom run = runs->getUintProperty(i);
        // Run bounds are clamped to the raw text, and the end to at least the begin, so the
        // pointer and length passed to appendEscaped stay inside the buffer.
        int32_t begin = std::clamp(atomToInt32(toplevel->getPublicProperty(run, "beginIndex")), 0, raw.length());
        int32_t end = std::clamp(atomToInt32(toplevel->getPublicProperty(run, "endIndex")), begin, raw.length());
        // The element is first built as text and then parsed by toXML, so the run's characters
        // must be escaped or a "<" in the field would be read as a tag.
        std::u16string markup = u"<textformat>";
        appendEscaped(markup, u"(", 1);
        appendEscaped(markup, raw.data() + begin, end - begin);
        appendEscaped(markup, u")", 1);
        markup += u"</textformat>";
        XMLObject* element
            = xmlClass->toXML(stringAtom(core->newStringUTF16(markup.data(), static_cast<int32_t>(markup.size()))));
        Atom format = toplevel->getPublicProperty(run, "textFormat");
        if (!atomIsNullOrUndefined(format)) {
            for (const char* name : kRichTextFields) {
                Atom value = toplevel->getPublicProperty(format, name);
                // Properties that are null or undefined are left out, so the reader leaves them
                // unset on its new format. Booleans are written as "true" or "false", the form
                // insertXMLText looks for.
                if (!atomIsNullOrUndefined(value))
                    element->put(publicName(core, name, true), stringAtom(atomToString(core, value)));
            }
        }
        // Here argv[0] is the receiver and only the element counts as an argument, hence the count
        // of 1.
        Atom argv[2] = { root->toAtom(), element->toAtom() };
        toplevel->callProperty(root->toAtom(), &appendChild, 1, argv, root->vtable());
    }
    // toXMLString keeps the root tag in every case. The plain string form of an element without
    // child elements is only its text, so an empty range would lose the root and its version.
    return root->toXMLString();
}

String* TextField_copyRichText(tapestry::TextFieldObject* self, MethodEnv* env)
{
    return TextField_getXMLText(
        self, native::TextField_selectionBeginIndex_get(self), native::TextField_selectionEndIndex_get(self), env);
}

// Replaces the range with the runs of a rich-text document, each with its own format; pasting
// keeps within maxChars and leaves the caret after each run.
void TextField_insertXMLText(
    tapestry::TextFieldObject* self, int32_t beginIndex, int32_t endIndex, String* richText, bool pasting, MethodEnv*)
{
    // The two indexes may come in either order; from here on begin is the lower one.
    int32_t begin = std::min(beginIndex, endIndex);
    int32_t end = std::max(beginIndex, endIndex);
    Toplevel* toplevel = self->toplevel();
    MvmCore* core = self->core();
    XMLClass* xmlClass = xmlClassOf(toplevel);
    Atom callArgs[2] = { xmlClass->toAtom(), richText ? stringAtom(richText) : nullObjectAtom };
    // The XML class is called as a function to convert the string, so text that is not well formed
    // throws here, before the field has been changed.
    XMLObject* document = static_cast<XMLObject*>(atomObject(xmlClass->call(1, callArgs)));
    XMLListObject* version = document->get(publicName(core, "version", true));
    // The document must carry exactly one version attribute with the value "1". The check comes
    // before any edit, so a rejected document leaves the field as it was. The name of the root
    // element is not tested.
    if (version->length() != 1 || !version->nodeAt(0)->getValue()->equalsLatin1("1"))
        tapestry::PlayerToplevel::of(self)->throwPlayerError(kClassError, tapestry::kErrorRichTextXmlParse, {});
    XMLListObject* elements = document->descendants(publicName(core, "textformat"));
    // A valid document without runs deletes the range. This path returns before the maxChars and
    // caret handling, which belong to the runs.
    if (elements->length() == 0) {
        native::TextField_replaceText(self, begin, end, core->emptyString());
        return;
    }
    ClassClosure* formatClass = tapestry::PlayerToplevel::of(self)->apiClass(ClassNumber::TextFormat);
    for (uint32_t i = 0; i < elements->length(); ++i) {
        XmlNode* element = elements->nodeAt(i);
        Atom formatArgs[1] = { formatClass->toAtom() };
        Atom format = formatClass->construct(0, formatArgs);
        for (uint32_t a = 0; a < element->numAttributes(); ++a) {
            XmlNode* attribute = element->attributeAt(a);
            String* name = attribute->localName();
            String* value = attribute->getValue();
            // The attribute's local name is used directly as the name of the format property to
            // set, so the names written by getXMLText must match the format's public properties.
            Multiname property(core->findPublicNamespace(), name);
            Atom assigned = stringAtom(value);
            // These three need real booleans, because the string "false" is non-empty and would
            // convert to true. Any value other than "true" counts as false. The other attributes
            // are passed as strings for the setters to convert.
            if (name->equalsLatin1("bold") || name->equalsLatin1("italic") || name->equalsLatin1("underline"))
                assigned = value->equalsLatin1("true") ? trueAtom : falseAtom;
            toplevel->lookupSetProperty(format, &property, assigned, toplevel->toVTable(format));
        }
        std::u16string text = runTextOf(core, xmlClass->settings(), element);
        if (pasting) {
            int32_t maxChars = native::TextField_maxChars_get(self);
            // A maxChars of 0 or less means no limit, and the limit is applied only when pasting.
            if (maxChars > 0) {
                // The room is the limit minus the current length, plus the characters about to be
                // replaced. With maxChars 10, length 8 and 3 selected, 3 + 10 - 8 leaves 5. After
                // five are inserted the length is 10 and the range is empty, so the next run finds
                // 0. It must be worked out again for each run, since the length has changed.
                auto room = static_cast<int32_t>(static_cast<uint32_t>(
                    static_cast<int64_t>(end - begin) + maxChars - native::TextField_length_get(self)));
                if (static_cast<int64_t>(text.size()) > room) {
                    // With no room left the whole insertion ends, not just this run. Runs already
                    // inserted stay, and if this is the first run the original range stays too. An
                    // empty run does not get here, because its size does not exceed a room of 0.
                    if (room < 1)
                        return;
                    text.resize(static_cast<size_t>(room));
                }
            }
        }
        auto length = static_cast<int32_t>(text.size());
        // The text goes in before the format, since the format is applied to the positions the new
        // text now occupies.
        native::TextField_replaceText(self, begin, end, core->newStringUTF16(text.data(), length));
        native::TextField_setTextFormat(
            self, dynamic_cast<tapestry::TextFormatObject*>(atomObject(format)), begin, begin + length);
        int32_t caret = begin + length;
        if (pasting)
            native::TextField_setSelection(self, caret, caret);
        // Only the first run replaces the original range; each later one is inserted at the empty
        // range after its predecessor. Replacing 2..6 with "ab" and "cde" puts the first at 2..4
        // and the second at 4..7.
        begin = end = caret;
    }
}

// Rich text over the selection; false when any Error stops the insertion (what it inserted stays).
bool TextField_pasteRichText(tapestry::TextFieldObject* self, String* richText, MethodEnv* env)
{
    // The null check stands outside the try block, so this error reaches the caller instead of
    // becoming a false result.
    if (!richText)
        self->toplevel()->throwNullArgument("richText");
    MvmCore* core = self->core();
    ExceptionFrame frame(core);
    try {
        TextField_insertXMLText(self, native::TextField_selectionBeginIndex_get(self),
            native::TextField_selectionEndIndex_get(self), richText, true, env);
        // Reached only when the insertion returned normally. That includes a paste cut short by
        // maxChars, so true does not mean that the whole text went in.
        frame.endTryFrame();
    } catch (Exception* thrown) {
        frame.beginCatchFrame();
        // Only catchable script exceptions that are instances of Error become false. Uncatchable
        // ones, and thrown values of other types, pass on to the caller. beginCatchFrame must run
        // before either outcome.
        if (thrown->hasFlag(Exception::kUncatchable)
            || !self->toplevel()->builtinClass(kClassError)->isInstance(thrown->atom()))
            throw;
        return false;
    }
    return true;
}

// Fonts are filled by their natives; the constructor only runs the base's.
void Font_constructor(tapestry::FontObject*, MethodEnv*) { }

void Font_classInit(tapestry::FontClass*, MethodEnv*) { }

// The container's getter makes snapshots; the constructor only runs the base's.

void TextSnapshot_constructor(tapestry::TextSnapshotObject*, MethodEnv*) { }

void TextSnapshot_classInit(tapestry::TextSnapshotClass*, MethodEnv*) { }

// The renderer's settings are static; an instance only runs the base's constructor.
void TextRenderer_constructor(BaseObject*, MethodEnv*) { }

// The value records store their arguments in order.
void TextLineMetrics_constructor(generated::TextLineMetricsObject* self, double x, double width, double height,
    double ascent, double descent, double leading, MethodEnv*)
{
    // All six arguments are doubles, so the compiler will not notice two of them swapped. Keep the
    // parameter order and these assignments in step; the same applies to TextExtent below.
    auto& slots = self->m_slots;
    slots.x = x;
    slots.width = width;
    slots.height = height;
    slots.ascent = ascent;
    slots.descent = descent;
    slots.leading = leading;
}

void TextExtent_constructor(generated::TextExtentObject* self, double width, double height, double textFieldWidth,
    double textFieldHeight, double ascent, double descent, MethodEnv*)
{
    auto& slots = self->m_slots;
    slots.width = width;
    slots.height = height;
    slots.textFieldWidth = textFieldWidth;
    slots.textFieldHeight = textFieldHeight;
    slots.ascent = ascent;
    slots.descent = descent;
}

void TextRun_constructor(generated::TextRunObject* self, int32_t beginIndex, int32_t endIndex,
    tapestry::TextFormatObject* textFormat, MethodEnv*)
{
    self->m_slots.beginIndex = beginIndex;
    self->m_slots.endIndex = endIndex;
    // The format is an object reference and is stored through storeRef, while the two indexes are
    // plain integers and need only an assignment.
    events::storeRef(self->m_slots.textFormat, textFormat);
}

void CompositionAttributeRange_constructor(generated::CompositionAttributeRangeObject* self, int32_t relativeStart,
    int32_t relativeEnd, bool selected, bool converted, MethodEnv*)
{
    self->m_slots.relativeStart = relativeStart;
    self->m_slots.relativeEnd = relativeEnd;
    self->m_slots.selected = selected;
    self->m_slots.converted = converted;
}

// The input-method client interface has no implementation here.
void IIMEClient_classInit(ClassClosure*, MethodEnv*) { }

// The constant classes of the text packages: their constructors only run the base constructor.
void AntiAliasType_constructor(BaseObject*, MethodEnv*) { }
void AutoCapitalize_constructor(BaseObject*, MethodEnv*) { }
void FontStyle_constructor(BaseObject*, MethodEnv*) { }
void FontType_constructor(BaseObject*, MethodEnv*) { }
void GridFitType_constructor(BaseObject*, MethodEnv*) { }
void ReturnKeyLabel_constructor(BaseObject*, MethodEnv*) { }
void SoftKeyboardType_constructor(BaseObject*, MethodEnv*) { }
void StageTextClearButtonMode_constructor(BaseObject*, MethodEnv*) { }
void TextColorType_constructor(BaseObject*, MethodEnv*) { }
void TextDisplayMode_constructor(BaseObject*, MethodEnv*) { }
void TextFieldAutoSize_constructor(BaseObject*, MethodEnv*) { }
void TextFieldType_constructor(BaseObject*, MethodEnv*) { }
void TextFormatAlign_constructor(BaseObject*, MethodEnv*) { }
void TextFormatDisplay_constructor(BaseObject*, MethodEnv*) { }
void TextInteractionMode_constructor(BaseObject*, MethodEnv*) { }
void BreakOpportunity_constructor(BaseObject*, MethodEnv*) { }
void CFFHinting_constructor(BaseObject*, MethodEnv*) { }
void DigitCase_constructor(BaseObject*, MethodEnv*) { }
void DigitWidth_constructor(BaseObject*, MethodEnv*) { }
void FontLookup_constructor(BaseObject*, MethodEnv*) { }
void FontPosture_constructor(BaseObject*, MethodEnv*) { }
void FontWeight_constructor(BaseObject*, MethodEnv*) { }
void JustificationStyle_constructor(BaseObject*, MethodEnv*) { }
void Kerning_constructor(BaseObject*, MethodEnv*) { }
void LigatureLevel_constructor(BaseObject*, MethodEnv*) { }
void LineJustification_constructor(BaseObject*, MethodEnv*) { }
void RenderingMode_constructor(BaseObject*, MethodEnv*) { }
void TabAlignment_constructor(BaseObject*, MethodEnv*) { }
void TextBaseline_constructor(BaseObject*, MethodEnv*) { }
void TextLineCreationResult_constructor(BaseObject*, MethodEnv*) { }
void TextLineValidity_constructor(BaseObject*, MethodEnv*) { }
void TextRotation_constructor(BaseObject*, MethodEnv*) { }
void TypographicCase_constructor(BaseObject*, MethodEnv*) { }

} // namespace mvmplus::api::compiled
