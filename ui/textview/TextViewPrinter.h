// What the printer of a text comparison asks of the text view.
#pragma once

#include "ui/framework/FilePrinter.h"

#include <memory>

// What the printer of a text comparison asks of the text view: the comparison result, the sides' paths,
// names and titles, the summary of the changes and the syntax colours of the sides.

namespace ondrix::konfa {

class CFileComparisonView;

class CTextViewPrinter : public CFilePrinter {
public:
    CTextViewPrinter(CFileComparisonView& view, std::shared_ptr<const CKonfaConfig> config);

    const engine::DiffTextLines* GetComparisonResult() const override;
    std::u16string GetSummaryText() const override;
    std::u16string GetSidePath(int side) const override;
    std::u16string GetSideBasename(int side) const override;
    std::u16string GetSideTitle(int side) const override;
    bool IsThreeWayComparison() const override;
    // The colours the side's panel draws its syntax styles with.
    const std::array<Colour, 256>* GetSyntaxColours(int side) const override;

private:
    CFileComparisonView& m_view;
};

} // namespace ondrix::konfa
