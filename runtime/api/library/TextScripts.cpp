// The scripted members of the text classes: the constructor and class initialiser of StyleSheet
// (its CSS members are scripts over the natives of StyleSheetObject.h), the constructor of
// CSMSettings and the constructor of TextFormat.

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
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/natives/StyleSheetObject.h"
#include "runtime/api/natives/TextFieldObject.h"
#include "runtime/api/natives/TextFormatObject.h"
#include "runtime/api/natives/TextRendererClass.h"
#include "runtime/api/natives/TextSnapshotObject.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>

namespace mvmplus::api::compiled {

void StyleSheet_constructor(tapestry::StyleSheetObject* self, MethodEnv* env)
{
    EventDispatcher_constructor(self, nullptr, env);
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
    int32_t n = text ? text->length() : 0;
    native::TextField_replaceText(self, n, n, newText);
}

// The text from selectionBeginIndex to selectionEndIndex.
String* TextField_selectedText_get(tapestry::TextFieldObject* self, MethodEnv* env)
{
    Utf16StringBuffer text(native::TextField_text_get(self));
    int32_t begin = std::clamp(native::TextField_selectionBeginIndex_get(self), 0, text.length());
    int32_t end = std::clamp(native::TextField_selectionEndIndex_get(self), begin, text.length());
    return env->core()->newStringUTF16(text.data() + begin, end - begin);
}

// The container's getter makes snapshots; the constructor only runs the base's.
void Font_constructor(tapestry::FontObject*, MethodEnv*) { }

void Font_classInit(tapestry::FontClass*, MethodEnv*) { }

void TextSnapshot_constructor(tapestry::TextSnapshotObject*, MethodEnv*) { }

void TextSnapshot_classInit(tapestry::TextSnapshotClass*, MethodEnv*) { }

// The value records store their arguments in order.
void TextLineMetrics_constructor(generated::TextLineMetricsObject* self, double x, double width, double height,
    double ascent, double descent, double leading, MethodEnv*)
{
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
