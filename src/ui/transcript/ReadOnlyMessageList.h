#pragma once

#include "model/Message.h"
#include "platform/store/Record.h"
#include "ui/transcript/TranscriptView.h"

namespace corvane::transcript {

class ChatTranscriptSource;

// Given messages in the transcript's own rows, one per message and none grouped, with every
// action off; nothing is stored or sent.
class ReadOnlyMessageList : public TranscriptView
{
    Q_OBJECT
public:
    static constexpr int padding = 8;

    explicit ReadOnlyMessageList(QWidget *parent = nullptr);
    void setMessages(const std::vector<store::Ref<Message>> &messages);
    ChatTranscriptSource *source() const { return m_source; }

private:
    ChatTranscriptSource *m_source;
};

} // namespace corvane::transcript
