/*
 * Checks path normalising, prefix tests, resolving, relative paths and URL conversion on
 * FileObject values. Most cases give an object a path and a permission number with setFileInfo,
 * run one operation, and compare the native path, the redline or the error text. Failures are
 * turned into short strings by failure(), while succeeded() unwraps results that must hold a
 * value. The URL cases share a UrlRoots value that ties the two application schemes to their root
 * folders.
 */
#include "runtime/services/FilePaths.h"

#include "tests/runtime/services/FileResults.h"
#include "tests/support/TempDataRoot.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

using namespace FilePaths;

// Joins the error id and its detail with a space, or gives the id alone when the detail is empty,
// so one string comparison covers both: a null path gives "2007 path", an object with no path
// "2037". A success gives "ok" and its value is dropped.
template <class Call> std::string failure(Call call)
{
    auto result = call();
    if (result)
        return "ok";
    const FileError& error = result.error();
    return std::to_string(error.id()) + (error.detail().empty() ? "" : " " + error.detail());
}

TEST(FilePaths, NormalizingKeepsToTheRootAndThePrefixRulesAreByComponent)
{
    EXPECT_EQ(normalizePath("/a/./b//c/../d"), "/a/b/d");
    EXPECT_EQ(normalizePath("/.."), "/");
    EXPECT_EQ(normalizePath(""), "/");
    // The last argument decides whether ".." may climb above the base path. Three ".." on /a/b
    // stop at /a/b with true and run up to / with false.
    std::vector<std::string> up { "..", "..", ".." };
    EXPECT_EQ(normalizePath("/a/b", &up, true), "/a/b");
    EXPECT_EQ(normalizePath("/a/b", &up, false), "/");
    // "." and the empty component are skipped and ".." removes x, which leaves only y to append.
    std::vector<std::string> mixed { "x", ".", "", "..", "y" };
    EXPECT_EQ(normalizePath("/a", &mixed, true), "/a/y");

    EXPECT_TRUE(pathHasPrefix("/a/b", "/a/b"));
    EXPECT_TRUE(pathHasPrefix("/a/b/c", "/a/b"));
    EXPECT_TRUE(pathHasPrefix("/a/b/c", "/a/b/"));
    // The characters of /a/b do start /a/bc, but the second component differs, so a plain string
    // comparison would be the wrong test here.
    EXPECT_FALSE(pathHasPrefix("/a/bc", "/a/b"));
    EXPECT_FALSE(pathHasPrefix("/a", "/a/b"));
    EXPECT_TRUE(pathIsRelative(""));
    EXPECT_FALSE(pathIsRelative("/x"));
    EXPECT_TRUE(pathIsUrl("APP:/x"));
    EXPECT_TRUE(pathIsUrl("app-storage:/x"));
    EXPECT_FALSE(pathIsUrl("x"));
}

TEST(FilePaths, RedlinesTravelWithResolvedFilesAndClampAtTheirRoot)
{
    FileObject store;
    // The redline equals the length of the path set here: /p/q has 4 characters.
    setFileInfo(store, "/p/q", FileObject::kPermissionLocalStore, 0);
    EXPECT_EQ(store.redline(), 4);
    EXPECT_EQ(scriptFlags(store), 24u);

    // A climb past the redline yields the root itself and drops the rest of the path: the answer
    // is /p/q, not /p/q/etc.
    std::string up = "../../etc";
    std::unique_ptr<FileObject> clamped = succeeded(resolvePath(store, &up));
    EXPECT_EQ(clamped->nativePath(), "/p/q");
    EXPECT_EQ(clamped->redline(), 4);
    std::string inside = "a/../b";
    EXPECT_EQ(succeeded(resolvePath(store, &inside))->nativePath(), "/p/q/b");

    // Without a protected origin a path that leaves the root drops the flags.
    FileObject temp;
    setFileInfo(temp, "/t/x", FileObject::kPermissionTemp, 0);
    std::unique_ptr<FileObject> left = succeeded(resolvePath(temp, &up));
    EXPECT_EQ(left->nativePath(), "/etc");
    EXPECT_EQ(left->redline(), 0);
    EXPECT_EQ(scriptFlags(*left), 8u);

    FileObject documents;
    setFileInfo(documents, "/home/d", 0, 0);
    std::string dotdot = "..";
    EXPECT_EQ(succeeded(resolvePath(documents, &dotdot))->nativePath(), "/home");
    std::string absolute = "/z/./y";
    EXPECT_EQ(succeeded(resolvePath(documents, &absolute))->nativePath(), "/z/y");
    EXPECT_EQ(failure([&] { return resolvePath(documents, nullptr); }), "2007 path");

    FileObject none;
    EXPECT_EQ(failure([&] { return parent(none); }), "2037");
    FileObject root;
    setFileInfo(root, "/", 0, 0);
    // The parent of / is a success holding null, unlike the error 2037 for an object with no path.
    EXPECT_EQ(succeeded(parent(root)), nullptr);
    FileObject a;
    setFileInfo(a, "/a", 0, 0);
    EXPECT_EQ(succeeded(parent(a))->nativePath(), "/");

    std::string relative = "x", empty;
    EXPECT_EQ(failure([&] { return setNativePath(a, &relative); }), "2004");
    EXPECT_EQ(failure([&] { return setNativePath(a, &empty); }), "2004");
    // The two refused calls leave the earlier path in place.
    EXPECT_EQ(a.nativePath(), "/a");
}

