// What the automation server needs of the application that serves it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// What the automation server needs of the application that serves it: the settings, the main frames and
// comparison templates, the program's lifetime under its clients, saved comparisons and options files, and
// the printer's orientation. The program's start-up wires the application to it; the server never sees
// the application itself.

namespace ondrix::konfa {
class CKonfaConfig;
class CKonfaDocTemplate;
class CMainFrame;
class IdleHandler;
} // namespace ondrix::konfa

namespace ondrix::konfa::automation {

// What a comparison of items is shown as.
enum class ComparisonKind { Text, Binary, Image, Folder };

class IAutomationHost {
public:
    virtual ~IAutomationHost() = default;

    virtual CKonfaConfig& GetSettings() = 0;
    // The current main frame (null before there is one) and every one, the current first.
    virtual CMainFrame* GetMainFrame() = 0;
    virtual std::vector<CMainFrame*> GetMainFrames() = 0;
    // The template of the type name ("Konfa.FileComparison", …); null when there is none.
    virtual CKonfaDocTemplate* FindDocTemplateByTypeName(const std::u16string& name) = 0;
    // What the items are compared as: folders when one of them is an existing folder, else the kind of the
    // file types they match.
    virtual ComparisonKind ClassifyItems(const std::array<std::u16string, 3>& items) = 0;

    // Started for a client, the program ends with its clients until user control is given, for good.
    virtual bool IsInUserControl() = 0;
    virtual void GiveUserControl() = 0;
    // Ends the main loop; shut-down then runs the ordinary way.
    virtual void RequestEnd() = 0;
    // Idle processing and the 50 ms poll.
    virtual void AddTimerClient(IdleHandler* handler) = 0;
    virtual void RemoveTimerClient(IdleHandler* handler) = 0;

    // Opens a saved comparison file; false with a message when it could not.
    virtual bool OpenSavedFile(const std::u16string& path, std::u16string& message) = 0;
    // Saves the frame's comparisons as a workspace file; false when they could not be saved.
    virtual bool SaveComparisonWindows(CMainFrame& frame, const std::u16string& path) = 0;

    // The preferences dialog, returning once it closes.
    virtual void ShowPreferences() = 0;
    // The settings were changed in place: every window applies them and the other running instances hear
    // of it.
    virtual void ApplyChangedSettings(uint32_t changeFlags) = 0;
    // Reads an options file into the settings and applies it; throws the system's error when it cannot.
    virtual void LoadOptionsFileOrThrow(const std::u16string& path) = 0;

    // The orientation every print starts from (kPortrait or kLandscape of PrintOrientation.h).
    virtual int GetPrinterOrientation() = 0;
    virtual void SetPrinterOrientation(int orientation) = 0;
};

} // namespace ondrix::konfa::automation
