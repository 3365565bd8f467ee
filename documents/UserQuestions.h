// What documents ask of the user and show to the user.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What documents ask of the user and show to the user. The windows answer with the application's own
// message box; tests answer from a script.

namespace ondrix::konfa {

enum class MessageIcon { None, Information, Warning, Error, Question };
// YesYesToAllNo: Yes, Yes to All and No, as a scan asks about a folder it cannot read.
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, YesYesToAllNo };
enum class MessageAnswer { Ok, Cancel, Yes, No, YesToAll };

class IUserQuestions {
public:
    virtual ~IUserQuestions() = default;
    virtual MessageAnswer Ask(const std::u16string& text, MessageButtons buttons, MessageIcon icon,
                              uint32_t helpId) = 0;

    // One row per side of the save-changes question: the side's URL and whether it is ticked.
    struct SaveRow {
        std::u16string url;
        bool ticked = false;
    };
    // The save-changes dialog before a comparison closes; with a merged-file target (not empty) only one
    // row can stay ticked and the target is shown. Yes saves the ticked rows, No discards, Cancel keeps
    // the window open. The rows come back as the user left them.
    virtual MessageAnswer AskSaveChanges(const std::u16string& mergedFileTarget, std::vector<SaveRow>& rows) {
        (void)mergedFileTarget;
        (void)rows;
        return MessageAnswer::Cancel;
    }
};

} // namespace ondrix::konfa
