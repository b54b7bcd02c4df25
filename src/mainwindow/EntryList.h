#pragma once

#include <QAbstractTableModel>
#include <QTreeView>

// One row of the list: the entry's text, its start and its stop time text.
struct EntryRow
{
    QString text;
    QString start;
    QString stop;
};

// The rows of the main window's list; the only copy of the chosen project's entries in
// memory. Only the text column can be edited in place, and only by the user.
class TEntryList : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        TextColumn,
        StartColumn,
        StopColumn,
        ColumnCount
    };

    using QAbstractTableModel::QAbstractTableModel;

    int count() const { return int(FRows.size()); }
    const EntryRow& row(int index) const { return FRows[index]; }
    void clear();
    void setRows(QList<EntryRow> rows);
    void add(EntryRow row);
    void setText(int index, const QString& text);
    void setStop(int index, const QString& stop);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

signals:
    // The user committed an in-place edit of a row's text.
    void textEdited(int index);

private:
    QList<EntryRow> FRows;
};

// The list in report view. Whichever cell is clicked, F2 and a double-click edit the
// row's text, the one column that can be edited.
class TEntryListView : public QTreeView
{
    Q_OBJECT

public:
    using QTreeView::QTreeView;

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
};
