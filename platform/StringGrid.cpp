/*
 * Builds a table with fixed row heights and given column widths; header texts come later and may
 * widen columns.
 */
#include "platform/StringGrid.h"

#include <QHeaderView>
#include <QStringList>
#include <QStyle>
#include <QTableWidget>

QTableWidget* StringGrid(QWidget* parent, int dataRows, std::span<const int> columnWidths,
                         int rowHeight) {
    const auto columns = static_cast<int>(columnWidths.size());
    auto* grid = new QTableWidget(dataRows, columns, parent);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setMinimumSectionSize(1);
    grid->verticalHeader()->setDefaultSectionSize(rowHeight);
    QHeaderView* header = grid->horizontalHeader();
    header->setFixedHeight(rowHeight);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setHighlightSections(false);
    // Set before the widths below, since the style's own minimum could keep a 1 px column wider.
    header->setMinimumSectionSize(1);
    // Without empty labels the header would show the column numbers 1, 2, 3.
    grid->setHorizontalHeaderLabels(QStringList(columns, QString()));
    for (int column = 0; column < columns; ++column) {
        grid->setColumnWidth(column, columnWidths[column]);
    }
    return grid;
}

void SetHeaderTexts(QTableWidget* grid, const QStringList& texts) {
    grid->setHorizontalHeaderLabels(texts);
    QHeaderView* header = grid->horizontalHeader();
    const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int column = 0; column < texts.size(); ++column) {
        const int needs = header->fontMetrics().horizontalAdvance(texts[column]) + margins;
        // With margins of 8 in total, a 50 px text needs 58: a 40 px column grows to 58, an 80 px
        // one stays.
        if (!texts[column].isEmpty() && header->sectionSize(column) < needs) {
            header->resizeSection(column, needs);
        }
    }
}
