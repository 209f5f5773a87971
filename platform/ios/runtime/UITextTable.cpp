// The runtime's UI texts from its resource bundle.

#include "platform/ios/runtime/UITextTable.h"

#include "platform/ios/runtime/ORBBundle.h"
#include "runtime/net/XmlTokenizer.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace tapestry {

namespace {

// Whether each tag of the markup, in order, closes itself ("<val/>"): the tokenizer gives the tag's
// name alone. Comments, declarations and processing instructions are no tags.
std::vector<bool> selfClosingTags(const std::string& text)
{
    std::vector<bool> flags;
    size_t pos = 0;
    while ((pos = text.find('<', pos)) != std::string::npos) {
        if (pos + 1 < text.size() && (text[pos + 1] == '!' || text[pos + 1] == '?')) {
            size_t end = text.find('>', pos);
            if (end == std::string::npos)
                break;
            pos = end + 1;
            continue;
        }
        char quote = 0;
        size_t p = pos + 1;
        for (; p < text.size(); ++p) {
            char c = text[p];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (p >= text.size())
            break;
        flags.push_back(text[p - 1] == '/');
        pos = p + 1;
    }
    return flags;
}

} // namespace

std::optional<std::map<std::string, std::string>> parseUITexts(const std::string& bytes)
{
    std::string text = decodeResourceText(bytes);
    std::vector<bool> selfClosing = selfClosingTags(text);
    size_t tagIndex = 0;
    XmlTokenizer tokenizer;
    tokenizer.setInput(std::move(text), 10, false, false);
    std::map<std::string, std::string> texts;
    // The open elements, and for each the key of the "str" it belongs to.
    std::vector<std::string> open;
    std::string key;
    bool keyed = false;
    bool valHasText = false;
    XmlToken token;
    while (tokenizer.nextToken(token)) {
        if (token.type == XmlToken::kText) {
            if (open.size() == 3 && open[0] == "asf" && open[1] == "str" && open[2] == "val" && keyed && !valHasText) {
                texts[key] = token.text;
                valHasText = true;
            }
            continue;
        }
        if (token.type != XmlToken::kTag)
            continue;
        bool closesItself = tagIndex < selfClosing.size() && selfClosing[tagIndex];
        ++tagIndex;
        const std::string& name = token.text;
        if (name.empty())
            return std::nullopt;
        if (name[0] == '/') {
            if (open.empty() || open.back() != name.substr(1))
                return std::nullopt;
            open.pop_back();
            continue;
        }
        const std::string& element = name;
        if (open.size() == 1 && open[0] == "asf" && element == "str") {
            const char* attribute = token.attribute("name");
            keyed = attribute != nullptr;
            key = attribute ? attribute : "";
        }
        if (open.size() == 2 && element == "val")
            valHasText = false;
        if (!closesItself)
            open.push_back(element);
    }
    if (!open.empty())
        return std::nullopt;
    return texts;
}

namespace {

UITextTable* s_table = nullptr;

class ProcessTable final : public UITextTable {
public:
    explicit ProcessTable(CorePlayer* player)
        : UITextTable(player)
    {
    }
};

} // namespace

UITextTable& UITextTable::get(CorePlayer* player)
{
    // Lives until the process ends.
    if (!s_table)
        s_table = new ProcessTable(player);
    return *s_table;
}

std::optional<std::string> UITextTable::locate()
{
    return ORBBundle::orbbundle().pathForResource("ContentUIText", "xml");
}

std::optional<std::string> UITextTable::read(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    if (stream.bad())
        return std::nullopt;
    return bytes.str();
}

void UITextTable::load()
{
    std::optional<std::string> path = locate();
    if (!path)
        return;
    std::optional<std::string> bytes = read(*path);
    if (!bytes)
        return;
    std::optional<std::map<std::string, std::string>> texts = parseUITexts(*bytes);
    if (!texts)
        return;
    for (auto& [key, text] : *texts)
        m_texts[key] = std::move(text);
    m_loaded = true;
}

const std::string& UITextTable::lookup(const std::string& key)
{
    static const std::string empty;
    if (!m_loaded)
        load();
    auto found = m_texts.find(key);
    return found == m_texts.end() ? empty : found->second;
}

} // namespace tapestry
