#pragma once

#include <QSizeF>
#include <QStringList>

namespace scan {

/// Names of the paper sizes, in the order of the panel's list: "Auto", "A4", "A5",
/// "A3", "A1", "A2", "A0", "USLETTER", "USLEGAL", "USLEDGER", "A6".
QStringList paperSizeNames();
/// TWAIN standard-size code of a paper entry (0 for an index out of range).
int paperTwainCode(int index);
/// Width and height in inches of a paper entry ("Auto" has the A4 values).
QSizeF paperInches(int index);

} // namespace scan
