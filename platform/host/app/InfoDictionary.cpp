#include "platform/host/app/InfoDictionary.h"

#include <plist/plist.h>

#include <cctype>
#include <climits>
#include <fstream>
#include <iterator>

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
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        while (i < text.size() && text[i] == '0')
            ++i;
        if (i >= text.size())
            return false;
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
            if (value > int64_t(INT32_MAX) + 1)
                break;
        }
        return clamp(negative ? -value : value);
    }
    default:
        return 0;
    }
}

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

InfoValue convert(plist_t node)
{
    InfoValue value;
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        value.kind = InfoValue::Kind::String;
        value.text = text ? text : "";
        free(text);
        break;
    }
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
        for (uint32_t i = 0; i < count; ++i) {
            plist_t item = plist_array_get_item(node, i);
            if (plist_get_node_type(item) != PLIST_STRING)
                continue;
            char* text = nullptr;
            plist_get_string_val(item, &text);
            value.strings.emplace_back(text ? text : "");
            free(text);
        }
        break;
    }
    default:
        break;
    }
    return value;
}

} // namespace

bool readInfoPropertyList(const std::string& path, InfoDictionary& out, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return parseInfoPropertyList(bytes, path, out, error);
}

bool parseInfoPropertyList(const std::string& bytes, const std::string& path, InfoDictionary& out, std::string& error)
{
    if (bytes.empty() || bytes.size() > UINT32_MAX) {
        error = path + " is not a property list";
        return false;
    }
    plist_t root = nullptr;
    if (bytes.compare(0, 6, "bplist") == 0)
        plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    else
        plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root || plist_get_node_type(root) != PLIST_DICT) {
        if (root)
            plist_free(root);
        error = path + " is not a property list dictionary";
        return false;
    }
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(root, &it);
    for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(root, it, &key, &item);
        if (!key)
            break;
        out.set(key, convert(item));
        free(key);
    }
    free(it);
    plist_free(root);
    return true;
}

} // namespace tapestry
