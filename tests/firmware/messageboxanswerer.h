#pragma once

#include "veltui/messagebox.h"

#include <QApplication>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

namespace velt::test {

// Answers every message box that opens while it lives: with `button` when
// the box has it, else with the box's only or default button. Records the
// texts asked.
class MessageBoxAnswerer : public QObject {
public:
    explicit MessageBoxAnswerer(QDialogButtonBox::StandardButton button = QDialogButtonBox::Yes)
        : button(button)
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<MessageBox*>(w);
                if (!box || !box->isVisible() || box->property("answered").toBool())
                    continue;
                box->setProperty("answered", true);
                titles.append(box->windowTitle());
                texts.append(box->text());
                QAbstractButton* b = box->button(this->button);
                if (!b)
                    b = box->defaultButton() ? box->defaultButton() : box->buttons().value(0);
                b->click();
            }
        });
        timer.start(5);
    }

    QDialogButtonBox::StandardButton button;
    QStringList titles;
    QStringList texts;
    QTimer timer;
};

} // namespace velt::test
