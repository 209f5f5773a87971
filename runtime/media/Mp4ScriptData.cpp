/*
 * Turns a parsed movie, single timed-text and image samples, and an XMP packet into AMF0 byte
 * vectors, and walks a file's top-level boxes to find that packet. Each build function makes one
 * Mp4ScriptWriter, which opens the message, appends properties in call order and gives up its
 * buffer in finish. The writer does not check nesting: an object or associative array must be
 * closed with end, while an array from beginArray takes exactly the announced number of values and
 * no end. The builders keep nothing between calls, whereas XmpScanner::scan leaves its outcome in
 * done, found and packet so that it can be called again as more bytes arrive.
 */
#include "runtime/media/Mp4ScriptData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace tapestry {

namespace {

// An AMF0 payload under construction.
class Mp4ScriptWriter {
public:
    // Writes the fixed start of a message: a string marker and the handler name, then the marker
    // of the outer associative array. For "onMetaData" without amf3 the bytes are 02 00 0A, the
    // ten letters, and 08 00 00 00 00.
    Mp4ScriptWriter(bool amf3, const char* handler)
        : m_amf3(amf3)
    {
        m_bytes.reserve(2048);
        if (amf3)
            m_bytes.push_back(0);
        m_bytes.push_back(0x02);
        rawString(handler, uint32_t(std::strlen(handler)));
        m_bytes.push_back(0x08);
        // The number of properties is not known yet, so the count stays 0. AMF0 treats this count
        // as a hint, and the end marker written by finish closes the array.
        u32(0);
    }

    // Closes the outer associative array and moves the buffer out, so a writer serves for one
    // message. Inner objects must already be closed, or this end would close one of them instead.
    std::vector<uint8_t> finish()
    {
        end();
        return std::move(m_bytes);
    }

    bool amf3() const { return m_amf3; }
    void u8(uint32_t v) { m_bytes.push_back(uint8_t(v)); }
    void u16(uint32_t v)
    {
        u8(v >> 8);
        u8(v);
    }
    void u32(uint32_t v)
    {
        u16(v >> 16);
        u16(v);
    }
    // Property names carry no type marker, just a 16-bit length and the bytes. A value must follow
    // at once, because a reader takes the next byte as that value's marker.
    void key(const std::string& name) { rawString(name.data(), uint32_t(name.size())); }
    // Writes the IEEE 754 bit pattern with the high byte first. The memcpy gets at the bits
    // without breaking the aliasing rules; 1.0 becomes 00 followed by 3F F0 and six zero bytes.
    void number(double value)
    {
        u8(0x00);
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        u32(uint32_t(bits >> 32));
        u32(uint32_t(bits));
    }
    void numberProperty(const char* name, double value)
    {
        key(name);
        number(value);
    }
    // A string value; with allowLong a value of 65,536 bytes or more becomes a long string, else it
    // is cut to 65,535 bytes.
    void string(const std::string& value, bool allowLong)
    {
        // The ordinary string form has a 16-bit length, so 65,535 bytes is its limit. The long
        // form has a marker of its own and a 32-bit length.
        if (value.size() >= 65536 && allowLong) {
            u8(0x0C);
            u32(uint32_t(value.size()));
            m_bytes.insert(m_bytes.end(), value.begin(), value.end());
            return;
        }
        u8(0x02);
        rawString(value.data(), uint32_t(std::min<size_t>(value.size(), 65535)));
    }
    void stringProperty(const char* name, const std::string& value, bool allowLong)
    {
        key(name);
        string(value, allowLong);
    }
    void beginObject() { u8(0x03); }
    void beginArray(uint32_t count)
    {
        u8(0x0A);
        u32(count);
    }
    void beginAssociative(uint32_t count)
    {
        u8(0x08);
        u32(count);
    }
    // An object or associative array ends with an empty name, which is a zero length, followed by
    // marker 9.
    void end()
    {
        u16(0);
        u8(0x09);
    }
    // Marker 0x11 switches to AMF3 for one value and 0x0C is the AMF3 byte array. The lowest bit
    // of the length word says that the bytes follow inline instead of being a reference. A length
    // of 200 gives v = 401, written as 83 11. The word has 29 bits, so the length must stay below
    // 2^28.
    void byteArray(const uint8_t* bytes, uint32_t length)
    {
        u8(0x11);
        u8(0x0C);
        uint32_t v = (length << 1) | 1;
        // AMF3 U29: up to 29 bits, 7 per byte, the fourth byte holding 8.
        if (v < 0x80) {
            u8(v);
        } else if (v < 0x4000) {
            u8((v >> 7) | 0x80);
            u8(v & 0x7F);
        } else if (v < 0x200000) {
            u8((v >> 14) | 0x80);
            u8(((v >> 7) & 0x7F) | 0x80);
            u8(v & 0x7F);
        } else {
            // The last byte of the four-byte form carries eight bits, not seven, so the other
            // shifts are 22, 15 and 8 instead of multiples of 7.
            u8(((v >> 22) & 0x7F) | 0x80);
            u8(((v >> 15) & 0x7F) | 0x80);
            u8(((v >> 8) & 0x7F) | 0x80);
            u8(v & 0xFF);
        }
        m_bytes.insert(m_bytes.end(), bytes, bytes + length);
    }

private:
    // The prefix keeps the low 16 bits of the length while all the bytes are appended, so the
    // length must not exceed 65,535. Mp4ScriptWriter::string cuts its value before it comes here.
    void rawString(const char* text, uint32_t length)
    {
        u16(length);
        m_bytes.insert(m_bytes.end(), text, text + length);
    }

