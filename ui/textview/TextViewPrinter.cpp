// What the printer of a text comparison asks of the text view.
#include "ui/textview/TextViewPrinter.h"

#include "documents/FileComparisonDoc.h"
#include "ui/textview/FileComparisonView.h"

namespace ondrix::konfa {

namespace {

// Answers the printer's questions about a text comparison by passing each one to the view at the
// moment it is asked, so nothing about the comparison is kept here.
std::u16string Basename(const std::u16string& path) {
    size_t slash = path.find_last_of(u"/\\");
    // Whichever separator comes last counts: "a/b\c.txt" gives "c.txt". A path without one comes
    // back whole, and a path that ends in one gives an empty name.
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Only a reference is stored, so the view must outlive the printer.
CTextViewPrinter::CTextViewPrinter(CFileComparisonView& view, std::shared_ptr<const CKonfaConfig> config)
    : CFilePrinter(std::move(config)), m_view(view) {}

const engine::DiffTextLines* CTextViewPrinter::GetComparisonResult() const {
    return m_view.GetResult();
}

// A view without a document yields empty text.
std::u16string CTextViewPrinter::GetSummaryText() const {
    CFileComparisonDoc* document = m_view.GetFileDocument();
    return document != nullptr ? document->GetSummaryText() : std::u16string();
}

std::u16string CTextViewPrinter::GetSidePath(int side) const {
    return m_view.GetSideFullPath(side);
}

std::u16string CTextViewPrinter::GetSideBasename(int side) const {
    return Basename(m_view.GetSideFullPath(side));
}

std::u16string CTextViewPrinter::GetSideTitle(int side) const {
    return m_view.GetSideTitle(side);
}

bool CTextViewPrinter::IsThreeWayComparison() const {
    return m_view.IsThreeWayComparison();
}

const std::array<Colour, 256>* CTextViewPrinter::GetSyntaxColours(int side) const {
    return m_view.GetSyntaxColours(side);
}

} // namespace ondrix::konfa
