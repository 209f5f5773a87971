// iosNoContent: what the library screen shows when its view holds no course: a centred instruction
// and, at the bottom, a line about the application whose "Learn More." opens the help page.

#include "courseplayer/library/ScreenSupport.h"
#include "generated/courseplayer/library/Ids/iosNoContent.h"
#include "generated/courseplayer/library/iosNoContent.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::libscreen;
using tapestry::SpriteObject;

Atom newText(MethodEnv* env) { return make(env, tapestry::course::LibraryRole::FrameText); }

} // namespace

void iosNoContent_classInit(ClassClosure* self, MethodEnv* env)
{
    setProperty(
        env, self->toAtom(), "HelpPageViewContent", textAtom(env, "https://help.example.com/coursewell/view-content"));
}

void iosNoContent_constructor(SpriteObject* self, MethodEnv* env)
{
    setNumber(env, self, "m_nStageWidth", 1024);
    setNumber(env, self, "m_nStageHeight", 768);
    tapestry::triggers::constructBase(env, self, {});
    iosNoContent_CreateInstructions(self, env);
    iosNoContent_CreateLearnMore(self, env);
}

void iosNoContent_CreateInstructions(SpriteObject* self, MethodEnv* env)
{
    Atom text = newText(env);
    setAtom(env, self, "m_tfInstructions", text);
    setProperty(env, text, "Text", textAtom(env, u"Tap a course link from an email\n or webpage to get started."));
    setProperty(env, text, "Align", textAtom(env, "center"));
    setProperty(env, text, "Autosize", mvmplus::trueAtom);
    setProperty(env, text, "TextFill", solidFill(env, 0xB3B3B3));
    setProperty(env, text, "ShadowFill", solidFill(env, 0x000000));
    setProperty(env, text, "Size", Ai(env, 32));
    setNumberAt(env, text, "x", (numberOf(env, self, "m_nStageWidth") - numberAt(env, text, "width")) * 0.5);
    setNumberAt(env, text, "y", (numberOf(env, self, "m_nStageHeight") - numberAt(env, text, "height")) * 0.5);
    addChild(env, self->toAtom(), text);
}

void iosNoContent_CreateLearnMore(SpriteObject* self, MethodEnv* env)
{
    Atom text = newText(env);
    setAtom(env, self, "m_tfAbout", text);
    setProperty(env, text, "Html", mvmplus::trueAtom);
    Atom utils = roleClass(env, tapestry::course::LibraryRole::FrameUtils);
    std::u16string font = tapestry::triggers::textField(env, utils, "FontName");
    setProperty(env, text, "Text",
        textAtom(env,
            u"<font face='" + font
                + u"' size='14' color='#888888'>The Coursewell displays e-learning content created in Brightlane "
                  u"Tapestry and Brightlane Vellum software. </font><font face='"
                + font + u"' size='14' color='#5DB1BA'>Learn More.</font>"));
    setProperty(env, text, "ShadowFill", solidFill(env, 0x000000));
    double textHeight = numberAt(env, text, "TextHeight");
    setNumberAt(env, text, "width", numberAt(env, text, "TextWidth") + 60);
    setNumberAt(env, text, "height", textHeight + 10);
    double x = (numberOf(env, self, "m_nStageWidth") - numberAt(env, text, "width")) * 0.5;
    double y = numberOf(env, self, "m_nStageHeight") - (textHeight + 35);
    setNumberAt(env, text, "x", x);
    setNumberAt(env, text, "y", y);
    addChild(env, self->toAtom(), text);

    Atom link = newSprite(env);
    fillRect(env, link, 0x000000, 0, 0, 0, 150, 50);
    setNumberAt(env, link, "x", x + numberAt(env, text, "width") - 155);
    setNumberAt(env, link, "y", y - 15);
    setAtom(env, self, "m_spLinkButton", link);
    addChild(env, self->toAtom(), link);
    listen(env, link, "click", self, "OnLinkClicked");
}

void iosNoContent_OnLinkClicked(SpriteObject*, tapestry::EventObject*, MethodEnv* env)
{
    Atom address = getProperty(
        env, tapestry::triggers::courseClass(env, ClassNumber::iosNoContent)->toAtom(), "HelpPageViewContent");
    Atom request = make(env, "lumen.net", "URLRequest", { address });
    tapestry::triggers::callFunction(
        env, tapestry::triggers::definition(env, "lumen.net", "navigateToURL"), { request });
}

} // namespace mvmplus::courseplayer::compiled
