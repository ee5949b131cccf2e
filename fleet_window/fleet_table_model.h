// The fleet window's table as a Qt model: FleetRows (fleet_rows.h) shown as
// cells, a check box on each row, a state icon beside the outcome, and a proxy
// that filters and sorts with the rows' own rules.
#pragma once

#include "fleet_rows.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QSortFilterProxyModel>

#include <map>
#include <set>

namespace vyr::fleetwin {

class FleetTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit FleetTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    const FleetRows& rows() const { return m_rows; }

    // A batch of answers from discovery or a query.
    struct Answer {
        DevInfo record;
        std::string address;  // where it answered from; empty: its record's address
        std::string identity; // empty: unknown
        std::optional<bool> locked;
    };
    void answer(const std::vector<Answer>& answers, std::int64_t nowMs);
    // A row for an address; false when one shows it already.
    bool addAddress(const std::string& address);

    // Changes rows in place; the view hears once per batch. `wholeRow`: more
    // than the row's state, outcome and last seen change.
    FleetRow& edit(std::size_t row, bool wholeRow = false);
    void editsDone();

    // Ticks or clears the boxes of the given rows.
    void setChecked(const std::vector<std::size_t>& rows, bool checked);

private:
    void apply(const FleetRows::Change& change);
    // The icon beside a row's outcome for its state (none for Idle).
    QIcon stateIcon(RowState state) const;
    mutable std::map<RowState, QIcon> m_stateIcons;
    // Tells the view of rows appended since it last heard, in one go.
    void publishAppended();
    FleetRows m_rows;
    int m_published = 0;                 // rows the view knows of
    std::set<std::size_t> m_editedState; // state, outcome, last seen
    std::set<std::size_t> m_editedWhole;
};

class FleetFilterProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit FleetFilterProxy(FleetTableModel* source, QObject* parent = nullptr);
    void setFilterWords(const QString& words);
    QString filterWords() const { return m_words; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    FleetTableModel* m_source;
    QString m_words;
    std::string m_wordsUtf8;
};

} // namespace vyr::fleetwin
