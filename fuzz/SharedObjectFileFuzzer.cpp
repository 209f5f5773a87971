// Reads: a local shared object's file. The bytes go through the file reader (the first record's
// header, magic, version, name and data part), the path-record reader, and the hash-folder walk:
// they become a file of the hashed folder of an over-long path, which path resolution enumerates,
// walks record by record and compares with the expected relative path, and which an object then
// loads (its data part read as raw bytes). A byte of the input picks the file's name in the folder.
// Every input ends in a file that is taken or left; never a crash, a read outside the input or a
// hang.
#include "runtime/services/SharedObjectStorage.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace tapestry;

class RawObject final : public SharedObjectImpl {
public:
    bool writeData(SharedObjectBytes& out) override
    {
        out.insert(out.end(), data.begin(), data.end());
        return !data.empty();
    }
    void readData(const uint8_t* bytes, size_t length) override { data.assign(bytes, bytes + length); }
    void resetData() override { data.clear(); }
    SharedObjectBytes data;
};

struct Setup {
    Setup()
    {
        folder = std::filesystem::temp_directory_path() / ("tapestry-sol-fuzz-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        storage = std::make_unique<SharedObjectStorage>(folder.string(), [](uint8_t* bytes, size_t count) {
            for (size_t i = 0; i < count; ++i)
                bytes[i] = static_cast<uint8_t>(i);
            return true;
        });
        // A URL path long enough that the file lives under a hashed name.
        url = "http://h";
        for (int32_t i = 0; i < 12; ++i)
            url += "/" + std::string(20, 'p');
        url += "/m.swf";
        SharedObjectOrigin origin;
        origin.url = url;
        SharedObjectPaths paths;
        storage->resolvePaths(origin, nullptr, "x", true, false, paths);
        hashFolder = std::filesystem::path(paths.root1File).parent_path();
    }
    ~Setup() { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    std::unique_ptr<SharedObjectStorage> storage;
    std::string url;
    std::filesystem::path hashFolder;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    SharedObjectFileImage image;
    if (readSharedObjectFile(data, size, image) && (image.dataEnd > size || image.dataStart > image.dataEnd))
        __builtin_trap();
    std::string record;
    readSharedObjectPathRecord(data, size, record);

    std::filesystem::remove_all(setup.hashFolder);
    std::filesystem::create_directories(setup.hashFolder);
    static const char* const names[] = { "00000001.sol", "0000000A.SOL", "FFFFFFFF.sol", "x.sol", "1.txt" };
    const char* name = names[size ? data[size - 1] % 5 : 0];
    {
        std::ofstream out(setup.hashFolder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    SharedObjectOrigin origin;
    origin.url = setup.url;
    RawObject object;
    object.name = "x";
    object.flags = SharedObjectImpl::kLocalFile | SharedObjectImpl::kLocal;
    if (setup.storage->resolvePaths(origin, nullptr, "x", true, false, object.paths)) {
        object.load();
        bool empty = true;
        object.fileImage(empty);
    }
    return 0;
}
