/*
 * Breaks one line off a glyph string and sets the spaces that bring it to its width, then aligns
 * records on baselines. composeLine drives a Composer, which places clusters in logical order and
 * feeds their widths and spacing rules into a SpacingAccumulator. The scan keeps copies of that
 * accumulator at candidate breaks, and chooseBreak compares them by how well they can reach the
 * width. Once the break is settled, the line is placed again, solve finds one elastic level for
 * it, and spacingFor turns that level into the space of each record. Allocation failures inside
 * the accumulator are stored in its error field, so callers test it after a run of additions.
 */
#include "runtime/fonts/textlayout/LineComposition.h"

#include "runtime/fonts/sfnt/FontError.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/textlayout/Shaping.h"

#include <algorithm>
#include <cstdlib>

namespace tapestry::fonts {

namespace {

constexpr int32_t kModuleLineComposition = 70;
// One bucket of a SpacingRule spans this many elastic levels: bucket 0 covers levels 0 to 2048,
// bucket 1 covers 2048 to 4096. Levels in a lower bucket are used up before a higher one gives
// anything.
constexpr int32_t kBucketWidth = 2048;

// Takes a value in 1/2048 units: an amount of 10000 with the value 1024 gives 5000. The product is
// formed in 64 bits, and the division rounds toward zero, also for negative amounts.
int32_t scaled(int64_t amount, int64_t value) { return static_cast<int32_t>(amount * value / 2048); }

// The range is symmetric, so a clamped value can be negated without overflow.
int32_t clampToInt(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -0x7FFFFFFF, 0x7FFFFFFF)); }

} // namespace

// ---- SpacingAccumulator ----------------------------------------------------------------------------

SpacingAccumulator* SpacingAccumulator::create(FontAllocator& allocator, int32_t& errorWord)
{
    auto* accumulator = fontNew<SpacingAccumulator>(allocator);
    if (accumulator == nullptr) {
        setFontError(errorWord, fontErrorCode(1, kModuleLineComposition, kErrorAllocation));
        return nullptr;
    }
    // Kept because list growth, copying and destruction all go through the allocator that made the
    // accumulator.
    accumulator->allocator = &allocator;
    return accumulator;
}

// Accepts null, which lets owners release slots that were never filled.
void SpacingAccumulator::destroy(SpacingAccumulator* accumulator)
{
    if (accumulator == nullptr)
        return;
    FontAllocator& memory = *accumulator->allocator;
    memory.release(accumulator->stretch.segments);
    memory.release(accumulator->shrink.segments);
    fontDelete(memory, accumulator);
}

SpacingAccumulator* SpacingAccumulator::copy(int32_t& errorWord) const
{
    SpacingAccumulator* result = create(*allocator, errorWord);
    if (result != nullptr && !result->assign(*this)) {
        // The error lives inside the copy, so it has to be read out before the copy is destroyed.
        setFontError(errorWord, result->error);
        destroy(result);
        return nullptr;
    }
    return result;
}

bool SpacingAccumulator::assign(const SpacingAccumulator& other)
{
    // Both lists get their room before anything is copied; a failure therefore leaves the old
    // counts, segments and totals in place. The allocator and the error field are not taken over
    // from the other accumulator.
    if (!reserve(stretch, other.stretch.count) || !reserve(shrink, other.shrink.count))
        return false;
    for (int32_t i = 0; i < other.stretch.count; ++i)
        stretch.segments[i] = other.stretch.segments[i];
    for (int32_t i = 0; i < other.shrink.count; ++i)
        shrink.segments[i] = other.shrink.segments[i];
    stretch.count = other.stretch.count;
    shrink.count = other.shrink.count;
    natural = other.natural;
    bestPriority = other.bestPriority;
    priorityTotal = other.priorityTotal;
    return true;
}

// Forgets stretch, shrink and priorities but keeps the natural width and the allocated segments,
// so a reused accumulator need not allocate again.
void SpacingAccumulator::clearElastic()
{
    stretch.count = 0;
    shrink.count = 0;
    bestPriority = kNoPriority;
    priorityTotal = 0;
}

bool SpacingAccumulator::reserve(List& list, int32_t n)
{
    if (n <= list.capacity)
        return true;
    // Growing to at least twice the old capacity plus 4 keeps repeated single additions from
    // reallocating each time: 0 becomes 4, then 12.
    int32_t capacity = std::max(n, list.capacity * 2 + 4);
    auto* grown = static_cast<Segment*>(allocator->reallocate(list.segments, sizeof(Segment) * capacity));
    if (grown == nullptr) {
        // The failure stays in the accumulator. addRule returns nothing, so placeRange and
        // scanLine learn of it by testing this field.
        setFontError(error, fontErrorCode(2, kModuleLineComposition, kErrorAllocation));
        return false;
    }
    list.segments = grown;
    list.capacity = capacity;
    return true;
}

// Makes a segment start at level (the list already reaches beyond it): a segment across it is
// split, its amount divided in proportion to the two widths.
bool SpacingAccumulator::splitAt(List& list, int32_t level)
{
    int32_t at = 0;
    for (int32_t i = 0; i < list.count; ++i) {
        Segment& s = list.segments[i];
        if (level == at)
            return true;
        if (level < at + s.width) {
            if (!reserve(list, list.count + 1))
                return false;
            // Fetched again because reserve may have moved the array, which would leave the
            // reference s dangling.
            Segment& whole = list.segments[i];
            int32_t leftWidth = level - at;
            auto leftAmount = static_cast<int32_t>(static_cast<int64_t>(whole.amount) * leftWidth / whole.width);
            // The right part takes the remainder instead of its own rounded share, so the sum is
            // kept: width 4096 with amount 101, split at 2048, gives 50 and 51.
            Segment right { whole.width - leftWidth, whole.amount - leftAmount };
            whole.width = leftWidth;
            whole.amount = leftAmount;
            for (int32_t j = list.count; j > i + 1; --j)
                list.segments[j] = list.segments[j - 1];
            list.segments[i + 1] = right;
            ++list.count;
            return true;
        }
        at += s.width;
    }
    return true;
}

