// What the dialogs ask of the application.
#pragma once

#include <wx/iconbndl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the dialogs ask of the application: its help, the prompt of the message box showing now, its icon and
// its overview page. The application installs its own; until then a quiet stand-in records what was asked.

namespace ondrix::konfa {

class IDialogServices {
public:
    virtual ~IDialogServices() = default;
    // Opens the help topic with the id (0x10000 + command, 0x20000 + dialog, 0x30000 + message).
    virtual void ShowHelpTopicById(uint32_t topicId) = 0;
    // The message id of the prompt whose message box is up, 0 when none is.
    virtual uint32_t GetPromptHelpId() const = 0;
    virtual void SetPromptHelpId(uint32_t messageId) = 0;
    // The program's icon in the sizes it has; empty when there is none.
    virtual wxIconBundle GetApplicationIcon() const = 0;
    // Opens the page of overviews and tutorials.
    virtual void ShowOverview() = 0;
};

// Records every topic and overview asked for; tests read them, and a program without help loses nothing.
class CRecordingDialogServices : public IDialogServices {
public:
    void ShowHelpTopicById(uint32_t topicId) override { topics.push_back(topicId); }
    uint32_t GetPromptHelpId() const override { return promptHelpId; }
    void SetPromptHelpId(uint32_t messageId) override { promptHelpId = messageId; }
    wxIconBundle GetApplicationIcon() const override { return icon; }
    void ShowOverview() override { ++overviews; }

    std::vector<uint32_t> topics;
    uint32_t promptHelpId = 0;
    wxIconBundle icon;
    int overviews = 0;
};

// A program installed without its documentation: every Help button, F1 and the overview page tell the user
// so through the given function.
class CHelpNotInstalledDialogServices : public CRecordingDialogServices {
public:
    explicit CHelpNotInstalledDialogServices(std::function<void(const std::u16string&)> tell)
        : m_tell(std::move(tell)) {}
    void ShowHelpTopicById(uint32_t topicId) override;
    void ShowOverview() override;

private:
    std::function<void(const std::u16string&)> m_tell;
};

// The installed services; a recording stand-in when none is installed.
IDialogServices& GetDialogServices();
void SetDialogServices(std::shared_ptr<IDialogServices> services);

} // namespace ondrix::konfa
