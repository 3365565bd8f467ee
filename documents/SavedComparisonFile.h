// Saved comparison files (".cmp7", also ".Comparison7").
#pragma once

#include <cstdint>
#include <string>

// Saved comparison files (".cmp7", also ".Comparison7"): a byte-stream archive holding one comparison
// document's type name and state, written beside its target and put in place whole.

namespace ondrix::konfa {

class CDocumentBase;
class CDocTemplateList;
class IComparisonFrame;
class IUserQuestions;
class IApplicationShell;

inline constexpr uint32_t kSavedComparisonFlag = 2;

// Whether the path names a saved comparison by its ending (any letter case).
bool IsSavedComparisonPath(const std::u16string& path);

// Writes the document to the path; a failure is shown to the user and leaves an existing file as it was.
// True when the file was written.
bool SaveComparisonFile(CDocumentBase& document, const std::u16string& path);

// Opens a saved comparison: finds the template by the stored type name, creates the document in the
// frame and loads its state. Null when the file holds no saved comparison or names no known kind; a file
// that cannot be read is shown to the user and leaves no document open.
CDocumentBase* OpenSavedComparison(const std::u16string& path, const CDocTemplateList& templates,
                                   IComparisonFrame& frame, IUserQuestions* questions,
                                   IApplicationShell* shell);

} // namespace ondrix::konfa