// Spreads an amount over the levels [from, to). The list describes consecutive level intervals
// starting at 0, so it is first extended to reach the end and then split at both borders. For an
// empty list, 100 over 2048 to 4096 gives a segment {4096, 0}, which is split into two of width
// 2048, and only the second receives the 100.
bool SpacingAccumulator::addToBuckets(List& list, int32_t from, int32_t to, int32_t amount)
{
    int32_t reach = 0;
    for (int32_t i = 0; i < list.count; ++i)
        reach += list.segments[i].width;
    if (reach < to) {
        // The gap up to the interval's end becomes a segment offering nothing.
        if (!reserve(list, list.count + 1))
            return false;
        list.segments[list.count++] = { to - reach, 0 };
    }
    if (!splitAt(list, from) || !splitAt(list, to))
        return false;
    int32_t at = 0;
    int32_t given = 0;
    int32_t last = -1;
    for (int32_t i = 0; i < list.count && at < to; ++i) {
        Segment& s = list.segments[i];
        if (at >= from) {
            auto share = static_cast<int32_t>(static_cast<int64_t>(amount) * s.width / (to - from));
            s.amount += share;
            given += share;
            last = i;
        }
        at += s.width;
    }
    // The last segment inside the interval absorbs what the divisions rounded away, so exactly the
    // requested amount is added.
    if (last >= 0)
        list.segments[last].amount += amount - given;
    return true;
}

bool SpacingAccumulator::testModeOn() const { return allocator != nullptr && allocator->queryOption(0) == 1; }

// Adds one spacing opportunity: its optimum goes to the natural width, and its distances to
// maximum and minimum go to the stretch and shrink buckets. The amount may be negative, which
// takes back a rule added earlier; addPair relies on that.
void SpacingAccumulator::addRule(const SpacingRule* rule, int32_t amount)
{
    if (rule == nullptr)
        return;
    natural = clampToInt(static_cast<int64_t>(natural) + scaled(amount, rule->optimum));
    if (rule->priority != -1) {
        // Lower numbers win, and the total covers only the amounts of the best priority so far.
        // This needs kNoPriority to compare greater than the rule priorities. Taking a rule back
        // lowers the total but does not bring back an earlier best priority, which is why solve
        // also tests the total.
        if (rule->priority < bestPriority) {
            bestPriority = rule->priority;
            priorityTotal = amount;
        } else if (rule->priority == bestPriority) {
            priorityTotal += amount;
        }
    }
    if (rule->optimum != rule->maximum) {
        int32_t from = rule->stretchBucket * kBucketWidth;
        addToBuckets(stretch, from, from + kBucketWidth, scaled(amount, rule->maximum - rule->optimum));
    }
    if (rule->optimum != rule->minimum) {
        int32_t from = rule->shrinkBucket * kBucketWidth;
        addToBuckets(shrink, from, from + kBucketWidth, scaled(amount, rule->optimum - rule->minimum));
    }
}

// Finds the level at which the elastic amounts make up the difference between the natural width
// and the wanted one, and returns the width actually reached. The level is positive for stretching
// and negative for shrinking. A result above the width means the line cannot shrink enough; one
// below it means the stretch ran out and no priority could take the rest.
int32_t SpacingAccumulator::solve(int32_t width, Solution& solution, bool testMode) const
{
    solution = Solution {};
    int64_t needed = static_cast<int64_t>(width) - natural;
    if (needed == 0)
        return width;
    const List& list = needed < 0 ? shrink : stretch;
    int64_t remaining = std::abs(needed);
    int64_t level = 0;
    int32_t start = 0;
    for (int32_t i = 0; i < list.count && remaining > 0; ++i) {
        const Segment& s = list.segments[i];
        // In test mode, segments that start in an odd bucket contribute nothing, though the level
        // still advances across them: a start of 2048 belongs to bucket 1 and is passed over, 4096
        // to bucket 2 and is used.
        bool passedOver = testMode && ((start + kBucketWidth / 2) / kBucketWidth) % 2 == 1;
        start += s.width;
        if (passedOver || s.amount <= 0) {
            level += s.width;
            continue;
        }
        if (s.amount >= remaining) {
            // The last segment is used in part. With 5000 of stretch in bucket 0 and 2500 needed,
            // the level becomes 2048 * 2500 / 5000 = 1024.
            level += static_cast<int64_t>(s.width) * remaining / s.amount;
            remaining = 0;
            break;
        }
        remaining -= s.amount;
        level += s.width;
    }
    solution.level = clampToInt(needed < 0 ? -level : level);
    if (remaining == 0)
        return width;
    // Shrinking has no fallback, so what is left over sticks out beyond the width.
    if (needed < 0)
        return clampToInt(width + remaining);
    if (bestPriority == kNoPriority || priorityTotal <= 0)
        return clampToInt(width - remaining);
    // The stretch beyond all maxima goes to the rules of the best priority. spacingFor divides it
    // among them in proportion to their amounts, which is why the total travels with the solution.
    solution.priorityUsed = bestPriority;
    solution.priorityExtra = clampToInt(remaining);
    solution.priorityTotal = priorityTotal;
    return width;
}

bool SpacingAccumulator::fits(int32_t width) const
{
    Solution solution;
    return solve(width, solution, testModeOn()) <= width;
}

// Ranks how a line reaches the width, smaller being better, first by kind and then by amount. Kind
// 0 stays within the elastic ranges and is measured by the distance of its level from 0. With
// priority 0 and 300 units beyond the maxima the result is {1, 300}, worse than any kind 0. Lines
// that fall short come next by their shortfall, and lines that stay too wide come last.
SpacingAccumulator::Fitness SpacingAccumulator::fitness(int32_t width) const
{
    Solution solution;
    int32_t reached = solve(width, solution, testModeOn());
    if (reached == width) {
        if (solution.priorityUsed != kNoPriority)
            return { solution.priorityUsed + 1, solution.priorityExtra };
        return { 0, std::abs(solution.level) };
    }
    if (reached < width)
        return { kNoPriority, width - reached };
    return { kNoPriority, kNoPriority };
}

