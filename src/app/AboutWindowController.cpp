/*
 * Builds the About window and keeps it to one at a time. show() first tries to bring the open
 * window forward and makes a new controller only when that fails; the slot g_current links show(),
 * current() and the constructor. The constructor makes a fixed-size frame and fills it with the
 * view from makeAboutView, which reads its version text and addresses from AppLinks. The view
 * holds lists of its labels so that it can colour them again when the palette changes.
 */
#include "app/AboutWindowController.h"

#include "app/AppLinks.h"
#include "ui/foundation/SingleWindow.h"
#include "platform/WebLinks.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {
// The slot for the open window, null while there is none. It is passed on by name to the base
// class and its helpers, so all of them work on this one variable.
SingleWindowController *g_current = nullptr;

QLabel *label(const QString &text, const QFont &font, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// Label colours follow the appearance: primary for the name, secondary for the small print.
class AboutView : public QWidget
{
public:
    using QWidget::QWidget;
    // The lists only point to the labels, which belong to the view as its children. A label left
    // out of both gets no colour from applyColours.
    QList<QLabel *> primaryLabels;
    QList<QLabel *> secondaryLabels;

    void applyColours()
    {
        const design::DesignColors colors = design::DesignColors::of(this);
        for (const auto &[labels, colour] :
             { std::pair { primaryLabels, colors.primary }, std::pair { secondaryLabels, colors.secondary } }) {
            for (QLabel *l : labels) {
                // Works on a copy of the label's palette, so that only the text colour changes and
                // its other roles stay as they are.
                QPalette palette = l->palette();
                palette.setColor(QPalette::WindowText, colour);
                l->setPalette(palette);
            }
        }
    }

protected:
    // A colour set on a label itself is not replaced when the parent's palette changes, so it has
    // to be set again here. This does not loop: setting a child's palette sends the event to the
    // child, not to this view.
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            applyColours();
    }
};

QPushButton *linkButton(const QString &title, const QUrl &address, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setMinimumHeight(28);
    // The address is captured by value because the click comes long after this function has
    // returned. With the button as context, the connection ends when the button is destroyed.
    QObject::connect(button, &QPushButton::clicked, button, [address] { openWebAddress(address); });
    return button;
}
} // namespace

QWidget *AboutWindowController::makeAboutView(const AppLinks &links, QWidget *parent)
{
    auto *view = new AboutView(parent);
    view->setObjectName(QStringLiteral("aboutView"));
    auto *stack = new QVBoxLayout(view);
    stack->setContentsMargins(40, 30, 40, 30);
    stack->setSpacing(8);
    stack->setAlignment(Qt::AlignHCenter);

    auto *icon = new QLabel(view);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    icon->setFixedSize(128, 128);
    const QIcon appIcon = QApplication::windowIcon();
    // Until the application has an icon of its own, its symbol stands in.
    icon->setPixmap(appIcon.isNull() ? design::SymbolIcon::pixmap(QStringLiteral("terminal"), 128,
                                                                  design::DesignColors::of(view).accent,
                                                                  view->devicePixelRatioF())
                                     : appIcon.pixmap(128, 128));
    icon->setAlignment(Qt::AlignCenter);
    stack->addWidget(icon, 0, Qt::AlignHCenter);

    QLabel *name = label(QStringLiteral("Corvane"), design::designFont(28, QFont::Bold, false), view);
    view->primaryLabels << name;
    name->setObjectName(QStringLiteral("aboutName"));
    stack->addWidget(name);
    QLabel *version = label(QStringLiteral("Version ") + links.versionText(),
                            design::designFont(12, QFont::Normal, false), view);
    view->secondaryLabels << version;
    version->setObjectName(QStringLiteral("aboutVersion"));
    stack->addWidget(version);
    stack->addSpacing(12);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    // A link without an address gets no button. The stretches on both sides keep what remains in
    // the middle, whether that is two buttons or one.
    if (const QUrl roadmap = links.webLink(QString::fromLatin1(AppLinks::roadmapKey)); !roadmap.isEmpty())
        buttons->addWidget(linkButton(QObject::tr("Roadmap"), roadmap, view));
    if (const QUrl donate = links.webLink(QString::fromLatin1(AppLinks::donateKey)); !donate.isEmpty())
        buttons->addWidget(linkButton(QObject::tr("Donate"), donate, view));
    buttons->addStretch();
    stack->addLayout(buttons);
    stack->addSpacing(12);
    stack->addStretch();

    QLabel *copyright = label(QObject::tr("© The Corvane developers"), design::designFont(10, QFont::Normal, false),
                              view);
    view->secondaryLabels << copyright;
    stack->addWidget(copyright);
    // Has to come after the last label is listed: no palette change need follow, and a label added
    // later would keep its default colour until one did.
    view->applyColours();
    return view;
}

AboutWindowController *AboutWindowController::current()
{
    // The downcast holds because show() puts only an AboutWindowController in this slot; a null
    // slot gives null.
    return static_cast<AboutWindowController *>(g_current);
}

// The frame has no parent, so it is a top-level window, and its hints ask for a title and a close
// button only. The base class takes it first; window() then hands it back to be filled.
AboutWindowController::AboutWindowController()
    : SingleWindowController(new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
                             g_current)
{
    QWidget *frame = window();
    frame->setObjectName(QStringLiteral("aboutWindow"));
    frame->setWindowTitle(QStringLiteral("About Corvane"));
    frame->setFixedSize(windowSize);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(makeAboutView(AppLinks::current(), frame));
}

void AboutWindowController::show()
{
    if (!bringOpenWindowForward(g_current))
        showInSlot(new AboutWindowController, g_current);
}

} // namespace corvane
