// The document of an image comparison.
#include "documents/PictureComparisonDoc.h"

#include "documents/JobController.h"
#include "documents/PictureCommands.h"
#include "engine/picture/PictureEngine.h"
#include "foundation/EncodingLists.h"
#include "foundation/Exceptions.h"
#include "foundation/FileSystemItemInfo.h"
#include "foundation/VirtualFileSystem.h"

namespace ondrix::konfa {

namespace {

// Runs image comparisons and holds the result that the side operations work on. A start builds a
// job and either runs it at once or hands it to the job service. OnComparisonComplete then turns
// the finished job into a result code, and either closes the document or installs the result.
// Operations on sides do nothing until a result is installed.
constexpr int kThirdFileMissing = 13;

// A pair without results counts as identical, so fatal errors must be looked at before this answer
// is relied on, as OnComparisonComplete does.
bool PairIdentical(const engine::PictureEngine& engine, int pair) {
    const auto& results = engine.impl->results[static_cast<size_t>(pair)];
    return !results || results->differingPixels == 0;
}

} // namespace

// Pair 1 is sides 1 and 2, which matters only when there is a third file.
bool AreImagesIdentical(const engine::PictureEngine& engine, bool threeWay) {
    return PairIdentical(engine, 0) && (!threeWay || PairIdentical(engine, 1));
}

CPictureComparisonDoc::CPictureComparisonDoc(const DocumentServices& services)
    : CFileComparisonDocBase(services) {}

CPictureComparisonDoc::~CPictureComparisonDoc() = default;

engine::DiffEngineBase* CPictureComparisonDoc::GetResultBase() {
    return m_result.get();
}

void CPictureComparisonDoc::StartComparison(const std::u16string& url0,
                                            std::shared_ptr<CharacterEncoding> encoding0,
                                            const std::u16string& url1,
                                            std::shared_ptr<CharacterEncoding> encoding1,
                                            const std::u16string& url2,
                                            std::shared_ptr<CharacterEncoding> encoding2, uint32_t flags) {
    ResetForNewComparison();
    // Every start reads all files again: the images of an earlier result are never reused.
    auto job =
        std::make_shared<FileDiffInfo>(std::array<std::u16string, 3>{url0, url1, url2},
                                       std::array<FileDiffInfo::Encoding, 3>{
                                           std::move(encoding0), std::move(encoding1), std::move(encoding2)},
                                       ComparisonKind::Image, flags | request::Fresh);
    FillRequest(*job);
    // The first function runs the job to its end and completes it here; the second starts it
    // through the job service, if there is one. Both capture locals by reference, so they are
    // valid only during this call.
    RunStartedComparison(
        flags, !url2.empty(),
        [&] {
            auto record = std::make_shared<ComparisonInfo>(-1, this, job);
            RunImageComparisonJob(record, job);
            OnComparisonComplete(job);
        },
        [&] {
            if (m_services.jobs) {
                AddRunningJob(m_services.jobs->StartJob(this, RunJobThread, job));
            }
        });
}

void CPictureComparisonDoc::OnComparisonComplete(const std::shared_ptr<FileDiffInfo>& job) {
    // A run that ended without a result (cancelled while running at once) keeps what is shown.
    if (!job || !job->imageResult) {
        return;
    }
    std::shared_ptr<engine::PictureEngine> result = job->imageResult;
    result->advisor = nullptr;
    const bool threeWay = !job->paths[2].empty();
    const bool failed = result->HasFatalErrors();
    const bool identical = AreImagesIdentical(*result, threeWay);
    // Failure wins over identity, because a failed run may lack pair results and so look
    // identical: 2 failed, 0 identical, 1 different.
    const int resultCode = failed ? 2 : identical ? 0 : 1;
    int errorCode = result->GetMissingFileStatus();
    // With two files the third is absent by design, so that status is no error.
    if (!threeWay && errorCode == kThirdFileMissing) {
        errorCode = 0;
    }
    m_lastResultCode = resultCode;
    // Code 0 or 2 closes the document if its flag is set; code 1 never does. This path returns
    // before m_result is replaced, though m_lastResultCode is already the new one.
    if ((!failed && identical && (job->flags & request::CloseWithoutChanges)) ||
        (failed && (job->flags & request::CloseOnFatalErrors))) {
        CloseOnComparisonResult(errorCode, resultCode == 1);
        return;
    }
    // The result and m_threeWay change together, since GetMissingFileStatus reads both, and they
    // are in place before the announcement.
    m_result = std::move(result);
    m_threeWay = threeWay;
    AnnounceComparisonResult(*job, errorCode, resultCode == 1);
}

int CPictureComparisonDoc::GetMissingFileStatus() {
    if (!m_result) {
        return 0;
    }
    const int status = m_result->GetMissingFileStatus();
    // The condition covers both tests: only a two-way comparison turns the third file's status
    // into 0.
    return !m_threeWay && status == kThirdFileMissing ? 0 : status;
}

void CPictureComparisonDoc::RefreshSideInfo(int side, const std::u16string& url) {
    // Binding a file that is not there fails: its record is not taken.
    ReadSideInfoIntoResult(side, url, true);
}

// Each image takes its frame number along. The pairs are compared in the new order, and then the
// engine and the document swap their own side data, so that all three agree on which side is
// which.
void CPictureComparisonDoc::ExchangeSides(int a, int b) {
    if (!m_result || !InRange(a) || !InRange(b) || a == b) {
        return;
    }
    auto& set = *m_result->impl;
    std::swap(set.images[static_cast<size_t>(a)], set.images[static_cast<size_t>(b)]);
    std::swap(set.frameNumbers[static_cast<size_t>(a)], set.frameNumbers[static_cast<size_t>(b)]);
    m_result->Compare(0, 0, 1);
    m_result->Compare(1, 1, 2);
    m_result->SwapSides(a, b);
    SwapSides(a, b);
}

void CPictureComparisonDoc::ReplaceImage(int sourceSide, int targetSide) {
    // Checked before the command is made, so that a call with nothing to do adds no undo step. The
    // command repeats the checks on the result and the range when it runs, as a redo may meet
    // another result.
    if (!m_result || !InRange(sourceSide) || !InRange(targetSide) || sourceSide == targetSide) {
        return;
    }
    m_commandManager.Execute(std::make_unique<CCmdReplaceImage>(sourceSide, targetSide, this));
}

// Nothing is reloaded, whatever the side or encoding: the reference is released and the answer is
// false.
bool CPictureComparisonDoc::ReloadWithEncoding(int, std::shared_ptr<CharacterEncoding> encoding) {
    encoding.reset();
    return false;
}

// False without a result, and also when the side has any recorded error.
bool CPictureComparisonDoc::IsSideLoaded(int side) {
    return m_result && m_result->GetErrors(side).empty();
}

} // namespace ondrix::konfa