// The counterpart of addRule: gives the space a single rule receives under a solution. The amount
// has to be the one passed to addRule, or the spaces will not add up to the solved width.
int32_t spacingFor(
    const SpacingAccumulator::Solution& solution, const SpacingRule* rule, int32_t amount, bool optimumOnly)
{
    if (rule == nullptr)
        return 0;
    if (optimumOnly)
        return scaled(amount, rule->optimum);
    int64_t value;
    if (solution.level >= 0) {
        int64_t from = static_cast<int64_t>(rule->stretchBucket) * kBucketWidth;
        // Only the part of the level inside the rule's own bucket counts. A rule with stretch
        // bucket 1 is still at its optimum at level 2048, half way to its maximum at 3072 and at
        // its maximum from 4096 on.
        int64_t into = std::clamp<int64_t>(solution.level - from, 0, kBucketWidth);
        // With optimum 2048, maximum 3072 and level 1024 in bucket 0 the value is 2560, so an
        // amount of 10000 becomes 12500. That is the 2500 of stretch from which solve derives this
        // level.
        value = rule->optimum + (static_cast<int64_t>(rule->maximum) - rule->optimum) * into / kBucketWidth;
    } else {
        int64_t from = static_cast<int64_t>(rule->shrinkBucket) * kBucketWidth;
        int64_t into = std::clamp<int64_t>(-static_cast<int64_t>(solution.level) - from, 0, kBucketWidth);
        value = rule->optimum - (static_cast<int64_t>(rule->optimum) - rule->minimum) * into / kBucketWidth;
    }
    int64_t spacing = static_cast<int64_t>(amount) * value / 2048;
    // Rules of the used priority go past their maximum by their share of the extra; the others
    // stay at the interpolated value.
    if (rule->priority != -1 && rule->priority == solution.priorityUsed && solution.priorityTotal > 0)
        spacing += static_cast<int64_t>(amount) * solution.priorityExtra / solution.priorityTotal;
    return clampToInt(spacing);
}

// Returns true for a, which also wins ties. kindTaken reports the fitness kind of the winner,
// which composeLine uses to decide whether hyphenation is worth trying.
bool chooseBetterBreak(const SpacingAccumulator& a, const SpacingAccumulator& b, int32_t width, int32_t& kindTaken)
{
    SpacingAccumulator::Fitness fa = a.fitness(width);
    SpacingAccumulator::Fitness fb = b.fitness(width);
    bool takeA = fa.kind < fb.kind || (fa.kind == fb.kind && fa.amount <= fb.amount);
    kindTaken = takeA ? fa.kind : fb.kind;
    return takeA;
}

// Decides between two ends of the same line and returns true for a. scanLine passes the last
// fitting break as a and the first overflowing one as b; hyphenate passes the hyphenated line as a
// and the line without the word as b.
bool chooseBreak(const JustifierEngine& engine, const GlyphString& string, const SpacingAccumulator& a, int32_t indexA,
    const SpacingAccumulator& b, int32_t indexB, int32_t width, int32_t& kindTaken)
{
    if (engine.kind == kSpaceJustifier || engine.eastAsianStyle == 2)
        return chooseBetterBreak(a, b, width, kindTaken);
    // Outside the comparison by fitness the kind is reported as 0, which makes a restricted
    // hyphenation in composeLine skip the line.
    kindTaken = 0;
    if (engine.eastAsianStyle == 1)
        return true;
    auto within = [](int32_t c, int32_t low, int32_t high) { return c >= low && c <= high; };
    int32_t afterA = indexA < string.count ? string.justificationClass(indexA) : -1;
    int32_t beforeB = indexB > 0 ? string.justificationClass(indexB - 1) : -1;
    // Style 0 accepts the longer line b only if the class after break a or the class before break
    // b falls in these ranges and b can be shrunk to the width. With class 6 right after a, b is
    // taken when it fits; otherwise a stands.
    bool prohibited = within(afterA, 5, 7) || within(beforeB, 5, 21) || within(beforeB, 25, 27);
    return !(prohibited && b.fits(width));
}

// ---- Visual order ----------------------------------------------------------------------------------

void visualOrder(const GlyphString& string, int32_t first, int32_t end, int32_t* order)
{
    int32_t n = end - first;
    int32_t highest = 0;
    // Start value for the minimum; if no record has an odd level it stays above the levels
    // present, and nothing is reversed.
    int32_t lowestOdd = 0x3F;
    for (int32_t i = 0; i < n; ++i) {
        order[i] = first + i;
        int32_t level = string.effectiveLevel(first + i);
        highest = std::max(highest, level);
        if ((level & 1) != 0)
            lowestOdd = std::min(lowestOdd, level);
    }
    for (int32_t level = highest; level >= lowestOdd && level > 0; --level) {
        for (int32_t i = 0; i < n;) {
            // Levels are looked up through order, because records moved by an earlier, higher
            // level must still be found at their new places.
            if (string.effectiveLevel(order[i]) < level) {
                ++i;
                continue;
            }
            int32_t j = i;
            while (j < n && string.effectiveLevel(order[j]) >= level)
                ++j;
            std::reverse(order + i, order + j);
            i = j;
        }
    }
}

// ---- composeLine -----------------------------------------------------------------------------------

namespace {

// The mark left by findDecimalToken: 1 means the record takes its full width out of the decimal
// tab before it, 2 means half, 0 means none.
int32_t decimalSide(const GlyphString& s, int32_t i)
{
    return static_cast<int32_t>((s.glyphs[i].flags >> glyphflags::kDecimalSideShift) & 3);
}

void setDecimalSide(GlyphString& s, int32_t i, int32_t side)
{
    s.glyphs[i].flags = (s.glyphs[i].flags & ~(3u << glyphflags::kDecimalSideShift))
        | (static_cast<uint32_t>(side & 3) << glyphflags::kDecimalSideShift);
}

// The remainder in C++ keeps the sign of the dividend, so -1 % 2 is -1; this gives 1.
int32_t positiveMod2(int32_t v) { return ((v % 2) + 2) % 2; }

// Running state of one line while its clusters are placed. The same object serves the scan, the
// hyphenation trials and the final placement; reset starts each of them over while the accumulator
// and the order buffer are reused. It refers to the string and the engine without owning them.
class Composer {
public:
    Composer(GlyphString& string, int32_t end, int32_t width, JustifierEngine& engine, TabProvider* tabs,
        DecimalMatcher* decimal)
        : s(string)
        , blockEnd(end)
        , width(width)
        , engine(engine)
        , tabs(tabs)
        , decimal(decimal)
    {
    }
    ~Composer()
    {
        SpacingAccumulator::destroy(acc);
        s.client->release(orderBuffer);
    }

    // Places the clusters of [start, to) afresh; false when memory ran out.
    bool placeRange(int32_t start, int32_t to, bool pairSpacing)
    {
        if (!reset(start, pairSpacing))
            return false;
        for (int32_t index = start; index < to;)
            index = placeCluster(index, to);
        // The cluster steps do not return failures, so both error fields are checked once at the
        // end.
        return s.error == 0 && acc->error == 0;
    }

