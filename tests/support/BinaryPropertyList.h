#pragma once

// Writes binary property lists ("bplist00") object by object, so that tests can make lists no
// ordinary writer makes: strings holding NUL characters, deep nesting, objects shared by many
// references or holding themselves. Objects are numbered in the order they are added; a container
// may refer to objects added after it.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tapestry::testing {

class BinaryPropertyList {
public:
    using Ref = uint32_t;

    Ref ascii(std::string_view text) { return add(marker(0x5, text.size()) + std::string(text)); }
    Ref utf16(std::u16string_view text)
    {
        std::string object = marker(0x6, text.size());
        for (char16_t unit : text) {
            object += static_cast<char>(unit >> 8);
            object += static_cast<char>(unit & 0xff);
        }
        return add(std::move(object));
    }
    Ref boolean(bool value) { return add(std::string(1, value ? '\x09' : '\x08')); }
    Ref array(const std::vector<Ref>& items) { return add(marker(0xa, items.size()) + refs(items)); }
    Ref dictionary(const std::vector<std::pair<Ref, Ref>>& entries)
    {
        std::vector<Ref> keys;
        std::vector<Ref> values;
        for (const auto& [key, value] : entries) {
            keys.push_back(key);
            values.push_back(value);
        }
        return add(marker(0xd, entries.size()) + refs(keys) + refs(values));
    }
    // The next object's number, for a container that refers to objects added after it.
    Ref next() const { return static_cast<Ref>(m_objects.size()); }

    // The list with top as its root object.
    std::string bytes(Ref top) const
    {
        std::string out = "bplist00";
        std::vector<uint32_t> offsets;
        for (const std::string& object : m_objects) {
            offsets.push_back(static_cast<uint32_t>(out.size()));
            out += object;
        }
        uint64_t table = out.size();
        for (uint32_t offset : offsets)
            out += bigEndian(offset, 4);
        out += std::string(6, '\0');
        out += '\x04'; // offset size
        out += '\x04'; // reference size
        out += bigEndian(m_objects.size(), 8);
        out += bigEndian(top, 8);
        out += bigEndian(table, 8);
        return out;
    }

private:
    static std::string bigEndian(uint64_t value, int size)
    {
        std::string out;
        for (int i = size - 1; i >= 0; --i)
            out += static_cast<char>((value >> (8 * i)) & 0xff);
        return out;
    }
    // A marker with its count: in the low nibble below 15, else as a 4-byte integer object.
    static std::string marker(uint8_t type, size_t count)
    {
        if (count < 15)
            return std::string(1, static_cast<char>((type << 4) | count));
        return std::string(1, static_cast<char>((type << 4) | 0xf)) + '\x12' + bigEndian(count, 4);
    }
    static std::string refs(const std::vector<Ref>& items)
    {
        std::string out;
        for (Ref item : items)
            out += bigEndian(item, 4);
        return out;
    }
    Ref add(std::string object)
    {
        m_objects.push_back(std::move(object));
        return static_cast<Ref>(m_objects.size() - 1);
    }

    std::vector<std::string> m_objects;
};

} // namespace tapestry::testing
