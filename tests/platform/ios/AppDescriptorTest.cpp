/*
 * Checks how an app's property list becomes typed settings, and how content versions map to
 * numeric codes. Most descriptor tests fill a dictionary by hand, wrap it together with a device
 * profile and compare the getters. One goes through a real file on disk, so that parsing and
 * reading are covered together. The last test needs no descriptor and works on namespaces, movie
 * versions and file headers alone.
 */
#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/ContentApiVersion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace tapestry {
namespace {

// The bundle path and name are fixed, and the fallback content path My.app/My.swf is built from
// them. Only the machine name of the tablet profile varies, because the forced CPU list is matched
// against it.
CTAppDescriptor descriptorWith(InfoDictionary info, const std::string& machine = "iPad3,4")
{
    DeviceProfile device = DeviceProfile::pad();
    device.machine = machine;
    return CTAppDescriptor("/apps/My.app", "My", std::move(info), device);
}

TEST(AppDescriptorTest, MissingKeysTakeTheFallbackValues)
{
    CTAppDescriptor descriptor = descriptorWith({});
    EXPECT_EQ(descriptor.initialWindowContent(), "My.app/My.swf");
    EXPECT_EQ(descriptor.initialWindowTitle(), "TestApp");
    EXPECT_EQ(descriptor.version(), "1.0");
    EXPECT_EQ(descriptor.namespaceURI(), "urn:tapestry:application/2.7");
    EXPECT_EQ(descriptor.renderMode(), "auto");
    EXPECT_EQ(descriptor.softKeyboardBehavior(), "pan");
    EXPECT_EQ(descriptor.displayMode(), "standard");
    EXPECT_EQ(descriptor.maxSWFMajorVersion(), 34);
    // With no port given the answer is -1, while the optional settings below answer with no value
    // at all.
    EXPECT_EQ(descriptor.incomingDebugPort(), -1);
    EXPECT_TRUE(descriptor.wantsFullScreen());
    EXPECT_FALSE(descriptor.autoOrients());
    EXPECT_FALSE(descriptor.wantsLandscape());
    EXPECT_FALSE(descriptor.wantsPortrait());
    EXPECT_FALSE(descriptor.hasDefaultOrientation());
    EXPECT_FALSE(descriptor.extensions().has_value());
    EXPECT_FALSE(descriptor.debugHost().has_value());
    EXPECT_EQ(descriptor.initialWindowVisible(), 0);
}

TEST(AppDescriptorTest, KeysAreReadWithTheirReadings)
{
    InfoDictionary info;
    info.setString("CTInitialWindowContent", "main.swf");
    // A number may be stored as a string and is still read as one. The port below is stored as a
    // real integer.
    info.setString("CTMaxSWFMajorVersion", "30");
    info.setString("CTAutoOrients", "YES");
    info.setString("CTAspectRatio", "landscape");
    info.setString("UIInterfaceOrientation", "UIInterfaceOrientationPortrait");
    InfoValue port;
    port.kind = InfoValue::Kind::Integer;
    port.integer = 7936;
    info.set("incomingDebugPort", port);
    InfoValue extensions;
    extensions.kind = InfoValue::Kind::StringArray;
    extensions.strings = { "org.example.one" };
    info.set("Extensions", extensions);
    CTAppDescriptor descriptor = descriptorWith(info);
    EXPECT_EQ(descriptor.initialWindowContent(), "main.swf");
    EXPECT_EQ(descriptor.maxSWFMajorVersion(), 30);
    EXPECT_TRUE(descriptor.autoOrients());
    EXPECT_TRUE(descriptor.wantsLandscape());
    // The aspect ratio alone decides this: it says landscape, and the portrait value of
    // UIInterfaceOrientation only makes hasDefaultOrientation true.
    EXPECT_FALSE(descriptor.wantsPortrait());
    EXPECT_TRUE(descriptor.hasDefaultOrientation());
    EXPECT_EQ(descriptor.incomingDebugPort(), 7936);
    ASSERT_TRUE(descriptor.extensions().has_value());
    EXPECT_EQ(descriptor.extensions()->size(), 1u);
}

TEST(AppDescriptorTest, CpuDeviceListForcesTheSoftwareRenderer)
{
    struct Case {
        const char* machine;
        const char* expected;
    } cases[] = { { "iPad2,5", "cpu" }, { "iPhone4,1", "cpu" }, { "iPhone4,2", "gpu" }, { "iPad3,4", "gpu" } };
    for (const Case& c : cases) {
        InfoDictionary info;
        info.setString("renderMode", "gpu");
        // Extra blanks at the ends and between entries are deliberate. iPad2 has no comma and
        // matches any iPad2 model as a prefix, while iPhone4,1 has one and must be equal, so
        // iPhone4,2 keeps the gpu mode.
        info.setString("CTForceRenderModeCPUDevices", "  iPad2   iPhone4,1 ");
        CTAppDescriptor descriptor = descriptorWith(info, c.machine);
        EXPECT_EQ(descriptor.renderMode(), c.expected) << c.machine;
        // Asked twice, because a repeated call must give the same answer as the first.
        EXPECT_EQ(descriptor.renderMode(), c.expected) << c.machine;
    }
    // An entry with a comma is no prefix: iPad2,5 must not match iPad2,51. A list of blanks holds
    // no entry and matches nothing.
    EXPECT_FALSE(CTAppDescriptor::deviceListMatches("iPad2,5", "iPad2,51"));
    EXPECT_FALSE(CTAppDescriptor::deviceListMatches("   ", "iPad2,5"));
}

TEST(AppDescriptorTest, DeviceModelSuffix)
{
    struct Case {
        const char* model;
        // Only the iPod name is cut to its first word. Another model is lowered to small letters
        // as a whole, blank included, as Desk Top shows.
        const char* suffix;
    } cases[] = { { "iPad", "ipad" }, { "iPhone", "iphone" }, { "iPod Touch", "ipod" }, { "Desk Top", "desk top" } };
    for (const Case& c : cases) {
        DeviceProfile device;
        device.model = c.model;
        CTAppDescriptor descriptor("/b/A.app", "A", {}, device);
        EXPECT_EQ(descriptor.deviceModelSuffix(), c.suffix);
        EXPECT_EQ(descriptor.isPadDevice(), std::string(c.model) == "iPad");
    }
}

TEST(AppDescriptorTest, ReadsAnXmlPropertyList)
{
    std::filesystem::path path = std::filesystem::temp_directory_path() / "tapestry-descriptor-test.plist";
    {
        // The inner block closes the stream, so the text is on disk before the file is read.
        std::ofstream out(path);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>CFBundleIdentifier</key><string>org.tapestry.sample</string>"
               "<key>UIStatusBarHidden</key><false/>"
               "<key>Extensions</key><array><string>a</string><string>b</string></array>"
               "</dict></plist>";
    }
    Result<InfoDictionary> info = readInfoPropertyList(path.string());
    ASSERT_TRUE(info.ok()) << info.error().message;
    CTAppDescriptor descriptor = descriptorWith(*info);
    EXPECT_EQ(descriptor.appID(), "org.tapestry.sample");
    // Here the key is present and false. A missing key would give true, as the fallback test
    // shows.
    EXPECT_FALSE(descriptor.wantsFullScreen());
    EXPECT_EQ(descriptor.extensions()->size(), 2u);

    {
        // Opening the file again empties it. The new content is well-formed, but its root is an
        // array instead of a dictionary, and that must be an error.
        std::ofstream out(path);
        out << "<plist><array></array></plist>";
    }
    EXPECT_FALSE(readInfoPropertyList(path.string()).ok());
    Result<InfoDictionary> missing = readInfoPropertyList("/nonexistent/Info.plist");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().message.find("cannot read"), std::string::npos);
    std::filesystem::remove(path);
}

