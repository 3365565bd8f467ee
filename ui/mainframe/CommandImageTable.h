// The program's table of command pictures and of the commands a toolbar may hold.
#pragma once

#include "ui/framework/ToolBars.h"

#include <mutex>
#include <string>
#include <vector>

// The program's table of command pictures: for each command with a picture of its own the picture's index in
// the command image lists, whether the user may put it on a toolbar, and its display name, which comes
// from the command's text in the language table (the text after its first line break, or the whole text).

namespace ondrix::konfa {

class CCommandImageTable : public ICommandImages {
public:
    struct Record {
        int id;
        // The picture's name among the command images.
        const char* picture;
        bool customisable;
    };

    CCommandImageTable();

    int GetCommandImageIndex(int commandId) const override;
    std::vector<Command> GetCustomisableCommands() const override;

    // The command's name as a list shows it: its text in the language table, else its symbol.
    static std::u16string DisplayName(int commandId);
    static const std::vector<Record>& Records();

private:
    std::vector<int> m_imageIndexes; // one per record
    mutable std::once_flag m_namesLoaded;
    mutable std::vector<std::u16string> m_names;
};

} // namespace ondrix::konfa
