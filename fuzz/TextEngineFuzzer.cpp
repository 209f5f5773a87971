// libFuzzer target: the text engine's blocks and lines over content a movie builds. The input is a
// program: a content tree of up to twelve text, graphic and group elements (their texts drawn from
// Latin, Arabic, Devanagari, CJK, soft hyphens, tabs, line ends and lone surrogates, their formats'
// sizes, font lists, break rules, ligatures, kerning, cases, rotations, shifts and tracking), the
// block's rotation, bidi level, baseline, justifier and tab stops, then operations: lines made at
// widths and offsets with and without fitting, lines made again in the middle, text edits, group
// edits, validity changes, releases, boundary searches and dumps. Script errors end a step. Nothing
// may crash or hang, and the composition engine's lock must be free after every input.
#include "fuzz/PlayerFuzzSupport.h"
#include "generated/api/ApiLibrary/ContentElement.h"
#include "generated/api/ApiLibrary/GroupElement.h"
#include "generated/api/ApiLibrary/Ids/ContentElement.h"
#include "generated/api/ApiLibrary/Ids/EastAsianJustifier.h"
#include "generated/api/ApiLibrary/Ids/ElementFormat.h"
#include "generated/api/ApiLibrary/Ids/FontDescription.h"
#include "generated/api/ApiLibrary/Ids/GraphicElement.h"
#include "generated/api/ApiLibrary/Ids/GroupElement.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/SpaceJustifier.h"
#include "generated/api/ApiLibrary/Ids/TabStop.h"
#include "generated/api/ApiLibrary/Ids/TextBlock.h"
#include "generated/api/ApiLibrary/Ids/TextElement.h"
#include "generated/api/ApiLibrary/TextBlock.h"
#include "generated/api/ApiLibrary/TextElement.h"
#include "generated/api/ApiLibrary/TextLine.h"
#include "platform/ios/runtime/PlatformShellServices.h"
#include "runtime/api/natives/ElementFormatObjects.h"
#include "runtime/api/natives/TextEngineHost.h"
#include "runtime/api/natives/TextEngineObjects.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using mvmplus::Atom;
namespace ids = mvmplus::api::ClassNumber;
namespace native = mvmplus::api::native;

// Spent by element(), which takes one off before it builds anything. When the last one is taken
// the budget reads 0, so that element is a text element and no group can open beneath it.
constexpr int kMostElements = 12;
// An upper bound only: the loop in operate() also ends as soon as the input is used up.
constexpr int kMostOperations = 48;

// The characters the texts are drawn from.
constexpr char16_t kAlphabet[] = { u'a', u'b', u'e', u'n', u'o', u't', u'W', u' ', u' ', u'.', u'1', u'5', u'\t', u'\n',
    0x00AD, 0x0627, 0x0644, 0x0633, 0x0645, 0x0639, 0x0928, 0x092E, 0x0938, 0x094D, 0x0924, 0x0947, 0x65E5, 0x672C,
    0x3002, 0x3001, 0xD83D, 0xDE00, 0xDC00, 0xFDEF, 0x200D, 0x0301, u'-', u'(', u')', 0x05D0, 0x0E01 };
// Some entries are deliberately uneven: spaces around a name, an empty name between two commas, an
// empty list.
constexpr const char* kFontLists[] = { "_sans", "_serif", "_typewriter", " Arial , Georgia", "Missing,,Arial",
    "Geeza Pro", "Devanagari Sangam MN", "Heiti SC", "", "Nothing" };
constexpr const char* kBreaks[] = { "auto", "none", "any", "all" };
constexpr const char* kLigatures[] = { "none", "minimum", "common", "uncommon", "exotic" };
constexpr const char* kKernings[] = { "on", "off", "auto" };
constexpr const char* kCases[]
    = { "default", "title", "caps", "smallCaps", "uppercase", "lowercase", "capsAndSmallCaps" };
