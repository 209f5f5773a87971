#include "runtime/services/FileStreamObject.h"

#include "runtime/foundation/containers/LumenFileString.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/services/FileObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tapestry {

namespace {

constexpr int32_t kStreamInvalidParam = 2004;
constexpr int32_t kOutOfRange = 2006;
constexpr int32_t kStreamNullArgument = 2007;
constexpr int32_t kNotAccepted = 2008;
constexpr int32_t kStreamNotOpen = 2029;
constexpr int32_t kEndOfFile = 2030;
constexpr int32_t kStreamInvalidCall = 2037;

[[noreturn]] void throwEof() { throw FileError(FileError::EndOfFile, kEndOfFile); }

// A script Number as a stream offset: negative and NaN refused, +Infinity and 2^64 on unlimited.
uint64_t toOffset(double value)
{
    if (std::isnan(value) || value < 0)
        throw FileError(FileError::Range, kOutOfRange);
    if (value >= 18446744073709551616.0)
        return ~uint64_t(0);
    return static_cast<uint64_t>(std::floor(value));
}

} // namespace

uint32_t fileModeFlags(const char* mode)
{
    if (!mode || std::strcmp(mode, "read") == 0)
        return kModeRead;
    if (std::strcmp(mode, "write") == 0)
        return kModeWrite | kModeCreate | kModeTruncate;
    if (std::strcmp(mode, "update") == 0)
        return kModeRead | kModeWrite | kModeCreate;
    if (std::strcmp(mode, "append") == 0)
        return kModeWrite | kModeCreate | kModeAppend;
    throw FileError(FileError::Argument, kStreamInvalidParam);
}

// ---- the synchronous stream ----

class SyncFlushMessage final : public NetworkASyncMessageImpl {
public:
    void run(NetworkASync* target) override
    {
        auto* stream = static_cast<SyncFileStream*>(target);
        stream->m_flushPending = false;
        // A failure here has no caller to report to: the bytes stay buffered for the next call.
        try {
            stream->flush();
        } catch (const FileError&) {
        }
    }
};

SyncFileStream::SyncFileStream(ASyncPlayer* player, ASyncManager* registry, uint32_t modeFlags)
    : FileStreamImpl(player, registry, modeFlags)
{
}

SyncFileStream::~SyncFileStream() = default;

bool SyncFileStream::open(PlatformFileSystem& files, const std::string& path, int32_t* error)
{
    LumenFileString name(path);
    if (m_modeFlags & kModeWrite) {
        LumenFileString parent = name;
        if (parent.splitLastComponent(nullptr) && !parent.isEmpty())
            files.createDirectory(parent);
    }
    m_file.reset(files.openFile(name, m_modeFlags));
    if (!m_file) {
        *error = files.lastError() ? files.lastError() : kFileErrorIO;
        return false;
    }
    refreshSize();
    if (m_modeFlags & kModeAppend) {
        int64_t end = 0;
        m_file->seek(0, kSeekFromEnd, &end);
        m_position = static_cast<uint64_t>(end);
    }
    return true;
}

void SyncFileStream::refreshSize()
{
    int64_t size = 0;
    if (m_file && m_file->getSize(&size))
        m_size = static_cast<uint64_t>(size);
}

void SyncFileStream::throwFileError()
{
    int32_t id = m_file && m_file->lastError() ? m_file->lastError() : kFileErrorIO;
    throw FileError(FileError::IO, id);
}

uint32_t SyncFileStream::bytesAvailable()
{
    if (m_position >= m_size)
        refreshSize();
    if (m_position >= m_size)
        return 0;
    uint64_t left = m_size - m_position;
    return left > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(left);
}

void SyncFileStream::read(void* buffer, uint32_t count)
{
    if (bytesAvailable() < count)
        throwEof();
    auto* out = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        if (m_dirty)
            flush();
        if (m_cursor >= m_end) {
            int64_t got = 0, at = 0;
            if (count > kWindow) {
                if (!m_file->seek(static_cast<int64_t>(m_position), kSeekFromStart, &at)
                    || !m_file->read(out, count, &got) || got <= 0)
                    throwEof();
                m_end = m_cursor = 0;
                m_position += static_cast<uint64_t>(got);
                out += got;
                count -= static_cast<uint32_t>(got);
                continue;
            }
            uint32_t span = kWindow - static_cast<uint32_t>(m_position % kWindow);
            if (!m_file->seek(static_cast<int64_t>(m_position), kSeekFromStart, &at)
                || !m_file->read(m_buffer, span, &got) || got <= 0)
                throwEof();
            m_windowStart = m_position;
            m_cursor = 0;
            m_end = static_cast<uint32_t>(got);
        }
        uint32_t take = std::min(count, m_end - m_cursor);
        std::memcpy(out, m_buffer + m_cursor, take);
        m_cursor += take;
        m_position += take;
        out += take;
        count -= take;
    }
}

