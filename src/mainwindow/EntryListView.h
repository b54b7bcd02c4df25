#pragma once

#include <QStyledItemDelegate>
#include <QTableView>

class EntryBook;
class TEntryList;

// The list in report view: rows without a grid under a header of columns "Text",
// "Start" and "Stop"; the time columns keep their width and "Text" takes the rest. A
// table view, which needs no layout pass over all rows when a project is chosen.
// Whichever cell is clicked, F2 and a double-click edit the row's text, the one column
// that can be edited. Tab leaves the list; the arrows move inside it.
class TEntryListView : public QTableView
{
    Q_OBJECT

public:
    explicit TEntryListView(QWidget* parent = nullptr);

    // Shows the rows of the window's bookkeeping, through a model of the view's own.
    void setBook(EntryBook* book);
    TEntryList* entries() const { return FEntries; }
    // The newest entries are the ones to see.
    void showNewest();
    // The row becomes the current one, and is seen.
    void makeCurrent(int row);
    // The row is selected and seen, not made current: the focus, and a screen reader,
    // stay where they are.
    void showRow(int row);
    // The time columns are 110 wide unless the font, or the time texts of the rows
    // (made under other regional settings perhaps), need more: a clipped time is
    // useless. sample is a time text of this program's own.
    void fitTimeColumns(const QString& sample);
    // The list is empty while the rows of the project chosen are read: it says so, on
    // the screen and to a screen reader (busy, described as reading).
    bool isReading() const;
    static const QString ReadingNote;

signals:
    // The user committed an in-place edit of a row's text.
    void textEdited(int row, const QString& text);

protected:
    void highlightAlike();
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void fitRowHeight();
    void paintReading();
    void tellReading();

    EntryBook* FBook = nullptr;
    TEntryList* FEntries = nullptr;
    QString FCurrentKey; // the entry that was current when the rows were replaced
    QString FSample;
    int FSampleWidth = 0;
    bool FToldReading = false; // what a screen reader was last told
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
    // A plain line edit: the general one widens with its text over the columns beside it.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
};
