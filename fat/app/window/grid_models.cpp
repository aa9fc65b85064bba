/*
 * Qt models and delegates for three one-column grids: the clusters of a file's chain, the FAT
 * entries, and a hex dump of the chain's clusters. Each model gets its chain pointer or lookup
 * inside a model reset and builds row text on demand. ClusterGridModel reads one cluster at a time
 * through reader_ into one buffer and reports a failed read later through onReadError.
 * GridDelegate and ClusterRowDelegate draw a selected row with the button face while its grid
 * lacks focus, and ClusterRowDelegate paints the five text parts of a dump row each in its own
 * colour.
 */
#include "fat/app/window/grid_models.h"

#include <QPainter>
#include <QTimer>

namespace tw::fat {

// --- ChainGridModel ---

void ChainGridModel::setChain(const PanelChain* chain) {
    // The chain must stay valid as long as it is set.
    beginResetModel();
    chain_ = chain;
    endResetModel();
}

int ChainGridModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    // An absent or empty chain still shows one row, which data leaves blank.
    return chain_ && !chain_->clusters.empty() ? static_cast<int>(chain_->clusters.size()) : 1;
}

int ChainGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

QVariant ChainGridModel::data(const QModelIndex& index, int role) const {
    if (!chain_ || index.row() >= static_cast<int>(chain_->clusters.size())) return {};
    if (role == Qt::DisplayRole) return QString::number(chain_->clusters[static_cast<std::size_t>(index.row())]);
    // A guessed chain is drawn in the deleted colour.
    if (role == Qt::ForegroundRole && chain_->guessed) return deleted_;
    return {};
}

QVariant ChainGridModel::headerData(int, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return QStringLiteral("Cluster");
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

// --- FatGridModel ---

void FatGridModel::setFat(std::int64_t clusterLimit, FatLookup next) {
    beginResetModel();
    // Rows are cluster numbers 0 to clusterLimit - 1, and next gives a cluster's FAT entry.
    limit_ = clusterLimit;
    next_ = std::move(next);
    endResetModel();
}

int FatGridModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    // A view holds at most INT_MAX rows; a FAT32 volume has at most 2^28 clusters.
    return limit_ > 0 ? static_cast<int>(std::min<std::int64_t>(limit_, INT32_MAX)) : 1;
}

int FatGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

QVariant FatGridModel::data(const QModelIndex& index, int role) const {
    if (limit_ <= 0 || !next_ || !index.isValid()) return {};
    const std::int64_t c = index.row();
    if (role == Qt::DisplayRole) return QString::fromStdString(FatEntryText(c, next_(c)));
    // An entry of 0, a free cluster in FAT, is drawn in the deleted colour.
    if (role == Qt::ForegroundRole && next_(c) == 0) return deleted_;
    return {};
}

