/*
 * Shows one session that could be imported: a header over a stack that switches between a loading
 * page, an empty page and a message list. The view starts on the loading page and reads nothing
 * itself; its owner hands the messages over through setMessages. Texts over shownLength reach the
 * list as cut copies, and a notice offers the rest. showAll then returns to the loading page and
 * emits wholeMessagesRequested, which the owner answers with setWholeMessages or
 * wholeMessagesFailed.
 */
#include "ui/windows/ImportPreviewView.h"

#include "model/Message.h"
#include "platform/Text.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoNSButton.h"
#include "ui/design/ProgressSpinner.h"
#include "ui/design/SymbolIcon.h"
#include "ui/design/VisualEffectBackground.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/transcript/ReadOnlyMessageList.h"
#include "ui/windows/WindowStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

using namespace design;

namespace {

constexpr int kButtonInset = 12;
constexpr int kSubtitleGap = 2;
constexpr qreal kTitleFont = 13;
constexpr qreal kSubtitleFont = 10;
constexpr qreal kEmptyIcon = 32;
constexpr qreal kHeadlineFont = 13;
constexpr int kEmptySpacing = 8;
constexpr int kNoticeHeight = 32;

// A detached copy of `message` whose text is cut at a character boundary, marked as cut.
store::Ref<Message> partOf(const Message &message)
{
    const QString shown
        = leftCharacters(message.content(), ImportPreviewView::shownLength) + QStringLiteral("\n\n\u2026");
    // A new message carries the cut text, so the one passed in keeps its whole content; the other
    // fields are taken over as they are.
    return store::make<Message>(message.id(), message.role(), shown, message.contentType(),
                                message.toolName(), message.timestamp(), message.metadata(),
                                message.isComplete());
}

} // namespace

QString ImportPreviewView::subtitleText(const ImportableSession &session)
{
    // The model is left out when the session has none, so the line has either two or three parts.
    QStringList parts { session.messageCountText() };
    if (session.model)
        parts << *session.model;
    const QLocale locale;
    // Converted to local time first, so that both the day and the hour are the ones the user's
    // clock showed.
    const QDateTime modified = session.modified.toLocalTime();
    parts << locale.toString(modified.date(), QLocale::ShortFormat) + QLatin1Char(' ')
            + locale.toString(modified.time(), QLocale::ShortFormat);
    return parts.join(QStringLiteral(" \u00b7 "));
}

ImportPreviewView::ImportPreviewView(const ImportableSession &session, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *background = new VisualEffectBackground(VisualEffectBackground::Material::contentBackground, this);
    outer->addWidget(background);
    auto *column = new QVBoxLayout(background);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new VisualEffectBackground(VisualEffectBackground::Material::headerView, background);
    header->setFixedHeight(headerHeight);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(windowstyle::edge, 0, kButtonInset, 0);
    auto *textBlock = new QVBoxLayout;
    textBlock->setSpacing(kSubtitleGap);
    m_title = new QLabel(header);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setObjectName(QStringLiteral("previewTitle"));
    m_subtitle = new QLabel(header);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setObjectName(QStringLiteral("previewSubtitle"));
    textBlock->addStretch();
    textBlock->addWidget(m_title);
    textBlock->addWidget(m_subtitle);
    textBlock->addStretch();
    headerRow->addLayout(textBlock, 1);
    m_importButton = new KestoNSButton(
        KestoButtonStyle::toolbar(HoverButtonSize::large, ToolbarTint::primary()),
        QStringLiteral("square.and.arrow.down"), QString(), QStringLiteral("Import Session"), header);
    headerRow->addWidget(m_importButton, 0, Qt::AlignVCenter);
    column->addWidget(header);
    m_separator = new QWidget(background);
    m_separator->setFixedHeight(1);
    m_separator->setAutoFillBackground(true);
    column->addWidget(m_separator);

    m_partNotice = new QWidget(background);
    m_partNotice->setObjectName(QStringLiteral("partNotice"));
    m_partNotice->setFixedHeight(kNoticeHeight);
    auto *noticeRow = new QHBoxLayout(m_partNotice);
    noticeRow->setContentsMargins(windowstyle::edge, 0, kButtonInset, 0);
    m_partText = new QLabel(QStringLiteral("Long messages are shown in part."), m_partNotice);
    m_partText->setTextFormat(Qt::PlainText);
    noticeRow->addWidget(m_partText, 1);
    m_showAll = new QPushButton(QStringLiteral("Show All"), m_partNotice);
    m_showAll->setAutoDefault(false);
    noticeRow->addWidget(m_showAll);
    m_partNotice->hide();
    column->addWidget(m_partNotice);

    m_content = new QStackedWidget(background);
    // loadingPage also hands back its label through m_loadingText, which render styles later.
    m_loading = windowstyle::loadingPage(QStringLiteral("Loading messages..."), &m_loadingText, m_content);
    m_content->addWidget(m_loading);
    m_empty = new QWidget(m_content);
    {
        auto *emptyColumn = new QVBoxLayout(m_empty);
        emptyColumn->setSpacing(kEmptySpacing);
        emptyColumn->addStretch();
        m_emptyIcon = new QLabel(m_empty);
        m_emptyIcon->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(m_emptyIcon);
        m_emptyText = new QLabel(QStringLiteral("No messages found"), m_empty);
        m_emptyText->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(m_emptyText);
        emptyColumn->addStretch();
    }
    m_content->addWidget(m_empty);
    m_list = new transcript::ReadOnlyMessageList(m_content);
    m_content->addWidget(m_list);
    // Matches the initial m_isLoading: the loading page stays up until messages are set.
    m_content->setCurrentWidget(m_loading);
    column->addWidget(m_content, 1);

    connect(m_importButton, &QAbstractButton::clicked, this, &ImportPreviewView::importClicked);
    connect(m_showAll, &QPushButton::clicked, this, &ImportPreviewView::showAll);
    // Fonts, colours and the elided title are all set in render, so its first run has to come
    // after every label and page it touches has been created.
    auto *observer = new ui::RenderObserver(this, [this] { render(); });
    observer->render();
}

