/*
 * Drives the main window's look: the label colour of each of the five rule states (0 to 4), the
 * state icon set, the alert sound pop-up and the legend popover. Colours live behind
 * labelColorOfState and labelColor0 to labelColor4. Each colour change reaches three places: the
 * legend's wells and state titles, every app record's label colour, and the labelColorsChanged
 * signal. Icon choices follow the "UseAlternateIcons" default and are copied into the shared
 * PAStateIcons. The constructor builds the legend before it wires any button, because well() and
 * the legend's widgets exist only after setupUi.
 */
#include "mainwindow/PAAppearance.h"

#include "core/PAApplication.h"
#include "core/PAPreferenceTable.h"
#include "core/SharedState.h"
#include "platform/Resources.h"
#include "platform/SoundPlayer.h"
#include "platform/SystemColors.h"
#include "platform/widgets/ColorWell.h"
#include "platform/widgets/PopUpButton.h"
#include "platform/widgets/Popover.h"
#include "ui_PAController.h"
#include "ui_PALegenda.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>

namespace {

// Paints a text in a label colour; an invalid colour gives the label back the
// palette's text colour, so it follows the theme.
void paintText(QLabel* label, const QColor& color)
{
    // A null label is skipped.
    if (!label)
        return;
    if (!color.isValid()) {
        // A fresh QPalette is the application's default, so a colour set earlier is dropped as
        // well.
        label->setPalette(QPalette());
        return;
    }
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// An image of the chosen set; a missing one leaves `target` as it was.
void takeImage(QIcon& target, const QString& name)
{
    const QIcon image = Resources::image(name);
    if (!image.isNull())
        target = image;
}

} // namespace

PAAppearance::PAAppearance(Ui::PAController& form, QWidget* window, PAStateIcons& icons, QObject* parent)
    : QObject(parent)
    , m_form(form)
    , m_icons(icons)
    , m_legenda(new Ui::PALegenda)
{
    // Goes first: the connections below and well() reach into m_legenda's widgets, which setupUi
    // creates.
    m_buildLegenda(window);
    // An item chosen in the window's sound pop-up is taken and played; with no argument,
    // selectSound falls back to that same pop-up.
    connect(m_form.soundMenuBtn, &PopUpButton::itemChosen, this, [this] { selectSound(); });
    // The three info buttons share openLegenda, which picks the page from the button it is handed.
    for (QAbstractButton* info :
         {static_cast<QAbstractButton*>(m_form.info_apps), static_cast<QAbstractButton*>(m_form.info_addr),
          static_cast<QAbstractButton*>(m_form.info_logs)})
        connect(info, &QAbstractButton::clicked, this, [this, info] { openLegenda(info); });
    // The Managed Folders editor's legend button opens the folders' page.
    connect(m_form.info_folders, &QAbstractButton::clicked, this,
            [this] { openExclusionsLegenda(m_form.info_folders); });
}

PAAppearance::~PAAppearance() = default;

const QStringList& PAAppearance::alertSoundNames()
{
    // Built on the first call and kept from then on; the pop-up lists the names in this order.
    static const QStringList names{
        QStringLiteral("Basso"),     QStringLiteral("Blow"),  QStringLiteral("Bottle"),
        QStringLiteral("Frog"),      QStringLiteral("Funk"),  QStringLiteral("Glass"),
        QStringLiteral("Hero"),      QStringLiteral("Morse"), QStringLiteral("Ping"),
        QStringLiteral("Pop"),       QStringLiteral("Purr"),  QStringLiteral("Sosumi"),
        QStringLiteral("Submarine"), QStringLiteral("Tink"),
    };
    return names;
}

void PAAppearance::m_buildLegenda(QWidget* window)
{
    // The popover is parented to the window, which owns it; m_legendaView becomes its content.
    m_popoverLegenda = new Popover(window);
    m_popoverLegenda->setObjectName(QStringLiteral("popoverLegenda"));
    m_legendaView = new QWidget;
    m_legenda->setupUi(m_legendaView);
    m_popoverLegenda->setContentWidget(m_legendaView);
    // States 0 to 4, one well each; well() gives nullptr outside that range, so the loop bound has
    // to match it.
    for (qint64 state = 0; state <= 4; ++state) {
        ColorWell* stateWell = well(state);
        // The colour panel belongs to the main window: the legend is a popup
        // and closes as soon as the panel takes a click.
        stateWell->setPanelParent(window);
        // The lambda hands over the well itself, so selectColorWell can tell which state the
        // colour belongs to.
        connect(stateWell, &ColorWell::colorPicked, this, [this, stateWell] { selectColorWell(stateWell); });
    }
    connect(m_legenda->blackLabelsBtn, &QAbstractButton::clicked, this, [this] { setBlackLabels(); });
    connect(m_legenda->defaultColorsBtn, &QAbstractButton::clicked, this, [this] { restoreDefaultColors(); });
    connect(m_legenda->altIcons, &QAbstractButton::clicked, this, [this] { switchAltIcons(); });
    // Paints the wells and titles from the stored colours before the legend is first shown.
    updateColorsInPopover();
}

QTabWidget* PAAppearance::legendaTabView() const
{
    return m_legenda->legendaTabView;
}

QCheckBox* PAAppearance::altIcons() const
{
    return m_legenda->altIcons;
}

ColorWell* PAAppearance::well(qint64 state) const
{
    switch (state) {
    case 0:
        return m_legenda->well0;
    case 1:
        return m_legenda->well1;
    case 2:
        return m_legenda->well2;
    case 3:
        return m_legenda->well3;
    case 4:
        return m_legenda->well4;
    default:
        return nullptr;
    }
}

void PAAppearance::m_paintStateTexts(qint64 state, const QColor& color)
{
    // State 4 has three titles plus its page title; each other state has one title and one page
    // title.
    switch (state) {
    case 0:
        paintText(m_legenda->title0, color);
        paintText(m_legenda->ptit0, color);
        break;
    case 1:
        paintText(m_legenda->title1, color);
        paintText(m_legenda->ptit1, color);
        break;
    case 2:
        paintText(m_legenda->title2, color);
        paintText(m_legenda->ptit2, color);
        break;
    case 3:
        paintText(m_legenda->title3, color);
        paintText(m_legenda->ptit3, color);
        break;
    case 4:
        paintText(m_legenda->title4a, color);
        paintText(m_legenda->title4b, color);
        paintText(m_legenda->title4c, color);
        paintText(m_legenda->ptit4, color);
        break;
    default:
        break;
    }
}

void PAAppearance::updateColorsInPopover()
{
    // Every state's well and texts take the stored colour, and listeners hear once, after all
    // five.
    for (qint64 state = 0; state <= 4; ++state) {
        const QColor& color = labelColorOfState(state);
        if (ColorWell* stateWell = well(state))
            stateWell->setColor(color);
        m_paintStateTexts(state, color);
    }
    emit labelColorsChanged();
}

void PAAppearance::updateAllAppsLabelsColors()
{
    // Each app takes the colour of its own state, with appIsBlockedOrAllowed used as the state
    // index; null entries in the shared list are skipped.
    for (const auto& app : sharedAppsLibrary)
        if (app)
            app->setAppLabelColor(labelColorOfState(app->appIsBlockedOrAllowed()));
}

void PAAppearance::selectIconsStyle()
{
    // With the default set the names carry no prefix, e.g. "passedup"; with the alternate set they
    // become "altpassedup".
    const bool alternate = userDefaults().boolForKey(QStringLiteral("UseAlternateIcons"));
    const QString prefix = alternate ? QStringLiteral("alt") : QString();
    // passedUpImage and blockedUpImage are references to stored icons, so takeImage writes there,
    // and the icon set copies them on the next lines.
    takeImage(passedUpImage(), prefix + QStringLiteral("passedup"));
    takeImage(blockedUpImage(), prefix + QStringLiteral("blockedup"));
    m_icons.globalpassedupIcon = passedUpImage();
    m_icons.globalblockedupIcon = blockedUpImage();
    takeImage(m_icons.globalapp4Icon, prefix + QStringLiteral("app4"));
    takeImage(m_icons.globalapp4passIcon, prefix + QStringLiteral("app4pass"));
    takeImage(m_icons.globalapp4blockIcon, prefix + QStringLiteral("app4block"));
    // Every legend icon is drawn square, at the passed icon label's maximum width.
    const int side = m_legenda->iconPassed->maximumWidth();
    // The exception states reuse the plain passed and blocked icons.
    const std::pair<QLabel*, const QIcon*> legendIcons[] = {
        {m_legenda->iconPassed, &m_icons.globalpassedupIcon},
        {m_legenda->iconBlocked, &m_icons.globalblockedupIcon},
        {m_legenda->iconPassedExceptions, &m_icons.globalpassedupIcon},
        {m_legenda->iconBlockedExceptions, &m_icons.globalblockedupIcon},
        {m_legenda->iconAsk, &m_icons.globalapp4Icon},
        {m_legenda->iconAskPass, &m_icons.globalapp4passIcon},
        {m_legenda->iconAskBlock, &m_icons.globalapp4blockIcon},
    };
    for (const auto& [label, icon] : legendIcons)
        label->setPixmap(icon->pixmap(side, side));
    emit stateIconsChanged();
}

void PAAppearance::updateAltIconsBtn()
{
    m_legenda->altIcons->setChecked(userDefaults().boolForKey(QStringLiteral("UseAlternateIcons")));
}

void PAAppearance::switchAltIcons()
{
    // The default is written before selectIconsStyle runs, because that method reads it back to
    // choose the prefix.
    userDefaults().setBool(m_legenda->altIcons->isChecked(), QStringLiteral("UseAlternateIcons"));
    selectIconsStyle();
    // Sent after the icons are reloaded, so the editors' rows find the new set.
    emit iconSetSwitched();
}

void PAAppearance::selectColorWell(QObject* sender)
{
    // Candidates 4 down to 1 are tried; a sender that matches none of them, including well0, keeps
    // state 0.
    qint64 state = 0;
    for (qint64 candidate : {4, 3, 2, 1}) {
        if (sender && sender == well(candidate)) {
            state = candidate;
            break;
        }
    }
    // A sender that is not a ColorWell changes nothing.
    auto* picked = qobject_cast<ColorWell*>(sender);
    if (!picked)
        return;
    // Writes through the reference labelColorOfState returns, so the stored colour changes before
    // the apps are recoloured.
    labelColorOfState(state) = picked->color();
    m_paintStateTexts(state, picked->color());
    updateAllAppsLabelsColors();
    emit labelColorsChanged();
}

void PAAppearance::setBlackLabels()
{
    // All five states take the system label colour.
    for (qint64 state = 0; state <= 4; ++state)
        labelColorOfState(state) = SystemColors::labelColor();
    updateColorsInPopover();
    updateAllAppsLabelsColors();
}

void PAAppearance::restoreDefaultColors()
{
    // State 4's initial colour is read under "color4b", the others under their own number.
    labelColor0() = PASettings::initialColor("color0");
    labelColor1() = PASettings::initialColor("color1");
    labelColor2() = PASettings::initialColor("color2");
    labelColor3() = PASettings::initialColor("color3");
    labelColor4() = PASettings::initialColor("color4b");
    updateColorsInPopover();
    updateAllAppsLabelsColors();
}

void PAAppearance::populateSoundMenu()
{
    // The titles are the bare sound names; selectSound adds ".aiff" only when it plays one.
    for (const QString& name : alertSoundNames())
        m_form.soundMenuBtn->addItemWithTitle(name);
    showSoundInUse();
}

void PAAppearance::showSoundInUse()
{
    // The pop-up shows the sound in use, not merely the first one offered.
    m_form.soundMenuBtn->selectItemWithTitle(soundName);
}

void PAAppearance::selectSound(PopUpButton* from)
{
    PopUpButton* menu = from ? from : m_form.soundMenuBtn;
    // With no selected item, nothing is stored or played.
    if (!menu || !menu->selectedItem())
        return;
    const QString title = menu->titleOfSelectedItem();
    soundName = title;
    SoundPlayer::shared().playSystemSound(title + QStringLiteral(".aiff"));
}

void PAAppearance::openLegenda(QObject* sender)
{
    QTabWidget* pages = m_legenda->legendaTabView;
    // The page first follows the main window's current tab, when the legend has a page at that
    // index, so a sender not listed below still opens a matching page.
    const int tab = m_form.mainTabView->currentIndex();
    if (tab >= 0 && tab < pages->count())
        pages->setCurrentIndex(tab);
    // Known buttons then override that choice with their own page: apps 0, folders 1, logs 2,
    // addresses 3, app rules 4.
    if (sender && sender == m_form.info_apps) {
        pages->setCurrentIndex(0);
        updateAltIconsBtn();
    } else if (sender && sender == m_form.info_folders) {
        pages->setCurrentIndex(1);
    } else if (sender && sender == m_form.info_addr) {
        pages->setCurrentIndex(3);
    } else if (sender && sender == m_form.info_logs) {
        pages->setCurrentIndex(2);
    } else if (sender && sender == info_apprules) {
        pages->setCurrentIndex(4);
        // appPopover is a QPointer, so a popover that has been deleted reads as null here.
        if (appPopover)
            appPopover->setBehavior(Popover::Behavior::Transient);
    }
    m_showLegendaFrom(sender);
}

void PAAppearance::openExclusionsLegenda(QObject* sender)
{
    // Picks the exclusions page by widget rather than by index.
    m_legenda->legendaTabView->setCurrentWidget(m_legenda->exclusionsLegendaTabViewItem);
    m_showLegendaFrom(sender);
}

void PAAppearance::m_showLegendaFrom(QObject* sender)
{
    // Shown beside the button that asked; with no view to point at, not at all.
    if (auto* view = qobject_cast<QWidget*>(sender))
        m_popoverLegenda->showRelativeTo(QRect(), view);
}
