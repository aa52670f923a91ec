/*
 * Builds the strategies page, a table of fixed strategy rows, and the options sheet, then takes a
 * chosen row through to a running configuration. A click on a row either starts the configuration
 * assistant or, after an optional confirmation, loads the "preset1" resource and shows the options
 * sheet on the page matching the strategy number. "Start Firewall" then loads that strategy's
 * preset and applies the extra options: jail folders, passed system folders, and network and port
 * records. Each load goes through PACommandQueue, so its result arrives in a callback that may
 * come later, and each callback that uses the controller first checks a QPointer to it. While the
 * assistant runs nothing starts, and an open connection alert stops or holds each step; "Restore
 * Default Configuration" loads "preset0" behind its own confirmation.
 */
#include "setup/PAPresetsController.h"

#include "core/AgentLog.h"
#include "core/PACommandQueue.h"
#include "core/PAConfiguration.h"
#include "core/PAManagedFolders.h"
#include "core/PARuleLists.h"
#include "core/SharedState.h"
#include "platform/AlertPresenter.h"
#include "platform/ArrayControllerModel.h"
#include "platform/FileChooser.h"
#include "platform/MainQueue.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/widgets/WindowPlacement.h"
#include "setup/PAWizardController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// One fixed table row. The number picks the preset, the options page and the extra steps in
// m_applyStrategy; name and name2 become the bold title and the summary line; description becomes
// the tool tip and the options sheet's text.
struct StrategyRow
{
    // Numbers 0 to 7 match the options pages (kOptionsTabs); 8 marks the assistant row, which
    // never reaches the options sheet because chooseStrategy hands it to the wizard.
    int number;
    const char* name;
    const char* name2;
    // A resource name given to Resources::image. It is also reused as the options sheet's icon and
    // the page picture, and several rows share one name.
    const char* image;
    const char* description;
};

// The table's rows in the order shown. The texts are shown as written,
// slips and trailing blanks included.
const StrategyRow kStrategyRows[] = {
    {8, "Configuration Assistant", "Configure firewall step by step", "palisor",
     "Palisor configuration assistant will help you configuring the application firewall step by step. You "
     "will be able to choose your favourite filtering approach, interactivity level and the most important "
     "options. You can restart the assistant at any time and explore all its features. "},
    {0, "Default configuration", "no interaction required, pass all apps", "stra1",
     "All apps are allowed to connect to the network. Apps view is populated by apps icons as soon as they "
     "make a connection. Notifications alerts are disabled, Palisor is completely silent. To block an app "
     "select its icon and click the locker or drag its icon from the Finder to Apps Window or click the "
     "gear button to browse your files and folders."},
    {1, "Blind", "no interaction required, no apps icons, pass all", "stra1",
     "Like in default configuration all all apps are allowed to connect to the network. However Apps view "
     "displays only manually managed apps and does not get crowded by passed apps icons. Notifications "
     "alerts are disabled, Palisor is completely silent. To block an app drag its icon from the Finder to "
     "Palisor Apps view or click the gear button to browse your files and folders."},
    {2, "Exclusive", "no interaction required, pass everything except jailed apps", "stra2",
     "Like in default configuration all apps are allowed to connect to the network except apps put in a "
     "specific folder, the jail. Palisor Apps view is populated by passed apps icons as soon as they make a "
     "connection. Notifications are disabled, Palisor is completely silent, no interaction is required."},
    {6, "Inclusive", "no interaction required, block everything except trusted jailed apps", "stra3",
     "All apps are blocked except apps put in a specific folder, the jail. Palisor Apps view is populated "
     "by passed apps icons as soon as they make a connection. Notifications are disabled, Palisor is "
     "completely silent, no interaction is required."},
    {3, "Block everything", "no interaction required, all apps blocked by default", "stra4",
     "All apps are blocked by default, their connections will be silently blocked. No app icon will appear "
     "in Palisor Apps view. Notifications are disabled, Palisor is completely silent. To pass an app add it "
     "to the Apps view then select it and click the locker to set it as passed."},
    {4, "Extremely Verbose", "All apps aks permission to connect", "stra5",
     "Apps need a permission to connect. Apps can be passed, blocked, or in a mixed state highlighted by a "
     "blue dialog icon. Mixed state apps can have both passed and blocked IPs, ports, subnets. A "
     "notification alert will be displayed every time an app wants to connect to the network unless it "
     "matches an existing rule. Notifications let you choose to pass/block all connections for an app, or "
     "pass/block only current IP or port."},
    {5, "Verbose", "Apps ask permission to connect with some exceptions based on specific criteria", "stra6",
     "All apps need a permission to connect excluding apps stored in some system directories. These system "
     "apps are allowed to connect without requesting permission and their icon will not appear in Apps "
     "view. For all other apps a notification alert will be displayed each time they try to connect to the "
     "network unless they are alredy managed and they match an existing rule."},
    {7, "Less Verbose", "Apps in a specific list ask permission to connect, all other apps are passed ",
     "stra7",
     "All apps are allowed to connect without requesting permission and their icon will not appear in Apps "
     "view by default. The only exception are managed apps. You can add an app to managed apps dragging its "
     "icon from the Finder and then choosing its rule. You can choose whether to block it or to request "
     "notifications alert for each connection."},
};