QVariant FatGridModel::headerData(int, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return QString::fromLatin1(kFatGridHeading);
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

// --- ClusterGridModel ---

ClusterGridModel::ClusterGridModel(QObject* parent) : QAbstractTableModel(parent) {}

void ClusterGridModel::setChain(const PanelChain* chain, std::uint32_t bytesPerCluster, std::uint32_t size,
                                bool hasSubject) {
    beginResetModel();
    chain_ = chain;
    hasSubject_ = hasSubject;
    // The row layout comes from the cluster size, the chain length and the file size.
    layout_ = ClusterRowLayout(bytesPerCluster, chain ? chain->clusters.size() : 0, size);
    selectedRow_ = -1;
    // Forgetting failures lets a new chain try those clusters again.
    failed_.clear();
    endResetModel();
}

void ClusterGridModel::setColors(const QColor& deleted, const QColor& slack, const QColor& text) {
    deleted_ = deleted;
    slack_ = slack;
    // Nothing is emitted; data reads the colours on each call, so views show them at their next
    // repaint.
    text_ = text;
}

int ClusterGridModel::rowCount(const QModelIndex& parent) const {
    // Without a chain the root shows one blank row; any index with a parent has no rows.
    if (parent.isValid() || !chain_) return parent.isValid() ? 0 : 1;
    // A reused chain shows only the two message rows.
    if (chain_->reused) return 2;
    const std::uint64_t rows = layout_.rowCount();
    return rows > 0 ? static_cast<int>(std::min<std::uint64_t>(rows, INT32_MAX)) : 1;
}

int ClusterGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

bool ClusterGridModel::loadCluster(std::int64_t cluster) const {
    // A one-cluster cache by number; a cluster that failed is not read again until setChain.
    if (buffered_ == cluster) return true;
    if (failed_.count(cluster)) return false;
    if (!reader_ || !reader_(cluster, buffer_)) {
        // Reported once per cluster and chain, and after the paint: a message box from inside a
        // paint would be painted over and over.
        failed_.insert(cluster);
        if (onReadError) {
            auto report = onReadError;
            const std::string text = "Error reading cluster " + std::to_string(cluster);
            // The model as context: a report still pending when the window closes is dropped.
            QTimer::singleShot(0, const_cast<ClusterGridModel*>(this), [report, text] { report(text); });
        }
        return false;
    }
    buffered_ = cluster;
    return true;
}

QVariant ClusterGridModel::data(const QModelIndex& index, int role) const {
    if (!chain_ || !index.isValid()) return {};
    if (chain_->reused) {
        if (role == Qt::DisplayRole)
            return index.row() == 0 ? QStringLiteral("This cluster now owned by another file.")
                                    : QStringLiteral("Reclick in FAT to locate current owner.");
        if (role == Qt::ForegroundRole) return deleted_;
        return {};
    }
    if (layout_.rowCount() == 0) return {};
    const std::uint64_t row = static_cast<std::uint64_t>(index.row());
    // The chain position of the row; a row past the chain shows nothing.
    const std::size_t p = layout_.chainPosition(row);
    if (p >= chain_->clusters.size()) return {};
    // The colour roles are answered without reading the cluster.
    if (role == FileColorRole) return chain_->guessed || !hasSubject_ ? deleted_ : text_;
    if (role == SlackColorRole) return slack_;
    if (role != Qt::DisplayRole && role != SegmentsRole) return {};
    if (!loadCluster(chain_->clusters[p])) return {};
    const std::uint32_t q = layout_.clusterOffset(row);
    // A row whose 16 bytes do not all lie in the buffer shows nothing.
    if (static_cast<std::size_t>(q) + 16 > buffer_.size()) return {};
    const ClusterRowText t =
        layout_.rowText(row, std::span<const std::uint8_t, 16>(buffer_.data() + q, 16), index.row() == selectedRow_);
    if (role == Qt::DisplayRole)
        return QString::fromLatin1((t.prefix + t.hexFile + t.hexSlack + t.textFile + t.textSlack).c_str());
    return QStringList{QString::fromLatin1(t.prefix.c_str()), QString::fromLatin1(t.hexFile.c_str()),
                       QString::fromLatin1(t.hexSlack.c_str()), QString::fromLatin1(t.textFile.c_str()),
                       QString::fromLatin1(t.textSlack.c_str())};
}

QVariant ClusterGridModel::headerData(int, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return QString::fromLatin1(kClusterGridHeading);
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

// --- GridDelegate ---

void GridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // Only a selected row in a grid without focus is changed: its highlight becomes the button
    // face and its highlighted text takes the item's foreground, or the plain text colour when it
    // has none, in both the Active and Inactive groups.
    if (!(option->state & QStyle::State_Selected) || (option->widget && option->widget->hasFocus())) return;
    const QVariant fg = index.data(Qt::ForegroundRole);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        option->palette.setBrush(group, QPalette::Highlight, option->palette.brush(group, QPalette::Button));
        option->palette.setColor(group, QPalette::HighlightedText,
                                 fg.isValid() ? fg.value<QColor>() : option->palette.color(group, QPalette::Text));
    }
}

// --- ClusterRowDelegate ---

void ClusterRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QStringList parts = index.data(ClusterGridModel::SegmentsRole).toStringList();
    // Rows without five parts, such as blank or message rows and failed reads, get the standard
    // painting.
    if (parts.size() != 5) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    const QPalette::ColorGroup group = option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    // A selected row wears the highlight only while its grid has the focus, else the button face.
    const bool isSelected = option.state & QStyle::State_Selected;
    const bool focused = option.widget && option.widget->hasFocus();
    const bool selected = isSelected && focused;
    if (selected) painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    if (isSelected && !focused) painter->fillRect(option.rect, option.palette.brush(group, QPalette::Button));
    painter->setFont(option.font);
    const QFontMetrics fm(option.font);
    const QColor fileColor = index.data(ClusterGridModel::FileColorRole).value<QColor>();
    const QColor slackColor = index.data(ClusterGridModel::SlackColorRole).value<QColor>();
    const QColor textColor = option.palette.color(group, QPalette::Text);
    const QColor high = option.palette.color(group, QPalette::HighlightedText);
    // In the model's order: prefix, file hex, slack hex, file text, slack text.
    const QColor colors[5] = {textColor, fileColor, slackColor, fileColor, slackColor};
    int x = option.rect.left() + 3;
    for (int i = 0; i < 5; ++i) {
        painter->setPen(selected ? high : colors[i]);
        // Each part starts where the previous one ended, measured with the row's font, after a
        // 3-pixel left margin.
        const QRect r(x, option.rect.top(), option.rect.right() - x, option.rect.height());
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, parts[i]);
        x += fm.horizontalAdvance(parts[i]);
    }
    painter->restore();
}

}  // namespace tw::fat
