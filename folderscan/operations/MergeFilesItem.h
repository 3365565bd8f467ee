// The batched three-way merge of folder rows: the plan a selection makes, and the merge of one row's files.
#pragma once

#include "folderscan/operations/FileOperationItems.h"

#include <functional>
#include <vector>

// The batched three-way merge of folder rows: the middle side is the common ancestor of the outer sides
// and takes up both sides' changes. The plan copies a file one outer side added, deletes one an outer side
// deleted (only where the other kept it unchanged), merges text files changed on both sides and marks the
// rest as conflicts. A merge writes its target only when both outer files were read and no change
// conflicts; the target is then replaced whole through the model's merge writer, never written in place.

namespace ondrix::konfa {

class CBufferedFileWriter;
class CKonfaConfig;

// Writes a merged text to its target: the body writes the whole text, byte-order mark included. Throws the
// foundation's FileException, leaving the old file whole.
class IMergeTargetWriter {
public:
    virtual ~IMergeTargetWriter() = default;
    virtual void Write(const std::u16string& url, const std::function<void(CBufferedFileWriter&)>& body) = 0;
};

// Appends the plan's entries and lines for the file rows (folder rows are left out), in the order given.
// `isText` says whether a row's files compare as text (others are skipped with a warning). The model's
// standing answers replace existing files without asking and keep the progress window open at the end.
void PlanThreeWayMerge(CopyFilesModel& model, const std::vector<ResultNode*>& rows,
                       const std::function<bool(const ResultNode&)>& isText);

class MergeFilesItem : public FilesOperationItem {
public:
    MergeFilesItem(CopyFilesModel& model, VirtualFileSystemRegistry& registry, const CKonfaConfig* settings,
                   IMergeTargetWriter* writer)
        : FilesOperationItem(model, registry), m_settings(settings), m_writer(writer) {}
    void Perform(const CopyFilesPlanEntry& entry) override;

private:
    const CKonfaConfig* m_settings;
    IMergeTargetWriter* m_writer;
};

} // namespace ondrix::konfa