constexpr const char* kFormatRotations[] = { "auto", "rotate0", "rotate90", "rotate180", "rotate270" };
constexpr const char* kRotations[] = { "rotate0", "rotate90", "rotate180", "rotate270" };
constexpr const char* kBaselines[]
    = { "roman", "ascent", "descent", "ideographicTop", "ideographicCenter", "ideographicBottom" };
constexpr const char* kJustifications[] = { "unjustified", "allButLast", "allIncludingLast", "allButMandatoryBreak" };
constexpr const char* kValidities[] = { "invalid", "static", "valid", "possiblyInvalid" };
constexpr const char* kAlignments[] = { "start", "center", "end", "decimal" };

// A cursor over the input that never runs past its end. Once the bytes are gone each draw is 0, so
// building always finishes: text() gives an empty string, format() gives null and element() makes
// a text element.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    // Only operate() asks this; the building code relies on the zeros that byte() returns after
    // the end.
    bool done() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    // The array's length is deduced, so the index stays in range when a table grows. Byte 6 on the
    // four names of kBreaks gives 6 % 4 = 2, "any". Adding a name changes what existing inputs
    // select.
    template <size_t N> const char* pick(const char* const (&names)[N]) { return names[byte() % N]; }
};

// Builds the player on the first call and returns the same one afterwards, so heap and interned
// strings carry over between inputs.
tapestry::fuzz::StartedPlayer& started()
{
    // The services hold a plain pointer to this object, so it is static like the player that uses
    // it.
    static tapestry::PlatformShellServices shell;
    static tapestry::fuzz::StartedPlayer* player = [] {
        tapestry::PlayerPlatformServices services;
        services.shell = &shell;
        return new tapestry::fuzz::StartedPlayer(services);
    }();
    return *player;
}

// The state of one input. It is initialised as an aggregate, so the order of the first three
// members matters, and `all` must be set before element() runs, which pushes into it without a
// null check.
struct Run {
    Reader in;
    tapestry::fuzz::StartedPlayer& p;
    mvmplus::MvmCore* core;
    // Every element made, for the edits.
    mvmplus::TypedVectorObject* all = nullptr;

    Atom string(const char* text) { return mvmplus::stringAtom(core->internConstantString(text)); }
    Atom number(double value) { return mvmplus::numberAtom(core, value); }
    // Constructs an instance the way the VM expects: argv[0] is the class itself and the count
    // leaves it out. With no arguments, construct() gets a count of 0 and an array of one atom.
    // Nothing is caught here.
    Atom make(uint32_t number, std::initializer_list<Atom> arguments = {})
    {
        mvmplus::ClassClosure* cls = p.toplevel->apiClass(number);
        std::vector<Atom> argv { cls->toAtom() };
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return cls->construct(static_cast<int32_t>(arguments.size()), argv.data());
    }
    // Goes through the public property by name, as script does, so a setter's own checks take
    // part.
    void set(Atom object, const char* name, Atom value) { p.toplevel->setPublicProperty(object, name, value); }
    // Each assignment gets its own step so that a refused value doesn't skip the ones after it. A
    // variable assigned inside a step keeps its earlier value when an error ends the body, which
    // is why callers start from null and test for it.
    template <class Body> void step(Body&& body) { tapestry::fuzz::scriptErrorsOnly(p, body); }

    Atom text()
    {
        // 0 to 39 UTF-16 units, not characters. Surrogates are drawn one by one: bytes 30 and 31
        // in a row select 0xD83D and 0xDE00, a valid pair, while either next to something else
        // stays alone.
        size_t length = in.byte() % 40;
        std::u16string units;
        for (size_t i = 0; i < length; ++i)
            units.push_back(kAlphabet[in.byte() % std::size(kAlphabet)]);
        return mvmplus::stringAtom(core->newStringUTF16(units.data(), static_cast<int32_t>(units.size())));
    }

