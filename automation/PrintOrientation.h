// Printing from a client with the page orientation it asks for.
#pragma once

// A client's Print asks for an orientation: the program's printer takes it for the print, and, when no
// printer dialog let the user choose, goes back to the orientation it had, so that the next print from
// the windows and the orientation stored at exit are the user's own.

#include <functional>

namespace ondrix::konfa::automation {

class IAutomationHost;

// The orientations as the program's printer settings number them.
inline constexpr int kPortrait = 1;
inline constexpr int kLandscape = 2;

// Where the program's printer keeps its orientation (kPortrait or kLandscape).
class IPrinterOrientation {
public:
    virtual ~IPrinterOrientation() = default;
    virtual int GetOrientation() = 0;
    virtual void SetOrientation(int orientation) = 0;
};

// The program's own printer.
class AppPrinterOrientation final : public IPrinterOrientation {
public:
    explicit AppPrinterOrientation(IAutomationHost& host) : m_host(host) {}
    int GetOrientation() override;
    void SetOrientation(int orientation) override;

private:
    IAutomationHost& m_host;
};

// Sets the wanted orientation when the printer has another, prints, and puts the old one back when the
// print showed no dialog; the print's own answer.
inline bool PrintInOrientation(IPrinterOrientation& printer, int wanted, bool showDialog,
                               const std::function<bool()>& print) {
    const int old = printer.GetOrientation();
    const bool changed = old != wanted;
    if (changed)
        printer.SetOrientation(wanted);
    const bool printed = print();
    if (changed && !showDialog)
        printer.SetOrientation(old);
    return printed;
}

} // namespace ondrix::konfa::automation
