#pragma once

#include "model/Message.h"
#include "platform/store/Observation.h"
#include "platform/store/Record.h"
#include "ui/transcript/RowParts.h"

#include <QElapsedTimer>
#include <QTimer>

#include <optional>

namespace corvane::design {
class KestoNSButton;
}

namespace corvane::transcript {

class AssistantMessageBlockView;

// An assistant reply: its blocks, with a copy button under them that shows while the pointer is
// over the row. Coordinator marker lines are taken out before showing and copying.
class AssistantMessageRowView : public RowWidget
{
    Q_OBJECT
public:
    explicit AssistantMessageRowView(QWidget *parent = nullptr);

    // Follows the message: its content, streaming while it is not complete.
    void setMessage(store::Ref<Message> message);
    // `generation`: the message's value generation the text was read at (0: unknown).
    void configure(const QString &content, bool isStreaming, quint64 generation = 0);

    // The text shown: the only copy of the reply the row holds.
    QString currentContent() const;
    // Shows this text as it is now, streaming while it is not complete.
    bool isShowing(const Message &message) const;
    AssistantMessageBlockView *blockView() const { return m_blockView; }
    design::KestoNSButton *copyButton() const { return m_copyButton; }
    CopyFeedback *copyFeedback() const { return m_feedback; }
    void copyTapped();

    // A streaming reply that changes faster follows its record at most this often (a little
    // slower than the chat view's coalesced row refresh, which shows the message at once).
    static constexpr int streamRenderIntervalMs = 40;

    // A reply of AssistantMessageBlockView::deferredLength characters or more lays out only the
    // text its host settles: for the transcript's rows and the rows that measure them.
    void setDefersLongText(bool defers);
    bool settle(int width, int top, int bottom, int anchorY, int *grownAbove) override;
    bool wantsSettle() const override;
    std::optional<TextPlace> textPlaceAt(int y, int *lineTop) const override;
    std::optional<int> textPlaceTop(const TextPlace &place, int width) const override;

    static QString stripCoordinatorMarkers(const QString &text);
    // Characters the rows scanned for markers or took from their messages since start (a text
    // shared whole counts only when its markers were taken out of a copy); for tests and
    // benchmarks.
    static qint64 charactersTaken();
    static std::optional<QString> replaceCoordinatorMarkers(const QString &line);

Q_SIGNALS:
    void heightInvalidated();

protected:
    int doLayout(int width, bool apply) const override;
    void hoverChanged() override;

private:
    void render();
    // `generation` is the record's value generation the text was read at (0: unknown): while
    // it stays, a longer text only went on, and the row takes only what was added.
    void take(const QString &content, quint64 generation, bool isStreaming);
    void showCopied(bool copied);

    AssistantMessageBlockView *m_blockView;
    design::KestoNSButton *m_copyButton;
    CopyFeedback *m_feedback;
    // The text before markers were taken out, told by the generation it was read at and its
    // length: the row holds no copy of it, so the record's text grows in place.
    quint64 m_rawGeneration = 0;
    qsizetype m_rawLength = -1;
    // It held a marker: what is shown is no prefix of what comes, so a longer text is taken whole.
    bool m_rawHadMarker = false;
    store::Ref<Message> m_message;
    // The blocks share the message's text: they let go of it while the message's text grows in
    // place, and read it again after.
    store::ObservationToken m_lending;
    store::ObservationToken m_lent;
    bool m_lentContent = false;
    QElapsedTimer m_lastConfigured;
    bool m_renderNow = false;
    QTimer m_deferredRender;
};

} // namespace corvane::transcript
