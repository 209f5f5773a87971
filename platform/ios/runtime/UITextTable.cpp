// The runtime's UI texts from its resource bundle.

#include "platform/ios/runtime/UITextTable.h"

#include "platform/ios/runtime/ORBBundle.h"
#include "platform/ios/runtime/RuntimeResourceText.h"

#include <fstream>
#include <sstream>

namespace tapestry {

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
