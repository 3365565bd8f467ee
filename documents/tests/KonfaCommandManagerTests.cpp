// The undo history of a file comparison document: save, undo and redo follow the save point.
#include "documents/KonfaCommandManager.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

// The manager over three strings: each command appends a letter to the sides in its mask, so the text of
// a side says exactly which edits it holds and whether it equals what was saved.

namespace ondrix::konfa {
namespace {

struct Texts {
    std::array<std::string, 3> side;
};

class AppendCommand : public CKonfaCommand {
public:
    AppendCommand(Texts& texts, uint32_t mask, char letter, bool failing = false)
        : m_texts(texts), m_mask(mask), m_letter(letter), m_failing(failing) {}
    void Do(bool) override {
        if (m_failing) {
            throw std::runtime_error("no room");
        }
        for (int s = 0; s < 3; ++s) {
            if (m_mask & (1u << s)) {
                m_texts.side[s] += m_letter;
            }
        }
    }
    void Undo() override {
        for (int s = 0; s < 3; ++s) {
            if (m_mask & (1u << s)) {
                m_texts.side[s].pop_back();
            }
        }
    }
    std::u16string GetName() const override { return std::u16string(1, char16_t(m_letter)); }
    std::u16string GetDescription() const override { return GetName(); }
    uint32_t GetAffectedSides() const override { return m_mask; }

private:
    Texts& m_texts;
    uint32_t m_mask;
    char m_letter;
    bool m_failing;
};

// Plays the document: keeps the flags the manager reports and the text of each side at its save.
struct Listener : CModifiedListener {
    std::array<bool, 3> modified{};
    int begins = 0;
    int ends = 0;
    void SideModified(int side) override { modified[side] = true; }
    void SideUnmodified(int side) override { modified[side] = false; }
    void BeginChange() override { ++begins; }
    void EndChange() override { ++ends; }
};

class Manager : public ::testing::Test {
protected:
    Texts texts;
    std::array<std::string, 3> saved;
    Listener listener;
    CKonfaCommandManager manager{&listener};
    void Edit(uint32_t mask, char letter) {
        manager.Execute(std::make_unique<AppendCommand>(texts, mask, letter));
    }
    void Save(int side) {
        saved[side] = texts.side[side];
        manager.MarkSaved(side);
        listener.modified[side] = false;
    }
    // The property every step keeps: a side whose text differs from the text it was saved with is reported
    // modified. (A side may stay modified on equal text: a new edit that rebuilds the saved text by
    // another path is not recognised.)
    void ExpectNothingUnsavedIsHidden() {
        for (int s = 0; s < 3; ++s) {
            if (texts.side[s] != saved[s]) {
                EXPECT_TRUE(listener.modified[s])
                    << "side " << s << " text " << texts.side[s] << " saved " << saved[s];
            }
        }
    }
    // Along one history the report is exact.
    void ExpectTruthful() {
        for (int s = 0; s < 3; ++s) {
            EXPECT_EQ(listener.modified[s], texts.side[s] != saved[s])
                << "side " << s << " text " << texts.side[s];
        }
    }
};

TEST_F(Manager, SaveUndoRedoFollowTheSavePoint) {
    Edit(1, 'a');
    ExpectTruthful();
    Save(0);
    manager.Undo();
    ExpectTruthful();
    manager.Redo();
    ExpectTruthful();
    EXPECT_FALSE(listener.modified[0]);
    // Edit, undo, save, redo.
    Edit(1, 'b');
    manager.Undo();
    Save(0);
    manager.Redo();
    ExpectTruthful();
}

TEST_F(Manager, ASavePointOnADiscardedRedoBranchIsLost) {
    Edit(1, 'A');
    Save(0);
    manager.Undo();
    Edit(1, 'B'); // throws A away: the saved text can no longer be reached
    ExpectTruthful();
    manager.Undo();
    ExpectTruthful();
    manager.Redo();
    ExpectTruthful();
    EXPECT_TRUE(listener.modified[0]);
    Save(0);
    manager.Undo();
    manager.Redo();
    ExpectTruthful();
}

TEST_F(Manager, RandomHistoriesStayTruthful) {
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int step = 0; step < 4000; ++step) {
        switch (next() % 6) {
        case 0:
        case 1:
            Edit(next() % 8, char('a' + next() % 26));
            break;
        case 2:
            manager.Undo();
            break;
        case 3:
            manager.Redo();
            break;
        case 4:
            Save(int(next() % 3));
            break;
        case 5: {
            command::CScopedOperation group(manager, u"group", u"group");
            for (int i = int(next() % 3); i >= 0; --i) {
                Edit(next() % 8, 'g');
            }
            break;
        }
        }
        ExpectNothingUnsavedIsHidden();
        if (HasFailure()) {
            FAIL() << "after step " << step;
        }
    }
}

TEST_F(Manager, MaskZeroNeverMovesCounters) {
    Edit(0, 'x');
    manager.Undo();
    manager.Redo();
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(manager.GetChangeCount(s), 0);
        EXPECT_FALSE(listener.modified[s]);
    }
}

