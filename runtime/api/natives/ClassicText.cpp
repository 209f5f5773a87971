// The older model's text classes that the text engine serves: TextFormat (110) and StyleSheet (113)
// with its CSS readers.

#include "runtime/api/natives/ClassicText.h"

#include "runtime/api/natives/ClassicMovieClip.h"
#include "runtime/api/natives/ClassicValueObjects.h"
#include "runtime/api/natives/StyleSheetCss.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/classic/TextFormatData.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/FontTables.h"
#include "runtime/movie/PlaceRecord.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ShellServices.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/DisplayListManager.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/text/NodeTextField.h"
#include "runtime/text/TextRenderSettings.h"
#include "runtime/text/antialias/CSMTables.h"
#include "runtime/text/antialias/LegacyTextRenderer.h"
#include "runtime/text/richedit/RichEdit.h"
#include "runtime/text/richedit/TextFormatEngine.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tapestry {

namespace {

// Marks an object as a constructed StyleSheet; ClassicTextStyleSheet::find finds no style in an
// object of another kind.
constexpr uint8_t kStyleSheetKind = 23;
// Strings the readers make follow the rules of this content version.
constexpr int32_t kReaderStringVersion = 7;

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
    // The cast gives null for a style sheet of another class, so the match is by the identity of
    // the script object behind a ClassicTextStyleSheet, not by its contents.
    auto* holder = engine ? dynamic_cast<const ClassicTextStyleSheet*>(engine->styleSheet()) : nullptr;
    if (holder && holder->sheet() == sheet)
        out.emplace_back(node, engine);
}

// Gathers the fields of all the player's display lists first and touches them afterwards, so
// applying a sheet cannot disturb the walk through the trees. The player is reached through the
// calling movie; without one nothing is refreshed.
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
        // Hands the engine the sheet it already has, so that the field takes up the sheet's
        // present styles.
        engine->setStyleSheet(engine->styleSheet());
        field->invalidate(SObject::kNeedsRedraw);
    }
}

// Builds an object with one member for a selector, whose value is again an object holding the
// properties as strings. Text the parser rejects gives null, while text with no styles gives an
// empty object.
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
// Lies past the numbers of the 19 properties, which take 1 to 38, so it can never be taken for a
// getter or setter.
constexpr int32_t kGetTextExtent = 43;
// The property names, packed and ended by an empty name; content before version 8 has no kerning or
// letter spacing.
constexpr char kTextFormatNames[] = "font\0size\0color\0url\0target\0bold\0italic\0underline\0align\0"
                                    "leftMargin\0rightMargin\0indent\0leading\0blockIndent\0tabStops\0bullet\0"
                                    "display\0kerning\0letterSpacing\0";
// Both lists keep the order of Property, because a name's position fixes its methods: "size", at
// position 1, is read by 3 and set by 4. A new name may only go at the end, with a matching entry
// in Property and kPropertyBits.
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

// Indexed by Property. Display has no bit: it always has a value, and both its getter and its
// setter finish before the bit is used.
constexpr uint32_t kPropertyBits[kPropertyCount] = { TextFormatData::kFont, TextFormatData::kSize,
    TextFormatData::kColor, TextFormatData::kUrl, TextFormatData::kTarget, TextFormatData::kBold,
    TextFormatData::kItalic, TextFormatData::kUnderline, TextFormatData::kAlign, TextFormatData::kLeftMargin,
    TextFormatData::kRightMargin, TextFormatData::kIndent, TextFormatData::kLeading, TextFormatData::kBlockIndent,
    TextFormatData::kTabStops, TextFormatData::kBullet, 0, TextFormatData::kKerning, TextFormatData::kLetterSpacing };

// The script object owns its record, and this is the release callback registered with it; it has
// to match the plain new that made the record.
void releaseTextFormatData(ScriptObject*, void* nativeData) { delete static_cast<TextFormatData*>(nativeData); }

// The native data is untyped, so the object's kind is what makes the cast valid. Callers must
// handle null, which any other object gives.
TextFormatData* textFormatOf(ScriptObject* object)
{
    return object && object->kind() == kTextFormatKind ? static_cast<TextFormatData*>(object->auxData().nativeData)
                                                       : nullptr;
}

// Converts in place and in a fixed order, which script can observe because an object's own
// toString or valueOf may run. The constructor converts its texts (font, url, target, align) first
// and its numbers after them; the flags at 3, 4, 5 and 14 are left for the Boolean conversion in
// the setter.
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
    // Tab stops: null and undefined stay as they are, because setTextFormatProperty takes them as
    // the wish to unset the property.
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

// The length comes from the string object, so a zero unit inside the text does not end it.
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
    // nearbyint follows the current rounding mode: with ties to even, 2.5 gives 2 and 3.5 gives 4.
    // The comparisons below keep the cast within the int32 range, infinities included.
    double rounded = std::nearbyint(value);
    if (rounded >= 2147483647.0)
        return 2147483647;
    // Written as a difference because 2147483648 does not fit an int before the minus sign is
    // applied.
    if (rounded <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(rounded);
}

// A length setter's value: below version 8 the integer (negative ones 0 when clampNegative); from 8
// the number to the nearest integer (negative ones and NaN 0 when clampNegative).
int32_t lengthValue(ClassicPlayer& player, ScriptAtom value, bool clampNegative)
{
    // 2.7 gives 2 below version 8 and 3 from version 8 on. With clampNegative, -4 gives 0 in both.
    if (player.contentVersion() < 8) {
        int32_t n = value.toInt(player);
        return clampNegative && n < 0 ? 0 : n;
    }
    double n = scriptAtomToNumber(player, value);
    if (clampNegative && (std::isnan(n) || n < 0))
        return 0;
    return roundedInt(n);
}

// A value that is no object leaves the stops alone, while an object whose length is zero or less
// empties them.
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
    // Reading an element may run script, so the stops are gathered here and the record changes
    // only when the list is complete.
    std::vector<int32_t> stops;
    for (int32_t i = 0; i < count; ++i) {
        ScriptAtom element;
        GetMemberByName(player, array, std::to_string(i).c_str(), &element);
        stops.push_back(
            player.contentVersion() < 8 ? element.toInt(player) : roundedInt(scriptAtomToNumber(player, element)));
    }
    record.setTabStops(stops.data(), count);
}

