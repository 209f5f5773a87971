// libFuzzer target: a vector shape on a slide whose texts come from the input. The input is a flag
// byte and three parts split by 0 bytes: a glyph outline (the two glyphs of the course's one vector
// font), the parameters of a vector text record ("i", drawn in the shape and again as the vector
// text of a placed text box) and the template of a variable text box placed by a text command. The
// outline and record are read a byte to a character, the template as Latin-1. Flag bit 0 picks
// the data version (1 or 3: the two record and placement layouts), bit 1 the text's alignment and
// bit 2 a rotated text box (the bitmap form). The slide is built by the slide engine, shown, a
// variable the template may name is changed (the box redraws), and it is torn down. Every input must
// end in traces only: a script error, a crash or a hang is a finding.
#include "fuzz/CourseFuzzSupport.h"
#include "generated/courseplayer/model/Ids/qdFonts.h"
#include "platform/host/fonts/FontconfigFontService.h"
#include "platform/ios/text/TextDevice.h"
#include "runtime/fonts/SfntFontEngine.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace mvmplus;
namespace N = courseplayer::ClassNumber;

// The player's fields in device fonts draw through the platform's text device.
tapestry::PlayerPlatformServices deviceText()
{
    tapestry::PlayerPlatformServices services;
    services.deviceText = tapestry::textDeviceMaker(false);
    return services;
}

tapestry::fuzz::StartedSlideEngine* started = nullptr;

Atom text(const std::string& utf8) { return tapestry::fuzz::text(started->core.get(), utf8); }

// The three parts of the input after its flag byte.
std::vector<std::string> parts(const uint8_t* bytes, size_t size)
{
    std::vector<std::string> out(3);
    size_t part = 0, start = 0;
    for (size_t i = 0; i <= size && part < 3; ++i) {
        if (i == size || (bytes[i] == 0 && part < 2)) {
            out[part++] = tapestry::fuzz::xmlCharacterData(bytes + start, i - start);
            start = i + 1;
        }
    }
    return out;
}

// The course around the shape: one scene, one slide, the shape with its variables, its two texts
// and the drawing that places them.
std::string course(uint8_t flags, const std::vector<std::string>& part)
{
    bool wide = (flags & 1) != 0;
    const char* align = (flags & 2) ? "bottom" : "center";
    // "4": text id, x and y 0 (S2, or F4 from version 2 on), a rotation of 30 or 0 (F4), shadow on.
    std::string place = wide ? "$v00$v00" : "$v$v";
    std::string rotation = (flags & 4) ? "tw00" : "$v00";
    std::string path = "i" + part[1] + "4t1" + place + rotation + "1" + "4t2" + place + "$v001";
    return "<content qxversion='" + std::string(wide ? "3" : "1")
        + "' projectid='fuzz'><scenes><scene id='sc'><slides><slide id='s1' width='400' height='300'><objects>"
          "<vectorshape id='v' xscale='100' yscale='100' alpha='100' width='120' height='60'><data><vectordata>"
          "<path>"
        + path + "</path></vectordata></data><textlib><textdata id='t1' type='vartext' valign='" + align
        + "' width='200' height='40'><vartext>" + part[2]
        + "</vartext></textdata><textdata id='t2' type='vectortext'><vectortext><path>i" + part[1]
        + "</path></vectortext></textdata></textlib><variables>"
          "<variable name='Score' type='number' value='3.14159'/><variable name='A' type='string' value='x'/>"
          "</variables></vectorshape></objects></slide></slides></scene></scenes></content>";
}

// The course's one font: glyphs 0 and 1 drawn from the fuzzed outline.
void setFonts(const std::string& outline)
{
    Atom fonts = started->engine.fonts;
    Atom xmlClass = started->toplevel->builtinClass(kClassXML)->toAtom();
    Atom argv[2] = { xmlClass,
        text("<fonts><font id='f1' name='Fuzz'><glyphs><g p='" + outline + "'/><g p='" + outline
            + "'/></glyphs></font></fonts>") };
    Atom markup = atomObject(xmlClass)->construct(1, argv);
    started->toplevel->setPublicProperty(fonts, "m_dataFonts", started->make(N::qdFonts, { markup }));
    started->callWith(fonts, "InitData");
}

void play(const std::string& content)
{
    started->playFirstSlide(content, [&](Atom shape) {
        // Objects draw on the frame after they are shown; the shape is drawn here at once.
        started->callWith(shape, "Redraw");
        Atom score = started->callWith(shape, "GetVariable", { text("Score"), falseAtom });
        if (atomIsObject(score) && !atomIsNullOrUndefined(score))
            started->toplevel->setPublicProperty(score, "Value", text("2.5"));
    });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new tapestry::fuzz::StartedSlideEngine(true, deviceText());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<std::string> part = parts(bytes + 1, size - 1);
    started->runToEnd("a shape's texts ended in a script error", [&] {
        setFonts(part[0]);
        play(course(bytes[0], part));
    });
    return 0;
}
