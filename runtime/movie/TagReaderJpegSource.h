#pragma once

#include "runtime/movie/TagReader.h"
#include "runtime/render/codecs/JpegSource.h"

namespace tapestry {

// A tag reader as the JPEG decode driver reads through it: the driver moves the reader itself.
class TagReaderJpegSource final : public JpegSource {
public:
    explicit TagReaderJpegSource(TagReader& reader)
        : m_reader(reader)
    {
    }

    int32_t readBytes(void* destination, int32_t count) override { return m_reader.readBytes(destination, count); }
    int32_t position() const override { return m_reader.position(); }
    void setPosition(int32_t position) override { m_reader.setPosition(position); }
    int32_t end() const override { return m_reader.end(); }
    bool overrun() const override { return m_reader.overrun(); }

private:
    TagReader& m_reader;
};

} // namespace tapestry
