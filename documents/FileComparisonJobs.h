// Comparisons of two or three files as jobs.
#pragma once

#include "documents/DiskStamp.h"
#include "documents/JobController.h"
#include "engine/binary/BinaryEngine.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/FileType.h"
#include "foundation/WhimperNotification.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Comparisons of two or three files as jobs: the request and result record, and the text, picture and
// binary job bodies, run on a worker thread through the controller (the text job also synchronously on
// the UI thread).

namespace ondrix::konfa {

class CKonfaConfig;
class IUiMailbox;
namespace engine {
class DiffTextLines;
class PictureEngine;
} // namespace engine

// Request flags of a file comparison.
namespace request {
inline constexpr uint32_t CloseOnFatalErrors = 0x1;
inline constexpr uint32_t CloseWithoutChanges = 0x2;
inline constexpr uint32_t Synchronous = 0x4;
inline constexpr uint32_t RefreshAfterStart = 0x8;
inline constexpr uint32_t Recompare = 0x10;
inline constexpr uint32_t Fresh = 0x20;
inline constexpr uint32_t ReloadSide0 = 0x40;
inline constexpr uint32_t LoadedSavedComparison = 0x800;
} // namespace request

enum class ComparisonKind : uint32_t { Text = 0, Image = 1, Binary = 2 };

// The notification bar: warnings the user can dismiss. Posted from workers through the mailbox, never
// sent and waited for.
class INotificationBar {
public:
    virtual ~INotificationBar() = default;
    virtual void Notify(const WhimperNotification& notification) = 0;
};

// The warning that XML files are compared with whitespace ignored (the bar's own texts and key). Its
// context keeps the user's do-not-show-again choice in the settings the shell passes.
WhimperNotification MakeReformatWarning(CKonfaConfig* settings);

class FileDiffInfo : public DiffInfo {
public:
    using Encoding = std::shared_ptr<CharacterEncoding>;

    // A text or image request.
    FileDiffInfo(std::array<std::u16string, 3> paths, std::array<Encoding, 3> encodings, ComparisonKind kind,
                 uint32_t flags);
    // A binary request.
    FileDiffInfo(std::array<std::u16string, 3> paths, std::array<Encoding, 3> encodings,
                 const engine::BinaryOptions& options, uint32_t flags);
    // A binary request reusing an engine.
    FileDiffInfo(std::shared_ptr<engine::BinaryEngine> engine, std::array<std::u16string, 3> paths,
                 std::array<Encoding, 3> encodings, uint32_t flags, const engine::BinaryOptions& options);
    // A text request reusing an engine.
    FileDiffInfo(std::shared_ptr<engine::DiffTextLines> engine, std::array<std::u16string, 3> paths,
                 std::array<Encoding, 3> encodings, uint32_t flags);
    // The empty text comparison of a new document.
    FileDiffInfo(std::shared_ptr<engine::DiffTextLines> engine, std::array<std::u16string, 3> paths);
    // A re-comparison of the engine's loaded lines.
    FileDiffInfo(std::shared_ptr<engine::DiffTextLines> engine, uint32_t optionFlags, uint32_t updatePayload);

    uint32_t flags = 0;
    ComparisonKind kind = ComparisonKind::Text;
    std::array<std::u16string, 3> paths;
    std::array<Encoding, 3> encodings;
    uint32_t recompareOptionFlags = 0;
    uint32_t updatePayload = 0;
    std::shared_ptr<engine::DiffTextLines> textResult;
    std::shared_ptr<engine::PictureEngine> imageResult;
    std::shared_ptr<engine::BinaryEngine> binaryResult;
    engine::BinaryOptions binaryOptions;
    // The text job's sides as they were on disk when it read them (unknown for sides it did not read).
    std::array<DiskStamp, 3> stamps{};

    // What the job reads of the application, taken on the UI thread when the request is made so that the
    // worker never reads tables the UI thread may change meanwhile.
    std::shared_ptr<const CKonfaConfig> settings;
    std::vector<FileType> fileTypes;
    // Where the reformat warning goes (both may be null: no warning).
    IUiMailbox* mailbox = nullptr;
    INotificationBar* notificationBar = nullptr;
    // The live settings the warning's do-not-show-again choice goes into; only touched on the UI thread.
    CKonfaConfig* uiSettings = nullptr;
};

// The kind of the file type that fits the job's paths (0 when none does): 3 XML, 4 "*.ptp", 5 "*.hex".
int GetJobComparisonType(const FileDiffInfo& job);

// The text job. Asynchronous runs report their completion through the controller's procedure wrapper.
void RunTextComparisonJob(const std::shared_ptr<ComparisonInfo>& record,
                          const std::shared_ptr<FileDiffInfo>& job);

// The picture job: compares the loaded images again when the request carries an engine, else loads the
// three images by URL into a new engine and compares them.
void RunImageComparisonJob(const std::shared_ptr<ComparisonInfo>& record,
                           const std::shared_ptr<FileDiffInfo>& job);

// The binary job: runs the request's engine again (re-comparison or fresh request), reloads the sides
// whose URL changed or that the request forces, or loads every side into a new engine.
void RunBinaryComparisonJob(const std::shared_ptr<ComparisonInfo>& record,
                            const std::shared_ptr<FileDiffInfo>& job);

// A new binary engine in its initial state, with the default options.
std::shared_ptr<engine::BinaryEngine> MakeBinaryEngine();

// The procedure given to StartJob for file comparisons.
void RunJobThread(const std::shared_ptr<ComparisonInfo>& record);

// The kinds the text job gives extra option flags.
inline constexpr int kXmlFileKind = 3;
inline constexpr int kPtpFileKind = 4;
inline constexpr int kHexFileKind = 5;

} // namespace ondrix::konfa
