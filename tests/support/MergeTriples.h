// Three-way merge cases with edits the default comparison options hide, and git merge-file's merge of them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace konfa::testing {

// Three-way merge cases whose sides change only white space, line endings or the file's last line ending
// somewhere (alone, beside real edits, on one side, on both, alike and differently), as bytes; and what
// `git merge-file -p` makes of them, the result a merge that keeps every edit of both sides must match.

struct MergeTriple {
    std::string name;
    std::string left;
    std::string base;
    std::string right;
};

// Small triples, each showing one kind of hidden edit: re-indentation against a rename, a final line
// ending added or removed, line endings changed, trailing blanks, tabs for spaces; each on one side, on
// both alike, and on both differently (conflicts for git).
std::vector<MergeTriple> SmallTriplesWithHiddenEdits();

// The real triples of tests/data/merge (three versions of source files of this project's history: a
// common base and two sides that edit it), each as committed and with generated edits of white space,
// line endings and final line endings on one side, on both alike and on both differently. Some merge
// cleanly, some conflict.
std::vector<MergeTriple> RealTriplesWithHiddenEdits();

// What `git merge-file -p` writes for the triple and how many conflicts it reports (its exit status);
// the files are written into `folder`. A git that does not run fails the test.
struct GitMerge {
    std::string text;
    int conflicts = 0;
};
GitMerge GitMergeFile(const MergeTriple& triple, const std::filesystem::path& folder);

} // namespace konfa::testing
