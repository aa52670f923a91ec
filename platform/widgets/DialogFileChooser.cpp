#include "platform/widgets/DialogFileChooser.h"

#include "platform/Workspace.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace {

// Modal on its window only: a connection alert, a window of its own, can be
// answered while the panel is open.
void makeWindowModal(QFileDialog& dialog)
{
    if (dialog.parentWidget())
        dialog.setWindowModality(Qt::WindowModal);
}

// Chooses files, and an application bundle as one item although it is a
// folder: opening it would show its insides, which are not what the user
// means. Any other folder is still opened, as the panel does.
class FilesAndBundlesDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    // What was chosen, read as the panel is accepted.
    QList<QUrl> chosen;

    void accept() override
    {
        const QStringList files = selectedFiles();
        const bool allChoosable =
            !files.isEmpty() && std::all_of(files.begin(), files.end(), [](const QString& f) {
                const QFileInfo info(f);
                return info.exists() && (!info.isDir() || Workspace::isApplicationBundle(f));
            });
        if (!allChoosable) {
            QFileDialog::accept();
            if (isVisible())
                return;
            chosen = selectedUrls();
            return;
        }
        for (const QString& file : files)
            chosen.append(QUrl::fromLocalFile(file));
        QDialog::accept();
    }
};

} // namespace

void DialogFileChooser::beginChooseFilesToOpen(const QString& title, QObject* window,
                                               std::function<void(QList<QUrl>)> completion)
{
    auto* dialog = new FilesAndBundlesDialog(qobject_cast<QWidget*>(window), title);
    // The panel of the platform's theme would open a bundle like any folder.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFilter(dialog->filter() | QDir::Hidden);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    makeWindowModal(*dialog);
    QPointer<FilesAndBundlesDialog> guard(dialog);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [guard, completion = std::move(completion)](int result) {
                         if (!guard || !completion)
                             return;
                         completion(result == QDialog::Accepted ? guard->chosen : QList<QUrl>());
                     });
    dialog->open();
}

QString DialogFileChooser::chooseFileToOpen(const QString& title, QObject* parent)
{
    QFileDialog dialog(qobject_cast<QWidget*>(parent), title);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    makeWindowModal(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString DialogFileChooser::chooseFileToSave(const QString& title, QObject* parent)
{
    QFileDialog dialog(qobject_cast<QWidget*>(parent), title);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QString());
    makeWindowModal(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