    bool m_amf3;
    std::vector<uint8_t> m_bytes;
};

// Encodes one code of at most 0xFFFF in one to three bytes, as there is no four-byte branch. 0xE9
// becomes C3 A9.
void mp4AppendUtf8(std::string& out, uint32_t unit)
{
    if (unit < 0x80) {
        out.push_back(char(unit));
    } else if (unit < 0x800) {
        out.push_back(char(0xC0 | (unit >> 6)));
        out.push_back(char(0x80 | (unit & 0x3F)));
    } else {
        out.push_back(char(0xE0 | (unit >> 12)));
        out.push_back(char(0x80 | ((unit >> 6) & 0x3F)));
        out.push_back(char(0x80 | (unit & 0x3F)));
    }
}

// A tag's text: UTF-16 after a 0xFE 0xFF mark, nothing after 0xFF 0xFF, else the bytes.
std::string mp4TagText(const std::string& value)
{
    if (value.size() >= 2 && uint8_t(value[0]) == 0xFE && uint8_t(value[1]) == 0xFF) {
        std::string out;
        // Starts behind the two mark bytes and takes whole pairs, so an odd last byte is ignored.
        // A zero unit ends the text early.
        for (size_t i = 2; i + 1 < value.size(); i += 2) {
            uint32_t unit = (uint32_t(uint8_t(value[i])) << 8) | uint8_t(value[i + 1]);
            if (!unit)
                break;
            mp4AppendUtf8(out, unit);
        }
        return out;
    }
    if (value.size() >= 2 && uint8_t(value[0]) == 0xFF && uint8_t(value[1]) == 0xFF)
        return {};
    return value;
}

// Each of the four bytes is taken as a character code, so one above 0x7F grows to two bytes. A
// code of A9 followed by "nam" gives five bytes, which is why callers that need four cut the
// result.
std::string mp4FourccToText(uint32_t code)
{
    std::string out;
    for (int32_t shift = 24; shift >= 0; shift -= 8)
        mp4AppendUtf8(out, (code >> shift) & 0xFF);
    return out;
}

// Unpacks three 5-bit letters, where 1 stands for 'a', and ignores the top bit. 0x15C7 splits into
// 5, 14 and 7 and gives "eng"; a zero group becomes a space.
std::string mp4LanguageToText(uint16_t language)
{
    std::string out;
    for (int32_t shift = 10; shift >= 0; shift -= 5) {
        uint32_t group = (language >> shift) & 0x1F;
        out.push_back(group ? char(group + 0x60) : ' ');
    }
    return out;
}

bool mp4TrackUsable(const Mp4Track& track) { return track.usable() && track.selected; }

// A zero time scale yields 0 instead of a division by zero. 900,900 units at 30,000 per second are
// 30.03 seconds.
double mp4Seconds(int64_t time, uint32_t timescale) { return timescale ? double(time) / double(timescale) : 0; }

} // namespace

