/*
 * Turns a manifest's text into a Manifest, and a Manifest into a resolved Library. parseManifest
 * splits the text into directives, makes the paths openable and checks the rooms; loadLibrary then
 * parses the declaration files those paths name, loads the chain of used libraries and hands the
 * result to buildLibrary. For a single room, roomManifest cuts a parsed manifest down to that room
 * and its needs, and the result can go to loadLibrary in place of the whole. State passes through
 * arguments and return values, and a broken rule is raised as DeclarationError.
 */
#include "tools/libgen/LibraryFiles.h"

#include "tools/libgen/Parser.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace tapestry::libgen {

namespace {

namespace fs = std::filesystem;

// The folders of a library's generated files that hold no room's files.
const std::set<std::string> kReservedRoomNames { "Ids", "Slots", "Objects" };

// `number` counts from 1 and includes blank and comment lines, so that an error location matches
// what an editor shows.
struct ManifestLine {
    uint32_t number = 0;
    std::string directive;
    std::vector<std::string> arguments;
};

// The directives of a manifest's text, without comments and empty lines.
std::vector<ManifestLine> manifestLines(std::string_view text)
{
    std::vector<ManifestLine> found;
    std::istringstream lines { std::string(text) };
    std::string line;
    uint32_t number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // The cut is made at the first '#' wherever it stands, so a path in a manifest cannot
        // contain one.
        if (auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        // Extraction splits on whitespace: a path cannot contain spaces, and the '\r' that a
        // binary read leaves at the end of a CRLF line is dropped.
        std::istringstream words(line);
        ManifestLine entry { .number = number, .directive = {}, .arguments = {} };
        if (!(words >> entry.directive))
            continue;
        for (std::string word; words >> word;)
            entry.arguments.push_back(word);
        found.push_back(std::move(entry));
    }
    return found;
}

// A path of a manifest as it can be opened: relative to the manifest's folder, or to a named folder
// ("${NAME}/...").
std::string openablePath(
    const std::string& file, const fs::path& folder, const ManifestFolders& folders, const SourceLocation& where)
{
    if (!file.starts_with("${"))
        return (folder / file).string();
    size_t close = file.find('}');
    if (close == std::string::npos || close + 1 >= file.size() || file[close + 1] != '/')
        throw DeclarationError(where, "a path that names a folder is written ${NAME}/...: '" + file + "'");
    // For "${GEN}/a.mw", `close` is 5, the name is the 3 characters from index 2 ("GEN"), and the
    // rest starts at index 7 ("a.mw"). Leaving out the '/' matters: joined to a folder, a path
    // that starts with '/' would replace the folder instead of extending it.
    std::string name = file.substr(2, close - 2);
    auto given = folders.find(name);
    if (given == folders.end())
        throw DeclarationError(where, "no folder is given for '" + name + "' (libgen --folder " + name + "=DIR)");
    return (fs::path(given->second) / file.substr(close + 2)).string();
}

// The returned list has at least one file; readScripts relies on this when it takes files[0].
std::vector<std::string> scriptFiles(
    const ManifestLine& line, const fs::path& folder, const ManifestFolders& folders, const SourceLocation& where)
{
    if (line.arguments.empty())
        throw DeclarationError(where, "'script' needs at least one file");
    std::vector<std::string> files;
    for (const std::string& file : line.arguments)
        files.push_back(openablePath(file, folder, folders, where));
    return files;
}

// The scripts that a `scripts` line takes from another file, which holds `script` lines only.
void addListedScripts(Manifest& manifest, const std::string& path, const ManifestFolders& folders)
{
    // Relative paths in the list start from the list's own folder, not from that of the manifest
    // that names it.
    fs::path folder = fs::path(path).parent_path();
    for (const ManifestLine& line : manifestLines(readTextFile(path))) {
        SourceLocation where { path, line.number, 1 };
        // Refusing other directives also means a list cannot name another list, so the reading
        // goes one level deep.
        if (line.directive != "script")
            throw DeclarationError(where, "a list of scripts holds 'script' lines only");
        manifest.scripts.push_back(scriptFiles(line, folder, folders, where));
    }
}

} // namespace

