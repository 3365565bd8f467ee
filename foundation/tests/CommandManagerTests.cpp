// The undo and redo history: empty stacks, undo and redo in order, a new command dropping the redo steps.
#include "foundation/CommandManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using ondrix::command::CCommand;
using ondrix::command::CCommandManager;
using ondrix::command::COperation;
using ondrix::command::CScopedOperation;
using ondrix::command::ExRollbackFailed;

namespace {

using Document = std::vector<std::u16string>;

// What the commands did, in order: "do A", "redo A", "undo A", "delete A".
struct Journal {
    // Failed actions and deletions are recorded too, so a test can compare the full order of
    // events and not just the final document.
    std::vector<std::string> calls;
    // Actions that throw instead of running, e.g. "undo B"; a failing action leaves the document alone.
    std::set<std::string> failing;
    // When positive, the action that counts it down to zero fails (a one-shot fault for random runs).
    int faultCountdown = 0;
    // The number of EditCommand objects that exist now. The constructor raises it and the
    // destructor lowers it, so a leaked command, or one deleted too early, shows up as a wrong
    // count.
    int live = 0;

    // Called at the start of Do and Undo, before the document is touched, so a throw here leaves
    // the document unchanged. A name found in failing ends the test of the condition early and
    // does not use up the countdown. A countdown of 3 lets two actions pass and fails the third;
    // it is then zero and later actions run normally.
    void Enter(const std::string& action) {
        if (failing.count(action) != 0 || (faultCountdown > 0 && --faultCountdown == 0)) {
            calls.push_back("fail " + action);
            throw std::runtime_error(action);
        }
        calls.push_back(action);
    }
};

// Widens byte by byte, which is correct for the ASCII labels used here but does not decode UTF-8.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// An edit of one line of a document; each kind keeps what it needs to restore the line.
class EditCommand : public CCommand {
public:
    // Insert adds a line and needs nothing saved. Remove and Replace destroy a line and have to
    // keep the old one for Undo.
    enum class Kind { Insert, Remove, Replace };

    EditCommand(Journal& journal, Document& document, std::string label, Kind kind, std::size_t index,
                std::u16string text = {})
        : journal(journal), document(document), label(std::move(label)), kind(kind), index(index),
          text(std::move(text)) {
        ++journal.live;
    }
    // The journal is written to during destruction, so it must outlive every command, including
    // those still held by a manager.
    ~EditCommand() override {
        journal.calls.push_back("delete " + label);
        --journal.live;
    }

    void Do(bool redo) override {
        journal.Enter((redo ? "redo " : "do ") + label);
        // Insert may go one past the last line, while the other kinds need an existing one. In a
        // document of two lines Insert accepts 0 to 2, and Remove and Replace accept 0 and 1. The
        // check comes before the switch, so a refused edit changes nothing.
        if (index > document.size() || (kind != Kind::Insert && index == document.size())) {
            throw std::out_of_range("edit outside the document");
        }
        switch (kind) {
        case Kind::Insert:
            document.insert(document.begin() + index, text);
            break;
        case Kind::Remove:
            // The old line is captured on each run, redo included, before it is erased.
            saved = document[index];
            document.erase(document.begin() + index);
            break;
        case Kind::Replace:
            saved = document[index];
            document[index] = text;
            break;
        }
    }
    // There is no range check here. Undo relies on the document being exactly as Do left it, which
    // holds as long as steps are undone in reverse order. A step undone out of turn would edit the
    // wrong line or go past the end.
    void Undo() override {
        journal.Enter("undo " + label);
        switch (kind) {
        case Kind::Insert:
            document.erase(document.begin() + index);
            break;
        case Kind::Remove:
            document.insert(document.begin() + index, saved);
            break;
        case Kind::Replace:
            document[index] = saved;
            break;
        }
    }
    std::u16string GetName() const override { return Wide(label); }
    std::u16string GetDescription() const override { return u"edit " + Wide(label); }

private:
    Journal& journal;
    Document& document;
    std::string label;
    Kind kind;
    // Fixed when the command is built and never adjusted, so the command has to run against the
    // document it was built for.
    std::size_t index;
    std::u16string text;
    std::u16string saved;
};

using Kind = EditCommand::Kind;

// Gives each test an empty document, journal and manager of its own, along with helpers that build
// commands writing to them.
class CommandManagerTest : public ::testing::Test {
protected:
    // Appends a line named after the label.
    std::unique_ptr<CCommand> Append(const std::string& label) {
        // The position is read from the document now, not when the command runs. A command made
        // here should be executed before the document changes, as in manager.Execute(Append("A")).
        return std::make_unique<EditCommand>(journal, document, label, Kind::Insert, document.size(),
                                             Wide(label));
    }
    std::unique_ptr<COperation> Group(const std::string& name, const std::vector<std::string>& labels) {
        auto operation = std::make_unique<COperation>(Wide(name), u"group " + Wide(name));
        // None of the parts has run yet, so the document size alone would give them all the same
        // position. Counting up from it gives each part the line it will meet: with one line
        // present, four parts get 1, 2, 3 and 4.
        std::size_t at = document.size();
        for (const auto& label : labels) {
            operation->Add(
                std::make_unique<EditCommand>(journal, document, label, Kind::Insert, at++, Wide(label)));
        }
        return operation;
    }
    Document Lines(const std::string& labels) {
        Document lines;
        for (char c : labels) {
            lines.push_back(std::u16string(1, c));
        }
        return lines;
    }
    // The calls made since the last look.
    std::vector<std::string> TakeCalls() {
        // Swapping hands over the recorded calls and leaves the journal empty in one step. Tests
        // also call this just to drop the calls made by their setup.
        std::vector<std::string> calls;
        calls.swap(journal.calls);
        return calls;
    }
    // Counting is done by really undoing, so afterwards the undo stack is empty, the steps are on
    // the redo stack and the document is back at its start. Tests use the last effect to check the
    // document too.
    int UndoSteps() {
        int steps = 0;
        while (manager.CanUndo()) {
            manager.Undo();
            ++steps;
        }
        return steps;
    }

