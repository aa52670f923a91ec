/*
 * Sets up the add popover from its form, fills the pass/block pop-up and the caution picture, and
 * hands the form's controls out through accessors for the main window's controller to wire.
 */
#include "ruleeditors/PAAddIPPopover.h"

#include "platform/Resources.h"
#include "platform/widgets/LineEditFit.h"
#include "platform/widgets/PopUpButton.h"
#include "ui_PAAddIPPopover.h"

PAAddIPPopover::PAAddIPPopover(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::PAAddIPPopover)
{
    ui->setupUi(this);
    // Pass is added first, so it is index 0 and is selected below by default. Both actions are
    // kept for rulePopupPass() and rulePopupBlock().
    m_rulePopupPass = ui->rulePopup->addItemWithTitle(tr("Pass"));
    m_rulePopupBlock = ui->rulePopup->addItemWithTitle(tr("Block"));
    ui->rulePopup->selectItemAtIndex(0);
    widenToPlaceholder(ui->newIP);
    // The picture is drawn square at the label's maximum width; for example, a maximum width of 32
    // gives a 32×32 pixmap.
    const int side = ui->cautionPic->maximumWidth();
    ui->cautionPic->setPixmap(Resources::systemImage(QStringLiteral("NSCaution")).pixmap(side, side));
}

// Defined here, where Ui::PAAddIPPopover is a complete type, because the unique_ptr's deleter
// needs it.
PAAddIPPopover::~PAAddIPPopover() = default;

QLabel* PAAddIPPopover::addIpTitle() const
{
    return ui->addIpTitle;
}

QLineEdit* PAAddIPPopover::newIP() const
{
    return ui->newIP;
}

PopUpButton* PAAddIPPopover::rulePopup() const
{
    return ui->rulePopup;
}

QAbstractButton* PAAddIPPopover::addEveryoneBtn() const
{
    return ui->addEveryoneBtn;
}

QAbstractButton* PAAddIPPopover::addNewItemBtn() const
{
    return ui->addNewItemBtn;
}

QAbstractButton* PAAddIPPopover::popoverOptionBtn() const
{
    return ui->popoverOptionBtn;
}

QLabel* PAAddIPPopover::entryExamples() const
{
    return ui->entryExamples;
}

QLabel* PAAddIPPopover::addRuleErrorString() const
{
    return ui->addRuleErrorString;
}

QLabel* PAAddIPPopover::cautionPic() const
{
    return ui->cautionPic;
}

QProgressBar* PAAddIPPopover::progrind() const
{
    return ui->progrind;
}
