#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

class ManualViewerProcess;

// The manual window's view controller: raises the window above ordinary
// windows and loads the manual page into its web view, both through the
// viewer program that shows the window.
class PAWebManual : public QObject
{
    Q_OBJECT

public:
    // Where the maker's site keeps the manual.
    static constexpr const char* kManualPath = "/helper22";

    explicit PAWebManual(QObject* parent = nullptr);

    // Outlet, connected by MainInterface: the manual window and its web view,
    // which live in the viewer.
    QPointer<ManualViewerProcess> manualWindow;
    // The manual page: the maker's, when the build names its site, else the
    // page among the agent's resources.
    QUrl manualURL;

    void viewDidLoad() {}
    // Brings the window forward above ordinary windows and loads the page
    // again, replacing what the view showed.
    void openManual();

    // The page bundled with the agent, when the build names no site.
    static QUrl bundledManual();
};
