// The file view state of the main windows: mode requests and their refusals, header clicks
// through the three modes, and the status texts.
#include "shared/views/file_view_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::views {
namespace {

constexpr int kName = 1, kSize = 3, kDel = 2;
using Action = FileViewState::HeaderAction;

// One user step and the state after it.
struct Step {
    enum Kind { Tree, List, Filtered, Header, Reset } kind;
    int column = 0;
    bool shift = false;
    // Expected afterwards.
    const char* refusal = nullptr;  // mode requests
    Action action = Action::Ignore;  // header clicks
    int mode = 0;
    int sortColumn = 0;
    bool ascending = true;
    const char* caption = "Name";
};

// Runs the steps as a window would: a request that is not refused builds the view, and a header
// click in tree mode builds the plain list sorted by the clicked column.
void RunSteps(FileViewState& s, const std::vector<Step>& steps) {
    int i = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(i++));
        const char* refusal = nullptr;
        switch (step.kind) {
        case Step::Tree: refusal = s.requestTree(); break;
        case Step::List:
            refusal = s.requestList(false);
            if (!refusal) s.listBuilt(s.commandColumn());
            break;
        case Step::Filtered:
            refusal = s.requestList(true);
            if (!refusal) s.listBuilt(s.commandColumn());
            break;
        case Step::Header: {
            const Action a = s.headerClick(step.column, step.shift);
            EXPECT_EQ(a, step.action);
            if (a == Action::BuildList) {
                ASSERT_EQ(s.requestList(false), nullptr);
                s.listBuilt(step.column);
            }
            break;
        }
        case Step::Reset: s.reset(); break;
        }
        EXPECT_STREQ(refusal, step.refusal);
        EXPECT_EQ(s.viewMode(), step.mode);
        EXPECT_EQ(s.sortColumn(), step.sortColumn);
        EXPECT_EQ(s.ascending(), step.ascending);
        EXPECT_STREQ(s.nameCaption(), step.caption);
    }
}

TEST(FileViewState, ModeRequestsAndTheirRefusals) {
    FileViewState s;
    EXPECT_EQ(s.viewMode(), kFilteredMode);
    EXPECT_FALSE(s.shown());
    RunSteps(s, {
               // Nothing shown: a header click does nothing.
               {Step::Header, kSize, false, nullptr, Action::Ignore, 2, -1},
               {Step::Tree, 0, false, nullptr, Action::Ignore, 0, -1},
               {Step::Tree, 0, false, kAlreadyTree, Action::Ignore, 0, -1},
               // "List Mode" without a sort column sorts by column 0.
               {Step::List, 0, false, nullptr, Action::Ignore, 1, 0},
               {Step::List, 0, false, kAlreadyList, Action::Ignore, 1, 0},
               // A filtered list can always be rebuilt, and the plain list then again.
               {Step::Filtered, 0, false, nullptr, Action::Ignore, 2, 0},
               {Step::Filtered, 0, false, nullptr, Action::Ignore, 2, 0},
               {Step::List, 0, false, nullptr, Action::Ignore, 1, 0},
               // After a reset nothing is refused: the next load builds the tree.
               {Step::Tree, 0, false, nullptr, Action::Ignore, 0, -1},
               {Step::Reset, 0, false, nullptr, Action::Ignore, 2, -1},
               {Step::Tree, 0, false, nullptr, Action::Ignore, 0, -1},
               {Step::Reset, 0, false, nullptr, Action::Ignore, 2, -1},
               {Step::Filtered, 0, false, nullptr, Action::Ignore, 2, 0},
           });
}

TEST(FileViewState, HeaderClicksThroughTheModes) {
    FileViewState s;
    RunSteps(s, {
               {Step::Tree, 0, false, nullptr, Action::Ignore, 0, -1},
               // Shift+Name in tree mode: the list by extension.
               {Step::Header, kName, true, nullptr, Action::BuildList, 1, kName, true, "Name (Ext)"},
               // Name again with Shift: the same order, reversed.
               {Step::Header, kName, true, nullptr, Action::Resort, 1, kName, false, "Name (Ext)"},
               // Name without Shift: another order (by name), ascending, caption back.
               {Step::Header, kName, false, nullptr, Action::Resort, 1, kName, true, "Name"},
               {Step::Header, kName, false, nullptr, Action::Resort, 1, kName, false, "Name"},
               // Another column: ascending; again: reversed.
               {Step::Header, kSize, false, nullptr, Action::Resort, 1, kSize, true},
               {Step::Header, kSize, true, nullptr, Action::Resort, 1, kSize, false},
               // Shift+Name from another column: by extension, ascending; any other column turns it off.
               {Step::Header, kName, true, nullptr, Action::Resort, 1, kName, true, "Name (Ext)"},
               {Step::Header, kDel, true, nullptr, Action::Resort, 1, kDel, true, "Name"},
               // Tree mode drops the sort column and the extension switch.
               {Step::Header, kName, true, nullptr, Action::Resort, 1, kName, true, "Name (Ext)"},
               {Step::Header, kName, true, nullptr, Action::Resort, 1, kName, false, "Name (Ext)"},
               {Step::Tree, 0, false, nullptr, Action::Ignore, 0, -1, false, "Name"},
               // A plain click in tree mode: the list by that column in the header's direction.
               {Step::Header, kSize, false, nullptr, Action::BuildList, 1, kSize, false},
               // The filtered list sorts like the plain one.
               {Step::Filtered, 0, false, nullptr, Action::Ignore, 2, kSize, false},
               {Step::Header, kSize, false, nullptr, Action::Resort, 2, kSize, true},
           });
}

TEST(FileViewState, TreeModeCanPutTheDirectionBack) {
    FileViewState s({.nameColumn = kName, .treeModeResetsDirection = true});
    RunSteps(s, {
               {Step::Tree, 0, false, nullptr, Action::Ignore, 0, -1},
               {Step::Header, kSize, false, nullptr, Action::BuildList, 1, kSize, true},
               {Step::Header, kSize, false, nullptr, Action::Resort, 1, kSize, false},
               {Step::Tree, 0, false, nullptr, Action::Ignore, 0, -1, true},
               {Step::List, 0, false, nullptr, Action::Ignore, 1, 0, true},
           });
}

TEST(FileViewState, StatusTextsAndRememberedSelection) {
    FileViewState s;
    EXPECT_EQ(s.modeText(), "");
    s.requestTree();
    EXPECT_EQ(s.modeText(), "Tree Mode");
    s.requestList(false);
    EXPECT_EQ(s.modeText(), "List Mode");
    s.requestList(true);
    EXPECT_EQ(s.modeText(), "Filtered List");
    EXPECT_EQ(FileViewState::filesText(120), " Files: 120");
    EXPECT_EQ(FileViewState::singleSelectionText("C:\\DOCS\\A.TXT"), " C:\\DOCS\\A.TXT");
    EXPECT_EQ(FileViewState::selectionText(3, 120), " Selected: 3 of 120");
    EXPECT_EQ(FileViewState::selectionText(0, 120), " Selected: 0 of 120");
    s.rememberSelection(42);
    EXPECT_EQ(s.rememberedSelection(), 42);
    s.reset();
    EXPECT_EQ(s.rememberedSelection(), -1);
}

}  // namespace
}  // namespace tw::views