namespace {

// The tags of the file as an associative array (text, numbers, and where the message is AMF3 the
// pictures, a run of them of one type as one array).
void writeTags(Mp4ScriptWriter& w, const Mp4Parser& parser, bool amf3)
{
    w.key("tags");
    // The count is the number of tags. When a run of pictures collapses into one property fewer
    // entries follow, and the end marker is what closes the list.
    w.beginAssociative(uint32_t(parser.tags.size()));
    for (size_t i = 0; i < parser.tags.size(); ++i) {
        const Mp4Tag& tag = parser.tags[i];
        std::string name = mp4FourccToText(tag.type);
        if (tag.language)
            name += "-" + mp4LanguageToText(tag.language);
        w.key(name);
        if (tag.kind == 0 || tag.kind == 21) {
            // A single integer is written as a plain number. Any other amount becomes an array, an
            // empty one if the tag has no values.
            if (tag.values.size() == 1) {
                w.number(double(tag.values[0]));
            } else {
                w.beginArray(uint32_t(tag.values.size()));
                for (int32_t v : tag.values)
                    w.number(double(v));
            }
        } else if (tag.kind == 1) {
            w.string(mp4TagText(tag.text), false);
        } else if ((tag.kind == 13 || tag.kind == 14) && amf3) {
            // Finds the last tag of the run so that the array count is known before its elements
            // are written. The language is not compared, so the run goes under the name built from
            // its first tag.
            size_t last = i;
            while (last + 1 < parser.tags.size() && parser.tags[last + 1].type == tag.type
                && parser.tags[last + 1].kind == tag.kind)
                ++last;
            w.beginArray(uint32_t(last - i + 1));
            for (size_t j = i; j <= last; ++j)
                w.byteArray(parser.tags[j].data.data(), uint32_t(parser.tags[j].data.size()));
            // Jumps over the tags just written. With pictures at 4, 5 and 6 the array holds three
            // items, and the loop's increment goes on at 7.
            i = last;
        } else {
            // The name is already in the buffer and needs a value, so a picture in an AMF0 message
            // or a tag of another kind gets 0.
            w.number(0);
        }
    }
    w.end();
}

// The text track's sample description: its flags, justification, colours, box, style and fonts.
void writeTextDescription(Mp4ScriptWriter& w, const Mp4SampleDescription& d)
{
    w.numberProperty("displayflags", d.displayFlags);
    w.numberProperty("horizontaljustification", d.horizontalJustification);
    w.numberProperty("verticaljustification", d.verticalJustification);
    w.numberProperty("backgroundcolor", d.backgroundColor);
    w.key("defaulttextbox");
    w.beginObject();
    w.numberProperty("top", d.boxTop);
    w.numberProperty("left", d.boxLeft);
    w.numberProperty("bottom", d.boxBottom);
    w.numberProperty("right", d.boxRight);
    w.end();
    w.key("defaultstyle");
    w.beginObject();
    w.numberProperty("startchar", d.styleStartChar);
    w.numberProperty("endchar", d.styleEndChar);
    w.numberProperty("fontid", d.styleFontId);
    w.numberProperty("facestyleflags", d.styleFaceFlags);
    w.numberProperty("fontsize", d.styleFontSize);
    w.numberProperty("textcolor", d.styleTextColor);
    w.end();
    if (!d.fonts.empty()) {
        w.key("fonttable");
        // The array must hold as many objects as announced here. Each font object has its own end,
        // the array has none.
        w.beginArray(uint32_t(d.fonts.size()));
        for (const auto& font : d.fonts) {
            w.beginObject();
            w.numberProperty("fontid", font.id);
            w.stringProperty("fontname", font.name, false);
            w.end();
        }
    }
}

// Each track's length, time scale, language and sample descriptions.
void writeTrackInfo(Mp4ScriptWriter& w, const Mp4Parser& parser)
{
    w.key("trackinfo");
    // Lists all the parser's tracks, including those that are not usable or not selected, so
    // positions in this array match the track indices.
    w.beginArray(uint32_t(parser.tracks.size()));
    for (const Mp4Track& t : parser.tracks) {
        w.beginObject();
        // The length stays in units of the track's own time scale, unlike the top-level duration,
        // which is in seconds.
        w.numberProperty("length", double(t.duration));
        w.numberProperty("timescale", t.timescale);
        if (t.language)
            w.stringProperty("language", mp4LanguageToText(t.language), false);
        w.key("sampledescription");
        w.beginArray(uint32_t(t.descriptions.size()));
        for (const Mp4SampleDescription& d : t.descriptions) {
            w.beginObject();
            w.stringProperty("sampletype", mp4FourccToText(d.format), false);
            if (mp4TrackUsable(t) && t.isText)
                writeTextDescription(w, d);
            w.end();
        }
        // Closes the track object. The sample description array before it has no end marker of its
        // own.
        w.end();
    }
}

} // namespace