    Atom format()
    {
        uint8_t choice = in.byte();
        // An element without a format is a case of its own, and also what a used-up input gives.
        if (choice == 0)
            return mvmplus::nullObjectAtom;
        Atom description = make(ids::FontDescription, { string(in.pick(kFontLists)) });
        step([&] { set(description, "fontWeight", string(in.byte() & 1 ? "bold" : "normal")); });
        Atom format = mvmplus::nullObjectAtom;
        step([&] {
            // The second argument runs from -2 to 61, so zero and negative values are tried.
            // Multiplying by 65793 (0x010101) repeats the byte three times: 0x80 becomes 0x808080.
            // The braces guarantee that the two bytes are read from left to right.
            format = make(ids::ElementFormat, { description, number((in.byte() % 64) - 2), number(in.byte() * 65793) });
        });
        // Still null when the constructor refused its arguments; there is then nothing to set
        // properties on.
        if (mvmplus::atomIsNull(format))
            return format;
        step([&] { set(format, "breakOpportunity", string(in.pick(kBreaks))); });
        step([&] { set(format, "ligatureLevel", string(in.pick(kLigatures))); });
        step([&] { set(format, "kerning", string(in.pick(kKernings))); });
        step([&] { set(format, "typographicCase", string(in.pick(kCases))); });
        step([&] { set(format, "textRotation", string(in.pick(kFormatRotations))); });
        // The byte is read as signed, giving -32 to 31.75 in quarters; the tracking below gets -16
        // to 15.875 in eighths.
        step([&] { set(format, "baselineShift", number(static_cast<int8_t>(in.byte()) / 4.0)); });
        step([&] { set(format, "trackingRight", number(static_cast<int8_t>(in.byte()) / 8.0)); });
        // Reaches 1.275, so bytes above 200 give an alpha greater than 1.
        step([&] { set(format, "alpha", number(in.byte() / 200.0)); });
        step([&] { set(format, "locale", string(in.byte() & 1 ? "ar" : "ja")); });
        return format;
    }

    // An element, groups holding up to four of the next ones.
    Atom element(int& budget, int depth)
    {
        // The budget is shared by reference through the whole recursion, so siblings and nested
        // groups draw on the same count.
        --budget;
        uint8_t kind = in.byte() % 5;
        Atom made = mvmplus::nullObjectAtom;
        // Groups open only at depths 0 to 3, so the tree goes no deeper than 4, where each element
        // is a text element.
        if (kind <= 2 || depth > 3 || budget <= 0) {
            Atom content = text();
            Atom elementFormat = format();
            step([&] { made = make(ids::TextElement, { content, elementFormat }); });
        } else if (kind == 3) {
            Atom graphic = in.byte() & 1 ? make(ids::Shape) : mvmplus::nullObjectAtom;
            Atom elementFormat = format();
            step([&] {
                made = make(ids::GraphicElement, { graphic, number(in.byte()), number(in.byte()), elementFormat });
            });
        } else {
            uint32_t count = in.byte() % 5;
            mvmplus::TypedVectorObject* children
                = mvmplus::newVectorOfLength(p.toplevel, p.toplevel->apiClass(ids::ContentElement), 0);
            // Stops early when a nested group has used up the budget, even if fewer than `count`
            // children were made.
            for (uint32_t i = 0; i < count && budget > 0; ++i) {
                Atom child = element(budget, depth + 1);
                // A child whose constructor failed comes back null and is left out of the vector.
                if (!mvmplus::atomIsNull(child))
                    children->push(&child, 1);
            }
            Atom elementFormat = format();
            step([&] { made = make(ids::GroupElement, { children->toAtom(), elementFormat }); });
        }
        // One element in eight is rotated. The byte is read only if the element exists, so a
        // failed constructor shifts the meaning of the bytes that follow.
        if (!mvmplus::atomIsNull(made) && (in.byte() & 7) == 0)
            step([&] { set(made, "textRotation", string(in.pick(kRotations))); });
        // Added after its children, so a group comes later than its members. Children stay listed,
        // and open to edits, even if their group could not be made.
        if (!mvmplus::atomIsNull(made))
            all->push(&made, 1);
        return made;
    }