// Serves the setters and, for most arguments, the constructor. Null or undefined clears the
// property's bit but leaves the stored value, and the getter then answers null. Align and display
// are exempt: they turn any value into text and look that up.
void setTextFormatProperty(ClassicPlayer& player, TextFormatData& record, int32_t property, ScriptAtom value)
{
    const uint32_t bit = kPropertyBits[property];
    if (isUndefinedOrNull(value) && property != kAlignProperty && property != kDisplay) {
        record.setMask &= ~bit;
        return;
    }
    switch (property) {
    case kFont:
        // Returns before the shared line at the end that sets the bit, so marking the font is left
        // to setFontName; align and tab stops leave their marking to the record in the same way.
        record.setFontName(atomUtf16(player, value));
        return;
    case kSize:
        record.size = player.contentVersion() < 8 ? value.toInt(player) : roundedInt(scriptAtomToNumber(player, value));
        break;
    case kColor:
        // The signed integer is reinterpreted, so -1 is kept as 0xFFFFFFFF and reads back as
        // 4294967295.
        record.color = static_cast<uint32_t>(value.toInt(player));
        break;
    case kUrl:
        record.url = scriptAtomToText(player, value);
        break;
    case kTarget:
        record.target = scriptAtomToText(player, value);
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
        record.setAlignByName(scriptAtomToText(player, value).c_str());
        return;
    case kLeftMargin:
        // The margins clamp negative values in all versions. Indent, leading and block indent
        // below do so only under version 8, so newer content can have a hanging indent such as
        // -10.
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
        std::string text = scriptAtomToText(player, value);
        // The comparison is exact, so "Inline", null and unknown names all become block.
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
    // Reached by the cases that stored a plain value; without the bit the getter would still
    // answer null.
    record.setMask |= bit;
}

// An unset property reads as null, which lets script tell "not set" apart from 0, false or an
// empty text. Display is answered first because it has no bit to test.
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
        // An alignment without a name leaves the output as it was.
        if (const char* name = TextFormatData::alignName(record.align))
            out.setStringFromChars(player, name, player.contentVersion());
        break;
    case kTabStops: {
        // The array is new on each read, so changing it in script does not change the format until
        // it is assigned back.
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

// Does nothing when called without new or on an object that is not plain. Otherwise the record is
// filled while still private and is attached with its release callback at the end, after the last
// conversion that may run script.
void constructTextFormat(NativeCallInfo* info, ScriptObject* self)
{
    ClassicPlayer& player = *info->player;
    if (!info->isConstruct || !isPlainObject(self))
        return;
    initTextFormatObject(self, player);
    auto* record = new TextFormatData();
    // 15 is the length of kConstructorProperties, so further arguments are ignored rather than
    // read past the table.
    const int32_t count = std::min<int32_t>(info->argc, 15);
    for (int32_t i = 0; i < count; ++i) {
        ScriptAtom value = info->args[i];
        // A null argument skips its place, so script can give a later property and leave earlier
        // ones unset.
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
            // This path goes past lengthValue: a left margin of -5 stays -5 here where the setter
            // would store 0, and 12.7 becomes 12 where the setter gives 13 from version 8.
            int32_t n = value.toInt(player);
            (property == kLeftMargin           ? record->leftMargin
                    : property == kRightMargin ? record->rightMargin
                    : property == kIndent      ? record->indent
                                               : record->leading)
                = n;
            // Values stored directly have to set their own bit, since they do not pass through
            // setTextFormatProperty.
            record->setMask |= kPropertyBits[property];
            break;
        }
        default:
            setTextFormatProperty(player, *record, property, value);
            break;
        }
    }
    // From here the object owns the record; setting the data and its release belong together.
    self->setNativeData(record);
    self->setNativeDataRelease(&releaseTextFormatData);
    player.reportGetterValues(self);
}

// The edit-text character script places for measuring and for new fields.
constexpr int32_t kFieldMetricsCharacter = 65529;
// Equal to 2130706416, the upper limit that field method 103 uses from version 9, so the measuring
// field lies just outside the depths script can remove.
constexpr int32_t kMetricsDepth = 0x7EFFFFF0;

// The reserved edit-text character of the movie, defined without definition data on first use;
// null when it cannot be, or (unless anyType) when the id holds another kind.
SCharacter* fieldMetricsCharacter(ScriptPlayer* movie, bool anyType)
{
    if (!movie)
        return nullptr;
    // A movie gets one such character, shared by text measuring and newTextField: the first caller
    // defines it and later ones find it here.
    if (movie->isDefined(kFieldMetricsCharacter)) {
        SCharacter* existing = movie->findCharacter(kFieldMetricsCharacter);
        return existing && (anyType || existing->type == SCharacter::kEditText) ? existing : nullptr;
    }
    SCharacter* character = movie->defineCharacter(kFieldMetricsCharacter);
    if (!character)
        return nullptr;
    character->type = SCharacter::kEditText;
    // The bounds stay empty because both users set the size on the placed field, not on the shared
    // character.
    character->bounds.setEmpty();
    character->edgeBounds.setEmpty();
    return character;
}

// A field of the character placed by script under the parent at the depth, with the name; null
// when nothing was placed.
SObject* placeScriptField(ClassicPlayer& player, SObject* parent, SCharacter* character, int32_t depth,
    const char* name, bool needsDisplayList)
{
    // The depth is emptied first, so whatever stood there goes even when nothing is placed
    // afterwards.
    DisplayListOperations::removeObjectAtDepth(parent->player(), parent, depth, nullptr);
    if (needsDisplayList && !parent->getDisplayList())
        return nullptr;
    PlaceRecord record;
    // The flags tell which members of the record count, so a member filled in below needs its flag
    // here.
    record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix | PlaceRecord::kHasColorTransform
        | PlaceRecord::kHasName | PlaceRecord::kPlacedByScript;
    record.character = character;
    record.depth = depth;
    // The identity has to be in the number format the player's matrices use.
    if (player.usesFloatMatrices())
        record.matrix.setFloatIdentity();
    else
        record.matrix.setFixedIdentity();
    record.scriptPlaced = 1;
    record.name = name;
    // The field takes over its parent's clip depth; 0 means the parent has none, and then the flag
    // stays off too.
    if (uint16_t clipDepth = parent->clipDepth()) {
        record.clipDepth = clipDepth;
        record.flags |= PlaceRecord::kHasClipDepth;
    }
    return DisplayListOperations::placeObject(parent->player(), parent, record);
}

// The matrix that takes a field's layout units to its own coordinates: device text is laid out in
// the device's units and goes back through the device matrix (field to device); embedded text is
// laid out in the field's twips.
MATRIX layoutToField(const RichEdit& engine)
{
    MATRIX m;
    m.setFixedIdentity();
    // A matrix that cannot be inverted, such as one scaled to zero, falls back to the identity;
    // setting it again makes the result independent of what invert left in m.
    if (!engine.embedded() && !MATRIX::invert(engine.deviceMatrix(), m, nullptr))
        m.setFixedIdentity();
    return m;
}

// A length of the field in its own pixels: below version 8 the single-precision length truncated,
// over 20; from 8 the double length.
double measureLength(int32_t version, const RichEdit& engine, int32_t twips)
{
    const MATRIX matrix = layoutToField(engine);
    // Only the matrix's first row of effects, a and b, is used: the length is that of the vector
    // (twips, 0) after mapping. With the identity, 250 twips give 12.5 in either version; 250.6
    // give 12.5 below version 8 and 12.53 from it.
    const double a = matrix.getA() * twips;
    const double b = matrix.getB() * twips;
    if (version < 8) {
        float fa = static_cast<float>(a);
        float fb = static_cast<float>(b);
        return static_cast<int32_t>(std::sqrt(fa * fa + fb * fb)) / 20.0;
    }
    return std::sqrt(a * a + b * b) / 20;
}

struct TextExtent {
    double width = 0;
    double height = 0;
    // Ascent and descent are filled from version 7 on; earlier content leaves them 0, and
    // getTextExtent does not hand them out there.
    double ascent = 0;
    double descent = 0;
};

// The player's root movie (level 0's), or null.
ScriptPlayer* rootMovieOf(ClassicPlayer& player)
{
    auto* root = static_cast<SObject*>(player.levelRoot(0));
    return root ? root->movie() : nullptr;
}

// Whether the format's font is one the root movie embeds: a font of its name in any style, or one
// of the format's style that carries glyphs.
bool rootEmbedsFont(ClassicPlayer& player, const TextFormatData& record)
{
    // A format without a font name counts as not embedded.
    ScriptPlayer* root = rootMovieOf(player);
    if (!root || record.font.empty())
        return false;
    // Bold is 1 and italic 2, so a bold italic format asks for style 3 first. The loop then goes
    // through the four styles, and a hit in one of them is enough.
    const int32_t style = (record.bold ? 1 : 0) | (record.italic ? 2 : 0);
    for (int32_t each : { style, 0, 1, 2, 3 }) {
        if (root->lookupFont(record.font.c_str(), each, FontTables::kClassicFonts, false))
            return true;
    }
    return false;
}

