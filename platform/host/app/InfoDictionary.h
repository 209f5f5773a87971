#pragma once

#include "runtime/platform/Result.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tapestry {

// One value of an application's information dictionary, as read from its property list: the
// scalar kinds the shell asks for, and arrays of strings (extension ids).
struct InfoValue {
    enum class Kind { String, Boolean, Integer, Real, StringArray, Other };
    Kind kind = Kind::Other;
    std::string text;
    bool flag = false;
    int64_t integer = 0;
    double real = 0;
    std::vector<std::string> strings;

    // A boolean reading: true for a true flag, a non-zero number, or a string that starts with
    // Y, y, T, t or a digit 1-9 after optional white space, signs and zeros.
    bool boolValue() const;
    // An integer reading: the number, the flag, or the leading decimal integer of a string (0 when
    // there is none, and for a real that is not a number); clamped to 32 bits.
    int32_t intValue() const;
};

// The top-level dictionary of an application's Info.plist.
class InfoDictionary {
public:
    const InfoValue* find(const std::string& key) const;
    void set(const std::string& key, InfoValue value) { m_values[key] = std::move(value); }
    void setString(const std::string& key, const std::string& text);

private:
    std::map<std::string, InfoValue> m_values;
};

// The largest Info.plist read; a real one has a few kilobytes.
constexpr size_t kMaxInfoPropertyListSize = size_t(4) << 20;

// Reads a property list file (XML or binary) whose root is a dictionary. Fails with a one-line
// reason when the file cannot be read (missing, not a regular file, larger than
// kMaxInfoPropertyListSize) or is not such a list, or one the parser could not read safely (see
// PropertyListScan.h). Never throws for bad input and never blocks on a FIFO.
// A string value holding a NUL character reads as its text before the NUL; a dictionary key
// holding one refuses the file.
Result<InfoDictionary> readInfoPropertyList(const std::string& path);
// The same for a property list held in memory (name is what the error says it was).
Result<InfoDictionary> parseInfoPropertyList(const std::string& bytes, const std::string& name);

} // namespace tapestry
