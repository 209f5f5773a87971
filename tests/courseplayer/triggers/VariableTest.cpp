// Course variables: typed reading, the six operators with their rounding and change rules, the
// variable triggers they fire, resume text and its escapes; player variables and the frame.

#include "generated/courseplayer/model/Ids/qdPlayerVar.h"
#include "generated/courseplayer/model/Ids/qdVariable.h"
#include "generated/courseplayer/triggers/Ids/qxPlayerVars.h"
#include "generated/courseplayer/triggers/Ids/qxVariable.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "tests/courseplayer/triggers/TriggerTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

// Shared ground for the variable tests: objects built from declared variables, and a trigger that
// leaves one trace line each time it runs.
class Variables : public test::TriggerTest {
protected:
    // The course must exist before any object is made, because `owner` passes its handler and the
    // object's controller needs its router.
    Variables() { makeCourse(); }

    // An object holding the declared variables, whose "onvarchanged" triggers on `watched` show.
    Atom owner(const std::string& variables, const char* watched = "v")
    {
        // The action group "show" does not exist, so each run of the trigger writes an error line
        // that `ran("show", "o")` matches. If `watched` names no declared variable, wiring the
        // trigger writes error lines too, which a test must clear before it checks traces.
        return object(handler,
            ("<object id='o'><variables>" + variables + "</variables><events><onvarchanged varname='" + watched
                + "'><actions><exe_actiongroup id='show'/></actions></onvarchanged></events></object>")
                .c_str());
    }
    Atom variable(Atom holder, const char* name = "v")
    {
        return call(holder, "GetVariable", { stringAtom(name), mvmplus::trueAtom });
    }
    // The value goes into the XML attribute unescaped, so it must not contain an apostrophe, "&"
    // or "<". `resume` decides whether the variable is written to the resume text.
    static std::string declare(const char* type, const char* value, const char* name = "v", bool resume = true)
    {
        return std::string("<v name='") + name + "' type='" + type + "' value='" + value + "' resume='"
            + (resume ? "true" : "false") + "'/>";
    }
    void adjust(Atom target, const char* op, Atom value, bool silent = false)
    {
        call(target, "AdjustVar", { stringAtom(op), value, mvmplus::booleanAtom(silent) });
    }
};

TEST_F(Variables, OperatorsRoundToSevenDecimalsAndAnnounceOnlyChanges)
{
    struct Case {
        const char* type;
        const char* start;
        const char* op;
        const char* operand;
        const char* result;
        bool announced;
    };
    // Results are rounded to seven decimals: 0.1 + 0.2 gives 0.3. Operands may be hexadecimal: 3 -
    // 0x10 = 3 - 16 = -13. `set` keeps text as given, even "abc" in a number. Setting "0" over an
    // empty number changes the text but counts as no change, so nothing is sent. Operators that do
    // not suit the type, or are unknown such as "pow", leave the value alone.
    const Case cases[] = { { "number", "5", "add", "2.5", "7.5", true }, { "number", "0.1", "add", "0.2", "0.3", true },
        { "number", "1", "div", "3", "0.3333333", true }, { "number", "2", "div", "0", "Infinity", true },
        { "number", "-2", "div", "0", "-Infinity", true }, { "number", "abc", "add", "1", "NaN", true },
        { "number", "3", "sub", "0x10", "-13", true }, { "number", "1.5", "mult", "3", "4.5", true },
        { "number", "5", "set", "5", "5", false }, { "number", "", "set", "0", "0", false },
        { "number", "1", "set", "abc", "abc", true }, { "string", "ab", "add", "c", "abc", true },
        { "string", "yes", "toggle", "", "true", true }, { "boolean", "true", "toggle", "", "false", true },
        { "boolean", "true", "add", "1", "true", false }, { "string", "ab", "sub", "1", "ab", false },
        { "number", "1", "pow", "2", "1", false } };
    for (const Case& c : cases) {
        Atom holder = owner(declare(c.type, c.start));
        Atom v = variable(holder);
        adjust(v, c.op, stringAtom(c.operand));
        EXPECT_EQ(text(get(v, "m_strValue")), c.result) << c.start << " " << c.op << " " << c.operand;
        EXPECT_EQ(traces(), c.announced ? Strings { ran("show", "o") } : Strings {}) << c.start << " " << c.op;
        // Each case reuses the id "o", so the holder is destroyed before the next one is made.
        call(holder, "Destroy");
    }
}

