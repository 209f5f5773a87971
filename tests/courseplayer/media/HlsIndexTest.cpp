// The HLS media playlist: its entries and total, the line-end and header rules, the search by
// position, the I-frame reader's key frames, and loading (a missing playlist still completes).

#include "generated/courseplayer/media/Ids/qxHLSIndexData.h"
#include "tests/courseplayer/media/SoundTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Checks the playlist index object from script calls, mostly without a real load. The fixture
// builds an index on an address with nothing behind it and hands playlist text straight to its
// parser, so results can be read back at once. The last test takes the other path: it serves the
// text from memory and pumps the player until the object reports completion.
const char* const kPlaylist
    = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:9.5,\na.ts\n#EXTINF:10,\nb.ts\n#EXT-X-ENDLIST";

class HlsIndex : public test::SoundTest {
protected:
    ~HlsIndex() override
    {
        // Runs after a failed assertion too, so a served playlist does not stay registered for
        // later tests.
        for (const std::string& url : playlists)
            InMemoryUrls::remove(url);
    }
    // A playlist object whose own load found nothing, given this text to read.
    Atom read(const std::string& text)
    {
        Atom index = makeCourse(N::qxHLSIndexData, { str("memory://course/none.m3u8") });
        call(index, "ParseProgIndexData", { str(text) });
        return index;
    }
    Atom entry(Atom index, int i) { return call(index, "GetFileByIndex", { num(i) }); }
    // Seconds, not milliseconds. The entry found is read without a null check, so the index must
    // hold at least one entry.
    std::string urlAt(Atom index, double seconds)
    {
        return text(get(call(index, "GetFileByPosition", { num(seconds) }), "Url"));
    }
    std::vector<std::string> playlists;
};

TEST_F(HlsIndex, APlaylistGivesItsEntriesInOrderWithTheirStartsAndTotal)
{
    Atom index = read(kPlaylist);
    ASSERT_EQ(number(index, "FileCount"), 2);
    EXPECT_EQ(number(index, "Duration"), 19.5);
    struct Expected {
        const char* url;
        double duration, position;
    };
    // Each start is the sum of the durations before it: 0, then 0 + 9.5.
    const Expected expected[] = { { "a.ts", 9.5, 0 }, { "b.ts", 10, 9.5 } };
    for (int i = 0; i < 2; ++i) {
        Atom e = entry(index, i);
        EXPECT_EQ(text(get(e, "Url")), expected[i].url);
        EXPECT_EQ(number(e, "Duration"), expected[i].duration);
        EXPECT_EQ(number(e, "Position"), expected[i].position);
        EXPECT_EQ(number(e, "Index"), i);
        EXPECT_FALSE(flag(e, "Loaded"));
    }
    struct Case {
        double at;
        const char* url;
    };
    // A boundary belongs to the later entry, so 9.5 gives b.ts while 9.4 still gives a.ts.
    // Positions outside the list clamp: 19.5 and 30 to the last entry, -1 to the first.
    for (Case c : { Case { 0, "a.ts" }, Case { 9.4, "a.ts" }, Case { 9.5, "b.ts" }, Case { 19.5, "b.ts" },
             Case { 30, "b.ts" }, Case { -1, "a.ts" } })
        EXPECT_EQ(urlAt(index, c.at), c.url) << c.at;

    // With CRLF line ends the first line keeps its carriage return, and the whole playlist is
    // refused.
    std::string crlf;
    for (char c : std::string(kPlaylist))
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(number(read(crlf), "FileCount"), 0) << "the first line is not exactly #EXTM3U";
    EXPECT_EQ(number(read("#EXTM3U"), "FileCount"), 0);
    EXPECT_EQ(call(read("#EXTM3U\n"), "GetFileByPosition", { num(3) }), mvmplus::nullObjectAtom)
        << "an empty list has no entry to give";
}

