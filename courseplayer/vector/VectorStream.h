#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The reading of a course's vector command stream: one-letter commands followed by parameters
// written in base 64 ("0"-"9", "a"-"z", "A"-"Z", "_", "$"; least significant digit first), with no
// separators. A character outside the alphabet, or a position past the end of the stream, reads as
// digit 0, so a cut or damaged stream yields zeros and never fails.
namespace tapestry::vector {

// The value of one digit (0 for a character outside the alphabet).
int32_t digitValue(char16_t c);

// A Number converted to a 32-bit integer: truncated towards zero, wrapping beyond the 32-bit range
// (NaN and the infinities give 0).
int32_t toInt32(double v);

// The fraction step of a fixed-point field (1 / 4095 as the streams write it).
inline constexpr double kFractionStep = 0.000244200244;

// The reading cursor over one stream. `pos` is the first parameter character of the command being
// read; `lastOffset` counts the parameter characters read so far (relative to `pos`); `lastLength`
// is the digit count of the number read last.
class CommandReader {
public:
    CommandReader() = default;
    explicit CommandReader(std::u16string_view path)
        : m_path(path)
    {
    }

    std::u16string_view path() const { return m_path; }
    int32_t pos = 0;
    int32_t lastOffset = 0;
    int32_t lastLength = 0;
    // Where the offset stops: beyond any stream, and far from the end of its type.
    static constexpr int64_t kMaxOffset = int64_t(1) << 30;

    // The character at pos + offset (0 past either end).
    char16_t at(int64_t offset) const;
    // Whether the next unread parameter character lies past the end of the stream.
    bool exhausted() const { return int64_t(pos) + lastOffset >= int64_t(m_path.size()); }

    // Un, Sn, Fn and Skip n of the format; each honours a "%" width prefix.
    int32_t readUnsigned(int32_t width);
    int32_t readSigned(int32_t width);
    double readFixed(int32_t width);
    void skip(int32_t width);
    // A literal field of `count` characters (an image, text or font id; a flag), past the end cut short.
    std::u16string readLiteral(int32_t count);

private:
    // Reads the digits of one field (after its prefix), returning their digit count; sums them into
    // *value when it is given.
    int32_t readField(int32_t width, uint32_t* value);

    std::u16string_view m_path;
};

// The name of the command constant of a letter ("CMD_DRAW_LINE" for "d"); the letter itself for "Y",
// "a" and anything that is not a command.
std::u16string commandDescription(char16_t letter);

} // namespace tapestry::vector