// User-defaults key: when true, choosePreset skips the "Are you sure?" sheet. It is set by that
// sheet's suppression checkbox.
const QString kStartingStrategyKey = QStringLiteral("DoNotDisplayWarningWhenStartingStrategy");
// One options page per strategy number 0 to 7. Pages 0, 1 and 7 get no controls, only the closing
// stretch.
constexpr int kOptionsTabs = 8;
// Side of a row's picture in pixels. The delegate uses it both to draw the picture and to set the
// minimum row height: 48 + 12 = 60.
constexpr int kIconSize = 48;

// Linear search of the fixed table, not the library. It returns nullptr for a number no row has,
// such as -1, and callers then pass an empty image name.
const StrategyRow* rowNumbered(int number)
{
    for (const StrategyRow& row : kStrategyRows)
        if (row.number == number)
            return &row;
    return nullptr;
}

// A row of the table: the picture, the title in bold and the summary under
// it; the long description is the row's tool tip.
class StrategyRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Lets the style draw only the row's background and selection, then draws the picture, the
    // title and the summary itself.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        // Text and icon are cleared so that the style's own item drawing does not paint them a
        // second time under the custom layout.
        base.text.clear();
        base.icon = QIcon();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

        // Insets of 8 px at the sides and 4 px above and below. For a 60 px row the area is 52 px
        // high, so the 48 px picture starts (52 - 48) / 2 = 2 px below the area's top, which
        // centres it.
        const QRect area = option.rect.adjusted(8, 4, -8, -4);
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        const QRect iconRect(area.left(), area.top() + (area.height() - kIconSize) / 2, kIconSize, kIconSize);
        icon.paint(painter, iconRect);
        // The display text is "name\nname2" (see the model column). lines.value() yields an empty
        // string when a part is missing, so an absent summary draws nothing rather than failing.
        const QStringList lines = index.data(Qt::DisplayRole).toString().split(QLatin1Char('\n'));
        // The text starts 12 px right of the picture.
        const QRect textRect = area.adjusted(kIconSize + 12, 0, 0, 0);
        const bool selected = option.state & QStyle::State_Selected;
        // A disabled table draws its text in the palette's disabled colours.
        const QPalette::ColorGroup group =
            option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        painter->save();
        QFont bold = option.font;
        bold.setBold(true);
        // The title is 10% larger than the row font.
        bold.setPointSizeF(bold.pointSizeF() * 1.1);
        painter->setFont(bold);
        painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        const QFontMetrics boldMetrics(bold);
        // The title's rectangle ends at the text area's vertical centre and is bottom-aligned,
        // while the summary starts 2 px below that centre, so the two lines sit on either side of
        // the middle.
        const QRect titleRect(textRect.left(), textRect.center().y() - boldMetrics.height(), textRect.width(),
                              boldMetrics.height());
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignBottom, lines.value(0));
        painter->setFont(option.font);
        // The summary uses the dimmer PlaceholderText colour, except on a selected row, where both
        // lines take HighlightedText.
        painter->setPen(
            option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        const QFontMetrics metrics(option.font);
        const QRect summaryRect(textRect.left(), textRect.center().y() + 2, textRect.width(),
                                metrics.height());
        // A long summary is cut with an ellipsis at the rectangle's width instead of wrapping into
        // the next row.
        painter->drawText(summaryRect, Qt::AlignLeft | Qt::AlignTop,
                          metrics.elidedText(lines.value(1), Qt::ElideRight, summaryRect.width()));
        // Restores font and pen, since the same painter draws the following items.
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // At least 60 px high: after the 4 px top and bottom insets, 52 px remain for the 48 px
        // picture. The vertical header's ResizeToContents takes the row height from here.
        size.setHeight(std::max(size.height(), kIconSize + 12));
        return size;
    }
};

// The box has no parent until the layout places it on the layout's widget. The raw pointer is
// returned for the caller's QPointer field.
QCheckBox* addBox(QVBoxLayout* layout, const QString& text)
{
    auto* box = new QCheckBox(text);
    layout->addWidget(box);
    return box;
}

