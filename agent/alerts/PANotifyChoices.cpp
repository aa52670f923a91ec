/*
 * Builds and drives the alert's further choices: the duration pop-up with its slider row, the IPv4
 * network pop-up, the IPv6 network field, and a four-row radio matrix for what an answer covers.
 * Changes of row, duration, network and the more-options switch lead into updateMatrixGUI or
 * updateAdvancedBtnLabels, which retitle the Pass and Block buttons. The user's picks go into the
 * shared values selectedActionRow, notificationDefaultChoice, notificationDefaultTime and
 * showMoreOptions, which loadDurations, showRequest and updateMoreOptionsStatus read back. The
 * constructor builds the menus before anything uses them; loadDurations and showRequest then fill
 * them.
 */
#include "alerts/PANotifyChoices.h"

#include "alerts/AnswerButton.h"
#include "alerts/LinkLabel.h"
#include "alerts/PANotifyTimeout.h"
#include "core/PARange.h"
#include "core/SharedState.h"
#include "core/TLMatchIP.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/widgets/CustomSliderCell.h"
#include "platform/widgets/PopUpButton.h"
#include "platform/widgets/RadioMatrix.h"
#include "ui_PANotifyWindowController.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QTimer>
#include <QWidgetAction>

#include <algorithm>

PANotifyChoices::PANotifyChoices(PANotifyChoiceItems& items, Ui::PANotifyWindowController& form,
                                 QWidget* window, QObject* parent)
    : QObject(parent)
    , m_items(items)
    , ui(form)
{
    // Runs first: the connections below name the matrix and the slider it creates, which are null
    // until then.
    m_buildMenus(window);
    connect(m_items.actionMatrix, &RadioMatrix::rowClicked, this, &PANotifyChoices::selectActionMatrix);
    connect(ui.timeButton, &PopUpButton::itemChosen, this, &PANotifyChoices::clickPopupButton);
    connect(ui.matrixlabel3, &PopUpButton::itemChosen, this, &PANotifyChoices::selectMatrixLabel3);
    // Touching the slider row counts as choosing it; the menu's close turns
    // that into the minutes item.
    connect(m_items.timeSlider, &QSlider::actionTriggered, this,
            [this] { ui.timeButton->selectItem(m_items.timeMenuChooser); });
    // Each value the slider takes, unless its signals are blocked, retitles the minutes item and
    // is stored as the default time.
    connect(m_items.timeSlider, &QSlider::valueChanged, this, &PANotifyChoices::updateWithSlider);
    // The network pop-up is there to type a network into: its field takes
    // the keys as soon as it opens, Return takes the network and Escape
    // leaves.
    QMenu* networkMenu = ui.matrixlabel3V6->menu();
    connect(networkMenu, &QMenu::aboutToShow, this, [this, networkMenu] {
        // Deferred until the menu is on screen: at aboutToShow it is not shown yet.
        QTimer::singleShot(0, networkMenu, [this, networkMenu] {
            // The menu may have closed again before the deferred call ran.
            if (!networkMenu->isVisible())
                return;
            networkMenu->setActiveAction(m_items.matrixlabel3V6ViewItem);
            m_items.addSubnetString->setFocus(Qt::PopupFocusReason);
            // What is typed replaces the network shown, as in any field
            // reached by the keyboard.
            m_items.addSubnetString->selectAll();
        });
    });
    // Its Return and Escape reach m_networkFieldKey through eventFilter.
    m_items.addSubnetString->installEventFilter(this);
    ui.moreOptionsString->setCursor(Qt::PointingHandCursor);
    LinkLabel::makeFocusable(ui.moreOptionsString);
    // Its clicks, focus changes and key presses reach eventFilter.
    ui.moreOptionsString->installEventFilter(this);
    // A row's text is part of its radio button: a click on it chooses the row.
    for (QLabel* label : {ui.matrixlabel0, ui.matrixlabel1, ui.matrixlabel2})
        label->installEventFilter(this);
}