TEST_F(Variables, ToggleAlternatesAndSilentOrNullSetsSendNothing)
{
    Atom v = variable(owner(declare("string", "yes")));
    // Toggle ignores its operand, so null is fine here. Any text but "true" becomes "true", hence
    // yes, true, false, with one trigger for each step.
    adjust(v, "toggle", mvmplus::nullObjectAtom);
    adjust(v, "toggle", mvmplus::nullObjectAtom);
    EXPECT_EQ(text(get(v, "Value")), "false");
    EXPECT_EQ(traces().size(), 2u);
    adjust(v, "set", stringAtom("quiet"), true);
    EXPECT_EQ(text(get(v, "Value")), "quiet");
    // The toggles had already cleared the mark; the silent set neither clears nor restores it.
    EXPECT_EQ(get(v, "InitValue"), mvmplus::falseAtom) << "a silent change keeps the flag as it was";
    // For `set`, unlike toggle, a null operand means no change at all.
    adjust(v, "set", mvmplus::nullObjectAtom);
    EXPECT_EQ(text(get(v, "Value")), "quiet");
    EXPECT_TRUE(traces().empty());
    // Reset brings back the declared text and marks the variable as being at its initial value
    // again.
    call(v, "Reset");
    EXPECT_EQ(text(get(v, "Value")), "yes");
    EXPECT_EQ(get(v, "InitValue"), mvmplus::trueAtom);
}

TEST_F(Variables, ValuesReadByTypeAndStoreTheirTextForm)
{
    struct Case {
        const char* type;
        const char* text;
        const char* read;
    };
    // Numbers are read like parseFloat: leading space is skipped, an exponent counts and trailing
    // text is ignored, so " 3.5e1x" is 35. A boolean is true only for the exact text "true", and
    // an unknown type reads undefined.
    const Case cases[] = { { "number", "12abc", "12" }, { "number", " 3.5e1x", "35" }, { "number", "", "NaN" },
        { "boolean", "TRUE", "false" }, { "boolean", "true", "true" }, { "string", "x", "x" },
        { "other", "x", "undefined" } };
    for (const Case& c : cases) {
        Atom v = variable(owner(declare(c.type, c.text)));
        EXPECT_EQ(text(get(v, "Value")), c.read) << c.type << " " << c.text;
        call(get(v, "m_oObjectOwner"), "Destroy");
    }
    Atom v = variable(owner(declare("string", "a")));
    set(v, "Value", mvmplus::nullObjectAtom);
    // The setter stores the text form of whatever it gets, so null becomes the word "null".
    EXPECT_EQ(text(get(v, "m_strValue")), "null");
    set(v, "Value", num(0.1 + 0.2));
    // Assigning directly skips the seven-decimal rounding that `AdjustVar` applies.
    EXPECT_EQ(text(get(v, "m_strValue")), "0.30000000000000004");
    EXPECT_EQ(text(get(v, "AbsoluteId")), "o.v");
    EXPECT_TRUE(traces().empty()) << "the setter sends nothing";
}

TEST_F(Variables, AVariableTriggerRunsBeforeTheNextActionOfTheList)
{
    Atom o = object(handler,
        "<object id='o'><variables><v name='x' type='number' value='1'/></variables><events>"
        "<onrelease><actions><adjustvar variable='x' operator='add'><value type='number' value='1'/></adjustvar>"
        "<exe_actiongroup id='hide'/></actions></onrelease><onvarchanged varname='x'><actions><exe_actiongroup "
        "id='show'/></actions></onvarchanged>"
        "<onvarchanged varname='nosuch'/></events></object>");
    // Wiring reports the entry for the undeclared variable twice, once from the lookup and once
    // from the failed add, but the object and its other triggers still work.
    EXPECT_EQ(traces(),
        (Strings { "ERROR: The variable 'nosuch' does not exist in this scope: o",
            "ERROR: Could not add the onvarchanged event to o" }));
    // The release list adds 1 to x and then runs "hide". The change trigger runs inside the first
    // step, so "show" is traced before "hide".
    fire(o, "onrelease");
    // Every variable entry is looked at for each change: the one that names no variable says so.
    EXPECT_EQ(traces(),
        (Strings {
            ran("show", "o"), "ERROR: The variable 'nosuch' does not exist in this scope: o", ran("hide", "o") }));
    EXPECT_EQ(valueOf(o, "x"), "2");
}

