// THelpViewer: the help window, a browser over the program's HTML help file.
#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

#include "ui_THelpViewer.h"

class THelpViewer : public QWidget
{
    Q_OBJECT

  public:
    explicit THelpViewer(QWidget *parent = nullptr);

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
    [[nodiscard]] QTextBrowser *Browser() const
    {
        return ui.HelpText;
    }

  private:
    void BContentsClick();
    void BBackClick();
    void BForwardClick();
    void ShowNotFound(const QString &path);

    Ui::THelpViewer ui;
    QString loaded_path; // the file on show; empty while none is
    QByteArray loaded_html;
    QString current_anchor;
    bool not_found = false;
};
