// The HLS media playlist: loaded once as text, read into segment entries (only EXTINF and the
// location that follows it count; a first line other than "#EXTM3U" gives no entries), searched by
// position (binary search over the entries' start positions) and by location (from the last hit
// on), and the reader of an I-frame playlist's key frames.

#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/SoundSupport.h"
#include "courseplayer/media/VideoSupport.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/URLLoader.h"
#include "generated/api/ApiLibrary/Slots/URLLoader.h"
#include "generated/courseplayer/media/Ids/qxFileInfo.h"
#include "generated/courseplayer/media/Ids/qxHLSIndexData.h"
#include "generated/courseplayer/media/Ids/qxIVideo.h"
#include "generated/courseplayer/media/Ids/qxKeyFrame.h"
#include "generated/courseplayer/media/Scripts.h"
#include "generated/courseplayer/media/Slots/qxFileInfo.h"
#include "generated/courseplayer/media/Slots/qxHLSIndexData.h"
#include "generated/courseplayer/media/Slots/qxKeyFrame.h"
#include "generated/courseplayer/media/qxFileInfo.h"
#include "generated/courseplayer/media/qxHLSIndexData.h"
#include "generated/courseplayer/media/qxKeyFrame.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace hx = tapestry::media::video;
using tapestry::EventDispatcherObject;

// Splits at line feeds only and returns at least one entry, since null or empty text gives a
// single empty line. Both parsers rely on that when they read lines[0] without checking the size
// first. Text that ends in a line feed yields a last, empty line.
std::vector<std::u16string> playlistLines(String* text)
{
    std::vector<std::u16string> lines;
    std::u16string all = text ? kit::units(text) : u"";
    size_t start = 0;
    for (;;) {
        size_t end = all.find(u'\n', start);
        lines.push_back(all.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start));
        if (end == std::u16string::npos)
            return lines;
        start = end + 1;
    }
}

// The tag name of a tag line ("#" first, a ":" after it), or none.
bool playlistTag(const std::u16string& line, std::u16string* name)
{
    // A tag without a colon, such as "#EXT-X-ENDLIST", counts as no tag here, so both parsers pass
    // over it. In "#EXTINF:10.5," the colon is at 7, and the six characters after the "#" give
    // "EXTINF". When the result is false, the name is left untouched.
    size_t colon = line.find(u':');
    if (line.empty() || line[0] != u'#' || colon == std::u16string::npos || colon == 0)
        return false;
    *name = line.substr(1, colon - 1);
    return true;
}

// The seconds between the first colon and the first comma; 0 without a comma at 1 or later.
double playlistDuration(MethodEnv* env, const std::u16string& line)
{
    // The caller must already know that the line holds a colon, which playlistTag has checked for
    // both parsers.
    size_t colon = line.find(u':');
    size_t comma = line.find(u',');
    if (comma == std::u16string::npos || comma < 1)
        return 0;
    size_t from = colon + 1;
    // For "#EXTINF:10.5,intro" the colon is at 7 and the comma at 12, so four characters from 8 on
    // give "10.5". A comma that stands before the colon gives empty text; without the test the
    // unsigned difference would wrap round and take in the rest of the line.
    std::u16string text = from <= comma ? line.substr(from, comma - from) : u"";
    return atomToNumber(kit::textAtom(env, text));
}

using IndexFields = qxHLSIndexDataInstanceSlots;
using EntryList = ArrayObject* IndexFields::*;
using UrlField = String* IndexFields::*;

// The member pointers handed to the helpers below pick the segment list or the key frame list, and
// the address of one playlist or the other, so both kinds share one loader, one bounds check and
// one search.
IndexFields* indexFields(MethodEnv* env, BaseObject* self) { return kit::slots<IndexFields>(env, self); }
Atom playlistList(MethodEnv* env, EventDispatcherObject* self, EntryList list)
{
    return kit::slotValue(self, &(indexFields(env, self)->*list));
}

