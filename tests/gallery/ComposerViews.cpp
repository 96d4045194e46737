// The chat composer in its states: empty, with text and chips, locked with a status, waiting for
// a reply, and with the slash-command list open.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "ui/chat/ChatInputView.h"
#include "ui/chat/ChatTextView.h"
#include "ui/design/DesignTokens.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::gallery;

namespace {

// Kept free on all four sides of the composer by host().
constexpr int margin = 16;

// The chat area's background with the composer floating at its bottom.
QWidget *host(QSize size, ChatInputView **composerOut)
{
    // The stretch added before the composer takes the spare height and pushes it to the bottom.
    // The panel owns the composer through its layout; the out pointer only lets the caller set its
    // state.
    auto *panel = new QWidget;
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::Window);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addStretch(1);
    auto *composer = new ChatInputView;
    layout->addWidget(composer);
    panel->resize(size);
    *composerOut = composer;
    return panel;
}

// Applies pending layout changes at once rather than in a later event loop turn, so the composer
// has its final geometry when the panel is returned. Call it after the last change that can alter
// the composer's height.
void settle(QWidget *panel)
{
    panel->layout()->activate();
    panel->resize(panel->size());
}

QWidget *empty(GallerySeed &, QSize size)
{
    ChatInputView *composer = nullptr;
    QWidget *panel = host(size, &composer);
    composer->setDisabled(false, std::nullopt);
    settle(panel);
    return panel;
}

QWidget *withChips(GallerySeed &seed, QSize size)
{
    ChatInputView *composer = nullptr;
    QWidget *panel = host(size, &composer);
    composer->setDisabled(false, std::nullopt);
    // A new QImage holds undefined pixels; the fill covers the whole rectangle, so none of them
    // reach the file.
    QImage image(120, 80, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 120, 80);
    gradient.setColorAt(0, QColor("#3A7BD5"));
    gradient.setColorAt(1, QColor("#00D2FF"));
    painter.fillRect(image.rect(), gradient);
    // Finishes the drawing before the image is saved.
    painter.end();
    // The attachment is added by URL, so the picture has to exist as a file; it goes into the
    // seed's folder.
    const QString png = QDir(seed.folder()).filePath(QStringLiteral("Screenshot of the login form.png"));
    image.save(png, "PNG");
    composer->addFileAttachment(QUrl::fromLocalFile(png));
    // Handed to the text view as a paste would be, so the text takes the same route into a chip.
    QMimeData pasted;
    pasted.setText(QString(1240, QLatin1Char('x')));
    composer->textView()->insertFromMimeData(&pasted);
    // The picture is encoded on a worker; the pasted text joins after it.
    while (composer->pendingAttachmentCount() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Set after the wait, when both chips are in place.
    composer->setText(QStringLiteral("The login form drops the session after a reload. See the screenshot and the "
                                     "log I pasted; @task fix it without touching the cookie code."));
    settle(panel);
    return panel;
}

QWidget *locked(GallerySeed &, QSize size)
{
    ChatInputView *composer = nullptr;
    QWidget *panel = host(size, &composer);
    // The draft goes in before the lock, so the picture shows text in a composer that no longer
    // accepts input.
    composer->setText(QStringLiteral("Also check the sign-out path"));
    composer->setDisabled(true, QStringLiteral("Permission needed..."));
    settle(panel);
    return panel;
}

QWidget *waiting(GallerySeed &, QSize size)
{
    ChatInputView *composer = nullptr;
    QWidget *panel = host(size, &composer);
    composer->setDisabled(false, std::nullopt);
    composer->selectModel(QStringLiteral("codex:gpt-5.5"));
    // The flag is followed by an explicit button update, the same pair of calls the chat view
    // gallery makes.
    composer->setWaitingForResponse(true);
    composer->updateSendButton();
    settle(panel);
    return panel;
}

// The list lives in its own tool-tip window; its picture is placed where it floats.
QWidget *slashList(GallerySeed &, QSize size)
{
    ChatInputView *composer = nullptr;
    QWidget *panel = host(size, &composer);
    composer->setDisabled(false, std::nullopt);
    // Has to come before the text: the list is placed relative to the composer, so the composer
    // must already be where it will stay.
    settle(panel);
    composer->setText(QStringLiteral("/c"));
    // Without a popup the panel is returned with the text alone.
    if (QWidget *popup = composer->slashPopup()) {
        auto *picture = new QLabel(panel);
        picture->setAttribute(Qt::WA_TranslucentBackground);
        picture->setPixmap(popup->grab());
        // Adds the popup's offset from the composer on the screen to the composer's place in the
        // panel. With the composer at (16, 150) in the panel and (116, 250) on the screen, a popup
        // at (126, 130) is offset by (10, -120) and lands at (26, 30).
        const QPoint anchor = composer->mapTo(panel, QPoint(0, 0))
            + (popup->pos() - composer->mapToGlobal(QPoint(0, 0)));
        picture->setGeometry(QRect(anchor, popup->size()));
        // Only after the grab; from here on the label stands in for the window. The label is in no
        // layout, so it keeps the geometry set above and may overlap the composer.
        popup->hide();
        picture->raise();
    }
    return panel;
}

// Registered during static initialization. The list entry is 240 high against 120 for the empty
// composer, which leaves room above the composer for the list.
const bool registered = [] {
    auto &registry = GalleryRegistry::shared();
    registry.add({ QStringLiteral("composer-empty"), QSize(640, 120), &empty, 40 });
    registry.add({ QStringLiteral("composer-text-chips"), QSize(640, 180), &withChips, 40 });
    registry.add({ QStringLiteral("composer-locked-status"), QSize(640, 120), &locked, 40 });
    registry.add({ QStringLiteral("composer-waiting"), QSize(640, 120), &waiting, 40 });
    registry.add({ QStringLiteral("composer-slash-list"), QSize(640, 240), &slashList, 40 });
    return true;
}();

} // namespace