void SyncFileStream::write(const void* data, uint32_t count)
{
    const auto* in = static_cast<const unsigned char*>(data);
    if (count > kWindow) {
        flush();
        int64_t at = 0;
        bool append = m_modeFlags & kModeAppend;
        if (!append && !m_file->seek(static_cast<int64_t>(m_position), kSeekFromStart, &at))
            throwFileError();
        // An append goes to the end as the file now stands.
        bool ok = append ? m_file->append(in, count) : m_file->write(in, count);
        int64_t after = 0;
        m_file->getPosition(&after);
        m_position = static_cast<uint64_t>(after);
        m_size = std::max(m_size, m_position);
        m_end = m_cursor = 0;
        if (!ok)
            throwFileError();
        return;
    }
    while (count > 0) {
        if (!m_dirty) {
            // A clean window restarts at the position.
            m_windowStart = m_position;
            m_cursor = 0;
            m_end = kWindow - static_cast<uint32_t>(m_position % kWindow);
        }
        uint32_t take = std::min(count, m_end - m_cursor);
        std::memcpy(m_buffer + m_cursor, in, take);
        m_cursor += take;
        m_position += take;
        m_size = std::max(m_size, m_position);
        m_dirty = true;
        in += take;
        count -= take;
        if (m_cursor == m_end)
            flush();
    }
    if (m_dirty && !m_flushPending) {
        m_flushPending = true;
        postMessage(new SyncFlushMessage());
    }
}

void SyncFileStream::flush()
{
    if (!m_dirty || !m_file)
        return;
    uint32_t buffered = m_cursor;
    int64_t at = 0;
    bool append = m_modeFlags & kModeAppend;
    if (!append && !m_file->seek(static_cast<int64_t>(m_windowStart), kSeekFromStart, &at))
        throwFileError();
    // The window now holds what the file holds.
    m_dirty = false;
    m_end = m_cursor;
    // An append goes to the end as the file now stands.
    bool ok = append ? m_file->append(m_buffer, buffered) : m_file->write(m_buffer, buffered);
    if (append) {
        int64_t end = 0;
        m_file->getPosition(&end);
        m_position = static_cast<uint64_t>(end);
        m_windowStart = m_position - buffered;
    }
    if (!ok) {
        m_position -= buffered;
        m_end = m_cursor = 0;
        throwFileError();
    }
    m_file->flush();
    m_size = std::max(m_size, m_position);
}

void SyncFileStream::setPosition(uint64_t position)
{
    if (m_modeFlags & kModeAppend)
        throw FileError(FileError::IllegalOperation, kStreamInvalidCall);
    flush();
    if (position >= m_windowStart && position < m_windowStart + m_end) {
        m_cursor = static_cast<uint32_t>(position - m_windowStart);
        m_position = position;
        return;
    }
    m_end = m_cursor = 0;
    m_position = position;
    int64_t at = 0;
    // Offsets beyond what the file can address leave the stream at an end where nothing is read.
    if (position <= static_cast<uint64_t>(INT64_MAX)
        && !m_file->seek(static_cast<int64_t>(position), kSeekFromStart, &at))
        throwFileError();
    refreshSize();
}

void SyncFileStream::truncate()
{
    flush();
    int64_t at = 0;
    if (!m_file->seek(static_cast<int64_t>(std::min<uint64_t>(m_position, INT64_MAX)), kSeekFromStart, &at)
        || !m_file->truncate())
        throwFileError();
    m_end = m_cursor = 0;
    refreshSize();
}

void SyncFileStream::close()
{
    if (m_closed)
        return;
    try {
        flush();
    } catch (const FileError&) {
        m_file.reset();
        m_closed = true;
        m_modeFlags = 0;
        throw;
    }
    m_file.reset();
    m_modeFlags = 0;
    m_closed = true;
}

// ---- the script object's native side ----

FileStreamObject::FileStreamObject() = default;

FileStreamObject::~FileStreamObject() { release(); }

void FileStreamObject::release()
{
    if (!m_impl)
        return;
    FileStreamImpl* impl = m_impl;
    m_impl = nullptr;
    try {
        impl->close();
    } catch (const FileError&) {
    }
    // Cancelled and idle: the registry reaps it (its flush message, if queued, is dropped).
    impl->cancel();
}

void FileStreamObject::open(const FileEnvironment& env, FileObject* file, const char* mode)
{
    if (!file)
        throw FileError(FileError::Argument, kStreamNullArgument, "file");
    if (!file->hasPath())
        throw FileError(FileError::IllegalOperation, kStreamInvalidCall);
    uint32_t flags = fileModeFlags(mode);
    checkPrivilege(*env.privileges, "file");
    if (flags & kModeRead)
        file->readCheck(*env.privileges);
    if (flags & kModeWrite)
        file->writeCheck(*env.privileges);
    release();
    bool preventBackup = file->preventBackup(env);
    auto* stream = new SyncFileStream(env.player, env.registry, flags);
    int32_t error = 0;
    if (!stream->open(*env.files, file->nativePath(), &error)) {
        stream->cancel();
        throw FileError(FileError::IO, error);
    }
    m_impl = stream;
    if (preventBackup)
        env.files->setExcludedFromBackup(LumenFileString(file->nativePath()), true);
}

