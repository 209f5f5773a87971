// The platform player's device answers: density, language code, the system description and its
// encoding, the query string and the pingback fields, push notification masks, the idle timer and
// the debugger prompts.

#include "platform/ios/runtime/CTDeviceCapabilities.h"
#include "platform/host/app/AlertHost.h"
#include "platform/host/app/DeviceProfile.h"
#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/runtime/CTPlayer.h"
#include "runtime/foundation/platform/LocaleId.h"
#include "tests/runtime/player/GlobalsTestSupport.h"
#include "tests/support/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tapestry {
namespace {

namespace caps = CTDeviceCapabilities;

TEST(CTDeviceCapabilitiesTest, ScreenDensityByIdiomScaleAndSystem)
{
    struct Case {
        bool pad;
        double scale;
        const char* system;
        int32_t dpi;
    };
    // The first five rows give the base densities, 163 for the phone and 132 for the pad, and the
    // higher scales. Scale 2 doubles the base (326 and 264), but scale 3 gives 401 and not 3 x 163
    // = 489, so the density cannot be had by multiplying. An unmatched pair of scale and system
    // falls back to 163 on the phone.
    const Case cases[] = {
        { false, 2, "9.3", 326 },
        { true, 2, "9.3", 264 },
        { false, 3, "8.0", 401 },
        { true, 1, "9.3", 132 },
        { false, 1, "9.3", 163 },
        // Scale 2 before system 4, scale 3 before system 8.
        { false, 2, "3.2", 163 },
        { false, 3, "7.1", 163 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(caps::screenDPI(c.pad, c.scale, c.scale, c.system), c.dpi)
            << c.pad << " " << c.scale << " " << c.system;
    // Both scales must be 2.
    EXPECT_EQ(caps::screenDPI(false, 2, 1, "9.3"), 163);
}

TEST(CTDeviceCapabilitiesTest, TheLanguageCodeOfTheFirstPreferredLanguage)
{
    // Only the first entry of the semicolon list counts. Chinese keeps a region in its code, with
    // Hant leading to zh-TW and Hans to zh-CN, while other languages lose theirs: "nl-BE" gives
    // "nl". A language without a code of its own, such as "ca", gives "xu", and an empty list
    // gives "en".
    const std::pair<const char*, const char*> cases[] = {
        { "zh-Hant", "zh-TW" },
        { "zh-TW;en", "zh-TW" },
        { "zh-CN", "zh-CN" },
        { "zh-Hans;zh-Hant", "zh-CN" },
        { "pt-BR", "pt" },
        { "ca-ES", "xu" },
        { "nl-BE;fr", "nl" },
        { "", "en" },
    };
    for (const auto& [list, code] : cases)
        EXPECT_EQ(caps::languageCodeFor(list), code) << list;
}

// The environment's locale names, canonicalised, then reduced to the language code: regions stay in
// the list and leave the code; a script counts only where the language needs one.
TEST(CTDeviceCapabilitiesTest, PreferredLanguagesFromTheEnvironmentKeepOrderAndRegionsAndGiveTheLanguageCode)
{
    // The optional tells a variable that was not set from one that was set to an empty text, so
    // the end of the test can restore either state.
    std::optional<std::string> saved;
    if (const char* value = std::getenv("LANGUAGE"))
        saved = value;
    struct Case {
        const char* environment;
        const char* list;
        const char* code;
    };
    // Colons become semicolons, and an encoding such as ".UTF-8" is dropped. A script goes when
    // the region already implies it (zh_Hant_HK gives zh-HK) and is added when nothing else tells
    // it (zh gives zh-Hans). An unreadable name is skipped, and a list with no readable name falls
    // back to "en".
    const Case cases[] = {
        { "pt_BR", "pt-BR", "pt" },
        { "en_GB.UTF-8:fr_CA", "en-GB;fr-CA", "en" },
        { "zh_Hant_HK", "zh-HK", "zh-TW" },
        { "zh_HK", "zh-HK", "zh-TW" },
        { "zh", "zh-Hans", "zh-CN" },
        { "sr_Cyrl", "sr-Cyrl", "xu" },
        { "uk_UA", "uk-UA", "xu" },
        { "!!:de_AT", "de-AT", "de" },
        { "!!", "en", "en" },
    };
    // The checks in this loop are EXPECTs, so a failing case does not leave the test before the
    // variable is restored. The environment belongs to the whole process and would otherwise
    // affect later tests.
    for (const Case& c : cases) {
        ::setenv("LANGUAGE", c.environment, 1);
        std::string list = preferredLanguagesFromEnvironment();
        EXPECT_EQ(list, c.list) << c.environment;
        EXPECT_EQ(caps::languageCodeFor(list), c.code) << c.environment;
    }
    if (saved)
        ::setenv("LANGUAGE", saved->c_str(), 1);
    else
        ::unsetenv("LANGUAGE");
}

TEST(CTDeviceCapabilitiesTest, TheSystemDescriptionItsEncodingAndTheReportedFields)
{
    DeviceProfile phone = DeviceProfile::phone();
    phone.systemName = "iPhone OS";
    phone.systemVersion = "9.3";
    phone.machine = "iPhone7,2";
    EXPECT_EQ(caps::osDescription(phone), "iPhone OS 9.3 iPhone7,2");
    EXPECT_EQ(caps::percentEncode(caps::osDescription(phone)), "iPhone%20OS%209.3%20iPhone7%2C2");
    // Each UTF-8 byte is escaped on its own, so one accented letter gives two escapes. "-" and "."
    // stay as they are, but "_" is escaped to %5F, which many encoders would leave alone.
    EXPECT_EQ(caps::percentEncode("\xc3\xa9-x.y_"), "%C3%A9-x.y%5F");
    // A missing version takes its separating space with it, so no double space is left between the
    // name and the machine.
    phone.systemVersion.clear();
    EXPECT_EQ(caps::osDescription(phone), "iPhone OS iPhone7,2");
    // The name depends on the content version and changes between 8 and 9. The query string below
    // is built for version 9 and carries the second name.
    EXPECT_STREQ(caps::manufacturer(8), "Tollerbane iOS");
    EXPECT_STREQ(caps::manufacturer(9), "Vexor iOS");

    caps::QueryFields fields;
    fields.contentVersion = 9;
    fields.screenWidth = 640;
    fields.screenHeight = 1136;
    fields.os = "iOS 9.3 iPhone7,2";
    fields.language = "de";
    fields.preferredLanguages = "de-DE;en";
    // The device query leaves its values raw, with the spaces, the comma and the semicolon
    // unescaped. The pingback query escapes the system text itself: "iOS 9.3" becomes "iOS%209.3".
    EXPECT_EQ(caps::deviceQueryString(fields),
        "&M=Vexor iOS&R=640x1136&COL=color&AR=1&OS=iOS 9.3 iPhone7,2&ARCH=ARM&L=de&IME=false&PR32=true&PR64=false"
        "&LS=de-DE;en");
    EXPECT_EQ(caps::pingbackQuery("iOS 9.3", "de"), "&runtimeType=c&os=i&osVer=iOS%209.3&arch=ARM&lang=de");
}

TEST(CTDeviceCapabilitiesTest, NotificationStyleMasks)
{
    std::vector<std::string> badgeAndSound { "badge", "sound" };
    std::vector<std::string> unknown { "badge", "bell" };
    std::vector<std::string> none;
    // The mask is a sum of bits: badge and sound make 3, and all three styles make 7. One unknown
    // name voids the whole list rather than being skipped, while an empty or null list asks for
    // everything.
    EXPECT_EQ(caps::notificationTypeMask(&badgeAndSound), 3);
    EXPECT_EQ(caps::notificationTypeMask(&unknown), std::nullopt);
    EXPECT_EQ(caps::notificationTypeMask(&none), 7);
    EXPECT_EQ(caps::notificationTypeMask(nullptr), 7);
    EXPECT_EQ(caps::supportedNotificationStyles(), (std::vector<std::string> { "alert", "sound", "badge" }));
}

// The active descriptor is shared by the whole process, so each test installs its own and clears
// it afterwards. The player is built last, on top of the globals and the descriptor, and is
// destroyed first.
class CTPlayerDeviceTest : public GlobalsTest {
protected:
    void SetUp() override
    {
        GlobalsTest::SetUp();
        DeviceProfile phone = DeviceProfile::phone();
        // Pins the version that the density depends on: a phone at scale 2 gives 326 only from
        // system 4 on.
        phone.systemVersion = "9.3";
        CTAppDescriptor::setActiveDescriptor(
            std::make_unique<CTAppDescriptor>("/apps/My.app", "My", InfoDictionary(), phone));
        player = std::make_unique<CTPlayer>(*globals);
    }
    void TearDown() override
    {
        // The player was built on a reference to the globals, so it has to be gone before the base
        // class tears them down.
        player.reset();
        CTAppDescriptor::setActiveDescriptor(nullptr);
        GlobalsTest::TearDown();
    }
    std::unique_ptr<CTPlayer> player;
};

TEST_F(CTPlayerDeviceTest, ThePlayersConstantAnswersPushRegistrationsIdleTimerAndDebuggerPrompts)
{
    EXPECT_EQ(player->deviceClassCode(), 15);
    EXPECT_TRUE(player->isTouchScreen());
    EXPECT_FALSE(player->isGPUVideoSupported());
    EXPECT_TRUE(player->isHardwareVideoDecodeSupported());
    EXPECT_FALSE(player->supportsCursorChange());
    EXPECT_FALSE(player->isLocalStorageAllowed());
    EXPECT_FALSE(player->isPingbackEnabled());
    // The phone at scale 2 on system 9.
    EXPECT_EQ(player->getScreenDPI(), 326);
    int32_t width = 0;
    int32_t height = 0;
    player->getScreenResolution(width, height);
    EXPECT_EQ(width, 750);
    EXPECT_EQ(height, 1334);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the rest of the query open.
    EXPECT_EQ(player->deviceQueryText(9).rfind("&M=Vexor iOS&R=750x1334&COL=color", 0), 0u);

    std::vector<std::string> badgeAndSound { "badge", "sound" };
    std::vector<std::string> unknown { "badge", "bell" };
    player->subscribePushNotifications(&badgeAndSound);
    player->subscribePushNotifications(&unknown);
    player->subscribePushNotifications(nullptr);
    player->unsubscribePushNotifications();
    // Four calls leave three entries: the list with the unknown style registers nothing, the null
    // list registers all styles as 7, and unsubscribing is recorded as 0.
    EXPECT_EQ(player->pushRegistrations(), (std::vector<int32_t> { 3, 7, 0 }));

    std::vector<bool> idle;
    CTPlayer::ShellLinks links;
    links.idleTimer = [&](bool disabled) { idle.push_back(disabled); };
    player->connectShell(links);
    player->setIdleTimerPolicy(1);
    player->setIdleTimerPolicy(0);
    // There is one value more than there are policy calls: a leading false, the starting state,
    // before policy 1 gives true and policy 0 gives false again.
    EXPECT_EQ(idle, (std::vector<bool> { false, true, false }));

    // Without the debugger's alerts nothing is prompted.
    EXPECT_EQ(player->promptForDebuggerHost(), std::nullopt);
    EXPECT_EQ(player->acceptDebuggerConnection("127.0.0.1", 0), -1);
    EXPECT_FALSE(player->confirmDebuggerConnection("10.0.0.2", 7935));
    EXPECT_FALSE(player->debuggerPromptWaiting());
}

// Alerts answered as they are shown: the host prompt with OK, the waiting alert with Cancel.
class AnsweringAlerts final : public AlertHost {
public:
    // The answer is given inside show() itself, so the player has it before the call returns and
    // no event loop is needed. With two or more buttons it presses the one at index 1, otherwise
    // the only one at index 0.
    void show(
        const std::string& title, const std::string&, const std::vector<std::string>& buttons, Pressed pressed) override
    {
        titles.push_back(title);
        if (pressed)
            pressed(buttons.size() > 1 ? 1 : 0);
    }
    std::vector<std::string> titles;
};

TEST_F(CTPlayerDeviceTest, TheDebuggerPromptsGoThroughTheAlertsAndKeepTheEnteredHost)
{
    AnsweringAlerts alerts;
    player->setDebuggerAlerts(&alerts, "10.0.0.2");
    // The fake types nothing, so the host returned is the one handed over with the alerts.
    EXPECT_EQ(player->promptForDebuggerHost(), std::optional<std::string>("10.0.0.2"));
    CorePlayer::DebuggerSettings settings;
    // The host accepted in the prompt is kept by the player and reaches the settings as a remote
    // machine, so the localhost flag is off.
    player->loadDebuggerSettings(settings);
    EXPECT_EQ(settings.machine, "10.0.0.2");
    EXPECT_FALSE(settings.localhost);

    int32_t port;
    {
        // The listener lives only for this block. It supplies a port number that was free a moment
        // ago and that it no longer holds when the player uses it, so the wait ends through the
        // alert's button.
        LoopbackListener gone;
        port = gone.port;
    }
    EXPECT_EQ(player->acceptDebuggerConnection("127.0.0.1", port), -1) << "cancelled";
    EXPECT_FALSE(player->debuggerPromptWaiting());
    // One alert for the host prompt and one for the wait, in this order; loading the settings
    // showed none.
    EXPECT_EQ(alerts.titles, (std::vector<std::string> { "Lumen Debugger", "Vexor ORB: Waiting for Connection" }));
}

} // namespace
} // namespace tapestry
