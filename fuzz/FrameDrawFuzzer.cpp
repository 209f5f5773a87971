// libFuzzer target: what the player frame draws from outside input. The first byte picks the case:
// even: the rest is a fill element of the frame XML; when it parses to one element, a frame fill reads
// it (SetXMLData) and its lists and gradient box are read back, then the frame's drawing operations
// paint with it into a sprite's Graphics over sizes and angles taken from the second byte (a Graphics
// refusing the fill's values, such as an unknown gradient type, is the drawing's script error and
// ends the case). Odd: the rest is a caption, plain or HTML, shown by a frame label whose flags
// (HTML, wrap, truncation, autosize, shrink to fit, alignment) come from the second byte and whose box
// from the third and fourth; it is redrawn and measured at two widths. Every input must end with no
// crash, no hang and no script error out of the fill or the label. Text is measured with the
// machine's installed faces, as the player's text device does.
#include "fuzz/CourseFuzzSupport.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ImageFuzzSupport.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/frame/Ids/iosArt.h"
#include "generated/courseplayer/frame/Ids/iosFill.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "platform/host/fonts/FontconfigFontService.h"
#include "platform/ios/text/TextDevice.h"
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/fonts/SfntFontEngine.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace mvmplus;
using tapestry::fuzz::call;
using tapestry::fuzz::text;

// The player's fields in device fonts draw through the platform's text device.
tapestry::PlayerPlatformServices deviceText()
{
    tapestry::PlayerPlatformServices services;
    services.deviceText = tapestry::textDeviceMaker(false);
    return services;
}

// Display objects made by script belong to the running content: the application's.
struct Started : tapestry::fuzz::StartedCoursePlayer {
    Started()
        : StartedCoursePlayer("app:/main.mov", deviceText())
    {
    }
};

Started* started = nullptr;

Atom number(MvmCore* core, double value) { return numberAtom(core, value); }

// The drawing operations over the fill, with sizes and angles from the control byte. A script error
// the Graphics raises about the fill's values ends the drawing.
void drawWith(Toplevel* toplevel, Atom fill, uint8_t control)
{
    MvmCore* core = toplevel->core();
    ClassClosure* spriteClass = started->toplevel->apiClass(api::ClassNumber::Sprite);
    Atom argv[1] = { spriteClass->toAtom() };
    Atom sprite = spriteClass->construct(0, argv);
    Atom g = toplevel->getPublicProperty(sprite, "graphics");
    Atom art = started->courseClass(courseplayer::ClassNumber::iosArt)->toAtom();
    double w = control & 0x0F;
    double h = control >> 4;
    double angles[] = { 0, 1, -7.5, 12.6, 1e300, -1e300 };
    double a0 = angles[control % 6];
    double a1 = angles[(control / 6) % 6];
    Atom yes = trueAtom;
    Atom no = falseAtom;
    ExceptionFrame frame(core);
    try {
        call(toplevel, art, "DrawRoundFillRect",
            { g, number(core, 1), number(core, 2), number(core, w), number(core, h), intAtom(core, control % 9),
                fill });
        call(toplevel, art, "DrawRoundBorderFill",
            { g, number(core, 0), number(core, 0), number(core, w), number(core, h), intAtom(core, control % 7),
                intAtom(core, control % 5), fill });
        call(toplevel, art, "DrawRoundCornerFillRect",
            { g, number(core, 0), number(core, 0), number(core, w), number(core, h), control & 1 ? yes : no,
                control & 2 ? yes : no, control & 4 ? yes : no, control & 8 ? yes : no, intAtom(core, control % 4),
                fill });
        call(toplevel, art, "DrawRoundCornerBorderFill",
            { g, number(core, 0), number(core, 0), number(core, w), number(core, h), control & 8 ? yes : no,
                control & 4 ? yes : no, control & 2 ? yes : no, control & 1 ? yes : no, intAtom(core, control % 6),
                intAtom(core, control % 3), fill });
        call(toplevel, art, "DrawRoundDonutFill",
            { g, number(core, 0), number(core, 0), number(core, w), number(core, h), intAtom(core, 2), intAtom(core, 1),
                intAtom(core, 1), number(core, w / 2), number(core, h / 2), intAtom(core, 1), fill });
        call(toplevel, art, "DrawCurveFill",
            { g, number(core, 8), number(core, 8), number(core, a0), number(core, a1), number(core, w), number(core, h),
                fill });
        call(toplevel, art, "StartFill",
            { g, number(core, 0), number(core, 0), number(core, w), number(core, h), fill });
        call(toplevel, art, "SetGradientLineStyle",
            { g, number(core, 0), number(core, 0), number(core, w), number(core, h), fill });
        frame.endTryFrame();
    } catch (Exception*) {
        frame.beginCatchFrame();
    }
}

