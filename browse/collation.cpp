#include "browse/collation.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <numeric>
#include <vector>

namespace collation {

namespace {

const QCollator& collator()
{
    static const QCollator c = [] {
        // The "C" locale collates by code point and ignores both numeric
        // mode and case; a program started without a language setting
        // still gets the order people expect.
        QLocale locale;
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator made(locale);
        made.setNumericMode(true);
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return c;
}

} // namespace

bool lessThan(const QString& a, const QString& b)
{
    const int c = collator().compare(a, b);
    return c != 0 ? c < 0 : a < b;
}

void sort(QStringList& names)
{
    if (names.size() < 2)
        return;
    std::vector<QCollatorSortKey> keys;
    keys.reserve(static_cast<size_t>(names.size()));
    for (const QString& name : std::as_const(names))
        keys.push_back(collator().sortKey(name));
    std::vector<qsizetype> order(static_cast<size_t>(names.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::sort(order.begin(), order.end(), [&](qsizetype i, qsizetype j) {
        const int c = keys[static_cast<size_t>(i)].compare(keys[static_cast<size_t>(j)]);
        return c != 0 ? c < 0 : names.at(i) < names.at(j);
    });
    QStringList sorted;
    sorted.reserve(names.size());
    for (const qsizetype i : order)
        sorted.append(names.at(i));
    names = std::move(sorted);
}

} // namespace collation
