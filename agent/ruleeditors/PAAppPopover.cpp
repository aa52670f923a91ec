/*
 * Builds the app rules popover: the form, three tabs, the header fonts, the table headers and the
 * gear menu. The gear menu's actions are kept in public fields for the main window's controller to
 * connect. The same menu serves as the passed table's right-click menu. The menu is handed the
 * paste item, the sibling firewall items, the host names check box and the add rule item, so that
 * it can adjust them itself each time it opens.
 */
#include "ruleeditors/PAAppPopover.h"

#include "platform/widgets/MenuPopup.h"
#include "platform/widgets/PATableView.h"
#include "ruleeditors/PAAppPopoverMenu.h"
#include "ui_PAAppPopover.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QWidgetAction>

PAAppPopover::PAAppPopover(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::PAAppPopover)
{
    ui->setupUi(this);
    // Segment index = tab index.
    ui->appPopoverSegmentedControl->addTab(tr("Rules"));
    ui->appPopoverSegmentedControl->addTab(tr("Connections"));
    ui->appPopoverSegmentedControl->addTab(tr("Info"));
    // Each tab's data is its index, 0 to 2.
    for (int i = 0; i < 3; ++i)
        ui->appPopoverSegmentedControl->setTabData(i, i);

    QFont name = ui->popoverAppName->font();
    name.setBold(true);
    // The name is 1.2 times the form's size, so 10 pt becomes 12 pt; the tags below get 0.8 times.
    name.setPointSizeF(name.pointSizeF() * 1.2);
    ui->popoverAppName->setFont(name);
    for (QLabel* tag : {ui->popoverBundleTag, ui->popoverBinaryTag}) {
        QFont small = tag->font();
        small.setPointSizeF(small.pointSizeF() * 0.8);
        small.setBold(true);
        tag->setFont(small);
        tag->setStyleSheet(QStringLiteral("QLabel { border: 1px solid palette(mid); border-radius: 3px; "
                                          "padding: 0px 3px; }"));
        // With a fixed size policy, a tag keeps its text's width instead of stretching in the
        // header.
        tag->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // The cast gives the initializer list one element type, QTableView*.
    for (QTableView* table : {static_cast<QTableView*>(ui->passedTableView), ui->blockedTableView}) {
        table->verticalHeader()->hide();
        table->horizontalHeader()->hide();
        // A row height of 22 leaves room around the 16-pixel icons.
        table->verticalHeader()->setDefaultSectionSize(22);
        table->setIconSize(QSize(16, 16));
    }
    // The connections table keeps its horizontal header, unlike the two rule tables.
    ui->appConnsTableView->verticalHeader()->hide();

    // Parented inside the popover, so that a click in the menu counts as one
    // in the popover and does not close it.
    m_menu = new PAAppPopoverMenu(ui->popoverActionBtn);
    m_menu->setObjectName(QStringLiteral("popoverActionMenu"));
    popoverMakeYellowItem = m_menu->addAction(tr("Ask About This App"));
    popoverMakeGreenItem = m_menu->addAction(tr("Pass This App"));
    popoverMakeRedItem = m_menu->addAction(tr("Block This App"));
    popoverMakeGreenItem2 = m_menu->addAction(tr("Pass All Connections"));
    popoverMakeRedItem2 = m_menu->addAction(tr("Block All Connections"));
    popoverSeparatorItem = m_menu->addSeparator();
    // The check box sits in a plain widget inside a QWidgetAction so that it shows as a row of the
    // menu, inset 12 pixels on each side.
    popoverReverseView = new QWidget(m_menu);
    auto* reverseLayout = new QHBoxLayout(popoverReverseView);
    reverseLayout->setContentsMargins(12, 2, 12, 2);
    switchReverseBtn = new QCheckBox(tr("Show Host Names"), popoverReverseView);
    switchReverseBtn->setObjectName(QStringLiteral("switchReverseBtn"));
    reverseLayout->addWidget(switchReverseBtn);
    popoverReverseItem = new QWidgetAction(m_menu);
    popoverReverseItem->setDefaultWidget(popoverReverseView);
    m_menu->addAction(popoverReverseItem);
    popoverActionBtnGroupItem = m_menu->addAction(tr("Add Addresses to a Group of the Sibling Firewall"));
    popoverActionBtnBlackListItem = m_menu->addAction(tr("Black-List Addresses in the Sibling Firewall"));
    m_menu->addSeparator();
    addRuleItem = m_menu->addAction(tr("Add Rule..."));
    pasteItemInAppPopover = m_menu->addAction(tr("Paste Rules"));
    // These pointers let the menu's menuWillOpen() show, retitle and enable these items each time
    // the menu opens.
    m_menu->pasteItem = pasteItemInAppPopover;
    m_menu->blacklistItem = popoverActionBtnBlackListItem;
    m_menu->addtogroupItem = popoverActionBtnGroupItem;
    m_menu->reverseBtn = switchReverseBtn;
    m_menu->addRuleItem = addRuleItem;
    MenuPopup::guard(m_menu);
    ui->popoverActionBtn->setMenu(m_menu);
    // The same menu on a right-click among the rows.
    ui->passedTableView->setMenu(m_menu);
}

// Defined here, where Ui::PAAppPopover is a complete type, because the unique_ptr's deleter needs
// it.
PAAppPopover::~PAAppPopover() = default;
