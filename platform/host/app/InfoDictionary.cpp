/*
 * Turns a property list, from a file or from memory, into a map of plain values that no longer
 * depend on libplist. readInfoPropertyList loads the file under a size limit and hands the bytes
 * to parseInfoPropertyList, which has scanPropertyList check them before libplist builds its tree.
 * Each top-level entry is then copied by convert and the tree is freed. Values keep the kind they
 * were read with; boolValue and intValue convert on request, and arrays and other kinds read as
 * false or 0.
 */
#include "platform/host/app/InfoDictionary.h"

#include "platform/host/app/PropertyListScan.h"
#include "runtime/foundation/platform/RegularFile.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace tapestry {

bool InfoValue::boolValue() const
{
    switch (kind) {
    case Kind::Boolean:
        return flag;
    case Kind::Integer:
        return integer != 0;
    case Kind::Real:
        return real != 0;
    case Kind::String: {
        size_t i = 0;
        // The cast matters here: isspace is undefined for a negative char, which a UTF-8 byte can
        // be.
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        while (i < text.size() && text[i] == '0')
            ++i;
        if (i >= text.size())
            return false;
        // The first character after the zeros decides: " -007" stops at 7 and is true, "0.5" stops
        // at the point and is false, and so is "NO".
        char c = text[i];
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    default:
        return false;
    }
}

int32_t InfoValue::intValue() const
{
    auto clamp = [](int64_t value) {
        if (value > INT32_MAX)
            return INT32_MAX;
        if (value < INT32_MIN)
            return INT32_MIN;
        return static_cast<int32_t>(value);
    };
    switch (kind) {
    case Kind::Boolean:
        return flag ? 1 : 0;
    case Kind::Integer:
        return clamp(integer);
    case Kind::Real:
        // NaN fails both range comparisons below and would reach the cast, which is undefined for
        // it.
        if (std::isnan(real))
            return 0;
        // The range is tested before the cast because converting an out-of-range double is
        // undefined. Values inside it lose their fraction: -3.9 gives -3.
        return real >= static_cast<double>(INT32_MAX) ? INT32_MAX
            : real <= static_cast<double>(INT32_MIN)  ? INT32_MIN
                                                      : static_cast<int32_t>(real);
    case Kind::String: {
        size_t i = 0;
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negative = text[i++] == '-';
        int64_t value = 0;
        for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
            value = value * 10 + (text[i] - '0');
            // Stopping here keeps a long run of digits from overflowing: "99999999999" ends at
            // 9999999999 and clamps to 2147483647. The extra 1 lets "-2147483648" through exactly.
            if (value > int64_t(INT32_MAX) + 1)
                break;
        }
        return clamp(negative ? -value : value);
    }
    default:
        return 0;
    }
}

// The pointer refers into the map: it lasts as long as the entry, and setting the same key again
// changes the value it points to.
const InfoValue* InfoDictionary::find(const std::string& key) const
{
    auto it = m_values.find(key);
    return it == m_values.end() ? nullptr : &it->second;
}

void InfoDictionary::setString(const std::string& key, const std::string& text)
{
    InfoValue value;
    value.kind = InfoValue::Kind::String;
    value.text = text;
    m_values[key] = std::move(value);
}

namespace {

// A string node's text up to its first NUL character: libplist keeps a binary list's UTF-16 strings
// whole, NULs included, and already ends its one-byte strings at the first NUL, so both read alike,
// as the text a person sees before the character.
std::string stringText(plist_t node)
{
    // The node owns the characters, so they are copied out before the tree is freed.
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (!text)
        return {};
    return std::string(text, strnlen(text, static_cast<size_t>(std::min<uint64_t>(length, SIZE_MAX))));
}

// Copies one node without descending into nested dictionaries: those, and types not listed here,
// become Kind::Other, so their key is still found.
InfoValue convert(plist_t node)
{
    InfoValue value;
    switch (plist_get_node_type(node)) {
    case PLIST_STRING:
        value.kind = InfoValue::Kind::String;
        value.text = stringText(node);
        break;
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        value.kind = InfoValue::Kind::Boolean;
        value.flag = flag != 0;
        break;
    }
    case PLIST_UINT: {
        uint64_t number = 0;
        plist_get_uint_val(node, &number);
        value.kind = InfoValue::Kind::Integer;
        // Reads the 64 bits as signed, so a number with all bits set becomes -1.
        value.integer = static_cast<int64_t>(number);
        break;
    }
    case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        value.kind = InfoValue::Kind::Real;
        value.real = number;
        break;
    }
    case PLIST_ARRAY: {
        value.kind = InfoValue::Kind::StringArray;
        uint32_t count = plist_array_get_size(node);
        // Items that are not strings are dropped, so positions can shift: "a", 5, "b" gives two
        // strings with "b" at index 1.
        for (uint32_t i = 0; i < count; ++i) {
            plist_t item = plist_array_get_item(node, i);
            if (plist_get_node_type(item) == PLIST_STRING)
                value.strings.push_back(stringText(item));
        }
        break;
    }
    default:
        break;
    }
    return value;
}