TEST_F(Manager, AnOperationIsUndoneInOneStepWithItsCounts) {
    {
        command::CScopedOperation group(manager, u"merge", u"merge");
        Edit(4, 'a');
        Edit(4, 'b');
        Edit(4, 'c');
        Edit(1, 'd');
        EXPECT_FALSE(manager.CanUndo());
    }
    EXPECT_EQ(manager.GetChangeCount(2), 3);
    EXPECT_EQ(manager.GetUndoName(), u"merge");
    manager.Undo();
    EXPECT_EQ(manager.GetChangeCount(2), 0);
    EXPECT_EQ(manager.GetChangeCount(0), 0);
    ExpectTruthful();
    EXPECT_FALSE(manager.CanUndo());
}

TEST_F(Manager, NestedOperationsKeepEveryChildsCounts) {
    {
        command::CScopedOperation outer(manager, u"outer", u"outer");
        Edit(1, 'a');
        {
            command::CScopedOperation inner(manager, u"inner", u"inner");
            Edit(1, 'b');
            Edit(2, 'c');
        }
    }
    EXPECT_EQ(manager.GetChangeCount(0), 2);
    manager.Undo();
    EXPECT_EQ(manager.GetChangeCount(0), 0);
    EXPECT_EQ(manager.GetChangeCount(1), 0);
    ExpectTruthful();
    manager.Redo();
    EXPECT_EQ(manager.GetChangeCount(0), 2);
    EXPECT_EQ(manager.GetChangeCount(1), 1);
    ExpectTruthful();
}

TEST_F(Manager, AThrowingCommandStillEndsTheChangeAndCountsNothing) {
    EXPECT_THROW(manager.Execute(std::make_unique<AppendCommand>(texts, 1, 'x', true)), std::runtime_error);
    EXPECT_EQ(listener.begins, 1);
    EXPECT_EQ(listener.ends, 1);
    EXPECT_EQ(manager.GetChangeCount(0), 0);
    EXPECT_FALSE(listener.modified[0]);
    EXPECT_FALSE(manager.CanUndo());
}

TEST_F(Manager, EmptyUndoAndRedoAndEmptyOperationsOnlyNotify) {
    manager.Undo();
    manager.Redo();
    { command::CScopedOperation group(manager, u"none", u"none"); }
    EXPECT_EQ(listener.begins, 3);
    EXPECT_EQ(listener.ends, 3);
    EXPECT_FALSE(manager.CanUndo());
}

TEST_F(Manager, ClearReportsEverySideUnmodified) {
    Edit(7, 'a');
    manager.Clear();
    EXPECT_EQ(listener.modified, (std::array<bool, 3>{false, false, false}));
    EXPECT_FALSE(manager.CanUndo());
    EXPECT_EQ(manager.GetChangeCount(2), 0);
}

} // namespace
} // namespace ondrix::konfa
