// SPDX-License-Identifier: GPL-3.0-or-later
// TTFCert: the dialog shown when a server's certificate fails verification. It says what is
// wrong and shows the certificate's subject, issuer, validity and SHA-256 fingerprint; the
// user either trusts this certificate for the account (ButtonTrust, accept) or cancels
// (ButtonCancel, Escape, close box: reject). Cancel is the default button.
#pragma once

#include <QDialog>

struct NetCertificate;

namespace Ui {
class TFCert;
}

class TTFCert : public QDialog
{
    Q_OBJECT

  public:
    TTFCert(QWidget *parent, const char *host, const NetCertificate *certificate);
    ~TTFCert() override;

    // LabelProblem, LabelReason, LabelSubject, LabelIssuer, LabelValidity, LabelFingerprint,
    // LabelAdvice, ButtonTrust, ButtonCancel
    Ui::TFCert *ui;

  private:
    void ButtonTrustClick();
};

// The fingerprint as shown: upper-case byte pairs separated by colons, in two lines.
[[nodiscard]] QString FingerprintText(const char *fingerprint);