TEST_F(Variables, ResumeTextPacksFlagsThenNumberAndStringChunks)
{
    Atom o = owner(declare("boolean", "true", "a") + declare("boolean", "false", "b") + declare("number", "-1", "n")
        + declare("string", "a,b", "s") + declare("string", "skipped", "t", false));
    Atom manager = get(o, "m_oVariableManager");
    // The text splits as "11", "1$" and "4a^7b", each starting with a length. The flags are one
    // digit of value 1: the lowest bit is a (true), the next b (false). The number -1 is the
    // single digit "$". The string takes four characters because its comma is escaped as "^7".
    // Variable t is left out, as its resume is false.
    EXPECT_EQ(text(call(manager, "GetResumeData")), "111$4a^7b");
    // Nothing has changed since the declarations, so there is nothing to store.
    EXPECT_EQ(call(manager, "StoreResume"), mvmplus::falseAtom);
    adjust(variable(o, "t"), "set", stringAtom("changed"));
    EXPECT_EQ(call(manager, "StoreResume"), mvmplus::trueAtom) << "a changed variable counts even when not written";

    // Every starting value differs from the one in the resume text, so a value that is not
    // restored shows up. The extra v gives the change trigger a variable to watch.
    Atom fresh = owner(declare("boolean", "false", "a") + declare("boolean", "true", "b") + declare("number", "7", "n")
        + declare("string", "", "s") + declare("string", "", "v", false));
    // The first object declares no v, so its trigger wiring left error lines that would spoil the
    // empty check at the end.
    traces();
    // Restoring consumes only its own chunks and returns what follows, so one text can carry the
    // data of several owners in turn.
    EXPECT_EQ(text(call(get(fresh, "m_oVariableManager"), "SetResumeData", { stringAtom("111$4a^7bREST") })), "REST");
    EXPECT_EQ(valueOf(fresh, "a"), "true");
    EXPECT_EQ(valueOf(fresh, "b"), "false");
    EXPECT_EQ(valueOf(fresh, "n"), "-1");
    EXPECT_EQ(valueOf(fresh, "s"), "a,b");
    EXPECT_TRUE(traces().empty()) << "restoring sends no change events";
}

TEST_F(Variables, SevenFlagsNumbersAndVersionThreeStrings)
{
    std::string flags;
    // The names run from a to g, one flag more than the six bits a base-64 digit can hold.
    for (char name = 'a'; name < 'h'; ++name)
        flags += declare("boolean", "true", std::string(1, name).c_str());
    Atom manager = get(owner(flags), "m_oVariableManager");
    // The length is 2 digits, the lowest six flags first: 63 is "$", and the seventh flag alone
    // makes the second digit 1.
    EXPECT_EQ(text(call(manager, "GetResumeData")), "2$1");
    // The flag chunk is written even when there is nothing to save, as a length of 0.
    EXPECT_EQ(text(call(get(owner(declare("string", "x", "v", false)), "m_oVariableManager"), "GetResumeData")), "0");

    // Resume text carries whole numbers: the fraction is cut towards zero, so -2.5 comes back as
    // -2, and text that is not a number comes back as 0.
    for (auto [value, restored] : { std::pair { "3.75", "3" }, { "-2.5", "-2" }, { "abc", "0" } }) {
        Atom from = owner(declare("number", value));
        std::string resume = text(call(get(from, "m_oVariableManager"), "GetResumeData"));
        // Starting from 99 shows that the value checked came from the resume text.
        Atom to = owner(declare("number", "99"));
        call(get(to, "m_oVariableManager"), "SetResumeData", { str(resume) });
        EXPECT_EQ(valueOf(to, "v"), restored) << value;
    }

    setStatic("XMLVersion", num(3));
    Atom strings = owner(declare("string", "init", "s") + declare("string", "x", "caret"));
    adjust(variable(strings, "caret"), "set", stringAtom("^"));
    Atom stringManager = get(strings, "m_oVariableManager");
    // From version 3 a string still at its initial value is written as a lone "^", giving "1^" for
    // s. It cannot be mistaken for real text, since a caret in a value is escaped as "^0", which
    // gives "2^0" for the other variable. The leading 0 is the empty flag chunk.
    EXPECT_EQ(text(call(stringManager, "GetResumeData")), "01^2^0");
    // Both values are moved away first, so the restore has something to undo.
    adjust(variable(strings, "s"), "set", stringAtom("other"));
    adjust(variable(strings, "caret"), "set", stringAtom("y"));
    call(stringManager, "SetResumeData", { stringAtom("01^2^0") });
    EXPECT_EQ(valueOf(strings, "s"), "init") << "the initial-value mark resets";
    EXPECT_EQ(valueOf(strings, "caret"), "^");
}