void PANotifyChoices::m_buildMenus(QWidget* window)
{
    // The duration pop-up: three durations and the row holding the slider.
    m_items.timeForever = ui.timeButton->addItemWithTitle(QStringLiteral("Forever"));
    m_items.timeNextLogin = ui.timeButton->addItemWithTitle(QStringLiteral("Until next logout"));
    // Index 2, titled from the slider's minutes by m_titleTimeMenuItem; indexes 0 and 1 are
    // Forever and Until next logout.
    m_items.timeMenuItem = ui.timeButton->addItemWithTitle(QString());
    m_items.timeView = new QWidget(window);
    auto* timeLayout = new QHBoxLayout(m_items.timeView);
    timeLayout->setContentsMargins(20, 2, 12, 2);
    m_items.timeSlider = new CustomSliderCell(m_items.timeView);
    m_items.timeSlider->setObjectName(QStringLiteral("timeSlider"));
    // The same minutes that a configuration may give the slider.
    const PARange minutes = PARange::alertMinutes();
    // A value set outside these bounds is clamped by the slider.
    m_items.timeSlider->setRange(static_cast<int>(minutes.minimum), static_cast<int>(minutes.maximum));
    m_items.timeSlider->setMinimumWidth(160);
    timeLayout->addWidget(m_items.timeSlider);
    m_items.timeMenuChooser = new QWidgetAction(ui.timeButton);
    m_items.timeMenuChooser->setDefaultWidget(m_items.timeView);
    // The slider row is index 3; clickPopupButton and menuDidClose turn a choice of it into the
    // minutes item at index 2.
    ui.timeButton->addItem(m_items.timeMenuChooser);
    m_items.rememberPopupMenu = ui.timeButton->menu();

    // The three IPv4 networks of the address.
    m_items.matrixnetA = ui.matrixlabel3->addItemWithTitle(QString());
    m_items.matrixnetB = ui.matrixlabel3->addItemWithTitle(QString());
    m_items.matrixnetC = ui.matrixlabel3->addItemWithTitle(QString());
    ui.matrixlabel3->menu()->setToolTipsVisible(true);

    // The IPv6 network: a pull-down whose title is the network typed.
    ui.matrixlabel3V6->setPullsDown(true);
    // Its text is either the accepted network or this placeholder, and chosenNetwork and
    // updateAdvancedBtnLabels read it as the network.
    m_items.matrixlabel3V6Title =
        ui.matrixlabel3V6->addItemWithTitle(QStringLiteral("Set network address..."));
    m_items.subnetV6view = new QWidget(window);
    auto* subnetLayout = new QGridLayout(m_items.subnetV6view);
    subnetLayout->setContentsMargins(12, 6, 12, 6);
    m_items.addSubnetString = new QLineEdit(m_items.subnetV6view);
    m_items.addSubnetString->setObjectName(QStringLiteral("addSubnetString"));
    m_items.addSubnetString->setPlaceholderText(QStringLiteral("2001:db8::/32"));
    m_items.addSubnetString->setMinimumWidth(220);
    m_items.addSubnetCaution = new QLabel(m_items.subnetV6view);
    m_items.addSubnetCaution->setObjectName(QStringLiteral("addSubnetCaution"));
    m_items.addSubnetCaution->setPixmap(Resources::systemImage(QStringLiteral("NSCaution")).pixmap(16, 16));
    // Shown with addSubnetError only while setSubnetV6 has refused the typed network.
    m_items.addSubnetCaution->hide();
    m_items.addSubnetError = new QLabel(m_items.subnetV6view);
    m_items.addSubnetError->setObjectName(QStringLiteral("addSubnetError"));
    m_items.addSubnetError->setTextFormat(Qt::PlainText);
    // The field spans both columns of row 0; the caution icon and the message share row 1.
    subnetLayout->addWidget(m_items.addSubnetString, 0, 0, 1, 2);
    subnetLayout->addWidget(m_items.addSubnetCaution, 1, 0);
    subnetLayout->addWidget(m_items.addSubnetError, 1, 1);
    m_items.matrixlabel3V6ViewItem = new QWidgetAction(ui.matrixlabel3V6);
    m_items.matrixlabel3V6ViewItem->setDefaultWidget(m_items.subnetV6view);
    ui.matrixlabel3V6->addItem(m_items.matrixlabel3V6ViewItem);

    m_items.actionMatrix = new RadioMatrix(window);
    // Added in this order, the rows are 0 whole app, 1 port, 2 address and 3 network, the numbers
    // used throughout.
    for (QRadioButton* row : {ui.actionRow0, ui.actionRow1, ui.actionRow2, ui.actionRow3})
        m_items.actionMatrix->addRow(row);
}

