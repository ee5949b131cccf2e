/*
 * Presents the rows of FleetRows to Qt views and tells the views of changes in batches. The rows
 * change first; the indexes of changed rows collect in two sets, and editsDone() announces new
 * rows and then the changed spans. m_published is the row count the views have been told, and it
 * may lag behind m_rows until publishAppended() runs, so whoever changes rows through edit() must
 * finish with editsDone(). The proxy filters and sorts by reading the source rows directly instead
 * of the display text, so shortened identities and dates affect neither.
 */
#include "fleet_table_model.h"

#include <QApplication>
#include <QDateTime>
#include <QIcon>
#include <QStyle>

#include <algorithm>

namespace vyr::fleetwin {

FleetTableModel::FleetTableModel(QObject* parent) : QAbstractTableModel(parent)
{
}

int FleetTableModel::rowCount(const QModelIndex& parent) const
{
    // A child index has no rows, as the table is flat. The count is what the views were told, not
    // m_rows.size(), since Qt requires it to change only between the begin and end calls.
    return parent.isValid() ? 0 : m_published;
}

int FleetTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QIcon FleetTableModel::stateIcon(RowState state) const
{
    // Made once: the style makes a new icon on every call, and the view asks
    // for the icons of every visible row on every paint.
    if (m_stateIcons.empty()) {
        QStyle* style = QApplication::style();
        // Filled on first use from the const data(), which is why the map is mutable.
        m_stateIcons = {
            {RowState::Idle, QIcon()},
            {RowState::Waiting, style->standardIcon(QStyle::SP_MediaPause)},
            {RowState::Reading, style->standardIcon(QStyle::SP_ArrowDown)},
            {RowState::Sending, style->standardIcon(QStyle::SP_ArrowUp)},
            {RowState::Verifying, style->standardIcon(QStyle::SP_BrowserReload)},
            {RowState::Done, style->standardIcon(QStyle::SP_DialogApplyButton)},
            {RowState::Failed, style->standardIcon(QStyle::SP_MessageBoxCritical)},
            {RowState::Cancelled, style->standardIcon(QStyle::SP_DialogCancelButton)},
        };
    }
    const auto found = m_stateIcons.find(state);
    return found == m_stateIcons.end() ? QIcon() : found->second;
}

QVariant FleetTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const FleetRow& row = m_rows[static_cast<std::size_t>(index.row())];
    const auto column = static_cast<Column>(index.column());
    switch (role) {
    case Qt::DisplayRole:
        // One line per row: the identity shortened, Last Seen as a time or a date.
        return QString::fromLocal8Bit(shownCellText(row, column, QDateTime::currentMSecsSinceEpoch()));
    case Qt::ToolTipRole:
        return QString::fromLocal8Bit(cellText(row, column));
    case Qt::CheckStateRole:
        if (column == Column::Address)
            return row.checked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::DecorationRole:
        if (column == Column::Outcome)
            return stateIcon(row.state);
        return {};
    case Qt::AccessibleTextRole:
        if (column == Column::Address)
            return QString::fromLocal8Bit(cellText(row, column)) +
                   (row.checked ? QStringLiteral(", selected") : QStringLiteral(", not selected"));
        return QString::fromLocal8Bit(cellText(row, column));
    default:
        return {};
    }
}

QVariant FleetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumnCount)
        return QString::fromUtf8(columnTitle(static_cast<Column>(section)));
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags FleetTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == static_cast<int>(Column::Address))
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool FleetTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != static_cast<int>(Column::Address))
        return false;
    m_rows[static_cast<std::size_t>(index.row())].checked = value.toInt() == Qt::Checked;
    // The accessible text speaks the tick too, so it is named beside the check state.
    emit dataChanged(index, index, {Qt::CheckStateRole, Qt::AccessibleTextRole});
    return true;
}

void FleetTableModel::apply(const FleetRows::Change& change)
{
    // The rows have already changed; the view is told what happened.
    if (change.removed) {
        // Edits noted so far carry row numbers from before the removal, so they are announced
        // before the numbers shift. The changed row is noted only afterwards, so its index is
        // taken as one in the shortened table.
        editsDone();
        const int r = static_cast<int>(*change.removed);
        beginRemoveRows({}, r, r);
        --m_published;
        endRemoveRows();
    }
    if (change.changed)
        (change.cellsChanged ? m_editedWhole : m_editedState).insert(*change.changed);
}

