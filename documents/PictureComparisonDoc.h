// The document of an image comparison.
#pragma once

#include "documents/FileComparisonDocBase.h"

#include <memory>
#include <string>

// The document of an image comparison: starts the picture job, installs the finished engine as its result
// and tells its views. It owns no pixels of its own and is never written into saved comparisons.

namespace ondrix::konfa {

namespace engine {
class PictureEngine;
}

class CPictureComparisonDoc : public CFileComparisonDocBase {
public:
    explicit CPictureComparisonDoc(const DocumentServices& services);
    ~CPictureComparisonDoc() override;

    // Image comparisons are left out of saved comparison files.
    bool CanSerializeState() override { return false; }
    // Nothing of an image comparison is ever written back: replacing an image changes what is compared,
    // not a file, so no side is offered for saving before closing.
    bool IsSideModified(int) const override { return false; }
    bool SaveChanges(CView*) override { return true; }
    // Replaces the target side's image by the source side's as one undoable step.
    void ReplaceImage(int sourceSide, int targetSide);
    using CFileComparisonDocBase::OnComparisonComplete;
    void OnComparisonComplete(const std::shared_ptr<FileDiffInfo>& job) override;
    void StartComparison(const std::u16string& url0, std::shared_ptr<CharacterEncoding> encoding0,
                         const std::u16string& url1, std::shared_ptr<CharacterEncoding> encoding1,
                         const std::u16string& url2, std::shared_ptr<CharacterEncoding> encoding2,
                         uint32_t flags) override;
    std::u16string GetSummaryText() override { return {}; }
    const std::shared_ptr<engine::PictureEngine>& GetComparisonResult() const { return m_result; }
    engine::DiffEngineBase* GetResultBase() override;
    // Reads the file information of one side again; a file that cannot be bound keeps the old record.
    void RefreshSideInfo(int side, const std::u16string& url);
    // Swaps two sides in place, without reading the files again; needs a result.
    void ExchangeSides(int a, int b);
    // Images have no character encoding: always false.
    bool ReloadWithEncoding(int side, std::shared_ptr<CharacterEncoding> encoding);
    bool IsSideLoaded(int side) override;
    // The engine's missing-file status; a comparison of two images does not count its absent third file.
    int GetMissingFileStatus() override;
    // 2 failed, 0 identical, 1 different: what the last completed comparison reported.
    int GetLastResultCode() const { return m_lastResultCode; }

private:
    std::shared_ptr<engine::PictureEngine> m_result;
    int m_lastResultCode = -1;
    bool m_threeWay = false;
};

// Whether the engine's images and pair results of a comparison of two (or three) images show no difference.
bool AreImagesIdentical(const engine::PictureEngine& engine, bool threeWay);

} // namespace ondrix::konfa
