#pragma once

#include <QString>
#include <QStringList>

// The order of names and paths wherever the program shows a sorted list:
// numeric and case-insensitive, as people expect (clip2 before clip10,
// "b.AVI" between "a.wmv" and "c.mov"). Names this collation finds equal
// ("Clip.avi", "clip.avi") fall back to plain code-unit order, so the order
// is total and never depends on the order the names came in.
namespace collation {

bool lessThan(const QString& a, const QString& b);

// Sorts in place. For long lists: each name's collation key is made once
// instead of at every comparison.
void sort(QStringList& names);

} // namespace collation
