#include "app/FormWindowController.h"

#include "app/AppLinks.h"
#include "platform/Log.h"
#include "platform/WebLinks.h"
#include "ui/foundation/SingleWindow.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#ifdef CORVANE_HAVE_WEB_VIEW
#include "platform/LazyModule.h"

#include <QCoreApplication>
#include <QOpenGLContext>

QT_BEGIN_NAMESPACE
// Qt's modules share a context through this exported function; Qt has no public form of it.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE
#endif

namespace corvane {

namespace {
SingleWindowController *g_current = nullptr;
FormWindowController::ViewFactory g_factory;

#ifdef CORVANE_HAVE_WEB_VIEW
// The web view draws through a context it shares with the application. Qt WebEngine would have it
// made at start when linked with the program; in its module it is made here, before the module
// loads (its load checks for it).
void shareContextForWebView()
{
    if (QOpenGLContext::globalShareContext())
        return;
    // The program draws without OpenGL on X (see main); the web view then draws in software.
    if (qgetenv("QT_XCB_GL_INTEGRATION") == "none")
        return;
    static QOpenGLContext *shared = nullptr;
    shared = new QOpenGLContext;
    if (!shared->create())
        clog("Feedback") << "No OpenGL context for the web view; it draws without one";
    qt_gl_set_global_share_context(shared);
    qAddPostRoutine([] {
        qt_gl_set_global_share_context(nullptr);
        delete shared;
        shared = nullptr;
    });
}

// The web view from its module; null when the module is missing.
QWidget *makeWebView()
{
    shareContextForWebView();
    using Create = QWidget *(*)();
    const auto create = reinterpret_cast<Create>(
        LazyModule::resolve(QStringLiteral("corvane_webform"), "corvaneCreateWebView"));
    return create ? create() : nullptr;
}

class WebFormView : public FormView
{
public:
    explicit WebFormView(QWidget *view)
        : m_view(view)
    {
    }
    QWidget *widget() override { return m_view; }
    void load(const QUrl &url) override { m_view->setProperty("url", url); }

private:
    QPointer<QWidget> m_view;
};
#endif

// Without a web view the form is filled in the browser; the window says so and offers it again.
class BrowserFormView : public FormView
{
public:
    BrowserFormView()
    {
        auto *layout = new QVBoxLayout(m_page);
        layout->addStretch();
        auto *text = new QLabel(QObject::tr("The feedback form has opened in your browser."), m_page);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        layout->addWidget(text);
        auto *again = new QPushButton(QObject::tr("Open Again"), m_page);
        QObject::connect(again, &QPushButton::clicked, m_page, [this] { openWebAddress(m_url); });
        layout->addWidget(again, 0, Qt::AlignHCenter);
        layout->addStretch();
    }
    QWidget *widget() override { return m_page; }
    void load(const QUrl &url) override
    {
        m_url = url;
        openWebAddress(url);
    }

private:
    QPointer<QWidget> m_page = new QWidget;
    QUrl m_url;
};

std::unique_ptr<FormView> standardView()
{
#ifdef CORVANE_HAVE_WEB_VIEW
    if (QWidget *view = makeWebView())
        return std::make_unique<WebFormView>(view);
#endif
    return std::make_unique<BrowserFormView>();
}
} // namespace

QUrl FormWindowController::formUrl(const QUrl &formAddress, const QString &ticketType)
{
    if (!isWebAddress(formAddress))
        return {};
    // What a query value may hold, less the characters that would end or split the parameter.
    const QByteArray encoded = QUrl::toPercentEncoding(ticketType, QByteArrayLiteral("!$'()*,;:@/?"));
    const QUrl url(formAddress.toString(QUrl::FullyEncoded) + QString::fromLatin1(encoded), QUrl::StrictMode);
    return isWebAddress(url) ? url : QUrl();
}

bool FormWindowController::isAvailable()
{
    return isWebAddress(AppLinks::current().feedbackForm);
}

void FormWindowController::setViewFactory(ViewFactory factory)
{
    g_factory = std::move(factory);
}

FormWindowController *FormWindowController::current()
{
    return static_cast<FormWindowController *>(g_current);
}

FormWindowController::FormWindowController()
    : SingleWindowController(new QWidget(nullptr, Qt::Window), g_current)
    , m_view(g_factory ? g_factory() : standardView())
{
    QWidget *frame = window();
    frame->setObjectName(QStringLiteral("feedbackWindow"));
    frame->setWindowTitle(QStringLiteral("Corvane"));
    frame->resize(windowSize);
    frame->setMinimumSize(minimumWindowSize);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view->widget());
}

// The form's view holds its widget weakly; the window, deleted by the base, takes it along.
FormWindowController::~FormWindowController() = default;

void FormWindowController::load(const QUrl &url)
{
    m_url = url;
    m_view->load(url);
}

void FormWindowController::show(const QString &ticketType)
{
    const QUrl url = formUrl(AppLinks::current().feedbackForm, ticketType);
    if (url.isEmpty()) {
        clog("Feedback") << "This build has no feedback form";
        return;
    }
    if (FormWindowController *open = current()) {
        // Anything typed into the open form is replaced by the new request.
        open->load(url);
        bringOpenWindowForward(open);
        return;
    }
    auto *form = new FormWindowController;
    form->load(url);
    showInSlot(form, g_current);
}

} // namespace corvane