    bool reset(int32_t start, bool pairSpacing)
    {
        if (acc == nullptr) {
            acc = SpacingAccumulator::create(*s.client, s.error);
            if (acc == nullptr)
                return false;
        }
        acc->natural = 0;
        acc->clearElastic();
        lineStart = start;
        this->pairSpacing = pairSpacing;
        tabActive = false;
        tabAlignment = kTabNone;
        tabIndex = -1;
        tabWidth = 0;
        remainingTab = 0;
        pendingStart = pendingEnd = start;
        // A start at the very end of the string has no record to ask, so the string's own
        // paragraph level is used.
        paragraphLevel = start < s.count ? s.paragraphLevelOf(start) : s.paragraphLevel;
        firstLevel = start < s.count ? s.effectiveLevel(start) : 0;
        mixedLevels = s.hasEmbeddings;
        return true;
    }

    // Handles one cluster and returns the start of the next. Hanging clusters only extend the
    // pending range and add no width; they are added once something visible follows. Hanging
    // spaces at the line's end therefore never make it overflow, while the same spaces in mid-line
    // count in full.
    int32_t placeCluster(int32_t index, int32_t end)
    {
        int32_t next = s.nextCluster(index, end);
        for (int32_t r = index; r < next; ++r)
            mixedLevels = mixedLevels || s.effectiveLevel(r) != firstLevel;
        int32_t justification = s.justificationClass(index);
        if (justification == 1 && tabs != nullptr) {
            placeTab(index, next);
        } else if (engine.hangs(justification)) {
            pendingEnd = std::max(pendingEnd, next);
        } else {
            flushHanging();
            addClusterSpacing(index, next);
        }
        return next;
    }

    void flushHanging()
    {
        // The end is copied first because addClusterSpacing moves pendingStart and may move
        // pendingEnd while the loop runs.
        int32_t to = pendingEnd;
        for (int32_t c = pendingStart; c < to;) {
            int32_t next = s.nextCluster(c, to);
            addClusterSpacing(c, next);
            c = next;
        }
    }

    // The records visually left and right of [first, end) among the records [lineStart, limit).
    void visualNeighbours(int32_t first, int32_t end, int32_t limit, int32_t& left, int32_t& right)
    {
        left = right = -1;
        // With one level throughout, visual order is logical order or its reverse, and no sorting
        // is needed: in a right-to-left line the following record is the left neighbour. Otherwise
        // the records up to limit are put in visual order for each call.
        if (!mixedLevels) {
            bool rtl = (firstLevel & 1) != 0;
            int32_t before = first > lineStart ? first - 1 : -1;
            int32_t after = end < limit ? end : -1;
            left = rtl ? after : before;
            right = rtl ? before : after;
            return;
        }
        int32_t n = limit - lineStart;
        if (n > orderCapacity) {
            // The old contents are not needed, so the buffer is replaced, not resized. The
            // capacity drops to 0 on failure so that a later call does not use a null buffer.
            s.client->release(orderBuffer);
            orderBuffer = static_cast<int32_t*>(s.client->allocate(sizeof(int32_t) * n));
            orderCapacity = orderBuffer != nullptr ? n : 0;
            if (orderBuffer == nullptr) {
                setFontError(s.error, fontErrorCode(3, kModuleLineComposition, kErrorAllocation));
                return;
            }
        }
        visualOrder(s, lineStart, limit, orderBuffer);
        int32_t lowest = n;
        int32_t highest = -1;
        for (int32_t p = 0; p < n; ++p) {
            if (orderBuffer[p] >= first && orderBuffer[p] < end) {
                lowest = std::min(lowest, p);
                highest = std::max(highest, p);
            }
        }
        if (highest < 0)
            return;
        left = lowest > 0 ? orderBuffer[lowest - 1] : -1;
        right = highest + 1 < n ? orderBuffer[highest + 1] : -1;
    }

    // The spacing between a record and its right neighbour: the left record's after side, the
    // right one's before side, each with its tracking where the engine allows it. trackingSize
    // scales the right record's tracking left (its own font size when 0).
    void addPair(int32_t left, int32_t right, int32_t sign, int32_t trackingSize)
    {
        int32_t leftClass = s.justificationClass(left);
        int32_t rightClass = s.justificationClass(right);
        int32_t leftSize = s.glyphs[left].fontSize;
        int32_t rightSize = s.glyphs[right].fontSize;
        // Pair rules apply to the font size of the record that owns the side. Tracking goes to the
        // natural width only and thus never stretches or shrinks.
        acc->addRule(engine.pairRule(leftClass, rightClass, 0), sign * leftSize);
        if (engine.trackingAllowed(leftClass, rightClass))
            acc->addNatural(sign * scaled(s.extra(left).trackingRight, leftSize));
        acc->addRule(engine.pairRule(rightClass, leftClass, 1), sign * rightSize);
        if (engine.trackingAllowed(rightClass, leftClass))
            acc->addNatural(sign * scaled(s.extra(right).trackingLeft, trackingSize != 0 ? trackingSize : rightSize));
    }