TEST_F(Variables, CutOrDamagedResumeTextRestoresWhatItCan)
{
    Atom o = owner(declare("boolean", "true", "a") + declare("number", "5", "n") + declare("string", "s", "s"));
    Atom manager = get(o, "m_oVariableManager");
    // The cases run in turn on one object, each restoring over the last. They cover lengths
    // greater than the text left, characters that are not digits, and text that stops early; each
    // uses up the whole text and leaves no rest.
    const std::pair<const char*, const char*> cases[]
        = { { "1$3w", "" }, { "", "" }, { "1", "" }, { "~", "" }, { "11~9", "" }, { "1!", "" }, { "10", "" } };
    for (auto [resumeText, restText] : cases) {
        const char* resume = resumeText;
        const char* rest = restText;
        // An error is caught and reported with the text that caused it, and the remaining cases
        // still run.
        mvmplus::Exception* thrown = thrownBy(
            [&] { EXPECT_EQ(text(call(manager, "SetResumeData", { stringAtom(resume) })), rest) << resume; });
        EXPECT_EQ(thrown, nullptr) << resume << ": " << messageOf(thrown);
    }
    // This is the state after the last case, "10": one flag digit of value 0, then nothing for the
    // number and the string.
    EXPECT_EQ(valueOf(o, "n"), "0") << "an empty number chunk reads 0";
    EXPECT_EQ(valueOf(o, "s"), "") << "an empty string chunk reads the empty text";
}

TEST_F(Variables, EscapesFollowTheTableAndTheDataVersion)
{
    Atom manager = get(owner(declare("string", "x")), "m_oVariableManager");
    auto encode = [&](const std::string& in) { return text(call(manager, "EncodeString", { str(in) })); };
    auto decode = [&](const std::string& in) { return text(call(manager, "DecodeString", { str(in) })); };
    EXPECT_EQ(encode("it's"), "it^2s");
    // The caret is escaped itself, so a caret typed before a digit cannot be read back as an
    // escape.
    EXPECT_EQ(encode("x^y"), "x^0y");
    EXPECT_EQ(encode("^&'+\n\r?,%\\\""), "^0^1^2^3^4^5^6^7^8^9^A");
    EXPECT_EQ(encode("\u2018\u2019\u201C\u201D"), "^B^C^D^E");
    // Decoding is a single pass: the caret that comes out of "^0" is not joined with the "1" after
    // it to make "&".
    EXPECT_EQ(decode("^01"), "^1");
    EXPECT_EQ(encode("\u00A0\u00E9\u2014"), "\u00A0\u00E9\u2014");
    // Before version 3 these three codes are unknown and stay as written, just as their characters
    // are not escaped.
    EXPECT_EQ(decode("^F^G^H"), "^F^G^H");
    setStatic("XMLVersion", num(3));
    EXPECT_EQ(encode("\u00A0\u00E9\u2014"), "^F^G^H");
    // "^E" belongs to the table of both versions, while F, G and H are read only with version 3
    // set.
    EXPECT_EQ(decode("^F^G^H^E"), "\u00A0\u00E9\u2014\u201D");
}

