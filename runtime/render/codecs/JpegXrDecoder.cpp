/*
 * Gates a JxrImage on its header: readHeader drops the earlier result before it asks for the size,
 * and decode refuses until that has succeeded.
 */
#include "runtime/render/codecs/JpegXrDecoder.h"

#include "runtime/render/codecs/JpegXrHelperCall.h"

namespace tapestry {

JpegXrHelperSettings JpegXrDecoder::helperSettings() { return JpegXrHelperCall::settings(); }

void JpegXrDecoder::setHelperSettings(const JpegXrHelperSettings& settings) { JpegXrHelperCall::setSettings(settings); }

JpegXrDecoder::JpegXrDecoder(const uint8_t* data, uint32_t length, PixelStore* target, const DecodeLimits& limits)
    : m_image(data, length, target, limits)
{
}

JpegXrDecoder::~JpegXrDecoder() { close(); }

void JpegXrDecoder::close()
{
    m_image.close();
    m_headerRead = false;
    m_deferrable = false;
}

bool JpegXrDecoder::readHeader()
{
    close();
    // readSize clears the flag before it can fail, so a refused file is never deferrable.
    m_headerRead = m_image.readSize(&m_deferrable);
    return m_headerRead;
}

bool JpegXrDecoder::decode() { return m_headerRead && m_image.decode(); }

} // namespace tapestry
