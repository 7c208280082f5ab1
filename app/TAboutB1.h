// SPDX-License-Identifier: GPL-3.0-or-later
// TAboutB1: the About box. A compact fixed dialog: the application icon beside the program's
// name, its version, what it does, its licence and a link to its home page, above a raised line
// and an OK button that Enter and Escape both press. F1 opens the help topic of its help
// context. Modal to the main window only, so that help opened from it takes input.
#pragma once

#include <QDialog>

#include "ui_TAboutB1.h"

class TAboutB1 : public QDialog
{
    Q_OBJECT

  public:
    explicit TAboutB1(QWidget *parent = nullptr);
    ~TAboutB1() override;

    // Panel1 (IconImage, ProgramName, VersionText, Id1, LicenceText, HomeLink), Bevel1, OKButton
    Ui::TAboutB1 ui;
    int HelpContext = 0; // the help topic F1 opens; 0 for none

    // Opens the home page link in the browser, or says that it could not.
    void HomeLinkClick();

  protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
};