// The text measured in a temporary field placed on the calling timeline: in twips before version 7,
// in pixels from then on (before 7 in the root movie when no timeline calls); every measure 0 when no
// field can be placed. The field's character comes
// from the timeline's movie, or from the root movie's dictionary when the timeline's movie is of
// version 6 or lower; the field draws with embedded outlines when the root movie embeds the font.
TextExtent measureText(NativeCallInfo* info, const TextFormatData& record, const std::string& text, int32_t w)
{
    ClassicPlayer& player = *info->player;
    const int32_t version = player.contentVersion();
    TextExtent extent;
    auto* timeline = info->movie ? static_cast<SObject*>(info->movie->getDisplayObject()) : nullptr;
    // Before version 7 a call from no timeline, or from one without a movie, measures in the root
    // movie.
    if (version < 7 && (!timeline || !timeline->movie()))
        timeline = static_cast<SObject*>(player.levelRoot(0));
    ScriptPlayer* dictionary = timeline ? timeline->movie() : nullptr;
    // Changes only where the character comes from; the field is still placed on the calling
    // timeline.
    if (dictionary && dictionary->getVersion() <= 6)
        if (ScriptPlayer* root = rootMovieOf(player))
            dictionary = root;
    SCharacter* character = fieldMetricsCharacter(dictionary, false);
    // A missing timeline ends here as well, because it has no dictionary and so no character.
    // Below this line the timeline is not null.
    if (!character)
        return extent;
    SObject* placed = placeScriptField(player, timeline, character, kMetricsDepth, "tempMetrics", version >= 7);
    NodeTextField* field = placed ? placed->richEdit() : nullptr;
    if (RichEdit* engine = field ? field->editEngine() : nullptr) {
        // The outline flag is set before the layout is made, since it decides whether text is laid
        // out in the field's twips or in device units.
        if (rootEmbedsFont(player, record))
            engine->flags |= RichEdit::kUseOutlines;
        // Bounds are in twips, 20 to a pixel: w 150 makes the field 3000 wide, and its height is
        // 100 pixels. Word wrap is turned on below for a positive w, which then breaks the lines
        // at that width.
        engine->setBounds({ 0, w > 0 ? w * 20 : 20, 0, 2000 });
        engine->invalidateLayout();
        // The format is applied twice: to the field's defaults before the text goes in, and to the
        // text itself afterwards.
        applyTextFormatToDefaults(record, *engine);
        if (w > 0)
            engine->flags |= RichEdit::kWordWrap;
        engine->setHtmlText(text.c_str(), false);
        applyTextFormatToRange(record, *engine, 0, static_cast<int32_t>(text.size()));
        if (version < 7) {
            extent.width = engine->textWidth();
            extent.height = engine->textHeight();
        } else {
            // The rounding in measureLength follows the placed field's content version, not the
            // one the call runs under.
            const int32_t fieldVersion = engine->contentVersion();
            // The ascent and descent read below come from charFormat, whose metrics have to be
            // filled in first.
            engine->ensureMetrics(engine->charFormat);
            extent.width = measureLength(fieldVersion, *engine, engine->textWidth());
            extent.height = measureLength(fieldVersion, *engine, engine->textHeight());
            extent.ascent = measureLength(fieldVersion, *engine, engine->charFormat.ascent);
            extent.descent = measureLength(fieldVersion, *engine, engine->charFormat.descent);
        }
    }
    // Runs whenever something was placed, even when it had no edit engine, so the temporary object
    // does not outlast the call.
    if (placed)
        DisplayListOperations::removeObjectAtDepth(timeline->player(), timeline, kMetricsDepth, nullptr);
    return extent;
}

// The measures of the text in the format: width and height, and from version 7 the sizes of a
// field that would show it and the ascent and descent.
void getTextExtent(NativeCallInfo* info, const TextFormatData& record)
{
    ClassicPlayer& player = *info->player;
    if (info->argc < 1 || isUndefinedOrNull(info->args[0]))
        return;
    // The wrapping width in pixels; 0 or no second argument measures the text without wrapping.
    const int32_t w = info->argc >= 2 ? info->args[1].toInt(player) : 0;
    const int32_t version = player.contentVersion();
    std::string text = scriptAtomToText(player, info->args[0]);
    // An empty text has zero extents, so no field is placed for it.
    TextExtent extent = text.empty() ? TextExtent {} : measureText(info, record, text, w);
    // Up to version 7 the measures are whole numbers, so 12.5 becomes 12; later content sees the
    // fraction.
    if (version <= 7) {
        extent.width = std::trunc(extent.width);
        extent.height = std::trunc(extent.height);
        extent.ascent = std::trunc(extent.ascent);
        extent.descent = std::trunc(extent.descent);
    }
    ScriptObject* result = ScriptObject::newScriptObject(player, 0);
    info->result.setObject(result, player);
    auto setNumber = [&](const char* name, double value) {
        ScriptAtom atom;
        atom.setNumber(player, value);
        SetMemberByName(result, name, atom, 0);
    };
    setNumber("width", extent.width);
    setNumber("height", extent.height);
    if (version < 7)
        return;
    // Width 50 without w asks for a field 54 wide, with w 100 for one 100 wide, and a width of 0
    // gives 0 in both cases.
    setNumber("textFieldWidth", extent.width == 0 ? 0 : (w != 0 ? w : extent.width + 4));
    setNumber("textFieldHeight", extent.height == 0 ? 0 : extent.height + 4);
    setNumber("ascent", extent.ascent);
    setNumber("descent", extent.descent);
}

} // namespace

// Makes the object a TextFormat for the constructor and for formats the field methods return. It
// attaches no record: the caller has to do that next.
void initTextFormatObject(ScriptObject* object, ClassicPlayer& player)
{
    object->setKind(kTextFormatKind);
    installNativeProperties(
        object, player.contentVersion() >= 8 ? kTextFormatNames : kTextFormatNames7, &textFormatClassRoutine, 1);
    addNativeFunction(player, object, "getTextExtent", &textFormatClassRoutine, kGetTextExtent);
}

void textFormatClassRoutine(NativeCallInfo* info)
{
    // Comes before the object is looked up, so the arguments are converted, with any script that
    // runs, even when the call then does nothing.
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
        getTextExtent(info, *record);
        return;
    }
    const int32_t property = (method - 1) / 2;
    // Methods 39 to 42 fall out here: 39 gives property 19, one past the last.
    if (method < 1 || property >= kPropertyCount)
        return;
    // Odd methods read and even ones write: 7 reads property 3, the url, and 8 sets it.
    if (method % 2 == 1) {
        getTextFormatProperty(*info->player, *record, property, info->result);
        return;
    }
    // A setter called without arguments changes nothing, while an explicit undefined unsets most
    // properties.
    if (info->argc >= 1)
        setTextFormatProperty(*info->player, *record, property, info->args[0]);
}

// ---- TextField ----

ClassicTextStyleSheet::ClassicTextStyleSheet(tbgc::GC* gc, ScriptObject* sheet)
    : GCRoot(gc, Exact {})
    , m_sheet(sheet)
{
}

// Keeps the script's style sheet alive while a field uses it, even after script has dropped its
// own references.
bool ClassicTextStyleSheet::gcTrace(tbgc::GC* gc)
{
    gc->markObject(m_sheet);
    return false;
}

// Reads the style through the script object's "_styles" member on each lookup, so a style that
// script changed is seen the next time it is asked for. The returned pointer refers to an entry of
// m_found, which the next lookup of the same name overwrites.
const TextStyle* ClassicTextStyleSheet::find(const std::string& lowerName) const
{
    ClassicPlayer* player = m_sheet ? m_sheet->player() : nullptr;
    if (!player || m_sheet->kind() != kStyleSheetKind)
        return nullptr;
    ScriptAtom styles;
    ScriptAtom style;
    if (!GetMemberByName(*player, m_sheet, "_styles", &styles) || !objectOf(styles)
        || !GetMemberByName(*player, objectOf(styles), lowerName.c_str(), &style))
        return nullptr;
    // Only a style that is a TextFormat object counts; any other object gives no style.
    TextFormatData* record = textFormatOf(objectOf(style));
    if (!record)
        return nullptr;
    return &(m_found[lowerName] = textStyleOfRecord(*record));
}

