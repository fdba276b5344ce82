#pragma once

#include <QFont>
#include <QListWidget>
#include <QStringList>

#include <atomic>
#include <functional>
#include <future>
#include <memory>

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

Q_SIGNALS:
    // A double-click with the left button anywhere in the list (a list
    // that takes double-clicks itself, as the folder list does, raises none).
    void dblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Runs `relist` (which replaces the entries and sets the current one),
    // then puts the view back where it was: the same scroll, down and
    // sideways, as far as the new entries allow.
    void keepingView(const std::function<void()>& relist);
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void changeEvent(QEvent* event) override;
    // To be called when the indentation of entries changes.
    void indentationChanged();

    // For a list without indentation about to be filled with exactly
    // `texts` (by replaceItems()): starts working out which of them is the
    // widest in the list's font on a thread of its own, while the GUI
    // thread goes on (sorting them, say), so that the first layout need not
    // measure every entry (some 3 us each).
    void measureAhead(const QStringList& texts);
    // Replaces every entry by `texts`; the measurement started ahead is
    // taken if it was of the same texts, in any order.
    void replaceItems(const QStringList& texts);

private:
    // The widest of some texts, measured off the GUI thread.
    struct Widest {
        QString text;
        int width = -1;
        qsizetype count = 0;
        QFont font;
    };
    // A measurement under way or done, and how to stop it early.
    struct Measurement {
        std::future<Widest> result;
        std::shared_ptr<std::atomic<bool>> stop;
        // Stops it and waits for its thread (which then ends at once).
        void drop();
    };

    friend class ListBoxDelegate;
    // The size of every entry for `option` (the list's font and icons).
    QSize entrySize(const QStyleOptionViewItem& option) const;

    mutable QSize m_entrySize; // cached; empty when it must be worked out again
    Measurement m_measuring;   // started ahead, not yet given to the entries
    // Of the entries as they are now: taken by the next entrySize(), dropped
    // at any change to them.
    mutable Measurement m_measured;
};
