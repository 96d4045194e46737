#pragma once

#include "platform/store/Record.h"
#include "session/ImportableSession.h"

#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace corvane {

class Message;

namespace design {
class KestoNSButton;
}
namespace transcript {
class ReadOnlyMessageList;
}

// The import preview's content: a header with the session's first prompt, its counts and date
// and an import button, over the session's messages (or their loading or empty state).
class ImportPreviewView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int headerHeight = 52;
    static constexpr int titleLength = 80;
    static constexpr int titleMaxWidth = 400;
    // Longer message texts are shown cut until "Show All": laying out megabytes would freeze the window.
    static constexpr int shownLength = 20'000;
    // The preview reads texts cut to this many code units: more than it shows, so that the cut
    // falls between the same characters as in the whole text, and far less than megabytes.
    static constexpr int readLength = 2 * shownLength;

    explicit ImportPreviewView(const ImportableSession &session, QWidget *parent = nullptr);

    // Ends the loading state: the messages, or "No messages found" when there are none. Texts
    // longer than shownLength are shown in part (they may have been read cut at readLength).
    void setMessages(const std::vector<store::Ref<Message>> &messages);
    bool isLoading() const { return m_isLoading; }
    void setImportEnabled(bool enabled);
    // Asks for every message whole (wholeMessagesRequested) and shows the loading state until
    // they come; their layout may take a while, so only on the user's request.
    void showAll();
    // The messages read whole after showAll().
    void setWholeMessages(const std::vector<store::Ref<Message>> &messages);
    // Reading them whole failed: the messages in part again, the notice saying why.
    void wholeMessagesFailed(const QString &reason);
    bool isShowingPart() const { return m_isShowingPart; }

    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    design::KestoNSButton *importButton() const { return m_importButton; }
    QStackedWidget *contentArea() const { return m_content; }
    transcript::ReadOnlyMessageList *messageList() const { return m_list; }
    QWidget *emptyState() const { return m_empty; }
    QWidget *loadingState() const { return m_loading; }
    QWidget *partNotice() const { return m_partNotice; }
    QPushButton *showAllButton() const { return m_showAll; }

    // "12 messages · model · date".
    static QString subtitleText(const ImportableSession &session);

signals:
    void importClicked();
    void wholeMessagesRequested();

private:
    void render();

    ImportableSession m_session;
    bool m_isLoading = true;
    bool m_isShowingPart = false;
    std::vector<store::Ref<Message>> m_part; // as shown in part
    QWidget *m_partNotice = nullptr;
    QLabel *m_partText = nullptr;
    QPushButton *m_showAll = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QLabel *m_emptyIcon = nullptr;
    QLabel *m_emptyText = nullptr;
    QLabel *m_loadingText = nullptr;
    QWidget *m_separator = nullptr;
    design::KestoNSButton *m_importButton = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_empty = nullptr;
    transcript::ReadOnlyMessageList *m_list = nullptr;
};

} // namespace corvane
