// The older model's text classes that the text engine serves: TextFormat (110) and StyleSheet (113)
// with its CSS readers.

#include "runtime/api/natives/ClassicText.h"

#include "runtime/api/natives/ClassicValueObjects.h"
#include "runtime/api/natives/StyleSheetCss.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/classic/TextFormatData.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/DisplayListManager.h"
#include "runtime/text/NodeTextField.h"
#include "runtime/text/richedit/RichEdit.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace tapestry {

namespace {

constexpr uint8_t kStyleSheetKind = 23;
// Strings the readers make follow the rules of this content version.
constexpr int32_t kReaderStringVersion = 7;

std::string atomText(ClassicPlayer& player, ScriptAtom value)
{
    char* text = scriptAtomToCString(player, value);
    std::string result = text ? text : "";
    tbgc::sysFree(text);
    return result;
}

ScriptAtom readerString(ClassicPlayer& player, const std::string& text)
{
    ScriptAtom made;
    made.setStringFromChars(player, text.c_str(), kReaderStringVersion);
    return made;
}

// The fields of a node's subtree, each after its children, whose style sheet is the object.
void collectStyledFields(SObject* node, const ScriptObject* sheet, std::vector<std::pair<SObject*, RichEdit*>>& out)
{
    for (SObject* child = node->firstChild(); child; child = child->nextSibling())
        collectStyledFields(child, sheet, out);
    NodeTextField* field = node->richEdit();
    RichEdit* engine = field ? field->editEngine() : nullptr;
    auto* holder = engine ? dynamic_cast<const ClassicTextStyleSheet*>(engine->styleSheet()) : nullptr;
    if (holder && holder->sheet() == sheet)
        out.emplace_back(node, engine);
}

void refreshStyledFields(NativeCallInfo* info, ScriptObject* sheet)
{
    auto* node = info->movie ? static_cast<SObject*>(info->movie->getDisplayObject()) : nullptr;
    CorePlayer* player = node ? node->player() : nullptr;
    if (!player)
        return;
    std::vector<std::pair<SObject*, RichEdit*>> fields;
    DisplayListIterator lists(player->displayListManager(), false);
    while (DisplayList* list = lists.next()) {
        if (SObject* root = list->getRoot())
            collectStyledFields(root, sheet, fields);
    }
    for (auto& [field, engine] : fields) {
        engine->setStyleSheet(engine->styleSheet());
        field->invalidate(SObject::kNeedsRedraw);
    }
}

void parseStyles(ClassicPlayer& player, const std::string& text, ScriptAtom& result)
{
    std::optional<std::vector<CssStyle>> styles = parseClassicCssStyles(text, player.contentVersion());
    if (!styles) {
        result.assignNull();
        return;
    }
    ScriptObject* object = ScriptObject::newScriptObject(player, 0);
    result.setObject(object, player);
    for (const CssStyle& style : *styles) {
        ScriptObject* properties = ScriptObject::newScriptObject(player, 0);
        for (const auto& [name, value] : style.properties)
            SetMemberByName(properties, name.c_str(), readerString(player, value), 0);
        SetMemberByName(object, style.selector.c_str(), objectAtom(properties), 0);
    }
}

// ---- TextFormat ----

constexpr uint8_t kTextFormatKind = 18;
constexpr int32_t kGetTextExtent = 43;
// The property names, packed and ended by an empty name; content before version 8 has no kerning or
// letter spacing.
constexpr char kTextFormatNames[] = "font\0size\0color\0url\0target\0bold\0italic\0underline\0align\0"
                                    "leftMargin\0rightMargin\0indent\0leading\0blockIndent\0tabStops\0bullet\0"
                                    "display\0kerning\0letterSpacing\0";
constexpr char kTextFormatNames7[] = "font\0size\0color\0url\0target\0bold\0italic\0underline\0align\0"
                                     "leftMargin\0rightMargin\0indent\0leading\0blockIndent\0tabStops\0bullet\0"
                                     "display\0";

// The property of a getter/setter method: (method - 1) / 2.
enum Property : int32_t {
    kFont,
    kSize,
    kColor,
    kUrl,
    kTarget,
    kBold,
    kItalic,
    kUnderline,
    kAlignProperty,
    kLeftMargin,
    kRightMargin,
    kIndent,
    kLeading,
    kBlockIndent,
    kTabStops,
    kBullet,
    kDisplay,
    kKerning,
    kLetterSpacing,
    kPropertyCount
};

constexpr uint32_t kPropertyBits[kPropertyCount] = { TextFormatData::kFont, TextFormatData::kSize,
    TextFormatData::kColor, TextFormatData::kUrl, TextFormatData::kTarget, TextFormatData::kBold,
    TextFormatData::kItalic, TextFormatData::kUnderline, TextFormatData::kAlign, TextFormatData::kLeftMargin,
    TextFormatData::kRightMargin, TextFormatData::kIndent, TextFormatData::kLeading, TextFormatData::kBlockIndent,
    TextFormatData::kTabStops, TextFormatData::kBullet, 0, TextFormatData::kKerning, TextFormatData::kLetterSpacing };

void releaseTextFormatData(ScriptObject*, void* nativeData) { delete static_cast<TextFormatData*>(nativeData); }

TextFormatData* textFormatOf(ScriptObject* object)
{
    return object && object->kind() == kTextFormatKind ? static_cast<TextFormatData*>(object->auxData().nativeData)
                                                       : nullptr;
}

void convertTextFormatArguments(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    const int32_t method = info->methodIndex;
    auto toText = [&](int32_t i) {
        if (i < info->argc)
            toStringInPlace(player, &info->args[i]);
    };
    auto toNumber = [&](int32_t i) {
        if (i < info->argc)
            toNumberInPlace(player, &info->args[i]);
    };
    switch (method) {
    case 0:
        for (int32_t i : { 0, 6, 7, 8 })
            toText(i);
        for (int32_t i : { 1, 2, 9, 10, 11, 12, 13 })
            toNumber(i);
        break;
    case 2:
    case 8:
    case 10:
    case 18:
        toText(0);
        break;
    case 4:
    case 6:
    case 20:
    case 22:
    case 24:
    case 26:
    case 28:
    case 38:
        toNumber(0);
        break;
    case 30:
        if (info->argc >= 1 && !isUndefinedOrNull(info->args[0]))
            copyNumberArray(player, &info->args[0], -1);
        break;
    case 34:
    case kGetTextExtent:
        toText(0);
        toNumber(1);
        break;
    default:
        break;
    }
}

std::u16string atomUtf16(ClassicPlayer& player, ScriptAtom value)
{
    StringRep16* string = scriptAtomToStringObject(player, value);
    return string ? std::u16string(string->chars(), static_cast<size_t>(string->length())) : std::u16string();
}

// To the nearest integer, ties to even (the rounding mode the player keeps).
int32_t roundedInt(double value)
{
    if (std::isnan(value))
        return 0;
    double rounded = std::nearbyint(value);
    if (rounded >= 2147483647.0)
        return 2147483647;
    if (rounded <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(rounded);
}

// A length setter's value: below version 8 the integer (negative ones 0 when clampNegative); from 8
// the number to the nearest integer (negative ones and NaN 0 when clampNegative).
int32_t lengthValue(ClassicPlayer& player, ScriptAtom value, bool clampNegative)
{
    if (player.contentVersion() < 8) {
        int32_t n = value.toInt(player);
        return clampNegative && n < 0 ? 0 : n;
    }
    double n = scriptAtomToNumber(player, value);
    if (clampNegative && (std::isnan(n) || n < 0))
        return 0;
    return roundedInt(n);
}

void setTabStopsFrom(ClassicPlayer& player, TextFormatData& record, ScriptAtom value)
{
    ScriptObject* array = objectOf(value);
    if (!array)
        return;
    ScriptAtom lengthAtom;
    GetMemberByName(player, array, "length", &lengthAtom);
    int32_t count = lengthAtom.toInt(player);
    if (count <= 0) {
        record.tabStops.clear();
        return;
    }
    std::vector<int32_t> stops;
    for (int32_t i = 0; i < count; ++i) {
        ScriptAtom element;
        GetMemberByName(player, array, std::to_string(i).c_str(), &element);
        stops.push_back(
            player.contentVersion() < 8 ? element.toInt(player) : roundedInt(scriptAtomToNumber(player, element)));
    }
    record.setTabStops(stops.data(), count);
}

void setTextFormatProperty(ClassicPlayer& player, TextFormatData& record, int32_t property, ScriptAtom value)
{
    const uint32_t bit = kPropertyBits[property];
    if (isUndefinedOrNull(value) && property != kAlignProperty && property != kDisplay) {
        record.setMask &= ~bit;
        return;
    }
    switch (property) {
    case kFont:
        record.setFontName(atomUtf16(player, value));
        return;
    case kSize:
        record.size = player.contentVersion() < 8 ? value.toInt(player) : roundedInt(scriptAtomToNumber(player, value));
        break;
    case kColor:
        record.color = static_cast<uint32_t>(value.toInt(player));
        break;
    case kUrl:
        record.url = atomText(player, value);
        break;
    case kTarget:
        record.target = atomText(player, value);
        break;
    case kBold:
        record.bold = scriptAtomToBoolean(player, value);
        break;
    case kItalic:
        record.italic = scriptAtomToBoolean(player, value);
        break;
    case kUnderline:
        record.underline = scriptAtomToBoolean(player, value);
        break;
    case kBullet:
        record.bullet = scriptAtomToBoolean(player, value);
        break;
    case kKerning:
        record.kerning = scriptAtomToBoolean(player, value);
        break;
    case kAlignProperty:
        record.setAlignByName(atomText(player, value).c_str());
        return;
    case kLeftMargin:
        record.leftMargin = lengthValue(player, value, true);
        break;
    case kRightMargin:
        record.rightMargin = lengthValue(player, value, true);
        break;
    case kIndent:
        record.indent = lengthValue(player, value, player.contentVersion() < 8);
        break;
    case kLeading:
        record.leading = lengthValue(player, value, player.contentVersion() < 8);
        break;
    case kBlockIndent:
        record.blockIndent = lengthValue(player, value, player.contentVersion() < 8);
        break;
    case kTabStops:
        setTabStopsFrom(player, record, value);
        return;
    case kDisplay: {
        std::string text = atomText(player, value);
        record.display = text == "inline" ? TextFormatData::kInline
            : text == "none"              ? TextFormatData::kNone
                                          : TextFormatData::kBlock;
        return;
    }
    case kLetterSpacing:
        record.letterSpacing = scriptAtomToNumber(player, value);
        break;
    default:
        return;
    }
    record.setMask |= bit;
}

void getTextFormatProperty(ClassicPlayer& player, const TextFormatData& record, int32_t property, ScriptAtom& out)
{
    if (property == kDisplay) {
        static constexpr const char* kDisplayNames[] = { "block", "inline", "none" };
        if (record.display >= 0 && record.display <= 2)
            out.setStringFromChars(player, kDisplayNames[record.display], player.contentVersion());
        return;
    }
    if (!record.isSet(kPropertyBits[property])) {
        out.assignNull();
        return;
    }
    switch (property) {
    case kFont:
        out.setStringFromChars(player, record.font.c_str(), player.contentVersion());
        break;
    case kUrl:
        out.setStringFromChars(player, record.url.c_str(), player.contentVersion());
        break;
    case kTarget:
        out.setStringFromChars(player, record.target.c_str(), player.contentVersion());
        break;
    case kSize:
        out.setNumber(player, record.size);
        break;
    case kLeftMargin:
        out.setNumber(player, record.leftMargin);
        break;
    case kRightMargin:
        out.setNumber(player, record.rightMargin);
        break;
    case kIndent:
        out.setNumber(player, record.indent);
        break;
    case kLeading:
        out.setNumber(player, record.leading);
        break;
    case kBlockIndent:
        out.setNumber(player, record.blockIndent);
        break;
    case kColor:
        out.setNumber(player, record.color);
        break;
    case kBold:
        out.setBoolean(record.bold);
        break;
    case kItalic:
        out.setBoolean(record.italic);
        break;
    case kUnderline:
        out.setBoolean(record.underline);
        break;
    case kBullet:
        out.setBoolean(record.bullet);
        break;
    case kKerning:
        out.setBoolean(record.kerning);
        break;
    case kAlignProperty:
        if (const char* name = TextFormatData::alignName(record.align))
            out.setStringFromChars(player, name, player.contentVersion());
        break;
    case kTabStops: {
        out.setNewArray(player);
        ScriptObject* array = objectOf(out);
        for (size_t i = 0; array && i < record.tabStops.size(); ++i) {
            ScriptAtom element;
            element.setInt(record.tabStops[i], player);
            array->appendElement(element, 0);
        }
        break;
    }
    case kLetterSpacing:
        out.setNumber(player, record.letterSpacing);
        break;
    default:
        break;
    }
}

// The constructor's arguments in order: the property each sets.
constexpr int32_t kConstructorProperties[] = { kFont, kSize, kColor, kBold, kItalic, kUnderline, kUrl, kTarget,
    kAlignProperty, kLeftMargin, kRightMargin, kIndent, kLeading, kLetterSpacing, kKerning };

void constructTextFormat(NativeCallInfo* info, ScriptObject* self)
{
    ClassicPlayer& player = *info->player;
    if (!info->isConstruct || !isPlainObject(self))
        return;
    initTextFormatObject(self, player);
    auto* record = new TextFormatData();
    const int32_t count = std::min<int32_t>(info->argc, 15);
    for (int32_t i = 0; i < count; ++i) {
        ScriptAtom value = info->args[i];
        if (isUndefinedOrNull(value))
            continue;
        int32_t property = kConstructorProperties[i];
        // The constructor keeps sizes, colours and lengths as integers as given.
        switch (property) {
        case kSize:
            record->size = value.toInt(player);
            record->setMask |= TextFormatData::kSize;
            break;
        case kLeftMargin:
        case kRightMargin:
        case kIndent:
        case kLeading: {
            int32_t n = value.toInt(player);
            (property == kLeftMargin           ? record->leftMargin
                    : property == kRightMargin ? record->rightMargin
                    : property == kIndent      ? record->indent
                                               : record->leading)
                = n;
            record->setMask |= kPropertyBits[property];
            break;
        }
        default:
            setTextFormatProperty(player, *record, property, value);
            break;
        }
    }
    self->setNativeData(record);
    self->setNativeDataRelease(&releaseTextFormatData);
    player.reportGetterValues(self);
}

// The measures of the text; only the empty text is measured here (every measure 0).
void getTextExtent(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    if (info->argc < 1 || isUndefinedOrNull(info->args[0]))
        return;
    if (!atomText(player, info->args[0]).empty())
        return;
    const int32_t version = player.contentVersion();
    ScriptObject* result = ScriptObject::newScriptObject(player, 0);
    info->result.setObject(result, player);
    ScriptAtom zero;
    zero.setInt(0, player);
    const char* names7[] = { "width", "height", "textFieldWidth", "textFieldHeight", "ascent", "descent" };
    for (int32_t i = 0; i < (version >= 7 ? 6 : 2); ++i)
        SetMemberByName(result, names7[i], zero, 0);
}

} // namespace

void initTextFormatObject(ScriptObject* object, ClassicPlayer& player)
{
    object->setKind(kTextFormatKind);
    installNativeProperties(
        object, player.contentVersion() >= 8 ? kTextFormatNames : kTextFormatNames7, &textFormatClassRoutine, 1);
    addNativeFunction(player, object, "getTextExtent", &textFormatClassRoutine, kGetTextExtent);
}

void textFormatClassRoutine(NativeCallInfo* info)
{
    convertTextFormatArguments(info);
    ScriptObject* self = objectOf(info->thisAtom);
    if (!self)
        return;
    const int32_t method = info->methodIndex;
    if (method == 0) {
        constructTextFormat(info, self);
        return;
    }
    TextFormatData* record = textFormatOf(self);
    if (!record)
        return;
    if (method == kGetTextExtent) {
        getTextExtent(info);
        return;
    }
    const int32_t property = (method - 1) / 2;
    if (method < 1 || property >= kPropertyCount)
        return;
    if (method % 2 == 1) {
        getTextFormatProperty(*info->player, *record, property, info->result);
        return;
    }
    if (info->argc >= 1)
        setTextFormatProperty(*info->player, *record, property, info->args[0]);
}

void styleSheetClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    const int32_t method = info->methodIndex;
    if (method >= 101 && method <= 103 && info->argc >= 1 && objectOf(info->args[0]))
        coerceScriptAtomToString(player, info->args[0]);
    ScriptObject* self = scriptAtomToObject(player, info->thisAtom);
    if (!self)
        return;
    switch (method) {
    case 0:
        if (info->isConstruct && isPlainObject(self)) {
            self->setKind(kStyleSheetKind);
            player.reportGetterValues(self);
        }
        return;
    case 100:
        refreshStyledFields(info, self);
        return;
    case 101:
    case 102:
    case 103:
        break;
    default:
        return;
    }
    if (info->argc < 1) {
        info->result.assignNull();
        return;
    }
    std::string text = atomText(player, info->args[0]);
    if (method == 101) {
        parseStyles(player, text, info->result);
    } else if (method == 102) {
        info->result.setStringFromChars(
            player, parseCssFontFamily(text).value_or(std::string()).c_str(), kReaderStringVersion);
    } else if (std::optional<uint32_t> color = parseCssHexColor(text)) {
        info->result.setNumber(player, *color);
    } else {
        info->result.assignNull();
    }
}

} // namespace tapestry
