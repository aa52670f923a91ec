#include "platform/widgets/DialogFileChooser.h"

#include "platform/Workspace.h"
#include "platform/widgets/ClosesWithWindow.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace {

// Modal on its window only: a connection alert, a window of its own, can be
// answered while the panel is open. It starts in the user's home: the agent's
// own working folder means nothing to the user.
void prepare(QFileDialog& dialog)
{
    if (dialog.parentWidget())
        dialog.setWindowModality(Qt::WindowModal);
    dialog.setDirectory(QDir::homePath());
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

// Chooses the one entry selected as the Open button is pressed: a folder as
// well as a file, or with `foldersOnly` one existing folder; a double click
// on a folder still opens it.
class OnePathDialog : public QFileDialog
{
public:
    OnePathDialog(QWidget* parent, const QString& title, bool foldersOnly)
        : QFileDialog(parent, title)
        , m_foldersOnly(foldersOnly)
    {
    }

    // What was chosen, read as the panel is accepted.
    QString chosen;

    void accept() override
    {
        const QStringList paths = selectedFiles();
        if (paths.size() == 1) {
            const QFileInfo info(paths.constFirst());
            if (m_foldersOnly ? info.isDir() : info.exists()) {
                chosen = paths.constFirst();
                QDialog::accept();
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    bool m_foldersOnly;
};

// Opens one of the panels above, modal on its window only, hidden entries
// shown. The platform's own panel is not used: it knows neither bundles
// chosen whole nor a folder chosen like a file. `completion` gets what the
// panel chose, or an empty value when it was cancelled.
template <class Dialog, class Result>
void openPanel(Dialog* dialog, QFileDialog::FileMode mode, std::function<void(Result)> completion)
{
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(mode);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFilter(dialog->filter() | QDir::Hidden);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    prepare(*dialog);
    rejectWithParentWindow(dialog);
    QPointer<Dialog> guard(dialog);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [guard, completion = std::move(completion)](int result) {
                         if (!guard || !completion)
                             return;
                         completion(result == QDialog::Accepted ? guard->chosen : Result());
                     });
    dialog->open();
}

} // namespace

void DialogFileChooser::beginChooseFileOrFolderToOpen(const QString& title, QObject* window,
                                                      std::function<void(QString)> completion)
{
    openPanel(new OnePathDialog(qobject_cast<QWidget*>(window), title, false), QFileDialog::ExistingFile,
              std::move(completion));
}

void DialogFileChooser::beginChooseFolderToOpen(const QString& title, QObject* window,
                                                std::function<void(QString)> completion)
{
    auto* dialog = new OnePathDialog(qobject_cast<QWidget*>(window), title, true);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    openPanel(dialog, QFileDialog::Directory, std::move(completion));
}

void DialogFileChooser::beginChooseFilesToOpen(const QString& title, QObject* window,
                                               std::function<void(QList<QUrl>)> completion)
{
    openPanel(new FilesAndBundlesDialog(qobject_cast<QWidget*>(window), title), QFileDialog::ExistingFiles,
              std::move(completion));
}

namespace {

// The plain panel, for one file to read or write: `completion` gets the file,
// or "" when the panel was cancelled or its window closed under it. Hidden
// entries show, as in the other panels.
void openFilePanel(QFileDialog* dialog, std::function<void(QString)> completion)
{
    dialog->setFilter(dialog->filter() | QDir::Hidden);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    prepare(*dialog);
    rejectWithParentWindow(dialog);
    QPointer<QFileDialog> guard(dialog);
    QObject::connect(
        dialog, &QDialog::finished, dialog, [guard, completion = std::move(completion)](int result) {
            if (!guard || !completion)
                return;
            const QStringList files = guard->selectedFiles();
            completion(result == QDialog::Accepted && !files.isEmpty() ? files.constFirst() : QString());
        });
    dialog->open();
}

} // namespace

void DialogFileChooser::beginChooseFileToOpen(const QString& title, QObject* window,
                                              std::function<void(QString)> completion)
{
    auto* dialog = new QFileDialog(qobject_cast<QWidget*>(window), title);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    openFilePanel(dialog, std::move(completion));
}

void DialogFileChooser::beginChooseFileToSave(const QString& title, QObject* window,
                                              std::function<void(QString)> completion)
{
    auto* dialog = new QFileDialog(qobject_cast<QWidget*>(window), title);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QString());
    openFilePanel(dialog, std::move(completion));
}