std::vector<uint8_t> buildOnMetaData(const Mp4Parser& parser, bool amf3)
{
    Mp4ScriptWriter w(amf3, "onMetaData");
    double duration = 0;
    // The movie lasts as long as its longest usable track. Each track is converted with its own
    // time scale first, because raw durations of different tracks cannot be compared.
    for (const Mp4Track& t : parser.tracks)
        if (mp4TrackUsable(t))
            duration = std::max(duration, mp4Seconds(t.duration, t.timescale));
    w.numberProperty("duration", duration);
    w.numberProperty("moovposition", double(parser.moovPosition));
    for (const Mp4Track& t : parser.tracks) {
        // The first description is read below, so a track without one has to be skipped here.
        if (!mp4TrackUsable(t) || t.descriptions.empty())
            continue;
        const Mp4SampleDescription& d = t.descriptions[0];
        // Nonzero dimensions make the track count as video here, otherwise a positive sample rate
        // makes it count as audio. A track with neither, such as plain text, adds nothing.
        if (d.width != 0 && d.height != 0) {
            w.numberProperty("width", double(uint32_t(d.width)));
            w.numberProperty("height", double(uint32_t(d.height)));
            w.stringProperty("videocodecid", mp4FourccToText(d.format).substr(0, 4), false);
        } else if (d.sampleRate > 0) {
            w.stringProperty("audiocodecid", mp4FourccToText(d.format).substr(0, 4), false);
        }
    }
    // Gives null for an index outside the list, such as the initial -1, and the properties below
    // then fall back to 0.
    auto trackAt = [&](int32_t index) -> const Mp4Track* {
        return index >= 0 && size_t(index) < parser.tracks.size() ? &parser.tracks[size_t(index)] : nullptr;
    };
    if (parser.hasAvcConfig) {
        const Mp4Track* video = trackAt(parser.videoTrack);
        w.numberProperty("avcprofile", video ? video->avcProfile : 0);
        w.numberProperty("avclevel", video ? video->avcLevel : 0);
    }
    if (parser.audioCodec == 10) {
        const Mp4Track* audio = trackAt(parser.audioTrack);
        w.numberProperty("aacaot", audio ? audio->aacObjectType : 0);
    }
    for (const Mp4Track& t : parser.tracks) {
        if (!mp4TrackUsable(t))
            continue;
        if (t.isVideo) {
            // The frame rate comes from the first run of sample durations alone: a time scale of
            // 30,000 with a delta of 1,001 gives about 29.97. A missing table or a zero delta
            // gives 0.
            double delta = t.stts.empty() ? 0 : double(t.stts[0].delta);
            w.numberProperty("videoframerate", delta > 0 ? double(t.timescale) / delta : 0);
            if (!t.seekPoints.empty()) {
                w.key("seekpoints");
                w.beginArray(uint32_t(t.seekPoints.size()));
                for (const Mp4SeekPoint& p : t.seekPoints) {
                    w.beginObject();
                    // Goes through whole milliseconds on the way to seconds, so finer differences
                    // between seek points are lost.
                    w.numberProperty("time", double(Mp4Parser::toMs(p.decodeTime, t.timescale)) / 1000.0);
                    w.numberProperty("offset", double(p.offset));
                    w.end();
                }
            }
        } else if (t.isAudio && !t.descriptions.empty()) {
            w.numberProperty("audiosamplerate", t.descriptions[0].sampleRate);
            w.numberProperty("audiochannels", t.descriptions[0].channelCount);
        }
    }
    if (!parser.tags.empty())
        writeTags(w, parser, amf3);
    if (!parser.chapters.empty()) {
        w.key("chapters");
        w.beginArray(uint32_t(parser.chapters.size()));
        for (const Mp4Chapter& c : parser.chapters) {
            w.beginObject();
            w.numberProperty("time", mp4Seconds(c.time, parser.movieTimescale));
            w.stringProperty("title", c.title, false);
            w.end();
        }
    }
    if (!parser.pdin.empty()) {
        w.key("progressivedownloadinfo");
        w.beginArray(uint32_t(parser.pdin.size()));
        for (const Mp4Pdin& p : parser.pdin) {
            w.beginObject();
            w.numberProperty("rate", p.rate);
            w.numberProperty("initialdelay", p.initialDelay);
            w.end();
        }
    }
    writeTrackInfo(w, parser);
    return w.finish();
}

