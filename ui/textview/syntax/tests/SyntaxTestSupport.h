// Helpers for syntax tests: texts split into lines and a slice runner the test pumps.
#pragma once

// Shared by the colouring tests: sides loaded from UTF-8 texts, the styles of a side read back per
// position, and an idle-slice runner that the test pumps itself.

#include "engine/text/DiffTextLines.h"
#include "platform/Utf.h"
#include "ui/textview/syntax/ColouringScheduler.h"
#include "ui/textview/syntax/SideDocument.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace syntax_test {

using namespace ondrix::konfa;

// Splits a text into lines, each keeping its CR LF, CR or LF ending.
inline void LoadSide(engine::DiffTextLines& engine, int side, const std::string& utf8) {
    engine::LineChunkList& list = engine.lines[static_cast<size_t>(side)];
    list.Clear();
    const std::u16string wide = ondrix::platform::Utf8ToUtf16(utf8);
    size_t start = 0;
    while (start < wide.size()) {
        size_t cut = wide.find_first_of(u"\r\n", start);
        if (cut == std::u16string::npos) {
            list.EmplaceBack(wide.substr(start), 0u);
            break;
        }
        const unsigned ending = wide[cut] == u'\r' && cut + 1 < wide.size() && wide[cut + 1] == u'\n' ? 2 : 1;
        list.EmplaceBack(wide.substr(start, cut - start + ending), ending);
        start = cut + ending;
    }
}

inline std::shared_ptr<engine::DiffTextLines>
EngineOf(const std::string& side0, const std::string& side1 = {}, const std::string& side2 = {}) {
    auto engine = std::make_shared<engine::DiffTextLines>(0);
    LoadSide(*engine, 0, side0);
    LoadSide(*engine, 1, side1);
    LoadSide(*engine, 2, side2);
    return engine;
}

// One style byte per position of the side (line endings one position each).
inline std::vector<uint8_t> SideStyles(engine::DiffTextLines& engine, int side) {
    SideDocument document(engine, side);
    std::vector<uint8_t> styles(document.Length());
    for (uint64_t p = 0; p < styles.size(); ++p) {
        styles[p] = document.StyleAt(p);
    }
    return styles;
}

// The style of the first position at which `needle` occurs in the side's text (line endings read as LF).
inline int StyleOfText(engine::DiffTextLines& engine, int side, const std::string& needle,
                       size_t occurrence = 0) {
    SideDocument document(engine, side);
    std::string text;
    document.AppendBytes(0, document.Length(), text);
    size_t at = text.find(needle);
    for (size_t i = 0; i < occurrence && at != std::string::npos; ++i) {
        at = text.find(needle, at + 1);
    }
    if (at == std::string::npos) {
        return -1;
    }
    return document.StyleAt(at);
}

// Slices wait here until the test runs them.
class QueuedSliceRunner : public IIdleSliceRunner {
public:
    void RunWhenIdle(std::function<void()> slice) override { m_slices.push_back(std::move(slice)); }
    // Runs one waiting slice; false when none was waiting.
    bool RunOne() {
        if (m_slices.empty()) {
            return false;
        }
        auto slice = std::move(m_slices.front());
        m_slices.pop_front();
        slice();
        return true;
    }
    size_t RunAll() {
        size_t count = 0;
        while (RunOne()) {
            ++count;
        }
        return count;
    }
    size_t Waiting() const { return m_slices.size(); }

private:
    std::deque<std::function<void()>> m_slices;
};

} // namespace syntax_test