// Closes a descriptor when the read ends, however it ends.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor twice, the second time perhaps one that has since
    // been reused.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

std::string sizeText(size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

} // namespace

Result<InfoDictionary> readInfoPropertyList(const std::string& path)
{
    // A folder, a FIFO (which would wait for a writer), a device such as /dev/zero (or a link to
    // one) or a huge file is refused before it is opened.
    Result<OpenedRegularFile, RegularFileRefusal> open = openRegularFile(path.c_str(), kMaxInfoPropertyListSize);
    if (!open)
        return Error { "cannot read " + path + ": " + open.error().reason(kMaxInfoPropertyListSize) };
    OpenedRegularFile opened = *open;
    // Takes over the descriptor, so each return below closes it.
    FileDescriptor file(opened.fd);
    // Read to the end of the file; one that grew since fstat is read on up to one byte past the
    // limit, so that its growth is noticed.
    std::string bytes(static_cast<size_t>(opened.size) + 1, '\0');
    size_t filled = 0;
    for (;;) {
        // A full buffer must grow first, since a read of zero bytes returns 0 and would pass for
        // the end of the file. A 100-byte file starts with 101 bytes, so the read that finds its
        // end still has room.
        if (filled == bytes.size()) {
            if (bytes.size() > kMaxInfoPropertyListSize)
                break;
            bytes.resize(std::min(bytes.size() * 2, kMaxInfoPropertyListSize + 1));
        }
        ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        // A signal interrupted the read before it delivered anything, so it is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Error { "cannot read " + path + ": " + std::strerror(errno), errno };
        if (got == 0)
            break;
        filled += static_cast<size_t>(got);
    }
    if (filled > kMaxInfoPropertyListSize)
        return Error { "cannot read " + path + ": it is larger than " + sizeText(kMaxInfoPropertyListSize) };
    bytes.resize(filled);
    return parseInfoPropertyList(bytes, path);
}

Result<InfoDictionary> parseInfoPropertyList(const std::string& bytes, const std::string& path)
{
    // Callers may come here without going through the file reader; the limit also keeps the size
    // within the 32 bits libplist takes.
    if (bytes.size() > kMaxInfoPropertyListSize)
        return Error { path + " is larger than " + sizeText(kMaxInfoPropertyListSize) };
    if (bytes.empty())
        return Error { path + " is not a property list" };
    // libplist parses nesting by recursion and copies shared binary objects per reference: the
    // list is checked first, so that no input can exhaust the stack or the memory.
    if (Status scanned = scanPropertyList(bytes, PropertyListLimits()); !scanned)
        return Error { path + " " + scanned.error().message };
    plist_t root = nullptr;
    // The same test scanPropertyList uses, so the bytes go to the parser for the format that was
    // checked.
    if (bytes.compare(0, 6, "bplist") == 0)
        plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    else
        plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    // The root stays null when libplist cannot parse the bytes; a list whose root is another type
    // still has to be freed.
    if (!root || plist_get_node_type(root) != PLIST_DICT) {
        if (root)
            plist_free(root);
        return Error { path + " is not a property list dictionary" };
    }
    InfoDictionary out;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(root, &it);
    for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        // The key is allocated for the caller, who frees it, while the item still belongs to the
        // root. A null key marks the end.
        plist_dict_next_item(root, it, &key, &item);
        if (!key)
            break;
        out.set(key, convert(item));
        free(key);
    }
    free(it);
    plist_free(root);
    return out;
}

} // namespace tapestry