namespace {

// Big-endian fields of a sample, read only as far as its bytes reach.
struct Mp4SampleReader {
    const uint8_t* bytes;
    uint64_t length;
    uint64_t at;

    // Stops quietly at the end of the sample, and the bytes already read are not shifted up. With
    // just 0x12 left, a two-byte read gives 0x12; with nothing left it gives 0.
    uint64_t read(int32_t n)
    {
        uint64_t value = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (at >= length)
                break;
            value = (value << 8) | bytes[at++];
        }
        return value;
    }
    std::string text(uint64_t n)
    {
        // Cuts the request to what is left. The comparison comes first because the subtraction is
        // unsigned and would wrap if the position were past the end.
        n = std::min(n, length > at ? length - at : 0);
        std::string out(reinterpret_cast<const char*>(bytes + at), size_t(n));
        at += n;
        return out;
    }
};

} // namespace

std::vector<uint8_t> buildOnTextData(
    const Mp4Parser& parser, bool amf3, uint32_t track, const uint8_t* sample, uint32_t length)
{
    if (track >= parser.tracks.size())
        return {};
    Mp4ScriptWriter w(amf3, "onTextData");
    w.numberProperty("trackid", track);
    Mp4SampleReader r { sample, length, 0 };
    uint64_t textLength = r.read(2);
    w.stringProperty("text", r.text(textLength), true);
    // Without a movie time scale the divisor is 1, so times come out in raw units. With a scale of
    // 600, a value of 1,500 becomes 2.5 seconds.
    const double timescale = parser.movieTimescale ? double(parser.movieTimescale) : 1.0;
    uint64_t start = r.at;
    while (start < length) {
        // Each box is read from its own start, so a case that reads fewer or more bytes than the
        // box holds cannot shift the boxes after it.
        r.at = start;
        uint64_t size = r.read(4);
        uint32_t type = uint32_t(r.read(4));
        // A size of 1 means that the real size follows the type as a 64-bit number.
        if (size == 1)
            size = r.read(8);
        // A zero size would leave the position unchanged and the loop would never end.
        if (size == 0)
            break;
        // Fields are written before the size is checked against the sample, so a last box that
        // claims too much still contributes what could be read.
        switch (type) {
        case mp4Type("styl"): {
            uint32_t count = uint32_t(r.read(2));
            w.key("style");
            w.beginArray(count);
            // The count is already written, so the loop must produce that many objects. Once the
            // sample runs out the reader returns zeros, and the array still keeps its announced
            // length.
            for (uint32_t i = 0; i < count; ++i) {
                w.beginObject();
                w.numberProperty("startchar", double(r.read(2)));
                w.numberProperty("endchar", double(r.read(2)));
                w.numberProperty("fontid", double(r.read(2)));
                w.numberProperty("facestyleflags", double(r.read(1)));
                w.numberProperty("fontsize", double(r.read(1)));
                w.numberProperty("textcolor", double(r.read(4)));
                w.end();
            }
            break;
        }
        case mp4Type("hlit"):
        case mp4Type("blnk"):
            w.key(type == mp4Type("hlit") ? "highlight" : "blink");
            w.beginObject();
            w.numberProperty("startchar", double(r.read(2)));
            w.numberProperty("endchar", double(r.read(2)));
            w.end();
            break;
        case mp4Type("hclr"):
            w.numberProperty("highlightcolor", double(r.read(4)));
            break;
        case mp4Type("krok"): {
            w.key("karaoke");
            w.beginObject();
            w.numberProperty("starttime", double(r.read(4)) / timescale);
            uint32_t count = uint32_t(r.read(2));
            w.key("highlight");
            w.beginArray(count);
            for (uint32_t i = 0; i < count; ++i) {
                w.beginObject();
                w.numberProperty("endtime", double(r.read(4)) / timescale);
                w.numberProperty("startchar", double(r.read(2)));
                w.numberProperty("endchar", double(r.read(2)));
                w.end();
            }
            // Closes the karaoke object; the highlight array inside it has no end marker.
            w.end();
            break;
        }
        case mp4Type("dlay"):
            w.numberProperty("scrolldelay", double(r.read(4)) / timescale);
            break;
        case mp4Type("href"): {
            w.key("hypertext");
            w.beginObject();
            w.numberProperty("startchar", double(r.read(2)));
            w.numberProperty("endchar", double(r.read(2)));
            // The text follows its one-byte length, so it has at most 255 bytes. The address must
            // be taken before the alternative text, as both come from the same moving position.
            std::string url = r.text(r.read(1));
            w.stringProperty("url", url, true);
            std::string alt = r.text(r.read(1));
            w.stringProperty("alt", alt, true);
            w.end();
            break;
        }
        case mp4Type("tbox"):
            w.key("textbox");
            w.beginObject();
            w.numberProperty("top", double(r.read(2)));
            w.numberProperty("left", double(r.read(2)));
            w.numberProperty("bottom", double(r.read(2)));
            w.numberProperty("right", double(r.read(2)));
            w.end();
            break;
        case mp4Type("twrp"):
            w.numberProperty("wrapflag", double(r.read(1)));
            break;
        case mp4Type("drpo"):
            // The offsets are signed 16-bit values: 0xFFFE has to come out as -2, not 65,534.
            w.numberProperty("dropshadowoffsetx", double(int16_t(uint16_t(r.read(2)))));
            w.numberProperty("dropshadowoffsety", double(int16_t(uint16_t(r.read(2)))));
            break;
        case mp4Type("drpt"):
            w.numberProperty("dropshadowalpha", double(r.read(2)));
            break;
        default:
            break;
        }
        // Without wrap-around: a box that claims to pass the end ends the list.
        if (size > uint64_t(length) - start)
            break;
        start += size;
    }
    return w.finish();
}

