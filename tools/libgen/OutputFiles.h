#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tapestry::libgen {

// One generated file: its path under the output folder ("BuiltinLibraryTables.h",
// "BuiltinLibrary/Ids/Array.h") and its text.
struct GeneratedFile {
    std::string name;
    std::string text;
};

// Writes the bytes to the file unless it already holds exactly them: an unchanged file keeps its
// modification time, so that the build does not recompile what depends on it. Writes through a
// temporary file, so that an interrupted run leaves no half-written output. Returns whether it
// wrote; raises std::filesystem::filesystem_error when it cannot.
bool writeFileIfChanged(const std::filesystem::path& path, std::string_view bytes);

// Writes each file under `directory` with writeFileIfChanged, creating the folders its name holds.
// A folder below `directory` belongs to the generator: the files in it that this run did not
// generate (those of a class that is gone) are removed, so that nothing can include them. The
// folders are those of the files' first names, or `ownFolders` (names below `directory`) when the
// run writes only a part of a folder's files (one room of a library built by rooms), less the
// folders of `otherFolders`, which other runs write.
void writeGeneratedFiles(const std::filesystem::path& directory, const std::vector<GeneratedFile>& files,
    const std::vector<std::string>& ownFolders = {}, const std::vector<std::string>& otherFolders = {});

} // namespace tapestry::libgen
