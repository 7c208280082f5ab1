// TAboutB1: the About box. A fixed dialog with the program's text above a raised line and an
// OK button that Enter and Escape both press. F1 opens the help topic of its help context.
#pragma once

#include <QDialog>

#include "ui_TAboutB1.h"

class TAboutB1 : public QDialog
{
    Q_OBJECT

  public:
    explicit TAboutB1(QWidget *parent = nullptr);
    ~TAboutB1() override;

    Ui::TAboutB1 ui;     // Panel1, Id1, Bevel1, OKButton
    int HelpContext = 0; // the help topic F1 opens; 0 for none

  protected:
    void keyPressEvent(QKeyEvent *event) override;
};
