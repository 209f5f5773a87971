#include "runtime/foundation/platform/FileRoutines.h"

#include "runtime/foundation/containers/CodePages.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"

#include <cstring>
#include <memory>

namespace tapestry {

unsigned char* readFileContents(PlatformFileSystem& fs, const LumenFileString& path, uint32_t* length)
{
    std::unique_ptr<PlatformFile> file(fs.openForRead(path));
    int64_t size;
    if (!file || !file->getSize(&size) || size < 0 || (size >> 32) != 0)
        return nullptr;
    auto* buffer = static_cast<unsigned char*>(tbgc::sysAlloc(static_cast<size_t>(size) + 2, tbgc::kSysAllocCanFail));
    if (!buffer)
        return nullptr;
    int64_t count = 0;
    if (size && (!file->read(buffer, size, &count) || count != size)) {
        tbgc::sysFree(buffer);
        return nullptr;
    }
    buffer[size] = 0;
    buffer[size + 1] = 0;
    *length = static_cast<uint32_t>(size);
    return buffer;
}

char* readTextFile(PlatformFileSystem& fs, const LumenFileString& path, uint32_t* length)
{
    uint32_t size = 0;
    unsigned char* raw = readFileContents(fs, path, &size);
    if (!raw)
        return nullptr;
    char* text;
    ByteOrderMark mark = detectByteOrderMark(raw, size);
    if (mark == kBomUtf8)
        text = convertStringEncoding(raw + 3, size - 3, kTextUtf8);
    else if (mark == kBomUtf16BE || mark == kBomUtf16LE)
        text = convertStringEncoding(raw + 2, size - 2, mark == kBomUtf16BE ? kTextUtf16BE : kTextUtf16LE);
    else
        text = convertStringEncoding(raw, size, kLegacySystem);
    tbgc::sysFree(raw);
    if (length)
        *length = static_cast<uint32_t>(std::strlen(text));
    return text;
}

void scanConfigEntries(const char* text, size_t length, const std::function<void(const char* entry)>& entry)
{
    bool seeking = true;
    for (size_t i = 0; i < length && text[i]; ++i) {
        char c = text[i];
        if (!seeking) {
            if (c == '\r' || c == '\n')
                seeking = true;
            continue;
        }
        if (c == '#') {
            seeking = false;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            entry(text + i);
            // One entry a line: the rest of the line is its value, or ignored.
            seeking = false;
        }
    }
}

bool readConfigEntries(PlatformFileSystem& fs, const LumenFileString& path,
    const std::function<void(const char*, const char*, size_t)>& entry)
{
    uint32_t length = 0;
    char* text = readTextFile(fs, path, &length);
    if (!text)
        return false;
    scanConfigEntries(text, length, [&](const char* key) { entry(key, text, length); });
    tbgc::sysFree(text);
    return true;
}

bool readFileExactly(PlatformFileSystem& fs, const LumenFileString& path, void* buffer, uint32_t length)
{
    std::unique_ptr<PlatformFile> file(fs.openForRead(path));
    int64_t count = 0;
    return file && file->read(buffer, length, &count) && count == length;
}

int64_t writeFileBytes(
    PlatformFileSystem& fs, const LumenFileString& path, const void* data, uint32_t length, bool truncate)
{
    std::unique_ptr<ILumenFileAppendOnly> file(fs.openForAppend(path, truncate));
    return file ? file->appendIfSpace(data, length) : 0;
}

bool writeLogFile(PlatformFileSystem& fs, const char* name, const char* text, bool truncate)
{
    if (!text)
        text = "";
    if (!truncate && !*text)
        return false;
    LumenFileString path;
    fs.logDirectory(&path);
    path.appendPath(name ? name : "");
    std::unique_ptr<ILumenFileAppendOnly> file(fs.openForAppend(path, truncate));
    return file && file->appendIfSpace(text, static_cast<int64_t>(std::strlen(text))) > 0;
}

bool createParentDirectory(PlatformFileSystem& fs, const LumenFileString& path)
{
    LumenFileString parent = path;
    if (!parent.splitLastComponent(nullptr) || parent.isEmpty())
        return false;
    return fs.createDirectory(parent);
}

bool clampInt64ToInt32(int64_t value, int32_t* out)
{
    if (value < 0) {
        *out = 0;
        return true;
    }
    if (value <= INT32_MAX) {
        *out = static_cast<int32_t>(value);
        return false;
    }
    *out = INT32_MAX;
    return true;
}

bool clampUint64ToUint32(uint64_t value, uint32_t* out)
{
    uint32_t high = static_cast<uint32_t>(value >> 32);
    if (!high) {
        *out = static_cast<uint32_t>(value);
        return false;
    }
    *out = static_cast<int32_t>(high) < 0 ? 0 : UINT32_MAX;
    return true;
}

} // namespace tapestry