TEST(ContentApiVersionTest, NamespaceAndMovieVersionCodes)
{
    std::string base = std::string(ContentApiVersion::kNamespaceBase) + "/";
    // The codes are positions in a version order, not the versions themselves. A version that is
    // not known, such as 5.0, and a foreign namespace both fall back to 1.
    EXPECT_EQ(ContentApiVersion::namespaceCode(base + "3.5"), 25);
    EXPECT_EQ(ContentApiVersion::namespaceCode(base + "1.5.3"), 6);
    EXPECT_EQ(ContentApiVersion::namespaceCode(base + "23.0"), 57);
    EXPECT_EQ(ContentApiVersion::namespaceCode(base + "5.0"), 1);
    EXPECT_EQ(ContentApiVersion::namespaceCode("http://elsewhere/3.5"), 1);
    EXPECT_EQ(ContentApiVersion::movieVersionCode(9), 1);
    EXPECT_EQ(ContentApiVersion::movieVersionCode(10), 9);
    EXPECT_EQ(ContentApiVersion::movieVersionCode(33), 55);
    // A movie version beyond the known ones takes the highest code, the same 57 that namespace
    // 23.0 has.
    EXPECT_EQ(ContentApiVersion::movieVersionCode(40), 57);

    int32_t ns35 = ContentApiVersion::namespaceCode(base + "3.5");
    // The result is held down by the movie's version: namespace 3.5 has code 25 and keeps it with
    // movie version 23, but drops to 23 with version 17. A namespace code already below the limit,
    // such as 1, stays.
    EXPECT_EQ(ContentApiVersion::check(ns35, 23, 34, false), 25);
    EXPECT_EQ(ContentApiVersion::check(ns35, 17, 34, false), 23);
    EXPECT_EQ(ContentApiVersion::check(1, 23, 34, false), 1);
    // Movie version 33 exceeds the maximum of 30 and gets no answer. When the last argument is
    // true, or no movie version is given, the maximum applies instead and 57 is lowered to 49.
    EXPECT_EQ(ContentApiVersion::check(57, 33, 30, false), std::nullopt);
    EXPECT_EQ(ContentApiVersion::check(57, 33, 30, true), 49);
    EXPECT_EQ(ContentApiVersion::check(57, std::nullopt, 30, false), 49);

    // Three signature bytes are followed by the version byte, so at least four bytes are needed. A
    // version of 0 and a signature starting with G give no version.
    const uint8_t movie[] = { 'C', 'W', 'S', 23 };
    const uint8_t zeroVersion[] = { 'F', 'W', 'S', 0 };
    const uint8_t other[] = { 'G', 'W', 'S', 10 };
    EXPECT_EQ(ContentApiVersion::movieFileVersion(movie, 4), 23);
    EXPECT_EQ(ContentApiVersion::movieFileVersion(movie, 3), std::nullopt);
    EXPECT_EQ(ContentApiVersion::movieFileVersion(zeroVersion, 4), std::nullopt);
    EXPECT_EQ(ContentApiVersion::movieFileVersion(other, 4), std::nullopt);
}

} // namespace
} // namespace tapestry
