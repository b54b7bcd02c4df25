#pragma once

#include <QAbstractTableModel>

class EntryBook;

// The rows of the main window's list, as the window's bookkeeping has them: a model over
// it, which changes nothing itself. Only the text column can be edited in place, and an
// edit goes to the bookkeeping as a request.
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

    TEntryList(EntryBook* book, QObject* parent);

    int count() const;
    QStringView text(int index) const;
    QStringView start(int index) const;
    QStringView stop(int index) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

signals:
    // The user committed an in-place edit of a row's text.
    void textEdited(int index, const QString& text);

private:
    EntryBook* FBook;
};
