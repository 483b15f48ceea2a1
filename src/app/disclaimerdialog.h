#pragma once

#include <QDialog>

namespace quorvex {

// The terms of use a user accepts once before driving or flying: what the
// software does, safety, permissions and liability. "I Agree" stores
// "disclaimer/accepted"; Decline, closing and Escape store nothing.
class DisclaimerDialog : public QDialog {
    Q_OBJECT

public:
    explicit DisclaimerDialog(QWidget* parent = nullptr);
    ~DisclaimerDialog() override;

    // True at once when accepted before; otherwise asks (modally) and
    // returns whether the user agreed.
    static bool ensureAccepted(QWidget* parent);
    static bool isAccepted();
};

} // namespace quorvex