    // Runs the operations against a finished block. The block must be a non-null TextBlock,
    // because the cast below is unchecked; the caller returns early otherwise.
    void operate(Atom block, mvmplus::TypedVectorObject* elements)
    {
        auto* self = static_cast<tapestry::TextBlockObject*>(mvmplus::atomObject(block));
        for (int op = 0; op < kMostOperations && !in.done(); ++op) {
            uint8_t code = in.byte() % 10;
            // A line of the block's list by position (null past its end).
            auto lineAt = [&](uint8_t n) {
                // Walks from the first line on every call, because any operation may have changed
                // the list.
                tapestry::TextLineObject* line = self->firstLine.get();
                for (; line && n > 0; --n)
                    line = line->nextLine.get();
                return line;
            };
            // One byte in four selects multiples of 1000 up to 255000; the rest give -20 to 745. A
            // byte of 5 gives 5 * 3 - 20 = -5.
            double width = (in.byte() % 4 == 0) ? in.byte() * 1000.0 : in.byte() * 3.0 - 20;
            bool fit = in.byte() & 1;
            // The native is called directly, so the width is settled here: a negative one is kept
            // only together with fitting.
            if (width > 1000000 || (width < 0 && !fit))
                width = 100;
            switch (code) {
            case 0:
            case 1: {
                // The next line after the last, or after a line in the middle.
                tapestry::TextLineObject* previous = code == 0 ? self->lastLine.get() : lineAt(in.byte() % 8);
                // Only a line whose validity is 0 is passed as the previous line; otherwise null
                // goes in its place.
                if (previous && previous->validity != 0)
                    previous = nullptr;
                step([&] { native::TextBlock_DoCreateTextLine(self, previous, width, in.byte(), fit, nullptr); });
                break;
            }
            case 2: {
                tapestry::TextLineObject* reuse = lineAt(in.byte() % 8);
                tapestry::TextLineObject* previous = lineAt(in.byte() % 8);
                // A line being made again can't also be the line it follows.
                if (previous == reuse || (previous && previous->validity != 0))
                    previous = nullptr;
                if (reuse)
                    step([&] { native::TextBlock_DoCreateTextLine(self, previous, width, 0, fit, reuse); });
                break;
            }
            case 3:
                // Keeps the modulo below from dividing by zero when no element could be made.
                if (elements->length() > 0) {
                    Atom target = elements->getAt(in.byte() % elements->length());
                    // The list also holds graphic and group elements, for which this cast gives
                    // null. The replacement text is drawn before that is tested, so the bytes used
                    // don't depend on the target's type.
                    auto* element = dynamic_cast<tapestry::TextElementObject*>(mvmplus::atomObject(target));
                    Atom replacement = text();
                    if (element)
                        step([&] {
                            native::TextElement_replaceText(
                                element, in.byte() % 8, in.byte() % 8, mvmplus::atomToString(core, replacement));
                        });
                }
                break;
            case 4:
                if (elements->length() > 0) {
                    Atom target = elements->getAt(in.byte() % elements->length());
                    Atom elementFormat = format();
                    step([&] { set(target, "elementFormat", elementFormat); });
                }
                break;
            case 5:
                if (tapestry::TextLineObject* line = lineAt(in.byte() % 8))
                    step([&] {
                        native::TextLine_validity_set(line, mvmplus::atomToString(core, string(in.pick(kValidities))));
                    });
                break;
            case 6: {
                // Drawn independently, so the range may be reversed, a single line, or have null
                // at either end.
                tapestry::TextLineObject* first = lineAt(in.byte() % 8);
                tapestry::TextLineObject* last = lineAt(in.byte() % 8);
                step([&] { native::TextBlock_releaseLines(self, first, last); });
                break;
            }
            case 7: {
                // The index goes up to 63 whatever the content's length, so positions past the end
                // are asked for too.
                int32_t index = in.byte() % 64;
                uint8_t which = in.byte() % 4;
                step([&] {
                    if (which == 0)
                        native::TextBlock_findNextAtomBoundary(self, index);
                    else if (which == 1)
                        native::TextBlock_findPreviousAtomBoundary(self, index);
                    else if (which == 2)
                        native::TextBlock_findNextWordBoundary(self, index);
                    else
                        native::TextBlock_findPreviousWordBoundary(self, index);
                });
                break;
            }
            case 8:
                step([&] {
                    native::TextBlock_dump(self);
                    if (tapestry::TextLineObject* line = lineAt(in.byte() % 8)) {
                        native::TextLine_dump(line);
                        int32_t atoms = native::TextLine_atomCount_get(line);
                        // A line without atoms has no valid index, and the modulo would divide by
                        // zero.
                        if (atoms > 0) {
                            native::TextLine_getAtomBounds(line, in.byte() % atoms);
                            native::TextLine_getAtomIndexAtPoint(line, in.byte(), in.byte());
                        }
                    }
                });
                break;
            default:
                step([&] { native::TextBlock_getTextLineAtCharIndex(self, in.byte() % 64); });
                // Changes the rotation while lines may exist, so later operations can meet lines
                // made under the previous one.
                step([&] { set(block, "lineRotation", string(in.pick(kRotations))); });
                break;
            }
            // Tested after each operation, including one ended by a script error, so a lock left
            // held is caught at the operation that kept it.
            if (tapestry::TextEngineLock::instance().busy())
                __builtin_trap();
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    tapestry::fuzz::StartedPlayer& p = started();
    Run run { { data, size }, p, p.core.get() };
    mvmplus::TypedVectorObject* elements
        = mvmplus::newVectorOfLength(p.toplevel, p.toplevel->apiClass(ids::ContentElement), 0);
    // Must come before element(). The vector is the same one operate() later picks its edit
    // targets from.
    run.all = elements;
    int budget = kMostElements;
    Atom content = run.element(budget, 0);
    Atom block = mvmplus::nullObjectAtom;
    tapestry::fuzz::scriptErrorsOnly(p, [&] { block = run.make(ids::TextBlock); });
    // operate() would dereference a null block.
    if (mvmplus::atomIsNull(block))
        return 0;
    run.step([&] { run.set(block, "content", content); });
    run.step([&] { run.set(block, "lineRotation", run.string(run.in.pick(kRotations))); });
    run.step([&] { run.set(block, "bidiLevel", mvmplus::intAtom(run.core, run.in.byte() % 4)); });
    run.step([&] { run.set(block, "baselineZero", run.string(run.in.pick(kBaselines))); });
    run.step([&] {
        // Construction and assignment share a step: if the constructor throws, the block keeps the
        // justifier it had.
        Atom justifier = run.in.byte() & 1
            ? run.make(ids::EastAsianJustifier, { run.string("ja"), run.string(run.in.pick(kJustifications)) })
            : run.make(ids::SpaceJustifier,
                { run.string("en"), run.string(run.in.pick(kJustifications)),
                    mvmplus::booleanAtom(run.in.byte() & 1) });
        run.set(block, "textJustifier", justifier);
    });
    run.step([&] {
        uint32_t count = run.in.byte() % 4;
        mvmplus::TypedVectorObject* stops
            = mvmplus::newVectorOfLength(p.toplevel, p.toplevel->apiClass(ids::TabStop), count);
        double position = 0;
        for (uint32_t i = 0; i < count; ++i) {
            // Adding up the bytes keeps the positions from decreasing, though they may repeat: 30,
            // 0, 50 gives 30, 30, 80.
            position += run.in.byte();
            stops->setAt(i,
                run.make(
                    ids::TabStop, { run.string(run.in.pick(kAlignments)), run.number(position), run.string(".") }));
        }
        run.set(block, "tabStops", stops->toAtom());
    });
    run.operate(block, elements);
    // Covers the setup too: when it uses up the input, operate() runs no operation and makes no
    // check.
    if (tapestry::TextEngineLock::instance().busy())
        __builtin_trap();
    return 0;
}