    // The manager is destroyed first: its commands report their deletion to the journal.
    Journal journal;
    Document document;
    CCommandManager manager;
};

using Calls = std::vector<std::string>;

TEST_F(CommandManagerTest, EmptyStacksOfferNothing) {
    // Undo and Redo with nothing to do are silent: they neither throw nor reach a command.
    manager.Undo();
    manager.Redo();
    EXPECT_FALSE(manager.CanUndo());
    EXPECT_FALSE(manager.CanRedo());
    EXPECT_EQ(manager.GetUndoName(), u"");
    EXPECT_EQ(manager.GetRedoName(), u"");
    EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(CommandManagerTest, UndoAndRedoFollowTheStacks) {
    manager.Execute(Append("A"));
    manager.Execute(Append("B"));
    EXPECT_EQ(document, Lines("AB"));
    EXPECT_EQ(manager.GetUndoName(), u"B");
    EXPECT_EQ(manager.GetRedoName(), u"");

    manager.Undo();
    EXPECT_EQ(document, Lines("A"));
    EXPECT_EQ(manager.GetUndoName(), u"A");
    EXPECT_EQ(manager.GetRedoName(), u"B");
    manager.Undo();
    EXPECT_EQ(document, Lines(""));
    EXPECT_FALSE(manager.CanUndo());
    EXPECT_EQ(manager.GetRedoName(), u"A");

    manager.Redo();
    EXPECT_EQ(document, Lines("A"));
    manager.Redo();
    EXPECT_EQ(document, Lines("AB"));
    EXPECT_FALSE(manager.CanRedo());
    // The last check separates a first run from a repeat: Execute calls Do with false, Redo calls
    // it with true.
    EXPECT_EQ(TakeCalls(), (Calls{"do A", "do B", "undo B", "undo A", "redo A", "redo B"}));
}

TEST_F(CommandManagerTest, NewCommandDeletesTheRedoSteps) {
    manager.Execute(Append("A"));
    manager.Execute(Append("B"));
    manager.Undo();
    manager.Undo();
    TakeCalls();
    manager.Execute(Append("C"));
    // The new command runs first, and only then are the redo steps deleted, so a command that
    // throws can leave them intact. B was undone before A and lies at the bottom of the redo
    // stack, and deletion goes from bottom to top.
    EXPECT_EQ(TakeCalls(), (Calls{"do C", "delete B", "delete A"}));
    EXPECT_FALSE(manager.CanRedo());
    manager.Redo();
    EXPECT_EQ(document, Lines("C"));
    EXPECT_EQ(journal.live, 1);
}

TEST_F(CommandManagerTest, CommandInsideAnOperationAlsoDeletesTheRedoSteps) {
    manager.Execute(Append("A"));
    manager.Undo();
    manager.BeginOperation(u"Group", u"");
    manager.Execute(Append("B"));
    // The redo step is gone as soon as B has run, without waiting for EndOperation. The one live
    // command is B.
    EXPECT_EQ(journal.live, 1);
    manager.EndOperation();
    EXPECT_FALSE(manager.CanRedo());
}

TEST_F(CommandManagerTest, OperationIsOneUndoStep) {
    manager.Execute(Append("A"));
    manager.BeginOperation(u"Paste", u"Paste two lines");
    manager.Execute(Append("B"));
    manager.Execute(Append("C"));
    manager.EndOperation();
    EXPECT_EQ(manager.GetUndoName(), u"Paste");
    TakeCalls();

    manager.Undo();
    EXPECT_EQ(document, Lines("A"));
    // Parts are undone last to first, because each position is valid only in the state the part
    // itself produced. Redo below runs them first to last again.
    EXPECT_EQ(TakeCalls(), (Calls{"undo C", "undo B"}));
    EXPECT_EQ(manager.GetUndoName(), u"A");
    EXPECT_EQ(manager.GetRedoName(), u"Paste");

    manager.Redo();
    EXPECT_EQ(document, Lines("ABC"));
    EXPECT_EQ(TakeCalls(), (Calls{"redo B", "redo C"}));
}

// While an operation is open, both stacks are hidden rather than emptied. The names become blank,
// and Undo and Redo do nothing. Ending the operation without a command brings back the steps that
// were there before.
TEST_F(CommandManagerTest, OpenOperationBlocksUndoAndRedo) {
    manager.Execute(Append("A"));
    manager.Execute(Append("B"));
    manager.Undo();
    TakeCalls();

    manager.BeginOperation(u"Group", u"");
    EXPECT_FALSE(manager.CanUndo());
    EXPECT_FALSE(manager.CanRedo());
    EXPECT_EQ(manager.GetUndoName(), u"");
    EXPECT_EQ(manager.GetRedoName(), u"");
    manager.Undo();
    manager.Redo();
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_EQ(document, Lines("A"));

    manager.EndOperation();
    EXPECT_EQ(manager.GetUndoName(), u"A");
    EXPECT_EQ(manager.GetRedoName(), u"B");
}

TEST_F(CommandManagerTest, EmptyOperationsLeaveTheStacksAlone) {
    manager.Execute(Append("A"));
    manager.Execute(Append("B"));
    manager.Undo();

    manager.BeginOperation(u"Empty", u"");
    manager.EndOperation();
    {
        // The inner scope is destroyed before the outer one, so the operations close in the right
        // order. Neither holds a command, and an empty inner operation does not make the outer one
        // count as filled.
        CScopedOperation outer(manager, u"Outer", u"");
        CScopedOperation inner(manager, u"Inner", u"");
    }
    EXPECT_EQ(manager.GetUndoName(), u"A");
    EXPECT_EQ(manager.GetRedoName(), u"B");
    EXPECT_EQ(UndoSteps(), 1);
    // Two commands are alive because the redo step B outlived the empty operations: beginning and
    // ending an operation deletes nothing unless a command runs in between.
    EXPECT_EQ(journal.live, 2);
}

TEST_F(CommandManagerTest, EndWithoutBeginDoesNothing) {
    manager.Execute(Append("A"));
    // An unmatched end must not leave the manager in a state where later commands are grouped. The
    // two commands still give two separate steps.
    manager.EndOperation();
    manager.Execute(Append("B"));
    EXPECT_EQ(UndoSteps(), 2);
}

// A second BeginOperation while one is open nests: the commands already run in the outer operation
// keep their place in its undo step.
TEST_F(CommandManagerTest, NestedOperationsFormOneStep) {
    manager.BeginOperation(u"Outer", u"");
    manager.Execute(Append("A"));
    manager.BeginOperation(u"Inner", u"");
    manager.Execute(Append("B"));
    manager.Execute(Append("C"));
    manager.EndOperation();
    EXPECT_FALSE(manager.CanUndo()) << "the outer operation is still open";
    manager.Execute(Append("D"));
    manager.EndOperation();
    EXPECT_EQ(manager.GetUndoName(), u"Outer");
    TakeCalls();

    manager.Undo();
    EXPECT_EQ(document, Lines(""));
    // The inner operation is undone in its place between D and A, with its own parts reversed as
    // well.
    EXPECT_EQ(TakeCalls(), (Calls{"undo D", "undo C", "undo B", "undo A"}));
    EXPECT_FALSE(manager.CanUndo());

    manager.Redo();
    EXPECT_EQ(document, Lines("ABCD"));
    EXPECT_EQ(TakeCalls(), (Calls{"redo A", "redo B", "redo C", "redo D"}));
}

// Scripts: a letter executes a command appending it, "(" begins and ")" ends an operation.
TEST_F(CommandManagerTest, ScriptsOfOperationsGiveTheirUndoSteps) {
    struct Case {
        std::string script;
        // The number of undo steps the script should leave. In "a(b)c" the group counts as one
        // step beside two single commands, giving 3. In "(a)()(b)" the empty pair adds nothing,
        // giving 2.
        int steps;
    } cases[] = {
        {"ab", 2},       {"(ab)", 1},  {"()", 0},       {"(())", 0},  {"(a(bc)d)", 1}, {"((a))", 1},
        {"((a)(b))", 1}, {"a(b)c", 3}, {"(a)()(b)", 2}, {"(()a)", 1}, {"((a)())b", 2}, {"(a(b(c)))", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // One manager serves all the scripts. Clear drops the steps left on the redo stack by the
        // previous case, but it does not touch the document, which is emptied separately.
        manager.Clear();
        document.clear();
        std::string letters;
        for (char step : c.script) {
            if (step == '(') {
                manager.BeginOperation(u"Group", u"");
            } else if (step == ')') {
                manager.EndOperation();
            } else {
                manager.Execute(Append(std::string(1, step)));
                letters += step;
            }
        }
        // This also undoes everything, which is why the document is expected to be empty on the
        // next line and the redo loop can then rebuild it.
        EXPECT_EQ(UndoSteps(), c.steps);
        EXPECT_EQ(document, Lines(""));
        while (manager.CanRedo()) {
            manager.Redo();
        }
        // The letters in script order are the expected document, whatever the brackets, since
        // grouping changes the steps and not the text.
        EXPECT_EQ(document, Lines(letters));
    }
}

TEST_F(CommandManagerTest, ScopedOperationsNest) {
    // Stands for a routine that opens its own operation without knowing whether its caller has one
    // open. Called alone it would make a step named "Paste"; here it becomes part of "Copy all".
    auto pasteTwoLines = [this] {
        CScopedOperation paste(manager, u"Paste", u"Paste lines");
        manager.Execute(Append("P"));
        manager.Execute(Append("Q"));
    };
    {
        CScopedOperation all(manager, u"Copy all", u"Copy all changes");
        manager.Execute(Append("A"));
        pasteTwoLines();
        manager.Execute(Append("B"));
    }
    EXPECT_EQ(document, Lines("APQB"));
    EXPECT_EQ(manager.GetUndoName(), u"Copy all");
    EXPECT_EQ(UndoSteps(), 1);
    EXPECT_EQ(document, Lines(""));
}

TEST_F(CommandManagerTest, ScopeEndedByAnExceptionKeepsWhatRan) {
    try {
        CScopedOperation scope(manager, u"Group", u"");
        manager.Execute(Append("A"));
        manager.Execute(Append("B"));
        throw std::runtime_error("interrupted");
    } catch (const std::runtime_error&) {
    }
    // The scope's destructor closes the operation while the exception unwinds. The two commands
    // that ran are kept as one step, not rolled back, so the user can still undo them.
    EXPECT_EQ(manager.GetUndoName(), u"Group");
    EXPECT_EQ(UndoSteps(), 1);
    EXPECT_EQ(document, Lines(""));
}

TEST_F(CommandManagerTest, CommandFailingToRunIsDeletedAndNothingElseChanges) {
    manager.Execute(Append("A"));
    manager.Execute(Append("B"));
    manager.Undo();
    journal.failing = {"do F"};
    TakeCalls();

    EXPECT_THROW(manager.Execute(Append("F")), std::runtime_error);
    // The failed command never reaches a stack. It is deleted during Execute, and the redo step B
    // survives because it would be dropped only after a successful run.
    EXPECT_EQ(TakeCalls(), (Calls{"fail do F", "delete F"}));
    EXPECT_EQ(document, Lines("A"));
    EXPECT_EQ(manager.GetUndoName(), u"A");
    EXPECT_EQ(manager.GetRedoName(), u"B");
    EXPECT_EQ(journal.live, 2);
}

TEST_F(CommandManagerTest, CommandFailingInsideAnOperationKeepsTheOthers) {
    journal.failing = {"do F"};
    manager.BeginOperation(u"Group", u"");
    manager.Execute(Append("A"));
    // The failure affects just the command that threw. The operation stays open, keeps A and
    // accepts B afterwards.
    EXPECT_THROW(manager.Execute(Append("F")), std::runtime_error);
    manager.Execute(Append("B"));
    manager.EndOperation();
    EXPECT_EQ(document, Lines("AB"));
    EXPECT_EQ(UndoSteps(), 1);
    EXPECT_EQ(document, Lines(""));
}

TEST_F(CommandManagerTest, FailedUndoOrRedoLeavesTheStepInPlace) {
    manager.Execute(Append("A"));
    manager.Execute(Append("B"));

    journal.failing = {"undo B"};
    // The step moves between the stacks only after its action succeeded. B therefore stays on the
    // undo stack and nothing appears on the redo stack.
    EXPECT_THROW(manager.Undo(), std::runtime_error);
    EXPECT_EQ(document, Lines("AB"));
    EXPECT_EQ(manager.GetUndoName(), u"B");
    EXPECT_FALSE(manager.CanRedo());

    // Assigning a new set replaces the earlier one, so "undo B" works again while "redo B" now
    // fails.
    journal.failing = {"redo B"};
    manager.Undo();
    EXPECT_EQ(document, Lines("A"));
    EXPECT_THROW(manager.Redo(), std::runtime_error);
    EXPECT_EQ(document, Lines("A"));
    EXPECT_EQ(manager.GetRedoName(), u"B");
    EXPECT_EQ(manager.GetUndoName(), u"A");

    journal.failing.clear();
    manager.Redo();
    EXPECT_EQ(document, Lines("AB"));
}

// A part of an operation failing: the parts already processed are put back, so the operation stays
// wholly done (or wholly undone) and can be tried again.
TEST_F(CommandManagerTest, FailingPartOfAnOperationIsRolledBack) {
    struct Case {
        std::string failing;
        // The exact sequence expected, roll-back included. Undo works from D down to A, so when
        // "undo C" fails only D has been undone, and D alone is redone. The part that failed is
        // not put back, since it changed nothing.
        Calls calls;
    } undoCases[] = {
        {"undo D", {"fail undo D"}},
        {"undo C", {"undo D", "fail undo C", "redo D"}},
        {"undo A", {"undo D", "undo C", "undo B", "fail undo A", "redo B", "redo C", "redo D"}},
    };
    for (const auto& c : undoCases) {
        SCOPED_TRACE(c.failing);
        manager.Clear();
        // The extra line shifts the group to positions 1 to 4, so parts put back at the wrong
        // place would show in the comparison.
        document = Lines("x");
        manager.Execute(Group("Paste", {"A", "B", "C", "D"}));
        journal.failing = {c.failing};
        TakeCalls();
        EXPECT_THROW(manager.Undo(), std::runtime_error);
        EXPECT_EQ(TakeCalls(), c.calls);
        EXPECT_EQ(document, Lines("xABCD"));
        EXPECT_EQ(manager.GetUndoName(), u"Paste");
        EXPECT_FALSE(manager.CanRedo());
        journal.failing.clear();
        // With the fault removed the same step must work at once, which shows that the failed
        // attempt left no trace in the parts.
        manager.Undo();
        EXPECT_EQ(document, Lines("x"));
    }

    Case redoCases[] = {
        {"redo A", {"fail redo A"}},
        {"redo C", {"redo A", "redo B", "fail redo C", "undo B", "undo A"}},
    };
    for (const auto& c : redoCases) {
        SCOPED_TRACE(c.failing);
        manager.Clear();
        document = Lines("x");
        manager.Execute(Group("Paste", {"A", "B", "C", "D"}));
        manager.Undo();
        journal.failing = {c.failing};
        TakeCalls();
        EXPECT_THROW(manager.Redo(), std::runtime_error);
        EXPECT_EQ(TakeCalls(), c.calls);
        EXPECT_EQ(document, Lines("x"));
        EXPECT_EQ(manager.GetRedoName(), u"Paste");
        EXPECT_FALSE(manager.CanUndo());
        journal.failing.clear();
        manager.Redo();
        EXPECT_EQ(document, Lines("xABCD"));
    }
}

TEST_F(CommandManagerTest, OperationFailingToRunIsRolledBackAndDeleted) {
    manager.Execute(Append("A"));
    manager.Execute(Append("B"));
    manager.Undo();
    journal.failing = {"do D"};
    TakeCalls();
    EXPECT_THROW(manager.Execute(Group("Paste", {"C", "D", "E"})), std::runtime_error);
    // C ran and is undone, D failed, and E was never started. All three are then deleted in the
    // order they were added. The history from before, A to undo and B to redo, is unchanged.
    EXPECT_EQ(TakeCalls(), (Calls{"do C", "fail do D", "undo C", "delete C", "delete D", "delete E"}));
    EXPECT_EQ(document, Lines("A"));
    EXPECT_EQ(manager.GetUndoName(), u"A");
    EXPECT_EQ(manager.GetRedoName(), u"B");
}

TEST_F(CommandManagerTest, FailedRollbackDiscardsTheHistory) {
    manager.Execute(Append("X"));
    manager.Execute(Group("Paste", {"A", "B", "C"}));
    manager.Execute(Append("Y"));
    // Puts Y on the redo stack, so the test can see that a failed roll-back empties both stacks.
    manager.Undo();
    // Undoing the group undoes C, fails on B, and then has to redo C, which fails too. The
    // document is left with A and B present and C gone.
    journal.failing = {"undo B", "redo C"};

    try {
        manager.Undo();
        FAIL() << "no exception";
    } catch (const ExRollbackFailed& failure) {
        // The exception carries both errors: Failure is the one that started the roll-back, and
        // RollbackFailure is the one that stopped it. They are exception pointers, so rethrowing
        // is the way to look inside.
        EXPECT_THROW(std::rethrow_exception(failure.Failure()), std::runtime_error);
        try {
            std::rethrow_exception(failure.RollbackFailure());
        } catch (const std::runtime_error& rollback) {
            EXPECT_EQ(std::string(rollback.what()), "redo C");
        }
    }
    // The document is half undone; no step of the history can be trusted on it.
    EXPECT_FALSE(manager.CanUndo());
    EXPECT_FALSE(manager.CanRedo());
    // The count covers X, the three parts of the group and Y, so the discarded steps are really
    // deleted and not merely hidden.
    EXPECT_EQ(journal.live, 0);
}

TEST_F(CommandManagerTest, FailedRollbackInsideAnOperationKeepsItOpen) {
    manager.Execute(Append("X"));
    {
        CScopedOperation group(manager, u"Group", u"");
        manager.Execute(Append("A"));
        // B runs, C fails, and undoing B fails as well, so the group can be neither completed nor
        // taken back.
        journal.failing = {"do C", "undo B"};
        EXPECT_THROW(manager.Execute(Group("Paste", {"B", "C"})), ExRollbackFailed);
        journal.failing.clear();
        // The recorded step X and the command A already held by the open operation are both
        // discarded. The operation itself stays open, so the scope's destructor still has its
        // matching end.
        EXPECT_EQ(journal.live, 0);
        EXPECT_FALSE(manager.CanUndo()) << "still grouping";
        manager.Execute(Append("D"));
    }
    EXPECT_EQ(manager.GetUndoName(), u"Group");
    TakeCalls();
    EXPECT_EQ(UndoSteps(), 1);
    // Only D ran after the history was discarded, so it is the only part left in the step.
    EXPECT_EQ(TakeCalls(), (Calls{"undo D"}));
}

TEST_F(CommandManagerTest, ClearDeletesEverythingInOrder) {
    for (const char* label : {"A", "B", "C", "D"}) {
        manager.Execute(Append(label));
    }
    manager.Undo();
    manager.Undo();
    manager.BeginOperation(u"Outer", u"");
    manager.Execute(Append("E"));
    manager.BeginOperation(u"Inner", u"");
    manager.Execute(Append("F"));
    TakeCalls();

    manager.Clear();
    // The new commands already deleted the redo steps C and D.
    EXPECT_EQ(TakeCalls(), (Calls{"delete A", "delete B", "delete E", "delete F"}));
    EXPECT_EQ(journal.live, 0);

    // Clear also closed the two open operations, so this end has nothing to close. G then becomes
    // an ordinary step that can be undone immediately.
    manager.EndOperation();
    manager.Execute(Append("G"));
    EXPECT_TRUE(manager.CanUndo()) << "idle after Clear";
}

TEST_F(CommandManagerTest, ClearDeletesRedoStepsBottomToTop) {
    for (const char* label : {"A", "B", "C", "D"}) {
        manager.Execute(Append(label));
    }
    manager.Undo();
    manager.Undo();
    TakeCalls();
    manager.Clear();
    // The undo steps go first, oldest to newest. D was undone before C and so lies at the bottom
    // of the redo stack, which puts it before C here.
    EXPECT_EQ(TakeCalls(), (Calls{"delete A", "delete B", "delete D", "delete C"}));
}

TEST_F(CommandManagerTest, DestroyedManagerDeletesItsCommands) {
    {
        CCommandManager own;
        own.Execute(Append("A"));
        own.Execute(Append("B"));
        own.Undo();
        own.BeginOperation(u"Group", u"");
        own.Execute(Append("C"));
        TakeCalls();
    }
    // B is not listed because running C had already deleted it, before the journal was emptied. C
    // belongs to an operation that was never ended, and the destructor deletes it all the same.
    EXPECT_EQ(TakeCalls(), (Calls{"delete A", "delete C"}));
    EXPECT_EQ(journal.live, 0);
}

TEST_F(CommandManagerTest, NullCommandsAreRefused) {
    manager.Execute(Append("A"));
    // The refusal happens before anything changes, so the previous step is still the one offered
    // for undo.
    EXPECT_THROW(manager.Execute(nullptr), std::invalid_argument);
    EXPECT_EQ(manager.GetUndoName(), u"A");
    COperation operation(u"Group", u"");
    EXPECT_THROW(operation.Add(nullptr), std::invalid_argument);
    EXPECT_FALSE(operation.HasCommands());
}

TEST_F(CommandManagerTest, OperationRunsItsCommandsAndOwnsThem) {
    {
        COperation operation(u"Merge", u"Merge all changes");
        EXPECT_EQ(operation.GetName(), u"Merge");
        EXPECT_EQ(operation.GetDescription(), u"Merge all changes");
        EXPECT_FALSE(operation.HasCommands());
        operation.Add(Append("A"));
        // The position is given by hand because A has not run yet: Append would read an empty
        // document and put B at 0, in front of A.
        operation.Add(std::make_unique<EditCommand>(journal, document, "B", Kind::Insert, 1, u"B"));
        EXPECT_TRUE(operation.HasCommands());

        operation.Do(false);
        EXPECT_EQ(document, Lines("AB"));
        operation.Undo();
        EXPECT_EQ(document, Lines(""));
        operation.Do(true);
        EXPECT_EQ(document, Lines("AB"));
    }
    // Used without a manager, an operation has the same rules: forward for Do, backward for Undo,
    // and its parts are deleted with it in the order they were added.
    EXPECT_EQ(TakeCalls(),
              (Calls{"do A", "do B", "undo B", "undo A", "redo A", "redo B", "delete A", "delete B"}));
}

TEST_F(CommandManagerTest, CommandNamesAndDescriptions) {
    // This command is never run. It shows that the name and description come from the command
    // itself, while the checks below read the name through the manager.
    EditCommand edit(journal, document, "Type", Kind::Insert, 0, u"t");
    EXPECT_EQ(edit.GetName(), u"Type");
    EXPECT_EQ(edit.GetDescription(), u"edit Type");
    manager.Execute(Append("Type"));
    EXPECT_EQ(manager.GetUndoName(), u"Type");
    manager.Undo();
    EXPECT_EQ(manager.GetRedoName(), u"Type");
}

// A document may forbid undo and redo for a while (during a comparison, say).
class LockableManager : public CCommandManager {
public:
    bool locked = false;
    // The override can only narrow the answer, since the base result is still required. Undo, Redo
    // and the two name functions must consult these virtual functions, or the lock would hide the
    // step without preventing it.
    bool CanUndo() const override { return !locked && CCommandManager::CanUndo(); }
    bool CanRedo() const override { return !locked && CCommandManager::CanRedo(); }
};

TEST_F(CommandManagerTest, DerivedManagerNarrowsUndoAndRedo) {
    LockableManager lockable;
    lockable.Execute(Append("A"));
    lockable.Execute(Append("B"));
    lockable.Undo();
    lockable.locked = true;
    TakeCalls();
    // Both stacks have a step at this point, so the lack of any call is due to the lock and not to
    // an empty history.
    lockable.Undo();
    lockable.Redo();
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_EQ(lockable.GetUndoName(), u"");
    EXPECT_EQ(lockable.GetRedoName(), u"");
    lockable.locked = false;
    EXPECT_EQ(lockable.GetUndoName(), u"A");
    EXPECT_EQ(lockable.GetRedoName(), u"B");
}

// Random histories of edits, operations (nested), undos, redos and one-shot faults, checked against
// snapshots of the document: undo and redo always land on a state the document really had.
TEST(CommandManagerRandom, UndoAndRedoReturnToRecordedStates) {
    // Each seed is a complete, separate run with its own document and manager. The trace prints
    // the seed, so a failure can be repeated by running that seed alone.
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // Takes the remainder directly because the standard fixes the output of mt19937 but not
        // that of its distributions, so a seed gives the same history on any platform. The bound
        // must not be zero.
        auto below = [&random](std::size_t bound) { return static_cast<std::size_t>(random() % bound); };

        Journal journal;
        Document document{u"first", u"second"};
        int counter = 0;
        // A random valid edit of a document of the given size; size follows the edit.
        auto makeEdit = [&](std::size_t& size) {
            std::string label = "e" + std::to_string(++counter);
            // An empty document offers no line to remove or replace, so Insert is forced there.
            // This also keeps the bound of the next draw above zero.
            std::size_t kindChoice = size == 0 ? 0 : below(3);
            Kind kind = kindChoice == 0 ? Kind::Insert : kindChoice == 1 ? Kind::Remove : Kind::Replace;
            std::size_t index = below(kind == Kind::Insert ? size + 1 : size);
            // Adding the largest std::size_t wraps around and subtracts one, so a size of 3
            // becomes 2. Keeping the size up to date lets the next edit of the same group be
            // chosen for the document as it will be by then.
            size += kind == Kind::Insert ? 1 : kind == Kind::Remove ? std::size_t(-1) : 0;
            return std::make_unique<EditCommand>(journal, document, label, kind, index, Wide(label));
        };

        {
            // The manager lives in an inner block so that it is destroyed, and its commands with
            // it, before the live count is checked.
            CCommandManager manager;
            // A simple model of the manager. Outside an operation, history[position] equals the
            // document, the entries before it are the states undo can reach, and the entries after
            // it are those redo can reach.
            std::vector<Document> history{document};
            std::size_t position = 0;
            int depth = 0;
            // True once a command has succeeded inside the open operation. It decides whether
            // closing the outermost level adds a state, since an empty operation makes no step.
            bool groupChanged = false;

            for (int step = 0; step < 150; ++step) {
                // About one step in six gets a fault on its first to fourth action. If the step
                // performs fewer actions the fault never fires, and it is cleared at the end of
                // the step.
                journal.faultCountdown = below(6) == 0 ? 1 + static_cast<int>(below(4)) : 0;
                const Document before = document;
                // Values 0 to 3 run one edit, 4 a group, 5 begins an operation, 6 ends one, 7 and
                // 8 undo, and the rest redo. A 5 at depth 3 or a 6 at depth 0 falls through to
                // undo.
                std::size_t choice = below(12);
                if (choice < 5) {
                    std::size_t size = document.size();
                    std::unique_ptr<CCommand> command;
                    if (choice == 4) {
                        auto operation = std::make_unique<COperation>(u"group", u"");
                        for (std::size_t n = 1 + below(4); n > 0; --n) {
                            operation->Add(makeEdit(size));
                        }
                        command = std::move(operation);
                    } else {
                        command = makeEdit(size);
                    }
                    try {
                        manager.Execute(std::move(command));
                        // A successful command drops the states redo could have reached, also
                        // inside an operation. The new state is recorded now only at depth 0;
                        // otherwise it waits for the outermost end.
                        history.resize(position + 1);
                        if (depth == 0) {
                            history.push_back(document);
                            ++position;
                        } else {
                            groupChanged = true;
                        }
                    } catch (const ExRollbackFailed&) {
                        FAIL() << "a one-shot fault never breaks a roll-back";
                    } catch (const std::runtime_error&) {
                        // A failed command or group must leave the document exactly as it was,
                        // with the model untouched.
                        ASSERT_EQ(document, before);
                    }
                } else if (choice == 5 && depth < 3) {
                    manager.BeginOperation(u"group", u"");
                    ++depth;
                } else if (choice == 6 && depth > 0) {
                    manager.EndOperation();
                    // Only closing the outermost level records a state, so nested operations
                    // become one step together.
                    if (--depth == 0 && groupChanged) {
                        history.push_back(document);
                        ++position;
                        groupChanged = false;
                    }
                } else if (choice < 9) {
                    try {
                        manager.Undo();
                        // The position moves only if Undo returned. When it throws, this is
                        // skipped and the comparison below checks that the roll-back restored the
                        // current state.
                        if (depth == 0 && position > 0) {
                            --position;
                        }
                    } catch (const std::runtime_error&) {
                    }
                    // Inside an open operation Undo must do nothing, so the document is compared
                    // with its copy from the start of the step.
                    ASSERT_EQ(document, depth == 0 ? history[position] : before);
                } else {
                    try {
                        manager.Redo();
                        if (depth == 0 && position + 1 < history.size()) {
                            ++position;
                        }
                    } catch (const std::runtime_error&) {
                    }
                    ASSERT_EQ(document, depth == 0 ? history[position] : before);
                }
                journal.faultCountdown = 0;
                if (depth == 0) {
                    // After each step the manager must offer undo and redo exactly when the model
                    // has a state on that side, which catches steps that are lost or counted
                    // twice.
                    ASSERT_EQ(document, history[position]);
                    ASSERT_EQ(manager.CanUndo(), position > 0);
                    ASSERT_EQ(manager.CanRedo(), position + 1 < history.size());
                } else {
                    ASSERT_FALSE(manager.CanUndo());
                    ASSERT_FALSE(manager.CanRedo());
                }
            }
            // The run may end inside nested operations. Closing them records the last group, so
            // that the document matches the model again before the final walk.
            while (depth > 0) {
                manager.EndOperation();
                if (--depth == 0 && groupChanged) {
                    history.push_back(document);
                    ++position;
                }
            }
            ASSERT_EQ(document, history[position]);
            // With no faults left, the whole history is walked to its first state and then to its
            // last, so each remaining step is undone and redone at least once more.
            while (manager.CanUndo()) {
                manager.Undo();
            }
            ASSERT_EQ(document, history.front());
            while (manager.CanRedo()) {
                manager.Redo();
            }
            ASSERT_EQ(document, history.back());
        }
        EXPECT_EQ(journal.live, 0);
    }
}

} // namespace