std::vector<uint8_t> buildOnImageData(
    const Mp4Parser& parser, bool amf3, uint32_t track, const uint8_t* sample, uint32_t length)
{
    if (track >= parser.tracks.size())
        return {};
    Mp4ScriptWriter w(amf3, "onImageData");
    w.numberProperty("trackid", track);
    // AMF0 has no byte array type, so without amf3 the message names the track but carries no
    // picture.
    if (amf3) {
        w.key("data");
        w.byteArray(sample, length);
    }
    return w.finish();
}

std::vector<uint8_t> buildOnXmpData(const XmpScanner& scanner, bool amf3)
{
    Mp4ScriptWriter w(amf3, "onXMPData");
    w.stringProperty("data", std::string(scanner.packet.begin(), scanner.packet.end()), true);
    return w.finish();
}

// Walks the top-level boxes from the current position. A false result with done unset means that a
// later call may still succeed; once done is set each call returns false at once.
bool XmpScanner::scan(Mp4ByteSource& source, const volatile bool* stopFlag, int64_t fileSize, int64_t limit)
{
    static const uint8_t kXmpType[16]
        = { 0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8, 0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC };
    if (done)
        return false;
    // A limit of -1 drops any earlier result and starts at byte 0, with the bytes available now as
    // the limit. Another limit continues from the source's position and keeps the result.
    if (limit == -1) {
        found = false;
        packet.clear();
        if (!source.seek(0, 1) || !source.available(&limit))
            return false;
    }
    // Reads a big-endian number of at most eight bytes, the size of the buffer. A short read
    // clears ok and gives 0.
    auto readNumber = [&](int32_t n, bool& ok) {
        uint8_t bytes[8];
        int64_t count = 0;
        ok = source.read(bytes, n, &count) && count == n;
        uint64_t value = 0;
        for (int32_t i = 0; ok && i < n; ++i)
            value = (value << 8) | bytes[i];
        return value;
    };
    bool afterMoov = false;
    for (;;) {
        if (stopFlag && *stopFlag)
            return false;
        if (found)
            return true;
        int64_t start = 0;
        // No further box can start at the last byte of the file or beyond it, so the search is
        // over for good.
        if (!source.tell(&start) || (fileSize >= 0 && start >= fileSize - 1)) {
            done = true;
            return found;
        }
        // The next box has not arrived yet, so done stays unset.
        if (start >= limit)
            return false;
        bool ok = true;
        uint64_t size = readNumber(4, ok);
        uint32_t type = ok ? uint32_t(readNumber(4, ok)) : 0;
        if (!ok)
            return false;
        int64_t header = 8;
        if (size == 0) {
            source.seek(limit, 1);
            return false;
        }
        if (size == 1) {
            size = readNumber(8, ok);
            if (!ok)
                return false;
            if (int64_t(size) < 0) {
                done = true;
                return false;
            }
            header = 16;
        }
        // A box cannot be smaller than its own header. Going on would step back into bytes already
        // read.
        if (size < uint64_t(header)) {
            done = true;
            return false;
        }
        const int64_t end = start + int64_t(size);
        if (type == mp4Type("moov")) {
            afterMoov = true;
        } else if (type == mp4Type("uuid")) {
            if (end > limit) {
                // A box that ends inside the file, or in a file of unknown size, may still arrive
                // in full. One that ends past a known file size never will, so the search stops.
                if (fileSize < 0 || end <= fileSize)
                    return false;
                done = true;
                return false;
            }
            uint8_t extended[16];
            int64_t count = 0;
            if (!source.read(extended, 16, &count) || count != 16)
                return false;
            // What remains after the header and the 16 type bytes: a box of 1,024 bytes with the
            // short header leaves 1,000.
            int64_t rest = end - start - header - 16;
            // A box of another type, or with 64 MiB or more of content, is passed over by the seek
            // at the end of the loop.
            if (std::memcmp(extended, kXmpType, 16) == 0 && rest >= 0 && rest < 67108864) {
                std::vector<uint8_t> text(static_cast<size_t>(rest));
                if (rest && (!source.read(text.data(), rest, &count) || count != rest))
                    return false;
                packet = std::move(text);
                found = true;
                // Returns to the top of the loop, where the stop flag is looked at before the
                // found packet is reported.
                continue;
            }
        } else if (afterMoov) {
            // After the movie box just uuid boxes are looked through, and the first box of another
            // type ends the search.
            done = true;
            return false;
        }
        // The source holds the position to the bytes it has, so after a box that runs past them
        // the next round starts at or beyond the limit and returns false without setting done.
        if (!source.seek(end, 1))
            return false;
    }
}

} // namespace tapestry
