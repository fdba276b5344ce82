#include "browse/listbox.h"

#include <QEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>

// Draws each entry at its indentation and gives every entry the list's
// common size.
class ListBoxDelegate final : public QStyledItemDelegate {
public:
    explicit ListBoxDelegate(ListBox* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem indented = option;
        indented.rect.adjust(m_list->indentation(index.row()), 0, 0, 0);
        QStyledItemDelegate::paint(painter, indented, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return m_list->entrySize(option);
    }

    // The size the entry itself needs, indentation not included.
    QSize ownSize(const QStyleOptionViewItem& option, const QModelIndex& index) const
    {
        return QStyledItemDelegate::sizeHint(option, index);
    }

private:
    ListBox* const m_list;
};

ListBox::ListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setItemDelegate(new ListBoxDelegate(this));

    const auto forget = [this] {
        m_entrySize = QSize();
        m_measured.drop();
    };
    QAbstractItemModel* m = model();
    connect(m, &QAbstractItemModel::rowsInserted, this, forget);
    connect(m, &QAbstractItemModel::rowsRemoved, this, forget);
    connect(m, &QAbstractItemModel::modelReset, this, forget);
    connect(m, &QAbstractItemModel::dataChanged, this, forget);
    connect(m, &QAbstractItemModel::layoutChanged, this, forget);
}

ListBox::~ListBox()
{
    // The list widget empties its model (a reset) after this class is gone;
    // the entry size must not be touched then.
    disconnect(model(), nullptr, this, nullptr);
    m_measuring.drop();
    m_measured.drop();
}

int ListBox::indentation(int) const
{
    return 0;
}

QItemSelectionModel::SelectionFlags ListBox::selectionCommand(const QModelIndex& index,
                                                              const QEvent* event) const
{
    const QItemSelectionModel::SelectionFlags command = QListWidget::selectionCommand(index, event);
    // Only a command that selects an entry may take the selection off
    // another: a click beside the entries selects nothing, Ctrl+click and
    // Ctrl+Space on the selected entry would only deselect it.
    if (!index.isValid() || command.testFlag(QItemSelectionModel::Deselect) ||
        command.testFlag(QItemSelectionModel::Toggle) ||
        (command.testFlag(QItemSelectionModel::Clear) &&
         !command.testFlag(QItemSelectionModel::Select)))
        return QItemSelectionModel::NoUpdate;
    return command;
}

void ListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        Q_EMIT dblClick();
}

void ListBox::keepingView(const std::function<void()>& relist)
{
    const int top = verticalScrollBar()->value();
    const int left = horizontalScrollBar()->value();
    relist();
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(top);
    horizontalScrollBar()->setValue(left);
}

void ListBox::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_entrySize = QSize();
    QListWidget::changeEvent(event);
}

void ListBox::indentationChanged()
{
    m_entrySize = QSize();
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void ListBox::Measurement::drop()
{
    if (stop)
        *stop = true;
    result = {};
    stop.reset();
}

void ListBox::measureAhead(const QStringList& texts)
{
    m_measuring.drop();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    m_measuring.stop = stop;
    m_measuring.result = std::async(std::launch::async, [texts, font = font(), stop] {
        // The same measure as entrySize()'s: the list's font metrics.
        const QFontMetrics metrics(font);
        Widest widest{QString(), -1, texts.size(), font};
        for (const QString& text : texts) {
            if (stop->load(std::memory_order_relaxed))
                return Widest{};
            const int w = metrics.horizontalAdvance(text);
            if (w > widest.width) {
                widest.width = w;
                widest.text = text;
            }
        }
        return widest;
    });
}

void ListBox::replaceItems(const QStringList& texts)
{
    setUpdatesEnabled(false);
    clear();
    addItems(texts);
    setUpdatesEnabled(true);
    // After the changes above, which drop any measurement of the old
    // entries.
    m_measured.drop();
    m_measured = std::move(m_measuring);
    m_measuring = {};
}

QSize ListBox::entrySize(const QStyleOptionViewItem& option) const
{
    if (m_entrySize.isValid())
        return m_entrySize;
    const int n = count();
    if (n == 0)
        return QSize();
    // Only the text differs in width from entry to entry (one icon size,
    // one font), so the widest text picks the entry whose size is asked.
    int widest = -1;
    int widestRow = 0;
    bool known = false;
    if (m_measured.result.valid()) {
        const Widest ahead = m_measured.result.get();
        m_measured.stop.reset();
        if (ahead.count == n && ahead.font == option.font) {
            for (int k = 0; k < n && !known; ++k) {
                if (item(k)->text() == ahead.text) {
                    widest = ahead.width;
                    widestRow = k;
                    known = true;
                }
            }
        }
    }
    for (int k = 0; k < n && !known; ++k) {
        const int w = indentation(k) + option.fontMetrics.horizontalAdvance(item(k)->text());
        if (w > widest) {
            widest = w;
            widestRow = k;
        }
    }
    const auto* delegate = static_cast<const ListBoxDelegate*>(itemDelegate());
    const QSize wide = delegate->ownSize(option, indexFromItem(item(widestRow)));
    const QSize first = delegate->ownSize(option, indexFromItem(item(0)));
    m_entrySize = QSize(wide.width() + indentation(widestRow), first.height());
    return m_entrySize;
}
