#pragma once

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>

class LogEntries;

// The rows of the main window's list; the only copy of the chosen project's entries in
// memory. Each row's text, start and stop are places in one buffer, which rows read
// from the log share with the store's result, so a long history is shown without an
// allocation per row. Only the text column can be edited in place, and only by the user.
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
    QStringView text(int index) const { return view(FRows[index].text); }
    QStringView start(int index) const { return view(FRows[index].start); }
    QStringView stop(int index) const { return view(FRows[index].stop); }

    void clear();
    // One row per entry: its value is the text, its key split into start and stop.
    void setRows(const LogEntries& entries);
    void add(QStringView text, QStringView start, QStringView stop);
    void setText(int index, QStringView text);
    void setStop(int index, QStringView stop);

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
    struct Span
    {
        qsizetype begin = 0;
        qsizetype length = 0;
    };
    struct Row
    {
        Span text;
        Span start;
        Span stop;
    };

    QStringView view(Span span) const { return QStringView(FText).sliced(span.begin, span.length); }
    Span spanOf(QStringView part) const;
    Span keep(QStringView text);

    QString FText;
    QList<Row> FRows;
};

// The list in report view: rows without a grid under a header of columns. A table
// view, which needs no layout pass over all rows when a project is chosen. Whichever
// cell is clicked, F2 and a double-click edit the row's text, the one column that can
// be edited.
class TEntryListView : public QTableView
{
    Q_OBJECT

public:
    explicit TEntryListView(QWidget* parent = nullptr);

    QHeaderView* header() const { return horizontalHeader(); }

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitRowHeight();
};

// Paints a cell as one elided line of text. The general delegate lays every cell out as
// a paragraph, which makes showing a freshly chosen project several times slower.
class TSingleLineDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
