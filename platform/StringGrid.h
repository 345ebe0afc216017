#pragma once

#include <QStringList>
#include <span>

class QTableWidget;
class QWidget;

// A string grid whose fixed top row is the table's header and which shows no fixed column:
// `dataRows` rows below the header, all `rowHeight` high, columns of the given widths (as
// narrow as 1 px, resizable by the user), header texts empty until the window sets them.
QTableWidget* StringGrid(QWidget* parent, int dataRows, std::span<const int> columnWidths,
                         int rowHeight);

// Sets the header texts; a column narrower than its header text is widened to it.
void SetHeaderTexts(QTableWidget* grid, const QStringList& texts);
