#include "platform/widgets/ClosesWithWindow.h"

#include <QDialog>
#include <QEvent>
#include <QPointer>

namespace {

// Lives as the dialog's child, so it goes with the dialog and never outlives
// it; the window it watches may go first.
class ParentWindowWatch : public QObject
{
public:
    ParentWindowWatch(QDialog* dialog, QWidget* window)
        : QObject(dialog)
        , m_dialog(dialog)
        , m_window(window)
    {
        window->installEventFilter(this);
    }

    ~ParentWindowWatch() override
    {
        if (m_window)
            m_window->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Hide && !event->spontaneous() && m_dialog &&
            m_dialog->isVisible())
            m_dialog->reject();
        return false;
    }

private:
    QPointer<QDialog> m_dialog;
    QPointer<QWidget> m_window;
};

} // namespace

void rejectWithParentWindow(QDialog* dialog)
{
    if (!dialog || !dialog->parentWidget())
        return;
    new ParentWindowWatch(dialog, dialog->parentWidget()->window());
}
