// Models of the three lower grids. Each is one column with a heading; rows are made on demand:
// the FAT grid decodes only the entries painted, the cluster data grid reads a cluster only when
// a painted row belongs to another cluster than the one buffered.
#pragma once

#include "fat/app/commands/cluster_rows.h"
#include "fat/app/commands/panel_chain.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QStyledItemDelegate>

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

namespace tw::fat {

// `ChainGrid`: one row per entry of `ChainList` (one empty row when empty).
class ChainGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    void setChain(const PanelChain* chain);  // null: empty
    void setDeletedColor(const QColor& c) { deleted_ = c; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const PanelChain* chain_ = nullptr;
    QColor deleted_ = Qt::red;
};

// `FATGrid`: one row per FAT entry 0 .. ClusterLimit - 1 (one empty row without a drive).
class FatGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    void setFat(std::int64_t clusterLimit, FatLookup next);
    void setDeletedColor(const QColor& c) { deleted_ = c; }
    std::int64_t clusterLimit() const { return limit_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::int64_t limit_ = 0;
    FatLookup next_;
    QColor deleted_ = Qt::red;
};

// `ClusterGrid`: 16 bytes per row over the clusters of the chain.
class ClusterGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { SegmentsRole = Qt::UserRole + 1, FileColorRole, SlackColorRole };
    // Reads a cluster into the buffer; false on a read error.
    using ClusterReader = std::function<bool(std::int64_t cluster, std::vector<std::uint8_t>& buffer)>;

    explicit ClusterGridModel(QObject* parent = nullptr);
    void setReader(ClusterReader reader) { reader_ = std::move(reader); }
    // The chain and its subject; `hasSubject` false draws the file parts in the deleted colour.
    void setChain(const PanelChain* chain, std::uint32_t bytesPerCluster, std::uint32_t size, bool hasSubject);
    void setColors(const QColor& deleted, const QColor& slack, const QColor& text);
    void setSelectedRow(int row) { selectedRow_ = row; }
    // The buffered cluster is dropped (after an undelete, or a new drive).
    void releaseBuffer() { buffered_ = -1; }
    std::int64_t bufferedCluster() const { return buffered_; }
    const ClusterRowLayout& layout() const { return layout_; }
    bool showsData() const { return chain_ && !chain_->reused && layout_.rowCount() > 0; }
    // Called (later, outside painting) with "Error reading cluster n".
    std::function<void(const std::string&)> onReadError;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    bool loadCluster(std::int64_t cluster) const;

    const PanelChain* chain_ = nullptr;
    ClusterRowLayout layout_;
    bool hasSubject_ = false;
    ClusterReader reader_;
    mutable std::vector<std::uint8_t> buffer_;
    mutable std::int64_t buffered_ = -1;
    mutable std::set<std::int64_t> failed_;
    QColor deleted_ = Qt::red, slack_ = Qt::gray, text_ = Qt::black;
    int selectedRow_ = -1;
};

// Grid rows: a selected row shows the highlight colours only while its grid has the focus, and
// the button face otherwise.
class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// Paints a cluster data row in its parts: prefix, file bytes and slack bytes in their colours.
class ClusterRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace tw::fat
