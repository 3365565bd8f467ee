// Colouring a comparison's sides on the UI thread in short slices while the window stays responsive.
#pragma once

#include "engine/text/DiffTextLines.h"
#include "ui/textview/syntax/LexerCatalogue.h"
#include "ui/textview/syntax/SideDocument.h"
#include "ui/textview/syntax/Styles.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

// Colouring a comparison's sides on the UI thread in short slices while the window stays responsive:
// the lines the panels show are coloured first, then every side from its start to its end, each slice
// taking at most a few milliseconds. When the last slice has run, every side carries the styles one
// whole pass gives.

namespace ondrix::konfa {

// Runs a piece of work on the UI thread once it has no events waiting. The window layer implements it
// over the toolkit's idle events; tests run the pieces themselves.
class IIdleSliceRunner {
public:
    virtual ~IIdleSliceRunner() = default;
    virtual void RunWhenIdle(std::function<void()> slice) = 0;
};

class SyntaxColouringScheduler {
public:
    struct Options {
        // A slice stops taking further steps once it has run this long.
        std::chrono::microseconds sliceBudget{8000};
        // Lines a side is coloured on by in one step.
        uint64_t linesPerStep = 256;
    };
    // Told of lines [first, last) of a side whose styles changed, to repaint them when shown.
    using LinesColoured = std::function<void(int side, uint64_t first, uint64_t last)>;
    using Completed = std::function<void()>;

    struct Statistics {
        uint64_t slices = 0;
        std::chrono::nanoseconds longestSlice{0};
        std::chrono::nanoseconds busy{0};
    };

    SyntaxColouringScheduler(IIdleSliceRunner& runner, Options options);
    ~SyntaxColouringScheduler();
    SyntaxColouringScheduler(const SyntaxColouringScheduler&) = delete;
    SyntaxColouringScheduler& operator=(const SyntaxColouringScheduler&) = delete;

    void SetLinesColoured(LinesColoured callback) { m_linesColoured = std::move(callback); }
    void SetCompleted(Completed callback) { m_completed = std::move(callback); }

    // Starts colouring the engine's sides with the lexers their names choose, dropping any colouring
    // under way. Nothing is coloured when `enabled` is false. The engine's lines must not change while
    // colouring runs: an edit calls Start again (or Cancel).
    void Start(std::shared_ptr<engine::DiffTextLines> engine, const Styles& styles,
               const LexerCatalogue& catalogue, bool enabled);
    // The same with the names the lexers are chosen by given.
    void Start(std::shared_ptr<engine::DiffTextLines> engine, const std::array<std::u16string, 3>& names,
               const Styles& styles, const LexerCatalogue& catalogue, bool enabled);
    // Lines of one side were edited from `firstLine` on (an edit of that side alone; the lines before it
    // are as they were): that side is coloured again from there where its lexer kept its state, from its
    // start otherwise; the other sides keep their colouring. False when the colouring under way or last
    // finished is of another engine (or none): the caller starts again.
    bool ContinueAfterEdit(const std::shared_ptr<engine::DiffTextLines>& engine, int side,
                           uint64_t firstLine);
    // The engine's lines were replaced by copies without styles, their texts most likely unchanged (the
    // comparison was run again): each side takes back the styles its lexer kept where its text is
    // unchanged and is coloured on from the first line that differs. False as for ContinueAfterEdit.
    bool ContinueAfterReload(const std::shared_ptr<engine::DiffTextLines>& engine);
    // Stops colouring; lines keep the styles they have.
    void Cancel();
    // The lines a panel shows, coloured before anything else.
    void SetVisibleLines(int side, uint64_t first, uint64_t last);
    // True when no colouring is under way (finished, cancelled or never started).
    bool IsComplete() const;
    // Lines [0, n) of the side carry their final styles.
    uint64_t FinalLines(int side) const;
    const Statistics& GetStatistics() const { return m_statistics; }

private:
    struct Work;
    void Post();
    void RunSlice(Work& work);
    // One step of work; false when nothing is left.
    bool Step(Work& work);

    IIdleSliceRunner& m_runner;
    Options m_options;
    LinesColoured m_linesColoured;
    Completed m_completed;
    std::shared_ptr<Work> m_work;
    // The last colouring that ran to its end, with the lexers' state, for edits to go on from.
    std::shared_ptr<Work> m_finished;
    Statistics m_statistics;
};

} // namespace ondrix::konfa