    // Adds one cluster's advance and the spacing toward its visual neighbours, then lets it eat
    // into the width of an active tab. Clusters have to arrive in logical order, since neighbours
    // are looked up only among the records placed so far.
    void addClusterSpacing(int32_t first, int32_t end)
    {
        int32_t before = acc->natural;
        if (pairSpacing) {
            int32_t left, right;
            visualNeighbours(first, end, end, left, right);
            bool ltr = (s.effectiveLevel(first) & 1) == 0;
            int32_t leftmost = ltr ? first : end - 1;
            int32_t rightmost = ltr ? end - 1 : first;
            int32_t scaleBy = s.client->queryOption(2) == 1 && left >= 0 ? s.glyphs[left].fontSize : 0;
            // The new cluster can land between two records that were adjacent: with levels 0 1 1
            // the third record goes between the first two. Their pair is taken out before the two
            // new pairs go in.
            if (left >= 0 && right >= 0)
                addPair(left, right, -1, scaleBy);
            if (left >= 0)
                addPair(left, leftmost, 1, 0);
            if (right >= 0)
                addPair(rightmost, right, 1, scaleBy);
        }
        int64_t sum = 0;
        for (int32_t r = first; r < end; ++r)
            sum += s.glyphs[r].advance;
        // The class of the first record speaks for the whole cluster, and its rule applies to the
        // summed advances. Without a rule the advances are fixed width.
        const SpacingRule* rule = engine.classRule(s.justificationClass(first));
        if (rule != nullptr)
            acc->addRule(rule, clampToInt(sum));
        else
            acc->addNatural(clampToInt(sum));
        // Everything before this point is now counted in the width, so pendingStart also marks
        // where the visible part of the line ends.
        pendingStart = end;
        pendingEnd = std::max(pendingEnd, end);
        if (!tabActive || remainingTab <= 0)
            return;
        // Text after an end, centre or decimal tab replaces tab space. A cluster 3000 wide after a
        // centre tab of 10000 takes 1500 from it: the tab shrinks to 8500, and the line grows by
        // only 1500.
        int64_t clusterWidth = static_cast<int64_t>(acc->natural) - before;
        int64_t shrinkBy = 0;
        if (tabAlignment == kTabEnd) {
            shrinkBy = clusterWidth;
        } else if (tabAlignment == kTabCenter) {
            shrinkBy = clusterWidth / 2;
        } else if (tabAlignment == kTabDecimal) {
            int32_t side = decimalSide(s, first);
            shrinkBy = side == 1 ? clusterWidth : side == 2 ? clusterWidth / 2 : 0;
        }
        // A tab gives no more than it has left; once it is used up, further text simply moves the
        // line forward.
        auto by = static_cast<int32_t>(std::clamp<int64_t>(shrinkBy, 0, remainingTab));
        tabWidth -= by;
        remainingTab -= by;
        acc->addNatural(-by);
    }

    void placeTab(int32_t index, int32_t next)
    {
        // Spaces waiting before the tab are no longer trailing and must be part of the position
        // from which the stop is sought. The previous tab gets its final width before its state is
        // overwritten.
        flushHanging();
        finishTab();
        // An earlier pass may have left a width here, which would otherwise count toward the tab's
        // own position.
        s.glyphs[index].advance = 0;
        addClusterSpacing(index, next);
        int32_t natural = acc->natural;
        // Only a stop strictly beyond the current position and within the line width is used.
        // Failing that, the tab fills the rest of the line, and a break is allowed after it where
        // there was none.
        TabStop stop {};
        bool found = tabs->nextTabStop(natural, stop) && stop.position > natural
            && (width == kUnlimitedWidth || stop.position <= width);
        tabIndex = index;
        if (found) {
            tabAlignment = stop.alignment;
            tabWidth = stop.position - natural;
        } else {
            tabAlignment = kTabStart;
            tabWidth = width == kUnlimitedWidth ? 0 : width - natural;
            if (s.breakClass(next) == kBreakNone)
                s.setBreakClass(next, kBreakAllowedHere);
            // Also catches a negative fill, when the text before the tab already goes past the
            // width.
            if (tabWidth < 2048)
                tabWidth = tabs->minimumTabWidth() ? 2048 : 0;
        }
        // A decimal tab with no token to align on behaves like an end tab.
        if (tabAlignment == kTabDecimal && !findDecimalToken(next, stop))
            tabAlignment = kTabEnd;
        remainingTab = tabWidth;
        acc->addNatural(tabWidth);
        // Text before a tab must keep its place, so its elasticity is dropped and only what
        // follows the last tab can stretch or shrink. composeLine matches this by giving clusters
        // before the last tab their optimum spacing.
        acc->clearElastic();
        s.glyphs[index].advance = tabWidth;
        s.glyphs[index].trailingExtent = tabWidth;
        tabActive = tabAlignment != kTabStart;
        if (!tabActive)
            finishTab();
    }

    // Marks the records after a decimal tab by their side of the token; false when no cluster up
    // to the next tab or mandatory break starts with it.
    bool findDecimalToken(int32_t from, const TabStop& stop)
    {
        if (decimal == nullptr)
            return false;
        int32_t limit = from;
        int32_t token = -1;
        int32_t lowest = 0x3F;
        for (int32_t c = from; c < blockEnd;) {
            int32_t next = s.nextCluster(c, blockEnd);
            if (s.justificationClass(c) == 1)
                break;
            for (int32_t r = c; r < next; ++r)
                lowest = std::min(lowest, s.effectiveLevel(r));
            if (token < 0 && decimal->startsWithToken(GlyphString::textIndexOf(s.boundaryWord(c)), stop))
                token = c;
            limit = next;
            c = next;
            if (token >= 0 || s.breakClass(next) == kBreakMandatoryHere)
                break;
        }
        if (token < 0)
            return false;
        int32_t tokenEnd = s.nextCluster(token, limit);
        // With paragraph level 0 and lowest level 0, the text before the token gets side 1 and the
        // text after it side 0, so the token is centred on the stop. With lowest level 1 the two
        // sides change places.
        for (int32_t r = from; r < token; ++r)
            setDecimalSide(s, r, positiveMod2(paragraphLevel - lowest - 1));
        for (int32_t r = token; r < tokenEnd; ++r)
            setDecimalSide(s, r, 2);
        for (int32_t r = tokenEnd; r < blockEnd && s.justificationClass(r) != 1; ++r)
            setDecimalSide(s, r, positiveMod2(lowest - paragraphLevel));
        return true;
    }

    // Writes the width left after the following text took its share. tabIndex is kept, because
    // composeLine still needs the position of the last tab.
    void finishTab()
    {
        if (tabIndex >= 0) {
            s.glyphs[tabIndex].advance = tabWidth;
            s.glyphs[tabIndex].trailingExtent = tabWidth;
        }
        tabActive = false;
    }