BaseObject* playlistItem(MethodEnv* env, EventDispatcherObject* self, EntryList list, int32_t index)
{
    Atom items = playlistList(env, self, list);
    // The sign is tested before the cast, as a negative index would otherwise become a huge
    // unsigned one. Callers get null for an index outside the list.
    if (index < 0 || uint32_t(index) >= kit::lengthOf(env, items))
        return nullptr;
    return kit::objectOf<BaseObject>(kit::itemOf(env, items, uint32_t(index)));
}

// The entry of the list whose span holds the seconds; null for an empty list.
BaseObject* playlistSearch(MethodEnv* env, EventDispatcherObject* self, EntryList list, double s)
{
    // The search needs entries in ascending order of position. The parsers ensure this by starting
    // an entry where the one before it ends.
    Atom items = playlistList(env, self, list);
    int32_t n = int32_t(kit::lengthOf(env, items));
    if (n == 0)
        return nullptr;
    if (s < 0)
        return playlistItem(env, self, list, 0);
    // The limit is the total of the segment list even when key frames are searched, so a time past
    // the end of the video gives the last entry of either list.
    if (s > kit::slots<qxHLSIndexDataInstanceSlots>(env, self)->m_nDuration)
        return playlistItem(env, self, list, n - 1);
    // With three entries of 10 seconds, 25 first tries index 1 (10 to 20), moves lo to 2 and hits
    // index 2 (20 to 30).
    int32_t lo = 0, hi = n - 1, mid = hi / 2;
    while (hi >= lo) {
        Atom entry = kit::itemOf(env, items, uint32_t(mid));
        double position = kit::toNumber(kit::fieldOf(env, entry, TAPESTRY_SLOT(qxFileInfoInstanceSlots, Position)));
        double duration = kit::toNumber(kit::fieldOf(env, entry, TAPESTRY_SLOT(qxFileInfoInstanceSlots, Duration)));
        // The span is half open: with entries at 0 and 10, the time 10 belongs to the second. An
        // entry of zero length can never match, and the search moves on past it.
        if (s >= position && s < position + duration)
            break;
        if (s < position)
            hi = mid - 1;
        else
            lo = mid + 1;
        mid = (lo + hi) / 2;
    }
    // A search without a hit ends with lo one above hi, and the halving then rounds down to hi,
    // the last entry that starts at or before the time. This is how a time exactly equal to the
    // total duration still gets the last entry. If hi has dropped to -1, the division rounds
    // towards zero and gives the first.
    return playlistItem(env, self, list, mid < 0 ? 0 : mid);
}

void playlistLoad(MethodEnv* env, EventDispatcherObject* self, UrlField urlField, const auto& handler)
{
    Atom loader = tapestry::media::newOf(env, "lumen.net", "URLLoader");
    // This one slot serves both playlists, and the handler finds its loader here and not through
    // the event, so one load has to finish before another begins.
    kit::storeCoerced(self, &kit::slots<qxHLSIndexDataInstanceSlots>(env, self)->m_oLoader, loader);
    kit::setFieldOf(
        env, loader, TAPESTRY_SLOT(mvmplus::api::URLLoaderInstanceSlots, dataFormat), kit::textAtom(env, "text"));
    // Success and failure go to the same handler, which tells them apart by the event. The
    // listeners are added before the load starts so that neither outcome can be missed.
    hx::listenDirect(env, self, loader, "complete", handler);
    hx::listenDirect(env, self, loader, "ioError", handler);
    kit::call(env, api::Member::URLLoader_load, loader,
        tapestry::media::newRequest(env, kit::slotValue(self, &(indexFields(env, self)->*urlField))));
}

