// A client's Print: the page orientation it asks for holds for the print, and the printer keeps its own
// afterwards unless a printer dialog let the user choose.

#include "automation/PrintOrientation.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ondrix::konfa;
using namespace ondrix::konfa::automation;

namespace {

class RecordingPrinter : public IPrinterOrientation {
public:
    explicit RecordingPrinter(int orientation) : current(orientation) {}
    int GetOrientation() override { return current; }
    void SetOrientation(int orientation) override {
        current = orientation;
        ++sets;
    }
    int current;
    int sets = 0;
};

TEST(PrintOrientation, TheAskedOrientationHoldsForThePrintAndTheOldOneComesBackWithoutADialog) {
    const struct {
        const char* what;
        int before, wanted;
        bool dialog;
        int chosenInDialog; // 0: the user keeps what the dialog shows
        bool printed;
        int during, after, sets;
    } cases[] = {
        {"portrait asked landscape", kPortrait, kLandscape, false, 0, true, kLandscape, kPortrait, 2},
        {"landscape asked portrait", kLandscape, kPortrait, false, 0, true, kPortrait, kLandscape, 2},
        {"already as asked", kLandscape, kLandscape, false, 0, true, kLandscape, kLandscape, 0},
        {"a failed print", kPortrait, kLandscape, false, 0, false, kLandscape, kPortrait, 2},
        {"the dialog kept", kPortrait, kLandscape, true, 0, true, kLandscape, kLandscape, 1},
        {"the dialog's choice", kPortrait, kLandscape, true, kPortrait, true, kLandscape, kPortrait, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingPrinter printer(c.before);
        int during = 0;
        const bool printed = PrintInOrientation(printer, c.wanted, c.dialog, [&] {
            during = printer.GetOrientation();
            if (c.chosenInDialog != 0)
                printer.SetOrientation(c.chosenInDialog);
            return c.printed;
        });
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(during, c.during);
        EXPECT_EQ(printer.current, c.after);
        EXPECT_EQ(printer.sets, c.sets);
    }
}

} // namespace