    GlyphString& s;
    int32_t blockEnd;
    int32_t width;
    JustifierEngine& engine;
    TabProvider* tabs;
    DecimalMatcher* decimal;
    SpacingAccumulator* acc = nullptr;
    int32_t lineStart = 0;
    bool pairSpacing = false;
    bool tabActive = false;
    int32_t tabAlignment = kTabNone;
    int32_t tabIndex = -1;
    int32_t tabWidth = 0;
    // What the current tab can still give up to the text after it; goes down together with
    // tabWidth.
    int32_t remainingTab = 0;
    // [pendingStart, pendingEnd) holds hanging clusters seen but not yet added to the width. The
    // two are equal when nothing is waiting.
    int32_t pendingStart = 0;
    int32_t pendingEnd = 0;
    int32_t paragraphLevel = 0;
    int32_t firstLevel = 0;
    // Once set, it stays set until reset and sends visualNeighbours through the full reordering.
    bool mixedLevels = false;
    int32_t* orderBuffer = nullptr;
    int32_t orderCapacity = 0;
};

// Outcome of a scan. It owns both accumulators, which describe the line ending at chosen and at
// overflow; chosenAcc stays null when the line ends at a mere caret position.
struct Scan {
    int32_t chosen = -1;
    int32_t overflow = -1;
    bool chooseRan = false;
    int32_t kindTaken = 0;
    SpacingAccumulator* chosenAcc = nullptr;
    SpacingAccumulator* overflowAcc = nullptr;
    ~Scan()
    {
        SpacingAccumulator::destroy(chosenAcc);
        SpacingAccumulator::destroy(overflowAcc);
    }
};

// Stores a snapshot in a slot, reusing the accumulator already there so that a line with many
// breaks does not allocate one for each.
bool keep(SpacingAccumulator*& slot, const SpacingAccumulator& from, int32_t& errorWord)
{
    if (slot == nullptr) {
        slot = from.copy(errorWord);
        return slot != nullptr;
    }
    if (!slot->assign(from)) {
        setFontError(errorWord, slot->error);
        return false;
    }
    return true;
}

// The first pass of composition: the break candidates and the choice among them.
bool scanLine(Composer& c, int32_t start, int32_t end, bool fitSomething, bool pairSpacing, Scan& scan)
{
    GlyphString& s = c.s;
    if (!c.reset(start, pairSpacing))
        return false;
    int32_t fitting = -1;
    int32_t caret = -1;
    SpacingAccumulator* fittingAcc = nullptr;
    bool ok = true;
    for (int32_t index = start; index < end && ok;) {
        int32_t next = c.placeCluster(index, end);
        int32_t breakClass = s.breakClass(next);
        bool allowed = breakClass == kBreakAllowedHere || breakClass == kBreakMandatoryHere;
        // As soon as an allowed break fits, plain caret positions no longer matter; they serve
        // only when a single word is wider than the line.
        if ((s.boundaryWord(next) & boundary::kCaret) != 0 && (fitting < 0 || allowed)) {
            int32_t natural = c.acc->natural;
            // Tracks the last caret position that fits. With fitSomething the first one is
            // accepted even if too wide, so that a very narrow line still takes a cluster.
            if (fitting < 0 && c.width != kUnlimitedWidth && (natural <= c.width || (fitSomething && caret < 0)))
                caret = next;
            if (allowed) {
                // The first allowed break beyond the width ends the scan. It is kept because
                // shrinking may still bring it within the width, and because the word before it is
                // the one to hyphenate.
                if (natural > c.width) {
                    scan.overflow = next;
                    ok = keep(scan.overflowAcc, *c.acc, s.error);
                    break;
                }
                fitting = next;
                ok = keep(fittingAcc, *c.acc, s.error);
            }
        }
        if (breakClass == kBreakMandatoryHere)
            break;
        index = next;
    }
    ok = ok && s.error == 0 && c.acc->error == 0;
    // Order of preference: the last fitting break, a caret position inside the word, the
    // overflowing break, the block's end. The caret is passed over if the overflowing break is not
    // after it, since a proper break is then available at the same place or earlier.
    if (fitting >= 0) {
        scan.chosen = fitting;
        std::swap(scan.chosenAcc, fittingAcc);
    } else if (caret >= 0 && !(scan.overflow >= 0 && scan.overflow <= caret)) {
        scan.chosen = caret;
    } else {
        scan.chosen = scan.overflow >= 0 ? scan.overflow : end;
    }
    SpacingAccumulator::destroy(fittingAcc);
    // There is a choice only if both a fitting and an overflowing break exist and the text is
    // justified; ragged lines keep the fitting one.
    if (ok && c.engine.justificationMode != 0 && scan.chosen == fitting && scan.overflow >= 0
        && scan.chosenAcc != nullptr) {
        scan.chooseRan = true;
        if (!chooseBreak(
                c.engine, s, *scan.chosenAcc, scan.chosen, *scan.overflowAcc, scan.overflow, c.width, scan.kindTaken)) {
            scan.chosen = scan.overflow;
            // Swapped so that chosenAcc goes on describing the chosen break, with both still owned
            // by the scan.
            std::swap(scan.chosenAcc, scan.overflowAcc);
        }
    }
    return ok;
}

bool justificationApplies(
    const GlyphString& s, const JustifierEngine& engine, int32_t width, int32_t lineEnd, int32_t blockEnd)
{
    // An unlimited width gives nothing to stretch to, whatever the mode.
    if (engine.justificationMode == 0 || width == kUnlimitedWidth)
        return false;
    if (engine.justificationMode == 1 && lineEnd >= blockEnd)
        return false;
    if (engine.justificationMode == 3 && s.breakClass(lineEnd) == kBreakMandatoryHere)
        return false;
    return true;
}

// Tries the hyphenation candidates of the word [chosen, overflow); the block's new end.
int32_t hyphenate(Composer& c, HyphenationService& service, int32_t start, int32_t end, Scan& scan, bool pairSpacing,
    LineResult& result)
{
    GlyphString& s = c.s;
    int32_t textStart = GlyphString::textIndexOf(s.boundaryWord(scan.chosen));
    int32_t textEnd = GlyphString::textIndexOf(s.boundaryWord(scan.overflow));
    int32_t count = service.candidates(textStart, textEnd, s.error);
    if (s.error != 0)
        return end;
    SpacingAccumulator* current = nullptr;
    // The line without the word is the one to beat. It is saved because the trials below reuse the
    // composer's accumulator.
    if (!c.placeRange(start, scan.chosen, pairSpacing) || !keep(current, *c.acc, s.error))
        return end;
    for (int32_t k = 0; k < count && s.error == 0; ++k) {
        GlyphString* candidate = service.buildCandidate(k, s.error);
        if (candidate == nullptr || s.error != 0) {
            if (candidate != nullptr)
                service.releaseCandidate(candidate);
            break;
        }
        // The candidate's glyphs take the place of the word in the string, and the block's end
        // moves with the difference: with 5 records replaced by 6 it grows by one.
        int32_t delta = s.replaceSaving(scan.chosen, scan.overflow, *candidate, 0, candidate->count);
        service.releaseCandidate(candidate);
        if (s.error != 0)
            break;
        int32_t newEnd = end + delta;
        int32_t lineEnd = -1;
        // The first break after the old line end is where this candidate splits the word.
        for (int32_t b = scan.chosen + 1; b <= newEnd; ++b) {
            int32_t breakClass = s.breakClass(b);
            if (breakClass == kBreakAllowedHere || breakClass == kBreakMandatoryHere) {
                lineEnd = b;
                break;
            }
        }
        int32_t kind = 0;
        // The first candidate that is at least as good as the unhyphenated line wins and stays in
        // the string, so the order in which the service offers them matters.
        if (lineEnd > scan.chosen && c.placeRange(start, lineEnd, pairSpacing)
            && chooseBreak(c.engine, s, *c.acc, lineEnd, *current, scan.chosen, c.width, kind)) {
            scan.chosen = lineEnd;
            result.hyphenated = 1;
            SpacingAccumulator::destroy(current);
            return newEnd;
        }
        // A refused candidate is taken out again before the next is tried, and the end follows
        // that change of length too.
        end = newEnd + s.restoreReplaced(scan.chosen, false);
    }
    SpacingAccumulator::destroy(current);
    return end;
}

} // namespace

