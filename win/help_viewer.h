// SPDX-License-Identifier: GPL-3.0-or-later
// THelpViewer: the help window, a browser over the program's HTML help file.
#pragma once

#include <QDateTime>
#include <QResizeEvent>
#include <QString>
#include <QWidget>

class QTextBrowser;

namespace Ui {
class THelpViewer;
}

class THelpViewer : public QWidget
{
    Q_OBJECT

  public:
    explicit THelpViewer(QWidget *parent = nullptr);
    ~THelpViewer() override;

    // Shows the file at `path` at `anchor` (loading it when it is not the page on show), or
    // the not-found page when the file cannot be read.
    void OpenAt(const QString &path, const QString &anchor);

    // The anchor last asked for, and whether the not-found page is on show.
    [[nodiscard]] QString CurrentAnchor() const
    {
        return current_anchor;
    }
    [[nodiscard]] bool ShowsNotFound() const
    {
        return not_found;
    }
    [[nodiscard]] QTextBrowser *Browser() const;

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    bool KeepRoomBelow(); // true when the room had to be put back
    void BContentsClick();
    void BBackClick();
    void BForwardClick();
    void ShowNotFound(const QString &path);

    Ui::THelpViewer *ui;
    QString loaded_path; // the file on show; empty while none is
    QDateTime loaded_modified;
    QString current_anchor;
    bool not_found = false;
};
