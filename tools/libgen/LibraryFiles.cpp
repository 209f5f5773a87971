#include "tools/libgen/LibraryFiles.h"

#include "tools/libgen/Parser.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tapestry::libgen {

Manifest parseManifest(const std::string& path, std::string_view text)
{
    Manifest manifest;
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::istringstream lines { std::string(text) };
    std::string line;
    uint32_t number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string directive;
        if (!(words >> directive))
            continue;
        std::vector<std::string> arguments;
        for (std::string word; words >> word;)
            arguments.push_back(word);
        SourceLocation where { path, number, 1 };
        if (directive == "library") {
            if (arguments.size() != 1)
                throw DeclarationError(where, "'library' takes exactly one name");
            if (!manifest.name.empty())
                throw DeclarationError(where, "the library is already named '" + manifest.name + "'");
            manifest.name = arguments[0];
        } else if (directive == "script") {
            if (arguments.empty())
                throw DeclarationError(where, "'script' needs at least one file");
            std::vector<std::string> files;
            for (const std::string& file : arguments)
                files.push_back((folder / file).string());
            manifest.scripts.push_back(std::move(files));
        } else if (directive == "include") {
            if (arguments.size() != 1)
                throw DeclarationError(where, "'include' takes exactly one header");
            manifest.includes.push_back(arguments[0]);
        } else if (directive == "uses") {
            if (arguments.size() != 1)
                throw DeclarationError(where, "'uses' takes exactly one manifest");
            if (!manifest.uses.empty())
                throw DeclarationError(where, "the library already uses '" + manifest.uses + "'");
            manifest.uses = (folder / arguments[0]).string();
        } else {
            throw DeclarationError(
                where, "unknown directive '" + directive + "' (expected 'library', 'script', 'include' or 'uses')");
        }
    }
    if (manifest.name.empty())
        throw DeclarationError({ path, 1, 1 }, "the manifest names no library");
    if (manifest.scripts.empty())
        throw DeclarationError({ path, 1, 1 }, "the manifest lists no script");
    return manifest;
}

std::string readTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw DeclarationError({ path, 0, 0 }, "cannot open the file");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Manifest readManifest(const std::string& path) { return parseManifest(path, readTextFile(path)); }

namespace {

std::vector<ScriptFile> readScripts(const Manifest& manifest)
{
    std::vector<ScriptFile> scripts;
    for (const std::vector<std::string>& files : manifest.scripts) {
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
    if (depth > 8)
        throw DeclarationError({ manifest.uses, 1, 1 }, "the libraries use one another in a loop");
    Manifest usedManifest = readManifest(manifest.uses);
    auto used = std::make_shared<UsedLibrary>();
    used->scripts = readScripts(usedManifest);
    used->library = buildLibrary(usedManifest.name, used->scripts, loadUsedLibrary(usedManifest, depth + 1));
    return used;
}

} // namespace

Library loadLibrary(const Manifest& manifest)
{
    std::vector<ScriptFile> scripts = readScripts(manifest);
    return buildLibrary(manifest.name, scripts, loadUsedLibrary(manifest, 0));
}

} // namespace tapestry::libgen