bool PANotifyChoices::eventFilter(QObject* watched, QEvent* event)
{
    // Only the field's key presses are taken here; its other events pass on.
    if (watched == m_items.addSubnetString && event->type() == QEvent::KeyPress)
        return m_networkFieldKey(static_cast<QKeyEvent*>(event));
    // Called for each event of the label, as pressedByKey also sets the underline on focus
    // changes.
    if (watched == ui.moreOptionsString && LinkLabel::pressedByKey(ui.moreOptionsString, event)) {
        clickMoreOptions();
        return true;
    }
    // Past this point only mouse releases matter; presses and moves keep their usual handling.
    if (event->type() != QEvent::MouseButtonRelease)
        return QObject::eventFilter(watched, event);
    if (watched == ui.moreOptionsString) {
        clickMoreOptions();
        return true;
    }
    // Index i is matrix row i: label 0 whole app, 1 port, 2 address.
    const QLabel* labels[] = {ui.matrixlabel0, ui.matrixlabel1, ui.matrixlabel2};
    for (int row = 0; row < 3; ++row) {
        if (watched != labels[row])
            continue;
        auto* release = static_cast<QMouseEvent*>(event);
        QAbstractButton* radio = m_items.actionMatrix->button(row);
        // As on the radio itself: the left button, released over the text.
        if (release->button() == Qt::LeftButton &&
            labels[row]->rect().contains(release->position().toPoint()) && radio && radio->isEnabled())
            radio->click();
        // The release is taken whether or not it clicked, so it goes no further.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool PANotifyChoices::m_networkFieldKey(const QKeyEvent* key)
{
    QMenu* menu = ui.matrixlabel3V6->menu();
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // setSubnetV6 either takes the network or writes its reason into addSubnetError; an empty
        // field changes neither.
        setSubnetV6();
        // A refused network leaves its reason in the pop-up, to be mended.
        if (m_items.addSubnetError->text().isEmpty())
            menu->hide();
        return true;
    case Qt::Key_Escape:
        menu->hide();
        return true;
    // Every other key goes on to the field, so typing still works.
    default:
        return false;
    }
}

void PANotifyChoices::loadDurations()
{
    // Setting the slider from the preferences is no choice of the user's:
    // its action, which stores what the user picks, stays quiet meanwhile.
    {
        const QSignalBlocker quiet(m_items.timeSlider);
        m_items.timeSlider->setValue(PANotifyTimeout::sliderValue(notificationDefaultTime));
    }
    // An index in the pop-up as clickPopupButton stores it: 0 Forever, 1 until next logout, 2 the
    // minutes item.
    ui.timeButton->selectItemAtIndex(notificationDefaultChoice);
    // Needed because the blocked slider sent no valueChanged to retitle the minutes item.
    m_titleTimeMenuItem();
    m_makeRoomForWholeTitles();
}

void PANotifyChoices::showRequest(const QString& address, const QString& port)
{
    m_address = address;
    m_port = port;

    ui.matrixlabel2->setText(m_address);
    ui.matrixlabel1->setText(QStringLiteral("Port ") + m_port);

    // A dot marks IPv4; any other text, an IPv6 address among them, takes the IPv6 pull-down.
    const bool ipv4 = m_address.contains(QLatin1Char('.'));
    if (ipv4) {
        const QStringList octets = m_address.split(QLatin1Char('.'));
        // A dotted text that is no dotted quad still gets titles, never a crash.
        const QString a = octets.value(0);
        const QString b = octets.value(1);
        const QString c = octets.value(2);
        const QString titles[] = {a + QStringLiteral(".0.0.0/8"),
                                  a + QLatin1Char('.') + b + QStringLiteral(".0.0/16"),
                                  a + QLatin1Char('.') + b + QLatin1Char('.') + c + QStringLiteral(".0/24")};
        QAction* items[] = {m_items.matrixnetA, m_items.matrixnetB, m_items.matrixnetC};
        for (int i = 0; i < 3; ++i) {
            PopUpButton::setItemTitle(items[i], titles[i]);
            // A tool tip that looks like markup would be read as markup.
            items[i]->setToolTip(Qt::mightBeRichText(titles[i]) ? Qt::convertFromPlainText(titles[i])
                                                                : titles[i]);
        }
        ui.matrixlabel3->synchronizeTitle();
        ui.matrixlabel3->show();
        ui.matrixlabel3V6->hide();
        // An IPv4 request can always answer for a network; an IPv6 one only once setSubnetV6
        // accepts a typed network.
        m_items.actionMatrix->setRowEnabled(3, true);
    } else {
        // Row 3 is off for IPv6 here, so a remembered network answer falls back to the address
        // row.
        if (selectedActionRow == 3)
            selectedActionRow = 2;
        ui.matrixlabel3->hide();
        ui.matrixlabel3V6->show();
        m_items.actionMatrix->setRowEnabled(3, false);
    }

    // With further choices hidden the answer is for the whole app, forever, and that index becomes
    // the remembered duration.
    if (showMoreOptions) {
        ui.matrixBox->show();
        m_items.actionMatrix->selectCellAtRow(selectedActionRow);
    } else {
        ui.matrixBox->hide();
        m_items.actionMatrix->selectCellAtRow(0);
        ui.timeButton->selectItemAtIndex(0);
        notificationDefaultChoice = ui.timeButton->indexOfSelectedItem();
    }
    // Retitles the answer buttons for the new address and port once the row is chosen.
    updateMatrixGUI();
    updateMoreOptionsString();
}

// For IPv4 the selected network is returned whichever row is chosen.
QString PANotifyChoices::chosenNetwork() const
{
    // A typed IPv6 network counts only while its row is usable: the row's
    // placeholder title is no network.
    return m_address.contains(QLatin1Char('.'))
               ? ui.matrixlabel3->titleOfSelectedItem()
               : (m_items.actionMatrix->isRowEnabled(3) ? PopUpButton::itemTitle(m_items.matrixlabel3V6Title)
                                                        : QString());
}

void PANotifyChoices::menuDidClose(QMenu* menu)
{
    // The closing of any other menu is ignored.
    if (menu == m_items.rememberPopupMenu) {
        QAction* selected = ui.timeButton->selectedItem();
        // Besides these three only the slider row can be selected, after the user touched the
        // slider.
        if (selected != m_items.timeForever && selected != m_items.timeNextLogin &&
            selected != m_items.timeMenuItem) {
            ui.timeButton->selectItem(m_items.timeMenuItem);
            updateAdvancedBtnLabels();
        }
    }
}

void PANotifyChoices::m_titleTimeMenuItem()
{
    const int minutes = m_items.timeSlider->value();
    // 1 gives This app for 1 minute; 5 gives This app for 5 minutes.
    m_items.timeMenuItem->setText(
        QStringLiteral("This app for %1 %2")
            .arg(minutes)
            .arg(minutes < 2 ? QStringLiteral("minute") : QStringLiteral("minutes")));
    ui.timeButton->synchronizeTitle();
}

void PANotifyChoices::updateWithSlider()
{
    m_titleTimeMenuItem();
    // Stored as the minutes the next loadDurations sets the slider from.
    notificationDefaultTime = m_items.timeSlider->value();
    updateAdvancedBtnLabels();
}

void PANotifyChoices::clickPopupButton()
{
    // The slider row is no duration of its own; it stands for the minutes item.
    if (ui.timeButton->indexOfSelectedItem() == 3)
        ui.timeButton->selectItemAtIndex(2);
    notificationDefaultChoice = ui.timeButton->indexOfSelectedItem();
    emit choiceMade();
    // A duration applies to whole-app answers only, so choosing one selects row 0.
    m_items.actionMatrix->selectCellAtRow(0);
    updateMatrixGUI();
    // Remembered for the next alert and read back by showRequest.
    selectedActionRow = m_items.actionMatrix->selectedRow();
    updateAdvancedBtnLabels();
}

void PANotifyChoices::updateMatrixGUI()
{
    // True only while the address row, 2, is chosen.
    emit quietChoiceShown(m_items.actionMatrix->selectedRow() == 2);
    updateAdvancedBtnLabels();
}

QString PANotifyChoices::m_wholeAppTarget(const QAction* duration, int minutes) const
{
    if (duration == m_items.timeForever)
        return QStringLiteral("this app forever");
    if (duration == m_items.timeNextLogin)
        return QStringLiteral("this app until next logout");
    if (duration == m_items.timeMenuItem)
        return QStringLiteral("this app for %1 %2")
            .arg(minutes)
            .arg(minutes < 2 ? QStringLiteral("minute") : QStringLiteral("minutes"));
    // Any other action, the slider row among them, names no target.
    return QString();
}

void PANotifyChoices::m_makeRoomForWholeTitles()
{
    // A title that names no address is never cut: both buttons are as wide
    // as the widest such title needs, and the window makes room for them.
    const int most = static_cast<int>(PARange::alertMinutes().maximum);
    const QString targets[] = {m_wholeAppTarget(m_items.timeForever, most),
                               m_wholeAppTarget(m_items.timeNextLogin, most),
                               m_wholeAppTarget(m_items.timeMenuItem, most), QStringLiteral("port 65535")};
    int widest = 0;
    for (const QString& target : targets)
        for (const QString& verb : {QStringLiteral("Pass "), QStringLiteral("Block ")})
            widest = std::max(widest, ui.advancedBlock->widthFor(verb + target));
    for (AnswerButton* button : {ui.advancedPass, ui.advancedBlock})
        button->setMinimumWidth(widest);
}

void PANotifyChoices::updateAdvancedBtnLabels()
{
    // The target, split where a button too narrow for all of it may cut an
    // address or a network short: never in what the answer does.
    QString target;
    QString address;
    switch (m_items.actionMatrix->selectedRow()) {
    case 0:
        target = m_wholeAppTarget(ui.timeButton->selectedItem(), m_items.timeSlider->value());
        break;
    case 1:
        target = QStringLiteral("port ") + m_port;
        break;
    // Row 2 has no fixed target: the title is the verb and the cuttable address, as Pass 10.0.0.1.
    case 2:
        address = m_address;
        break;
    case 3:
        target = QStringLiteral("network ");
        address = m_address.contains(QLatin1Char('.')) ? ui.matrixlabel3->titleOfSelectedItem()
                                                       : PopUpButton::itemTitle(m_items.matrixlabel3V6Title);
        break;
    // With no row selected the titles are the bare verbs.
    default:
        break;
    }
    ui.advancedPass->setTitle(QStringLiteral("Pass ") + target, address);
    ui.advancedBlock->setTitle(QStringLiteral("Block ") + target, address);
}

void PANotifyChoices::selectActionMatrix()
{
    // Remembered for later alerts and for when further choices are shown again.
    selectedActionRow = m_items.actionMatrix->selectedRow();
    updateMatrixGUI();
}

void PANotifyChoices::selectMatrixLabel3()
{
    // Picking a network in the IPv4 pop-up also means answering for that network.
    m_items.actionMatrix->selectCellAtRow(3);
    updateMatrixGUI();
    selectedActionRow = m_items.actionMatrix->selectedRow();
    updateAdvancedBtnLabels();
}

void PANotifyChoices::clickMoreOptions()
{
    showMoreOptions = !showMoreOptions;
    updateMoreOptionsStatus();
    emit choiceMade();
    // Stored under showMoreOptions, so later alerts open the same way.
    userDefaults().setBool(showMoreOptions, QStringLiteral("showMoreOptions"));
}

void PANotifyChoices::updateMoreOptionsStatus()
{
    if (showMoreOptions) {
        ui.moreOptionsString->setText(QStringLiteral("less options..."));
        // A network row switched off by a refused IPv6 network is not
        // selected again; its address row stands for it.
        m_items.actionMatrix->selectCellAtRow(
            m_items.actionMatrix->isRowEnabled(selectedActionRow) ? selectedActionRow : 2);
        ui.matrixBox->show();
    } else {
        // Hiding the choices resets the answer to the whole app, forever, and remembers that
        // duration.
        m_items.actionMatrix->selectCellAtRow(0);
        ui.matrixBox->hide();
        ui.timeButton->selectItemAtIndex(0);
        notificationDefaultChoice = ui.timeButton->indexOfSelectedItem();
    }
    updateMoreOptionsString();
    updateMatrixGUI();
}

void PANotifyChoices::updateMoreOptionsString()
{
    ui.moreOptionsString->setText(showMoreOptions ? QStringLiteral("less options...")
                                                  : QStringLiteral("more options..."));
}

void PANotifyChoices::setSubnetV6()
{
    const QString text = m_items.addSubnetString->text();
    // An empty field leaves the last accepted or refused state as it was.
    if (text.isEmpty()) {
        updateMatrixGUI();
        return;
    }
    const TLMatchIP matcher;
    QString message;
    // The text must first be an IPv6 network and then hold the request's address; the first check
    // that fails names the message.
    if (!matcher.validateIPV6cidr(text))
        message = QStringLiteral("invalid IPv6 network address");
    else if (!matcher.matchIPV6(m_address, text))
        message = QStringLiteral("address outside network range");
    if (message.isEmpty()) {
        m_items.addSubnetCaution->hide();
        m_items.addSubnetError->clear();
        m_items.actionMatrix->setRowEnabled(3, true);
        // Accepting a network also chooses it.
        m_items.actionMatrix->selectCellAtRow(3);
        PopUpButton::setItemTitle(m_items.matrixlabel3V6Title, text);
    } else {
        m_items.addSubnetCaution->show();
        m_items.addSubnetError->setText(message);
        // Row 2 is selected before row 3 is switched off, so the choice never rests on a disabled
        // row.
        m_items.actionMatrix->selectCellAtRow(2);
        m_items.actionMatrix->setRowEnabled(3, false);
        m_items.matrixlabel3V6Title->setText(QStringLiteral("Set network address..."));
    }
    updateMatrixGUI();
}
