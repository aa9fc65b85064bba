/*
 * Turns on the window's purge and wipe entries and ties them to the wipe commands. Each click
 * builds a fresh `WipeContext` from the window's volume, port, settings and mount point. The
 * context also carries callbacks that deselect records, repaint the tree and grids and release the
 * cluster grid's buffer. The selected record indices are then handed to the command. Tool bar and
 * pop-up entries only trigger the matching main menu action, so each command has a single handler.
 */
#include "fat/app/window/wipe_actions.h"

#include "fat/app/commands/file_wipe.h"
#include "fat/app/commands/purge.h"
#include "fat/app/commands/space_wipe.h"
#include "fat/app/window/file_tree_model.h"
#include "fat/app/window/grid_models.h"
#include "fat/app/window/tform1.h"
#include "shared/wipe/wipe_stream.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include <functional>

namespace tw::fat {
namespace {

// Collects the `Index` of each selected record, in the tree's display order.
std::vector<std::int32_t> Selection(TForm1& w) {
    std::vector<std::int32_t> out;
    for (const TFileInfo* r : w.selectedRecords()) out.push_back(r->Index);
    return out;
}

WipeContext Context(TForm1& w) {
    // The callbacks capture the window by reference, so the context must not outlive it.
    WipeContext ctx{w.volume(), w.port(), w.settings(), wipe::ProgramWipeStream(), w.mountPoint(), nullptr, {}, {}, {}};
    ctx.unselect = [&w](std::int32_t record) {
        const QModelIndex i = w.treeModel()->indexOfRecord(record);
        // Deselects the whole row; a record with no node in the tree model gives an invalid index
        // and is skipped.
        if (i.isValid()) w.tree()->selectionModel()->select(i, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    };
    ctx.recordsChanged = [&w] {
        // Records and the FAT changed in place: repaint, and show the focused record afresh.
        w.tree()->viewport()->update();
        w.fatGrid()->viewport()->update();
        // The buffer is released before the panels are refilled, so the cluster grid does not keep
        // showing the old data.
        w.clusterModel()->releaseBuffer();
        const QModelIndex current = w.tree()->currentIndex();
        if (current.isValid()) w.ShowRecordInPanels(w.treeModel()->recordOf(current));
    };
    ctx.clusterBufferReleased = [&w] {
        w.clusterModel()->releaseBuffer();
        w.clusterGrid()->viewport()->update();
    };
    return ctx;
}

// Makes an entry that was shown disabled ("not available") run `handler`.
void Enable(QAction* a, const QString& hint, std::function<void()> handler) {
    // An action not found by name is left as it is.
    if (!a) return;
    a->setEnabled(true);
    a->setToolTip(hint);
    a->setStatusTip(hint);
    // The action is the connection's context, so the link ends with it; calling `Enable` twice on
    // one action would run `handler` twice per click.
    QObject::connect(a, &QAction::triggered, a, [handler] { handler(); });
}

}  // namespace

void AddWipeCommands(TForm1& w) {
    // The context is built on each click, so mount point and settings are read at that moment.
    auto purge = [&w] {
        WipeContext ctx = Context(w);
        FilePurge(ctx, Selection(w));
    };
    auto fileData = [&w] {
        WipeContext ctx = Context(w);
        WipeFileData(ctx, Selection(w));
    };
    auto fileSlack = [&w] {
        WipeContext ctx = Context(w);
        WipeFileSlack(ctx, Selection(w));
    };
    auto freeSpace = [&w] {
        WipeContext ctx = Context(w);
        WipeFreeSpace(ctx);
    };
    auto clusters = [&w] {
        WipeContext ctx = Context(w);
        ClusterWipe(ctx);
    };
    Enable(w.action(QStringLiteral("FilePurge1")), {}, purge);
    Enable(w.action(QStringLiteral("WipeFileData1")), {}, fileData);
    Enable(w.action(QStringLiteral("WipeFileSlack1")), {}, fileSlack);
    Enable(w.action(QStringLiteral("WipeFreeSpace1")), {}, freeSpace);
    Enable(w.action(QStringLiteral("ClusterWipe1")), {}, clusters);
    // The tool bar and pop-up entries only trigger the main menu items.
    auto trigger = [&w](const char* name) { return [&w, name] { w.action(QString::fromLatin1(name))->trigger(); }; };
    Enable(w.action(QStringLiteral("PurgeBtn")), QStringLiteral("Purge deleted files"), trigger("FilePurge1"));
    Enable(w.action(QStringLiteral("PopupPurge1")), {}, trigger("FilePurge1"));
    Enable(w.action(QStringLiteral("PopupWipe1")), {}, trigger("WipeFileData1"));
    Enable(w.action(QStringLiteral("WipeBtn&File data...")), {}, trigger("WipeFileData1"));
    Enable(w.action(QStringLiteral("WipeBtnFile &slack...")), {}, trigger("WipeFileSlack1"));
    Enable(w.action(QStringLiteral("WipeBtnFree &drive space...")), {}, trigger("WipeFreeSpace1"));
    Enable(w.action(QStringLiteral("WipeBtn&Clusters...")), {}, trigger("ClusterWipe1"));
    // `WipeBtn` is a widget rather than an action, so it is enabled directly.
    if (auto* button = w.findChild<QToolButton*>(QStringLiteral("WipeBtn"))) {
        button->setEnabled(true);
        button->setToolTip(QStringLiteral("Permanently erase data"));
    }
    wipe::ProgramWipeStream();
}

}  // namespace tw::fat