void playlistLoaded(MethodEnv* env, EventDispatcherObject* self, tapestry::EventObject* event, UrlField urlField,
    const auto& handler, const auto& parser)
{
    qxHLSIndexDataInstanceSlots* fields = kit::slots<qxHLSIndexDataInstanceSlots>(env, self);
    Atom loader = kit::slotValue(self, &fields->m_oLoader);
    // An empty slot means that no load is pending, so the event is dropped and no further
    // "complete" is sent.
    if (!hx::present(loader))
        return;
    hx::unlistenDirect(env, self, loader, "complete", handler);
    hx::unlistenDirect(env, self, loader, "ioError", handler);
    // A failed load skips the parser but still runs through the steps below, so listeners hear
    // "complete" in this case too and have to look at the counts to see whether there are entries.
    if (event && tapestry::media::isIOError(env, event->toAtom())) {
        tapestry::triggers::trace(env,
            u"ERROR: Could not load the index file: "
                + kit::textOrEmpty(env, kit::slotValue(self, &(indexFields(env, self)->*urlField))));
    } else {
        Atom data = kit::fieldOf(env, loader, TAPESTRY_SLOT(mvmplus::api::URLLoaderInstanceSlots, data));
        // Missing data is parsed as empty text, which the parsers turn away for lack of a header.
        kit::call(env, parser, self->toAtom(), kit::textAtom(env, kit::isNothing(data) ? u"" : kit::textOf(env, data)));
    }
    hx::guarded(env, [&] { kit::call(env, api::Member::URLLoader_close, loader); });
    // The slot is cleared and the flag set before the event goes out, so a listener may start the
    // next load from its handler. Clearing afterwards would throw away that new loader. The flag
    // means that a load has ended, not that it succeeded.
    kit::storeCoerced(self, &fields->m_oLoader, nullObjectAtom);
    fields->m_bLoaded = true;
    kit::call(
        env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(), tapestry::media::newEvent(env, "complete"));
}

} // namespace

void script_qxHLSIndex_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(
        self, env, { ClassNumber::qxFileInfo, ClassNumber::qxKeyFrame, ClassNumber::qxHLSIndexData });
}

void qxFileInfo_classInit(ClassClosure*, MethodEnv*) { }
void qxFileInfo_constructor(
    BaseObject* self, String* url, double duration, double position, int32_t index, MethodEnv* env)
{
    qxFileInfoInstanceSlots* fields = kit::slots<qxFileInfoInstanceSlots>(env, self);
    // A null address is stored as empty text, and GetFileInfo likewise looks for empty text when
    // it is given null.
    kit::storeCoerced(self, &fields->Url, url ? kit::A(url) : kit::textAtom(env, ""));
    kit::storeCoerced(self, &fields->Duration, kit::num(env, duration));
    kit::storeCoerced(self, &fields->Position, kit::num(env, position));
    kit::storeCoerced(self, &fields->Index, kit::Ai(env, index));
}

void qxKeyFrame_classInit(ClassClosure*, MethodEnv*) { }
void qxKeyFrame_constructor(
    BaseObject* self, BaseObject* file, double duration, double position, uint32_t bytePosition, MethodEnv* env)
{
    qxKeyFrameInstanceSlots* fields = kit::slots<qxKeyFrameInstanceSlots>(env, self);
    // The file is null when the key frame's location matches no segment, so users of a key frame
    // must check it.
    kit::storeCoerced(self, &fields->FileInfo, kit::A(file));
    kit::storeCoerced(self, &fields->Duration, kit::num(env, duration));
    kit::storeCoerced(self, &fields->Position, kit::num(env, position));
    kit::storeCoerced(self, &fields->BytePos, mvmplus::uintAtom(env->core(), bytePosition));
}

void qxHLSIndexData_classInit(ClassClosure*, MethodEnv*) { }

void qxHLSIndexData_constructor(EventDispatcherObject* self, String* url, MethodEnv* env)
{
    qxHLSIndexDataInstanceSlots* fields = kit::slots<qxHLSIndexDataInstanceSlots>(env, self);
    kit::constructBase(env, self, {});
    kit::storeCoerced(self, &fields->m_strProgIndexUrl, url ? kit::A(url) : kit::textAtom(env, ""));
    // Both lists must exist before the load is started below, because the parsers append to them.
    // The address of the I-frame playlist is not set here and has to be in place before
    // LoadIFrameIndex is called.
    kit::storeCoerced(self, &fields->m_vectFiles, kit::newArray(env));
    kit::storeCoerced(self, &fields->m_arrKeyFrames, kit::newArray(env));
    kit::call(env, Member::qxHLSIndexData_LoadProgIndex, self->toAtom());
}

