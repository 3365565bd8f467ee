#pragma once

#include <cstdint>
#include <string>

// What documents ask of the user and show to the user. The windows answer with the application's own
// message box; tests answer from a script.

namespace ondrix::konfa {

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No };

class IUserQuestions {
public:
    virtual ~IUserQuestions() = default;
    virtual MessageAnswer Ask(const std::u16string& text, MessageButtons buttons, MessageIcon icon,
                              uint32_t helpId) = 0;
};

} // namespace ondrix::konfa
