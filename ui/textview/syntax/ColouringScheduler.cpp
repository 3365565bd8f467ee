// Colouring a comparison's sides on the UI thread in short slices while the window stays responsive.
#include "ui/textview/syntax/ColouringScheduler.h"

#include "ui/textview/syntax/SyntaxColouring.h"

#include <algorithm>
#include <optional>

namespace ondrix::konfa {

struct SyntaxColouringScheduler::Work {
    std::shared_ptr<engine::DiffTextLines> engine;
    std::array<std::unique_ptr<SideDocument>, 3> documents;
    std::array<std::unique_ptr<IncrementalSideLexer>, 3> lexers;
    // Sides whose lexer is still to be made.
    std::array<std::optional<SideLexerChoice>, 3> choices;
    // Each side's lexer as chosen at the start, to begin that side again.
    std::array<std::optional<SideLexerChoice>, 3> chosen;
    // Per side: the lines shown, and the range last coloured ahead for them.
    std::array<std::pair<uint64_t, uint64_t>, 3> visible{};
    std::array<std::pair<uint64_t, uint64_t>, 3> provisional{};
    // Per side: the first line edited since the last slice; the side's document and lexer go on from it.
    std::array<std::optional<uint64_t>, 3> editedFrom;
    // Per side: the lines were replaced since the last slice.
    std::array<bool, 3> reloaded{};
    int nextSide = 0;
    bool posted = false;
};

SyntaxColouringScheduler::SyntaxColouringScheduler(IIdleSliceRunner& runner, Options options)
    : m_runner(runner), m_options(options) {}

SyntaxColouringScheduler::~SyntaxColouringScheduler() {
    Cancel();
}

void SyntaxColouringScheduler::Start(std::shared_ptr<engine::DiffTextLines> engine, const Styles& styles,
                                     const LexerCatalogue& catalogue, bool enabled) {
    std::array<std::u16string, 3> names;
    if (engine) {
        names = SideNamesOf(*engine);
    }
    Start(std::move(engine), names, styles, catalogue, enabled);
}

void SyntaxColouringScheduler::Start(std::shared_ptr<engine::DiffTextLines> engine,
                                     const std::array<std::u16string, 3>& names, const Styles& styles,
                                     const LexerCatalogue& catalogue, bool enabled) {
    Cancel();
    if (!engine || !enabled) {
        return;
    }
    auto work = std::make_shared<Work>();
    work->engine = std::move(engine);
    bool any = false;
    for (int side = 0; side < 3; ++side) {
        SideLexerChoice choice = ChooseSideLexer(styles, catalogue, names, side);
        if (!choice.record) {
            continue;
        }
        // An empty side gets its lexer once an edit gives it lines.
        work->chosen[static_cast<size_t>(side)] = choice;
        if (work->engine->lines[static_cast<size_t>(side)].Empty()) {
            continue;
        }
        // The side's document and lexer are made by the first slice that needs them: for millions of
        // lines that takes a while, and the caller is the UI thread.
        work->choices[static_cast<size_t>(side)] = std::move(choice);
        any = true;
    }
    if (!any) {
        return;
    }
    m_work = std::move(work);
    Post();
}

void SyntaxColouringScheduler::Cancel() {
    // A slice already handed to the runner finds its work gone and does nothing.
    m_work.reset();
    m_finished.reset();
}

bool SyntaxColouringScheduler::ContinueAfterEdit(const std::shared_ptr<engine::DiffTextLines>& engine,
                                                 int side, uint64_t firstLine) {
    std::shared_ptr<Work> work = m_work ? m_work : m_finished;
    if (!work || !engine || work->engine != engine || side < 0 || side > 2) {
        return false;
    }
    const size_t s = static_cast<size_t>(side);
    if (!work->chosen[s]) {
        // No lexer colours this side.
        return true;
    }
    if (work->lexers[s]) {
        work->editedFrom[s] = std::min(work->editedFrom[s].value_or(firstLine), firstLine);
    } else if (!work->choices[s] && !engine->lines[s].Empty()) {
        // The side had no lines, or its lexer went: it is coloured from its start.
        work->choices[s] = work->chosen[s];
    }
    work->provisional[s] = {};
    m_finished.reset();
    m_work = std::move(work);
    Post();
    return true;
}

bool SyntaxColouringScheduler::IsComplete() const {
    return !m_work;
}

bool SyntaxColouringScheduler::ContinueAfterReload(const std::shared_ptr<engine::DiffTextLines>& engine) {
    std::shared_ptr<Work> work = m_work ? m_work : m_finished;
    if (!work || !engine || work->engine != engine) {
        return false;
    }
    for (size_t s = 0; s < 3; ++s) {
        if (!work->chosen[s]) {
            continue;
        }
        if (work->lexers[s]) {
            work->reloaded[s] = true;
        } else if (!work->choices[s] && !engine->lines[s].Empty()) {
            work->choices[s] = work->chosen[s];
        }
        work->provisional[s] = {};
    }
    m_finished.reset();
    m_work = std::move(work);
    Post();
    return true;
}

uint64_t SyntaxColouringScheduler::FinalLines(int side) const {
    if (!m_work || !m_work->lexers[static_cast<size_t>(side)] ||
        m_work->reloaded[static_cast<size_t>(side)]) {
        return m_work ? 0 : UINT64_MAX;
    }
    const uint64_t final = m_work->lexers[static_cast<size_t>(side)]->FinalLines();
    return std::min(final, m_work->editedFrom[static_cast<size_t>(side)].value_or(final));
}

void SyntaxColouringScheduler::SetVisibleLines(int side, uint64_t first, uint64_t last) {
    if (!m_work || side < 0 || side > 2) {
        return;
    }
    m_work->visible[static_cast<size_t>(side)] = {first, std::max(first, last)};
    Post();
}

void SyntaxColouringScheduler::Post() {
    if (!m_work || m_work->posted) {
        return;
    }
    m_work->posted = true;
    std::weak_ptr<Work> weak = m_work;
    m_runner.RunWhenIdle([this, weak] {
        if (auto work = weak.lock()) {
            work->posted = false;
            RunSlice(*work);
        }
    });
}

bool SyntaxColouringScheduler::Step(Work& work) {
    auto make = [&work](size_t side) {
        work.documents[side] = std::make_unique<SideDocument>(*work.engine, static_cast<int>(side));
        work.lexers[side] = MakeIncrementalSideLexer(*work.choices[side], *work.documents[side]);
        work.choices[side].reset();
    };
    // Shown lines that the whole pass has not reached are coloured ahead first; a side's document and
    // lexer are made by the first step that needs them, as for millions of lines that takes a while.
    for (size_t side = 0; side < 3; ++side) {
        if (work.visible[side].first == work.visible[side].second) {
            continue;
        }
        if (work.choices[side]) {
            make(side);
            return true;
        }
        IncrementalSideLexer* lexer = work.lexers[side].get();
        if (!lexer) {
            continue;
        }
        auto [first, last] = work.visible[side];
        last = std::min(last, lexer->LineCount());
        first = std::max(first, lexer->FinalLines());
        if (first < last && work.provisional[side] != std::make_pair(first, last)) {
            work.documents[side]->Forget();
            lexer->ColourProvisionally(first, last);
            work.provisional[side] = {first, last};
            if (m_linesColoured) {
                m_linesColoured(static_cast<int>(side), first, last);
            }
            return true;
        }
    }
    for (size_t side = 0; side < 3; ++side) {
        if (work.choices[side]) {
            make(side);
            return true;
        }
    }
    for (int tried = 0; tried < 3; ++tried) {
        const size_t side = static_cast<size_t>(work.nextSide);
        work.nextSide = (work.nextSide + 1) % 3;
        IncrementalSideLexer* lexer = work.lexers[side].get();
        if (!lexer || lexer->FinalLines() >= lexer->LineCount()) {
            continue;
        }
        const uint64_t before = lexer->FinalLines();
        work.documents[side]->Forget();
        lexer->ColourNext(m_options.linesPerStep);
        const uint64_t after = lexer->FinalLines();
        if (m_linesColoured && after > before) {
            m_linesColoured(static_cast<int>(side), before, after);
        }
        return true;
    }
    return false;
}

void SyntaxColouringScheduler::RunSlice(Work& work) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // Replaced lines take back the styles their lexers kept, where their text is unchanged.
    for (size_t side = 0; side < 3; ++side) {
        if (!work.reloaded[side]) {
            continue;
        }
        work.reloaded[side] = false;
        if (work.documents[side] && work.lexers[side]) {
            work.documents[side]->MeasureFrom(0);
            if (work.lexers[side]->Reload()) {
                continue;
            }
        }
        work.lexers[side].reset();
        work.documents[side].reset();
        work.editedFrom[side].reset();
        if (!work.engine->lines[side].Empty()) {
            work.choices[side] = work.chosen[side];
        }
    }
    // Edited sides go on from their first edited line where their lexers kept their state there.
    for (size_t side = 0; side < 3; ++side) {
        if (!work.editedFrom[side]) {
            continue;
        }
        const uint64_t line = *work.editedFrom[side];
        work.editedFrom[side].reset();
        if (work.documents[side] && work.lexers[side]) {
            work.documents[side]->MeasureFrom(line);
            if (work.lexers[side]->RestartAt(line)) {
                continue;
            }
        }
        work.lexers[side].reset();
        work.documents[side].reset();
        if (!work.engine->lines[side].Empty()) {
            work.choices[side] = work.chosen[side];
        }
    }
    // Lines added or taken out since the last slice (an edit whose owner did not start colouring again)
    // leave the side's document pointing past its lines: that side begins again.
    for (size_t side = 0; side < 3; ++side) {
        if (work.documents[side] && work.documents[side]->LineCount() != work.engine->lines[side].Size()) {
            work.lexers[side].reset();
            work.documents[side].reset();
            work.provisional[side] = {};
            if (!work.engine->lines[side].Empty()) {
                work.choices[side] = work.chosen[side];
            }
        }
    }
    // Every slice takes one step at least, however small its budget.
    bool more = true;
    do {
        more = Step(work);
    } while (more && Clock::now() - start < m_options.sliceBudget);
    const auto spent = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    ++m_statistics.slices;
    m_statistics.busy += spent;
    m_statistics.longestSlice = std::max(m_statistics.longestSlice, spent);
    if (more) {
        Post();
        return;
    }
    m_finished = std::move(m_work);
    if (m_completed) {
        m_completed();
    }
}

} // namespace ondrix::konfa