TEST_F(HlsIndex, AnEntryWithoutACommaLastsNothingAndTheLineAfterAnyExtinfIsItsLocation)
{
    // Durations are 0 (no comma), 3 and 2, so z.ts starts at 0 + 3 = 3 and the total is 5. The end
    // marker follows an EXTINF line and is therefore taken as a location.
    Atom index = read("#EXTM3U\n#EXTINF:4\nx.ts\n#EXTINF:3,\n#EXT-X-ENDLIST\n#EXTINF:2,\nz.ts\n#EXTINF:5,");
    ASSERT_EQ(number(index, "FileCount"), 3);
    EXPECT_EQ(number(entry(index, 0), "Duration"), 0);
    EXPECT_EQ(text(get(entry(index, 1), "Url")), "#EXT-X-ENDLIST");
    EXPECT_EQ(number(entry(index, 2), "Position"), 3);
    EXPECT_EQ(number(index, "Duration"), 5) << "a last EXTINF without a location adds nothing";

    // Key frames of an I-frame playlist point into the entries by location.
    Atom media = read(kPlaylist);
    call(media, "ParseIFrameIndexData",
        { str("#EXTM3U\n#EXTINF:2,\n#EXT-X-BYTERANGE:300@4000\nb.ts\n#EXTINF:1,\n#EXT-X-BYTERANGE:200\nb.ts\n"
              "#EXT-X-BYTERANGE:10@7\nc.ts\n#EXT-X-BYTERANGE:10@40077777777777777770\na.ts") });
    ASSERT_EQ(number(media, "KeyFrameCount"), 4);
    // The offset is rounded to a double before it wraps: the exact remainder modulo 2^32 is
    // 930946154, but doubles of this size are 8192 apart, which gives 930947072.
    EXPECT_EQ(number(call(media, "GetKeyFrameByIndex", { num(3) }), "BytePos"), 930947072)
        << "an offset past 32 bits wraps as the language converts it";
    Atom first = call(media, "GetKeyFrameByIndex", { num(0) });
    // The same entry object, not an equal copy.
    EXPECT_EQ(get(first, "FileInfo"), entry(media, 1));
    EXPECT_EQ(number(first, "BytePos"), 4000);
    Atom second = call(media, "GetKeyFrameByIndex", { num(1) });
    EXPECT_EQ(number(second, "BytePos"), 4000) << "no @: the byte position stays";
    // The first key frame's EXTINF lasts 2 seconds, so the second starts at 2.
    EXPECT_EQ(number(second, "Position"), 2);
    // No entry has the location c.ts; the key frame is still counted, with a null entry.
    EXPECT_EQ(get(call(media, "GetKeyFrameByIndex", { num(2) }), "FileInfo"), mvmplus::nullObjectAtom);
}

TEST_F(HlsIndex, ThePlaylistLoadsOnceAndAMissingOneStillCompletes)
{
    // Recorded before the address is registered, so the destructor can remove it.
    playlists.push_back("memory://course/clip/index.m3u8");
    std::string body = kPlaylist;
    InMemoryUrls::put(playlists.back(), std::vector<uint8_t>(body.begin(), body.end()));
    Atom index = makeCourse(N::qxHLSIndexData, { str(playlists.back()) });
    Atom done = record(index, "complete");
    // Completion arrives in a later round, which is why the listener can be added after
    // construction. The limit of 20 rounds turns a lost event into a failure instead of a hang.
    for (int i = 0; i < 20 && count(done) == 0; ++i)
        settle();
    EXPECT_EQ(count(done), 1u);
    EXPECT_EQ(number(index, "FileCount"), 2);
    EXPECT_TRUE(flag(index, "m_bLoaded"));

    traces();
    Atom missing = makeCourse(N::qxHLSIndexData, { str("memory://course/clip/missing.m3u8") });
    Atom ended = record(missing, "complete");
    for (int i = 0; i < 20 && count(ended) == 0; ++i)
        settle();
    EXPECT_EQ(count(ended), 1u);
    EXPECT_EQ(number(missing, "FileCount"), 0);
    std::vector<std::string> lines = traces();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                  "ERROR: Could not load the index file: memory://course/clip/missing.m3u8"),
        lines.end())
        << ::testing::PrintToString(lines);
}

} // namespace
} // namespace tapestry
