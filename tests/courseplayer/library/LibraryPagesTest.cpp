// The library's pages: the pages and dots built from the course list, the swipe, the long press
// into delete mode, and the removals that close the gap across the pages.

#include "tests/courseplayer/library/LibraryScreenSupport.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;

// Tiles here have no pictures to load: the paging and the removals do not wait for them.
class LibraryPages : public LibraryScreenTest {
protected:
    // The base constructor has already copied the bundle's assets into the temporary application
    // folder, so only that copy loses its fallback picture.
    LibraryPages() { std::filesystem::remove(app / "assets" / "missing.png"); }
};

// A page holds twelve tiles, four columns by three rows, filled from the end of the list. Thirteen
// courses put C13 down to C2 on page 0 and leave C1 for page 1.
TEST_F(LibraryPages, TwelveCoursesMakeOnePageThirteenTwoWithTheFirstRecordAlone)
{
    Atom twelve = board(lessons(courses(12)));
    EXPECT_EQ(pageCount(twelve), 1u);
    EXPECT_EQ(number(get(twelve, "m_spPageIndicator"), "width"), 0) << "one page draws no dots";

    Atom thirteen = board(lessons(courses(13)));
    ASSERT_EQ(pageCount(thirteen), 2u);
    EXPECT_EQ(number(thirteen, "ViewLessonCount"), 13);
    Atom first = thumbsOf(page(thirteen, 0));
    ASSERT_EQ(count(first), 12u);
    EXPECT_EQ(lessonId(item(first, 0)), "C13") << "the list's last record comes first";
    Atom second = thumbsOf(page(thirteen, 1));
    ASSERT_EQ(count(second), 1u);
    EXPECT_EQ(lessonId(item(second, 0)), "C1");
    Atom dots = get(thirteen, "m_spPageIndicator");
    // The row of dots is centred on the 1024-point screen: two dots are 16 * 2 - 10 = 22 wide, and
    // (1024 - 22) / 2 = 501.
    EXPECT_EQ(number(dots, "x"), 501);
    EXPECT_EQ(number(dots, "y"), 691);
    // The grid: columns 48, 290, 532, 774 and rows 40, 261, 482.
    EXPECT_EQ(number(item(first, 5), "x"), 290);
    // Tiles run along the rows: index 5 is column 5 % 4 = 1 and row 5 / 4 = 1, while index 11 is
    // the last cell, column 3 of row 2.
    EXPECT_EQ(number(item(first, 5), "y"), 261);
    EXPECT_EQ(number(item(first, 11), "x"), 774);
    EXPECT_EQ(number(item(first, 11), "y"), 482);
}

TEST_F(LibraryPages, FavouritesBoardCountsOnlyFavouritesAndStartPageFallsBack)
{
    // Fourteen courses would need two pages unfiltered, so a single page shows that the filter
    // applies before the paging.
    Atom manager = lessons(courses(14, { 2, 5 }));
    Atom none = board(manager, 0, "favorites");
    EXPECT_EQ(pageCount(none), 1u);
    EXPECT_EQ(number(none, "ViewLessonCount"), 2);

    Atom empty = board(lessons(courses(3)), 0, "favorites");
    EXPECT_EQ(pageCount(empty), 1u) << "a board always has a page";
    EXPECT_EQ(number(empty, "ViewLessonCount"), 0);

    // Only pages 0 and 1 exist. A start page past the end falls back to the first page, not to the
    // nearest one.
    Atom beyond = board(lessons(courses(13)), 5);
    EXPECT_EQ(number(beyond, "CurrentPage"), 0);
    Atom second = board(lessons(courses(13)), 1);
    EXPECT_EQ(number(second, "CurrentPage"), 1);
}

