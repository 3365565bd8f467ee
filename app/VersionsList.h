// The earlier versions of one location as the versions dialog lists them.
#pragma once

#include "documents/JobController.h"

#include <memory>
#include <string>
#include <vector>

// The earlier versions of one location as the versions dialog lists them: one group per file system that
// knows versions of it, each row a revision with its number, date, name and comment, fetched by a job.

namespace ondrix::konfa {

struct RevisionGroup;

struct VersionsListRow {
    std::u16string number;
    std::u16string date; // local date and time, empty when the revision has none
    std::u16string name;
    std::u16string comment;
    std::u16string url;
    bool current = false; // the version the window compares now
};

struct VersionsListGroup {
    std::u16string heading;
    std::vector<VersionsListRow> rows;
};

// The job's description: the location in, its versions out.
class VersionsDiffInfo : public DiffInfo {
public:
    explicit VersionsDiffInfo(std::u16string location) : location(std::move(location)) {}
    const std::u16string location;
    std::vector<VersionsListGroup> versions;
};

// The rows of the file systems' revision groups: revisions without their number, dates or address are left
// out, and a group left without rows goes; a group without a heading is "<Missing VFS Description>".
std::vector<VersionsListGroup> BuildVersionsList(const std::vector<RevisionGroup>& groups,
                                                 const std::u16string& location);

// The job body: asks the file systems for the versions of the description's location (a failure leaves the
// list empty).
void RunVersionsJob(const std::shared_ptr<ComparisonInfo>& info);

} // namespace ondrix::konfa