void ImportPreviewView::render()
{
    const DesignColors colors = DesignColors::of(this);
    // The font goes in before the title is measured below: elidedText works from the label's own
    // font metrics, and a later change of font would make the cut fall in the wrong place.
    windowstyle::styleLabel(m_title, designFont(kTitleFont, QFont::Medium), colors.primary);
    // The first 80 characters on one line, cut at the tail when wider than the title may be.
    const QString title = leftCharacters(m_session.firstPrompt, titleLength).simplified();
    m_title->setText(m_title->fontMetrics().elidedText(title, Qt::ElideRight, titleMaxWidth));
    m_subtitle->setText(subtitleText(m_session));
    windowstyle::styleLabel(m_subtitle, designFont(kSubtitleFont, QFont::Normal), colors.secondary);
    m_emptyIcon->setPixmap(
        SymbolIcon::pixmap(QStringLiteral("tray"), kEmptyIcon, colors.secondary, devicePixelRatioF()));
    windowstyle::styleLabel(m_emptyText, designFont(kHeadlineFont, QFont::DemiBold), colors.secondary);
    windowstyle::styleLabel(m_loadingText, designFont(kSubtitleFont, QFont::Normal), colors.secondary);
    windowstyle::styleLabel(m_partText, designFont(kSubtitleFont, QFont::Normal), colors.secondary);
    QPalette line = m_separator->palette();
    // The separator fills its background by itself, which uses the Window role, so the line colour
    // goes there.
    line.setColor(QPalette::Window, separatorLineColor(palette()));
    m_separator->setPalette(line);
}

// Builds the list from a mix of the given messages and cut copies: a short message is passed on as
// the same object, a long one is replaced by partOf. An empty vector ends on the empty page and
// leaves the list as it was.
void ImportPreviewView::setMessages(const std::vector<store::Ref<Message>> &messages)
{
    m_isLoading = false;
    if (messages.empty()) {
        m_content->setCurrentWidget(m_empty);
        return;
    }
    std::vector<store::Ref<Message>> shown;
    shown.reserve(messages.size());
    m_isShowingPart = false;
    for (const auto &message : messages) {
        // The limit counts UTF-16 code units: 20,000 pass unchanged and 20,001 are cut. A text
        // that was read cut at readLength, 40,000, is still over the limit, so it is recognised as
        // incomplete and brings up the notice.
        if (message->content().size() > shownLength) {
            shown.push_back(partOf(*message));
            m_isShowingPart = true;
        } else {
            shown.push_back(message);
        }
    }
    // The list gets the vector before it is moved into m_part; the other way round it would
    // receive an empty one.
    m_list->setMessages(shown);
    m_part = m_isShowingPart ? std::move(shown) : std::vector<store::Ref<Message>> {};
    m_partNotice->setVisible(m_isShowingPart);
    m_content->setCurrentWidget(m_list);
}

void ImportPreviewView::showAll()
{
    // Nothing happens unless cut messages are on show, so a second call while the whole ones are
    // loading does not ask twice.
    if (!m_isShowingPart)
        return;
    m_isShowingPart = false;
    m_isLoading = true;
    m_partNotice->hide();
    // An earlier failure may have left its reason in this label. m_part is kept on purpose here,
    // because wholeMessagesFailed needs it.
    m_partText->setText(QStringLiteral("Long messages are shown in part."));
    m_content->setCurrentWidget(m_loading);
    // Emitted last, so that a receiver answering at once finds the loading state already set and
    // its answer is not overwritten.
    emit wholeMessagesRequested();
}

void ImportPreviewView::setWholeMessages(const std::vector<store::Ref<Message>> &messages)
{
    m_isLoading = false;
    // With the whole texts here the cut copies have no more use. The notice needs no change, as
    // showAll has already hidden it.
    m_part.clear();
    if (messages.empty()) {
        m_content->setCurrentWidget(m_empty);
        return;
    }
    m_list->setMessages(messages);
    m_content->setCurrentWidget(m_list);
}

// Returns to the list, which still holds the cut messages because showAll only switched pages. The
// notice comes back with its Show All button, so the user can try again.
void ImportPreviewView::wholeMessagesFailed(const QString &reason)
{
    m_partText->setText(reason);
    m_isLoading = false;
    // m_part is non-empty only when the last non-empty setMessages cut something and no whole
    // messages have arrived since, so it tells whether there is a part to go back to.
    m_isShowingPart = !m_part.empty();
    m_partNotice->setVisible(m_isShowingPart);
    m_content->setCurrentWidget(m_list);
}

void ImportPreviewView::setImportEnabled(bool enabled)
{
    m_importButton->setEnabled(enabled);
}

} // namespace corvane
