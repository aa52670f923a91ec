#pragma once

#include <QStringList>
#include <QWidget>

#include <optional>

class QDragEnterEvent;
class QDropEvent;
class QMimeData;

// A view that takes files dragged onto it from a file manager. A drag offers
// its files as a list of URLs (text/uri-list); only local files count, each
// by its decoded path, in the drag's order. A subclass decides whether an
// entering drag is taken and what a drop does; the view copies, it never
// asks the source to move anything.
class FileDropView : public QWidget
{
    Q_OBJECT

public:
    explicit FileDropView(QWidget* parent = nullptr);
    ~FileDropView() override;

    // The absolute paths of the local files `data` carries, in order, without
    // a trailing "/"; nullopt when it carries no list of URLs at all. Other
    // URLs (web addresses, files on another host) are left out, so the list
    // may be empty.
    static std::optional<QStringList> filenames(const QMimeData* data);

    // Called as a drag enters the view: Qt::CopyAction takes it,
    // Qt::IgnoreAction refuses it.
    virtual Qt::DropAction draggingEntered(const QMimeData* data) = 0;
    // Called on the drop; true when the drop was taken.
    virtual bool performDragOperation(const QMimeData* data) = 0;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
