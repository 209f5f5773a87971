// The runtime's UI texts from its resource bundle.

#include "platform/ios/runtime/UITextTable.h"

#include "platform/ios/runtime/CTPlayer.h"
#include "platform/ios/runtime/ORBBundle.h"
#include "platform/ios/runtime/ORBRuntime.h"
#include "platform/ios/runtime/RuntimeResourceText.h"
#include "runtime/foundation/containers/LumenFileString.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/foundation/platform/FileRoutines.h"

#include <cstdint>
#include <memory>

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

// Ends the table with the runtime that made it.
class UITextTableDeleter final : public ORBRuntime::ExitEntry {
public:
    ~UITextTableDeleter() override
    {
        delete s_table;
        s_table = nullptr;
    }
};

} // namespace

UITextTable& UITextTable::get(CorePlayer* player)
{
    // Lives until the runtime of its player goes (without one, until the process ends).
    if (!s_table) {
        s_table = new ProcessTable(player);
        auto* platformPlayer = dynamic_cast<CTPlayer*>(player);
        if (ORBRuntime* runtime = platformPlayer ? platformPlayer->runtime() : nullptr)
            runtime->registerForExit(std::make_unique<UITextTableDeleter>());
    }
    return *s_table;
}

std::optional<std::string> UITextTable::locate()
{
    return ORBBundle::orbbundle().pathForResource("ContentUIText", "xml");
}

// Both through the runtime's file gateway.
std::optional<size_t> UITextTable::size(const std::string& path)
{
    int64_t length = 0;
    if (!m_files.getFileSize(LumenFileString(path), &length) || length < 0 || length > INT32_MAX - 2)
        return std::nullopt;
    return static_cast<size_t>(length);
}

std::optional<size_t> UITextTable::read(const std::string& path, char* buffer, size_t capacity)
{
    std::optional<size_t> length = size(path);
    if (!length || capacity < *length)
        return std::nullopt;
    if (!readFileExactly(m_files, LumenFileString(path), buffer, static_cast<uint32_t>(*length)))
        return std::nullopt;
    return *length;
}

void UITextTable::load()
{
    std::optional<std::string> path = locate();
    if (!path)
        return;
    std::optional<size_t> length = size(*path);
    if (!length)
        return;
    // The text and two zero bytes, its end for either character width, from the runtime's allocator;
    // a failed allocation gives up the load.
    std::unique_ptr<char, void (*)(void*)> buffer(
        static_cast<char*>(tbgc::sysAlloc(*length + 2, tbgc::kSysAllocZero | tbgc::kSysAllocCanFail)),
        tbgc::sysFreeIfSet);
    if (!buffer)
        return;
    std::optional<size_t> count = read(*path, buffer.get(), *length);
    if (!count || *count != *length)
        return;
    std::optional<std::map<std::string, std::string>> texts = parseUITexts(std::string(buffer.get(), *length));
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
