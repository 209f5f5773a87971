// The bulk importer over a loopback server of the test: the course list read (CR LF, empty lines,
// trailing "/", blanks encoded), each course registered in turn through its meta data, the status
// line and bar, and "evt_complete" for an exhausted, empty or unloadable list.

#include "courseplayer/library/CourseListText.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/courseplayer/library/Ids/qxBulkImporter.h"
#include "tests/courseplayer/library/LibraryScreenSupport.h"
#include "tests/platform/host/net/LoopbackHttpServer.h"

#include <map>
#include <mutex>

namespace tapestry::test {
namespace {

using mvmplus::Atom;

// The lock guards files and seen, which the server's handler and the test body both reach through
// answer, serve and requests; statuses is filled by the test body alone. The server is declared
// last, so it is destroyed first, while the containers its handler uses still exist.
class BulkImporter : public LibraryScreenTest {
protected:
    // The key is the raw request target, still encoded and with any doubled slash, so a URL built
    // in another form meets a 404 rather than a near match. The target is recorded before the
    // lookup, so failed requests show in requests() too.
    HttpReply answer(const HttpRequestSeen& request)
    {
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back(request.target);
        auto found = files.find(request.target);
        return found == files.end() ? HttpReply::make(404, "missing") : HttpReply::make(200, found->second);
    }
    void serve(const std::string& target, const std::string& content)
    {
        std::lock_guard<std::mutex> guard(lock);
        files[target] = content;
    }
    std::vector<std::string> requests()
    {
        std::lock_guard<std::mutex> guard(lock);
        return seen;
    }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(server.port()) + path;
    }
    static std::string meta(const std::string& id)
    {
        return "<meta><project id='" + id + "' title='Course " + id
            + "' lumendata='c/data.xml' mobiledata='c/data.xml.gz'><description>d</description>"
              "<application name='m' version='1' xmlversion='4.01'/></project></meta>";
    }
    // An importer of the list at "/list.txt", run until it completes; the status lines it showed are
    // kept in order.
    Atom import(uint32_t* completes = nullptr)
    {
        Atom importer = mvmplus::nullObjectAtom;
        expectNoError([&] { importer = makeCourse(N::qxBulkImporter, { stringAtom(url("/list.txt").c_str()) }); });
        Atom done = journalOn(importer, "evt_complete");
        std::string last;
        expectNoError([&] {
            // The title is read on each turn of the loop and kept only when it differs from the
            // last one, so a text that stays up for many turns is recorded once. A title replaced
            // between two turns would not be seen, and an empty one at the start is not recorded.
            run([&] {
                std::string status = text(get(get(importer, "m_spTitle"), "Text"));
                if (status != last)
                    statuses.push_back(last = status);
                return count(done) > 0;
            });
        });
        if (completes)
            *completes = count(done);
        return importer;
    }
    std::string viewed()
    {
        // A file that does not exist yet gives an empty string, so a test can poll for an id
        // before the library has first been written.
        std::ifstream in(docs / "viewed.xml", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The bar's colour at x: blue where it is filled, grey along the rest of the track.
    bool filledAt(Atom importer, int x)
    {
        // The bitmap is opaque and starts black, so a pixel the shape does not cover counts as not
        // filled. Grey has equal channels and cannot have blue above 208 and red below 64 at once.
        Atom data = construct(mvmplus::api::ClassNumber::BitmapData, { num(460), num(10), mvmplus::falseAtom, num(0) });
        call(data, "draw", { get(importer, "m_shStatus") });
        uint32_t pixel = static_cast<uint32_t>(mvmplus::atomToNumber(call(data, "getPixel", { num(x), num(5) })));
        return (pixel & 0xFF) > 0xD0 && ((pixel >> 16) & 0xFF) < 0x40;
    }

    std::mutex lock;
    std::map<std::string, std::string> files;
    std::vector<std::string> seen;
    std::vector<std::string> statuses;
    LoopbackHttpServer server { [this](const HttpRequestSeen& request) { return answer(request); } };
};

TEST_F(BulkImporter, ImportsEachListedCourseInOrder)
{
    // The first URL ends in a slash and the second does not. A slash that was kept would ask for
    // "/a//meta.xml" and get the 404.
    serve("/list.txt", url("/a/") + "\r\n\r\n" + url("/x/b") + "\r\n");
    serve("/a/meta.xml", meta("A"));
    serve("/x/b/meta.xml", meta("B"));
    Atom importer = import();
    // The last course goes on loading after the list is exhausted.
    expectNoError([&] { run([&] { return viewed().find("id=\"B\"") != std::string::npos; }); });
    std::string list = viewed();
    // npos is the largest size_t, so the comparison alone would also hold for a missing B; the
    // wait above looks for B, and A is asserted here.
    ASSERT_NE(list.find("id=\"A\""), std::string::npos);
    EXPECT_LT(list.find("id=\"A\""), list.find("id=\"B\""));
    std::vector<std::string> metas;
    for (const std::string& target : requests())
        if (target.find("meta.xml") != std::string::npos)
            metas.push_back(target);
    EXPECT_EQ(metas, (std::vector<std::string> { "/a/meta.xml", "/x/b/meta.xml" }));
    EXPECT_EQ(
        statuses, (std::vector<std::string> { "Downloading Lesson List", "Downloading: 'a'", "Downloading: 'b'" }));
    EXPECT_EQ(number(get(importer, "m_shBg"), "x"), 262);
    EXPECT_EQ(number(get(importer, "m_shBg"), "y"), 334);
}

TEST_F(BulkImporter, CompletesWhenTheLastCourseStarts)
{
    serve("/list.txt", url("/a") + "\n" + url("/b") + "\n" + url("/c") + "\n");
    for (const char* id : { "a", "b", "c" })
        serve(std::string("/") + id + "/meta.xml", meta(id));
    uint32_t completes = 0;
    Atom importer = import(&completes);
    EXPECT_EQ(completes, 1u);
    EXPECT_EQ(number(importer, "m_nCurLesson"), 3);
    EXPECT_EQ(text(get(get(importer, "m_spTitle"), "Text")), "Downloading: 'c'");
    // Drawn at 2/3 when the third course started: filled to 306 of 460.
    EXPECT_TRUE(filledAt(importer, 300));
    EXPECT_FALSE(filledAt(importer, 312));
}

TEST_F(BulkImporter, EmptyOrUnloadableListsCompleteAtOnce)
{
    serve("/list.txt", "\r\n\n\r\n");
    uint32_t completes = 0;
    Atom empty = import(&completes);
    EXPECT_EQ(completes, 1u);
    EXPECT_FALSE(filledAt(empty, 5)) << "the bar stays empty";

    files.clear();
    // With the files gone the list itself answers 404. import overwrites completes, so the 1
    // checked next belongs to this second importer.
    Atom failed = import(&completes);
    EXPECT_EQ(completes, 1u);
    EXPECT_TRUE(trace.has("ERROR: Failed to load the file: " + url("/list.txt")));
    EXPECT_FALSE(std::filesystem::exists(docs / "viewed.xml")) << "the library is unchanged";
    (void)failed;
}

TEST_F(BulkImporter, BlanksInUrlsAreEncoded)
{
    serve("/list.txt", url("/my course/") + "\n");
    serve("/my%20course/meta.xml", meta("M"));
    import();
    expectNoError([&] { run([&] { return viewed().find("id=\"M\"") != std::string::npos; }); });
    EXPECT_NE(viewed().find("id=\"M\""), std::string::npos);
}

TEST(CourseListText, LinesSegmentsAndFolders)
{
    using library::courseListLines;
    // Only wholly empty lines are dropped: the line that holds one blank stays as an entry of its
    // own.
    EXPECT_EQ(courseListLines(u"a\r\n\r\nb\n \n"), (std::vector<std::u16string> { u"a", u"b", u" " }));
    EXPECT_EQ(courseListLines(u"a\rb"), (std::vector<std::u16string> { u"ab" })) << "carriage returns go everywhere";
    EXPECT_TRUE(courseListLines(u"\n\r\n").empty());
    EXPECT_EQ(library::courseFolderUrl(u"http://h/a/"), u"http://h/a");
    EXPECT_EQ(library::courseFolderUrl(u"/"), u"");
    EXPECT_EQ(library::lastPathSegment(u"http://h/x/b"), u"b");
    EXPECT_EQ(library::lastPathSegment(u"plain"), u"plain");
}

} // namespace
} // namespace tapestry::test
