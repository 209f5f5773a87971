// The enumeration classes of the platform API library (their class initialisers store the constants
// scripts and natives compare against, and `new` on one gives an object without members) and the
// desktop stubs that refuse their work.

#include "generated/api/ApiLibrary/Ids/BitmapDataChannel.h"
#include "generated/api/ApiLibrary/Ids/BitmapFilterQuality.h"
#include "generated/api/ApiLibrary/Ids/BlendMode.h"
#include "generated/api/ApiLibrary/Ids/ClipboardFormats.h"
#include "generated/api/ApiLibrary/Ids/ClipboardTransferMode.h"
#include "generated/api/ApiLibrary/Ids/Context3DClearMask.h"
#include "generated/api/ApiLibrary/Ids/EventPhase.h"
#include "generated/api/ApiLibrary/Ids/GraphicsPathCommand.h"
#include "generated/api/ApiLibrary/Ids/InvokeEventReason.h"
#include "generated/api/ApiLibrary/Ids/NativeDragActions.h"
#include "generated/api/ApiLibrary/Ids/NativeProcessStartupInfo.h"
#include "generated/api/ApiLibrary/Ids/NativeWindowResize.h"
#include "generated/api/ApiLibrary/Ids/NotificationStyle.h"
#include "generated/api/ApiLibrary/Ids/PaperSize.h"
#include "generated/api/ApiLibrary/Ids/PrintJob.h"
#include "generated/api/ApiLibrary/Ids/PrintJobOrientation.h"
#include "generated/api/ApiLibrary/Ids/PrintMethod.h"
#include "generated/api/ApiLibrary/Ids/StageAlign.h"
#include "generated/api/ApiLibrary/Ids/SystemIdleMode.h"
#include "generated/api/ApiLibrary/Ids/ThrottleType.h"
#include "generated/api/ApiLibrary/Ids/Updater.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace cls = mvmplus::api::ClassNumber;

// Fixture for the tests below, adding a shortcut for class constants to the player and script core
// that the base sets up. Classes are named by their number in the API library, so the tests call
// the same natives a script would, without compiling one.
class SmallClasses : public test::PlayerCoreTest {
protected:
    // The property is read from the class closure itself, not from an instance, because the
    // constants are static members.
    Atom constant(uint32_t number, const char* name) { return get(toplevel->apiClass(number)->toAtom(), name); }
};

TEST_F(SmallClasses, ConstantsHoldTheirValues)
{
    // Two classes may share a value: TOP_LEFT is "TL" both for NativeWindowResize and for
    // StageAlign, so the class number is part of the key. Add a row for a further constant; the
    // loop needs no change.
    const struct {
        uint32_t number;
        const char* name;
        const char* value;
    } strings[] = {
        { cls::NativeWindowResize, "NONE", "" },
        { cls::NativeWindowResize, "TOP_LEFT", "TL" },
        { cls::StageAlign, "TOP_LEFT", "TL" },
        { cls::BlendMode, "MULTIPLY", "multiply" },
        { cls::PaperSize, "ENV_10", "env_10" },
        { cls::PaperSize, "FOLIO", "folio" },
        { cls::PaperSize, "JIS_B5", "jis_b5" },
        { cls::PrintMethod, "VECTOR", "vector" },
        { cls::PrintJobOrientation, "PORTRAIT", "portrait" },
        { cls::SystemIdleMode, "KEEP_AWAKE", "keepAwake" },
        { cls::NotificationStyle, "SOUND", "sound" },
        { cls::ThrottleType, "RESUME", "resume" },
        { cls::ClipboardFormats, "REFERENCE_PREFIX", "orb:reference:" },
        { cls::ClipboardFormats, "FILE_PROMISE_LIST_FORMAT", "orb:file promise list" },
        { cls::ClipboardTransferMode, "CLONE_ONLY", "cloneOnly" },
        { cls::NativeDragActions, "LINK", "link" },
        { cls::InvokeEventReason, "OPEN_URL", "openUrl" },
    };
    for (const auto& c : strings) {
        Atom value = constant(c.number, c.name);
        // The type is checked before the text, because turning a null into text could hide an
        // unset constant. As an ASSERT it ends the test at the first bad row, so later rows and
        // the numeric table then go unreported.
        ASSERT_TRUE(mvmplus::atomIsString(value)) << c.name << " is a string, not null";
        EXPECT_EQ(text(value), c.value) << c.name;
    }
    // The values are declared as double because atomToNumber answers a double. They are small
    // whole numbers, which a double holds exactly, so plain equality is enough and no tolerance is
    // needed.
    const struct {
        uint32_t number;
        const char* name;
        double value;
    } numbers[] = {
        { cls::Context3DClearMask, "ALL", 7 },
        { cls::BitmapFilterQuality, "HIGH", 3 },
        { cls::BitmapDataChannel, "ALPHA", 8 },
        { cls::GraphicsPathCommand, "NO_OP", 0 },
        { cls::GraphicsPathCommand, "WIDE_LINE_TO", 5 },
        { cls::GraphicsPathCommand, "CUBIC_CURVE_TO", 6 },
        { cls::EventPhase, "BUBBLING_PHASE", 3 },
    };
    for (const auto& c : numbers)
        EXPECT_EQ(mvmplus::atomToNumber(constant(c.number, c.name)), c.value) << c.name;
}

