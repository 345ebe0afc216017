#pragma once

#include <QString>
#include <QStringList>
#include <QTableWidget>

// A string grid's cells as the windows' designs number them: column first, then row, and row 0
// is the fixed header row, so the first entry is row 1.
inline QString Cell(const QTableWidget& grid, int column, int row) {
    const QTableWidgetItem* item = grid.item(row - 1, column);
    return item != nullptr ? item->text() : QString();
}

inline QStringList Row(const QTableWidget& grid, int row) {
    QStringList cells;
    for (int column = 0; column < grid.columnCount(); ++column) {
        cells << Cell(grid, column, row);
    }
    return cells;
}

// The fixed row's texts.
inline QStringList Header(const QTableWidget& grid) {
    QStringList texts;
    for (int column = 0; column < grid.columnCount(); ++column) {
        const QTableWidgetItem* item = grid.horizontalHeaderItem(column);
        texts << (item != nullptr ? item->text() : QString());
    }
    return texts;
}