double qxHLSIndexData_Duration_get(EventDispatcherObject* self, MethodEnv* env)
{
    return kit::slots<qxHLSIndexDataInstanceSlots>(env, self)->m_nDuration;
}
int32_t qxHLSIndexData_FileCount_get(EventDispatcherObject* self, MethodEnv* env)
{
    return int32_t(kit::lengthOf(env, playlistList(env, self, &IndexFields::m_vectFiles)));
}
BaseObject* qxHLSIndexData_GetFileByIndex(EventDispatcherObject* self, int32_t index, MethodEnv* env)
{
    return playlistItem(env, self, &IndexFields::m_vectFiles, index);
}
BaseObject* qxHLSIndexData_GetFileByPosition(EventDispatcherObject* self, double seconds, MethodEnv* env)
{
    // The position is in seconds; the seeking code, which counts in milliseconds, divides by 1000
    // first.
    return playlistSearch(env, self, &IndexFields::m_vectFiles, seconds);
}
int32_t qxHLSIndexData_KeyFrameCount_get(EventDispatcherObject* self, MethodEnv* env)
{
    return int32_t(kit::lengthOf(env, playlistList(env, self, &IndexFields::m_arrKeyFrames)));
}
BaseObject* qxHLSIndexData_GetKeyFrameByIndex(EventDispatcherObject* self, int32_t index, MethodEnv* env)
{
    return playlistItem(env, self, &IndexFields::m_arrKeyFrames, index);
}
BaseObject* qxHLSIndexData_GetKeyFrame(EventDispatcherObject* self, double seconds, MethodEnv* env)
{
    return playlistSearch(env, self, &IndexFields::m_arrKeyFrames, seconds);
}

void qxHLSIndexData_LoadProgIndex(EventDispatcherObject* self, MethodEnv* env)
{
    playlistLoad(env, self, &IndexFields::m_strProgIndexUrl, Member::qxHLSIndexData_OnProgIndexLoaded);
}
void qxHLSIndexData_OnProgIndexLoaded(EventDispatcherObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    playlistLoaded(env, self, event, &IndexFields::m_strProgIndexUrl, Member::qxHLSIndexData_OnProgIndexLoaded,
        Member::qxHLSIndexData_ParseProgIndexData);
}
void qxHLSIndexData_LoadIFrameIndex(EventDispatcherObject* self, MethodEnv* env)
{
    // The segment playlist should be parsed before this one, since each key frame is tied to its
    // segment by a lookup in the segment list.
    playlistLoad(env, self, &IndexFields::m_strIFrameIndexUrl, Member::qxHLSIndexData_OnIFrameIndexLoaded);
}
void qxHLSIndexData_OnIFrameIndexLoaded(EventDispatcherObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    playlistLoaded(env, self, event, &IndexFields::m_strIFrameIndexUrl, Member::qxHLSIndexData_OnIFrameIndexLoaded,
        Member::qxHLSIndexData_ParseIFrameIndexData);
}

void qxHLSIndexData_ParseProgIndexData(EventDispatcherObject* self, String* text, MethodEnv* env)
{
    qxHLSIndexDataInstanceSlots* fields = kit::slots<qxHLSIndexDataInstanceSlots>(env, self);
    std::vector<std::u16string> lines = playlistLines(text);
    // Reset ahead of the header check, so a text that is turned away leaves a duration of 0.
    fields->m_nDuration = 0;
    if (lines[0] != u"#EXTM3U" || lines.size() < 2)
        return;
    Atom files = playlistList(env, self, &IndexFields::m_vectFiles);
    for (size_t i = 1; i < lines.size(); ++i) {
        std::u16string tag;
        if (!playlistTag(lines[i], &tag) || tag != u"EXTINF")
            continue;
        double duration = playlistDuration(env, lines[i]);
        // The line directly after the tag is taken as the location without looking at what it
        // holds. An EXTINF on the last line has none, so it adds neither an entry nor its
        // duration.
        std::u16string location = i + 1 < lines.size() ? lines[i + 1] : u"";
        if (i + 1 >= lines.size())
            break;
        ++i;
        // The sum so far is the new entry's position, and the list length before the push is its
        // index. Durations of 10, 10 and 5 give positions 0, 10 and 20, indexes 0 to 2 and a total
        // of 25.
        double total = fields->m_nDuration;
        kit::push(env, files,
            kit::construct(env, ClassNumber::qxFileInfo,
                { kit::textAtom(env, location), kit::num(env, duration), kit::num(env, total),
                    kit::Ai(env, int32_t(kit::lengthOf(env, files))) }));
        fields->m_nDuration = total + duration;
    }
}

