// Reads: a control byte, then text or file bytes. Control bit 0 clear: the text goes through the path
// and URL conversions of File (pathFromUrl in both forms, urlFromPath in both forms and back, the
// copy-onto-ancestor test against a fixed path, normalizePath, resolvePath against a protected root,
// the url setter and getter). Bit 0 set: the bytes become a file in a temporary
// folder that a FileStream opens for reading (bit 1: little-endian) and reads with readUTF and chunked
// reads whose sizes and seeks come from the bytes themselves, until the end of the file.
// Every input ends in a value or a FileError result; never a crash, a read outside the input or a hang.
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/services/FileObject.h"
#include "runtime/services/FilePaths.h"
#include "runtime/services/FileStreamObject.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace tapestry;

struct Setup {
    Setup()
    {
        folder = std::filesystem::temp_directory_path() / ("tapestry-file-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        setDataRoot(folder.string());
    }
    ~Setup() { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
    ASyncManager registry;
    PlatformFileSystem files;
    SandboxPrivilegeHook hook { kFileSandboxRuntime };
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

void conversions(const std::string& text)
{
    Setup& s = setup();
    for (uint32_t flags : { 0u, FileStatics::kNewerFileUrlFlag }) {
        (void)[&]()->FileStatus
        {
            std::string path = TAPESTRY_TRY(FileStatics::pathFromUrl(text, flags));
            std::string url = TAPESTRY_TRY(FileStatics::urlFromPath(s.files, path, flags));
            TAPESTRY_TRY(FileStatics::pathFromUrl(url, flags));
            return {};
        }
        ();
        (void)FileStatics::urlFromPath(s.files, text, flags);
    }
    if (text.find('\0') == std::string::npos)
        (void)FileObject::destinationContainsSource(s.files, "/a/b/c", text);

    // The script half's arithmetic: normalising, resolving against protected roots, the url setter
    // and getter, relative paths.
    (void)FilePaths::normalizePath(text);
    std::vector<std::string> pieces = FilePaths::split(text, '/');
    (void)FilePaths::normalizePath("/a/b", &pieces, true);
    FileObject app, storage, target;
    FilePaths::setFileInfo(app, "/bundle/App", FileObject::kPermissionAppResource, 0);
    FilePaths::setFileInfo(storage, "/data/Local Store", FileObject::kPermissionLocalStore, 0);
    FilePaths::UrlRoots roots { &app, &storage, &s.files, FileStatics::kNewerFileUrlFlag, {}, {} };
    if (FileResult<std::unique_ptr<FileObject>> resolved = FilePaths::resolvePath(storage, &text)) {
        (void)FilePaths::url(**resolved, roots);
        (void)FilePaths::getRelativePath(storage, resolved->get(), true);
    }
    if (FilePaths::setUrl(target, text, roots))
        (void)FilePaths::url(target, roots);
}

void readAll(const FileEnvironment& env, FileObject& file, size_t size, bool little);

void streamReads(const uint8_t* data, size_t size, bool little)
{
    Setup& s = setup();
    std::string name = (s.folder / "input.bin").string();
    if (FILE* out = std::fopen(name.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, out);
        std::fclose(out);
    }
    FileObject file;
    file.setFileInfo(name, 8, 0);
    FileEnvironment env { &s.files, &s.hook, nullptr, &s.registry };
    // The stream is gone (closed and cancelled) before the registry reaps it.
    readAll(env, file, size, little);
    s.registry.reapFinished(nullptr);
}

void readAll(const FileEnvironment& env, FileObject& file, size_t size, bool little)
{
    FileStreamObject stream;
    (void)[&]()->FileStatus
    {
        TAPESTRY_TRY(stream.open(env, &file, "read"));
        if (little)
            TAPESTRY_TRY(stream.setEndian("littleEndian"));
        std::vector<unsigned char> buffer(8192);
        for (size_t turn = 0; turn < 4 * size + 8; ++turn) {
            if (TAPESTRY_TRY(stream.checkedBytesAvailable()) == 0)
                break;
            (void)stream.readUTF();
            unsigned char control = 0;
            if (TAPESTRY_TRY(stream.checkedBytesAvailable()) == 0)
                break;
            TAPESTRY_TRY(stream.read(&control, 1));
            uint32_t count = (control & 0x7f) * 70u;
            if (control & 0x80)
                TAPESTRY_TRY(stream.setPosition(static_cast<double>(count % (size + 1))));
            else
                (void)stream.read(buffer.data(), std::min<uint32_t>(count, buffer.size()));
        }
        return stream.close();
    }
    ();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    uint8_t control = data[0];
    if (control & 1)
        streamReads(data + 1, size - 1, control & 2);
    else
        conversions(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
}
