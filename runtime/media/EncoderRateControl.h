#pragma once

#include <cstdint>

namespace tapestry {

struct H263BitStream;

// The quantiser choice of the H.263 encoder. Quality mode (no bit target) codes every picture at one
// quantiser from a 1-100 quality; bandwidth mode follows the bits spent row by row and picture by
// picture toward a per-picture target and can skip whole pictures when the budget is overdrawn.
// balance, keyQuantiser, averageQuantiser and previousWasInter carry over between pictures.
class EncoderRateControl {
public:
    explicit EncoderRateControl(const H263BitStream* writer)
        : m_writer(writer)
    {
    }

    // At the start of every picture, before anything else; targetBits 0 selects quality mode.
    void setInputs(uint32_t targetBits, int32_t macroblockCount, int32_t quality, int32_t keyFrameQuantMode);
    // Whether to drop the picture (bandwidth mode only); a skip credits the picture's target.
    bool shouldSkip();
    void pictureStart(bool inter);
    // May change the quantiser and move the mode to its DQUANT form (0 to 1, 3 to 4); four-vector
    // macroblocks (mode 2) keep theirs.
    void beforeMacroblock(int32_t* mode);
    void undoChange();
    void afterMacroblock();
    void rowEnd();
    void pictureEnd();
    void setMaxQuantiser(int32_t q);

    int32_t quantiser() const { return m_quantiser; }
    int32_t lastChange() const { return m_lastChange; }
    int32_t balance() const { return m_balance; }
    uint32_t pictureTarget() const { return m_pictureTarget; }
    int32_t keyQuantiser() const { return m_keyQuantiser; }
    int32_t averageQuantiser() const { return m_averageQuantiser; }
    int32_t rowQuantiser() const { return m_rowQuantiser; }
    int32_t maxQuantiser() const { return m_maxQuantiser; }
    void setBalance(int32_t balance) { m_balance = balance; }

private:
    bool bandwidthMode() const { return m_targetBits != 0; }
    int32_t spentBits() const;

    const H263BitStream* m_writer;
    int32_t m_balance = 0;
    int32_t m_interPicture = 0;
    int32_t m_previousWasInter = 1;
    int32_t m_quantiser = 0;
    int32_t m_lastChange = 0;
    int32_t m_firstKeyPending = 1;
    uint32_t m_targetBits = 0;
    uint32_t m_pictureTarget = 0;
    int32_t m_keyQuantiser = 0;
    int32_t m_averageQuantiser = 0;
    int32_t m_rowQuantiser = 0;
    int32_t m_macroblocksDone = 0;
    int32_t m_macroblockCount = 0;
    int32_t m_quantiserSum = 0;
    int32_t m_quality = 0;
    int32_t m_maxQuantiser = 31;
    int32_t m_keyFrameQuantMode = 0;
};

} // namespace tapestry
