#pragma once

#include "platform/store/Record.h"
#include "session/ImportableSession.h"
#include "ui/windows/OwnedWindowController.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace corvane {

class ImportPreviewView;

// The window of one earlier session's transcript, read from its file before it is imported, with
// a button that imports just this session. One window per session id.
class ImportPreviewWindowController : public OwnedWindowController
{
    Q_OBJECT
public:
    using Handler = std::function<void(const ImportableSession &session)>;
    static constexpr QSize windowSize { 650, 500 };
    static constexpr QSize minimumSize { 400, 300 };

    // Opens the session's preview, or brings the open one forward (its handler stays). Once the
    // window of `handlerOwner` closes, the import button is off.
    static ImportPreviewWindowController *open(const ImportableSession &session, Handler onImport,
                                               OwnedWindowController *handlerOwner = nullptr);
    static QList<ImportPreviewWindowController *> openControllers();

    const ImportableSession &session() const { return m_session; }
    ImportPreviewView *view() const { return m_view; }
    // Hands the session to the handler, when there is one, and closes the window.
    void importClicked();

private:
    ImportPreviewWindowController(const ImportableSession &session, Handler onImport,
                                  OwnedWindowController *handlerOwner);
    QCoro::Task<> loadMessages();
    QCoro::Task<> loadWholeMessages();
    bool handlerGone() const;

    ImportableSession m_session;
    Handler m_onImport;
    QPointer<OwnedWindowController> m_handlerOwner;
    bool m_hasOwner = false;
    ImportPreviewView *m_view = nullptr;
};

} // namespace corvane
