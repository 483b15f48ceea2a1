#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace velt {

// A rounded square badge with a few letters, the mark of a device or a
// product. kind: 0 danger, 1 info, 2 neutral, 3 outlined surface.
class Monogram : public QWidget {
public:
    Monogram(const QString& text, int kind, int size, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    int kind() const { return m_kind; }
    int badgeSize() const { return m_size; }
    int radius() const { return m_radius; }
    // Invalid while the kind's letter colour applies.
    QColor textColor() const { return m_textColor; }

    void setRadius(int radius);
    void setTextColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    int m_kind = 0;
    int m_size = 40;
    int m_radius = 12;
    QColor m_textColor;
    QFont letterFont;
};

} // namespace velt
