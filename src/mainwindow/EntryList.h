#pragma once

#include "TextSpan.h"

#include <QAbstractTableModel>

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

    int count() const { return FHidden ? 0 : int(FRows.size()); }
    QStringView text(int index) const { return FRows[index].text.in(FText); }
    QStringView start(int index) const { return FRows[index].start.in(FText); }
    QStringView stop(int index) const { return FRows[index].stop.in(FText); }

    void clear();
    // Shows no rows but keeps them: a name typed on past the chosen project's may come
    // back to it, and showing its rows again then costs nothing.
    void setHidden(bool hidden);
    bool isHidden() const { return FHidden; }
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
    void textEdited(int index, const QString& oldText);

private:
    struct Row
    {
        TextSpan text;
        TextSpan start;
        TextSpan stop;
    };

    TextSpan keep(QStringView text);

    QString FText;
    QList<Row> FRows;
    bool FHidden = false;
};
