#pragma once

#include <QPushButton>

// An answer button whose title is a fixed part ("Block network ") and what
// it applies to ("2001:db8::/32"). Where the button is too narrow for the
// whole title, only the second part gives way, cut in its middle, so the
// verb and the ends of an address still read; text() keeps the whole title.
class AnswerButton : public QPushButton
{
    Q_OBJECT

public:
    explicit AnswerButton(QWidget* parent = nullptr);

    // `fixed` always shows whole; `shortenable` may be cut in its middle.
    void setTitle(const QString& fixed, const QString& shortenable = QString());
    // The title as it shows at the button's present width, plain text.
    QString shownTitle() const;

    // The width this button asks for to show `title` whole.
    int widthFor(const QString& title) const;

    // Wide enough for the fixed part and a few characters of the rest.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The width the style leaves for the title inside a button this wide.
    int m_roomFor(int width) const;

    QString m_fixed;
    QString m_shortenable;
};
