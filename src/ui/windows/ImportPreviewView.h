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

    explicit ImportPreviewView(const ImportableSession &session, QWidget *parent = nullptr);

    // Ends the loading state: the messages, or "No messages found" when there are none.
    void setMessages(const std::vector<store::Ref<Message>> &messages);
    bool isLoading() const { return m_isLoading; }
    void setImportEnabled(bool enabled);
    // Shows every message whole; its layout may take a while, so only on the user's request.
    void showAll();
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

private:
    void render();

    ImportableSession m_session;
    bool m_isLoading = true;
    bool m_isShowingPart = false;
    std::vector<store::Ref<Message>> m_messages;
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