int32_t FileStreamObject::openForRead(const FileObject& file, PlatformFileSystem& files)
{
    SandboxPrivilegeHook runtime(kFileSandboxRuntime);
    FileEnvironment env { &files, &runtime, nullptr, nullptr };
    try {
        open(env, const_cast<FileObject*>(&file), "read");
    } catch (const FileError& error) {
        return error.id();
    }
    return 0;
}

void FileStreamObject::close()
{
    if (m_impl)
        m_impl->close();
}

FileStreamImpl* FileStreamObject::openCheck()
{
    if (!m_impl || m_impl->isClosed())
        throw FileError(FileError::IO, kStreamNotOpen);
    return m_impl;
}

FileStreamImpl* FileStreamObject::readCheck()
{
    FileStreamImpl* impl = openCheck();
    if (!(impl->modeFlags() & kModeRead))
        throw FileError(FileError::IO, kStreamNotOpen);
    return impl;
}

FileStreamImpl* FileStreamObject::writeCheck()
{
    FileStreamImpl* impl = openCheck();
    if (!(impl->modeFlags() & kModeWrite))
        throw FileError(FileError::IO, kStreamNotOpen);
    return impl;
}

double FileStreamObject::position() { return static_cast<double>(openCheck()->getPosition()); }

void FileStreamObject::setPosition(double position)
{
    uint64_t offset = toOffset(position);
    openCheck()->setPosition(offset);
}

double FileStreamObject::readAhead() const
{
    return m_readAhead == kUnlimited ? INFINITY : static_cast<double>(m_readAhead);
}

void FileStreamObject::setReadAhead(double value)
{
    m_readAhead = toOffset(value);
    if (m_impl)
        m_impl->setReadAhead(m_readAhead);
}

void FileStreamObject::setEndian(const char* endian)
{
    if (!endian)
        throw FileError(FileError::Argument, kStreamNullArgument, "endian");
    if (std::strcmp(endian, "bigEndian") == 0)
        m_littleEndian = false;
    else if (std::strcmp(endian, "littleEndian") == 0)
        m_littleEndian = true;
    else
        throw FileError(FileError::Argument, kNotAccepted, "type");
}

void FileStreamObject::setObjectEncoding(uint32_t encoding)
{
    if (encoding != 0 && encoding != 3)
        throw FileError(FileError::Argument, kNotAccepted, "objectEncoding");
    m_objectEncoding = encoding;
}

int64_t FileStreamObject::bytesAvailable() { return isOpen() ? m_impl->bytesAvailable() : 0; }

uint32_t FileStreamObject::checkedBytesAvailable() { return readCheck()->bytesAvailable(); }

int32_t FileStreamObject::readBytes(void* buffer, int32_t count)
{
    if (!isOpen() || count < 0 || !(m_impl->modeFlags() & kModeRead))
        return -1;
    uint32_t take = std::min<uint32_t>(static_cast<uint32_t>(count), m_impl->bytesAvailable());
    try {
        m_impl->read(buffer, take);
    } catch (const FileError&) {
        return -1;
    }
    return static_cast<int32_t>(take);
}

void FileStreamObject::read(void* buffer, uint32_t count) { readCheck()->read(buffer, count); }

void FileStreamObject::write(const void* data, uint32_t count) { writeCheck()->write(data, count); }

void FileStreamObject::truncate() { writeCheck()->truncate(); }

void FileStreamObject::writeUTF(const std::string& text)
{
    FileStreamImpl* impl = writeCheck();
    if (text.size() > 65535)
        throw FileError(FileError::Range, kOutOfRange);
    auto length = static_cast<uint16_t>(text.size());
    unsigned char prefix[2];
    prefix[m_littleEndian ? 1 : 0] = static_cast<unsigned char>(length >> 8);
    prefix[m_littleEndian ? 0 : 1] = static_cast<unsigned char>(length);
    impl->write(prefix, 2);
    if (!text.empty())
        impl->write(text.data(), static_cast<uint32_t>(text.size()));
}

std::string FileStreamObject::readUTF()
{
    FileStreamImpl* impl = readCheck();
    if (impl->bytesAvailable() < 2)
        throwEof();
    unsigned char prefix[2];
    impl->read(prefix, 2);
    uint32_t length = m_littleEndian ? (prefix[1] << 8 | prefix[0]) : (prefix[0] << 8 | prefix[1]);
    if (impl->bytesAvailable() < length) {
        // Nothing consumed: step back over the length.
        impl->setPosition(impl->getPosition() - 2);
        throwEof();
    }
    std::string text(length, '\0');
    if (length)
        impl->read(text.data(), length);
    return text;
}

} // namespace tapestry
