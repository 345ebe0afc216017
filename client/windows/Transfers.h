#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>

class FileTransfers;
class QLabel;
class QPushButton;
class QTableWidget;

// "文件传输": every transfer of this run, one row each with who, what, how far, how fast, how
// long still and how it stands. The chosen row is cancelled or resumed from here, on either
// side; a finished one's folder opens on a double-click or the button. The download folder is
// shown and changed here, and kept in the user's settings.
class TfrmTransfers : public QDialog {
  public:
    enum Column { PeerColumn, NamesColumn, ProgressColumn, RateColumn, LeftColumn, StateColumn };

    TfrmTransfers(FileTransfers& files, QWidget* parent = nullptr);
    ~TfrmTransfers() override;

    QTableWidget* GridTransfers;
    QPushButton* CancelBtn;
    QPushButton* ResumeBtn;
    QPushButton* OpenFolderBtn;
    QPushButton* FolderBtn;
    QLabel* LabelFolder;

    // The transfer of the chosen row; 0 for none.
    std::uint64_t Chosen() const;
    void Choose(std::uint64_t transfer);

    // Shows a folder to the user (the desktop's file manager); tests put their own.
    std::function<void(const QString& folder)> OpenFolder;
    // Asks the user for a folder; empty when none was picked. Tests put their own.
    std::function<QString()> PickFolder;

  private:
    void ShowRow(std::uint64_t transfer);
    void ShowButtons();
    void CancelBtnClick();
    void ResumeBtnClick();
    void OpenFolderBtnClick();
    void FolderBtnClick();

    FileTransfers& files_;
    // The grid's row of each transfer.
    std::map<std::uint64_t, int> rowOf_;
};