// `new` on an enumeration class succeeds, also on those of the event, printing, desktop and
// notification packages.
TEST_F(SmallClasses, NewMakesAnInstanceWithoutRaising)
{
    for (uint32_t number : { cls::BlendMode, cls::EventPhase, cls::ThrottleType, cls::PaperSize, cls::PrintMethod,
             cls::PrintJobOrientation, cls::SystemIdleMode, cls::NotificationStyle, cls::ClipboardFormats,
             cls::ClipboardTransferMode, cls::NativeDragActions, cls::InvokeEventReason }) {
        mvmplus::ClassClosure* closure = toplevel->apiClass(number);
        // Slot 0 of the argument array is the receiver, and construct's count leaves it out: a
        // count of 0 still needs this one-element array. The class's own atom fills the slot.
        Atom arguments[] = { closure->toAtom() };
        // Given a defined value first, so that the instance check further down still has something
        // to look at when construct raises before the assignment.
        Atom made = mvmplus::undefinedAtom;
        // thrownBy runs the call and hands back the exception it raised, or null when there was
        // none, so a failing class is reported by its number and the loop goes on to the next.
        mvmplus::Exception* thrown = thrownBy([&] { made = closure->construct(0, arguments); });
        EXPECT_EQ(thrown, nullptr) << number;
        EXPECT_TRUE(closure->isInstance(made)) << number;
    }
}

// The updater refuses before looking at its arguments: null ones give the same error.
TEST_F(SmallClasses, UpdaterIsUnsupportedAndRefusesEveryUpdate)
{
    // The support flag is a static property, so it is read from the class before any instance is
    // made.
    EXPECT_EQ(get(toplevel->apiClass(cls::Updater)->toAtom(), "isSupported"), mvmplus::falseAtom);
    mvmplus::ClassClosure* closure = toplevel->apiClass(cls::Updater);
    Atom arguments[] = { closure->toAtom() };
    Atom updater = closure->construct(0, arguments);
    // The first round passes null for both the file and the version, the second a null file with a
    // real version. Getting the same error both times shows that the refusal does not depend on
    // the arguments.
    for (Atom version : { mvmplus::nullStringAtom, stringAtom("2.0") }) {
        mvmplus::Exception* thrown = thrownBy([&] {
            callMethod(updater, "update", { mvmplus::nullObjectAtom, version });
        });
        ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassIllegalOperationError));
        // The error carries the id 0, so a handler cannot tell it by number; the class and the
        // exact message are what identify it.
        EXPECT_EQ(errorIdOf(thrown), 0);
        EXPECT_EQ(messageOf(thrown), "This method is not supported in this profile.");
    }
}

