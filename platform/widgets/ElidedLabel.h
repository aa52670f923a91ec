#pragma once

#include <QLabel>

// A one-line label of plain text that shows what its width allows, cut with
// "…" (at the end, or where setElideMode() says): a long name neither widens
// its window nor ends mid-letter at the window's edge. Its size hint asks for the whole text; its minimum
// is whatever minimum width it is given.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // The whole text; text() is what shows.
    void setFullText(const QString& text);
    QString fullText() const { return m_fullText; }
    // Where the text is cut: at its end unless told otherwise.
    void setElideMode(Qt::TextElideMode mode);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void m_elide();

    QString m_fullText;
    Qt::TextElideMode m_mode = Qt::ElideRight;
};