namespace {

// The style sheets set on fields, each kept while its field lives.
struct FieldStyleSheet {
    // A key that is compared by address and not followed, because the field may already be gone.
    RichEdit* field;
    // Expires with the field. An expired entry has to go before the next comparison, or a new
    // field at the same address would match it.
    std::weak_ptr<const void> alive;
    // The engine is given a plain pointer to this holder, so the entry owns it for as long as the
    // field uses it.
    std::unique_ptr<ClassicTextStyleSheet> sheet;
};
// Drops the entries of fields that are gone before handing out the list, so callers compare
// against living fields only. The erasing invalidates iterators from an earlier call.
std::vector<FieldStyleSheet>& fieldStyleSheets()
{
    static std::vector<FieldStyleSheet> sheets;
    sheets.erase(std::remove_if(
                     sheets.begin(), sheets.end(), [](const FieldStyleSheet& entry) { return entry.alive.expired(); }),
        sheets.end());
    return sheets;
}

ClassicTextStyleSheet* styleSheetOfField(RichEdit& engine)
{
    for (FieldStyleSheet& entry : fieldStyleSheets()) {
        if (entry.field == &engine)
            return entry.sheet.get();
    }
    return nullptr;
}

// The field takes the object as its style sheet and imports its text again under it; any other
// value removes the sheet (the text stays).
void setFieldStyleSheet(ClassicPlayer& player, RichEdit& engine, ScriptAtom value)
{
    std::vector<FieldStyleSheet>& sheets = fieldStyleSheets();
    auto entry = std::find_if(
        sheets.begin(), sheets.end(), [&engine](const FieldStyleSheet& each) { return each.field == &engine; });
    // Keeps the old holder until the function returns, because the engine still points to it until
    // setStyleSheet below replaces it.
    std::unique_ptr<ClassicTextStyleSheet> previous;
    if (entry != sheets.end()) {
        previous = std::move(entry->sheet);
        sheets.erase(entry);
    }
    ScriptObject* sheet = objectOf(value);
    if (!sheet) {
        engine.setStyleSheet(nullptr);
        return;
    }
    auto made = std::make_unique<ClassicTextStyleSheet>(player.collector(), sheet);
    // The pointer stays good after the move into the list, since moving a unique_ptr does not move
    // the object it owns.
    engine.setStyleSheet(made.get());
    sheets.push_back({ &engine, engine.lifetime(), std::move(made) });
}

constexpr uint8_t kTextFieldKind = 2;
// Installed from method 1 in this order, so the name at position n is read by 2n + 1 and set by 2n
// + 2: "length", at 22, is read by 45. A name put in the middle would shift all later ones away
// from the numbers in the switches.
constexpr char kTextFieldNames[] = "scroll\0maxscroll\0borderColor\0backgroundColor\0textColor\0tabIndex\0autoSize\0"
                                   "text\0type\0htmlText\0variable\0hscroll\0maxhscroll\0maxChars\0embedFonts\0html\0"
                                   "border\0background\0wordWrap\0password\0multiline\0selectable\0length\0"
                                   "bottomScroll\0textWidth\0textHeight\0restrict\0condenseWhite\0"
                                   "mouseWheelEnabled\0styleSheet\0";
// Script depth 0 on the timeline: placing a field at script depth 5 uses 16389, and method 106
// subtracts the base again.
constexpr int32_t kScriptDepthBase = 16384;

// The flag bits of the boolean properties (getter methods 29 to 43, setters one more).
struct FlagProperty {
    int32_t getter;
    uint32_t bit;
    // True where script's sense is the opposite of the bit: a field is selectable while kNoSelect
    // is clear.
    bool inverted;
};
constexpr FlagProperty kFlagProperties[] = { { 29, RichEdit::kUseOutlines, false }, { 31, RichEdit::kHtml, false },
    { 33, RichEdit::kBorder, false }, { 35, RichEdit::kBackground, false }, { 37, RichEdit::kWordWrap, false },
    { 39, RichEdit::kPassword, false }, { 41, RichEdit::kMultiline, false }, { 43, RichEdit::kNoSelect, true } };

// Brings the arguments into the types the methods expect before the field is looked up, as a
// conversion may run script that changes or removes it.
void convertTextFieldArguments(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    const int32_t method = info->methodIndex;
    const int32_t argc = info->argc;
    auto toNumber = [&](int32_t i) {
        if (i < argc)
            toNumberInPlace(player, &info->args[i]);
    };
    auto toText = [&](int32_t i) {
        if (i < argc)
            toStringInPlace(player, &info->args[i]);
    };
    switch (method) {
    case 2:
    case 4:
    case 6:
    case 8:
    case 10:
    case 12:
    case 24:
    case 28:
    case 305:
    case 307:
        toNumber(0);
        break;
    case 101:
        toNumber(0);
        toNumber(1);
        break;
    case 102:
    case 105: {
        // The last of up to three arguments is the format and is boxed when it is a primitive;
        // those before it are text positions. With two arguments, 0 is a number and 1 the format;
        // with three, 0 and 1 are numbers and 2 the format.
        const int32_t n = std::min(argc, 3);
        if (n >= 1 && !objectOf(info->args[n - 1])) {
            ScriptAtom wrapped;
            if (wrapPrimitive(player, info->args[n - 1], &wrapped))
                info->args[n - 1].assign(wrapped);
        }
        if (n >= 2)
            toNumber(0);
        if (argc >= 3)
            toNumber(1);
        break;
    }
    case 107:
        // Fewer than three arguments are left alone, because fieldMethod ignores such a call.
        if (argc >= 3) {
            toNumber(0);
            toNumber(1);
            toText(2);
        }
        break;
    case 14:
    case 16:
    case 18:
    case 20:
    case 54:
    case 100:
    case 301:
    case 303:
        toText(0);
        break;
    case 22:
        // Null and undefined are kept, since the variable setter takes them as "no variable" and
        // not as names.
        if (argc >= 1 && !isUndefinedOrNull(info->args[0]))
            toText(0);
        break;
    default:
        break;
    }
}

void invalidateField(SObject* node) { node->invalidate(SObject::kNeedsRedraw); }

// A field whose settings hold a value outside their tables: the player abandons the movie.
void abortMovie(SObject* node)
{
    if (CorePlayer* player = node->player())
        player->requestAbort();
}

// The length in whole pixels of the field's own coordinates of (x, y) in its layout units: for device
// text laid out in the device's units mapped back through the device matrix (field to device), in
// single precision, truncated; embedded text is laid out in the field's twips.
int32_t deviceLength(const RichEdit& engine, double x, double y)
{
    const MATRIX m = layoutToField(engine);
    float dx = static_cast<float>(m.getA() * x + m.getC() * y);
    float dy = static_cast<float>(m.getB() * x + m.getD() * y);
    // Truncates twice, to whole twips and then by integer division: 250 twips give 12, where
    // measureLength keeps 12.5.
    return static_cast<int32_t>(std::sqrt(dx * dx + dy * dy)) / 20;
}

// The length of (x, 0) in the field's layout units: as given for embedded fonts, else through the
// device matrix, in single precision, truncated.
int32_t layoutLength(const RichEdit& engine, double x)
{
    if (engine.embedded())
        return static_cast<int32_t>(x);
    // The opposite direction to deviceLength: field to device, without the inverse.
    const MATRIX& m = engine.deviceMatrix();
    float dx = static_cast<float>(m.getA() * x);
    float dy = static_cast<float>(m.getB() * x);
    return static_cast<int32_t>(std::sqrt(dx * dx + dy * dy));
}

ScriptAtom fieldText(ClassicPlayer& player, const std::string& text, int32_t version)
{
    ScriptAtom made;
    made.setStringFromChars(player, text.c_str(), version);
    return made;
}

void setUnsigned(NativeCallInfo* info, int64_t value)
{
    // The detour through uint32_t makes a negative value read as a large one: -1 gives 4294967295.
    info->result.setNumber(*info->player, static_cast<double>(static_cast<uint32_t>(value)));
}

// A new TextFormat of the record (which it takes).
void resultTextFormat(NativeCallInfo* info, TextFormatData* record)
{
    // Owns the record on all paths: it is deleted when no object can be made, and otherwise
    // released with the object.
    ClassicPlayer& player = *info->player;
    ScriptObject* format = ScriptObject::newScriptObject(player, 0);
    if (!format) {
        delete record;
        return;
    }
    setObjectClassByName(player, format, "TextFormat", false);
    initTextFormatObject(format, player);
    format->setNativeData(record);
    format->setNativeDataRelease(&releaseTextFormatData);
    player.reportObjectMembers(format);
    info->result.setObject(format, player);
}

// Reads and writes the flag properties. It returns true when the method belongs to the table, even
// for a setter without an argument, so that fieldProperty looks no further.
bool getFlagProperty(NativeCallInfo* info, RichEdit& engine, SObject* node, int32_t method)
{
    for (const FlagProperty& flag : kFlagProperties) {
        if (method == flag.getter) {
            // The comparison works as an exclusive or: with kNoSelect set, true != true makes
            // selectable false. The setter turns script's value round in the same way.
            info->result.setBoolean(((engine.flags & flag.bit) != 0) != flag.inverted);
            return true;
        }
        if (method == flag.getter + 1) {
            if (info->argc < 1)
                return true;
            bool on = scriptAtomToBoolean(*info->player, info->args[0]) != flag.inverted;
            uint32_t before = engine.flags;
            engine.flags = on ? engine.flags | flag.bit : engine.flags & ~flag.bit;
            // The layout is dropped only when word wrap really changed, which is why the flags
            // from before are kept.
            if (flag.bit == RichEdit::kWordWrap && before != engine.flags)
                engine.invalidateLayout();
            // A field that leaves its embedded fonts renders through the display list's text pass.
            if (flag.bit == RichEdit::kUseOutlines && !on)
                if (DisplayList* list = node->getDisplayList())
                    list->setHasTextFields();
            invalidateField(node);
            return true;
        }
    }
    return false;
}

// The settable colours: border, background and text (getters 5, 7, 9).
uint32_t fieldColor(RichEdit& engine, int32_t getter)
{
    return getter == 5 ? engine.borderColor : getter == 7 ? engine.backgroundColor : engine.charFormat.color;
}

void setFieldColor(RichEdit& engine, int32_t setter, uint32_t color)
{
    if (setter == 6)
        engine.borderColor = color;
    else if (setter == 8)
        engine.backgroundColor = color;
    else
        engine.setTextColor(color);
}

void setScroll(RichEdit& engine, int32_t v)
{
    int32_t line = std::clamp(v - 1, 0, std::max(engine.maxScrollV(), 0));
    engine.setScrollV(line);
}

// The properties from "hscroll" on: scrolling, limits, measures, restriction, white space and the
// style sheet.
void fieldScrollAndLimitProperty(NativeCallInfo* info, SObject* node, RichEdit& engine)
{
    ClassicPlayer& player = *info->player;
    const int32_t method = info->methodIndex;
    const int32_t version = engine.contentVersion();
    const bool hasArg = info->argc >= 1;
    ScriptAtom arg = hasArg ? info->args[0] : ScriptAtom();
    switch (method) {
    case 23:
    case 25: {
        // A word-wrapped field has no horizontal scroll range, so its maximum reads as 0.
        int32_t value = method == 23 ? engine.scrollH() : (engine.wordWrap() ? 0 : engine.maxScrollH());
        setUnsigned(info, version < 9 ? value : deviceLength(engine, value, 0));
        break;
    }
    case 24: {
        if (!hasArg)
            break;
        int32_t v = arg.toInt(player);
        // From version 9 script gives pixels, which become twips and then layout units; older
        // content gives layout units directly. The getters above convert the other way under the
        // same condition.
        if (version >= 9)
            v = layoutLength(engine, static_cast<double>(v) * 20);
        engine.flags |= RichEdit::kScrollHSet;
        int32_t limit = engine.wordWrap() ? 0 : engine.maxScrollH();
        // Held between 0 and the limit, so an excessive value scrolls to the end instead of being
        // refused.
        engine.setScrollH(std::max(std::min(v, limit), 0));
        invalidateField(node);
        break;
    }
    case 27:
        // 0 stands for no limit and reads as null; the setter turns null, undefined or no argument
        // into 0 again.
        if (engine.maxChars != 0)
            info->result.setNumber(player, engine.maxChars);
        else
            info->result.assignNull();
        break;
    case 28:
        engine.maxChars = !hasArg || isUndefinedOrNull(arg) ? 0 : arg.toInt(player);
        invalidateField(node);
        break;
    case 45:
        setUnsigned(info, engine.textLength());
        break;
    case 47:
        setUnsigned(info, engine.scrollV() + std::max(engine.visibleLineCount(), 1));
        break;
    case 49:
        setUnsigned(info, deviceLength(engine, engine.textWidth(), 0));
        break;
    case 51:
        // The height goes in as y, so it is mapped by the matrix's c and d, where the width uses a
        // and b.
        setUnsigned(info, deviceLength(engine, 0, engine.textHeight()));
        break;
    case 53:
        if (engine.hasRestrict())
            info->result.setStringFromChars(player, std::string(engine.restrict()).c_str(), version);
        else
            info->result.assignNull();
        break;
    case 54:
        // Null is passed on as a null pointer, apart from an empty text, so the engine can tell
        // "no restriction" from an empty one.
        if (hasArg)
            engine.setRestrict(isUndefinedOrNull(arg) ? nullptr : scriptAtomToText(player, arg).c_str());
        break;
    case 55:
        info->result.setBoolean(engine.condenseWhite);
        break;
    case 59:
        // A field without a style sheet leaves the result undefined.
        if (ClassicTextStyleSheet* sheet = styleSheetOfField(engine))
            info->result.setObject(sheet->sheet(), player);
        break;
    case 60:
        if (hasArg)
            setFieldStyleSheet(player, engine, arg);
        break;
    case 56:
        if (hasArg)
            engine.condenseWhite = scriptAtomToBoolean(player, arg);
        break;
    default:
        break;
    }
}

// Tries the flag table first, then handles the properties up to the variable name, and passes the
// rest on to fieldScrollAndLimitProperty. Versions are those of the field's own content, which may
// differ from the caller's.
void fieldProperty(NativeCallInfo* info, SObject* node, RichEdit& engine)
{
    ClassicPlayer& player = *info->player;
    const int32_t method = info->methodIndex;
    const int32_t version = engine.contentVersion();
    const bool hasArg = info->argc >= 1;
    ScriptAtom arg = hasArg ? info->args[0] : ScriptAtom();
    if (getFlagProperty(info, engine, node, method))
        return;
    switch (method) {
    case 1:
        setUnsigned(info, engine.scrollV() + 1);
        break;
    case 2:
        setScroll(engine, arg.toInt(player));
        invalidateField(node);
        break;
    case 3:
        setUnsigned(info, engine.maxScrollV() + 1);
        break;
    case 5:
    case 7:
    case 9:
        // Script sees 24 bits: the alpha byte is masked off here, and the setter puts an opaque
        // one in. Setting 0x336699 stores 0xFF336699 and reads back as 0x336699.
        info->result.setNumber(player, fieldColor(engine, method) & 0xFFFFFF);
        break;
    case 6:
    case 8:
    case 10:
        setFieldColor(engine, method, hasArg ? 0xFF000000u | (static_cast<uint32_t>(arg.toInt(player)) & 0xFFFFFF) : 0);
        invalidateField(node);
        break;
    case 11:
        // -1 means that no tab index was set, and the result then stays undefined; the setter
        // stores -1 for null or no argument.
        if (node->tabIndex() != -1)
            setUnsigned(info, node->tabIndex());
        break;
    case 12: {
        int32_t index = !hasArg || isUndefinedOrNull(arg) ? -1 : arg.toInt(player);
        if (index != node->tabIndex()) {
            node->setTabIndex(index);
            invalidateField(node);
        }
        break;
    }
    case 13: {
        static constexpr const char* kModes[] = { "none", "left", "center", "right" };
        // The range is tested before the table is indexed; a mode outside it ends the movie.
        if (engine.autoSize >= 0 && engine.autoSize <= 3)
            info->result.setStringFromChars(player, kModes[engine.autoSize], version);
        else
            abortMovie(node);
        break;
    }
    case 14: {
        if (!hasArg)
            break;
        int32_t mode = RichEdit::kAutoSizeNone;
        if (isBooleanValue(arg)) {
            // A Boolean is accepted besides the names: true means "left" and false "none".
            mode = scriptAtomToBoolean(player, arg) ? RichEdit::kAutoSizeLeft : RichEdit::kAutoSizeNone;
        } else {
            std::string name = scriptAtomToText(player, arg);
            // Lowers ASCII letters by hand, so the result does not depend on the locale: "Center"
            // matches, and unknown names give none.
            for (char& c : name)
                c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            mode = name == "left"  ? RichEdit::kAutoSizeLeft
                : name == "center" ? RichEdit::kAutoSizeCenter
                : name == "right"  ? RichEdit::kAutoSizeRight
                                   : RichEdit::kAutoSizeNone;
        }
        engine.setAutoSize(mode);
        invalidateField(node);
        break;
    }
    case 15:
        info->result.setStringFromChars(
            player, std::string(engine.getTextRange(0, engine.textLength(), "\r")).c_str(), version);
        break;
    case 16:
        if (!hasArg)
            break;
        // Shares setHtmlText with the htmlText setter below; the second argument tells plain text
        // from markup.
        if (engine.setHtmlText(scriptAtomToText(player, arg).c_str(), false))
            invalidateField(node);
        // Follows the text change, so the bound variable receives the new text; it is written even
        // when setHtmlText returned false.
        if (!engine.variableName().empty())
            engine.writeVariable();
        break;
    case 17:
        info->result.setStringFromChars(player, (engine.flags & RichEdit::kReadOnly) ? "dynamic" : "input", version);
        break;
    case 18: {
        if (!hasArg)
            break;
        std::string type = scriptAtomToText(player, arg);
        for (char& c : type)
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        // A name other than these two leaves the field's type as it was.
        if (type == "dynamic")
            engine.flags |= RichEdit::kReadOnly;
        else if (type == "input")
            engine.flags &= ~RichEdit::kReadOnly;
        invalidateField(node);
        break;
    }
    case 19:
        info->result.setStringFromChars(player, std::string(engine.getHtmlText()).c_str(), version);
        break;
    case 20:
        if (hasArg && engine.setHtmlText(scriptAtomToText(player, arg).c_str(), true))
            invalidateField(node);
        break;
    case 21:
        if (engine.variableName().empty())
            info->result.assignNull();
        else
            info->result.setStringFromChars(player, std::string(engine.variableName()).c_str(), version);
        break;
    case 22:
        engine.setVariableName(!hasArg || isUndefinedOrNull(arg) ? std::string() : scriptAtomToText(player, arg));
        invalidateField(node);
        break;
    default:
        fieldScrollAndLimitProperty(info, node, engine);
        break;
    }
}

// The ranges of setTextFormat and setDefaultTextFormat: (start, end, format) by the argument count.
void setFieldTextFormat(NativeCallInfo* info, SObject* node, RichEdit& engine, bool defaultsForm)
{
    ClassicPlayer& player = *info->player;
    const int32_t argc = info->argc;
    if (argc < 1)
        return;
    // -1 for both ends stands for the field's defaults instead of a range of its text.
    int32_t start = -1;
    int32_t end = -1;
    ScriptAtom format;
    if (argc >= 3) {
        start = info->args[0].toInt(player);
        end = info->args[1].toInt(player);
        format = info->args[2];
    } else if (argc == 2) {
        start = info->args[0].toInt(player);
        // Two arguments name one character: position 4 covers 4 up to, but not including, 5.
        end = start + 1;
        format = info->args[1];
    } else {
        format = info->args[0];
        // A lone format goes to the whole text for setTextFormat, while for setDefaultTextFormat
        // the ends stay -1 and choose the defaults.
        if (!defaultsForm) {
            start = 0;
            end = engine.textLength();
        }
    }
    TextFormatData* record = textFormatOf(objectOf(format));
    if (!record)
        return;
    if (start == -1 && end == -1) {
        applyTextFormatToDefaults(*record, engine);
        return;
    }
    applyTextFormatToRange(*record, engine, start, end);
    invalidateField(node);
}

void fieldMethod(NativeCallInfo* info, SObject* node, RichEdit& engine)
{
    ClassicPlayer& player = *info->player;
    const int32_t method = info->methodIndex;
    // While a style sheet is set, methods 100, 102, 105 and 107 do nothing; reading formats,
    // removing the field and asking its depth still work.
    const bool editingLocked = engine.hasStyleSheet();
    switch (method) {
    case 100:
        if (info->argc >= 1 && !editingLocked) {
            std::string text = scriptAtomToText(player, info->args[0]);
            engine.insertBytes(text.data(), static_cast<int32_t>(text.size()), false);
            invalidateField(node);
        }
        break;
    case 101: {
        // No argument reads the whole text, one argument a single character and two a range.
        int32_t start = 0;
        int32_t end = engine.textLength();
        if (info->argc == 1) {
            start = info->args[0].toInt(player);
            end = start + 1;
        } else if (info->argc >= 2) {
            start = info->args[0].toInt(player);
            end = info->args[1].toInt(player);
        }
        auto* record = new TextFormatData();
        readTextFormatRange(*record, engine, start, end);
        // The record now belongs to resultTextFormat, so it must not be used or deleted after this
        // line.
        resultTextFormat(info, record);
        break;
    }
    case 104: {
        auto* record = new TextFormatData();
        readTextFormatDefaults(*record, engine);
        resultTextFormat(info, record);
        break;
    }
    case 102:
    case 105:
        if (!editingLocked)
            setFieldTextFormat(info, node, engine, method == 105);
        break;
    case 103: {
        const int32_t depth = node->depth();
        const int32_t limit = player.contentVersion() < 9 ? 1064960 : 2130706416;
        // Only depths in script's range can be removed, so a field the timeline placed below 16384
        // stays. The upper limit grows from version 9.
        if (depth >= kScriptDepthBase && depth < limit && node->parent())
            DisplayListOperations::removeObjectAtDepth(node->player(), node->parent(), depth, nullptr);
        break;
    }
    case 106:
        info->result.setNumber(player, node->depth() - kScriptDepthBase);
        break;
    case 107: {
        if (info->argc < 3 || editingLocked)
            break;
        int32_t start = info->args[0].toInt(player);
        int32_t end = info->args[1].toInt(player);
        if (end < start || start < 0 || end < 0)
            break;
        // The replacement goes through the selection: the old one is saved, the range is selected
        // and overwritten, and the old positions are put back in ascending order.
        int32_t s = engine.selectionStart();
        int32_t e = engine.selectionEnd();
        std::string text = scriptAtomToText(player, info->args[2]);
        engine.setSelection(start, end, true);
        engine.insertBytes(text.data(), static_cast<int32_t>(text.size()), false);
        engine.setSelection(std::min(s, e), std::max(s, e), true);
        invalidateField(node);
        break;
    }
    default:
        break;
    }
}

void renderingSetting(NativeCallInfo* info, SObject* node, RichEdit& engine)
{
    ClassicPlayer& player = *info->player;
    TextRenderSettings* settings = node->getTextRenderSettings();
    if (!settings)
        return;
    static constexpr const char* kGridFits[] = { "none", "pixel", "subpixel" };
    static constexpr const char* kAntiAliases[] = { "normal", "advanced" };
    const int32_t version = engine.contentVersion();
    auto effectiveGridFit = [&] {
        // Unset and 999 both count as 1, "pixel", so a field without a setting still reads as a
        // name.
        int32_t type = settings->gridFitType == TextRenderSettings::kGridFitUnset ? 1 : settings->gridFitType;
        return type == 999 ? 1 : type;
    };
    // The movie's forced type first; "follow the movie" is advanced from movie version 8.
    ScriptPlayer* movie = node->movie();
    auto effectiveAntiAlias = [&] {
        if (movie && movie->textRenderer().antiAliasOverride != MovieTextRenderer::kNoOverride)
            return movie->textRenderer().antiAliasOverride;
        int32_t type = settings->antiAliasType;
        if (type == TextRenderSettings::kAntiAliasUnset)
            type = (movie ? movie->getVersion() : version) >= 8 ? 1 : 0;
        return type;
    };
    // Compares with the value in effect, not the stored one, so naming the value already in effect
    // writes nothing. Names are matched exactly, and unknown ones change nothing. A change needs
    // both a redraw and a new layout.
    auto setByName = [&](const char* const* names, int32_t count, int32_t current, int32_t& field) {
        if (info->argc < 1)
            return;
        std::string text = scriptAtomToText(player, info->args[0]);
        for (int32_t i = 0; i < count; ++i) {
            if (text == names[i] && i != current) {
                field = i;
                invalidateField(node);
                engine.invalidateLayout();
            }
        }
    };
    switch (info->methodIndex) {
    case 300:
        // The value in effect is checked against the table before it is used as an index.
        if (effectiveGridFit() >= 0 && effectiveGridFit() <= 2)
            info->result.setStringFromChars(player, kGridFits[effectiveGridFit()], version);
        else
            abortMovie(node);
        break;
    case 301:
        setByName(kGridFits, 3, effectiveGridFit(), settings->gridFitType);
        break;
    case 302:
        if (effectiveAntiAlias() >= 0 && effectiveAntiAlias() <= 1)
            info->result.setStringFromChars(player, kAntiAliases[effectiveAntiAlias()], version);
        else
            abortMovie(node);
        break;
    case 303:
        setByName(kAntiAliases, 2, effectiveAntiAlias(), settings->antiAliasType);
        break;
    case 304:
        info->result.setNumber(player, settings->thickness);
        break;
    case 306:
        info->result.setNumber(player, settings->sharpness);
        break;
    case 305:
    case 307: {
        if (info->argc < 1)
            break;
        double value = scriptAtomToNumber(player, info->args[0]);
        const double limit = info->methodIndex == 305 ? 200 : 400;
        // From version 9 thickness is kept within 200 and sharpness within 400 on either side of
        // 0, so a sharpness of 450 becomes 400. Older content stores the number as given.
        if (version >= 9)
            value = std::clamp(value, -limit, limit);
        (info->methodIndex == 305 ? settings->thickness : settings->sharpness) = static_cast<float>(value);
        invalidateField(node);
        break;
    }
    default:
        break;
    }
}

// The device font families, without the hidden ones (a leading "."), sorted by the array's sortOn.
void enumerateFonts(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    // The array is made before any check, so a call that is refused or finds no shell answers with
    // an empty array, not undefined.
    info->result.setNewArray(player);
    ScriptObject* array = objectOf(info->result);
    auto* caller = info->movie ? static_cast<SObject*>(info->movie->getDisplayObject()) : nullptr;
    CorePlayer* core = caller ? caller->player() : nullptr;
    ShellServices* shell = core ? core->platformServices().shell : nullptr;
    if (!array || !shell)
        return;
    // The administrator may keep the device fonts from content of the current context.
    SecurityContext* context = player.currentSecurityContext();
    const SecurityOrigin* origin = context ? context->governingOrigin() : nullptr;
    GoverningOrigin governing;
    if (origin) {
        governing.sandboxKind = origin->kind;
        governing.trusted = origin->trusted || origin->isApplication;
    }
    if (core->globals() && core->globals()->isDeviceFontEnumerationDisabled(origin ? &governing : nullptr))
        return;
    for (const std::string& family : shell->deviceFontFamilies()) {
        // Names longer than 256 bytes are left out too.
        if (family.empty() || family[0] == '.' || family.size() > 256)
            continue;
        array->appendElement(fieldText(player, family, player.contentVersion()), 0);
    }
    ClassicState& state = player.classic();
    ScriptAtom order;
    order.setInt(1, player);
    // Arguments go on the stack last first: the option, then the member name, which sortOn takes
    // as its first argument. The 2 in the call is their count, and the pop below takes off the
    // returned value.
    state.stack.push(order);
    state.stack.push(fieldText(player, "fontName", player.contentVersion()));
    callFunctionAndRunActions(player, array, info->movie, state.intern("sortOn"), 2, false, nullptr);
    state.stack.pop();
}

// A dynamic field placed on the clip: (name, depth, x, y, width, height) in pixels and script depths;
// the result is the field from movie version 8.
void newTextField(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    if (info->argc < 6)
        return;
    if (objectOf(info->args[0]))
        coerceScriptAtomToString(player, info->args[0]);
    for (int32_t i = 1; i <= 5; ++i)
        toNumberInPlace(player, &info->args[i]);
    // After an object has been converted, the name must be a string; a number, for example, ends
    // the call before anything is placed.
    if (!isStringValue(info->args[0]))
        return;
    std::string name = scriptAtomToText(player, info->args[0]);
    const int32_t depth = info->args[1].toInt(player) + kScriptDepthBase;
    const int32_t x = info->args[2].toInt(player);
    const int32_t y = info->args[3].toInt(player);
    const int32_t width = info->args[4].toInt(player);
    const int32_t height = info->args[5].toInt(player);
    // Looked up after the conversions, because they may run script that removes the clip; the
    // destroyed flag is tested for the same reason.
    auto* clip = static_cast<SObject*>(info->thisAtom.toScriptThread());
    if (!clip || (clip->flags() & SObject::kDestroyed))
        return;
    SCharacter* character = fieldMetricsCharacter(clip->movie(), true);
    if (!character)
        return;
    SObject* placed = placeScriptField(player, clip, character, depth, name.c_str(), false);
    NodeTextField* field = placed ? placed->richEdit() : nullptr;
    RichEdit* engine = field ? field->editEngine() : nullptr;
    if (!engine)
        return;
    engine->flags |= RichEdit::kReadOnly;
    // The bounds start at 0 and hold only the size, while the position goes into the matrix. Width
    // 100 gives 2000 twips, and x 10 gives a tx of 200.
    engine->setBounds({ 0, width * 20, 0, height * 20 });
    engine->invalidateLayout();
    MATRIX matrix = placed->matrix();
    matrix.tx = x * 20;
    matrix.ty = y * 20;
    placed->setMatrix(matrix);
    invalidateField(placed);
    // The clip's display list renders its text fields again from now on.
    if (DisplayList* list = clip->getDisplayList())
        list->setHasTextFields();
    // Older movies get an undefined result although the field was placed.
    if (clip->movie() && clip->movie()->getVersion() >= 8)
        info->result.setMovieClip(placed, player);
}

} // namespace

void textFieldClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    convertTextFieldArguments(info);
    const int32_t method = info->methodIndex;
    // 200 is called on a clip, not on a TextField object, so newTextField resolves the object
    // itself.
    ScriptObject* self = method == 200 ? nullptr : scriptAtomToObject(player, info->thisAtom);
    if (method == 200) {
        newTextField(info);
        return;
    }
    if (!self)
        return;
    if (method == 0) {
        if (!info->isConstruct || !isPlainObject(self))
            return;
        installNativeProperties(self, kTextFieldNames, &textFieldClassRoutine, 1);
        self->setKind(kTextFieldKind);
        // The field's object is the first entry in its own listener list, so a broadcast to the
        // listeners reaches handlers on the field itself. The flags keep the member out of
        // enumeration and from being deleted.
        ScriptAtom listeners;
        listeners.setNewArray(player);
        if (ScriptObject* array = objectOf(listeners))
            array->appendElement(objectAtom(self), 0);
        SetMemberByName(self, "_listeners", listeners, kDontEnum | kDontDelete);
        player.reportGetterValues(self);
        return;
    }
    // Handled before the kind is tested, since the list of fonts needs no field.
    if (method == 201) {
        enumerateFonts(info);
        return;
    }
    if (self->kind() != kTextFieldKind)
        return;
    auto* node = static_cast<SObject*>(self->getDisplayObject());
    NodeTextField* field = node ? node->richEdit() : nullptr;
    RichEdit* engine = field ? field->editEngine() : nullptr;
    // Ends calls on a TextField object that has no field with an edit engine behind it.
    if (!engine)
        return;
    // Takes up the bound variable before any property or method runs, so that they all work on its
    // current value.
    if (!engine->variableName().empty())
        engine->syncVariable();
    if (method >= 1 && method <= 60)
        fieldProperty(info, node, *engine);
    else if (method >= 100 && method <= 107)
        fieldMethod(info, node, *engine);
    else if (method >= 300 && method <= 307)
        renderingSetting(info, node, *engine);
    else if (method == 308 || method == 309)
        runClipMethodOn(info, node, method == 308 ? 417 : 418);
}