TEST_F(LibraryPages, OnlyAMoveOfMoreThanTenPointsStartsADrag)
{
    startClock();
    for (auto [distance, drags] : { std::pair { 10, false }, std::pair { 11, true }, std::pair { -11, true } }) {
        SCOPED_TRACE(distance);
        Atom fresh = board(lessons(courses(13)));
        touch(fresh, "mouseDown", 600);
        // The touch also moves 200 points down, from the default y of 300, yet the 10-point case
        // starts no drag: only the horizontal distance counts.
        touch(fresh, "mouseMove", 600 + distance, 500);
        EXPECT_EQ(flag(fresh, "m_bDragging"), drags);
    }
}

TEST_F(LibraryPages, ReleaseAfterHoldingStillSnapsByHalfAPage)
{
    startClock();
    // Half a page is 512 points, so 500 returns to page 0 and 513 goes on to page 1.
    for (auto [left, target] : { std::pair { 500, 0 }, std::pair { 513, 1 } }) {
        SCOPED_TRACE(left);
        Atom b = board(lessons(courses(13)));
        touch(b, "mouseDown", 900);
        // These 20 points pass the drag threshold. The next move sets the full distance, which is
        // measured from the press at 900, so the holder ends at exactly -left.
        touch(b, "mouseMove", 880);
        touch(b, "mouseMove", 900 - left);
        // The pause makes the release count as still, so position alone picks the page. Without it
        // the last leftward move would act as a flick, as in the next test.
        advance(150);
        touch(b, "mouseUp", 900 - left);
        EXPECT_EQ(number(get(b, "m_spPageHolder"), "x"), -left);
        advance(200);
        frames();
        double midway = number(get(b, "m_spPageHolder"), "x");
        EXPECT_GT(midway, target == 0 ? -left : -1024) << "the snap is under way";
        EXPECT_LT(midway, target == 0 ? 0 : -left);
        advance(250);
        frames(2);
        EXPECT_FALSE(flag(b, "m_bDragging"));
        EXPECT_EQ(number(b, "CurrentPage"), target);
        // Once the snap ends, the holder is back at 0 and the pages are laid out around the new
        // current one: with target 1, page 1 stands at 0.
        EXPECT_EQ(number(get(b, "m_spPageHolder"), "x"), 0);
        EXPECT_EQ(number(page(b, 1), "x"), (1 - target) * 1024);
    }
}

TEST_F(LibraryPages, AFlickGoesOnAndAPressDuringTheSnapCatchesThePages)
{
    startClock();
    Atom b = board(lessons(courses(30)));
    touch(b, "mouseDown", 900);
    touch(b, "mouseMove", 870);
    touch(b, "mouseMove", 850);
    // Only 50 points were dragged, far below half a page, so the direction of movement decides
    // here.
    touch(b, "mouseUp", 850);
    EXPECT_EQ(number(b, "m_nNewPage"), 1) << "released while moving left: the next page";
    advance(100);
    frames();
    double caught = number(get(b, "m_spPageHolder"), "x");
    ASSERT_LT(caught, -50);
    touch(b, "mouseDown", 700);
    EXPECT_EQ(number(b, "CurrentPage"), 1);
    // Page 1 moves from 1024 to 0 inside the holder, so the holder must gain 1024 to keep the
    // picture still. Caught at -300, for example, it becomes 724, where page 1 already stood.
    EXPECT_EQ(number(get(b, "m_spPageHolder"), "x"), caught + 1024) << "re-based on the target page: nothing moves";
    // Catching a moving page is a drag from the press on, with no ten-point threshold to pass.
    EXPECT_TRUE(flag(b, "m_bDragging"));
    touch(b, "mouseMove", 710);
    EXPECT_EQ(number(get(b, "m_spPageHolder"), "x"), caught + 1024 + 10);

    // On the last page a swipe to the left snaps back.
    Atom last = board(lessons(courses(13)), 1);
    touch(last, "mouseDown", 900);
    touch(last, "mouseMove", 600);
    touch(last, "mouseUp", 500);
    EXPECT_EQ(number(last, "m_nNewPage"), 1);
}