// A start-up description keeps nothing: what it is given reads back as null.
TEST_F(SmallClasses, NativeProcessStartupInfoKeepsNothing)
{
    mvmplus::ClassClosure* closure = toplevel->apiClass(cls::NativeProcessStartupInfo);
    Atom arguments[] = { closure->toAtom() };
    Atom info = closure->construct(0, arguments);
    for (const char* name : { "executable", "workingDirectory" }) {
        // The assignment is made outside thrownBy because it is expected to pass quietly: the
        // value is dropped, not refused.
        toplevel->setPublicProperty(info, name, stringAtom("/bin/tool"));
        EXPECT_TRUE(mvmplus::atomIsNull(get(info, name))) << name;
    }
    EXPECT_TRUE(mvmplus::atomIsNull(get(info, "arguments")));
}

// A print job keeps its orientation, printer and job name as text and refuses to print.
TEST_F(SmallClasses, PrintJobsKeepTheirNamesAndRefuseToPrint)
{
    mvmplus::ClassClosure* closure = toplevel->apiClass(cls::PrintJob);
    Atom arguments[] = { closure->toAtom() };
    Atom job = closure->construct(0, arguments);
    // Before anything is assigned the three text properties are null, not empty strings.
    for (const char* name : { "jobName", "printer", "orientation" })
        EXPECT_TRUE(mvmplus::atomIsNull(get(job, name))) << name;
    toplevel->setPublicProperty(job, "jobName", stringAtom("Report"));
    // An integer is given on purpose. It reads back as the text "42", which shows that the
    // property turns what it gets into a string.
    toplevel->setPublicProperty(job, "printer", mvmplus::intAtom(core.get(), 42));
    EXPECT_EQ(text(get(job, "jobName")), "Report");
    EXPECT_EQ(text(get(job, "printer")), "42");
    // getStubProperty looks the value up by name and answers the same text as the printer
    // property, so the two must stay in step.
    EXPECT_EQ(text(callMethod(job, "getStubProperty", { stringAtom("printer") })), "42");
    // Unlike the names, the number of copies is not kept: 3 is accepted without an error and 0 is
    // read back.
    toplevel->setPublicProperty(job, "copies", mvmplus::intAtom(core.get(), 3));
    EXPECT_EQ(number(job, "copies"), 0);
    EXPECT_EQ(get(closure->toAtom(), "isSupported"), mvmplus::falseAtom);

    // Each row gives the call, its arguments and the error expected. The printing steps raise an
    // IOError with an id for their stage (2055 for starting, 2056 for sending, 2057 for a page),
    // while the set-up dialog raises an IllegalOperationError. The null page still gets 2057, not
    // an argument error.
    const struct {
        const char* method;
        std::vector<Atom> arguments;
        uint32_t errorClass;
        int32_t id;
    } refusals[] = {
        { "start", {}, mvmplus::kClassIOError, 2055 },
        { "start2", {}, mvmplus::kClassIOError, 2055 },
        { "send", {}, mvmplus::kClassIOError, 2056 },
        { "addPage", { mvmplus::nullObjectAtom }, mvmplus::kClassIOError, 2057 },
        { "showPageSetupDialog", {}, mvmplus::kClassIllegalOperationError, 2037 },
    };
    // The rows run in order on the one job made above, so send and addPage are called after the
    // starts have been refused. The final check of jobName relies on that shared job.
    for (const auto& c : refusals) {
        mvmplus::Exception* thrown = thrownBy([&] { callMethod(job, c.method, c.arguments); });
        EXPECT_TRUE(isBuiltinError(thrown, c.errorClass)) << c.method;
        EXPECT_EQ(errorIdOf(thrown), c.id) << c.method;
    }
    EXPECT_EQ(text(get(job, "jobName")), "Report") << "nothing changed by a refusal";
}

} // namespace
} // namespace tapestry
