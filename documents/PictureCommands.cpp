// The undoable commands of an image comparison.
#include "documents/PictureCommands.h"

#include "documents/PictureComparisonDoc.h"
#include "documents/UpdateHints.h"
#include "engine/picture/PictureEngine.h"

namespace ondrix::konfa {

// Replaces one side's image by sharing another side's image object, and keeps the old one for
// Undo. Do and Undo both go through PlaceImage, which fits the frame number to the incoming image,
// so frame 5 becomes 2 when there are 3 frames, and then compares. The views are told afterwards.
uint64_t ClampFrameNumber(uint64_t frameNumber, uint64_t frameCount) {
    // A number equal to the count names no frame either.
    if (frameNumber < frameCount) {
        return frameNumber;
    }
    return frameCount == 0 ? 0 : frameCount - 1;
}

CCmdReplaceImage::CCmdReplaceImage(int32_t sourceSide, int32_t targetSide, CPictureComparisonDoc* document)
    : m_impl(std::make_shared<Impl>()) {
    m_impl->sourceSide = sourceSide;
    m_impl->targetSide = targetSide;
    m_impl->document = document;
}

// The range check also guards the shift; target 2 gives 4, and an invalid target gives 0.
uint32_t CCmdReplaceImage::GetAffectedSides() const {
    return m_impl->targetSide >= 0 && m_impl->targetSide <= 2 ? 1u << m_impl->targetSide : 0u;
}

void CCmdReplaceImage::PlaceImage(const std::shared_ptr<engine::IMImage>& image) {
    const auto& engine = m_impl->document->GetComparisonResult();
    auto& set = *engine->impl;
    const auto target = static_cast<size_t>(m_impl->targetSide);
    set.images[target] = image;
    set.frameNumbers[target] = ClampFrameNumber(set.frameNumbers[target], image->GetFrameCount());
    // Both pairs are compared whatever the target, since side 1 belongs to both.
    engine->Compare(0, 0, 1);
    engine->Compare(1, 1, 2);
}

void CCmdReplaceImage::Do(bool) {
    CPictureComparisonDoc* document = m_impl->document;
    if (document == nullptr || !document->GetComparisonResult() || m_impl->sourceSide < 0 ||
        m_impl->sourceSide > 2 || m_impl->targetSide < 0 || m_impl->targetSide > 2) {
        return;
    }
    auto& set = *document->GetComparisonResult()->impl;
    // Must precede PlaceImage, which overwrites this slot; a redo saves it afresh.
    m_impl->savedImage = set.images[static_cast<size_t>(m_impl->targetSide)];
    PlaceImage(set.images[static_cast<size_t>(m_impl->sourceSide)]);
    document->UpdateAllViews(nullptr, PackUpdate(RecompareMergedRecord{0}));
}

void CCmdReplaceImage::Undo() {
    CPictureComparisonDoc* document = m_impl->document;
    if (document == nullptr) {
        return;
    }
    // The saved image is null if Do returned early, and then nothing is placed.
    if (m_impl->savedImage && document->GetComparisonResult()) {
        PlaceImage(m_impl->savedImage);
    }
    document->UpdateAllViews(nullptr, PackUpdate(RecompareMergedRecord{0}));
}

} // namespace ondrix::konfa