// Returns the block's end, which may differ from the one passed in because hyphenation replaces
// records; the caller must go on with the returned value. On an early failure the result describes
// an empty line at start.
int32_t composeLine(GlyphString& string, int32_t start, int32_t end, int32_t width, bool fitSomething,
    bool restrictHyphenation, JustifierEngine& justifier, TabProvider* tabs, DecimalMatcher* decimal,
    HyphenationService* hyphenation, LineResult& result)
{
    GlyphString& s = string;
    result = LineResult {};
    // Replacements left from an earlier composition are undone first, so that the line is broken
    // on its original records.
    end += s.restoreFrom(start);
    result.lineEnd = result.nextLineStart = result.visibleEnd = std::clamp(start, 0, end);
    if (start >= end || s.error != 0)
        return end;

    Composer composer(s, end, width, justifier, tabs, decimal);
    // Looking up neighbours for each cluster is costly, and is skipped while letter spacing is off
    // and no tracking is present.
    bool pairSpacing = !(justifier.letterSpacingOff() && !s.hasTracking);
    Scan first;
    if (!scanLine(composer, start, end, fitSomething, pairSpacing, first))
        return end;
    Scan second;
    Scan* scan = &first;
    // A justified line with nothing better to stretch needs letter spacing after all. It is
    // scanned again with pair spacing, which changes the widths and possibly the break as well.
    if (!pairSpacing && justificationApplies(s, justifier, width, first.chosen, end)) {
        SpacingAccumulator* chosen = first.chosenAcc;
        int32_t best = -1;
        // A line ended at a caret position has no snapshot, so it is placed once more to learn its
        // best priority.
        if (chosen == nullptr && composer.placeRange(start, first.chosen, false))
            chosen = composer.acc;
        if (chosen != nullptr && chosen->bestPriority != kNoPriority)
            best = chosen->bestPriority;
        if (chosen != nullptr && justifier.onlyLetterSpacing(best)) {
            pairSpacing = true;
            if (!scanLine(composer, start, end, fitSomething, true, second))
                return end;
            scan = &second;
        }
    }

    // A word is left to hyphenate only if the overflowing break was not itself chosen. When
    // restricted, hyphenation also needs a comparison whose winner could not reach the width
    // within its elastic ranges.
    if (hyphenation != nullptr && scan->overflow > scan->chosen
        && !(restrictHyphenation && (!scan->chooseRan || scan->kindTaken == 0))) {
        end = hyphenate(composer, *hyphenation, start, end, *scan, pairSpacing, result);
        composer.blockEnd = end;
    }
    if (s.error != 0)
        return end;

    int32_t lineEnd = scan->chosen;
    // The composer still holds the state of a scan or trial that may have run past the break, so
    // the line is placed once more up to its final end.
    if (!composer.placeRange(start, lineEnd, pairSpacing))
        return end;
    SpacingAccumulator& acc = *composer.acc;
    // If the pending range reaches the line's end, the visible part stops where that range begins.
    int32_t visibleEnd = composer.pendingEnd >= lineEnd ? composer.pendingStart : lineEnd;
    bool justify = justificationApplies(s, justifier, width, lineEnd, end);
    // An unjustified line keeps its natural width unless that exceeds the limit, in which case it
    // is shrunk like a justified one.
    int32_t target = justify ? width : std::min(acc.natural, width);
    SpacingAccumulator::Solution solution;
    // Test mode affects only the choice of breaks; here all buckets take part.
    int32_t reached = acc.solve(target, solution, false);

    // Spaces before and after each cluster from the solution.
    int32_t lastTab = composer.tabIndex;
    composer.mixedLevels = composer.mixedLevels || s.hasEmbeddings;
    for (int32_t c = start; c < lineEnd;) {
        int32_t next = s.nextCluster(c, lineEnd);
        int32_t justification = s.justificationClass(c);
        if (justification == 1 && tabs != nullptr) {
            c = next;
            continue;
        }
        // Clusters before the last tab and hanging ones at the end were not part of the solution,
        // so they must not receive any of its stretch or shrink.
        bool optimumOnly = c < lastTab || c >= visibleEnd;
        int32_t spaceBefore = 0;
        int32_t spaceAfter = 0;
        bool ltr = (s.effectiveLevel(c) & 1) == 0;
        int32_t leftmost = ltr ? c : next - 1;
        int32_t rightmost = ltr ? next - 1 : c;
        if (pairSpacing) {
            int32_t left, right;
            composer.visualNeighbours(c, next, lineEnd, left, right);
            // A record's pair rule toward its neighbour on one side (1 before, 0 after) and its
            // tracking on that side where allowed.
            auto sideSpacing = [&](int32_t record, int32_t neighbour, int32_t side) {
                if (neighbour < 0)
                    return 0;
                int32_t own = s.justificationClass(record);
                int32_t other = s.justificationClass(neighbour);
                int32_t size = s.glyphs[record].fontSize;
                int32_t spacing = spacingFor(solution, justifier.pairRule(own, other, side), size, optimumOnly);
                if (justifier.trackingAllowed(own, other))
                    spacing += scaled(side == 1 ? s.extra(record).trackingLeft : s.extra(record).trackingRight, size);
                return spacing;
            };
            spaceBefore = sideSpacing(leftmost, left, 1);
            spaceAfter = sideSpacing(rightmost, right, 0);
        }
        if (const SpacingRule* rule = justifier.classRule(justification)) {
            int64_t sum = 0;
            for (int32_t r = c; r < next; ++r)
                sum += s.glyphs[r].advance;
            // The advance already supplies the sum, so only the difference goes into the space: an
            // advance of 512 widened to 640 leaves 128 after it.
            spaceAfter += spacingFor(solution, rule, clampToInt(sum), optimumOnly) - clampToInt(sum);
        }
        for (int32_t r = c; r < next; ++r) {
            // Inner records of the cluster get 0, which also clears spaces from an earlier
            // composition.
            int32_t before = r == leftmost ? spaceBefore : 0;
            if (s.extra(r).spaceBefore != before)
                s.setSpaceBefore(r, before);
            s.glyphs[r].spaceAfter = r == rightmost ? spaceAfter : 0;
        }
        c = next;
    }
    composer.finishTab();
    // Line ends left inside this line by an earlier composition are cleared before the new one is
    // marked.
    for (int32_t b = start + 1; b < lineEnd; ++b)
        s.boundaries[b].flags = static_cast<uint16_t>(s.boundaries[b].flags & ~boundary::kLineEnd);
    s.boundaries[lineEnd].flags = static_cast<uint16_t>(s.boundaries[lineEnd].flags | boundary::kLineEnd);

    // Nested strings are composed as single unjustified lines.
    int32_t mode = justifier.justificationMode;
    for (int32_t r = start; r < lineEnd; ++r) {
        if (s.kind(r) != kGlyphGroup || s.glyphs[r].nested == nullptr)
            continue;
        // The engine is shared with the outer line, so its mode is switched off for the nested
        // string and put back right after.
        justifier.justificationMode = 0;
        LineResult nested;
        GlyphString& inner = *s.glyphs[r].nested;
        composeLine(inner, 0, inner.count, kUnlimitedWidth, true, false, justifier, nullptr, nullptr, nullptr, nested);
        justifier.justificationMode = mode;
        if (inner.error != 0)
            setFontError(s.error, inner.error);
    }

    result.lineEnd = lineEnd;
    result.nextLineStart = lineEnd;
    result.naturalWidth = acc.natural;
    result.reachedWidth = reached;
    result.visibleEnd = visibleEnd;
    return end;
}

