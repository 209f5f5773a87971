#pragma once

#include "runtime/foundation/platform/PlatformFileSystem.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace tapestry {

class CorePlayer;

// The process-wide table of the runtime's UI texts (the resource "ContentUIText.xml" of the runtime's
// bundle), loaded on the first lookup; while the file is missing, reads short of its length or is
// malformed, every lookup tries again. Main thread only.
class UITextTable {
public:
    // The table, made on first use for the player.
    static UITextTable& get(CorePlayer* player);
    virtual ~UITextTable() = default;

    // The text of the key, or "" when there is none.
    const std::string& lookup(const std::string& key);
    bool isLoaded() const { return m_loaded; }
    // The player whose first lookup made the table.
    CorePlayer* player() const { return m_player; }

protected:
    explicit UITextTable(CorePlayer* player)
        : m_player(player)
    {
    }
    // The file's path; nothing when it is not found.
    virtual std::optional<std::string> locate();
    // The file's length in bytes; nothing when it cannot be asked.
    virtual std::optional<size_t> size(const std::string& path);
    // Reads the file into the buffer, at most `capacity` bytes: the count read; nothing when it cannot
    // be read.
    virtual std::optional<size_t> read(const std::string& path, char* buffer, size_t capacity);

private:
    void load();

    std::map<std::string, std::string> m_texts;
    // The runtime's file gateway the file is read through (main thread only).
    PlatformFileSystem m_files;
    CorePlayer* m_player;
    bool m_loaded = false;
};

} // namespace tapestry
