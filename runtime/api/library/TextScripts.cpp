// The scripted members of the text classes: the constructor and class initialiser of StyleSheet
// (its CSS members are scripts over the natives of StyleSheetObject.h), the constructor of
// CSMSettings and the constructor of TextFormat.

#include "generated/api/ApiLibrary/CSMSettings.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/StyleSheet.h"
#include "generated/api/ApiLibrary/TextFormat.h"
#include "runtime/api/natives/StyleSheetObject.h"
#include "runtime/api/natives/TextFormatObject.h"
#include "runtime/api/natives/TextRendererClass.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/Toplevel.h"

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

} // namespace mvmplus::api::compiled