void fillCase(Toplevel* toplevel, const std::string& markup, uint8_t control)
{
    MvmCore* core = toplevel->core();
    ClassClosure* xmlClass = toplevel->builtinClass(kClassXML);
    Atom parsed = nullObjectAtom;
    {
        ExceptionFrame parse(core);
        try {
            Atom argv[2] = { xmlClass->toAtom(), text(core, markup) };
            parsed = xmlClass->construct(1, argv);
            parse.endTryFrame();
        } catch (Exception*) {
            parse.beginCatchFrame();
        }
    }
    if (atomIsNullOrUndefined(parsed))
        return;
    String* kind = atomToString(core, call(toplevel, parsed, "nodeKind"));
    if (!kind || !kind->equalsLatin1("element", 7))
        return;
    Atom fill = started->construct(courseplayer::ClassNumber::iosFill);
    call(toplevel, fill, "SetXMLData", { parsed });
    for (const char* name : { "Color", "Alpha", "Colors", "Alphas", "Stops", "Rotation", "Type" })
        toplevel->getPublicProperty(fill, name);
    call(toplevel, fill, "GetMatrix", { number(core, 0), number(core, 0), number(core, 10), number(core, 10) });
    drawWith(toplevel, fill, control);
}

void captionCase(Toplevel* toplevel, const std::string& caption, uint8_t flags, uint8_t width, uint8_t height)
{
    MvmCore* core = toplevel->core();
    Atom label = started->construct(courseplayer::ClassNumber::iosText);
    auto set = [&](const char* name, Atom value) { toplevel->setPublicProperty(label, name, value); };
    set("Text", text(core, caption));
    set("Html", booleanAtom(flags & 1));
    set("Wrap", booleanAtom(flags & 2));
    set("Truncate", booleanAtom(flags & 4));
    set("Autosize", booleanAtom(flags & 8));
    if (flags & 16)
        set("ShrinkToFit", trueAtom);
    const char* vertical[] = { "top", "bottom", "center", "middle" };
    set("VAlign", text(core, vertical[(flags >> 5) & 3]));
    set("Align", text(core, flags & 128 ? "center" : "left"));
    set("width", number(core, width));
    set("height", number(core, height / 4.0));
    for (int pass = 0; pass < 2; ++pass) {
        call(toplevel, label, "Redraw");
        for (const char* name :
            { "PlainText", "TruncatedText", "Partial", "TextWidth", "TextHeight", "TextLineHeight", "width", "height" })
            toplevel->getPublicProperty(label, name);
        set("width", number(core, width * 3 + 1));
    }
    call(toplevel, label, "SetHangingIndent", { text(core, caption.substr(0, 8)) });
    call(toplevel, label, "ClearHangingIndent");
    call(toplevel, label, "Destroy");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new Started();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    MvmCore* core = started->core.get();
    Toplevel* toplevel = started->toplevel;
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    ExceptionFrame frame(core);
    try {
        if (data[0] % 2 == 0)
            fillCase(toplevel, std::string(reinterpret_cast<const char*>(data + 2), size - 2), data[1]);
        else
            captionCase(
                toplevel, std::string(reinterpret_cast<const char*>(data + 4), size - 4), data[1], data[2], data[3]);
        frame.endTryFrame();
    } catch (Exception* thrown) {
        frame.beginCatchFrame();
        String* message = atomToString(core, thrown->atom());
        if (message)
            std::fprintf(stderr, "frame_draw_fuzzer: %s\n", utf8Text(message).c_str());
        __builtin_trap();
    } catch (const fuzz::StackOverflow&) {
    }
    return 0;
}