// Word-wrapped label whose text can be selected with the mouse; it gets its parent when added to a
// layout.
QLabel* wrappedLabel()
{
    auto* label = new QLabel;
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// Both views are built here, but the table stays empty until awakeFromNib adds the rows.
PAPresetsController::PAPresetsController(PAConfiguration& configuration, QObject* parent)
    : QObject(parent)
    , palisorconfiguration(&configuration)
    , strategiesLibraryController(new ArrayController<PAStrategy>(this))
{
    // The array controller works on this member list: awakeFromNib adds rows through it, and
    // m_strategyNumbered reads the list directly.
    strategiesLibraryController->setContent(&strategiesLibrary);
    // Adding the rows is no choice of the user's: none is selected, and the
    // first click on a row starts it.
    strategiesLibraryController->setSelectsInsertedObjects(false);
    m_buildView();
    m_buildOptionsView();
}

PAPresetsController::~PAPresetsController()
{
    // Whichever window holds them now (the main window's pages, an open
    // sheet), they show this controller's state; a window that went first
    // took them with it.
    delete m_view.data();
    // A QPointer is null once its widget was destroyed with another window, so deleting a page
    // that is already gone is a delete of nullptr and does nothing.
    delete m_optionsPage.data();
    delete presetsOptionsView.data();
    // The controller is a child and outlives this body; it must not keep
    // pointing at the list that dies first.
    strategiesLibraryController->setContent(nullptr);
}

// Builds two parentless widgets: the table page with the restore button, and the page the main
// window shows behind the options sheet. The controller deletes both in its destructor unless a
// window destroyed them first.
void PAPresetsController::m_buildView()
{
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("strategiesView"));
    auto* layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    m_table = new QTableView(m_view);
    m_table->setObjectName(QStringLiteral("strategiesTableView"));
    // One column whose roles feed the delegate: DisplayRole joins title and summary with '\n' for
    // the delegate to split, DecorationRole gives the picture, ToolTipRole the long description.
    auto* model = new ArrayControllerModel(
        strategiesLibraryController,
        {makeColumn<PAStrategy>(QStringLiteral("Strategy"),
                                [](const PAStrategy& strategy, int role) -> QVariant {
                                    switch (role) {
                                    case Qt::DisplayRole:
                                        return strategy.strategyName() + QLatin1Char('\n') +
                                               strategy.strategyName2();
                                    case Qt::DecorationRole:
                                        return strategy.strategyImage();
                                    case Qt::ToolTipRole:
                                        return strategy.strategyDescription();
                                    default:
                                        return {};
                                    }
                                })},
        m_table);
    m_table->setModel(model);
    // Ties the table's selection to the array controller, whose selectionIndex chooseStrategy
    // reads.
    model->bindSelectionModel(m_table->selectionModel());
    m_table->setItemDelegate(new StrategyRowDelegate(m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Single selection: chooseStrategy acts on exactly one index.
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // The rows are fixed texts and are never edited.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setVisible(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->setVisible(false);
    // Each row's height comes from the delegate's sizeHint.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(true);
    m_table->setIconSize(QSize(kIconSize, kIconSize));
    // A click starts the row, as the keyboard's Return does. Where the style
    // activates an item on a single click, that click must not start it twice.
    connect(m_table, &QAbstractItemView::clicked, this, [this] { chooseStrategy(); });
    connect(m_table, &QAbstractItemView::activated, this, [this] {
        if (!m_table->style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, m_table))
            chooseStrategy();
    });
    layout->addWidget(m_table, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* restore = new QPushButton(QStringLiteral("Restore Default Configuration"), m_view);
    restore->setObjectName(QStringLiteral("restoreDefaultButton"));
    // Keeps the button from becoming the default button that Return would press in a dialog.
    restore->setAutoDefault(false);
    connect(restore, &QAbstractButton::clicked, this, [this] { restoreDefaultConfiguration(); });
    m_restoreButton = restore;
    buttons->addWidget(restore);
    layout->addLayout(buttons);

    // The main window's page behind the options sheet: the strategy being set
    // up.
    m_optionsPage = new QWidget;
    m_optionsPage->setObjectName(QStringLiteral("strategyOptionsPage"));
    auto* page = new QVBoxLayout(m_optionsPage);
    page->addStretch(1);
    m_optionsPageImage = new QLabel(m_optionsPage);
    m_optionsPageImage->setAlignment(Qt::AlignCenter);
    page->addWidget(m_optionsPageImage);
    m_optionsPageTitle = new QLabel(m_optionsPage);
    m_optionsPageTitle->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_optionsPageTitle->font();
    titleFont.setBold(true);
    // The page title is 40% larger than the default font.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    m_optionsPageTitle->setFont(titleFont);
    page->addWidget(m_optionsPageTitle);
    page->addStretch(2);
}

// Builds the accessory shown inside the options sheet: a title, the strategy's description and a
// stacked widget with one page per strategy number.
void PAPresetsController::m_buildOptionsView()
{
    presetsOptionsView = new QWidget;
    presetsOptionsView->setObjectName(QStringLiteral("presetsOptionsView"));
    // Gives the sheet's accessory at least 460 px, so the wrapped description and jail labels get
    // room.
    presetsOptionsView->setMinimumWidth(460);
    auto* layout = new QVBoxLayout(presetsOptionsView);
    layout->setContentsMargins(0, 0, 0, 0);
    m_optionsTitle = new QLabel(presetsOptionsView);
    QFont titleFont = m_optionsTitle->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    m_optionsTitle->setFont(titleFont);
    layout->addWidget(m_optionsTitle);
    m_optionsDescription = wrappedLabel();
    layout->addWidget(m_optionsDescription);

    // The page index equals the strategy number; popOptionsView selects it that way.
    presetsOptionsTabView = new QStackedWidget(presetsOptionsView);
    presetsOptionsTabView->setObjectName(QStringLiteral("presetsOptionsTabView"));
    std::vector<QVBoxLayout*> tabs;
    // tabs[n] is the layout of the page for strategy n, so tabs[2] below is the Exclusive page and
    // tabs[6] the Inclusive one.
    for (int number = 0; number < kOptionsTabs; ++number) {
        auto* tab = new QWidget;
        tab->setObjectName(QStringLiteral("strategyOptions%1").arg(number));
        auto* tabLayout = new QVBoxLayout(tab);
        tabLayout->setContentsMargins(0, 8, 0, 0);
        tabs.push_back(tabLayout);
        presetsOptionsTabView->addWidget(tab);
    }
    // One text for the system-folder box on pages 3, 4 and 6; applyPostOptions treats any of those
    // three boxes the same way.
    const QString systemFolders = QStringLiteral("Pass apps in /System, /usr/sbin and /usr/libexec");
    const QString localNetworks =
        QStringLiteral("Pass the local networks (private and link-local, IPv4 and IPv6)");
    // The jail: a folder whose apps the strategy treats apart from all others.
    const auto addJail = [this](QVBoxLayout* tab, const QString& text, QPointer<QAbstractButton>& button,
                                QPointer<QLabel>& label) {
        auto* row = new QHBoxLayout;
        auto* choose = new QPushButton(text);
        choose->setAutoDefault(false);
        row->addWidget(choose);
        row->addStretch(1);
        tab->addLayout(row);
        label = wrappedLabel();
        tab->addWidget(label);
        button = choose;
        connect(choose, &QAbstractButton::clicked, this, [this, choose] { chooseJailPath(choose); });
    };
    // Strategy 2's jail. chooseJailPath gives a folder chosen here type 1, and one chosen with
    // inclusiveJailBtn type 0.
    addJail(tabs[2], QStringLiteral("Choose the Jail Folder..."), exclusiveJailBtn, jailPath0);
    // Each box name ends in its page's number: passSysBin03 sits on page 3, passLan05 on page 5,
    // and so on.
    passSysBin03 = addBox(tabs[3], systemFolders);
    passLan03 = addBox(tabs[3], localNetworks);
    passSysBin04 = addBox(tabs[4], systemFolders);
    passLan05 = addBox(tabs[5], localNetworks);
    passApple05 = addBox(tabs[5], QStringLiteral("Pass the network 17.0.0.0/8"));
    passWeb05 = addBox(tabs[5], QStringLiteral("Pass the web ports 80 and 443"));
    addJail(tabs[6], QStringLiteral("Choose the Jail Folder..."), inclusiveJailBtn, jailPath);
    passSysBin06 = addBox(tabs[6], systemFolders);
    passLan06 = addBox(tabs[6], localNetworks);
    // Closing stretch keeps each page's controls at the top.
    for (QVBoxLayout* tab : tabs)
        tab->addStretch(1);
    layout->addWidget(presetsOptionsTabView);
}

// Fills the library in table order. Only the row numbered 8 gets true as the last argument, and
// each call appends all nine rows again.
void PAPresetsController::awakeFromNib()
{
    for (const StrategyRow& row : kStrategyRows) {
        strategiesLibraryController->addObject(std::make_shared<PAStrategy>(
            QString::fromUtf8(row.name), QString::fromUtf8(row.name2), QString::fromUtf8(row.description),
            row.number, Resources::image(QString::fromLatin1(row.image)), row.number == 8));
    }
}

// Searches the library, not the fixed table, skipping null entries. It returns nullptr before
// awakeFromNib has run or for an unknown number; callers then use empty texts.
const PAStrategy* PAPresetsController::m_strategyNumbered(int number) const
{
    for (const auto& strategy : strategiesLibrary)
        if (strategy && strategy->strategyNumber() == number)
            return strategy.get();
    return nullptr;
}

// Maps a strategy number to its bundled preset. Some strategies share one: 0 and 2 load "preset0",
// 3 and 6 load "preset3". 8 and unknown numbers give an empty name, and activateStrategy then
// applies the strategy without loading.
QString PAPresetsController::presetOfStrategy(int number)
{
    switch (number) {
    case 0:
    case 2:
        return QStringLiteral("preset0");
    case 1:
        return QStringLiteral("preset1");
    case 3:
    case 6:
        return QStringLiteral("preset3");
    case 4:
        return QStringLiteral("preset4");
    case 5:
        return QStringLiteral("preset5");
    case 7:
        return QStringLiteral("preset7");
    default:
        return {};
    }
}

// The gate checked at each step of the chain; it logs why the step stopped.
bool PAPresetsController::m_heldByAssistant()
{
    if (!wizardIsRunning)
        return false;
    qCInfo(lcConfiguration).noquote()
        << "[PALISOR AGENT] strategy not started while the configuration assistant runs";
    return true;
}

// A non-assistant row goes on with its number and its table image name; for example, selecting
// "Inclusive" gives choosePreset(6, "stra3").
void PAPresetsController::chooseStrategy(QObject*)
{
    if (m_heldByAssistant())
        return;
    // -1 when no row is selected, so a click that selects nothing does nothing.
    const int selected = strategiesLibraryController->selectionIndex();
    if (selected < 0)
        return;
    const std::shared_ptr<PAStrategy> strategy =
        strategiesLibraryController->arrangedObjects()[static_cast<size_t>(selected)];
    if (strategy->strategyNumber() != 8) {
        const StrategyRow* row = rowNumbered(strategy->strategyNumber());
        choosePreset(strategy->strategyNumber(), row ? QString::fromLatin1(row->image) : QString());
        return;
    }
    // With no wizard controller set, choosing the assistant row does nothing.
    if (wizardcontroller)
        wizardcontroller->runWizard();
}

// Confirms that the current configuration will be replaced, unless the user turned this sheet off
// earlier.
void PAPresetsController::choosePreset(int number, const QString& image)
{
    if (userDefaults().boolForKey(kStartingStrategyKey)) {
        m_startOptions(number, image);
        return;
    }
    Alert alert;
    alert.messageText = QStringLiteral("Are you sure?");
    alert.icon = QStringLiteral("NSCaution");
    alert.showsSuppressionButton = true;
    alert.buttons = {QStringLiteral("Activate selected strategy"), QStringLiteral("Cancel")};
    alert.informativeText =
        QStringLiteral("Activating a new strategy deletes and replaces current "
                       "configuration. To store current configuration please export it to "
                       "file or save it as custom preset. ");
    // The sheet's answer may come after the controller is gone; self then turns null and the
    // answer is ignored.
    QPointer<PAPresetsController> self(this);
    AlertPresenter::shared().beginSheet(alert, window, [self, number, image](AlertResult result) {
        // The suppression choice is stored whichever button closed the sheet, Cancel included.
        if (result.suppressionChecked)
            userDefaults().setBool(true, kStartingStrategyKey);
        if (self && result.response == AlertFirstButtonReturn)
            self->m_startOptions(number, image);
    });
}

// Loads "preset1" before anything else, and shows the options sheet only once that load has
// succeeded. The firewall therefore runs on that preset while the user picks options.
void PAPresetsController::m_startOptions(int number, const QString& image)
{
    if (m_heldByAssistant())
        return;
    // Nothing has changed yet: the choice ends here, as it would on Cancel.
    if (isNotifyWindowOpen) {
        qCInfo(lcConfiguration).noquote()
            << "[PALISOR AGENT] strategy not started while a connection alert is open";
        return;
    }
    QPointer<PAPresetsController> self(this);
    // The callback may come later, when the command queue gets to the load.
    loadPresetFromBundle(QStringLiteral("preset1"), [self, number, image](LoadResult result) {
        if (!self)
            return;
        if (result == LoadResult::Failed) {
            self->m_tellMissingPreset(QStringLiteral("preset1"));
            return;
        }
        // An open alert ends the choice here with no sheet; loadPresetFromBundle has already
        // logged it.
        if (result == LoadResult::AlertOpen)
            return;
        const PAStrategy* strategy = self->m_strategyNumbered(number);
        self->popOptionsView(number, strategy ? strategy->strategyName() : QString(), image);
    });
}

// Prepares and shows the options sheet. All eight boxes and both jail labels are cleared first, so
// choices made for an earlier strategy do not carry over.
void PAPresetsController::popOptionsView(int number, const QString& title, const QString& image)
{
    // Main tab 3 is selected only when the tab view has that many tabs.
    if (mainTabView && mainTabView->count() > 3)
        mainTabView->setCurrentIndex(3);
    resetPostOptionsButtons();
    if (jailPath)
        jailPath->clear();
    if (jailPath0)
        jailPath0->clear();
    // A number with no page, such as 8, leaves the current page showing.
    if (presetsOptionsTabView && number >= 0 && number < presetsOptionsTabView->count())
        presetsOptionsTabView->setCurrentIndex(number);
    const PAStrategy* strategy = m_strategyNumbered(number);
    m_optionsTitle->setText(title);
    m_optionsDescription->setText(strategy ? strategy->strategyDescription() : QString());
    m_optionsPageTitle->setText(title);
    // The main window's page shows the strategy picture at 128 x 128.
    m_optionsPageImage->setPixmap(Resources::image(image).pixmap(128, 128));
    // Stored so that m_showOptionsSheet can show the same sheet again after the held notice.
    m_optionsNumber = number;
    m_optionsImage = image;
    m_showOptionsSheet();
}

// A sheet with one button and the options view inside it. Any end of the sheet, not only the
// button, leads to activateStrategy with the stored number.
void PAPresetsController::m_showOptionsSheet()
{
    if (m_heldByAssistant())
        return;
    // Raises the window first, since the sheet attaches to it.
    if (window)
        bringToFront(window);
    Alert alert;
    alert.icon = m_optionsImage;
    alert.buttons = {QStringLiteral("Start Firewall")};
    alert.accessoryView = presetsOptionsView.data();
    QPointer<PAPresetsController> self(this);
    // Copied when the sheet opens, so a later popOptionsView cannot change which strategy this
    // sheet starts.
    const int number = m_optionsNumber;
    AlertPresenter::shared().beginSheet(alert, window, [self, number](AlertResult) {
        if (!self)
            return;
        self->activateStrategy(number);
    });
}

// Tells the user the strategy is held, then opens the options sheet again with the same number,
// image and ticked boxes, ready for another "Start Firewall".
void PAPresetsController::m_tellHeldAndKeepSheet()
{
    Alert alert;
    alert.messageText = QStringLiteral("The strategy has not started yet");
    alert.informativeText = QStringLiteral("A connection alert is waiting for your answer. Please answer it, "
                                           "then click \"Start Firewall\" again. Until then all apps are "
                                           "passed and no notification alert is shown.");
    alert.icon = QStringLiteral("NSCaution");
    QPointer<PAPresetsController> self(this);
    AlertPresenter::shared().beginSheet(alert, window, [self](AlertResult) {
        if (self)
            self->m_showOptionsSheet();
    });
}

// Informs only: the sheet has no callback, so nothing follows it.
void PAPresetsController::m_tellMissingPreset(const QString& name)
{
    Alert alert;
    alert.messageText = QStringLiteral("The strategy could not be activated");
    alert.informativeText = QStringLiteral("The built-in configuration \"%1\" is missing from Palisor's "
                                           "resources or cannot be read. Please reinstall Palisor.")
                                .arg(name);
    alert.icon = QStringLiteral("NSCritical");
    AlertPresenter::shared().beginSheet(alert, window, nullptr);
}

// Second half of the chain, reached from the options sheet. It loads the strategy's own preset,
// then applies the chosen extras.
void PAPresetsController::activateStrategy(int number)
{
    if (m_heldByAssistant())
        return;
    // The sheet that ended must not leave the user on "preset1" believing the
    // chosen strategy runs.
    if (isNotifyWindowOpen) {
        m_tellStrategyHeld();
        return;
    }
    const QString preset = presetOfStrategy(number);
    // Only numbers outside 0 to 7 have no preset; these go straight to the common ending of
    // m_applyStrategy.
    if (preset.isEmpty()) {
        m_applyStrategy(number);
        return;
    }
    QPointer<PAPresetsController> self(this);
    // The preset name is captured so that the failure sheet can name it.
    loadPresetFromBundle(preset, [self, number, preset](LoadResult result) {
        if (!self)
            return;
        switch (result) {
        case LoadResult::Loaded:
            self->m_applyStrategy(number);
            break;
        case LoadResult::Failed:
            self->m_tellMissingPreset(preset);
            break;
        case LoadResult::AlertOpen:
            self->m_tellStrategyHeld();
            break;
        }
    });
}

void PAPresetsController::m_tellStrategyHeld()
{
    qCInfo(lcConfiguration).noquote()
        << "[PALISOR AGENT] strategy not activated while a connection alert is open";
    m_tellHeldAndKeepSheet();
}

// Extra steps per strategy after its preset loaded, then a common ending. Strategies 0, 1 and 7
// get only the ending. For 6: the jail replaces all folders, the chosen options are added, then
// "/" with type 1 goes at the end.
void PAPresetsController::m_applyStrategy(int number)
{
    switch (number) {
    case 2:
        addChoosenJailsWithPreset(number);
        break;
    case 3:
    case 4:
        applyPostOptions();
        break;
    case 5:
        applyPostOptions();
        // evaluateSplitViewStyle below emits again for both sides, so the last signals follow the
        // lists' contents.
        emit controlSplitViewWithView(QStringLiteral("left"), QStringLiteral("hide"));
        emit controlSplitViewWithView(QStringLiteral("right"), QStringLiteral("show"));
        break;
    case 6:
        addChoosenJailsWithPreset(number);
        applyPostOptions();
        appendBlockedRoot();
        break;
    default:
        break;
    }
    // Checks the first toolbar button and shows main tab 0.
    if (toolbarControl)
        if (QAbstractButton* apps = toolbarControl->button(0))
            apps->setChecked(true);
    if (mainTabView)
        mainTabView->setCurrentIndex(0);
    evaluateSplitViewStyle();
    // Sent last, after every record and folder above has been added.
    palisorconfiguration->sendConf();
}

// Right side shown only while exclusionsList has entries, left side only while recordsList has
// entries.
void PAPresetsController::evaluateSplitViewStyle()
{
    emit controlSplitViewWithView(QStringLiteral("right"),
                                  exclusionsList.empty() ? QStringLiteral("hide") : QStringLiteral("show"));
    emit controlSplitViewWithView(QStringLiteral("left"),
                                  recordsList.empty() ? QStringLiteral("hide") : QStringLiteral("show"));
}

// Unchecks all eight option boxes; a box already destroyed is skipped.
void PAPresetsController::resetPostOptionsButtons()
{
    for (QCheckBox* box : {passSysBin03.data(), passLan03.data(), passSysBin04.data(), passLan05.data(),
                           passApple05.data(), passWeb05.data(), passSysBin06.data(), passLan06.data()})
        if (box)
            box->setChecked(false);
}

// Type values as applyPostOptions uses them: 1 with IPv4 networks, 16 with IPv6 networks, 2 with
// ports. Without a records controller nothing is added.
void PAPresetsController::m_appendRecord(const QString& record, qint64 type)
{
    if (recordsLibraryController)
        recordsLibraryController->addObject(std::make_shared<PAManagedRecords>(record, type, 0));
}

// Inserts at index 0, so consecutive calls end up in reverse order: /System, /usr/sbin,
// /usr/libexec become /usr/libexec, /usr/sbin, /System above any folders already listed.
void PAPresetsController::m_insertFolderOnTop(const QString& path)
{
    if (exclusionscontroller)
        exclusionscontroller->exclusionLibraryController->insertObject(
            std::make_shared<PAExclusion>(path, 0, false, false), 0);
}

// popOptionsView cleared all boxes before the sheet, so only the boxes on the current strategy's
// page can be ticked here.
void PAPresetsController::applyPostOptions()
{
    const auto on = [](const QPointer<QCheckBox>& box) { return box && box->isChecked(); };
    // Added as one record of type 1.
    if (on(passApple05))
        m_appendRecord(QStringLiteral("17.0.0.0/8"), 1);
    // Two records of type 2, one per port.
    if (on(passWeb05)) {
        m_appendRecord(QStringLiteral("80"), 2);
        m_appendRecord(QStringLiteral("443"), 2);
    }
    // Any of the three system-folder boxes adds the same three folders once.
    if (on(passSysBin03) || on(passSysBin04) || on(passSysBin06)) {
        for (const char* path : {"/System", "/usr/sbin", "/usr/libexec"})
            m_insertFolderOnTop(QString::fromLatin1(path));
    }
    if (on(passLan03) || on(passLan05) || on(passLan06)) {
        // Six records in all: four IPv4 ranges with type 1 and two IPv6 ranges with type 16.
        for (const char* network : {"169.254.0.0/16", "192.168.0.0/16", "172.16.0.0/12", "10.0.0.0/8"})
            m_appendRecord(QString::fromLatin1(network), 1);
        for (const char* network : {"fe80::/10", "fc00::/7"})
            m_appendRecord(QString::fromLatin1(network), 16);
    }
    // The Global Rules editor makes each rule added above shared at once;
    // the Managed Folders wait for this.
    m_publishFolders();
}

// Shares the folder list through the rule lists, then redraws the folders table so it matches.
void PAPresetsController::m_publishFolders()
{
    if (!exclusionscontroller)
        return;
    ruleLists().publishExclusions(exclusionscontroller->exlusionsLibrary);
    exclusionscontroller->drawTable();
}

// Ignored while a connection alert is open. The earlier choice is dropped before the panel opens,
// so cancelling the panel leaves no jail.
void PAPresetsController::chooseJailPath(QObject* sender)
{
    if (isNotifyWindowOpen)
        return;
    temporaryExclusions.clear();
    // Modal on the window the button is in: the options sheet.
    auto* button = qobject_cast<QWidget*>(sender);
    // The panel goes on the button's window when that is showing, otherwise on the main window.
    QWidget* panelWindow = button ? button->window() : nullptr;
    if (!panelWindow || !panelWindow->isVisible())
        panelWindow = window.data();
    QPointer<PAPresetsController> self(this);
    QPointer<QObject> chooser(sender);
    FileChooser::shared().beginChooseFolderToOpen(
        QStringLiteral("Select the Jail folder"), panelWindow, [self, chooser](const QString& path) {
            // An empty path, when no folder was chosen, leaves labels and choice untouched.
            if (!self || path.isEmpty())
                return;
            // Both labels get the text; only the one on the visible page is seen.
            const QString shown = QStringLiteral("You choosed directory ") + path;
            if (self->jailPath)
                self->jailPath->setText(shown);
            if (self->jailPath0)
                self->jailPath0->setText(shown);
            // A second choice replaces the first, also when the panels overlapped.
            self->temporaryExclusions.clear();
            // The exclusive jail gets type 1 and the inclusive jail type 0. If the button is gone
            // by now, nothing is recorded.
            if (chooser && chooser == self->exclusiveJailBtn)
                self->temporaryExclusions.push_back(std::make_shared<PAExclusion>(path, 1, false, false));
            else if (chooser && chooser == self->inclusiveJailBtn)
                self->temporaryExclusions.push_back(std::make_shared<PAExclusion>(path, 0, false, false));
        });
}

// Replaces every folder with the jail chosen in the sheet. With no jail chosen, the folder list
// ends up empty. The chosen jail is used once and then cleared.
void PAPresetsController::addChoosenJailsWithPreset(int)
{
    if (!exclusionscontroller)
        return;
    exclusionscontroller->deleteAllExclusions();
    for (const auto& jail : temporaryExclusions)
        exclusionscontroller->exclusionLibraryController->addObject(jail);
    temporaryExclusions.clear();
    m_publishFolders();
}

// "/" with type 1 goes at the end of the folder list, after any jail and system folders.
void PAPresetsController::appendBlockedRoot()
{
    if (!exclusionscontroller)
        return;
    exclusionscontroller->exclusionLibraryController->addObject(
        std::make_shared<PAExclusion>(QStringLiteral("/"), 1, false, false));
    m_publishFolders();
}

// Confirmation has no suppression box here. After "Restore", "preset0" is loaded and the outcome
// is reported by m_tellDefaultRestored.
void PAPresetsController::restoreDefaultConfiguration(QObject*)
{
    Alert alert;
    alert.messageText = QStringLiteral("Are you sure?");
    alert.icon = QStringLiteral("NSCaution");
    alert.buttons = {QStringLiteral("Restore Palisor default configuration"), QStringLiteral("Cancel")};
    alert.informativeText =
        QStringLiteral("If you restore Palisor default configuration current configuration "
                       "will be lost. To store current configuration you can export it to "
                       "file or save it as custom preset. ");
    QPointer<PAPresetsController> self(this);
    AlertPresenter::shared().beginSheet(alert, window, [self](AlertResult result) {
        if (!self || result.response != AlertFirstButtonReturn)
            return;
        // The inner callback checks self again, since the load may finish later still.
        self->loadPresetFromBundle(QStringLiteral("preset0"), [self](LoadResult loaded) {
            if (self)
                self->m_tellDefaultRestored(loaded);
        });
    });
}

// An open alert gets the command queue's own notice instead of the held-strategy sheet used
// elsewhere.
void PAPresetsController::m_tellDefaultRestored(LoadResult loaded)
{
    if (loaded == LoadResult::AlertOpen) {
        PACommandQueue::tellAlertIsOpen(window);
        return;
    }
    if (loaded == LoadResult::Failed) {
        m_tellMissingPreset(QStringLiteral("preset0"));
        return;
    }
    Alert restored;
    restored.messageText = QStringLiteral("Palisor default configuration restored");
    restored.informativeText = QStringLiteral(
        "All apps are passed by default, connections notification alerts are disabled, the firewall is "
        "silent and will not require any interaction. For more restrictive rules please click the "
        "'Strategies' button in Palisor toolbar or configure Palisor manually.");
    // A sheet too: a modal box would hold up the request road.
    AlertPresenter::shared().beginSheet(restored, window, nullptr);
}

// Finds the named plist among the resources and loads it into the given configuration as a
// command. HeldLoad::Queue waits behind pending requests (runOrWait), otherwise run is used. An
// open alert or a missing file or configuration answers at once; a queued load answers only from
// the load itself.
void PAPresetsController::loadPresetFromBundle(PAConfiguration* configuration, const QString& name,
                                               std::function<void(LoadResult)> then, HeldLoad held)
{
    // Used only while this call runs, so capturing the callback by reference is enough here.
    const auto tell = [&then](LoadResult result) {
        if (then)
            then(result);
    };
    const QString path = Resources::pathForResource(name, QStringLiteral("plist"));
    if (path.isEmpty()) {
        qCWarning(lcConfiguration).noquote()
            << QStringLiteral(
                   "[PALISOR AGENT] preset %1 is missing from the application's resources; not loaded")
                   .arg(name);
        tell(LoadResult::Failed);
        return;
    }
    if (!configuration) {
        qCWarning(lcConfiguration).noquote()
            << QStringLiteral("[PALISOR AGENT] no configuration object; preset %1 not loaded").arg(name);
        tell(LoadResult::Failed);
        return;
    }
    // What follows the load runs in the load's own turn, whenever that comes,
    // so that nothing queued meanwhile comes between the two.
    auto load = [target = QPointer<PAConfiguration>(configuration), path, then] {
        // loadConf returning false gives Failed.
        const bool loaded = target && target->loadConf(path);
        if (then)
            then(loaded ? LoadResult::Loaded : LoadResult::Failed);
    };
    const CommandTurn turn =
        held == HeldLoad::Queue ? PACommandQueue::runOrWait(load) : PACommandQueue::run(load);
    if (turn == CommandTurn::AlertOpen) {
        qCWarning(lcConfiguration).noquote()
            << QStringLiteral("[PALISOR AGENT] preset %1 not loaded while a connection alert is open")
                   .arg(name);
        tell(LoadResult::AlertOpen);
    } else if (turn == CommandTurn::Queued) {
        qCInfo(lcConfiguration).noquote()
            << QStringLiteral("[PALISOR AGENT] preset %1 loads once the requests ahead of it are decided")
                   .arg(name);
    }
}

// Loads into this controller's own configuration, with the default held mode.
void PAPresetsController::loadPresetFromBundle(const QString& name, std::function<void(LoadResult)> then)
{
    loadPresetFromBundle(palisorconfiguration, name, std::move(then));
}
