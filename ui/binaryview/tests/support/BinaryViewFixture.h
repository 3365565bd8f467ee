// A real binary document over files on disk, shown by the real binary view in a frame.
#pragma once

#include "documents/BinaryComparisonDoc.h"
#include "ui/binaryview/BinaryComparisonView.h"
#include "ui/binaryview/BinaryPanel.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/tests/support/ViewHarness.h"

#include <string>

// A real binary document over files on disk, shown by the real binary view in a frame, with the language
// texts, the global resources and application services that answer nothing.

namespace ondrix::konfa::testing {

class BinaryViewHarness : public ViewHarness<CBinaryComparisonDoc, CBinaryComparisonView> {
public:
    // Shows the view, then compares the files (the third may be empty) at once.
    void OpenPaths(const std::u16string& first, const std::u16string& second, const std::u16string& third,
                   int width = 1000, int height = 600) {
        ShowView(width, height);
        document->CompareWithOptions(first, second, third, request::Synchronous, view->GetBarOptions());
        Settle();
        view->RecalcLayout();
        view->ApplyOptionsBar();
        Settle();
    }
    CBinaryPanel* Panel(int side) { return view->GetBinaryPanel(side); }
};

} // namespace ondrix::konfa::testing
