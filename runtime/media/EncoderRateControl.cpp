/*
 * Picks the quantiser for the H.263 encoder from a fixed quality or from a running bit budget. For
 * each picture the inputs come first, then the skip test and the picture start; each macroblock is
 * then wrapped by a before and an after call, each row is closed, and the picture end updates the
 * history the next picture starts from. In bandwidth mode the writer's length is read as the
 * picture's own spending, so it has to count from the picture's start.
 */
#include "runtime/media/EncoderRateControl.h"

#include "runtime/media/H263Bits.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

namespace {

int32_t limitQuantiser(int32_t q, int32_t high = 31) { return std::clamp(q, 1, std::max(high, 1)); }

// (int)(value + 0.5) limited to 1..31; a value that is not a number (no target) counts as the top.
template <typename Real> int32_t roundedQuantiser(Real value)
{
    const Real rounded = value + Real(0.5);
    if (!(rounded < Real(32)))
        return 31;
    if (rounded < Real(1))
        return 1;
    return static_cast<int32_t>(rounded);
}

} // namespace

void EncoderRateControl::setInputs(
    uint32_t targetBits, int32_t macroblockCount, int32_t quality, int32_t keyFrameQuantMode)
{
    m_targetBits = targetBits;
    m_macroblockCount = macroblockCount;
    m_quality = quality;
    m_keyFrameQuantMode = keyFrameQuantMode;
}

int32_t EncoderRateControl::spentBits() const
{
    return m_writer ? static_cast<int32_t>(m_writer->lengthOrPosition) : 0;
}

bool EncoderRateControl::shouldSkip()
{
    if (!bandwidthMode())
        return false;
    // With a target of 1000, a balance of -600 skips one picture and becomes 400, so the next one
    // is coded; -2600 skips three in a row.
    if (int64_t(m_balance) < -int64_t(m_targetBits / 2)) {
        m_balance = static_cast<int32_t>(int64_t(m_balance) + m_targetBits);
        return true;
    }
    return false;
}

void EncoderRateControl::pictureStart(bool inter)
{
    m_interPicture = inter ? 1 : 0;
    if (!bandwidthMode()) {
        const int32_t scaled = 3050 - 30 * m_quality;
        // Quality 100 gives 50 / 100 + 1 = 1, quality 50 gives 16 and quality 1 gives 31. Division
        // truncates toward zero, so without the guard a scaled value of -100 would yield 0.
        const int32_t q = scaled < -99 ? 1 : scaled / 100 + 1;
        m_quantiser = std::min(q, m_maxQuantiser);
        return;
    }
    int32_t q;
    if (inter) {
        // An overdraft shrinks the target, but never below half: with 1000 bits, a balance of -300
        // leaves 700 and -600 leaves 500.
        if (double(m_balance) < -0.5 * double(m_targetBits))
            m_pictureTarget = static_cast<uint32_t>(0.5 * double(m_targetBits));
        else
            m_pictureTarget = static_cast<uint32_t>(int64_t(m_targetBits) + m_balance);
        q = m_averageQuantiser;
    } else {
        if (m_firstKeyPending) {
            m_keyQuantiser = m_averageQuantiser = 5;
            m_firstKeyPending = 0;
        }
        q = m_keyFrameQuantMode == 1 ? m_keyQuantiser : m_averageQuantiser;
        m_pictureTarget = m_targetBits;
    }
    q = limitQuantiser(q, m_maxQuantiser);
    m_quantiser = m_rowQuantiser = q;
    m_quantiserSum = m_macroblocksDone = 0;
}

void EncoderRateControl::beforeMacroblock(int32_t* mode)
{
    if (!bandwidthMode())
        return;
    m_lastChange = 0;
    if (*mode == 2 || m_quantiser == m_rowQuantiser)
        return;
    // Moves at most 2 per macroblock, so going from 5 to a row quantiser of 10 takes three
    // eligible macroblocks: 7, 9, 10.
    const int32_t change = std::clamp(m_rowQuantiser - m_quantiser, -2, 2);
    m_quantiser += change;
    m_lastChange = change;
    *mode += 1;
}

void EncoderRateControl::undoChange()
{
    if (bandwidthMode())
        m_quantiser -= m_lastChange;
}

void EncoderRateControl::afterMacroblock()
{
    if (!bandwidthMode())
        return;
    // Counts the quantiser in force now, so an undo has to come before this call to be reflected
    // in the average.
    ++m_macroblocksDone;
    m_quantiserSum += m_quantiser;
}

void EncoderRateControl::rowEnd()
{
    if (!bandwidthMode())
        return;
    if (m_interPicture && m_macroblocksDone > 0 && m_macroblockCount > 0) {
        const float average = float(m_quantiserSum) / float(m_macroblocksDone);
        const float spent = float(spentBits());
        const float target = float(m_pictureTarget);
        const float planned = float(m_macroblocksDone) / float(m_macroblockCount) * target;
        // Overspending raises the next row's quantiser: average 10, half the macroblocks done,
        // target 10000 and 6000 bits spent against 5000 planned give 10 * 1.12 = 11.2, so 11.
        m_rowQuantiser = roundedQuantiser(average * ((spent - planned) * 1.2f / target + 1.0f));
    } else if (!m_interPicture) {
        m_rowQuantiser = m_quantiser;
    }
    m_rowQuantiser = limitQuantiser(m_rowQuantiser, m_maxQuantiser);
}

void EncoderRateControl::pictureEnd()
{
    if (!bandwidthMode()) {
        m_keyQuantiser = m_quantiser;
        m_previousWasInter = m_interPicture;
        return;
    }
    const int32_t spent = spentBits();
    m_balance = static_cast<int32_t>(int64_t(m_balance) + int64_t(m_targetBits) - spent);
    const double x = m_macroblockCount > 0 ? double(m_quantiserSum) / double(m_macroblockCount) : 0.0;
    m_keyQuantiser = m_averageQuantiser = static_cast<int32_t>(x + 0.5);
    if (m_interPicture) {
        // A key frame after inter pictures may start finer, at half their average: 10 becomes 5.
        m_keyQuantiser = std::max(1, static_cast<int32_t>(m_keyQuantiser * 0.5 + 0.5));
    } else if (!m_previousWasInter) {
        // For a key picture following another, average 8 with 15000 bits spent of 10000 gives 8 *
        // 1.6 = 12.8, so 13.
        const double over = double(int64_t(spent) - int64_t(m_pictureTarget));
        m_keyQuantiser = roundedQuantiser(x * (over * 1.2 / double(m_pictureTarget) + 1.0));
    }
    m_previousWasInter = m_interPicture;
}

void EncoderRateControl::setMaxQuantiser(int32_t q)
{
    m_maxQuantiser = q;
    if (m_quantiser > q)
        m_quantiser = q;
}

} // namespace tapestry