Manifest parseManifest(
    const std::string& path, std::string_view text, const ManifestFolders& folders, const std::string& onlyRoom)
{
    Manifest manifest;
    fs::path folder = fs::path(path).parent_path();
    std::vector<ManifestLine> lines = manifestLines(text);
    // Reading one room's part: the lists of the rooms it does not stand on are not read (they
    // may not be written yet).
    std::set<std::string> wanted;
    if (!onlyRoom.empty()) {
        wanted.insert(onlyRoom);
        for (const ManifestLine& line : lines) {
            // This runs before the `room` lines are checked, so the size test guards the `begin()
            // + 2` below, which skips the room's name and the word "needs".
            if (line.directive == "room" && line.arguments.size() > 2 && line.arguments[0] == onlyRoom)
                wanted.insert(line.arguments.begin() + 2, line.arguments.end());
        }
    }
    // The order of lines matters: a script belongs to the latest `room` line above it, and a room
    // records as its start the number of scripts read so far.
    for (const ManifestLine& line : lines) {
        const std::vector<std::string>& arguments = line.arguments;
        SourceLocation where { path, line.number, 1 };
        if (line.directive == "library") {
            if (arguments.size() != 1)
                throw DeclarationError(where, "'library' takes exactly one name");
            if (!manifest.name.empty())
                throw DeclarationError(where, "the library is already named '" + manifest.name + "'");
            manifest.name = arguments[0];
        } else if (line.directive == "script") {
            manifest.scripts.push_back(scriptFiles(line, folder, folders, where));
        } else if (line.directive == "scripts") {
            if (arguments.size() != 1)
                throw DeclarationError(where, "'scripts' takes exactly one file");
            // A skipped list leaves its room in the manifest with fewer scripts, perhaps none, and
            // the rooms after it start at correspondingly lower indexes.
            if (!onlyRoom.empty() && (manifest.rooms.empty() || !wanted.contains(manifest.rooms.back().name)))
                continue;
            addListedScripts(manifest, openablePath(arguments[0], folder, folders, where), folders);
        } else if (line.directive == "room") {
            // A name that cppIdentifier would change is refused: "2d" would become "_2d". One
            // argument is a room without needs; exactly two means "needs" with nothing after it.
            if (arguments.empty() || cppIdentifier(arguments[0]) != arguments[0]
                || (arguments.size() > 1 && arguments[1] != "needs") || arguments.size() == 2)
                throw DeclarationError(where, "'room' takes a name, an identifier, and then 'needs <room>...'");
            if (kReservedRoomNames.contains(arguments[0]))
                throw DeclarationError(where, "'" + arguments[0] + "' names a folder of the generated files");
            // The first room has to start at script 0, since the rooms together must cover the
            // scripts without a gap.
            if (manifest.rooms.empty() && !manifest.scripts.empty())
                throw DeclarationError(where, "the scripts above the first 'room' line are in no room");
            for (const RoomInfo& room : manifest.rooms) {
                if (room.name == arguments[0])
                    throw DeclarationError(where, "room '" + room.name + "' is named twice");
            }
            // With the name alone, min gives 1, which is end(), so the list is empty rather than
            // starting past the end.
            std::vector<std::string> needs(arguments.begin() + std::min<size_t>(2, arguments.size()), arguments.end());
            manifest.rooms.push_back({ .name = arguments[0],
                .firstScript = static_cast<uint32_t>(manifest.scripts.size()),
                .scriptCount = 0,
                .needs = std::move(needs) });
        } else if (line.directive == "include") {
            if (arguments.size() != 1)
                throw DeclarationError(where, "'include' takes exactly one header");
            manifest.includes.push_back(arguments[0]);
        } else if (line.directive == "uses") {
            if (arguments.size() != 1)
                throw DeclarationError(where, "'uses' takes exactly one manifest");
            if (!manifest.uses.empty())
                throw DeclarationError(where, "the library already uses '" + manifest.uses + "'");
            manifest.uses = openablePath(arguments[0], folder, folders, where);
        } else {
            throw DeclarationError(where,
                "unknown directive '" + line.directive
                    + "' (expected 'library', 'script', 'scripts', 'room', 'include' or 'uses')");
        }
    }
    if (manifest.name.empty())
        throw DeclarationError({ path, 1, 1 }, "the manifest names no library");
    if (manifest.scripts.empty())
        throw DeclarationError({ path, 1, 1 }, "the manifest lists no script");
    // Counts can be set once the scripts are all read: a room ends where the next begins, and the
    // last at the end of the list. Rooms starting at 0, 2 and 2 among 5 scripts get counts 2, 0
    // and 3.
    for (size_t r = 0; r < manifest.rooms.size(); ++r) {
        uint32_t end = r + 1 < manifest.rooms.size() ? manifest.rooms[r + 1].firstScript
                                                     : static_cast<uint32_t>(manifest.scripts.size());
        manifest.rooms[r].scriptCount = end - manifest.rooms[r].firstScript;
        for (const std::string& needed : manifest.rooms[r].needs) {
            auto room = std::find_if(manifest.rooms.begin(), manifest.rooms.end(),
                [&](const RoomInfo& other) { return other.name == needed; });
            if (room == manifest.rooms.end() || needed == manifest.rooms[r].name)
                throw DeclarationError({ path, 1, 1 },
                    "room '" + manifest.rooms[r].name + "' needs '" + needed + "', which is not another room");
        }
    }
    if (!onlyRoom.empty() && std::none_of(manifest.rooms.begin(), manifest.rooms.end(), [&](const RoomInfo& r) {
            return r.name == onlyRoom;
        }))
        throw DeclarationError({ path, 1, 1 }, "library '" + manifest.name + "' has no room '" + onlyRoom + "'");
    return manifest;
}

