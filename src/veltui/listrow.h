#pragma once

#include <QAbstractButton>
#include <QFont>
#include <QString>

namespace velt {

// A clickable navigation row: the button text as title, an optional
// subtitle below it, an optional value at the right and a chevron.
class ListRow : public QAbstractButton {
    Q_OBJECT

public:
    explicit ListRow(const QString& text = QString(), QWidget* parent = nullptr);

    QString subtitle() const { return m_subtitle; }
    QString value() const { return m_value; }
    bool isHovered() const { return hovered; }

    // The row is taller with a subtitle.
    void setSubtitle(const QString& subtitle);
    void setValue(const QString& value);

    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_subtitle;
    QString m_value;
    bool hovered = false;

    // The subtitle as last elided, kept until the width or text changes.
    QString elided;
    int elidedWidth = -1;

    QFont titleFont;
    QFont subtitleFont;
    QFont valueFont;
};

} // namespace velt
