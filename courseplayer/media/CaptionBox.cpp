// The caption box: white centred text with a thin black outline on a dark rounded background,
// sized to its text once it is drawn (on reaching the stage).

#include "courseplayer/media/CaptionSupport.h"
#include "generated/courseplayer/media/Ids/qxCaption.h"
#include "generated/courseplayer/media/qxCaption.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::media;

void qxCaption_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstant(env, self, "MARGIN_VERT", Ai(env, 10));
    initConstant(env, self, "MARGIN_HOR", Ai(env, 8));
}

void qxCaption_constructor(tapestry::SpriteObject* self, Atom data, int32_t maxWidth, int32_t maxHeight, MethodEnv* env)
{
    constructBase(env, self, {});
    setField(env, self, "m_oCaptionData", data);
    setField(env, self, "m_nMaxWidth", Ai(env, maxWidth));
    setField(env, self, "m_nMaxHeight", Ai(env, maxHeight));
    setField(env, self, "m_nWidth", Ai(env, 0));
    setField(env, self, "m_nHeight", Ai(env, 0));

    Atom text = newOf(env, "lumen.text", "TextField");
    setProperty(env, text, "autoSize", textAtom(env, "left"));
    setProperty(env, text, "multiline", trueAtom);
    setProperty(env, text, "wordWrap", trueAtom);
    setProperty(env, text, "antiAliasType", textAtom(env, "advanced"));
    setProperty(env, text, "selectable", falseAtom);
    setProperty(env, text, "embedFonts", falseAtom);

    Atom families = newArray(env);
    for (const char* family : { "Open Sans", "Helvetica", "Arial" })
        push(env, families, textAtom(env, family));
    Atom font
        = callMethod(env, definition(env, "com.brightlane.qx.v3_0.core", "qxUtils"), "ResolveFontFamily", { families });
    Atom format = newOf(env, "lumen.text", "TextFormat");
    setProperty(env, format, "font", font);
    setProperty(env, format, "size", Ai(env, 13));
    setProperty(env, format, "color", Ai(env, 0xFFFFFF));
    setProperty(env, format, "bold", falseAtom);
    setProperty(env, format, "italic", falseAtom);
    setProperty(env, format, "underline", falseAtom);
    setProperty(env, format, "align", textAtom(env, "center"));
    setProperty(env, text, "defaultTextFormat", format);

    // distance, angle, colour, alpha, blur x and y, strength, quality, inner, knockout, hide object
    Atom outline = newOf(env, "lumen.filters", "DropShadowFilter",
        { Ai(env, 0), Ai(env, 0), Ai(env, 0), Ai(env, 1), Ai(env, 1), Ai(env, 1), Ai(env, 255), Ai(env, 1), falseAtom,
            falseAtom, falseAtom });
    Atom filters = newArray(env);
    push(env, filters, outline);
    setProperty(env, text, "filters", filters);

    setField(env, self, "m_tfText", text);
    callMethod(env, self->toAtom(), "addChild", { text });
    callMethod(env, self->toAtom(), "addEventListener",
        { textAtom(env, "addedToStage"), getProperty(env, self->toAtom(), "OnAddedToStage") });
}

String* qxCaption_Id_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return newText(env, textOf(env, getProperty(env, field(env, self, "m_oCaptionData"), "id")));
}

void qxCaption_OnAddedToStage(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    callMethod(env, self->toAtom(), "Redraw");
}

void qxCaption_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom text = field(env, self, "m_tfText");
    double maxWidth = toNumber(field(env, self, "m_nMaxWidth"));
    setProperty(env, text, "width", num(env, maxWidth - 10));
    setProperty(env, text, "htmlText",
        textAtom(env, textOf(env, getProperty(env, field(env, self, "m_oCaptionData"), "text"))));
    double textWidth = numberField(env, text, "textWidth");
    if (textWidth < maxWidth - 14)
        setProperty(env, text, "width", num(env, textWidth + 14));
    setProperty(env, text, "x", Ai(env, 8));
    setProperty(env, text, "y", Ai(env, 10));
    int32_t width = mvmplus::doubleToInt32(numberField(env, text, "width") + 16);
    int32_t height = mvmplus::doubleToInt32(numberField(env, text, "height") + 20);
    setField(env, self, "m_nWidth", Ai(env, width));
    setField(env, self, "m_nHeight", Ai(env, height));
    Atom graphics = getProperty(env, self->toAtom(), "graphics");
    callMethod(env, graphics, "clear");
    callMethod(env, graphics, "beginFill", { Ai(env, 0x31373A), Ai(env, 1) });
    callMethod(env, graphics, "drawRoundRect", { Ai(env, 0), Ai(env, 0), Ai(env, width), Ai(env, height), Ai(env, 5) });
    callMethod(env, graphics, "endFill");
}

double qxCaption_width_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return toNumber(field(env, self, "m_nWidth"));
}
double qxCaption_height_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return toNumber(field(env, self, "m_nHeight"));
}

} // namespace mvmplus::courseplayer::compiled
