// iosNoContent: what the library screen shows when its view holds no course: a centred instruction
// and, at the bottom, a line about the application whose "Learn More." opens the help page.

#include "courseplayer/library/ScreenSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/courseplayer/library/Ids/iosNoContent.h"
#include "generated/courseplayer/library/Slots/iosNoContent.h"
#include "generated/courseplayer/library/iosNoContent.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::libscreen;
using tapestry::SpriteObject;

// Makes a display text field, whereas the qualified tapestry::kit::newText in the class
// initialiser makes a string; the two differ only by namespace and arguments, so keep that call
// qualified.
Atom newText(MethodEnv* env) { return make(env, tapestry::course::LibraryRole::FrameText); }

} // namespace

void iosNoContent_classInit(ClassClosure* self, MethodEnv* env)
{
    storeString(self, &classSlots<iosNoContentClassSlots>(self)->HelpPageViewContent,
        tapestry::kit::newText(env, "https://help.example.com/coursewell/view-content"));
}

void iosNoContent_constructor(SpriteObject* self, MethodEnv* env)
{
    // The stage size has to be in the slots before the two Create functions run, because both
    // place their children by it.
    iosNoContentInstanceSlots* f = slots<iosNoContentInstanceSlots>(env, self);
    f->m_nStageWidth = 1024;
    f->m_nStageHeight = 768;
    tapestry::kit::constructBase(env, self, {});
    // The children are added in call order, instructions first, then the about line and its link
    // area.
    iosNoContent_CreateInstructions(self, env);
    iosNoContent_CreateLearnMore(self, env);
}

void iosNoContent_CreateInstructions(SpriteObject* self, MethodEnv* env)
{
    iosNoContentInstanceSlots* f = slots<iosNoContentInstanceSlots>(env, self);
    Atom text = newText(env);
    storeCoerced(self, &f->m_tfInstructions, text);
    setProperty(env, text, "Text", textAtom(env, u"Tap a course link from an email\n or webpage to get started."));
    setProperty(env, text, "Align", textAtom(env, "center"));
    setProperty(env, text, "Autosize", mvmplus::trueAtom);
    setProperty(env, text, "TextFill", solidFill(env, 0xB3B3B3));
    setProperty(env, text, "ShadowFill", solidFill(env, 0x000000));
    // The settings come before the centring below, which reads the field's width and height back.
    // A field measuring 400 by 80 gets x = (1024 - 400) * 0.5 = 312 and y = (768 - 80) * 0.5 =
    // 344.
    setProperty(env, text, "Size", Ai(env, 32));
    set(env, api::Member::DisplayObject_x, text,
        num(env, (f->m_nStageWidth - toNumber(get(env, api::Member::DisplayObject_width, text))) * 0.5));
    set(env, api::Member::DisplayObject_y, text,
        num(env, (f->m_nStageHeight - toNumber(get(env, api::Member::DisplayObject_height, text))) * 0.5));
    addChild(env, self->toAtom(), text);
}

void iosNoContent_CreateLearnMore(SpriteObject* self, MethodEnv* env)
{
    iosNoContentInstanceSlots* f = slots<iosNoContentInstanceSlots>(env, self);
    Atom text = newText(env);
    storeCoerced(self, &f->m_tfAbout, text);
    // The string assigned to Text further down carries font tags, so the Html flag is set first.
    setProperty(env, text, "Html", mvmplus::trueAtom);
    Atom utils = roleClass(env, tapestry::course::LibraryRole::FrameUtils);
    // Both runs of the line take the same font name and size and differ only in colour, which
    // marks the second run as the link.
    std::u16string font = tapestry::kit::textField(env, utils, "FontName");
    setProperty(env, text, "Text",
        textAtom(env,
            u"<font face='" + font
                + u"' size='14' color='#888888'>The Coursewell displays e-learning content created in Brightlane "
                  u"Tapestry and Brightlane Vellum software. </font><font face='"
                + font + u"' size='14' color='#5DB1BA'>Learn More.</font>"));
    setProperty(env, text, "ShadowFill", solidFill(env, 0x000000));
    // Measured once, before the field is resized, and used for both the height and the vertical
    // position. With a text height of 20 the field is 30 high and y = 768 - 55 = 713, so its
    // bottom edge lies at 743.
    double textHeight = numberAt(env, text, "TextHeight");
    set(env, api::Member::DisplayObject_width, text, num(env, numberAt(env, text, "TextWidth") + 60));
    set(env, api::Member::DisplayObject_height, text, num(env, textHeight + 10));
    // Uses the width just assigned, padding included: a text 600 wide gives a field of 660 and x =
    // (1024 - 660) * 0.5 = 182.
    double x = (f->m_nStageWidth - toNumber(get(env, api::Member::DisplayObject_width, text))) * 0.5;
    double y = f->m_nStageHeight - (textHeight + 35);
    set(env, api::Member::DisplayObject_x, text, num(env, x));
    set(env, api::Member::DisplayObject_y, text, num(env, y));
    addChild(env, self->toAtom(), text);

    // The click target is a sprite of its own, 150 by 50, laid over the right end of the line
    // where "Learn More." stands. With x = 182, width 660 and y = 713 it starts at 687, 698 and
    // ends 5 short of the field's right edge. A longer link text would need a wider rectangle.
    Atom link = newSprite(env);
    fillRect(env, link, 0x000000, 0, 0, 0, 150, 50);
    set(env, api::Member::DisplayObject_x, link,
        num(env, x + toNumber(get(env, api::Member::DisplayObject_width, text)) - 155));
    set(env, api::Member::DisplayObject_y, link, num(env, y - 15));
    storeCoerced(self, &f->m_spLinkButton, link);
    addChild(env, self->toAtom(), link);
    // Only this sprite listens for the click, so the rest of the line does not react.
    listen(env, link, "click", self, Member::iosNoContent_OnLinkClicked);
}

void iosNoContent_OnLinkClicked(SpriteObject*, tapestry::EventObject*, MethodEnv* env)
{
    // The address is a class slot filled by the class initialiser, so it is read from the statics
    // and not from the view that was clicked.
    Atom address = A(statics<iosNoContentClassSlots>(env)->HelpPageViewContent);
    Atom request = construct(env, api::Type::URLRequest, address);
    tapestry::kit::callFunction(env, tapestry::kit::definition(env, "lumen.net", "navigateToURL"), { request });
}

} // namespace mvmplus::courseplayer::compiled
