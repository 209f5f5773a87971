#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tapestry {

// The ID3 tags of MP3 data: the ID3v2 tag at the start (its header, and the text, URL and comment
// frames of version 3 and 4 tags) and the 128-byte ID3v1 tag at the end. Every size is checked
// against the bytes there are: v2.3 frame sizes are plain, v2.4 sizes synchsafe; a frame that runs
// past the tag ends the reading.

struct Id3v2Header {
    int32_t major = 0;
    int32_t revision = 0;
    int32_t flags = 0;
    // The whole tag in bytes: the header, the body and a v2.4 footer.
    int32_t tagSize = 0;
};

enum class Id3Header { kNone, kIncomplete, kComplete };

// Reads the ID3v2 header at the start of data (10 bytes): none, a tag whose bytes are not all
// there yet, or a complete tag.
Id3Header readId3v2Header(const uint8_t* data, int32_t length, Id3v2Header& header);

struct Id3Frame {
    // The four-letter frame id.
    std::string id;
    // The text in UTF-8: a text frame's first string, a URL, a comment's text.
    std::string text;
};

// The text frames (T...), URL frames (W...) and comments (COMM) of a complete version 3 or 4 tag,
// in tag order; nothing for other versions.
std::vector<Id3Frame> readId3v2Frames(const uint8_t* data, int32_t length);

struct Id3v1Tag {
    std::string songName, artist, album, year, comment, track, genre;
};

// Reads the ID3v1 tag when the data is at least 128 bytes long and its last 128 start with "TAG".
bool readId3v1(const uint8_t* data, int32_t length, Id3v1Tag& tag);

} // namespace tapestry
