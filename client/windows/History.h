#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <vector>

#include "client/core/HistoryStore.h"

class ConversationHistory;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTextEdit;

// "历史记录": what was said in calls and on the board, found as one types. Results come newest
// first with date, time, who and the line, the match marked; the chosen result shows the lines
// around it in its call or board. The shown results can be exported as UTF-8 text, the whole
// history cleared after a question, and keeping it turned off. It reads the database through a
// connection of its own, and never while the user has none yet.
class TfrmHistory : public QDialog {
  public:
    // At most this many results are shown.
    static constexpr std::size_t MaxResults = 500;
    // Lines shown before and after the chosen one.
    static constexpr std::size_t ContextLines = 5;

    TfrmHistory(ConversationHistory& history, QWidget* parent = nullptr);
    ~TfrmHistory() override;

    QLineEdit* EditFind;
    QTableWidget* GridResults;
    QTextEdit* MemoContext;
    QCheckBox* CBKeep;
    QPushButton* ExportBtn;
    QPushButton* ClearBtn;
    QLabel* LabelCount;

    // Shows what holds the search field's text, or the latest entries when it is empty.
    void Find();
    void ShowContext();
    // Writes the shown results, one line each, as UTF-8; false when the file cannot be written.
    bool ExportTo(const QString& fileName);
    void ClearHistory();
    // Puts the chosen result on the clipboard, as the export writes it.
    void CopyChosen();
    const std::vector<HistoryEntry>& Results() const { return results_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void ExportBtnClick();
    void ClearBtnClick();
    void CBKeepClick();
    HistoryStore* Store();
    QString ResultLine(std::size_t index) const;

    ConversationHistory& history_;
    std::unique_ptr<HistoryStore> store_;
    std::vector<HistoryEntry> results_;
};
