#pragma once

#include <QDialog>

namespace quorvex {

// Shows the address of the motion platform's phone panel as a QR code and
// as text, with a button that copies it and short instructions.
class MotionWebDialog : public QDialog {
    Q_OBJECT

public:
    explicit MotionWebDialog(const QString& url, QWidget* parent = nullptr);
};

} // namespace quorvex
