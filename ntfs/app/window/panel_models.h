// The models of the four lower grids and of the file tree. Every text is made when a row is
// painted: the map grid asks the cluster owner map (a binary search) per visible row, the data
// grid reads the cluster of a visible line through a one-cluster buffer.
#pragma once

#include "ntfs/app/commands/file_view.h"
#include "ntfs/engine/mft_model.h"

#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>

#include <cstdint>

namespace tw::ntfs {

// The state of the lower panels, owned by the window; reset by `ClearVolumeData`.
struct PanelState {
    std::int32_t SelectedRecord = -1;
    std::int32_t AttrRowCount = 0;
    std::int32_t AttrPosition = -1;  // the current attribute (attribute grid row), -1 for none
    tclusterruns ChainRuns;
    std::int64_t ChainRowCount = 0;
    std::int64_t ResidentSize = -1;
    tbytearray ResidentData;
    std::int64_t DataLineCount = 0;
    bool MapHighlight = false;
    std::int64_t MapCluster = -1;  // the cluster picked in the map
    QColor deleted = QColor(255, 0, 0);
    QColor slack = QColor(192, 192, 192);
    QColor text = QColor(0, 0, 0);
};

struct PanelSources {
    MftModel* model = nullptr;
    NtfsVolume* volume = nullptr;
    PanelState* state = nullptr;
    bool loaded() const { return volume && volume->DriveLetter() != '?'; }
    const tdataattr* currentAttr() const;
    bool recordDeleted() const;
};

class PanelModelBase : public QAbstractTableModel {
    Q_OBJECT
public:
    PanelModelBase(const PanelSources& src, QString heading, QObject* parent);
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 1; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void setHeading(const QString& heading);
    // Row count or texts changed.
    void refresh();

protected:
    PanelSources src_;
    QString heading_;
};

class AttrGridModel : public PanelModelBase {
    Q_OBJECT
public:
    AttrGridModel(const PanelSources& src, QObject* parent) : PanelModelBase(src, "Type  Name", parent) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
};

class ChainGridModel : public PanelModelBase {
    Q_OBJECT
public:
    ChainGridModel(const PanelSources& src, QObject* parent) : PanelModelBase(src, "Cluster", parent) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
};

class MapGridModel : public PanelModelBase {
    Q_OBJECT
public:
    MapGridModel(const PanelSources& src, QObject* parent) : PanelModelBase(src, "Cluster   MFT Rec", parent) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
};

class DataGridModel : public PanelModelBase {
    Q_OBJECT
public:
    DataGridModel(const PanelSources& src, QObject* parent);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Forgets the buffered cluster (a new volume or new data).
    void dropBuffer() { buffered_ = kNoCluster; }

private:
    static constexpr std::int64_t kNoCluster = INT64_MIN;
    const tbytearray* clusterBytes(std::int64_t cluster) const;
    mutable tbytearray buffer_;
    mutable std::int64_t buffered_ = kNoCluster;
    mutable bool bufferOk_ = false;
};

// `NTFSTree`: the entries of the layout as a tree (tree mode) or a flat list.
class FileTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    FileTreeModel(FileViewLayout& layout, QObject* parent);

    enum class Mode { Empty, Tree, List };
    // Call around changes of the layout.
    void beginRebuild() { beginResetModel(); }
    void endRebuild(Mode mode) {
        mode_ = mode;
        endResetModel();
    }
    void clear();
    Mode mode() const { return mode_; }
    void setDeletedColor(const QColor& c) { deleted_ = c; }
    void setNameExtCaption(bool on);
    void setDriveLetter(char letter) { driveLetter_ = letter; }

    // The entry (index of FileInfoList) of an index; -1 for none.
    std::int32_t entryOf(const QModelIndex& index) const;
    QModelIndex indexOfEntry(std::int32_t entry, int column = 0) const;
    // Tree mode: the index of a node of the layout.
    QModelIndex indexOfNode(std::int32_t node, int column = 0) const;
    std::int64_t nodeTotal() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    FileViewLayout& layout_;
    Mode mode_ = Mode::Empty;
    QColor deleted_ = QColor(255, 0, 0);
    bool nameExt_ = false;
    char driveLetter_ = '?';
    QIcon folderIcon_;
};

}  // namespace tw::ntfs
