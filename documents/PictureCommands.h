// The undoable commands of an image comparison.
#pragma once

#include "documents/KonfaCommandManager.h"

#include <cstdint>
#include <memory>
#include <string>

// The undoable commands of an image comparison: one side's image replaced by another side's, both pairs
// compared again.

namespace ondrix::konfa {

class CPictureComparisonDoc;
namespace engine {
class IMImage;
}

class CCmdReplaceImage : public CKonfaCommand {
public:
    // The document is borrowed: the command lives in its undo history. It acts on the result installed
    // when it runs.
    CCmdReplaceImage(int32_t sourceSide, int32_t targetSide, CPictureComparisonDoc* document);
    void Do(bool redo) override;
    void Undo() override;
    std::u16string GetName() const override { return u"Replace Image"; }
    std::u16string GetDescription() const override { return GetName(); }
    uint32_t GetAffectedSides() const override;

private:
    struct Impl {
        int32_t sourceSide = 0;
        int32_t targetSide = 0;
        CPictureComparisonDoc* document = nullptr;
        std::shared_ptr<engine::IMImage> savedImage;
    };
    // Puts the image on the target side, keeps its frame number within the image's frames and compares
    // both pairs again.
    void PlaceImage(const std::shared_ptr<engine::IMImage>& image);

    std::shared_ptr<Impl> m_impl;
};

// The frame number a side keeps when it takes an image of that many frames: unchanged while it names one
// of them, else the last frame (0 for an image without frames).
uint64_t ClampFrameNumber(uint64_t frameNumber, uint64_t frameCount);

} // namespace ondrix::konfa
