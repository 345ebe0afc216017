#pragma once

#include <QObject>
#include <functional>

class QLineEdit;
class QTableWidget;

// Finding a colleague among many in the online grid: typing into the grid opens a find box
// under it with what was typed (an input method's text too), and from then on only the rows
// whose name or remark holds the box's text show, Chinese or Latin, case aside. Up and Down
// move among the rows shown, Enter calls the chosen one, Escape (or emptying the box) shows
// every row again and closes the box. Until the first key, the grid looks as designed.
class OnlineFinder : public QObject {
  public:
    // The grid's columns searched: the name and the remark.
    static constexpr int NameColumn = 1;
    static constexpr int RemarkColumn = 3;

    OnlineFinder(QTableWidget* grid, QLineEdit* box);

    // Shows only the rows that hold the box's text (all when it is empty), and chooses the
    // first of them unless the chosen one still shows. Again after every refill of the grid.
    void Apply();

    // Enter in the box: the chosen row is called.
    std::function<void()> OnCall;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Open(const QString& typed);
    void Close();
    // The next row shown after (Down) or before (Up) the chosen one.
    void Move(int step);

    QTableWidget* grid_;
    QLineEdit* box_;
};