// ---- Baselines -------------------------------------------------------------------------------------

void baselineTable(FontFace* font, int32_t size, int32_t dominant, bool vertical, int32_t out[6])
{
    for (int32_t i = 0; i < 6; ++i)
        out[i] = 0;
    if (font == nullptr || font->unitsPerEm() == 0)
        return;
    int32_t error = 0;
    for (uint32_t i = 0; i < 6; ++i) {
        int32_t value = font->baseline(error, i, vertical);
        out[i] = value == 0 ? 0 : clampToInt(static_cast<int64_t>(value) * size / font->unitsPerEm());
    }
    // Taken out before the subtraction, which turns the dominant entry itself into 0. Without a
    // valid dominant baseline the table keeps its absolute values.
    int32_t base = dominant >= 0 && dominant < 6 ? out[dominant] : 0;
    for (int32_t i = 0; i < 6; ++i)
        out[i] -= base;
}

// Each offset is the line's baseline for the record's alignment, plus its shift, minus the
// position of the record's own dominant baseline. Both baseline numbers are capped at 5 because
// the tables have six entries.
void setBaselineOffsets(GlyphString& string, int32_t first, int32_t end, const int32_t lineBaselines[6])
{
    GlyphString& s = string;
    for (int32_t i = first; i < end && i < s.count; ++i) {
        const GlyphExtra& extra = s.extra(i);
        int32_t alignment = std::min<int32_t>(extra.alignmentBaseline, 5);
        int32_t dominant = std::min<int32_t>(extra.dominantBaseline, 5);
        int64_t offset = static_cast<int64_t>(lineBaselines[alignment]) + extra.baselineShift;
        uint32_t k = s.kind(i);
        bool vertical = (s.rotation(i) & 1) != 0;
        if (k == kGlyphGraphic) {
            // The graphic's rotated box (its top y0 = 0, its bottom y1 = minus its height) puts its
            // bottom (ideographic bottom, roman, descent), top (ideographic top, ascent) or middle on
            // the baseline; its origin is its top.
            if (const int32_t* stored = s.glyphs[i].graphicMetrics) {
                int32_t x0 = stored[0], x1 = stored[1], y0 = stored[2], y1 = stored[3];
                rotateBox(s.rotation(i), x0, x1, y0, y1);
                // For a box with y0 = 0 and y1 = -1000, the middle is -500, so subtracting it
                // moves the graphic by +500.
                int32_t own = dominant == 1 ? (y0 + y1) / 2 : (dominant == 0 || dominant == 4) ? y0 : y1;
                offset -= own;
            }
        } else if (k == kGlyphGroup) {
            const int32_t* group = s.glyphs[i].groupRecord;
            int32_t rotation = s.rotation(i);
            int64_t value = lineBaselines[1];
            if (rotation == 0 && group != nullptr)
                value += group[1];
            else if (rotation == 2 && group != nullptr)
                value -= group[1];
            else if (rotation == 1)
                value -= s.glyphs[i].advance / 2;
            else if (rotation == 3)
                value += s.glyphs[i].advance / 2;
            // A group ignores the alignment and shift computed above and follows baseline 1,
            // adjusted for its rotation.
            offset = value;
            if (s.glyphs[i].nested != nullptr && group != nullptr)
                setBaselineOffsets(*s.glyphs[i].nested, 0, s.glyphs[i].nested->count, group);
        } else if (vertical) {
            // For quarter turns the font's baselines are not consulted; the whole advance, half of
            // it or nothing stands in for them.
            offset -= dominant == 0 ? s.glyphs[i].advance : dominant == 1 ? s.glyphs[i].advance / 2 : 0;
        } else if (FontFace* font = s.glyphs[i].font; font != nullptr && font->unitsPerEm() != 0) {
            int32_t error = 0;
            offset -= static_cast<int64_t>(font->baseline(error, static_cast<uint32_t>(dominant), false))
                * s.glyphs[i].fontSize / font->unitsPerEm();
        }
        int32_t value = clampToInt(offset);
        // Written only on a change, so that records whose offset is already right do not need an
        // extra of their own.
        if (extra.baselineOffset != value) {
            if (GlyphExtra* own = s.makeExtraPrivate(i))
                own->baselineOffset = value;
        }
    }
}

} // namespace tapestry::fonts