TEST(FilePaths, RelativePathsFollowTheirRules)
{
    auto make = [](const std::string& path) {
        auto file = std::make_unique<FileObject>();
        setFileInfo(*file, path, 0, 0);
        return file;
    };
    // With dotDot, one ".." is given for each component of from below the common part: /a/b/c and
    // /a/x share /a, hence "../../x". Equal paths give an empty string, which is distinct from
    // null. Different volumes have no relative path even with dotDot.
    struct Case {
        const char* from;
        const char* to;
        bool dotDot;
        const char* expected; // null: no relative path
    } cases[] = {
        { "/a/b", "/a/b/c/d", false, "c/d" },
        { "/a/b/c", "/a/x", true, "../../x" },
        { "/a/b/c", "/a/x", false, nullptr },
        { "/Volumes/A/x", "/Volumes/B/y", true, nullptr },
        { "/a/b", "/a/b", false, "" },
        { "/a/b", "/a/bc", false, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        std::optional<std::string> got = succeeded(getRelativePath(*make(c.from), make(c.to).get(), c.dotDot));
        if (c.expected)
            EXPECT_EQ(got, std::optional<std::string>(c.expected));
        else
            EXPECT_EQ(got, std::nullopt);
    }
    FileObject store;
    setFileInfo(store, "/a", FileObject::kPermissionLocalStore, 0);
    EXPECT_EQ(succeeded(getRelativePath(*make("/a"), &store, false)), std::nullopt) << "different origins";
    EXPECT_EQ(failure([&] { return getRelativePath(store, nullptr, false); }), "2007 ref");
}

class FileUrls : public TempDataRootTest { };

TEST_F(FileUrls, UrlsNameFilesOnTheDeviceAndUnderTheApplicationRoots)
{
    FileObject app, storage;
    setFileInfo(app, "/bundle/App", FileObject::kPermissionAppResource, 0);
    setFileInfo(storage, "/data/A/Local Store", FileObject::kPermissionLocalStore, 0);
    UrlRoots roots { &app, &storage, &m_fs, FileStatics::kNewerFileUrlFlag, {}, {} };

    FileObject f;
    succeeded(setUrl(f, "file://localhost/tmp/a", roots));
    EXPECT_EQ(f.nativePath(), "/tmp/a");
    // Each refused URL must leave f at the /tmp/a set above. The list covers a host other than
    // localhost, an application scheme without its slash, and a scheme that is not supported.
    for (const char* bad : { "file://host/tmp/a", "app:x", "x", "", "http://h/x", "app-storage:" }) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(failure([&] { return setUrl(f, bad, roots); }), "2004");
        EXPECT_EQ(f.nativePath(), "/tmp/a");
    }
    succeeded(setUrl(f, "app:/a%20b", roots));
    EXPECT_EQ(f.nativePath(), "/bundle/App/a b");
    EXPECT_EQ(succeeded(url(f, roots)), "app:/a%20b");
    // The first ".." cancels a and the second stops at the application root, but x is still
    // appended, unlike the clamp in resolvePath, which returns the bare root.
    succeeded(setUrl(f, "APP:/a/../../x", roots));
    EXPECT_EQ(f.nativePath(), "/bundle/App/x");

    EXPECT_EQ(succeeded(url(storage, roots)), "app-storage:/");
    std::string up = "../../etc";
    EXPECT_EQ(succeeded(url(*succeeded(resolvePath(storage, &up)), roots)), "app-storage:/");
    std::string spaced = "x y";
    EXPECT_EQ(succeeded(url(*succeeded(resolvePath(storage, &spaced)), roots)), "app-storage:/x%20y");
    succeeded(setUrl(f, "app-storage:/x%20y/z", roots));
    EXPECT_EQ(f.nativePath(), "/data/A/Local Store/x y/z");

    FileObject plain;
    // This path lies under neither root, so it gets a file URL, with the space escaped.
    setFileInfo(plain, "/tmp/a b", 0, 0);
    EXPECT_EQ(succeeded(url(plain, roots)), "file:///tmp/a%20b");
}

} // namespace
} // namespace tapestry