std::string readTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw DeclarationError({ path, 0, 0 }, "cannot open the file");
    // For an empty file the insertion sets the fail state of `text`, but str() still returns an
    // empty string, so this is no error.
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Manifest readManifest(const std::string& path, const ManifestFolders& folders, const std::string& onlyRoom)
{
    return parseManifest(path, readTextFile(path), folders, onlyRoom);
}

namespace {

std::vector<ScriptFile> readScripts(const Manifest& manifest)
{
    std::vector<ScriptFile> scripts;
    for (const std::vector<std::string>& files : manifest.scripts) {
        // The first file's ScriptFile becomes the script, and the definitions of the others are
        // appended in file order, which matters because method ids follow written order. One file
        // with a pending initialiser makes the whole script's pending.
        ScriptFile script = parseScript(files[0], readTextFile(files[0]));
        for (size_t i = 1; i < files.size(); ++i) {
            ScriptFile part = parseScript(files[i], readTextFile(files[i]));
            script.initialiserPending = script.initialiserPending || part.initialiserPending;
            for (Definition& definition : part.definitions)
                script.definitions.push_back(std::move(definition));
        }
        scripts.push_back(std::move(script));
    }
    return scripts;
}

std::shared_ptr<const UsedLibrary> loadUsedLibrary(const Manifest& manifest, int depth)
{
    if (manifest.uses.empty())
        return nullptr;
    // A loop is found by depth, not by comparing paths. loadLibrary starts at 0, so a chain of
    // nine used libraries loads and a tenth is refused.
    if (depth > 8)
        throw DeclarationError({ manifest.uses, 1, 1 }, "the libraries use one another in a loop");
    Manifest usedManifest = readManifest(manifest.uses);
    auto used = std::make_shared<UsedLibrary>();
    used->scripts = readScripts(usedManifest);
    // The innermost library is resolved first, because buildLibrary needs the used one complete
    // before it can bind names to it.
    used->library = buildLibrary(usedManifest.name, used->scripts, loadUsedLibrary(usedManifest, depth + 1));
    return used;
}

} // namespace

Library loadLibrary(const Manifest& manifest)
{
    std::vector<ScriptFile> scripts = readScripts(manifest);
    return buildLibrary(manifest.name, scripts, loadUsedLibrary(manifest, 0), manifest.rooms);
}

// With rooms base (2 scripts), ui (1) and game (3, needs base), the part for game holds base's
// scripts at 0 and 1 and game's from 2 to 4. The name, includes and `uses` are kept by the copy.
// Needs are followed one step: what a needed room itself needs is not added.
Manifest roomManifest(const Manifest& manifest, const std::string& room)
{
    auto find = [&](const std::string& name) {
        auto found = std::find_if(
            manifest.rooms.begin(), manifest.rooms.end(), [&](const RoomInfo& r) { return r.name == name; });
        if (found == manifest.rooms.end())
            throw DeclarationError({}, "library '" + manifest.name + "' has no room '" + name + "'");
        return found;
    };
    auto own = find(room);
    Manifest part = manifest;
    part.scripts.clear();
    part.rooms.clear();
    auto take = [&](const RoomInfo& r) {
        // Start indexes are renumbered for the shortened list, so the room must be added before
        // its scripts are.
        part.rooms.push_back({ .name = r.name,
            .firstScript = static_cast<uint32_t>(part.scripts.size()),
            .scriptCount = r.scriptCount,
            .needs = {} });
        for (uint32_t s = r.firstScript; s < r.firstScript + r.scriptCount; ++s)
            part.scripts.push_back(manifest.scripts[s]);
    };
    // Walking the manifest's rooms rather than `needs` keeps the needed rooms in script order and
    // takes a room once even if it is listed twice.
    for (const RoomInfo& r : manifest.rooms) {
        if (std::find(own->needs.begin(), own->needs.end(), r.name) != own->needs.end())
            take(r);
    }
    // The room goes last, so that its own last script, if it has one, is the entry script of the
    // part.
    take(*own);
    if (part.scripts.empty())
        throw DeclarationError({}, "room '" + room + "' has no scripts");
    return part;
}

} // namespace tapestry::libgen