void FleetTableModel::publishAppended()
{
    const int size = static_cast<int>(m_rows.size());
    if (size <= m_published)
        return;
    // Qt takes the first and last new row inclusive: with 3 rows published and 5 held, rows 3 to 4
    // are inserted.
    beginInsertRows({}, m_published, size - 1);
    m_published = size;
    endInsertRows();
}

void FleetTableModel::answer(const std::vector<Answer>& answers, std::int64_t nowMs)
{
    // Unless a row is removed, apply() only notes the changes, so a batch that adds a hundred rows
    // makes one insertion in editsDone().
    for (const Answer& a : answers)
        apply(m_rows.answer(a.record, nowMs, a.address, a.identity, a.locked));
    editsDone();
}

bool FleetTableModel::addAddress(const std::string& address)
{
    const FleetRows::Change change = m_rows.addAddress(address);
    apply(change);
    publishAppended();
    return change.appended;
}

// The row is noted as changed before the caller writes to it, and nothing is announced until
// editsDone(). The reference points into the row vector, so it must not be kept across a call that
// adds or removes rows.
FleetRow& FleetTableModel::edit(std::size_t row, bool wholeRow)
{
    (wholeRow ? m_editedWhole : m_editedState).insert(row);
    return m_rows[row];
}

void FleetTableModel::editsDone()
{
    // New rows in one insertion; changed rows in one signal per kind for the
    // span they cover, not one per row. A change of state, outcome or last
    // seen names only those columns, so the view re-sorts only when the table
    // is sorted by one of them.
    publishAppended();
    const auto tell = [this](std::set<std::size_t>& rows, int firstColumn, int lastColumn) {
        if (rows.empty())
            return;
        const int first = static_cast<int>(*rows.begin());
        // Rows 2 and 7 are announced as 2 to 7. The end is held to the last published row, and a
        // span left empty by that sends nothing.
        const int last = std::min(static_cast<int>(*rows.rbegin()), m_published - 1);
        // Cleared before the signal, so edits noted by a slot that runs on it are not lost.
        rows.clear();
        if (first <= last)
            emit dataChanged(index(first, firstColumn), index(last, lastColumn));
    };
    tell(m_editedWhole, 0, kColumnCount - 1);
    tell(m_editedState, static_cast<int>(Column::LastSeen), static_cast<int>(Column::Outcome));
}

void FleetTableModel::setChecked(const std::vector<std::size_t>& rows, bool checked)
{
    for (std::size_t r : rows) {
        // Rows whose box already stands right are skipped. The whole row is noted because the box
        // is in the Address column, outside the Last Seen to Outcome span.
        if (r < m_rows.size() && m_rows[r].checked != checked)
            edit(r, true).checked = checked;
    }
    editsDone();
}

FleetFilterProxy::FleetFilterProxy(FleetTableModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), m_source(source)
{
    setSourceModel(source);
    // Rows that change (an outcome arrives) are filtered and sorted again;
    // the filter looks at every column.
    setDynamicSortFilter(true);
    setFilterKeyColumn(-1);
}

void FleetFilterProxy::setFilterWords(const QString& words)
{
    if (words == m_words)
        return;
    m_words = words;
    // Kept in the local 8-bit encoding, the one data() decodes the rows' texts from, so filter and
    // cells are compared in the same bytes.
    m_wordsUtf8 = words.toLocal8Bit().toStdString();
    invalidateFilter();
}

bool FleetFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    return matchesFilter(m_source->rows()[static_cast<std::size_t>(sourceRow)], m_wordsUtf8);
}

bool FleetFilterProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const auto column = static_cast<Column>(left.column());
    return sortsBefore(m_source->rows()[static_cast<std::size_t>(left.row())],
                       m_source->rows()[static_cast<std::size_t>(right.row())], column);
}

} // namespace vyr::fleetwin
