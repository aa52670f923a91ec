#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QSlider;
class QWidget;
class QWidgetAction;
class RadioMatrix;

namespace Ui {
class PANotifyWindowController;
}

// The further choices' controls made in code, under the names the alert is
// known by; the alert carries them and PANotifyChoices builds them.
struct PANotifyChoiceItems
{
    // The duration pop-up: three durations and the row holding the slider.
    QMenu* rememberPopupMenu = nullptr;
    QAction* timeForever = nullptr;
    QAction* timeNextLogin = nullptr;
    QAction* timeMenuItem = nullptr;
    QWidgetAction* timeMenuChooser = nullptr;
    QSlider* timeSlider = nullptr;
    // The three IPv4 networks of the address.
    QAction* matrixnetA = nullptr;
    QAction* matrixnetB = nullptr;
    QAction* matrixnetC = nullptr;
    // The IPv6 network: a pull-down whose title is the network typed.
    QAction* matrixlabel3V6Title = nullptr;
    QWidgetAction* matrixlabel3V6ViewItem = nullptr;
    QLineEdit* addSubnetString = nullptr;
    QLabel* addSubnetCaution = nullptr;
    QLabel* addSubnetError = nullptr;
    // Rows 0 whole app, 1 port, 2 address, 3 network.
    RadioMatrix* actionMatrix = nullptr;
    QPointer<QWidget> timeView;
    QPointer<QWidget> subnetV6view;
};

// The alert's further choices: what an answer is for (the whole app, the
// port, the address or a network of it), for how long a whole-app answer
// holds, the answer buttons' titles that say so, and the "more options..."
// switch that shows them. Made with the alert's window; main thread only.
class PANotifyChoices : public QObject
{
    Q_OBJECT

public:
    // The menus and the matrix belong to `window`; the buttons and pop-ups
    // are `form`'s.
    PANotifyChoices(PANotifyChoiceItems& items, Ui::PANotifyWindowController& form, QWidget* window,
                    QObject* parent = nullptr);

    // The duration as the preferences have it; the answer buttons made wide
    // enough for every whole-app title.
    void loadDurations();
    // The networks of the request's address and the choices the
    // preferences last left.
    void showRequest(const QString& address, const QString& port);
    // The network chosen for row 3; empty while there is none to answer for.
    QString chosenNetwork() const;

    void updateMatrixGUI();
    void updateAdvancedBtnLabels();
    void selectActionMatrix();
    void selectMatrixLabel3();
    void clickMoreOptions();
    void updateMoreOptionsStatus();
    void updateMoreOptionsString();
    void setSubnetV6();
    void updateWithSlider();
    void clickPopupButton();
    // A duration pop-up closed on no duration takes the slider's minutes.
    void menuDidClose(QMenu* menu);

signals:
    // A choice was made: the alert's time-out starts again from the top.
    void choiceMade();
    // The quiet period is offered with the address row only.
    void quietChoiceShown(bool shown);

protected:
    // The "more options..." text works as a button, from the mouse and the
    // keyboard; the network field takes Return and Escape.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void m_buildMenus(QWidget* window);
    void m_titleTimeMenuItem();
    // What a whole-app answer is for, by the duration chosen.
    QString m_wholeAppTarget(const QAction* duration, int minutes) const;
    void m_makeRoomForWholeTitles();
    // Return or Escape in the IPv6 network's field; true when taken.
    bool m_networkFieldKey(const QKeyEvent* key);

    PANotifyChoiceItems& m_items;
    Ui::PANotifyWindowController& ui;
    QString m_address;
    QString m_port;
};