// ---- TextRenderer ----

namespace {

// An older-model value as the TextRenderer object reads it: primitives by kind; an object with, as
// a table, its elements 0 to length - 1, and as a table's row the anti-aliasing members it has.
ScriptValue textRendererValue(ClassicPlayer& player, ScriptAtom value, bool table)
{
    // Tested before the next condition, which accepts undefined as well and would turn it into
    // null.
    if (value.isUndefined())
        return {};
    if (isUndefinedOrNull(value)) {
        ScriptValue null;
        null.kind = ScriptValue::Kind::Null;
        return null;
    }
    if (isBooleanValue(value))
        return ScriptValue::fromBoolean(scriptAtomToBoolean(player, value));
    if (isNumberValue(value))
        return ScriptValue::fromNumber(scriptAtomToNumber(player, value));
    ScriptObject* object = objectOf(value);
    if (!object)
        return ScriptValue::fromString(scriptAtomToText(player, value));
    ScriptValue made;
    made.kind = ScriptValue::Kind::Object;
    if (table) {
        ScriptAtom length;
        GetMemberByName(player, object, "length", &length);
        // The length is read once, so script that runs while elements are read cannot lengthen the
        // loop. Rows are read with table false and so as objects with named members.
        for (int32_t i = 0, n = length.toInt(player); i < n; ++i) {
            ScriptAtom element;
            GetMemberByName(player, object, std::to_string(i).c_str(), &element);
            made.elements.push_back(textRendererValue(player, element, false));
        }
        return made;
    }
    for (const char* name : { "fontSize", "insideCutoff", "outsideCutoff" }) {
        ScriptAtom member;
        // A member the object lacks is left out rather than added as undefined, so the receiver
        // can tell the two apart.
        if (GetMemberByName(player, object, name, &member))
            made.members.emplace_back(name, textRendererValue(player, member, false));
    }
    return made;
}

void redrawListRoot(DisplayList* list)
{
    if (SObject* root = list ? list->getRoot() : nullptr)
        root->invalidate(SObject::kNeedsRedraw);
}

} // namespace

void textRendererClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    // Objects are converted for these two methods only, and primitives keep their type, which
    // textRendererValue carries over.
    if (info->argc >= 1 && objectOf(info->args[0])) {
        if (info->methodIndex == 5)
            toNumberInPlace(player, &info->args[0]);
        else if (info->methodIndex == 3)
            toStringInPlace(player, &info->args[0]);
    }
    // Two movies take part: the one whose code makes the call, and the one the call was made on.
    // Either may be missing and is then passed as null.
    auto* caller = info->movie ? static_cast<SObject*>(info->movie->getDisplayObject()) : nullptr;
    auto* target = static_cast<SObject*>(info->thisAtom.toScriptThread());
    LegacyTextRendererCall call;
    call.method = info->methodIndex;
    // The fourth argument is the one read as a table with rows.
    for (int32_t i = 0; i < info->argc; ++i)
        call.arguments.push_back(textRendererValue(player, info->args[i], i == 3));
    call.currentMovie = caller && caller->movie() ? &caller->movie()->textRenderer() : nullptr;
    call.targetMovie = target && target->movie() ? &target->movie()->textRenderer() : nullptr;
    call.redrawCurrentMovie = [caller] { redrawListRoot(caller ? caller->getDisplayList() : nullptr); };
    // Redraws the roots of all the player's display lists, where the callback above redraws just
    // the caller's.
    call.redrawDisplayLists = [caller] {
        if (CorePlayer* core = caller ? caller->player() : nullptr) {
            DisplayListIterator lists(core->displayListManager(), false);
            while (DisplayList* list = lists.next())
                redrawListRoot(list);
        }
    };
    textRendererLegacyNative(call);
    // A result of another kind leaves the script's result as it was.
    switch (call.result.kind) {
    case ScriptValue::Kind::String:
        info->result.setStringFromChars(player, call.result.text.c_str(), player.contentVersion());
        break;
    case ScriptValue::Kind::Number:
        info->result.setNumber(player, call.result.number);
        break;
    case ScriptValue::Kind::Boolean:
        info->result.setBoolean(call.result.boolean);
        break;
    default:
        break;
    }
}

void styleSheetClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    const int32_t method = info->methodIndex;
    // The three readers take text, so an object is converted before the receiver is looked up.
    if (method >= 101 && method <= 103 && info->argc >= 1 && objectOf(info->args[0]))
        coerceScriptAtomToString(player, info->args[0]);
    ScriptObject* self = scriptAtomToObject(player, info->thisAtom);
    if (!self)
        return;
    switch (method) {
    case 0:
        // Sets the kind that lets the sheet serve as a field's style source; no native data is
        // attached, as the styles live in script members.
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
    // A reader without an argument answers null, while an unknown method leaves the result
    // undefined.
    if (info->argc < 1) {
        info->result.assignNull();
        return;
    }
    std::string text = scriptAtomToText(player, info->args[0]);
    if (method == 101) {
        parseStyles(player, text, info->result);
    } else if (method == 102) {
        // A font family that cannot be read becomes an empty string, unlike a colour, which
        // becomes null.
        info->result.setStringFromChars(
            player, parseCssFontFamily(text).value_or(std::string()).c_str(), kReaderStringVersion);
    } else if (std::optional<uint32_t> color = parseCssHexColor(text)) {
        info->result.setNumber(player, *color);
    } else {
        info->result.assignNull();
    }
}

} // namespace tapestry
