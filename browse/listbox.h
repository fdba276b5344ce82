#pragma once

#include <QListWidget>

// The single-selection list box the program's lists are made of, behaving
// as desktop users know it:
// - Once an entry is selected, one stays selected: a click on the empty
//   area below the entries, Ctrl+click on the selected entry and Ctrl+Space
//   leave it as it is. Clicks and keys still move the selection.
// - Names are never shortened: the list scrolls sideways where one does
//   not fit, far enough to show the widest in full.
// - Entries may be indented (indentation()), as the folder list's are.
//
// Every entry is as wide as the widest and as tall as the first, which
// keeps the layout of long lists fast (thousands of files in a folder).
class ListBox : public QListWidget {
    Q_OBJECT
public:
    explicit ListBox(QWidget* parent = nullptr);
    ~ListBox() override;

    // Pixels by which the entry in `row` is drawn to the right of the
    // list's left edge. None by default.
    virtual int indentation(int row) const;

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void changeEvent(QEvent* event) override;
    // To be called when the indentation of entries changes.
    void indentationChanged();

private:
    friend class ListBoxDelegate;
    // The size of every entry for `option` (the list's font and icons).
    QSize entrySize(const QStyleOptionViewItem& option) const;

    mutable QSize m_entrySize; // cached; empty when it must be worked out again
};
