#include "platform/widgets/WidgetServices.h"

#include "platform/AppPictures.h"
#include "platform/DesktopEntries.h"
#include "platform/Resources.h"
#include "platform/Workspace.h"
#include "platform/widgets/DialogAlertPresenter.h"
#include "platform/widgets/DialogFileChooser.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QHash>
#include <QStyle>
#include <QWidget>

namespace {

QIcon standardImage(const QString& name)
{
    static const QHash<QString, QStyle::StandardPixmap> standard{
        {QStringLiteral("NSCaution"), QStyle::SP_MessageBoxWarning},
        {QStringLiteral("NSCritical"), QStyle::SP_MessageBoxCritical},
        {QStringLiteral("NSInformational"), QStyle::SP_MessageBoxInformation},
        {QStringLiteral("NSComputer"), QStyle::SP_ComputerIcon},
        {QStringLiteral("NSFolder"), QStyle::SP_DirIcon},
        {QStringLiteral("NSTrashEmpty"), QStyle::SP_TrashIcon},
    };
    const auto it = standard.constFind(name);
    if (it == standard.constEnd() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return {};
    return QApplication::style()->standardIcon(it.value());
}

} // namespace

void WidgetServices::install()
{
    static DialogAlertPresenter alerts;
    static DialogFileChooser files;
    static QFileIconProvider icons;
    AlertPresenter::setDefault(&alerts);
    FileChooser::setDefault(&files);
    Resources::setStandardImageProvider(&standardImage);
    Workspace::setFileIconProvider(&icons);
    // An app drawn before the desktop's entries were read shows its file's
    // icon; once they are, it is drawn again with the entry's. So too once a
    // large picture drawn as the generic app is decoded.
    DesktopEntries::setReadHandler([] {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return;
        QMetaObject::invokeMethod(
            application, [] { emit AppPictures::shared().changed(); }, Qt::QueuedConnection);
    });
    // Every widget, not the windows alone: a window drawn again leaves out
    // what its opaque children cover, the views that draw the pictures.
    // Pictures kept as pixmaps (labels) are made again by their own.
    static QMetaObject::Connection redraw;
    QObject::disconnect(redraw);
    redraw = QObject::connect(&AppPictures::shared(), &AppPictures::changed, [] {
        for (QWidget* widget : QApplication::allWidgets())
            if (widget->isVisible())
                widget->update();
    });
}