TEST_F(Variables, ASecondInitChangesNothingAndLaterDeclarationsWinTheName)
{
    Atom o = owner(declare("number", "1", "d") + declare("number", "2", "d"));
    Atom manager = get(o, "m_oVariableManager");
    EXPECT_EQ(valueOf(o, "d"), "2");
    // An empty flag chunk "0" is followed by "11" and "12", the values 1 and 2 with a length of
    // one digit each.
    EXPECT_EQ(text(call(manager, "GetResumeData")), "01112") << "both declarations are written";
    adjust(variable(o, "d"), "set", stringAtom("7"));
    // Had the second call built the variables again, the value set to 7 would fall back to the
    // declared 2.
    call(manager, "InitVariables");
    EXPECT_EQ(valueOf(o, "d"), "7");
}

TEST_F(Variables, DisplayCaptionsTalksToTheFrame)
{
    // The course's frame hears the captions switch.
    Atom heard = array({});
    Atom frame = newHeldDispatcher()->toAtom();
    call(frame, "addEventListener",
        { stringAtom("qx_set_captions_display"), nativeFunction([this, heard](int32_t, mvmplus::Atom* argv) {
             // The first argument slot holds the receiver, so the event is in the second.
             call(heard, "push", { argv[1] });
             return mvmplus::undefinedAtom;
         }) });
    set(handler, "m_oFrame", frame);
    // Returns the events heard since the last call as "type=data". The array is emptied in place
    // because the listener holds the same one. The frame must be on the handler before the player
    // variables are made, since making them already sends an event.
    auto frameEvents = [&] {
        Strings out;
        for (uint32_t i = 0; i < mvmplus::atomToUint32(get(heard, "length")); ++i) {
            Atom event = mvmplus::atomObject(heard)->getUintProperty(i);
            out.push_back(text(get(event, "type")) + "=" + text(get(event, "Data")));
        }
        call(heard, "splice", { num(0) });
        return out;
    };
    Atom playerVars = make(N::qxPlayerVars, { handler, mvmplus::nullObjectAtom });
    set(handler, "m_oPlayerVars", playerVars);
    // Without course data the captions start switched on, and the frame is told at once.
    EXPECT_EQ(frameEvents(), (Strings { "qx_set_captions_display=true" }));
    // The reserved reference "_playerVars" leads to the object stored on the handler.
    Atom captions = call(handler, "GetObjectByReference", { stringAtom("_playerVars"), mvmplus::trueAtom });
    EXPECT_EQ(captions, playerVars);
    Atom v = call(playerVars, "GetVariable", { stringAtom("displayCaptions"), mvmplus::trueAtom });
    EXPECT_EQ(text(get(v, "m_strValue")), "true");
    adjust(v, "toggle", mvmplus::nullObjectAtom);
    adjust(v, "set", stringAtom("false"));
    adjust(v, "toggle", mvmplus::nullObjectAtom);
    // Three calls send two events: the first toggle goes to false, setting "false" again changes
    // nothing, and the second toggle goes back to true.
    EXPECT_EQ(frameEvents(), (Strings { "qx_set_captions_display=false", "qx_set_captions_display=true" }));
    adjust(v, "set", stringAtom("false"), true);
    EXPECT_TRUE(frameEvents().empty()) << "the frame's own switch is set silently";
    call(get(playerVars, "m_oVariableManager"), "ResetVariables");
    // The general reset leaves the captions switch alone; otherwise it would be back at "true".
    EXPECT_EQ(text(get(v, "m_strValue")), "false");

    Atom course = array({ read(N::qdPlayerVar, "<pv name='displayCaptions' value='FALSE'/>"),
        read(N::qdPlayerVar, "<pv name='other' value='1'/>") });
    Atom configured = make(N::qxPlayerVars, { handler, course });
    // Course data replaces the default. "FALSE" is announced as false although its stored text
    // keeps the capitals, and the variable "other" sends nothing to the frame.
    EXPECT_EQ(frameEvents(), (Strings { "qx_set_captions_display=false" }));
    EXPECT_EQ(
        text(get(call(configured, "GetVariable", { stringAtom("displayCaptions"), mvmplus::trueAtom }), "m_strValue")),
        "FALSE");
}

} // namespace
} // namespace tapestry
