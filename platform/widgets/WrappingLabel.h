#pragma once

#include <QLabel>
#include <QTextDocument>

// A label of wrapped text in which a word longer than the line (a program's
// or a host's name without blanks or hyphens, an IPv6 address) breaks where
// the line ends: the text always stands whole within the label's width. The
// height it asks for a width is that of the lines it draws there.
class WrappingLabel : public QLabel
{
    Q_OBJECT

public:
    explicit WrappingLabel(QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The room the text has inside the label's margins at a label `width`.
    int m_textWidth(int width) const;
    // The text laid out at `textWidth`; -1 lays it out on one line per
    // paragraph.
    QTextDocument& m_document(qreal textWidth) const;

    mutable QTextDocument m_laidOut;
    mutable QString m_laidText;
};
