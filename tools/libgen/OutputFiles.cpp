/*
 * Brings an output folder in line with one run's files while touching as little on disk as it can.
 * Each text goes through writeFileIfChanged, which compares before it writes and swaps new content
 * in by rename. The owned folders are swept for leftovers only after the last write, so an
 * exception during the writes means that nothing has been removed.
 */
#include "tools/libgen/OutputFiles.h"

#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

namespace tapestry::libgen {

namespace {

namespace fs = std::filesystem;

// Whether the file exists and holds exactly the bytes.
bool holds(const fs::path& path, std::string_view bytes)
{
    std::error_code error;
    // A missing file sets the error and counts as different; a size mismatch settles the answer
    // without reading the content.
    if (fs::file_size(path, error) != bytes.size() || error)
        return false;
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !in.bad() && text == bytes;
}

} // namespace

bool writeFileIfChanged(const fs::path& path, std::string_view bytes)
{
    if (holds(path, bytes))
        return false;
    fs::path temporary = path;
    temporary += ".tmp";
    {
        // The enclosing scope closes the stream before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush())
            throw fs::filesystem_error("cannot write", temporary, std::make_error_code(std::errc::io_error));
    }
    fs::rename(temporary, path);
    return true;
}

void writeGeneratedFiles(const fs::path& directory, const std::vector<GeneratedFile>& files,
    const std::vector<std::string>& ownFolders, const std::vector<std::string>& otherFolders)
{
    std::set<fs::path> others;
    for (const std::string& folder : otherFolders)
        others.insert(directory / fs::path(folder).lexically_normal());
    std::set<fs::path> written;
    std::set<fs::path> folders;
    for (const GeneratedFile& file : files) {
        // Normalising turns "./A/b.h" into "A/b.h", so the first component is the folder "A" and
        // not ".", which would put the whole of `directory` up for the sweep. It also lets
        // `written` match the paths the iterator yields.
        fs::path relative = fs::path(file.name).lexically_normal();
        fs::path path = directory / relative;
        fs::create_directories(path.parent_path());
        writeFileIfChanged(path, file.text);
        written.insert(path);
        if (relative.has_parent_path() && ownFolders.empty())
            folders.insert(directory / *relative.begin());
    }
    for (const std::string& folder : ownFolders)
        folders.insert(directory / fs::path(folder).lexically_normal());
    for (const fs::path& folder : folders) {
        if (!fs::is_directory(folder))
            continue;
        // Collected first and removed afterwards, because the folder should not change under a
        // running iterator.
        std::vector<fs::path> stale;
        for (auto entry = fs::recursive_directory_iterator(folder); entry != fs::recursive_directory_iterator();
             ++entry) {
            if (entry->is_directory() && others.contains(entry->path()))
                entry.disable_recursion_pending();
            else if (entry->is_regular_file() && !written.contains(entry->path()))
                stale.push_back(entry->path());
        }
        for (const fs::path& path : stale)
            fs::remove(path);
    }
}

} // namespace tapestry::libgen