TEST_F(LibraryPages, LongPressEntersDeleteModeAndSelectsNothing)
{
    for (const char* id : { "C1", "C2", "C3" })
        picture(id, 40, 30, [](int, int) { return 0x336699u; });
    Atom b = board(lessons(courses(3)));
    loadPage(page(b, 0));
    startClock();
    Atom selected = journalOn(b, "evt_lesson_selected");
    touch(b, "mouseDown", 100, 100);
    advance(1500);
    // Advancing the clock runs no listeners; the board notices the elapsed time on a frame. The
    // limit is exclusive, so 1501 ms is the first time that counts.
    frames();
    EXPECT_FALSE(flag(b, "m_bDeleteMode")) << "1500 ms is not yet a long press";
    advance(1);
    frames();
    EXPECT_TRUE(flag(b, "m_bDeleteMode"));
    // The release that ends the long press lands on the same tile and must not count as a tap on
    // it.
    touch(b, "mouseUp", 100, 100);
    EXPECT_EQ(count(selected), 0u);
    Atom badge = get(item(thumbsOf(page(b, 0)), 0), "m_spDeleteIcon");
    EXPECT_FALSE(mvmplus::atomIsNullOrUndefined(get(badge, "parent"))) << "the badges show";

    // A tap on a tile beside its badge leaves delete mode and opens nothing.
    touch(b, "mouseDown", 150, 100);
    touch(b, "mouseUp", 150, 100);
    EXPECT_FALSE(flag(b, "m_bDeleteMode"));
    EXPECT_EQ(count(selected), 0u);
    // Outside delete mode the same tap selects the tile's course.
    touch(b, "mouseDown", 150, 100);
    touch(b, "mouseUp", 150, 100);
    ASSERT_EQ(count(selected), 1u);
    // The first tile spans x 48 to 249 and y 40 to 191, so the tap at (150, 100) hits it, and it
    // shows the list's last record.
    EXPECT_EQ(text(get(get(item(selected, 0), "LessonData"), "Id")), "C3");
}

TEST_F(LibraryPages, RemovalsMoveTilesForwardAndDropAnEmptiedLastPage)
{
    // The pages hold C25 to C14, C13 to C2, and C1 alone. Taking C20 from the first pulls one tile
    // forward across each page boundary.
    Atom b = board(lessons(courses(25)));
    ASSERT_EQ(pageCount(b), 3u);
    call(b, "RemoveLesson", { stringAtom("C20") });
    EXPECT_EQ(number(b, "ViewLessonCount"), 24);
    EXPECT_EQ(lessonId(item(thumbsOf(page(b, 0)), 11)), "C13") << "page 2's first tile ends page 1";
    EXPECT_EQ(lessonId(item(thumbsOf(page(b, 1)), 11)), "C1") << "page 3's first tile ends page 2";
    ASSERT_EQ(pageCount(b), 2u) << "the emptied last page goes";
    EXPECT_EQ(number(get(b, "m_spPageIndicator"), "width"), 16 * 2 - 10);

    // The page that is both last and current goes: the board shows the new last page at once.
    Atom onLast = board(lessons(courses(13)), 1);
    call(onLast, "RemoveLesson", { stringAtom("C1") });
    EXPECT_EQ(pageCount(onLast), 1u);
    EXPECT_EQ(number(onLast, "CurrentPage"), 0);
    // No frame has run since the removal, so the remaining page is put in place directly, without
    // a snap.
    EXPECT_EQ(number(page(onLast, 0), "x"), 0);
    EXPECT_EQ(number(get(onLast, "m_spPageIndicator"), "width"), 0);

    // An id no page holds changes nothing.
    call(onLast, "RemoveLesson", { stringAtom("nope") });
    EXPECT_EQ(number(onLast, "ViewLessonCount"), 12);
}

} // namespace
} // namespace tapestry::test