BaseObject* qxHLSIndexData_GetFileInfo(EventDispatcherObject* self, String* url, MethodEnv* env)
{
    Atom files = playlistList(env, self, &IndexFields::m_vectFiles);
    int32_t n = int32_t(kit::lengthOf(env, files));
    // Starting at the last hit makes lookups in playlist order cheap: the next key frame is
    // usually in the same segment or the one after it. A lookup that fails leaves the saved index
    // as it was.
    int32_t from = kit::slots<qxHLSIndexDataInstanceSlots>(env, self)->m_nSearchIndex;
    std::u16string wanted = url ? kit::units(url) : u"";
    for (int32_t step = 0; step < n; ++step) {
        // Wraps round so that the whole list is tried once: with five entries and a start of 3 the
        // order is 3, 4, 0, 1, 2. An empty list never gets here, so the remainder is never taken
        // by zero.
        int32_t i = (from + step) % n;
        // A saved index beyond the end of the list is ignored, and the search runs from the first
        // entry.
        if (from >= n)
            i = step;
        Atom entry = kit::itemOf(env, files, uint32_t(i));
        if (kit::textOrEmpty(env, kit::fieldOf(env, entry, TAPESTRY_SLOT(qxFileInfoInstanceSlots, Url))) == wanted) {
            (kit::slots<qxHLSIndexDataInstanceSlots>(env, self)->m_nSearchIndex = i);
            return kit::objectOf<BaseObject>(entry);
        }
    }
    return nullptr;
}

void qxHLSIndexData_ParseIFrameIndexData(EventDispatcherObject* self, String* text, MethodEnv* env)
{
    std::vector<std::u16string> lines = playlistLines(text);
    if (lines[0] != u"#EXTM3U" || lines.size() < 2)
        return;
    Atom frames = playlistList(env, self, &IndexFields::m_arrKeyFrames);
    // These values carry over from line to line: EXTINF sets the duration, and the byte range tag
    // after it creates the key frame. The start is summed locally, leaving the duration of the
    // segment list unchanged.
    double start = 0, duration = 0;
    uint32_t bytePosition = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::u16string tag;
        if (!playlistTag(lines[i], &tag))
            continue;
        if (tag == u"EXTINF") {
            duration = playlistDuration(env, lines[i]);
            continue;
        }
        if (tag != u"EXT-X-BYTERANGE")
            continue;
        size_t at = lines[i].find(u'@');
        // Of "1200@3400" only the offset 3400 is kept, not the length. A range without "@" leaves
        // the offset of the frame before in place.
        if (at != std::u16string::npos && at > 0)
            bytePosition = uint32_t(hx::toInt(kit::parseIntOf(env, kit::newText(env, lines[i].substr(at + 1)))));
        if (i + 1 >= lines.size())
            break;
        ++i;
        // The location line is used up here, and a frame is still added when no segment matches,
        // with a null file.
        BaseObject* file = qxHLSIndexData_GetFileInfo(self, kit::newText(env, lines[i]), env);
        kit::push(env, frames,
            kit::construct(env, ClassNumber::qxKeyFrame,
                { kit::A(file), kit::num(env, duration), kit::num(env, start),
                    mvmplus::uintAtom(env->core(), bytePosition) }));
        // Frames lasting 2 and 3 seconds start at 0 and 2, and the next one at 5, which keeps the
        // list in the order playlistSearch needs.
        start += duration;
    }
}

} // namespace mvmplus::courseplayer::compiled
