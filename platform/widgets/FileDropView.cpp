/*
 * Turns a drag's URL list into local paths and leaves the decision on an entering drag and on a
 * drop to the subclass's two hooks. A taken drag or drop is answered with a copy; a refused one is
 * ignored.
 */
#include "platform/widgets/FileDropView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

FileDropView::FileDropView(QWidget* parent)
    : QWidget(parent)
{
    // Without this, no drag event reaches the view.
    setAcceptDrops(true);
}

FileDropView::~FileDropView() = default;

std::optional<QStringList> FileDropView::filenames(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return std::nullopt;
    QStringList paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        // A file on another machine would read as a local path ("//host/x").
        const QString host = url.host();
        if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
            continue;
        QString path = url.path(QUrl::FullyDecoded);
        // Only an absolute path is kept. The loop below trims trailing slashes but stops at one
        // character, so "/" stays "/".
        if (!path.startsWith(QLatin1Char('/')))
            continue;
        // Folders may come as ".../Foo.app/": the name after the last "/" is
        // what the receivers show and match.
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        paths.append(path);
    }
    return paths;
}

void FileDropView::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag whose source does not allow copying is refused, even when the subclass would take it.
    if ((event->possibleActions() & Qt::CopyAction) && draggingEntered(event->mimeData()) == Qt::CopyAction) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void FileDropView::dropEvent(QDropEvent* event)
{
    if (performDragOperation(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}
